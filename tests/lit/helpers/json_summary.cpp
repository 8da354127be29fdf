// Reads a compiler's standard error and summarises its JSON diagnostics.
//
// Each line that starts with '[' must be a JSON document (RFC 8259) whose
// bytes are valid UTF-8 and whose strings hold no control characters nor
// unpaired surrogates. Prints "json lines: N", then for each diagnostic of
// each array "KIND: MESSAGE [OPTION]" with its children indented by two
// spaces; every other line is printed as "text: LINE", each byte that is
// not part of valid UTF-8 as U+FFFD. A document that breaks these rules
// ends the program with status 1.
// (A program rather than a script: the tests start it for many RUN lines.)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// One parsed JSON node; which fields hold data depends on kind: text only for STRING, items for
// ARRAY, members for OBJECT. Numbers and booleans keep no value, since the summary only checks
// their syntax. Members keep document order and any duplicate names.
struct value {
    enum kind_t { NUL, BOOLEAN, NUMBER, STRING, ARRAY, OBJECT } kind = NUL;
    std::string text;  // a string's contents
    std::vector<value> items;
    std::vector<std::pair<std::string, value>> members;

    // Searches the members linearly and returns the first with that name, so with duplicate names
    // the first one wins; nullptr when the name is absent. The pointer points into members and
    // stays valid while this value is left unchanged.
    const value *member(const std::string &name) const
    {
        for (const auto &entry : members)
            if (entry.first == name)
                return &entry.second;
        return nullptr;
    }
};

// Every input error ends here with status 1 and never returns. stdout is flushed first so that the
// summary lines already printed come out ahead of the message when both streams go to one place.
[[noreturn]] void fail(const std::string &why)
{
    std::fflush(stdout);
    std::fprintf(stderr, "json_summary: %s\n", why.c_str());
    std::exit(1);
}

// The length of the valid UTF-8 sequence at TEXT[AT], or 0.
size_t utf8_length(const std::string &text, size_t at)
{
    // Past the end of the text the lambda yields 0, so a sequence cut short by the end of the line
    // fails the continuation test instead of reading out of range.
    auto byte = [&](size_t i) { return i < text.size() ? uint8_t(text[i]) : 0u; };
    unsigned b0 = byte(at);
    auto continuation = [&](size_t i) { return (byte(i) & 0xc0) == 0x80; };
    if (b0 < 0x80)
        return 1;
    // Lead bytes 0xc0 and 0xc1 are left out because they could only encode an ASCII value in two
    // bytes.
    if (b0 >= 0xc2 && b0 <= 0xdf)
        return continuation(at + 1) ? 2 : 0;
    if (b0 >= 0xe0 && b0 <= 0xef) {
        unsigned b1 = byte(at + 1);
        // After 0xe0 the second byte must be at least 0xa0, or the value would fit in two bytes;
        // after 0xed it must be below 0xa0, or it would encode a surrogate: ED A0 80 gives 0.
        if ((b0 == 0xe0 && b1 < 0xa0) || (b0 == 0xed && b1 >= 0xa0))
            return 0;
        return continuation(at + 1) && continuation(at + 2) ? 3 : 0;
    }
    if (b0 >= 0xf0 && b0 <= 0xf4) {
        unsigned b1 = byte(at + 1);
        // After 0xf0 the second byte must be at least 0x90 (else overlong); after 0xf4 it must be
        // below 0x90, or the value would pass U+10FFFF.
        if ((b0 == 0xf0 && b1 < 0x90) || (b0 == 0xf4 && b1 >= 0x90))
            return 0;
        return continuation(at + 1) && continuation(at + 2) && continuation(at + 3) ? 4 : 0;
    }
    // Bare continuation bytes (0x80..0xbf) and 0xf5..0xff are never valid lead bytes.
    return 0;
}

// Encodes one code point. parse_string only passes values up to 0x10FFFF that are not lone
// surrogates. Example: 0xe9 is below 0x800, so it gives 0xc0|(0xe9>>6) = 0xc3, then
// 0x80|(0xe9&0x3f) = 0xa9.
void append_utf8(std::string &out, unsigned code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xc0 | code >> 6);
        out += char(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += char(0xe0 | code >> 12);
        out += char(0x80 | (code >> 6 & 0x3f));
        out += char(0x80 | (code & 0x3f));
    } else {
        // The largest surrogate pair combines to 0x10FFFF, so this lead byte stays at or below
        // 0xf4.
        out += char(0xf0 | code >> 18);
        out += char(0x80 | (code >> 12 & 0x3f));
        out += char(0x80 | (code >> 6 & 0x3f));
        out += char(0x80 | (code & 0x3f));
    }
}

