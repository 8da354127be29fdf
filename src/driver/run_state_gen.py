#!/usr/bin/env python3
"""Generates the driver's run-state declarations, definitions and reset from
run_state.def.

usage: run_state_gen.py run_state.def OUTPUT-DIRECTORY

Writes into OUTPUT-DIRECTORY run_state_GROUP.h for each group (one extern
declaration per row, with the row's comment, and the includes the group
names), run_state.h (every group's header) and run_state.cpp (the
definitions and reset_run_state, which releases and resets every row in the
file's order). A step includes the group headers whose rows it uses, so that
a change to a header one group needs rebuilds only the steps of that group. A malformed row ends the generator
with status 1, which fails the build.
"""

import os
import re
import sys

RELEASES = ('set', 'free', 'fclose', 'free-each', 'alias', 'zero', 'empty', 'spec')
SPEC_PREFIX = 'spec_text_'
SPEC_RECORDS = 'spec-records'


class Row:
    def __init__(self, type_text, name, initial, release, comments):
        self.type_text = type_text
        self.name = name
        self.initial = initial
        self.release = release
        self.comments = comments

    def base_name(self):
        return self.name.split('[', 1)[0]

    def is_foreign(self):
        return self.type_text == '-'

    def declarator(self):
        separator = '' if self.type_text.endswith(('*', '&')) else ' '
        return self.type_text + separator + self.name


def fail(line_number, message):
    sys.stderr.write('run_state.def:%d: %s\n' % (line_number, message))
    sys.exit(1)


def fail_whole(message):
    sys.stderr.write('run_state.def: %s\n' % message)
    sys.exit(1)


def parse(path):
    group_includes, group_declarations, source_includes = {}, {}, []
    groups = []
    comments = []
    names = set()
    with open(path, encoding='utf-8') as description:
        for number, line in enumerate(description, 1):
            line = line.rstrip('\n')
            text = line.strip()
            if not text or text.startswith('#'):
                continue
            if text.startswith('//'):
                comments.append(text)
                continue
            word, _, rest = text.partition(' ')
            if word in ('group-include', 'group-declare'):
                match = re.fullmatch(r'(\w+) (.+)', rest.strip())
                if match is None:
                    fail(number, 'needs "%s GROUP TEXT"' % word)
                target = group_includes if word == 'group-include' else group_declarations
                target.setdefault(match.group(1), []).append(match.group(2))
            elif word == 'source-include':
                source_includes.append(rest.strip())
            elif word == 'group':
                match = re.fullmatch(r'(\w+): (.+)', rest.strip())
                if match is None:
                    fail(number, 'a group needs "NAME: comment"')
                groups.append((match.group(1), match.group(2), []))
            else:
                fields = [field.strip() for field in text.split('|')]
                if len(fields) != 4 or not all(fields):
                    fail(number, 'a row needs TYPE | NAME | INITIAL | RELEASE')
                if not groups:
                    fail(number, 'a row before the first group')
                type_text, name, initial, release = fields
                if re.fullmatch(r'[A-Za-z_]\w*(\[\d+\])?', name) is None:
                    fail(number, 'bad name "%s"' % name)
                if release not in RELEASES and re.fullmatch(r'\w+\(&?\)', release) is None:
                    fail(number, 'unknown release "%s"' % release)
                if type_text == '-' and (initial != '-' or re.fullmatch(r'\w+\(\)', release) is None):
                    fail(number, 'a row of another module\'s object needs "- | NAME | - | FUNCTION()"')
                if release == 'spec' and not name.startswith(SPEC_PREFIX):
                    fail(number, 'a spec row is named "%sNAME"' % SPEC_PREFIX)
                if initial == '-' and release in ('set', 'free', 'fclose', 'spec'):
                    fail(number, '"%s" needs an initial value' % release)
                is_array = '[' in name
                if is_array and release in ('set', 'free', 'fclose', 'zero'):
                    fail(number, 'an array is released by free-each, empty or a function')
                if not is_array and release in ('free-each', 'empty'):
                    fail(number, '"%s" is for arrays' % release)
                if initial != '-' and release == 'zero':
                    fail(number, 'zero is for objects without an initializer')
                row = Row(type_text, name, initial, release, comments)
                if row.base_name() in names:
                    fail(number, 'a second row for "%s"' % row.base_name())
                names.add(row.base_name())
                groups[-1][2].append(row)
                comments = []
    if comments:
        fail_whole('a comment after the last row')
    check_spec_records(groups)
    group_names = {name for name, _, _ in groups}
    for name in sorted(set(group_includes) | set(group_declarations)):
        if name not in group_names:
            fail_whole('an include or declaration for the unknown group "%s"' % name)
    return group_includes, group_declarations, source_includes, groups


def all_rows(groups):
    return [row for _, _, rows in groups for row in rows]


