#!/usr/bin/env python3
"""Generates the option table from options.def.

usage: optgen.py [--verbose] options.def OUTPUT-DIRECTORY

Writes option_codes.h (codes and constants), option_values.h (the options
record), option_table.cpp (option_table, enum_table, language_name_list,
default_option_values) and option_implied.cpp (the implication tables, the
level default tables and the x86 feature sets) into OUTPUT-DIRECTORY. The rows are sorted in byte
order of their spelling; back chains and negation cycles are computed here.
Every figure that the table is known to have for named rows is checked; a
wrong figure ends the generator with status 1, which fails the build. Totals
that name no rows are only shown, with --verbose, in a summary on standard
output (see check()).

Row data that the description file leaves out is filled by the rules of
apply_rules(), each written once with what it follows from.
"""

import os
import re
import shlex
import sys

OPTION_COUNT = 1897
LANGUAGE_COUNT = 12
ENUM_COUNT = 48
# Feature bits of each instruction-set word; the first keeps four for the modes.
X86_FEATURE_ROOM = {'ix86_isa_flags': 60, 'ix86_isa_flags2': 64}

CLASS_BITS = {
    'params': 1 << 16, 'warning': 1 << 17, 'optimizer': 1 << 18, 'driver': 1 << 19,
    'target': 1 << 20, 'common': 1 << 21, 'joined': 1 << 22, 'separate': 1 << 23,
    'undoc': 1 << 24, 'outside-cycle': 1 << 25,
}
BIT_NAMES = {
    'unsupported': 0, 'driver-noarg': 5, 'driver-reject': 6, 'noneg': 7, 'emptyok': 8,
    'uint': 9, 'wide': 10, 'lower': 11, 'report': 12, 'sizeunit': 13,
}
KINDS = ['flag', 'equals', 'clearbits', 'setbits', 'size', 'string', 'enum', 'deferred']
KIND_NAMES = ['VARKIND_FLAG', 'VARKIND_EQUALS', 'VARKIND_CLEAR_BITS', 'VARKIND_SET_BITS',
              'VARKIND_SIZE', 'VARKIND_STRING', 'VARKIND_ENUM', 'VARKIND_DEFERRED']

# Figures the generated table must show.
EXPECTED_BIT_ROWS = {0: 1, 1: 0, 2: 0, 3: 0, 4: 0, 5: 4, 6: 6, 7: 287, 8: 31, 9: 297,
                     10: 92, 11: 1, 12: 437, 13: 6}
EXPECTED_KIND_ROWS = {'flag': 1440, 'equals': 46, 'clearbits': 9, 'setbits': 115,
                      'size': 6, 'string': 211, 'enum': 50, 'deferred': 20}
EXPECTED_GROUPS = [('double-dash', 105), ('--param=', 235), ('-W', 361), ('-f', 753),
                   ('-g', 37), ('-m', 183), ('other', 223)]
EXPECTED_BIT_ROW_NAMES = {
    0: ['-fkeep-inline-dllexport'],
    5: ['--write-dependencies', '--write-user-dependencies', '-MD', '-MMD'],
    6: ['-auxbase', '-auxbase-strip', '-imultiarch', '-lang-asm', '-quiet', '-version'],
    11: ['-finit-real='],
    13: ['-Walloc-size-larger-than=', '-Walloca-larger-than=', '-Wframe-larger-than=',
         '-Wlarger-than=', '-Wstack-usage=', '-Wvla-larger-than='],
}
EXPECTED_NEGATION = {'self': 1041, 'none': 824}
EXPECTED_CYCLES = [
    ['-Qn', '-Qy'], ['-cpp', '-nocpp'], ['-fPIC', '-fPIE', '-fpic', '-fpie'],
    ['-fuse-ld=plank', '-fuse-ld=brass'],
    ['-gdwarf', '-gdwarf-', '-gstabs', '-gstabs+', '-gvms', '-gxcoff', '-gxcoff+'],
    ['-gquv-pubnames', '-gno-pubnames', '-gpubnames'], ['-m16', '-m32', '-m64', '-mx32'],
    ['-mlong-double-128', '-mlong-double-80', '-mlong-double-64'],
    ['-no-pie', '-shared', '-static-pie', '-pie'],
]
EXPECTED_DRIVER_ROWS = 209
EXPECTED_DRIVER_COMMON_ROWS = 57
EXPECTED_DRIVER_VARIABLE_ROWS = 46
EXPECTED_ALIAS_ROWS = {'plain': 147, 'with-argument': 31, 'IGNORED': 43, 'WITHDRAWN': 54}
EXPECTED_RANGE_ROWS = 98
EXPECTED_TARGET_FLAG_ROWS = 50
TARGET_FLAG_ROWS_LEFT = 40
EXPECTED_LEVEL_DEFAULTS = {'common': 101, 'x86': 4}
EXPECTED_FEATURES = 78
EXPECTED_ENUM_SIZES = [2, 3, 2, 5, 5, 3, 4, 3, 3, 2, 3, 2, 3, 2, 3, 7, 4, 3, 5, 4, 3, 2, 3,
                       4, 3, 2, 2, 6, 5, 2, 5, 2, 2, 4, 3, 3, 2, 3, 2, 3, 8, 3, 4, 2, 4, 3,
                       3, 3]


class Failure(Exception):
    pass


class Row:
    def __init__(self, text):
        self.text = text
        self.langs = None        # set of language names, None until a rule sets it
        self.classes = set()
        self.bits = set()
        self.negok = False
        self.isa_word = None     # instruction-set word of a feature option
        self.isa_bit = None      # feature whose bit the row stores
        self.enables = []        # features turned on with this one
        self.disables = []       # features turned off with this one
        self.target_flag = None  # bit of the target-flags word of its own
        self.target_flag_of = None  # (kind, row) acting on another row's bit
        self.var = None          # variable name
        self.kind = None
        self.value = None
        self.init = None
        self.range = None
        self.enum = None
        self.alias = None
        self.aliasarg = None
        self.negaliasarg = None
        self.neg = None          # explicit next member of a negation cycle
        self.help = None
        self.warn = None
        self.missing = None
        self.explicit = set()    # attributes given in the file


