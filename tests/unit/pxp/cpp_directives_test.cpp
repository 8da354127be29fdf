/*
 * Tests how the preprocessor handles directives, using a lexer fixture: conditionals and their
 * errors, include guards, #line and line markers, #include operands, assertions, definitions made
 * from text, and traditional mode. Each test lexes a string with lex, or with enter followed by
 * rest or token reads. It then compares the spelled tokens and the diagnostic text from
 * reported(). A bare reported() call throws away diagnostics before the next check. The Directives
 * fixture adds a way to enter text as a found file and to map locations back to lines and file
 * names through the line table.
 */
#include "pxp/cpp_directives.h"

#include <string>

#include "lexer_fixture.h"
#include "pxp/cpp_files.h"
#include "pxp/cpp_ident_table.h"
#include "pxp/cpp_identifiers.h"
#include "pxp/cpp_macro.h"
#include "pxp/cpp_traditional.h"

using namespace orv;

namespace {

struct Directives : lexer_fixture {
    // Enters TEXT as the contents of FILE, as entering a found file does.
    void enter_file(const char *text, cached_file *file)
    {
        // Resets the guard tracking before the text is entered, so guard detection starts fresh
        // for this buffer and no earlier buffer's candidate macro carries over.
        reader->guard_valid = true;
        reader->guard_macro = nullptr;
        enter(text);
        // Set after enter because the buffer only exists once the text is entered; the guard macro
        // that is found gets recorded in this cached_file.
        reader->buffer->file = file;
    }
    // Both helpers resolve through expansion, so a location from a #line-renamed region reports
    // the renamed line and file.
    int line_of(location_t location) { return linemap_expansion_line(&table, location); }
    std::string file_of(location_t location) { return linemap_expansion_file(&table, location); }
};

}  // namespace

TEST_F(Directives, NullDirectiveAndConditionals)
{
    // A lone '#' is the null directive: it produces no tokens and no diagnostic.
    EXPECT_EQ(lex("#\na"), "a");
    EXPECT_EQ(lex("#if 1\na\n#else\nb\n#endif\nc"), "a c");
    // Only the first true group is kept; the later "#elif 1" and the #else are skipped even though
    // they would hold.
    EXPECT_EQ(lex("#if 0\na\n#elif 1\nb\n#elif 1\nc\n#else\nd\n#endif"), "b");
    // Inside a failed group the nested conditionals are only counted, and the unknown #foo is not
    // reported, as the empty report at the end shows.
    EXPECT_EQ(lex("#if 0\n#if 1\na\n#else\nb\n#endif\n#foo\n#else\nc\n#endif"), "c");
    EXPECT_EQ(
        lex("#define X\n#ifdef X\na\n#endif\n#ifndef X\nb\n#endif\n#undef X\n#ifdef X\nc\n#endif"),
        "a");
    EXPECT_EQ(reported(), "");
}

TEST_F(Directives, ConditionalErrors)
{
    EXPECT_EQ(lex("#else\n#elif 1\n#endif\na"), "a");
    // Each stray directive is reported once and lexing goes on, so 'a' is still produced.
    EXPECT_EQ(reported(), "3: #else without #if\n3: #elif without #if\n3: #endif without #if\n");
    EXPECT_EQ(lex("#if 1\na\n#else\nb\n#else\nc\n#endif"), "a");
    ASSERT_EQ(diagnostics.size(), 2u);
    EXPECT_EQ(diagnostics[0].text, "#else after #else");
    EXPECT_EQ(diagnostics[1].text, "the conditional began here");
    EXPECT_EQ(line_of(diagnostics[1].location), 1);
    // Throws away these diagnostics before the next check.
    reported();
    EXPECT_EQ(lex("#ifdef A\n"), "");
    EXPECT_EQ(reported(), "3: unterminated #ifdef\n");
    // Extra tokens after #else and #endif are reported, but the conditional structure still
    // resolves normally.
    EXPECT_EQ(lex("#if 1\n#else x\n#endif y\n"), "");
    EXPECT_EQ(reported(), "2: extra tokens at end of #else directive\n"
                          "2: extra tokens at end of #endif directive\n");
}

