/*
 * Checks version_order_compare three ways: against fixed pairs, against integer-tuple order on
 * random dotted numbers, and against a simple reference ordering on random mixes of letters, dots
 * and numbers. Only the sign of each result is checked, and each fixed pair is also checked with
 * its sides swapped.
 */
#include "support/version_order.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace orv;

static int sign(int v)
{
    // Maps any negative, zero or positive result to -1, 0 or 1.
    return (v > 0) - (v < 0);
}

TEST(VersionOrder, Cases)
{
    // Rows cover leading zeros, where a run with more zeros sorts first ("000" before "00", "x09"
    // before "x9", "1.001" before "1.01"). They also cover numbers against letters, a prefix
    // sorting first, and bytes compared as unsigned ("\xff" after "a").
    const struct {
        const char *a, *b;
        int expected;
    } cases[] = {
        {"9", "10", -1},     {"1.2", "1.10", -1},  {"000", "00", -1},     {"00", "01", -1},
        {"000", "01", -1},   {"a2", "a10", -1},    {"1.0", "1.0", 0},     {"", "", 0},
        {"", "1", -1},       {"abc", "abd", -1},   {"1.10", "1.9", 1},    {"10.0", "9.0", 1},
        {"0.9", "0.10", -1}, {"1.01", "1.001", 1}, {"1.001", "1.01", -1}, {"1.010", "1.01", 1},
        {"a1b", "a12", -1},  {"a12", "a1b", 1},    {"100", "11", 1},      {"1.0", "1.0.1", -1},
        {"x09", "x9", -1},   {"\xff", "a", 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sign(version_order_compare(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(sign(version_order_compare(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
    }
    const char *same = "1.2.3";
    // The same pointer on both sides must give exactly 0.
    EXPECT_EQ(version_order_compare(same, same), 0);
}

// Version numbers of the form the driver accepts (components "0" or without a
// leading zero) order as tuples of integers.
TEST(VersionOrder, DottedNumbersOrderAsIntegerTuples)
{
    // A fixed seed keeps the inputs the same on every run.
    std::mt19937 random(12345);
    auto make = [&](std::vector<unsigned> &parts) {
        parts.clear();
        const int n = 1 + static_cast<int>(random() % 4);
        std::string text;
        for (int i = 0; i < n; i++) {
            const unsigned choice = random() % 4;
            // A quarter of the parts are 0, a quarter are one digit and the rest go up to 99999,
            // so equal and near-equal parts both occur.
            const unsigned value = choice == 0   ? 0
                                   : choice == 1 ? random() % 10
                                                 : random() % 100000;
            parts.push_back(value);
            text += (i != 0 ? "." : "") + std::to_string(value);
        }
        return text;
    };
    for (int round = 0; round < 20000; round++) {
        std::vector<unsigned> pa, pb;
        const std::string a = make(pa);
        const std::string b = make(pb);
        // std::vector's lexicographic order is the tuple order, with a shorter prefix first.
        const int expected = pa < pb ? -1 : pa > pb ? 1 : 0;
        ASSERT_EQ(sign(version_order_compare(a.c_str(), b.c_str())), expected) << a << " vs " << b;
    }
}

// Texts of letters, dots and numbers without leading zeros order naturally:
// numbers by value, everything else byte by byte.
static int natural_compare(const std::string &a, const std::string &b)
{
    size_t i = 0;
    while (i < a.size() || i < b.size()) {
        const bool da = i < a.size() && std::isdigit(static_cast<unsigned char>(a[i]));
        const bool db = i < b.size() && std::isdigit(static_cast<unsigned char>(b[i]));
        if (da && db) {
            size_t ea = i, eb = i;
            while (ea < a.size() && std::isdigit(static_cast<unsigned char>(a[ea])))
                ea++;
            while (eb < b.size() && std::isdigit(static_cast<unsigned char>(b[eb])))
                eb++;
            // Without leading zeros, a longer digit run is the larger number. So lengths decide
            // first, and runs of equal length compare byte by byte: 99 comes before 100.
            if (ea - i != eb - i)
                return ea - i < eb - i ? -1 : 1;
            const int c = a.compare(i, ea - i, b, i, eb - i);
            if (c != 0)
                return sign(c);
            i = ea;
            continue;
        }
        // A position past the end reads as 0, below any byte in the text, so a text that is a
        // prefix of the other sorts first.
        const int ca = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const int cb = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        if (ca != cb)
            return ca < cb ? -1 : 1;
        i++;
    }
    return 0;
}

TEST(VersionOrder, MixedTextsOrderNaturally)
{
    std::mt19937 random(777);
    auto make = [&]() {
        std::string text;
        const int n = static_cast<int>(random() % 5);
        for (int i = 0; i < n; i++) {
            switch (random() % 3) {
            case 0:
                text += "ab."[random() % 3];
                break;
            default:
                // A number without a leading zero, not glued to another number.
                if (!text.empty() && std::isdigit(static_cast<unsigned char>(text.back())))
                    text += '-';
                text += std::to_string(1 + random() % 2000);
                break;
            }
        }
        return text;
    };
    for (int round = 0; round < 20000; round++) {
        const std::string a = make();
        const std::string b = make();
        ASSERT_EQ(sign(version_order_compare(a.c_str(), b.c_str())), natural_compare(a, b))
            << a << " vs " << b;
    }
}
