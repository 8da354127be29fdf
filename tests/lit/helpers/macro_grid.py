# macro_grid.py GRID DIR [REPEAT [c]]: writes DIR/grid.cpp, a grid of macro
# definitions and invocations, and DIR/expected.txt, the tokens each line
# must give, computed here by a small model of C++20 macro replacement
# (with "c", of C, where a literal takes no suffix).
# macro_grid.py check DIR OUTPUT: compares the tokens of OUTPUT (the -E -P
# output of grid.cpp) with DIR/expected.txt; prints the first difference
# and exits 1, or prints "same tokens: N" and exits 0.
#
# GRID is one of
#   va_opt  every operand kind on each side of "##" (parameter,
#           __VA_ARGS__, a plain token, "#param", __VA_OPT__ groups of
#           several contents, "#__VA_OPT__"), at the start, in the middle
#           and at the end of the list and in a chain of two pastes;
#   paste   the same without __VA_OPT__;
#   spacing every pair of token kinds written side by side by expansions:
#           each line re-lexed must give its two tokens.
# Each invocation is made with empty, blank, one-token and several-token
# arguments. REPEAT writes the invocations that many times (the sanitizer
# runs use it to grow the tables of macro maps while they are walked).
# Arguments hold no macro names, so their expansion is their text, and
# every token the model forms is space-separated in the definitions and
# invocations, so that a stringized sequence is its tokens joined by one
# space.
import re
import sys

PUNCTUATORS = sorted(
    """%:%: ... <<= >>= <=> ->* ## << >> <= >= == != && || += -= *= /= %= &= |= ^=
++ -- -> :: .* <: :> <% %> %: [ ] ( ) { } . & * + - ~ ! / % < > ^ | ? : ; = , #""".split(),
    key=len, reverse=True)
UCN = r"\\u[0-9A-Fa-f]{4}|\\U[0-9A-Fa-f]{8}|[^\x00-\x7f]"
IDENT = r"(?:[A-Za-z_]|" + UCN + r")(?:[A-Za-z0-9_]|" + UCN + r")*"
TOKEN = re.compile(r"""(
    (?:u8|u|U|L)?"(?:\\.|[^"\\\n])*"(?:""" + IDENT + r""")?
  | (?:u8|u|U|L)?'(?:\\.|[^'\\\n])*'(?:""" + IDENT + r""")?
  | \.?[0-9](?:[eEpP][+-]|[A-Za-z0-9_.]|'[A-Za-z0-9_]|""" + UCN + r""")*
  | """ + IDENT + r"""
  | """ + "|".join(re.escape(p) for p in PUNCTUATORS) + r"""
  | \S)""", re.VERBOSE)

RAW = re.compile(r'(?:u8|u|U|L)?R"([^ ()\\\t\n]{0,16})\(')


# Whether literals take suffixes (C++) or not (C).
SUFFIXES = True


def lex(text):
    """The preprocessing tokens of TEXT."""
    result, position = [], 0
    while True:
        while position < len(text) and text[position].isspace():
            position += 1
        if position == len(text):
            return result
        # "<::" is "<" "::" unless a ":" or ">" follows.
        if text.startswith("<::", position) and text[position + 3:position + 4] not in (":", ">"):
            result.append("<")
            position += 1
            continue
        raw = RAW.match(text, position)
        if raw is not None:
            end = text.find(")" + raw.group(1) + '"', raw.end())
            end = len(text) if end < 0 else end + len(raw.group(1)) + 2
            result.append(text[position:end])
            position = end
            continue
        match = TOKEN.match(text, position)
        token = match.group(1)
        quote = max(token.rfind('"'), token.rfind("'"))
        if not SUFFIXES and token[0] not in "0123456789." and 0 < quote < len(token) - 1:
            token = token[:quote + 1]
        result.append(token)
        position += len(token)


# The model. An item is a token's spelling, or None for a placemarker.

class InvalidPaste(Exception):
    pass


