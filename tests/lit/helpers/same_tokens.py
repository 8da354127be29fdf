# same_tokens.py EXPECTED ACTUAL: compares the preprocessing tokens of two
# files, ignoring white space; prints the first difference and exits 1, or
# prints "same tokens: N" and exits 0.
import re
import sys

PUNCTUATORS = sorted("""%:%: ... <<= >>= <=> ->* ## << >> <= >= == != && || += -= *= /= %= &= |= ^=
++ -- -> :: .* <: :> <% %> %: [ ] ( ) { } . & * + - ~ ! / % < > ^ | ? : ; = , #""".split(),
                     key=len, reverse=True)
TOKEN = re.compile(r"""\s*(
    (?:u8|u|U|L)?"(?:\\.|[^"\\\n])*"
  | (?:u8|u|U|L)?'(?:\\.|[^'\\\n])*'
  | \.?[0-9](?:[eEpP][+-]|[A-Za-z0-9_.']|)*
  | [A-Za-z_][A-Za-z0-9_]*
  | """ + "|".join(re.escape(p) for p in PUNCTUATORS) + r"""
  | \S)""", re.VERBOSE)


def tokens(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    result, position = [], 0
    while True:
        match = TOKEN.match(text, position)
        if match is None:
            return result
        result.append(match.group(1))
        position = match.end()


expected, actual = tokens(sys.argv[1]), tokens(sys.argv[2])
for i, (e, a) in enumerate(zip(expected, actual)):
    if e != a:
        print("token %d differs: expected %r, got %r" % (i, e, a))
        print("expected: %s" % " ".join(expected[max(0, i - 8):i + 8]))
        print("got:      %s" % " ".join(actual[max(0, i - 8):i + 8]))
        sys.exit(1)
if len(expected) != len(actual):
    print("expected %d tokens, got %d" % (len(expected), len(actual)))
    sys.exit(1)
print("same tokens: %d" % len(expected))