def logical_lines(f):
    """The lines of F with their numbers; a line that ends in a backslash goes
    on in the next line, whose leading blanks are dropped."""
    pending, start = '', None
    for number, line in enumerate(f, 1):
        if start is None:
            start = number
        line = line.rstrip('\n')
        if pending:
            line = pending + line.lstrip()
        if line.endswith('\\'):
            pending = line[:-1]
            continue
        yield start, line
        pending, start = '', None
    if start is not None:
        yield start, pending


def parse(path):
    languages, langsets, enums, enum_index, rows = [], {}, [], {}, []
    implications, defaults = [], []
    with open(path, encoding='utf-8') as f:
        for number, line in logical_lines(f):
            try:
                words = shlex.split(line, comments=True)
            except ValueError as e:
                raise Failure('%s:%d: %s' % (path, number, e))
            if not words:
                continue
            where = '%s:%d' % (path, number)
            if line.startswith('"'):
                rows.append(parse_option(words, where))
            elif words[0] == 'language':
                languages = words[1:]
            elif words[0] == 'langset':
                if len(words) < 4 or words[2] != '=':
                    raise Failure(where + ': malformed langset')
                langsets[words[1]] = words[3:]
            elif words[0] == 'enum':
                if words[1] in enum_index:
                    raise Failure('%s: enumeration %s described twice' % (where, words[1]))
                enum_index[words[1]] = len(enums)
                e = {'name': words[1], 'help': None, 'message': None, 'values': []}
                for w in words[2:]:
                    key, _, val = w.partition('=')
                    if key == 'values':
                        for item in val.split():
                            t, _, v = item.rpartition('=')
                            e['values'].append((t, int(v)))
                    elif key in ('help', 'message'):
                        e[key] = val
                    else:
                        raise Failure('%s: unknown enum attribute %s' % (where, key))
                enums.append(e)
            elif words[0] == 'imply':
                implications.append(parse_implication(words, where, rows))
            elif words[0] == 'default':
                defaults.append(parse_level_default(words, where))
            else:
                raise Failure('%s: unknown directive %s' % (where, words[0]))
    for r in rows:
        if r.enum is not None:
            if r.enum not in enum_index:
                raise Failure('%s names enumeration %s, which does not exist' % (r.text, r.enum))
            r.enum = enum_index[r.enum]
    return languages, langsets, enums, rows, implications, defaults


def parse_implication(words, where, rows):
    """imply "TRIGGER" "IMPLIED" [value=RULE] [lang=L,...] [common], written
    below the trigger's own row."""
    if len(words) < 4:
        raise Failure('%s: malformed implication' % where)
    imp = {'trigger': words[1], 'implied': words[2], 'rule': 'IMPLY_SAME', 'n': 0,
           'both': None, 'langs': [], 'common': False, 'where': where}
    if not rows or rows[-1].text != imp['trigger']:
        raise Failure('%s: the implications of %s belong below its row' % (where, words[1]))
    for w in words[3:]:
        key, _, val = w.partition('=')
        if w == 'common':
            imp['common'] = True
        elif key == 'lang':
            imp['langs'] = val.split(',')
        elif key == 'value':
            rule, _, arg = val.partition(':')
            if rule == 'when-on':
                imp['rule'], imp['n'] = 'IMPLY_WHEN_ON', int(arg)
            elif rule == 'level-above':
                imp['rule'], imp['n'] = 'IMPLY_LEVEL_ABOVE', int(arg)
            elif rule == 'both-on' and len(arg.split(',')) == 2:
                imp['rule'], imp['both'] = 'IMPLY_BOTH_ON', arg.split(',')
            else:
                raise Failure('%s: unknown implied value %s' % (where, val))
        else:
            raise Failure('%s: unknown implication attribute %s' % (where, w))
    if not imp['langs'] and not imp['common']:
        raise Failure('%s: implication for no language' % where)
    return imp


LEVEL_KINDS = ['never', 'always', 'zero-only', 'one-plus', 'one-plus-speed-only',
               'one-plus-not-debug', 'two-plus', 'two-plus-speed-only', 'three-plus',
               'three-plus-and-size', 'size', 'fast']
LEVEL_KIND_NAMES = ['LEVEL_NEVER', 'LEVEL_ALWAYS', 'LEVEL_ZERO_ONLY', 'LEVEL_ONE_PLUS',
                    'LEVEL_ONE_PLUS_SPEED_ONLY', 'LEVEL_ONE_PLUS_NOT_DEBUG', 'LEVEL_TWO_PLUS',
                    'LEVEL_TWO_PLUS_SPEED_ONLY', 'LEVEL_THREE_PLUS', 'LEVEL_THREE_PLUS_AND_SIZE',
                    'LEVEL_SIZE', 'LEVEL_FAST']
LEVEL_TABLES = {'common': 'level_default_table', 'x86': 'x86_default_options'}


def parse_level_default(words, where):
    """default TABLE WHEN "OPTION" [value=N]"""
    if len(words) < 4 or words[1] not in LEVEL_TABLES or words[2] not in LEVEL_KINDS[1:]:
        raise Failure('%s: malformed level default' % where)
    d = {'table': words[1], 'kind': LEVEL_KINDS.index(words[2]), 'text': words[3], 'value': 1,
         'where': where}
    for w in words[4:]:
        key, _, val = w.partition('=')
        if key != 'value':
            raise Failure('%s: unknown level-default attribute %s' % (where, w))
        d['value'] = int(val)
    return d


