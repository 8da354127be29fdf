// The demangler's read-only tables: builtin types, operators and the
// standard abbreviations.
#include "support/demangle_tree.h"

namespace orv {

// Builds one demangle_builtin_info row from string literals. Applying sizeof to a literal counts
// its terminating null byte, so subtracting one gives the text length: "bool" takes 5 bytes, so
// its length is 4, and "boolean" gives 7. The arguments must be literals, because sizeof of a
// pointer would give the pointer's size instead.
#define BUILTIN(name, java, style)                                                                 \
    {                                                                                              \
        name, sizeof(name) - 1, java, sizeof(java) - 1, style                                      \
    }
// Fills a row for a code letter that names no builtin type: a null name and zero lengths. Keeping
// these rows holds each letter at a fixed index, so a lookup can use the letter itself as the
// index.
#define NO_BUILTIN                                                                                 \
    {                                                                                              \
        nullptr, 0, nullptr, 0, STYLE_PLAIN                                                        \
    }

// The row's position is its key. Rows 0 to 25 are indexed by the code letter minus 'a', so 'i' -
// 'a' = 8 selects "int". Rows 26 to 33 hold the two-letter D codes in the order listed. Inserting
// or reordering a row shifts every later lookup. The second column gives an alternate spelling,
// for example "boolean" for bool and "char" for wchar_t. The style column decides how a literal of
// that type prints. The array is declared with 34 entries, so an extra initializer fails to
// compile, and a missing one leaves a zero-filled row at the end.
const demangle_builtin_info demangle_builtin_types[DEMANGLE_BUILTIN_COUNT] = {
    BUILTIN("signed char", "signed char", STYLE_PLAIN),                             // a
    BUILTIN("bool", "boolean", STYLE_BOOL),                                         // b
    BUILTIN("char", "byte", STYLE_PLAIN),                                           // c
    BUILTIN("double", "double", STYLE_FLOAT),                                       // d
    BUILTIN("long double", "long double", STYLE_FLOAT),                             // e
    BUILTIN("float", "float", STYLE_FLOAT),                                         // f
    BUILTIN("__float128", "__float128", STYLE_FLOAT),                               // g
    BUILTIN("unsigned char", "unsigned char", STYLE_PLAIN),                         // h
    BUILTIN("int", "int", STYLE_INT),                                               // i
    BUILTIN("unsigned int", "unsigned", STYLE_UNSIGNED),                            // j
    NO_BUILTIN,                                                                     // k
    BUILTIN("long", "long", STYLE_LONG),                                            // l
    BUILTIN("unsigned long", "unsigned long", STYLE_UNSIGNED_LONG),                 // m
    BUILTIN("__int128", "__int128", STYLE_PLAIN),                                   // n
    BUILTIN("unsigned __int128", "unsigned __int128", STYLE_PLAIN),                 // o
    NO_BUILTIN,                                                                     // p
    NO_BUILTIN,                                                                     // q
    NO_BUILTIN,                                                                     // r
    BUILTIN("short", "short", STYLE_PLAIN),                                         // s
    BUILTIN("unsigned short", "unsigned short", STYLE_PLAIN),                       // t
    NO_BUILTIN,                                                                     // u
    BUILTIN("void", "void", STYLE_VOID),                                            // v
    BUILTIN("wchar_t", "char", STYLE_PLAIN),                                        // w
    BUILTIN("long long", "long", STYLE_LONG_LONG),                                  // x
    BUILTIN("unsigned long long", "unsigned long long", STYLE_UNSIGNED_LONG_LONG),  // y
    BUILTIN("...", "...", STYLE_PLAIN),                                             // z
    BUILTIN("decimal32", "decimal32", STYLE_PLAIN),                                 // Df
    BUILTIN("decimal64", "decimal64", STYLE_PLAIN),                                 // Dd
    BUILTIN("decimal128", "decimal128", STYLE_PLAIN),                               // De
    BUILTIN("half", "half", STYLE_FLOAT),                                           // Dh
    BUILTIN("char8_t", "char8_t", STYLE_PLAIN),                                     // Du
    BUILTIN("char16_t", "char16_t", STYLE_PLAIN),                                   // Ds
    BUILTIN("char32_t", "char32_t", STYLE_PLAIN),                                   // Di
    BUILTIN("decltype(nullptr)", "decltype(nullptr)", STYLE_PLAIN),                 // Dn
};

// Builds one demangle_operator_info row: the two-letter code, the printed text, its length from
// sizeof minus one, and the operand count. A trailing space is part of the printed text and is
// counted in the length: "sizeof " takes 8 bytes, so its length is 7.
#define OPERATOR(code, name, args)                                                                 \
    {                                                                                              \
        code, name, sizeof(name) - 1, args                                                         \
    }

// The rows stay sorted by code in byte order so that a binary search can find them. In ASCII,
// uppercase letters sort before lowercase, which is why "aN" comes before "aa". A new row placed
// out of this order can be missed by the search. One symbol can appear under several codes that
// differ in operand count, such as "ad" (unary &) and "an" (binary &), or "ps" and "pl" for +. The
// declared size is 69, so a missing initializer would leave a zero-filled row at the end.
const demangle_operator_info demangle_operators[DEMANGLE_OPERATOR_COUNT] = {
    OPERATOR("aN", "&=", 2),
    OPERATOR("aS", "=", 2),
    OPERATOR("aa", "&&", 2),
    OPERATOR("ad", "&", 1),
    OPERATOR("an", "&", 2),
    OPERATOR("at", "alignof ", 1),
    OPERATOR("aw", "co_await ", 1),
    OPERATOR("az", "alignof ", 1),
    OPERATOR("cc", "const_cast", 2),
    OPERATOR("cl", "()", 2),
    OPERATOR("cm", ",", 2),
    OPERATOR("co", "~", 1),
    OPERATOR("dV", "/=", 2),
    OPERATOR("da", "delete[] ", 1),
    OPERATOR("dc", "dynamic_cast", 2),
    OPERATOR("de", "*", 1),
    OPERATOR("dl", "delete ", 1),
    OPERATOR("ds", ".*", 2),
    OPERATOR("dt", ".", 2),
    OPERATOR("dv", "/", 2),
    OPERATOR("eO", "^=", 2),
    OPERATOR("eo", "^", 2),
    OPERATOR("eq", "==", 2),
    OPERATOR("fL", "...", 3),
    OPERATOR("fR", "...", 3),
    OPERATOR("fl", "...", 2),
    OPERATOR("fr", "...", 2),
    OPERATOR("ge", ">=", 2),
    OPERATOR("gs", "::", 1),
    OPERATOR("gt", ">", 2),
    OPERATOR("ix", "[]", 2),
    OPERATOR("lS", "<<=", 2),
    OPERATOR("le", "<=", 2),
    OPERATOR("li", "operator\"\" ", 1),
    OPERATOR("ls", "<<", 2),
    OPERATOR("lt", "<", 2),
    OPERATOR("mI", "-=", 2),
    OPERATOR("mL", "*=", 2),
    OPERATOR("mi", "-", 2),
    OPERATOR("ml", "*", 2),
    OPERATOR("mm", "--", 1),
    OPERATOR("na", "new[]", 3),
    OPERATOR("ne", "!=", 2),
    OPERATOR("ng", "-", 1),
    OPERATOR("nt", "!", 1),
    OPERATOR("nw", "new", 3),
    OPERATOR("oR", "|=", 2),
    OPERATOR("oo", "||", 2),
    OPERATOR("or", "|", 2),
    OPERATOR("pL", "+=", 2),
    OPERATOR("pl", "+", 2),
    OPERATOR("pm", "->*", 2),
    OPERATOR("pp", "++", 1),
    OPERATOR("ps", "+", 1),
    OPERATOR("pt", "->", 2),
    OPERATOR("qu", "?", 3),
    OPERATOR("rM", "%=", 2),
    OPERATOR("rS", ">>=", 2),
    OPERATOR("rc", "reinterpret_cast", 2),
    OPERATOR("rm", "%", 2),
    OPERATOR("rs", ">>", 2),
    OPERATOR("sP", "sizeof...", 1),
    OPERATOR("sZ", "sizeof...", 1),
    OPERATOR("sc", "static_cast", 2),
    OPERATOR("ss", "<=>", 2),
    OPERATOR("st", "sizeof ", 1),
    OPERATOR("sz", "sizeof ", 1),
    OPERATOR("tr", "throw", 0),
    OPERATOR("tw", "throw ", 1),
};

// Each row is keyed by the letter that follows 'S'. The row gives a short spelling and a fully
// expanded one: for 's', "std::string" expands to the full basic_string<char, ...> form. The last
// column holds the class name the abbreviation stands for. It is null for 't', because "std" alone
// names no class.
const demangle_abbreviation_info demangle_abbreviations[DEMANGLE_ABBREVIATION_COUNT] = {
    {'t', "std", "std", nullptr},
    {'a', "std::allocator", "std::allocator", "allocator"},
    {'b', "std::basic_string", "std::basic_string", "basic_string"},
    {'s', "std::string", "std::basic_string<char, std::char_traits<char>, std::allocator<char> >",
     "basic_string"},
    {'i', "std::istream", "std::basic_istream<char, std::char_traits<char> >", "basic_istream"},
    {'o', "std::ostream", "std::basic_ostream<char, std::char_traits<char> >", "basic_ostream"},
    {'d', "std::iostream", "std::basic_iostream<char, std::char_traits<char> >", "basic_iostream"},
};

}  // namespace orv