// A recursive-descent parser over one line. at_ is the single cursor that every method shares, and
// each parse step leaves it just past what it consumed. The parser holds a reference to the text,
// so the string must outlive it.
class parser {
public:
    explicit parser(const std::string &text) : text_(text) {}

    // Parses one value and then allows only trailing blanks; anything else, such as "[1] x", fails
    // with the byte offset of the extra text.
    value document()
    {
        value result = parse_value(0);
        skip_blanks();
        if (at_ != text_.size())
            fail("text after the document at byte " + std::to_string(at_));
        return result;
    }

private:
    // In main the parser is a temporary built on a line of the vector, which outlives it.
    const std::string &text_;
    size_t at_ = 0;

    void skip_blanks()
    {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r'))
            at_++;
    }

    // Skips blanks before looking, so callers can match punctuation that follows whitespace; the
    // character is consumed only when it matches.
    bool take(char c)
    {
        skip_blanks();
        if (at_ < text_.size() && text_[at_] == c) {
            at_++;
            return true;
        }
        return false;
    }

    void expect(char c)
    {
        if (!take(c))
            fail(std::string("expected '") + c + "' at byte " + std::to_string(at_));
    }

    // Skips no blanks and does not check what follows the word. Stray letters are rejected by the
    // next expect or by document's end check: in "[truex]", expect(']') fails at the 'x'.
    bool take_word(const char *word)
    {
        size_t n = std::char_traits<char>::length(word);
        if (text_.compare(at_, n, word) != 0)
            return false;
        at_ += n;
        return true;
    }

    // Reads exactly four hex digits of either case from at_, most significant first: "00e9" gives
    // 0xe9. It fails when fewer than four bytes remain.
    unsigned hex4()
    {
        if (at_ + 4 > text_.size())
            fail("short \\u escape");
        unsigned code = 0;
        for (int i = 0; i < 4; i++) {
            char c = text_[at_++];
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= unsigned(c - 'A' + 10);
            else
                fail("bad \\u escape at byte " + std::to_string(at_));
        }
        return code;
    }

    // Precondition: at_ is on the opening quote. Returns the decoded bytes, which are always valid
    // UTF-8, and leaves at_ just past the closing quote.
    std::string parse_string()
    {
        std::string out;
        at_++;  // the opening quote
        for (;;) {
            if (at_ >= text_.size())
                fail("unterminated string");
            unsigned char c = uint8_t(text_[at_]);
            if (c == '"') {
                at_++;
                return out;
            }
            // JSON forbids raw bytes below 0x20 in strings. They are single bytes, so this test
            // comes before the UTF-8 check.
            if (c < 0x20)
                fail("control character in a string at byte " + std::to_string(at_));
            if (c != '\\') {
                // An unescaped byte is copied together with its whole UTF-8 sequence, so bad bytes
                // stop the program instead of reaching the output.
                size_t n = utf8_length(text_, at_);
                if (n == 0)
                    fail("invalid UTF-8 at byte " + std::to_string(at_));
                out.append(text_, at_, n);
                at_ += n;
                continue;
            }
            at_++;
            // A backslash as the last byte gives '\0', which falls to the default case and fails.
            char e = at_ < text_.size() ? text_[at_++] : '\0';
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned code = hex4();
                if (code >= 0xd800 && code <= 0xdbff) {
                    if (!take_word("\\u"))
                        fail("unpaired surrogate");
                    unsigned low = hex4();
                    if (low < 0xdc00 || low > 0xdfff)
                        fail("unpaired surrogate");
                    code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                } else if (code >= 0xdc00 && code <= 0xdfff) {
                    fail("unpaired surrogate");
                }
                append_utf8(out, code);
                break;
            }
            default:
                fail("bad escape at byte " + std::to_string(at_));
            }
        }
    }

    // Checks the JSON number grammar and stores nothing. Precondition: at_ < size, which
    // parse_value makes sure of. A leading '0' is taken alone, so in "01" the '1' is left for the
    // caller to reject; "-" and "1." fail inside digits.
    void parse_number()
    {
        auto digit = [&] { return at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; };
        auto digits = [&] {
            if (!digit())
                fail("bad number at byte " + std::to_string(at_));
            while (digit())
                at_++;
        };
        if (text_[at_] == '-')
            at_++;
        if (at_ < text_.size() && text_[at_] == '0')
            at_++;
        else
            digits();
        if (at_ < text_.size() && text_[at_] == '.') {
            at_++;
            digits();
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            at_++;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-'))
                at_++;
            digits();
        }
    }

    // The depth limit bounds the recursion, so very deep nesting ends in fail and not in a stack
    // overflow. The top-level value is depth 0, and each enclosing array or object adds 1.
    value parse_value(int depth)
    {
        if (depth > 512)
            fail("nesting too deep");
        skip_blanks();
        value v;
        if (at_ >= text_.size())
            fail("unexpected end");
        char c = text_[at_];
        if (c == '"') {
            v.kind = value::STRING;
            v.text = parse_string();
        } else if (c == '[') {
            v.kind = value::ARRAY;
            at_++;
            // An empty array is taken whole. Otherwise values are separated by commas, and a
            // trailing comma such as "[1,]" fails because parse_value meets ']'.
            if (!take(']')) {
                do
                    v.items.push_back(parse_value(depth + 1));
                while (take(','));
                expect(']');
            }
        } else if (c == '{') {
            v.kind = value::OBJECT;
            at_++;
            if (!take('}')) {
                do {
                    skip_blanks();
                    // Member names must be strings; the check also puts at_ on the quote, which
                    // parse_string requires.
                    if (at_ >= text_.size() || text_[at_] != '"')
                        fail("expected a member name at byte " + std::to_string(at_));
                    std::string name = parse_string();
                    expect(':');
                    v.members.emplace_back(name, parse_value(depth + 1));
                } while (take(','));
                expect('}');
            }
        } else if (take_word("true") || take_word("false")) {
            v.kind = value::BOOLEAN;
        } else if (take_word("null")) {
            v.kind = value::NUL;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            v.kind = value::NUMBER;
            parse_number();
        } else {
            fail("unexpected character at byte " + std::to_string(at_));
        }
        return v;
    }
};