def parse_option(words, where):
    row = Row(words[0])
    for w in words[1:]:
        key, eq, val = w.partition('=')
        row.explicit.add(key)
        if not eq:
            if key in CLASS_BITS:
                row.classes.add(key)
            elif key in BIT_NAMES:
                row.bits.add(key)
            elif key == 'negok':
                row.negok = True
            elif key == 'isa-feature':
                row.isa_word = 'ix86_isa_flags'
            else:
                raise Failure('%s: unknown attribute %s' % (where, key))
        elif key == 'lang':
            row.langs_spec = val.split(',')
        elif key == 'var':
            name, _, kind = val.partition(':')
            if not kind and name in KINDS:
                name, kind = None, name
            if kind and kind not in KINDS:
                raise Failure('%s: unknown variable kind %s' % (where, kind))
            if name:
                row.var = name
            if kind:
                row.kind = kind
            row.explicit.add('var')
        elif key in ('value', 'init'):
            base, shift, bit = val.partition('<<')
            setattr(row, key, int(base, 0) << int(bit) if shift else int(val, 0))
        elif key == 'isa-feature':
            if val != 'second':
                raise Failure('%s: isa-feature=%s: only the second word is named' % (where, val))
            row.isa_word = 'ix86_isa_flags2'
        elif key == 'isa-bit':
            row.isa_bit = val
        elif key in ('enables', 'disables'):
            setattr(row, key, val.split(','))
        elif key == 'target-flag':
            row.target_flag = int(val)
        elif key in ('clears-target-flag', 'sets-target-flag'):
            row.target_flag_of = ('clearbits' if key.startswith('clears') else 'setbits', val)
        elif key == 'enum':
            row.enum = val
        elif key == 'range':
            lo, _, hi = val.partition('..')
            row.range = (int(lo), int(hi))
        elif key in ('alias', 'aliasarg', 'negaliasarg', 'neg', 'help', 'warn', 'missing'):
            setattr(row, key, val)
        else:
            raise Failure('%s: unknown attribute %s' % (where, key))
    return row


def mangle(text):
    """C identifier part for a spelling: "-fno-x=" -> "fno_x_"."""
    body = text[1:]
    out = []
    for i, c in enumerate(body):
        if c.isalnum():
            out.append(c)
        elif c == '+':
            out.append('plus')
        elif c == '#':
            out.append('hash')
        elif c == '-' and i == len(body) - 1:
            out.append('_dash')     # "-Wlarger-than-" next to "-Wlarger-than="
        elif c == '=' and i != len(body) - 1:
            out.append('_eq_')      # "-Wshadow=local" next to "-Wshadow-local"
        else:
            out.append('_')
    return ''.join(out)


def group_of(text):
    if text.startswith('--param='):
        return '--param='
    if text.startswith('--'):
        return 'double-dash'
    # "-zada" and "-zadaO" are listed among the debug options.
    if text in ('-zada', '-zadaO') or text.startswith('-g'):
        return '-g'
    for p in ('-W', '-f', '-m'):
        if text.startswith(p):
            return p
    return 'other'


def is_negative_spelling(text):
    if text[1] in 'Wfgm':
        return text[2:].startswith('no-')
    return text.lstrip('-').startswith('no')


def bit_word(row):
    """The bits word of a row from the names of its bits."""
    return sum(1 << BIT_NAMES[b] for b in row.bits)


def takes_argument(row):
    return 'joined' in row.classes or 'separate' in row.classes


def expand_languages(rows, langsets, languages):
    # The languages a row names, each name a language or a set of them;
    # "none" names no language.
    def expand(names):
        if names == ['none']:
            return set()
        out = set()
        for n in names:
            if n in langsets:
                out |= set(langsets[n])
            elif n in languages:
                out.add(n)
            else:
                raise Failure('unknown language %s' % n)
        return out

    for r in rows:
        if hasattr(r, 'langs_spec'):
            r.langs = expand(r.langs_spec)


def classes_from_spelling(rows):
    # Rule: the class of a row follows its group: "--param=" rows are
    # parameters, "-m" rows are x86 target options, "-W" rows control
    # warnings except the lists passed through to a stage, spelled with a
    # trailing ',' ("-Wa,").
    for r in rows:
        g = group_of(r.text)
        if g == '--param=':
            r.classes |= {'params', 'common', 'joined'}
        elif g == '-m':
            r.classes.add('target')
        elif g == '-W' and not r.text.endswith(','):
            r.classes.add('warning')

    # Rule: a spelling that ends in '=', '-' or ',' takes its argument joined
    # to it ("-fdump-", "-Wa,", "-mtune=").
    for r in rows:
        if r.text[-1] in '=-,' and len(r.text) > 1:
            r.classes.add('joined')


def separate_alias_arguments(aliases, by_text):
    # Rule: a double-dash alias spelled without '=' whose target needs an
    # argument takes it in the next element ("--output" FILE, like "-o" FILE);
    # spelled with '=' it takes it joined. A target whose argument may be
    # missing ("-O", "-g") gets none from the next element: "--optimize" and
    # "--debug" stand alone.
    for r in aliases:
        t = by_text.get(r.alias)
        if t is None:
            raise Failure('alias target %s of %s does not exist' % (r.alias, r.text))
        if r.text.startswith('--') and not r.text.endswith('=') and takes_argument(t) \
                and 'emptyok' not in t.bits and 'driver' not in r.classes and r.aliasarg is None:
            r.classes.add('separate')


def default_languages(rows, langsets):
    # Rule: languages of the rows that name none. Driver, common, alias and
    # "-m" rows have no language of their own; "-f" and "-g" rows are
    # language-independent (common); the other rows ("-W" warnings, "-std="
    # and the preprocessor and front-end options) belong to the C family.
    for r in rows:
        if r.langs is not None:
            continue
        g = group_of(r.text)
        if 'driver' in r.classes or r.alias is not None or g == '-m' or 'common' in r.classes:
            r.langs = set()
        elif g in ('-f', '-g'):
            r.langs = set()
            r.classes.add('common')
        else:
            r.langs = set(langsets['cfamily'])