TEST_F(Directives, SkippedDirectiveNamesGetRangesOnlyWhereShown)
{
    // The ranges lexed tokens were given, packed or kept aside.
    auto ranges = [&] { return table.optimized_ranges + table.unoptimized_ranges; };
    unsigned before = ranges();
    EXPECT_EQ(lex("#if 0\n#define X 1\n#include <a.h>\n#undef X\n#error e\n#pragma p\n#foo\n"
                  "#if 1\n#endif\n#endif\n"),
              "");
    // The ranges added by a failed group that holds six different directive lines.
    unsigned with_directives = ranges() - before;
    before = ranges();
    EXPECT_EQ(lex("#if 0\n#endif\n"), "");
    // Equal to a bare "#if 0/#endif", so the directive names skipped in the failed group add no
    // ranges.
    EXPECT_EQ(with_directives, ranges() - before);
    EXPECT_EQ(reported(), "");

    // What is reported on a name in a failed group shows its range.
    auto shown_range = [&](const recorded_diagnostic &d) {
        location_span span = linemap_location_span(&table, d.location);
        // A diagnostic shows a range only when the span's finish differs from its start.
        return span.finish != span.start;
    };
    EXPECT_EQ(lex("#if 1\n#else\n#else\n#endif\n"), "");
    ASSERT_EQ(diagnostics.size(), 2u);
    EXPECT_EQ(diagnostics[0].text, "#else after #else");
    EXPECT_TRUE(shown_range(diagnostics[0]));
    reported();
    // With warn_traditional on, an indented #define inside a failed group is still diagnosed, and
    // its name gets a range for that report.
    reader->settings.warn_traditional = 1;
    EXPECT_EQ(lex("#if 0\n  #define X\n#endif\n"), "");
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].text, "traditional C ignores #define with the # indented");
    EXPECT_TRUE(shown_range(diagnostics[0]));
}

TEST_F(Directives, IncludeGuards)
{
    cached_file file = {};
    // The classic #ifndef/#define/#endif shape records G as the file's guard macro.
    enter_file("#ifndef G\n#define G\nx\n#endif\n", &file);
    EXPECT_EQ(rest(), "x");
    EXPECT_EQ(file.guard_macro, cpp_find_identifier(reader, "G", 1));

    cached_file unguarded = {};
    // A directive before the #ifndef breaks the guard shape, so no guard is recorded.
    enter_file("#define H\n#ifndef J\nx\n#endif\n", &unguarded);
    EXPECT_EQ(rest(), "x");
    EXPECT_EQ(unguarded.guard_macro, nullptr);

    cached_file negated = {};
    // "#if !defined(K)" is accepted as a guard opening just like "#ifndef K".
    enter_file("#if !defined(K)\n#define K\n#endif\n", &negated);
    EXPECT_EQ(rest(), "");
    EXPECT_EQ(negated.guard_macro, cpp_find_identifier(reader, "K", 1));
}

TEST_F(Directives, InvalidDirectives)
{
    EXPECT_EQ(lex("#foo bar\nx"), "x");
    EXPECT_EQ(reported(), "3: invalid preprocessing directive #foo\n");
    // The suggestion hook's answer is added to the message as "did you mean".
    reader->hooks.suggestion = [](cpp_session *, const char *,
                                  const char *const *) -> const char * { return "define"; };
    EXPECT_EQ(lex("#defin X\n"), "");
    EXPECT_EQ(reported(), "3: invalid preprocessing directive #defin; did you mean #define?\n");
    // In assembler the line is text.
    reader->settings.language = CPP_LANG_ASM;
    // In assembler, unknown directives and line markers pass through as ordinary tokens and are
    // not reported.
    EXPECT_EQ(lex("#foo bar\n# 5 \"g.s\"\n"), "# foo bar # NUMBER(5) STRING(\"g.s\")");
    EXPECT_EQ(reported(), "");
}