// Returns a reference into the diagnostic's member. It fails when the member is missing or is not
// a string.
const std::string &string_member(const value &diagnostic, const char *name)
{
    const value *member = diagnostic.member(name);
    if (member == nullptr || member->kind != value::STRING)
        fail(std::string("a diagnostic without a string \"") + name + "\"");
    return member->text;
}

// Prints one line per diagnostic: indent, kind, ": ", message and " [OPTION]", the last only when
// option is a non-empty string; an option of any other kind is ignored. Children follow with two
// more spaces each: {"kind":"error","message":"m","children":[{"kind":"note","message":"n"}]}
// prints "error: m" and then "  note: n".
void describe(const value &diagnostic, const std::string &indent)
{
    if (diagnostic.kind != value::OBJECT)
        fail("a diagnostic that is not an object");
    const value *option = diagnostic.member("option");
    std::string suffix;
    if (option != nullptr && option->kind == value::STRING && !option->text.empty())
        suffix = " [" + option->text + "]";
    std::string line = indent + string_member(diagnostic, "kind") + ": " +
                       string_member(diagnostic, "message") + suffix + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    // An absent "children" is allowed; a present one must be an array.
    if (const value *children = diagnostic.member("children")) {
        if (children->kind != value::ARRAY)
            fail("\"children\" that is not an array");
        for (const value &child : children->items)
            describe(child, indent + "  ");
    }
}

}  // namespace

// Reads all of standard input and splits it on '\n'. It counts the document lines and prints the
// count before any summary, so the count appears even when a later document fails.
int main()
{
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
        size_t end = input.find('\n', start);
        // The text after the last newline is kept as a line too. Input that ends in '\n' therefore
        // adds an empty last line, which is skipped below. A '\r' stays in its line: in a document
        // it is a blank, and in text it is printed.
        lines.push_back(input.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    size_t documents = 0;
    // A line is a document only when its very first byte is '['; a line that starts with a space
    // is text.
    for (const std::string &line : lines)
        documents += !line.empty() && line[0] == '[';
    std::printf("json lines: %zu\n", documents);
    for (const std::string &line : lines) {
        if (!line.empty() && line[0] == '[') {
            value array = parser(line).document();
            if (array.kind != value::ARRAY)
                fail("a document that is not an array");
            for (const value &diagnostic : array.items)
                describe(diagnostic, "");
        } else if (!line.empty()) {
            std::string text = "text: ";
            for (size_t at = 0; at < line.size();) {
                size_t n = utf8_length(line, at);
                // Each byte that starts no valid sequence becomes one U+FFFD, and the scan goes on
                // at the next byte. E2 82 'x' gives two U+FFFD and then "x", since E2 and 82 each
                // fail alone.
                if (n == 0) {
                    text += "\xef\xbf\xbd";
                    at++;
                } else {
                    text.append(line, at, n);
                    at += n;
                }
            }
            text += '\n';
            std::fwrite(text.data(), 1, text.size(), stdout);
        }
    }
    return 0;
}