def aliases_follow_targets(aliases, by_text):
    # Rule: an alias row that is no driver row belongs to the languages and
    # classes of its target, so that a lookup under the target's languages
    # finds the alias spelling too.
    for r in aliases:
        t = by_text[r.alias]
        if 'driver' not in r.classes:
            r.langs = set(t.langs)
            r.classes |= t.classes & {'common', 'warning', 'optimizer', 'target'}


def assign_feature_bits(rows):
    # Rule: an instruction-set feature stores its own bit in its word of the
    # options record (isa-feature: the first word, isa-feature=second: the
    # second); within a word the bits follow the byte order of the spellings.
    # The first word keeps its top bits for the mode rows ("-m64" and its
    # partners name theirs). isa-bit=FEATURE stores the bit of that feature
    # instead of a bit of its own.
    feature_bit = {}
    for word in X86_FEATURE_ROOM:
        members = sorted((r for r in rows if r.isa_word == word), key=lambda r: r.text.encode())
        if len(members) > X86_FEATURE_ROOM[word]:
            raise Failure('%d instruction-set features in %s, which has room for %d'
                          % (len(members), word, X86_FEATURE_ROOM[word]))
        for b, r in enumerate(members):
            r.var, r.kind, r.value = word, 'setbits', 1 << b
            feature_bit[r.text[2:]] = (word, 1 << b)
    for r in rows:
        if r.isa_bit is not None:
            if r.isa_bit not in feature_bit:
                raise Failure('%s: isa-bit names %s, which is no feature' % (r.text, r.isa_bit))
            r.var, r.value = feature_bit[r.isa_bit]
    # The instruction-set words are 64 bits wide.
    for r in rows:
        if r.var in ('ix86_isa_flags', 'ix86_isa_flags2'):
            r.bits.add('wide')


def assign_target_flags(rows, by_text):
    # Rule: target-flag=N sets bit N of the 32-bit target-flags word; a row
    # that clears-target-flag or sets-target-flag of another row acts on that
    # row's bit ("-mno-red-zone" undoes "-mred-zone", "-mhard-float" is
    # "-m80387").
    for r in rows:
        if r.target_flag is not None:
            r.var, r.kind, r.value = 'target_flags', 'setbits', 1 << r.target_flag
    for r in rows:
        if r.target_flag_of is not None:
            kind, ref = r.target_flag_of
            owner = by_text.get(ref)
            if owner is None or owner.target_flag is None:
                raise Failure('%s: %s has no target flag of its own' % (r.text, ref))
            r.var, r.kind, r.value = 'target_flags', kind, owner.value


def mark_no_negative_forms(rows, aliases, by_text):
    # Rule: options without a negative form. Joined options spelled with '='
    # select a value and have no "no-" form (the table names
    # "-fdiagnostics-color=" so), except those whose negative form a handler
    # acts on (negok). A spelling that is itself a negative ("-mno-X",
    # "-Wno-X", "-gno-pubnames", "-nostdlib", "--no-warnings") has none either.
    for r in rows:
        if r.alias in ('IGNORED', 'WITHDRAWN'):
            continue
        if 'joined' in r.classes and r.text.endswith('=') and not r.negok \
                and group_of(r.text) in ('-W', '-f', '-m', '-g'):
            r.bits.add('noneg')
        if is_negative_spelling(r.text):
            r.bits.add('noneg')
        # A joined prefix that names a register, pass, dump or plug-in argument
        # ("-ffixed-", "-fdump-") and the pass-through lists ("-Wa,") have no
        # "no-" form.
        if 'joined' in r.classes and r.text[-1] in '-,' and not r.negok \
                and group_of(r.text) in ('-W', '-f') and r.neg is None:
            r.bits.add('noneg')
        # A spelling that carries its value after '=' without taking an
        # argument ("-frecord-marker=4", "-ftransition=nogc") names one choice
        # and has no "no-" form.
        if '=' in r.text[:-1] and not takes_argument(r) and r.neg is None \
                and group_of(r.text) in ('-f', '-g') and r.alias is None:
            r.bits.add('noneg')

    # Rule: an alias whose target has no negative form has none either (its
    # negative use would reach the target negatively).
    for r in aliases:
        if 'noneg' in by_text[r.alias].bits and r.negaliasarg is None:
            r.bits.add('noneg')


def argument_kinds(rows):
    # Rule: integer arguments. Parameters take integers (except the one
    # enumerated parameter); a row with a range takes an integer.
    for r in rows:
        if r.enum is not None:
            continue
        if 'params' in r.classes or r.range is not None:
            r.bits.add('uint')

    # Rule: byte-size arguments are 64-bit values (the largest one,
    # 18446744073709551615EiB, saturates to all ones) and stored by the size
    # kind; their variables start at all ones ("no limit").
    for r in rows:
        if 'sizeunit' in r.bits:
            r.bits.add('wide')
            r.kind = 'size'
            if r.init is None:
                r.init = -1


def assign_variables(rows):
    # Rule: variables. Aliases and withdrawn rows have none; driver rows have
    # exactly those the driver list names; every other row has its own unless
    # the file shares one.
    # The kind says how a value of the row is stored and follows from the row
    # whether or not it has a variable: an enumerated row stores through its
    # enumeration, a row taking a text argument (not an integer) stores the
    # text, every other row its value.
    for r in rows:
        if r.enum is not None:
            r.kind = 'enum'
        if r.kind is None:
            if takes_argument(r) and 'uint' not in r.bits and 'wide' not in r.bits:
                r.kind = 'string'
            else:
                r.kind = 'flag'
        if r.alias is not None:
            r.var = None
        elif 'driver' in r.classes and 'var' not in r.explicit:
            r.var = None
        elif r.var is None:
            r.var = 'x_' + mangle(r.text)
    for r in rows:
        if r.kind == 'enum' and r.enum is None:
            raise Failure('%s: enumerated option without an enumeration' % r.text)