TEST_F(Directives, MacroNames)
{
    // Each bad macro name is reported and the line produces no output.
    EXPECT_EQ(lex("#define defined\n#define 3\n#undef\n#define and\n"), "");
    EXPECT_EQ(reported(),
              "3: \"defined\" cannot be used as a macro name\n"
              "3: macro names must be identifiers\n"
              "3: no macro name given in #undef directive\n"
              "3: \"and\" cannot be used as a macro name as it is an operator in C++\n");
}

TEST_F(Directives, PreprocessedInput)
{
    reader->settings.preprocessed_input = 1;
    // With preprocessed input, the indented #define and the #if pass through as tokens; of these
    // lines only the unindented #define takes effect.
    EXPECT_EQ(lex(" #define X 1\n#define Y 2\n#if 1\n"), "# define X NUMBER(1) # if NUMBER(1)");
    EXPECT_TRUE(ident_is_macro(cpp_find_identifier(reader, "Y", 1)));
    EXPECT_FALSE(ident_is_macro(cpp_find_identifier(reader, "X", 1)));
}

TEST_F(Directives, LineDirective)
{
    enter("#line 10 \"f.c\"\nx\n");
    const lexed_token *x = _cpp_lex_token(reader);
    EXPECT_EQ(line_of(x->location), 10);
    EXPECT_EQ(file_of(x->location), "f.c");
    EXPECT_TRUE(table.saw_line_directive);
    rest();

    // A #line without a file name changes only the line number.
    enter("#line 7\nx\n");
    EXPECT_EQ(line_of(_cpp_lex_token(reader)->location), 7);
    rest();
    EXPECT_EQ(reported(), "");

    EXPECT_EQ(lex("#line x\n#line\n#line 3 x\n"), "");
    EXPECT_EQ(reported(), "3: \"x\" after #line is not a positive integer\n"
                          "3: unexpected end of file after #line\n"
                          "3: \"x\" is not a valid filename\n");
    reader->settings.pedantic = 1;
    // Under pedantic, 0 and a value above the int range are both rejected.
    EXPECT_EQ(lex("#line 0\n#line 2147483648\n"), "");
    EXPECT_EQ(reported(), "2: line number out of range\n3: line number out of range\n");
}

TEST_F(Directives, LineNamesAreKeptByTheLineTable)
{
    // A name is no identifier; a marker naming the current or the previous
    // file's name again takes that map's name, a new one a copy of its own.
    enter("#line 10 \"gen/a.c\"\nx\n# 20 \"gen/b.h\"\ny\n#line 30 \"gen/a.c\"\nz\n"
          "#line 40 \"gen/a\\056c\"\nw\n");
    location_t x = _cpp_lex_token(reader)->location;
    // The file-name pointer of the newest file map, kept to compare against later maps.
    const char *a = table.file_maps[table.file_maps_used - 1].file;
    location_t y = _cpp_lex_token(reader)->location;
    location_t z = _cpp_lex_token(reader)->location;
    // Naming gen/a.c again reuses the same stored string instead of a new copy.
    EXPECT_EQ(table.file_maps[table.file_maps_used - 1].file, a);
    location_t w = _cpp_lex_token(reader)->location;
    // The escaped spelling gives the same name and so the same stored string, as file_of(w) also
    // shows.
    EXPECT_EQ(table.file_maps[table.file_maps_used - 1].file, a);
    EXPECT_EQ(file_of(x), "gen/a.c");
    EXPECT_EQ(file_of(y), "gen/b.h");
    EXPECT_EQ(line_of(z), 30);
    EXPECT_EQ(file_of(w), "gen/a.c");
    // File names from line directives are never entered as identifiers.
    EXPECT_EQ(ident_table_lookup(reader->idents, "gen/a.c", 7, false), nullptr);
    EXPECT_EQ(ident_table_lookup(reader->idents, "gen/b.h", 7, false), nullptr);
    rest();
    EXPECT_EQ(reported(), "");
}

