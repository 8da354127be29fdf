// POSIX regular expressions over byte strings: regcomp compiles a basic or
// extended pattern into a byte program for a backtracking matcher that prefers
// the longest match; regexec searches a NUL-terminated text and reports the
// match and its groups; regerror gives the message of a result code; regfree
// releases a compiled pattern. The engine allocates with malloc, realloc and
// free and reports every failure as a result code; it prints nothing.
// A compiled pattern must not be used by two matches at the same time: the
// matcher rewrites bytes of the compiled program as it runs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orv {

// The compiled pattern.
struct regex_t {
    unsigned char *program;          // owned, grown with realloc
    uint32_t program_capacity;       // bytes allocated for program (0 = none yet)
    uint32_t program_length;         // bytes of program in use
    uint32_t syntax;                 // the SYNTAX_ bits the pattern was compiled with
    char *fastmap;                   // 256 entries, owned, or null
    unsigned char *case_fold_table;  // 256 entries, owned, or null
    uint32_t re_nsub;                // number of parenthesised groups
    uint8_t empty_match_possible : 1;
    uint8_t register_policy : 2;  // REGEX_REGISTERS_ALLOCATE, _REALLOCATE or _FIXED
    uint8_t fastmap_current : 1;
    uint8_t report_no_groups : 1;
    uint8_t text_not_line_start : 1;
    uint8_t text_not_line_end : 1;
    uint8_t anchor_at_newlines : 1;
};

// One match record of regexec: start and end offsets, -1 when not set.
struct regmatch_t {
    int32_t rm_so;
    int32_t rm_eo;
};

// Result registers of the internal search and match interfaces.
struct match_registers {
    uint32_t count;
    int32_t *starts;
    int32_t *ends;
};

constexpr unsigned REGEX_REGISTERS_ALLOCATE = 0;
constexpr unsigned REGEX_REGISTERS_REALLOCATE = 1;
constexpr unsigned REGEX_REGISTERS_FIXED = 2;

// Flags of regcomp.
constexpr int REG_EXTENDED = 1;
constexpr int REG_ICASE = 2;
constexpr int REG_NEWLINE = 4;
constexpr int REG_NOSUB = 8;

// Flags of regexec.
constexpr int REG_NOTBOL = 1;
constexpr int REG_NOTEOL = 2;

// Result codes.
constexpr int REG_SUCCESS = 0;
constexpr int REG_NOMATCH = 1;
constexpr int REG_BADPAT = 2;
constexpr int REG_ECOLLATE = 3;
constexpr int REG_ECTYPE = 4;
constexpr int REG_EESCAPE = 5;
constexpr int REG_ESUBREG = 6;
constexpr int REG_EBRACK = 7;
constexpr int REG_EPAREN = 8;
constexpr int REG_EBRACE = 9;
constexpr int REG_BADBR = 10;
constexpr int REG_ERANGE = 11;
constexpr int REG_ESPACE = 12;
constexpr int REG_BADRPT = 13;
constexpr int REG_PREMATURE_END = 14;
constexpr int REG_TOO_BIG = 15;
constexpr int REG_UNMATCHED_RPAREN = 16;

// Syntax bits.
constexpr uint32_t SYNTAX_LIST_ESCAPES = 0x1;
constexpr uint32_t SYNTAX_ESCAPED_PLUS_QMARK = 0x2;
constexpr uint32_t SYNTAX_CLASS_BRACKETS = 0x4;
constexpr uint32_t SYNTAX_FREE_ANCHORS = 0x8;
constexpr uint32_t SYNTAX_FREE_REPEATS = 0x10;
constexpr uint32_t SYNTAX_BAD_LEADING_REPEAT = 0x20;
constexpr uint32_t SYNTAX_DOT_NEWLINE = 0x40;
constexpr uint32_t SYNTAX_DOT_NOT_NUL = 0x80;
constexpr uint32_t SYNTAX_NOT_LIST_NEWLINE = 0x100;
constexpr uint32_t SYNTAX_INTERVALS = 0x200;
constexpr uint32_t SYNTAX_LIMITED_OPS = 0x400;
constexpr uint32_t SYNTAX_NEWLINE_ALT = 0x800;
constexpr uint32_t SYNTAX_PLAIN_BRACES = 0x1000;
constexpr uint32_t SYNTAX_PLAIN_PARENS = 0x2000;
constexpr uint32_t SYNTAX_NO_BACKREFS = 0x4000;
constexpr uint32_t SYNTAX_PLAIN_BAR = 0x8000;
constexpr uint32_t SYNTAX_NO_EMPTY_RANGES = 0x10000;
constexpr uint32_t SYNTAX_LONE_RPAREN_LITERAL = 0x20000;
constexpr uint32_t SYNTAX_FIRST_MATCH = 0x40000;
constexpr uint32_t SYNTAX_NO_ESCAPE_OPS = 0x80000;
constexpr uint32_t SYNTAX_BAD_INTERVAL_LITERAL = 0x200000;

constexpr uint32_t SYNTAX_POSIX_BASIC = 0x102c6;
constexpr uint32_t SYNTAX_POSIX_EXTENDED = 0x3b2fc;

// The POSIX interface. regexec returns 0 for a match, REG_NOMATCH when there
// is none and REG_ESPACE when the search gave up (out of memory, failure-stack
// room or work allowance) without deciding.
int regcomp(regex_t *pattern, const char *text, int flags);
int regexec(const regex_t *pattern, const char *text, size_t nmatch, regmatch_t *matches,
            int flags);
size_t regerror(int code, const regex_t *pattern, char *buffer, size_t buffer_size);
void regfree(regex_t *pattern);

// Compiling with the process-wide syntax. The message of the error, or null.
const char *regex_compile_pattern(const char *text, size_t length, regex_t *pattern);
const char *regex_compile_static(const char *text);
uint32_t regex_set_syntax(uint32_t syntax);
// Computes the fastmap into pattern->fastmap (non-null): 0, or -2.
int regex_compile_fastmap(regex_t *pattern);

// Searching and matching: a non-negative result is the match position
// (search) or length (match); -1 means no match; -2 means the matcher ran out
// of failure-stack room, work allowance or memory for the registers.
int regex_search(regex_t *pattern, const char *text, int size, int start, int range,
                 match_registers *registers);
int regex_search_2(regex_t *pattern, const char *text1, int size1, const char *text2, int size2,
                   int start, int range, match_registers *registers, int stop);
int regex_match(regex_t *pattern, const char *text, int size, int position,
                match_registers *registers);
int regex_match_2(regex_t *pattern, const char *text1, int size1, const char *text2, int size2,
                  int position, match_registers *registers, int stop);
void regex_set_registers(regex_t *pattern, match_registers *registers, uint32_t count,
                         int32_t *starts, int32_t *ends);
// 1 when the pattern of regex_compile_static matches somewhere in TEXT.
int regex_exec_static(const char *text);

// The syntax of regex_compile_pattern and regex_compile_static (0 at start).
extern uint32_t regex_global_syntax;
// The failure stack may hold regex_max_failures x 19 words and a share per
// text byte before growing fails.
extern int regex_max_failures;

}  // namespace orv