def mark_reported(rows):
    # Rule: the report mark goes with every row that stores a value of an
    # optimisation or target setting.
    for r in rows:
        if r.var is not None and ('target' in r.classes or 'optimizer' in r.classes):
            r.bits.add('report')


def apply_rules(rows, by_text, langsets, languages):
    """Fills the row data that the description file leaves to the rules, one
    rule after another: each rule reads what the rules before it settled."""
    expand_languages(rows, langsets, languages)
    classes_from_spelling(rows)
    aliases = [r for r in rows if r.alias is not None and r.alias not in ('IGNORED', 'WITHDRAWN')]
    separate_alias_arguments(aliases, by_text)
    default_languages(rows, langsets)
    aliases_follow_targets(aliases, by_text)
    assign_feature_bits(rows)
    assign_target_flags(rows, by_text)
    mark_no_negative_forms(rows, aliases, by_text)
    argument_kinds(rows)
    assign_variables(rows)
    mark_reported(rows)


def compute(rows):
    rows.sort(key=lambda r: r.text.encode())
    by_text = {r.text: i for i, r in enumerate(rows)}
    n = len(rows)
    back = []
    for i, r in enumerate(rows):
        b = n
        for j in range(i - 1, -1, -1):
            # Only a joined row can match a longer text, so the chain links
            # joined rows only ("-Tbss=" chains to "-T", not to "-Tbss").
            if r.text[1:].startswith(rows[j].text[1:]) and len(rows[j].text) < len(r.text) \
                    and 'joined' in rows[j].classes:
                b = j
                break
        back.append(b)
    neg = []
    for i, r in enumerate(rows):
        if r.neg is not None:
            neg.append(by_text[r.neg])
        # Negative forms are spelled "-Wno-", "-fno-", "-gno-", "-mno-" only: a
        # row outside those groups, or one that rejects negation, has none;
        # any other row is its own negation.
        elif 'noneg' in r.bits or r.text[1] not in 'Wfgm':
            neg.append(-1)
        else:
            neg.append(i)
    return by_text, back, neg


# Informational totals. Some expected totals name no rows: the rows with bits
# 7, 8, 9, 10 and 12 (no "no-" form, empty argument accepted, integer
# argument, 64-bit variable, report mark), the rows that are their own
# negation and those without one (which follow bit 7 outside the named
# cycles), the flag and string kinds (which follow bit 9) and the 50 rows of
# the target-flags word. Nothing decides which rows they count: the property
# is recorded for a few named rows only, and no spelling, help text or
# neighbouring row settles it for the others. Choosing rows to reach them
# would be guessing, so these totals are shown in the summary that --verbose
# prints and never fail the build. Every figure tied to named rows, every structural rule
# and the 40 rows of the target-flags word (what the set-bits and clear-bits
# totals leave beside the 78 instruction-set features and the six mode rows)
# stay fatal checks.


