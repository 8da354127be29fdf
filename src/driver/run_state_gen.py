#!/usr/bin/env python3
"""Generates the driver's run-state declarations, definitions and reset from
run_state.def.

usage: run_state_gen.py run_state.def OUTPUT-DIRECTORY

Writes into OUTPUT-DIRECTORY run_state_GROUP.h for each group (one extern
declaration per row, with the row's comment, and the includes the group
names; for a record group the struct GROUP_state with a member per row),
run_state.h (every group's header and the struct run_state, which holds one
member per record group) and run_state.cpp (the definitions, the release of
each record and reset_run_state, which releases and resets every row of the
other groups in the file's order). A step includes the group headers whose rows it uses, so that
a change to a header one group needs rebuilds only the steps of that group. A malformed row ends the generator
with status 1, which fails the build.
"""

import os
import re
import sys

RELEASES = ('set', 'free', 'fclose', 'free-each', 'alias', 'zero', 'empty', 'spec')
SPEC_PREFIX = 'spec_text_'
SPEC_RECORDS = 'spec-records'


class Group:
    def __init__(self, name, comment, is_record):
        self.name = name
        self.comment = comment
        self.is_record = is_record
        self.rows = []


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
            elif word in ('group', 'record'):
                match = re.fullmatch(r'(\w+): (.+)', rest.strip())
                if match is None:
                    fail(number, 'a %s needs "NAME: comment"' % word)
                groups.append(Group(match.group(1), match.group(2), word == 'record'))
            else:
                fields = [field.strip() for field in text.split('|')]
                if len(fields) != 4 or not all(fields):
                    fail(number, 'a row needs TYPE | NAME | INITIAL | RELEASE')
                if not groups:
                    fail(number, 'a row before the first group')
                type_text, name, initial, release = fields
                if re.fullmatch(r'[A-Za-z_]\w*(\[\d+\])?', name) is None:
                    fail(number, 'bad name "%s"' % name)
                if release not in RELEASES and re.fullmatch(r'\w+\((&|\*this)?\)', release) is None:
                    fail(number, 'unknown release "%s"' % release)
                if release.endswith('(*this)') and not groups[-1].is_record:
                    fail(number, '"%s" is for a record\'s row' % release)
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
                if groups[-1].is_record and (type_text == '-' or type_text.endswith('&')):
                    fail(number, 'a record\'s row is an object of its own')
                row = Row(type_text, name, initial, release, comments)
                if row.base_name() in names:
                    fail(number, 'a second row for "%s"' % row.base_name())
                names.add(row.base_name())
                groups[-1].rows.append(row)
                comments = []
    if comments:
        fail_whole('a comment after the last row')
    check_spec_records(groups)
    group_names = {group.name for group in groups}
    for name in sorted(set(group_includes) | set(group_declarations)):
        if name not in group_names:
            fail_whole('an include or declaration for the unknown group "%s"' % name)
    return group_includes, group_declarations, source_includes, groups


def all_rows(groups):
    return [row for group in groups for row in group.rows]


def check_spec_records(groups):
    rows = all_rows(groups)
    arrays = [row for row in rows if row.initial == SPEC_RECORDS]
    specs = [row for row in rows if row.release == 'spec']
    if len(arrays) > 1 or (specs and not arrays):
        fail_whole('spec rows need exactly one array whose initial value is "%s"' % SPEC_RECORDS)
    homes = {id(group) for group in groups for row in group.rows
             if row.initial == SPEC_RECORDS or row.release == 'spec'}
    if len(homes) > 1:
        fail_whole('the spec rows and their array are in one group')
    for row in arrays:
        size = re.fullmatch(r'\w+\[(\d+)\]', row.name)
        if size is None or int(size.group(1)) != len(specs):
            fail_whole('"%s" needs room for the %d spec rows' % (row.name, len(specs)))


def spec_records(groups):
    """The initializer of the spec-records array: one named_spec per spec row, in
    row order, named by the row's name without its prefix; the row's initial
    value is both the variable's text and the record's default text. In a
    record, each record's slot is the address of the member of the same
    record."""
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