TEST_F(Directives, LineNumbersThatDoNotFitAreRejected)
{
    // No number fits the line type (int); the last one does not even look
    // smaller than its prefix at any step of the accumulation. Line markers
    // reject them alike.
    for (const char *number : {"2147483648", "4294967295", "4294967296", "9999999999"}) {
        for (const char *directive : {"#line ", "# "}) {
            enter(directive + std::string(number) + "\nx\n");
            const lexed_token *x = _cpp_lex_token(reader);
            EXPECT_EQ(line_of(x->location), 2) << directive << number;
            rest();
            EXPECT_EQ(reported(), "3: line number out of range\n") << directive << number;
        }
    }
}

TEST_F(Directives, LineMarkers)
{
    enter("# 5 \"g.c\" 3\ny\n");
    const lexed_token *y = _cpp_lex_token(reader);
    EXPECT_EQ(line_of(y->location), 5);
    EXPECT_EQ(file_of(y->location), "g.c");
    // Flag 3 marks the buffer as a system header, which raises its system level to 1.
    EXPECT_EQ(reader->buffer->system_level, 1);
    rest();
    EXPECT_EQ(lex("# 5 \"h.c\" 2 1\n# 0x1\n"), "");
    // Flag 1 after 2 is invalid; leaving a file that was never entered is ignored as mis-nested; a
    // hex number is not accepted as a line.
    EXPECT_EQ(reported(), "3: invalid flag \"1\" in line directive\n"
                          "0: file \"h.c\" linemarker ignored due to incorrect nesting\n"
                          "3: \"0x1\" after # is not a positive integer\n");
}

TEST_F(Directives, ErrorWarningAndIdent)
{
    // Static because the hook must be a captureless lambda, which can convert to a function
    // pointer.
    static std::string ident;
    reader->hooks.ident = [](cpp_session *, location_t, const char *text) { ident = text; };
    EXPECT_EQ(lex("#error a  b\n#warning c\n#ident \"v1\"\n#ident x\n#sccs \"v2\" y\n"), "");
    // #error collapses runs of spaces, and "#ident x" fails because its operand is not a string.
    EXPECT_EQ(reported(), "3: #error a b\n1: #warning c\n3: invalid #ident directive\n"
                          "2: extra tokens at end of #sccs directive\n");
    // The #sccs line still reaches the hook despite its extra tokens, and it overwrites the
    // earlier "v1".
    EXPECT_EQ(ident, "\"v2\"");
}

TEST_F(Directives, IncludeOperands)
{
    // Static for the same reason: the include hook lambda cannot capture.
    static std::string name;
    static int angled;
    reader->hooks.include = [](cpp_session *, location_t, const unsigned char *, const char *header,
                               int is_angled, const lexed_token **) {
        name = header;
        angled = is_angled;
    };
    // A header name lexed as one token keeps its text.
    lex("#include < a b >\n");
    // The spaces inside the angle brackets are kept exactly as written.
    EXPECT_EQ(name, " a b ");
    EXPECT_EQ(angled, 1);
    // One made of tokens gets a space where white space came before one.
    lex("#define H <a  b.h>\n#include H\n");
    // The double space becomes one, and there is no space after '<' because none preceded that
    // token.
    EXPECT_EQ(name, "a b.h");
    EXPECT_EQ(angled, 1);
    reported();

    EXPECT_EQ(lex("#include\n#include \"\"\n#import 3\n"), "");
    EXPECT_EQ(reported(), "3: #include expects \"FILENAME\" or <FILENAME>\n"
                          "3: empty filename in #include\n"
                          "0: #import is a deprecated ORV extension\n"
                          "3: #import expects \"FILENAME\" or <FILENAME>\n");
    // The depth counts files: this text is read from none.
    reader->settings.max_include_depth = 0;
    EXPECT_EQ(lex("#include <x.h>\n"), "");
    EXPECT_EQ(reported(), "3: #include nested depth 0 exceeds maximum of 0 (use "
                          "-fmax-include-depth=DEPTH to increase the maximum)\n");
}