def paste(left, right):
    if left is None:
        return right
    if right is None:
        return left
    tokens = lex(left + right)
    if len(tokens) != 1:
        raise InvalidPaste()
    return tokens[0]


class Argument(list):
    """An argument's tokens and its text as written."""

    def __init__(self, tokens, text):
        super().__init__(tokens)
        self.text = " ".join(text.split())


def stringize(items):
    if isinstance(items, Argument):
        return '"' + items.text.replace("\\", "\\\\").replace('"', '\\"') + '"'

    def quoted(token):
        if token[0] in "\"'" or token[:2] in ('u"', "u'", 'U"', "U'", 'L"', "L'") or \
                token.startswith('u8"'):
            return token.replace("\\", "\\\\").replace('"', '\\"')
        return token
    return '"' + " ".join(quoted(t) for t in items if t is not None) + '"'


def group_end(tokens, open_at):
    depth = 0
    for i in range(open_at, len(tokens)):
        if tokens[i] == "(":
            depth += 1
        elif tokens[i] == ")":
            depth -= 1
            if depth == 0:
                return i
    raise ValueError("unbalanced group")


def replace(tokens, params, args):
    """TOKENS of a replacement list with ARGS (a list of item lists, the
    variadic one last) substituted and pasted, placemarkers kept."""
    variadic = args[-1]
    # The list as operands, each a list of items, with "##" between them.
    operands, pastes_before = [], []
    i, paste_next = 0, False
    while i < len(tokens):
        token = tokens[i]
        if token == "##":
            paste_next = True
            i += 1
            continue
        after_paste = paste_next
        paste_next = False
        before_paste = False
        if token == "#":
            name = tokens[i + 1]
            if name == "__VA_OPT__":
                end = group_end(tokens, i + 2)
                content = tokens[i + 3:end]
                items = [stringize(va_opt(content, params, args))]
                i = end + 1
            else:
                items = [stringize(args[params.index(name)])]
                i += 2
        elif token == "__VA_OPT__":
            end = group_end(tokens, i + 1)
            items = va_opt(tokens[i + 2:end], params, args)
            i = end + 1
        elif token in params:
            items = args[params.index(token)] or [None]
            i += 1
        else:
            items = [token]
            i += 1
        before_paste = i < len(tokens) and tokens[i] == "##"
        if not (after_paste or before_paste):
            items = [t for t in items if t is not None]
        elif not items:
            items = [None]
        operands.append(items)
        pastes_before.append(after_paste)
    result = []
    for items, pasted in zip(operands, pastes_before):
        if pasted:
            result[-1] = paste(result[-1], items[0])
            result.extend(items[1:])
        else:
            result.extend(items)
    return result


def va_opt(content, params, args):
    if not [t for t in args[-1] if t is not None]:
        return [None]
    return replace(content, params, args)


def expand(definition, args):
    params, body = definition
    params = ["__VA_ARGS__" if p == "..." else p for p in params]
    return [t for t in replace(lex(body), params, args) if t is not None]


# The grids.

# Argument texts as written and their tokens.
ARGS_X = [("", []), ("  ", []), (" p", ["p"]), ("p q", ["p", "q"])]
ARGS_VA = [("", None), (" ", []), ("r", ["r"]), (" r s", ["r", "s"]), ("r, s", ["r", ",", "s"])]

VA_OPT_KINDS = ["x", "__VA_ARGS__", "a", "#x", "__VA_OPT__()", "__VA_OPT__(b)", "__VA_OPT__(x)",
                "__VA_OPT__(a x ## x)", "__VA_OPT__(x ## x __VA_ARGS__)", "__VA_OPT__(b __VA_ARGS__)",
                "#__VA_OPT__(x b)"]
PASTE_KINDS = ["x", "y", "__VA_ARGS__", "a", "#x", "#__VA_ARGS__"]
SHAPES = ["{l} ## {r}", "c {l} ## {r} d", "c {l} ## {r}", "{l} ## {r} ## x", "c {l} ## {r} ## d"]