def record_name(group):
    return '%s_state' % group


def write_group_header(path, group, includes, declarations, all_groups):
    lines = ['// Generated by run_state_gen.py from run_state.def; do not edit.',
             "// The driver's run state of the group %s:" % group.name,
             '// %s.' % group.comment]
    if group.is_record:
        lines.append('// The member %s of run_state holds it; its release puts it back at its '
                     'start.' % group.name)
    else:
        lines.append('// reset_run_state (driver/reset_state.h) puts them back at their start.')
    lines += ['#pragma once', '']
    lines += [include_line(name) for name in includes]
    lines += ['', 'namespace orv {', '']
    if declarations:
        lines += declarations + ['']
    if group.is_record:
        lines += ['struct %s {' % record_name(group.name)]
        if any(row.initial == SPEC_RECORDS for row in group.rows):
            lines += ['    %s() = default;' % record_name(group.name),
                      '    // Its spec records point at its own members: it is never copied.',
                      '    %s(const %s &) = delete;' % ((record_name(group.name),) * 2),
                      '    %s &operator=(const %s &) = delete;' % ((record_name(group.name),) * 2),
                      '']
        for row in group.rows:
            lines += ['    ' + comment for comment in row.comments]
            if row.initial == SPEC_RECORDS:
                records = spec_records(all_groups)
                lines.append('    %s = %s' % (row.declarator(), records[0]))
                lines += ['    ' + line for line in records[1:-1]]
                lines.append('    ' + records[-1] + ';')
                continue
            initial = '{}' if row.initial == '-' else row.initial
            lines.append('    %s = %s;' % (row.declarator(), initial))
        lines += ['', '    // Frees what the members own and gives each its initial value.',
                  '    void release();', '};']
    else:
        for row in group.rows:
            if row.is_foreign():
                continue
            lines += row.comments
            lines.append('extern %s;' % row.declarator())
    lines += ['', '}  // namespace orv']
    write(path, lines)


def write_header(path, groups):
    lines = ['// Generated by run_state_gen.py from run_state.def; do not edit.',
             "// The driver's whole run state, for the driver object, the reset and the",
             '// tests: the record run_state with one member per record group, owned by',
             '// the driver object and passed to each step, and the process-wide',
             '// objects of the other groups. A step includes only the groups whose rows',
             '// it uses.',
             '#pragma once', '']
    lines += [include_line('driver/' + group_header_name(group.name)) for group in groups]
    lines += ['', 'namespace orv {', '', 'struct run_state {']
    for group in groups:
        if group.is_record:
            lines += ['    // %s' % group.comment,
                      '    %s %s;' % (record_name(group.name), group.name)]
    lines += ['', '    // Releases every member, in the order of the groups.',
              '    void release();', '};', '', '}  // namespace orv']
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
    for group in groups:
        if group.is_record:
            continue
        for row in group.rows:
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
              '    std::free(const_cast<void *>(text));', '}', '']
    for group in groups:
        if not group.is_record:
            continue
        lines += ['void %s::release()' % record_name(group.name), '{']
        for row in group.rows:
            lines += ['    ' + line for line in reset_lines(row)]
        lines += ['}', '']
    lines += ['void run_state::release()', '{']
    lines += ['    %s.release();' % group.name for group in groups if group.is_record]
    lines += ['}', '', 'void reset_run_state()', '{']
    for group in groups:
        if group.is_record:
            continue
        lines.append('    // %s' % group.comment)
        for row in group.rows:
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
    for group in groups:
        write_group_header(os.path.join(sys.argv[2], group_header_name(group.name)), group,
                           group_includes.get(group.name, []),
                           group_declarations.get(group.name, []), groups)
    write_header(os.path.join(sys.argv[2], 'run_state.h'), groups)
    write_source(os.path.join(sys.argv[2], 'run_state.cpp'), source_includes, groups)
    count = sum(len(group.rows) for group in groups)
    print('run state: %d objects in %d groups' % (count, len(groups)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