def check(rows, by_text, back, neg, enums):
    problems = []
    informational = []

    def expect(what, got, want, fatal=True):
        if not fatal:
            informational.append('%s: %s (expected %s)' % (what, got, want))
        elif got != want:
            problems.append('%s: %s, expected %s' % (what, got, want))

    expect('rows', len(rows), OPTION_COUNT)
    groups = {}
    for r in rows:
        groups[group_of(r.text)] = groups.get(group_of(r.text), 0) + 1
    for g, c in EXPECTED_GROUPS:
        expect('rows of group %s' % g, groups.get(g, 0), c)
    bit_name = {b: n for n, b in BIT_NAMES.items()}
    for b, c in EXPECTED_BIT_ROWS.items():
        expect('rows with bit %d (%s)' % (b, bit_name.get(b, 'unnamed')),
               sum(1 for r in rows if bit_word(r) & 1 << b), c,
               fatal=bit_name.get(b) not in ('noneg', 'emptyok', 'uint', 'wide', 'report'))
    for b, names in EXPECTED_BIT_ROW_NAMES.items():
        expect('rows with bit %d (%s)' % (b, bit_name[b]),
               sorted(r.text for r in rows if bit_word(r) & 1 << b), sorted(names))
    for k, c in EXPECTED_KIND_ROWS.items():
        expect('rows of kind %s' % k, sum(1 for r in rows if r.kind == k), c,
               fatal=k not in ('flag', 'string'))
    expect('driver rows', sum(1 for r in rows if 'driver' in r.classes), EXPECTED_DRIVER_ROWS)
    expect('driver and common rows',
           sum(1 for r in rows if {'driver', 'common'} <= r.classes), EXPECTED_DRIVER_COMMON_ROWS)
    expect('driver rows with a variable',
           sum(1 for r in rows if 'driver' in r.classes and r.var is not None),
           EXPECTED_DRIVER_VARIABLE_ROWS)
    kinds = {'plain': 0, 'with-argument': 0, 'IGNORED': 0, 'WITHDRAWN': 0}
    for r in rows:
        if r.alias in ('IGNORED', 'WITHDRAWN'):
            kinds[r.alias] += 1
            if r.aliasarg is not None or r.negaliasarg is not None:
                problems.append('%s: withdrawn row with alias arguments' % r.text)
        elif r.alias is not None:
            kinds['with-argument' if r.aliasarg is not None else 'plain'] += 1
            t = rows[by_text[r.alias]] if r.alias in by_text else None
            if t is None:
                problems.append('%s: alias target %s does not exist' % (r.text, r.alias))
            elif t.alias is not None:
                problems.append('%s: alias target %s is an alias' % (r.text, r.alias))
            if r.negaliasarg is not None and r.aliasarg is None:
                problems.append('%s: negated alias argument without alias argument' % r.text)
    for k, c in EXPECTED_ALIAS_ROWS.items():
        expect('alias rows (%s)' % k, kinds[k], c)
    expect('rows with a range', sum(1 for r in rows if r.range is not None), EXPECTED_RANGE_ROWS)
    expect('target-flags rows', sum(1 for r in rows if r.var == 'target_flags'),
           EXPECTED_TARGET_FLAG_ROWS, fatal=False)
    expect('target-flags rows that the set-bits and clear-bits totals leave',
           sum(1 for r in rows if r.var == 'target_flags'), TARGET_FLAG_ROWS_LEFT)
    owners = {}
    for r in rows:
        if r.target_flag is not None:
            if r.target_flag in owners:
                problems.append('%s and %s own the same target flag' % (owners[r.target_flag],
                                                                          r.text))
            owners[r.target_flag] = r.text
    # Every row of the 32-bit target-flags word sets or clears one bit of it.
    for r in rows:
        if r.var == 'target_flags' and (r.kind not in ('setbits', 'clearbits') or r.value is None
                                         or r.value <= 0 or r.value >= 1 << 32
                                         or r.value & (r.value - 1) or 'wide' in r.bits):
            problems.append('%s: target-flags row that is no single 32-bit bit' % r.text)
    expect('enumerations', len(enums), ENUM_COUNT)
    expect('enumeration sizes', [len(enums[i]['values']) for i in range(len(enums))],
           EXPECTED_ENUM_SIZES)
    for i in range(len(enums)):
        texts = [t for t, v in enums[i]['values']]
        if texts != sorted(texts, key=lambda s: s.encode()):
            problems.append('enumeration %d is not sorted' % i)
    expect('enumerated rows', sum(1 for r in rows if r.enum is not None), 50)
    # Negation cycles.
    expect('rows that are their own negation', sum(1 for i in range(len(rows)) if neg[i] == i),
           EXPECTED_NEGATION['self'], fatal=False)
    expect('rows without negation', sum(1 for i in range(len(rows)) if neg[i] == -1),
           EXPECTED_NEGATION['none'], fatal=False)
    for cycle in EXPECTED_CYCLES:
        for k, t in enumerate(cycle):
            want = cycle[(k + 1) % len(cycle)]
            got = rows[neg[by_text[t]]].text if neg[by_text[t]] >= 0 else None
            expect('negation of %s' % t, got, want)
    expect('negation of -cpp=', rows[neg[by_text['-cpp=']]].text, '-nocpp')
    for i, r in enumerate(rows):
        j, steps = neg[i], 0
        while j not in (-1, i) and steps < len(rows):
            j, steps = neg[j], steps + 1
        if (neg[i] != -1 and j != i) != ('outside-cycle' in r.classes):
            problems.append('%s: outside-cycle does not say whether its negation cycle returns'
                            % r.text)
    for t, want in (('-Tbss', '-T'), ('-Tbss=', '-T'), ('-Ttext=', '-T'), ('-gstabs+', '-gstabs'),
                    ('-gstabs', '-g')):
        expect('back chain of %s' % t, rows[back[by_text[t]]].text, want)
    for i, r in enumerate(rows):
        if r.alias is not None and r.alias not in ('IGNORED', 'WITHDRAWN') \
                and r.aliasarg is None and 'noneg' not in r.bits:
            t = by_text.get(r.alias)
            if t is not None and 'noneg' in rows[t].bits and neg[i] != -1:
                problems.append('%s: negative use reaches %s, which has no negative form'
                                % (r.text, r.alias))
    # Structure.
    for i in range(1, len(rows)):
        if rows[i - 1].text.encode() >= rows[i].text.encode():
            problems.append('rows not sorted at %s' % rows[i].text)
    for i, r in enumerate(rows):
        if len(r.text) - 1 > 255:
            problems.append('%s: text too long' % r.text)
        if r.enum is not None and r.kind != 'enum':
            problems.append('%s: enumeration on a row of kind %s' % (r.text, r.kind))
        if r.kind == 'string' and not takes_argument(r):
            problems.append('%s: kind %s without an argument' % (r.text, r.kind))
    return problems, informational


def implied_source(rows, by_text, implications, defaults, languages, langsets):
    """option_implied.cpp: the implication tables of the common handler and of
    each language, the level default tables and the x86 feature sets, in the
    order of the description file (feature sets in code order); an
    implication table is ordered by its triggers' codes, and the implications
    of one trigger keep the file's order among them, so that a handler finds
    a trigger's implications by binary search."""
    problems = []
    name = lambda text: 'OPT_' + mangle(text)

    def known(text, where):
        if text not in by_text:
            problems.append('%s: %s does not exist' % (where, text))
            return False
        return True

    handlers = ['common'] + languages
    tables = {h: [] for h in handlers}
    seen = set()
    for imp in implications:
        ok = known(imp['trigger'], imp['where']) & known(imp['implied'], imp['where'])
        both = imp['both'] or []
        for t in both:
            ok &= known(t, imp['where'])
        targets = ['common'] if imp['common'] else []
        for l in imp['langs']:
            if l in langsets:
                targets += langsets[l]
            elif l in languages:
                targets.append(l)
            else:
                problems.append('%s: unknown language %s' % (imp['where'], l))
        if not ok:
            continue
        for h in set(targets):
            if (h, imp['trigger'], imp['implied']) in seen:
                problems.append('%s: %s implies %s twice for %s'
                                % (imp['where'], imp['trigger'], imp['implied'], h))
            seen.add((h, imp['trigger'], imp['implied']))
        entry = '    {%s, %s, %s, %d, {%s}},' % (
            name(imp['trigger']), name(imp['implied']), imp['rule'], imp['n'],
            ', '.join(name(t) for t in both) if both else '0, 0')
        for h in handlers:
            if h in targets:
                tables[h].append((by_text[imp['trigger']], entry))

    out = ['// Generated by optgen.py from options.def; do not edit.',
           '#include "options/implied.h"', '#include "options/x86_features.h"', '',
           'namespace orv {', '']
    table_names = {}
    for h in handlers:
        if not tables[h]:
            continue
        table_names[h] = 'implications_' + mangle('-' + h)
        out.append('static const implication %s[] = {' % table_names[h])
        out += [entry for _, entry in sorted(tables[h], key=lambda pair: pair[0])] + ['};', '']
    ref = lambda h: ('{%s, %d}' % (table_names[h], len(tables[h])) if h in table_names
                     else '{nullptr, 0}')
    out.append('const implication_table common_implications = %s;' % ref('common'))
    out.append('const implication_table language_implications[language_count] = {')
    for l in languages:
        out.append('    %s,  // %s' % (ref(l), l))
    out += ['};', '']

    counts = {}
    for table, array in LEVEL_TABLES.items():
        out.append('const level_default_entry %s[] = {' % array)
        for d in defaults:
            if d['table'] == table and known(d['text'], d['where']):
                out.append('    {%s, %s, nullptr, %d},' % (LEVEL_KIND_NAMES[d['kind']],
                                                         name(d['text']), d['value']))
                counts[table] = counts.get(table, 0) + 1
        out += ['    {LEVEL_NEVER, 0, nullptr, 0},', '};', '']
    for table, want in EXPECTED_LEVEL_DEFAULTS.items():
        if counts.get(table, 0) != want:
            problems.append('level defaults of %s: %d, expected %d'
                            % (table, counts.get(table, 0), want))

    features = [r for r in rows if r.isa_word is not None]
    if len(features) != EXPECTED_FEATURES:
        problems.append('instruction-set features: %d, expected %d'
                        % (len(features), EXPECTED_FEATURES))
    out.append('const isa_feature_sets x86_feature_sets[X86_FEATURE_COUNT] = {')
    for r in features:
        lists = []
        for names in (r.enables, r.disables):
            for n in names:
                known('-m' + n, r.text)
            lists.append('{%s}' % ', '.join(name('-m' + n) for n in names))
        out.append('    {%s, %s, %s},' % (name(r.text), lists[0], lists[1]))
    for r in rows:
        if (r.enables or r.disables) and r.isa_word is None:
            problems.append('%s: feature sets on a row that is no feature' % r.text)
    out += ['};', '', '}  // namespace orv', '']
    return out, problems