def check_spec_records(groups):
    rows = all_rows(groups)
    arrays = [row for row in rows if row.initial == SPEC_RECORDS]
    specs = [row for row in rows if row.release == 'spec']
    if len(arrays) > 1 or (specs and not arrays):
        fail_whole('spec rows need exactly one array whose initial value is "%s"' % SPEC_RECORDS)
    for row in arrays:
        size = re.fullmatch(r'\w+\[(\d+)\]', row.name)
        if size is None or int(size.group(1)) != len(specs):
            fail_whole('"%s" needs room for the %d spec rows' % (row.name, len(specs)))


def spec_records(groups):
    """The initializer of the spec-records array: one named_spec per spec row, in
    row order, named by the row's name without its prefix; the row's initial
    value is both the variable's text and the record's default text."""
    lines = ['{']
    for row in all_rows(groups):
        if row.release != 'spec':
            continue
        spec_name = row.name[len(SPEC_PREFIX):]
        lines.append('    {"%s", nullptr, &%s, nullptr, %d, false, false, %s},'
                     % (spec_name, row.name, len(spec_name), row.initial))
    return lines + ['}']


def include_line(name):
    return '#include %s' % (name if name.startswith('<') else '"%s"' % name)


def group_header_name(group):
    return 'run_state_%s.h' % group


def write_group_header(path, group, comment, rows, includes, declarations):
    lines = ['// Generated by run_state_gen.py from run_state.def; do not edit.',
             "// The driver's run state of the group %s:" % group,
             '// %s.' % comment,
             '// reset_run_state (driver/reset_state.h) puts them back at their start.',
             '#pragma once', '']
    lines += [include_line(name) for name in includes]
    lines += ['', 'namespace orv {', '']
    if declarations:
        lines += declarations + ['']
    for row in rows:
        if row.is_foreign():
            continue
        lines += row.comments
        lines.append('extern %s;' % row.declarator())
    lines += ['', '}  // namespace orv']
    write(path, lines)


def write_header(path, groups):
    lines = ['// Generated by run_state_gen.py from run_state.def; do not edit.',
             "// The driver's whole process-wide run state: every object that lives from",
             "// one run's start to its end, for the reset and the tests. A step includes",
             '// only the groups whose rows it uses.',
             '#pragma once', '']
    lines += [include_line('driver/' + group_header_name(name)) for name, _, _ in groups]
    write(path, lines)


def reset_lines(row):
    name = row.base_name()
    if row.release == 'set':
        return ['%s = %s;' % (name, row.initial)]
    if row.release == 'free':
        return ['free_text(%s);' % name, '%s = %s;' % (name, row.initial)]
    if row.release == 'free-each':
        return ['for (auto &item : %s) {' % name, '    free_text(item);', '    item = nullptr;',
                '}']
    if row.release == 'fclose':
        return ['if (%s != nullptr)' % name, '    std::fclose(%s);' % name,
                '%s = %s;' % (name, row.initial)]
    if row.release in ('alias', 'spec'):
        return []
    if row.release == 'zero':
        return ['%s = {};' % name]
    if row.release == 'empty':
        return ['%s[0] = \'\\0\';' % name]
    if row.release.endswith('(&)'):
        return ['%s(&%s);' % (row.release[:-3], name)]
    return [row.release + ';']


def write_source(path, source_includes, groups):
    lines = ['// Generated by run_state_gen.py from run_state.def; do not edit.',
             '#include "driver/run_state.h"', '#include "driver/reset_state.h"', '', '#include <cstdio>', '#include <cstdlib>', '']
    lines += [include_line(name) for name in source_includes]
    lines += ['', 'namespace orv {', '']
    for name, _, rows in groups:
        for row in rows:
            if row.is_foreign():
                continue
            if row.initial == SPEC_RECORDS:
                records = spec_records(groups)
                lines.append('%s = %s' % (row.declarator(), records[0]))
                lines += records[1:-1] + [records[-1] + ';']
            elif row.initial == '-':
                lines.append('%s;' % row.declarator())
            else:
                lines.append('%s = %s;' % (row.declarator(), row.initial))
    lines += ['', 'static void free_text(const void *text)', '{',
              '    std::free(const_cast<void *>(text));', '}', '',
              'void reset_run_state()', '{']
    for name, comment, rows in groups:
        lines.append('    // %s' % comment)
        for row in rows:
            lines += ['    ' + line for line in reset_lines(row)]
    lines += ['}', '', '}  // namespace orv']
    write(path, lines)


def write(path, lines):
    text = '\n'.join(lines) + '\n'
    if os.path.exists(path):
        with open(path, encoding='utf-8') as old:
            if old.read() == text:
                return
    with open(path, 'w', encoding='utf-8') as out:
        out.write(text)


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    group_includes, group_declarations, source_includes, groups = parse(sys.argv[1])
    os.makedirs(sys.argv[2], exist_ok=True)
    for name, comment, rows in groups:
        write_group_header(os.path.join(sys.argv[2], group_header_name(name)), name, comment,
                           rows, group_includes.get(name, []), group_declarations.get(name, []))
    write_header(os.path.join(sys.argv[2], 'run_state.h'), groups)
    write_source(os.path.join(sys.argv[2], 'run_state.cpp'), source_includes, groups)
    count = sum(len(rows) for _, _, rows in groups)
    print('run state: %d objects in %d groups' % (count, len(groups)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