def macro_grid(kinds, params):
    definitions, lines = [], []
    for left in kinds:
        for right in kinds:
            for shape in SHAPES:
                body = shape.format(l=left, r=right)
                name = "M%d" % len(definitions)
                definitions.append("#define %s(%s) %s" % (name, ", ".join(params), body))
                for x_text, x in ARGS_X:
                    for va_text, va in ARGS_VA:
                        named = [Argument(x, x_text)] * (len(params) - 1)
                        if va is None:
                            call, va = ",".join([x_text] * len(named)), []
                        else:
                            call = ",".join([x_text] * len(named) + [va_text])
                        va = Argument(va, va_text)
                        try:
                            tokens = expand((params, body), named + [va])
                        except InvalidPaste:
                            continue
                        lines.append(("%s(%s)" % (name, call), tokens))
    return definitions, lines


# Token kinds for the spacing grid, each the replacement of a macro T<i>:
# an expansion writes it right against the next token, and the output must
# keep the two apart.
SPACING_TOKENS = (["a", "u", "u8", "L", "R", "u8R", "_x", "e", "E", "1", "1.5", "1e", "1e+5",
                   ".5", "0x1p", "1'0", "'c'", "u'c'", "L'c'", '"s"', 'u8"s"', 'L"s"', '"s"_x',
                   "'c'_y", 'R"x(s)x"', "\\U000000e9t"] + [p for p in PUNCTUATORS if p not in ("%:%:", "##")])


def spacing_grid():
    definitions = ["#define E(t) t", "#define P(t, u) t ## u"]
    for number, token in enumerate(SPACING_TOKENS):
        definitions.append("#define T%d %s" % (number, token))
    lines = []
    for i, left in enumerate(SPACING_TOKENS):
        for j, right in enumerate(SPACING_TOKENS):
            for form in ("E(T%d)E(T%d)", "P(T%d,)P(,T%d)"):
                lines.append((form % (i, j), [left, right]))
            if right not in ("(", ")", ","):
                lines.append(("E(T%d)%s" % (i, right), [left, right]))
    return definitions, lines


def generate(grid, directory, repeat, language):
    global SUFFIXES
    SUFFIXES = language != "c"
    if grid == "va_opt":
        definitions, lines = macro_grid(VA_OPT_KINDS, ["x", "..."])
    elif grid == "paste":
        definitions, lines = macro_grid(PASTE_KINDS, ["x", "y", "..."])
    else:
        definitions, lines = spacing_grid()
    with open(directory + "/language", "w") as f:
        f.write(language)
    with open(directory + "/grid.cpp", "w") as source, \
            open(directory + "/expected.txt", "w") as expected:
        source.write("\n".join(definitions) + "\n")
        for _ in range(repeat):
            for number, (call, tokens) in enumerate(lines):
                source.write("l%d %s\n" % (number, call))
                expected.write("l%d %s\n" % (number, "\x00".join(tokens)))
    print("%d lines" % len(lines))


def check(directory, output):
    global SUFFIXES
    with open(directory + "/language") as f:
        SUFFIXES = f.read() != "c"
    with open(directory + "/expected.txt") as f:
        expected = [line.rstrip("\n").split(" ", 1) for line in f]
    with open(output, encoding="utf-8", errors="replace") as f:
        actual = [line.rstrip("\n") for line in f if line.strip()]
    count = 0
    for (label, tokens), line in zip(expected, actual):
        want = [label] + (tokens.split("\x00") if tokens else [])
        got = lex(line)
        if got != want:
            print("%s: expected %s, got %r" % (label, " ".join(want[1:]), line))
            sys.exit(1)
        count += len(want)
    if len(expected) != len(actual):
        print("expected %d lines, got %d" % (len(expected), len(actual)))
        sys.exit(1)
    print("same tokens: %d" % count)


if sys.argv[1] == "check":
    check(sys.argv[2], sys.argv[3])
else:
    generate(sys.argv[1], sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 1,
             sys.argv[4] if len(sys.argv) > 4 else "c++")
