/*
 * Checks the allocation wrappers that end the process instead of returning null, and their
 * out-of-memory message. Also checks the global operator new, which reports through the same path,
 * the exit and assertion helpers, the string builders and the error text. Exhaustion exits with
 * status 1, and a failed assertion exits with 4.
 */
#include "support/xalloc.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "support/assertion.h"
#include "support/strbuild.h"

using namespace orv;

TEST(Xalloc, ZeroSizesStillGiveDistinctBlocks)
{
    // Even a zero-byte request returns a distinct block whose first byte may be written.
    char *a = static_cast<char *>(malloc_or_exit(0));
    char *b = static_cast<char *>(malloc_or_exit(0));
    ASSERT_NE(a, b);
    a[0] = 'x';
    free(a);
    free(b);
    unsigned char *c = static_cast<unsigned char *>(calloc_or_exit(0, 8));
    unsigned char *d = static_cast<unsigned char *>(calloc_or_exit(8, 0));
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(d[0], 0);
    free(c);
    free(d);
}

TEST(Xalloc, ReallocOfNullAllocates)
{
    char *a = static_cast<char *>(realloc_or_exit(nullptr, 10));
    std::memset(a, 'q', 10);
    a = static_cast<char *>(realloc_or_exit(a, 20));
    EXPECT_EQ(a[9], 'q');
    free(a);
}

TEST(Xalloc, CopiesKeepTheirBytes)
{
    char *s = strndup_or_exit("abcdef", 3);
    EXPECT_STREQ(s, "abc");
    free(s);
    s = strndup_or_exit("ab", 10);
    EXPECT_STREQ(s, "ab");
    free(s);
    // Copies 3 bytes into an 8-byte block and zero-fills the rest.
    unsigned char *m = static_cast<unsigned char *>(memdup_or_exit("xyz", 3, 8));
    const unsigned char expected[8] = {'x', 'y', 'z', 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(m, expected, 8), 0);
    free(m);
}

// The message names the size asked for and the bytes the allocator holds:
// here at least the 64 MiB held, and nothing absurd. The sanitizer's
// allocator does not tell its total, and the message then has none.
TEST(XallocDeath, FailureMessageNamesTheProgramTheRequestAndTheTotal)
{
#if __has_feature(address_sanitizer)
    const char *total = "\n$";
#else
    const char *total = " after a total of [0-9]{8,12} bytes\n$";
#endif
    // The 64 MiB block is written so that it is really held, which makes the total at least
    // 67108864, eight digits. Half the address space cannot be had, and the message names the
    // program set just before.
    EXPECT_EXIT(
        {
            set_allocation_program_name("orv++");
            char *held = static_cast<char *>(malloc_or_exit(64 << 20));
            std::memset(held, 1, 64 << 20);
            malloc_or_exit(~static_cast<size_t>(0) / 2);
        },
        testing::ExitedWithCode(1),
        std::string("\norv\\+\\+: out of memory allocating 9223372036854775807 bytes") + total);
    // Each death test runs in its own child, so no program name is set here and the message starts
    // without one. The count times the size overflows, and the size is reported as the largest
    // size_t.
    EXPECT_EXIT(calloc_or_exit(~static_cast<size_t>(0) / 4, 8), testing::ExitedWithCode(1),
                "\nout of memory allocating 18446744073709551615 bytes");
}

TEST(XallocDeath, OperatorNewReportsExhaustionLikeEveryAllocation)
{
    constexpr size_t huge = ~static_cast<size_t>(0) / 2;
    constexpr std::align_val_t page{4096};
    // The nothrow forms return null for sizes that cannot be had, including the largest size with
    // a page alignment.
    EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);
    EXPECT_EQ(::operator new(huge, page, std::nothrow), nullptr);
    EXPECT_EQ(::operator new(~static_cast<size_t>(0), page, std::nothrow), nullptr);
    void *aligned = ::operator new(1, page);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 4096, 0u);
    ::operator delete(aligned, page);
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer's runtime brings its own operator new";
#endif
    // The throwing forms, plain and over-aligned, do not throw: they print the usual message and
    // exit with status 1.
    for (bool over_aligned : {false, true})
        EXPECT_EXIT(
            {
                set_allocation_program_name("orv++");
                static_cast<void>(over_aligned ? ::operator new(huge, page) : ::operator new(huge));
            },
            testing::ExitedWithCode(1), "\norv\\+\\+: out of memory allocating [0-9]+ bytes");
}

TEST(XallocDeath, CleanupHookRunsBeforeExit)
{
    EXPECT_EXIT(
        {
            exit_cleanup_hook = [] { fputs("cleaned\n", stderr); };
            exit_with_cleanup(3);
        },
        testing::ExitedWithCode(3), "cleaned");
}

TEST(XallocDeath, FailedAssertionEndsWithStatusFour)
{
    // The message gives the function, then the file and line joined by a colon.
    EXPECT_EXIT(report_failed_assertion("vec.cpp", 12, "grow"), testing::ExitedWithCode(4),
                "internal compiler error: in grow, at vec.cpp:12\n");
}

TEST(StrBuild, FormatsAnyLength)
{
    char *s = asprintf_or_exit("%s-%d-%.3f", "ab", 42, 1.5);
    EXPECT_STREQ(s, "ab-42-1.500");
    free(s);
    std::string wide(5000, 'w');
    s = asprintf_or_exit("<%s>", wide.c_str());
    EXPECT_EQ(std::strlen(s), 5002u);
    free(s);
}

TEST(StrBuild, JoinsLists)
{
    // Lists end with a null, and an empty list joins to an empty string.
    char *s = join_strings(nullptr, nullptr);
    EXPECT_STREQ(s, "");
    free(s);
    s = join_strings("a", "bc", "", "d", nullptr);
    EXPECT_STREQ(s, "abcd");
    EXPECT_EQ(joined_length("a", "bc", "", "d", nullptr), 4u);
    // The old string serves as the first argument and as two of the pieces, and the joined result
    // comes back as the new value of s.
    s = rejoin_strings(s, s, "/", s, nullptr);
    EXPECT_STREQ(s, "abcd/abcd");
    free(s);
    char buffer[16];
    EXPECT_STREQ(join_strings_into(buffer, "x", "y", nullptr), "xy");
    // join_strings_into_shared writes into the buffer this global names, so the global must be set
    // first.
    join_strings_shared_buffer = buffer;
    EXPECT_STREQ(join_strings_into_shared("p", "q", nullptr), "pq");
}

TEST(StrBuild, ErrnoTextCarriesTheSymbolicName)
{
    // The system text is followed by the symbolic name in parentheses, and an unknown number gets
    // a text of its own.
    EXPECT_STREQ(errno_text(ENOENT), "No such file or directory (ENOENT)");
    EXPECT_STREQ(errno_text(123456), "undocumented error #123456");
}