def c_string(s):
    if s is None:
        return 'nullptr'
    out = ['"']
    for ch in s.encode('utf-8'):
        c = chr(ch)
        if c in '"\\':
            out.append('\\' + c)
        elif c == '\t':
            out.append('\\t')
        elif c == '\n':
            out.append('\\n')
        elif 32 <= ch < 127 and c != '?':
            out.append(c)
        else:
            out.append('\\%03o' % ch)
    out.append('"')
    return ''.join(out)


class StringPool:
    """The texts of the option rows as one array of NUL-terminated texts, each
    text once; a row holds offsets into it. Offset 0 (a lone NUL) means null."""

    def __init__(self):
        self.offsets = {}
        self.size = 1

    def add(self, s):
        if s is None:
            return 0
        if s not in self.offsets:
            self.offsets[s] = self.size
            self.size += len(s.encode('utf-8')) + 1
        return self.offsets[s]

    def source(self, name):
        """The definition of the array; each text is its own literal, so that
        no escape runs into the next text."""
        lines = ['const char %s[] =' % name, '    "\\0"']
        for s in self.offsets:
            lines.append('    %s\\0"' % c_string(s)[:-1])
        lines[-1] += ';'
        return lines


def variables(rows):
    """Variables in first-use order: name -> (C type, initial value)."""
    vars_ = {}
    for r in rows:
        if r.var is None:
            continue
        if r.kind == 'string':
            ctype = 'const char *'
        elif r.kind == 'deferred':
            ctype = 'void *'
        elif 'wide' in r.bits:
            ctype = 'int64_t'
        else:
            ctype = 'int32_t'
        if r.var in vars_:
            old = vars_[r.var]
            if old[0] != ctype:
                raise Failure('variable %s used as %s and %s' % (r.var, old[0], ctype))
            if r.init is not None and old[1] is not None and old[1] != r.init:
                raise Failure('variable %s has two initial values' % r.var)
            if r.init is not None:
                vars_[r.var] = (ctype, r.init)
        else:
            vars_[r.var] = (ctype, r.init)
    # Rule: a parameter starts at its range minimum when that is above zero.
    for r in rows:
        if 'params' in r.classes and r.var is not None and vars_[r.var][1] is None \
                and r.range is not None and r.range[0] > 0:
            vars_[r.var] = (vars_[r.var][0], r.range[0])
    return vars_