TEST_F(Directives, Assertions)
{
    // The second #assert differs only in spacing, so it is the same answer and is reported as
    // re-asserted; a bare "#m" tests for any answer.
    EXPECT_EQ(lex("#assert m(a b)\n#assert m(a  b)\n#if #m(a b) && #m && !#m(c)\nyes\n#endif\n"),
              "yes");
    EXPECT_EQ(reported(), "0: #assert is a deprecated ORV extension\n"
                          "0: #assert is a deprecated ORV extension\n"
                          "0: \"m\" re-asserted\n"
                          "0: assertions are a deprecated extension\n"
                          "0: assertions are a deprecated extension\n"
                          "0: assertions are a deprecated extension\n");
    // With deprecation warnings off, only the real errors remain.
    reader->settings.warn_deprecated = 0;
    EXPECT_EQ(lex("#unassert m\n#if #m\nyes\n#endif\n#assert\n#assert 1\n#assert n\n#assert n()\n"),
              "");
    EXPECT_EQ(reported(), "3: assertion without predicate\n"
                          "3: predicate must be an identifier\n"
                          "3: missing '(' after predicate\n"
                          "3: predicate's answer is empty\n");
}

TEST_F(Directives, DefinitionsFromText)
{
    // An empty buffer gives the text definitions a context to run in.
    enter("");
    cpp_define_macro_text(reader, "A");
    cpp_define_macro_text(reader, "B=");
    cpp_define_macro_text(reader, "C=x y");
    const ident_node *a = cpp_find_identifier(reader, "A", 1);
    ASSERT_EQ(a->kind, IDENT_USER_MACRO);
    ASSERT_EQ(a->value.macro->count, 1u);
    // A bare name given as text is defined to 1, as with -DA.
    EXPECT_EQ(describe(&a->value.macro->replacement.tokens[0]), "NUMBER(1)");
    EXPECT_EQ(cpp_find_identifier(reader, "B", 1)->value.macro->count, 0u);
    EXPECT_EQ(cpp_find_identifier(reader, "C", 1)->value.macro->count, 2u);
    cpp_undefine_macro_text(reader, "A");
    EXPECT_EQ(a->kind, IDENT_PLAIN);
    cpp_assert_text(reader, "p=q");
    // Assertions live under the predicate name with '#' in front, length 2 here.
    EXPECT_NE(cpp_find_identifier(reader, "#p", 2)->value.answers, nullptr);
    cpp_unassert_text(reader, "p");
    EXPECT_EQ(cpp_find_identifier(reader, "#p", 2)->value.answers, nullptr);
    // Afterwards every user macro reads as a plain identifier.
    cpp_undefine_all(reader);
    EXPECT_EQ(cpp_find_identifier(reader, "C", 1)->kind, IDENT_PLAIN);
    EXPECT_EQ(reported(), "");
}

TEST_F(Directives, TraditionalMode)
{
    reader->settings.traditional = 1;
    enter("#define X 1 /* c */\n#if X && defined X\nyes X\n#else\nno\n#endif\n#ifdef X\n"
          "#undef X\n#endif\nX\n#error stop  here\n");
    std::string out;
    // Each logical line of output is collected from reader->out; directive lines and the skipped
    // group add nothing.
    while (trad_read_logical_line(reader))
        out.append(reinterpret_cast<const char *>(reader->out.base),
                   size_t(reader->out.cur - reader->out.base)) += '\n';
    // X expands to 1 inside the kept group, and the comment is dropped; after #undef, X is left as
    // written.
    EXPECT_EQ(out, "yes 1\nX\n");
    EXPECT_EQ(reported(), "3: #error stop here\n");
}
