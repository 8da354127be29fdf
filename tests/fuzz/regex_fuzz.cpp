// Compiles an arbitrary pattern under the basic and the extended syntax (with
// flags taken from the input) and under arbitrary syntax bits, and matches it
// against arbitrary text: nothing may crash, hang or leak, and every reported
// offset must lie inside the text. For a pattern without back references a
// match found is matched again anchored at its start and must have the same
// length, and a search that remembers explored states from its first step
// must give the same answer as one that does not.
//
// Input: one byte of flags, four bytes of syntax bits, the pattern, a NUL,
// the text.
#include "support/regex.h"
#include "support/regex_internal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t MAX_PATTERN = 512;
constexpr size_t MAX_TEXT = 2048;

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void check_match(const orv::regmatch_t *m, size_t count, size_t length)
{
    check(m[0].rm_so >= 0 && m[0].rm_so <= m[0].rm_eo && static_cast<size_t>(m[0].rm_eo) <= length);
    for (size_t i = 1; i < count; i++) {
        if (m[i].rm_so == -1) {
            check(m[i].rm_eo == -1);
            continue;
        }
        check(m[i].rm_so >= 0 && m[i].rm_eo >= 0);
        check(static_cast<size_t>(m[i].rm_so) <= length &&
              static_cast<size_t>(m[i].rm_eo) <= length);
    }
}

bool has_backrefs(const orv::regex_t &re)
{
    for (uint32_t p = 0; p < re.program_length; p += orv::regex_instruction_size(re.program, p))
        if (re.program[p] == orv::op_backref)
            return true;
    return false;
}

// The match of M[0] is found again by a match anchored at its start.
void check_anchored(const orv::regex_t &re, const std::string &text, int eflags,
                    const orv::regmatch_t &m)
{
    orv::regex_t copy = re;
    copy.text_not_line_start = (eflags & orv::REG_NOTBOL) != 0;
    copy.text_not_line_end = (eflags & orv::REG_NOTEOL) != 0;
    copy.register_policy = orv::REGEX_REGISTERS_FIXED;
    int size = static_cast<int>(std::strlen(text.c_str()));
    int length = orv::regex_match(&copy, text.c_str(), size, m.rm_so, nullptr);
    check(length == -2 || length == m.rm_eo - m.rm_so);
}

void run_posix(const std::string &pattern, const std::string &text, int cflags, int eflags)
{
    orv::regex_t re;
    int rc = orv::regcomp(&re, pattern.c_str(), cflags);
    char message[64];
    check(orv::regerror(rc, &re, message, sizeof message) > 1);
    if (rc != 0)
        return;
    orv::regmatch_t m[10];
    size_t count = re.re_nsub + 1 < 10 ? re.re_nsub + 1 : 10;
    rc = orv::regexec(&re, text.c_str(), count, m, eflags);
    check(rc == 0 || rc == orv::REG_NOMATCH || rc == orv::REG_ESPACE);
    if (rc == 0 && !(cflags & orv::REG_NOSUB)) {
        check_match(m, count, std::strlen(text.c_str()));
        if (!has_backrefs(re))
            check_anchored(re, text, eflags, m[0]);
    }
    // A search that gave up has no answer to compare: the second search
    // would only spend the work allowance again.
    if (rc != orv::REG_ESPACE && !has_backrefs(re) && !(cflags & orv::REG_NOSUB)) {
        int saved = orv::regex_memo_work_per_byte;
        orv::regex_memo_work_per_byte = 0;
        orv::regmatch_t remembered[10];
        int again = orv::regexec(&re, text.c_str(), count, remembered, eflags);
        orv::regex_memo_work_per_byte = saved;
        if (again != orv::REG_ESPACE) {
            check(again == rc);
            for (size_t i = 0; rc == 0 && i < count; i++)
                check(remembered[i].rm_so == m[i].rm_so && remembered[i].rm_eo == m[i].rm_eo);
        }
    }
    orv::regexec(&re, text.c_str(), 0, nullptr, eflags ^ orv::REG_NOTBOL);
    orv::regfree(&re);
}

void run_syntax(const std::string &pattern, const std::string &text, uint32_t syntax)
{
    orv::regex_set_syntax(syntax);
    orv::regex_t re = {};
    re.fastmap = static_cast<char *>(std::malloc(256));
    if (orv::regex_compile_pattern(pattern.data(), pattern.size(), &re) == nullptr) {
        orv::match_registers regs = {0, nullptr, nullptr};
        int size = static_cast<int>(text.size());
        int split = size / 3;
        int found = orv::regex_search_2(&re, text.data(), split, text.data() + split, size - split,
                                        0, size, &regs, size);
        if (found >= 0) {
            check(found <= size && regs.count > 0);
            check(regs.starts[0] == found && regs.ends[0] >= found && regs.ends[0] <= size);
        }
        orv::regex_search(&re, text.data(), size, size, -size, nullptr);
        std::free(regs.starts);
        std::free(regs.ends);
    }
    orv::regfree(&re);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    uint8_t flags = data[0];
    uint32_t syntax = static_cast<uint32_t>(data[1]) | static_cast<uint32_t>(data[2]) << 8 |
                      static_cast<uint32_t>(data[3]) << 16 | static_cast<uint32_t>(data[4]) << 24;
    const char *rest = reinterpret_cast<const char *>(data + 5);
    size_t rest_size = size - 5;
    const void *nul = std::memchr(rest, 0, rest_size);
    size_t pattern_size =
        nul ? static_cast<size_t>(static_cast<const char *>(nul) - rest) : rest_size;
    if (pattern_size > MAX_PATTERN)
        return 0;
    std::string pattern(rest, pattern_size);
    std::string text;
    if (nul != nullptr)
        text.assign(rest + pattern_size + 1, rest_size - pattern_size - 1);
    if (text.size() > MAX_TEXT)
        return 0;
    int cflags = flags & (orv::REG_ICASE | orv::REG_NEWLINE | orv::REG_NOSUB);
    int eflags = (flags >> 4) & (orv::REG_NOTBOL | orv::REG_NOTEOL);
    run_posix(pattern, text, cflags, eflags);
    run_posix(pattern, text, cflags | orv::REG_EXTENDED, eflags);
    run_syntax(pattern, text, syntax);
    return 0;
}