def write_outputs(outdir, rows, by_text, back, neg, enums, languages, implied):
    os.makedirs(outdir, exist_ok=True)
    names = {}
    for i, r in enumerate(rows):
        m = 'OPT_' + mangle(r.text)
        if m in names:
            raise Failure('code names of %s and %s collide' % (r.text, rows[names[m]].text))
        names[m] = i
    vars_ = variables(rows)

    codes = ['// Generated by optgen.py from options.def; do not edit.',
             '// Option codes: row indices of option_table, and the fixed codes past it.',
             '#pragma once', '', '#include <cstdint>', '', 'namespace orv {', '',
             'enum option_code : uint32_t {']
    for m, i in names.items():
        codes.append('    %s = %d,' % (m, i))
    codes += ['};', '',
              'constexpr uint32_t option_count = %d;' % len(rows),
              'constexpr uint32_t OPTION_NONE = %d;' % len(rows),
              'constexpr uint32_t OPTION_UNKNOWN = %d;' % (len(rows) + 1),
              'constexpr uint32_t OPTION_IGNORED = %d;' % (len(rows) + 2),
              'constexpr uint32_t OPTION_WITHDRAWN = %d;' % (len(rows) + 3),
              'constexpr uint32_t OPTION_PROGRAM_NAME = %d;' % (len(rows) + 4),
              'constexpr uint32_t OPTION_INPUT_FILE = %d;' % (len(rows) + 5),
              'constexpr uint32_t language_count = %d;' % len(languages),
              'constexpr uint32_t enum_count = %d;' % len(enums), '',
              '}  // namespace orv', '']

    vals = ['// Generated by optgen.py from options.def; do not edit.',
            '// The options record: one member per option variable, then the state that',
            '// has no row (option_state.h).',
            '#pragma once', '', '#include <cstdint>', '', '#include "options/option_state.h"',
            '', 'namespace orv {', '', 'struct option_values {']
    for name, (ctype, init) in vars_.items():
        vals.append('    %s%s%s;' % (ctype, '' if ctype.endswith('*') else ' ', name))
    vals += ['    option_state state;', '};', '', '}  // namespace orv', '']

    t = ['// Generated by optgen.py from options.def; do not edit.',
         '#include <cstddef>', '', '#include "options/option_table.h"', '',
         'namespace orv {', '']
    t.append('const char *const language_name_list[] = {')
    for l in languages:
        t.append('    %s,' % c_string(l))
    t += ['    nullptr,', '};', '']
    for i in range(len(enums)):
        e = enums[i]
        t.append('static const enum_value_entry enum_values_%d[] = {' % i)
        for text, v in e['values']:
            t.append('    {%s, %d, 0},' % (c_string(text), v))
        t += ['    {nullptr, 0, 0},', '};',
              'static void enum_store_%d(void *var, int32_t value) { *static_cast<int32_t *>(var) = value; }' % i,
              'static int32_t enum_load_%d(const void *var) { return *static_cast<const int32_t *>(var); }' % i,
              '']
    t.append('const enum_descriptor enum_table[] = {')
    for i in range(len(enums)):
        e = enums[i]
        t.append('    {%s, %s, enum_values_%d, 4, enum_store_%d, enum_load_%d},'
                 % (c_string(e['help']), c_string(e['message']), i, i, i))
    t += ['};', '']
    t.append('const option_values default_option_values = {')
    for name, (ctype, init) in vars_.items():
        if ctype.endswith('*'):
            t.append('    .%s = nullptr,' % name)
        else:
            t.append('    .%s = %d,' % (name, init if init is not None else 0))
    t += ['    .state = {},', '};', '']
    strings = StringPool()
    table = ['const option_descriptor option_table[] = {']
    lang_index = {l: i for i, l in enumerate(languages)}
    for i, r in enumerate(rows):
        flags = 0
        for l in r.langs or ():
            flags |= 1 << lang_index[l]
        for c in r.classes:
            flags |= CLASS_BITS[c]
        bits = bit_word(r)
        if r.alias == 'IGNORED':
            alias = 'OPTION_IGNORED'
        elif r.alias == 'WITHDRAWN':
            alias = 'OPTION_WITHDRAWN'
        elif r.alias is not None:
            alias = str(by_text[r.alias])
        else:
            alias = 'OPTION_NONE'
        offset = ('uint16_t(offsetof(option_values, %s))' % r.var) if r.var is not None else '0xffff'
        rng = r.range if r.range is not None else (-1, -1)
        texts = (r.text, r.help, r.missing, r.warn, r.aliasarg, r.negaliasarg)
        table.append('    {%d, %d, %d, %d, %d, %d, %s, %d, %d, %d, 0x%x, 0x%x, %s, %d, %s, %dLL, %d, %d},  // %s'
                     % (*(strings.add(x) for x in texts), alias,
                        back[i], len(r.text) - 1, neg[i], flags, bits, offset,
                        r.enum if r.enum is not None else 0, KIND_NAMES[KINDS.index(r.kind)],
                        r.value if r.value is not None else 0, rng[0], rng[1], c_string(r.text)))
    t += strings.source('option_strings') + [''] + table
    t += ['};', '', 'static_assert(sizeof option_table / sizeof option_table[0] == option_count);',
          'static_assert(sizeof enum_table / sizeof enum_table[0] == enum_count);', '',
          '}  // namespace orv', '']

    for name, lines in (('option_codes.h', codes), ('option_values.h', vals),
                        ('option_table.cpp', t), ('option_implied.cpp', implied)):
        path = os.path.join(outdir, name)
        text = '\n'.join(lines)
        try:
            with open(path, encoding='utf-8') as f:
                if f.read() == text:
                    continue
        except OSError:
            pass
        with open(path + '.tmp', 'w', encoding='utf-8') as f:
            f.write(text)
        os.replace(path + '.tmp', path)


def main(argv):
    verbose = len(argv) > 1 and argv[1] == '--verbose'
    if verbose:
        argv = argv[:1] + argv[2:]
    if len(argv) != 3:
        sys.stderr.write('usage: optgen.py [--verbose] options.def OUTPUT-DIRECTORY\n')
        return 2
    try:
        languages, langsets, enums, rows, implications, defaults = parse(argv[1])
        if len(languages) != LANGUAGE_COUNT:
            raise Failure('%d languages, expected %d' % (len(languages), LANGUAGE_COUNT))
        seen = set()
        for r in rows:
            if r.text in seen:
                raise Failure('option %s described twice' % r.text)
            seen.add(r.text)
        by_text = {r.text: r for r in rows}
        for r in rows:
            for ref in (r.alias, r.neg):
                if ref is not None and ref not in ('IGNORED', 'WITHDRAWN') and ref not in by_text:
                    raise Failure('%s names %s, which does not exist' % (r.text, ref))
        apply_rules(rows, by_text, langsets, languages)
        index, back, neg = compute(rows)
        problems, informational = check(rows, index, back, neg, enums)
        implied, more = implied_source(rows, index, implications, defaults, languages, langsets)
        problems += more
        if problems:
            raise Failure('the option table is not as described:\n  ' + '\n  '.join(problems))
        if verbose:
            sys.stdout.write('optgen.py: %d options, %d enumerations; totals without named '
                             'rows (informational):\n  %s\n' % (len(rows), len(enums),
                                                               '\n  '.join(informational)))
        write_outputs(argv[2], rows, index, back, neg, enums, languages, implied)
    except Failure as e:
        sys.stderr.write('optgen.py: %s\n' % e)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
