/*
 * Unit tests for the x86 target's option tables and option handler. They check the processor
 * preset and tuning tables, the per-feature single, enable and disable bit masks and how those
 * masks close over each other, and what decoded command-line options do to the ISA flag words, the
 * explicit marks, the target flags and the alignment strings. Two helpers convert between masks
 * and space-separated feature names, so expectations can be written as names. The X86Options
 * fixture resets an option_values pair and reads words one at a time, capturing stderr so that
 * diagnostics can be compared as text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "diagnostics/engine_setup.h"
#include "options/option_apply.h"
#include "options/target_hooks.h"
#include "options/x86_features.h"
#include "options/x86_processors.h"

using namespace orv;

namespace {

// A compiler proper for C++ decodes with its language, the common and the
// target classes.
constexpr uint32_t CXX = (1u << 5) | OPTCLASS_COMMON | OPTCLASS_TARGET;

// Serves as the first callback of target_handlers and answers true for any option it is given.
bool keep_unknown(const parsed_option *, const option_handler_set *)
{
    return true;
}

// Does nothing, so this handler set prints nothing of its own for an option outside the decoding
// classes.
void ignore_wrong_language(const parsed_option *, uint32_t, const option_handler_set *) {}

// The count 1 matches the single entry in the braces: target_handle_option, registered for
// OPTCLASS_TARGET.
const option_handler_set target_handlers = {
    keep_unknown, ignore_wrong_language, nullptr, 1, {{target_handle_option, OPTCLASS_TARGET}}};

// Only the fixture's SetUpTestSuite calls this. The static flag turns any later call into a no-op,
// and the plain TEST cases read only static tables, so they need none of this setup.
void set_up_once()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    start_option_obstack();
    diagnostic_engine_init(global_diagnostic_engine, int(option_count));
    // Every expected diagnostic in this file starts with this name, as in "orv++: warning: ...".
    program_name = "orv++";
}

// The feature names ("sse4.1", ...) of the bits of MASK, in code order.
std::string feature_names(isa_mask mask)
{
    // Names come out in feature-table order, whatever order the bits were set in. Mask bits that
    // belong to no feature are ignored, so two masks compare equal here when they agree on every
    // feature bit.
    std::string names;
    for (uint32_t i = 0; i < X86_FEATURE_COUNT; i++) {
        isa_mask bit = x86_feature_masks[i].single;
        if ((bit.first & mask.first) || (bit.second & mask.second)) {
            if (!names.empty())
                names += ' ';
            // The + 2 drops the "-m" prefix, so "-mavx512f" becomes "avx512f". mask_of_names adds
            // the same prefix back.
            names += option_text(&option_table[x86_feature_sets[i].feature]) + 2;
        }
    }
    return names;
}

// The inverse of feature_names. It splits on single spaces, prefixes each word with "-m", searches
// the feature rows linearly for that option text and ORs in the matching single bit. An empty
// string gives {0, 0}. A name that matches no row fails the test, but parsing continues with the
// remaining words.
isa_mask mask_of_names(const std::string &names)
{
    isa_mask mask = {0, 0};
    size_t start = 0;
    while (start < names.size()) {
        size_t end = names.find(' ', start);
        if (end == std::string::npos)
            end = names.size();
        std::string text = "-m" + names.substr(start, end - start);
        int found = -1;
        for (uint32_t i = 0; i < X86_FEATURE_COUNT; i++)
            if (text == option_text(&option_table[x86_feature_sets[i].feature]))
                found = int(i);
        EXPECT_GE(found, 0) << text;
        if (found >= 0) {
            mask.first |= x86_feature_masks[found].single.first;
            mask.second |= x86_feature_masks[found].single.second;
        }
        // At the last word, end equals size, so start becomes size + 1 and the loop ends.
        start = end + 1;
    }
    return mask;
}

// True when every bit of a is also set in b, checked in both words. An empty a is a subset of
// anything.
bool subset(isa_mask a, isa_mask b)
{
    return (a.first & ~b.first) == 0 && (a.second & ~b.second) == 0;
}

class X86Options : public testing::Test {
protected:
    static void SetUpTestSuite() { set_up_once(); }

    // Table-driven cases call this again by hand between rows, because all of their rows share one
    // test instance.
    void SetUp() override { init_options_struct(&options_, &marks_); }

    // Decodes and reads each word as an option; returns what went to stderr.
    std::string read(std::vector<std::string> words)
    {
        std::string err;
        for (std::string &word : words) {
            // Decoded arguments point into the words, so the words stay.
            std::string &storage = storage_.emplace_back(word);
            char *argv[] = {storage.data(), nullptr};
            parsed_option decoded;
            decode_cmdline_option(argv, CXX, &decoded);
            testing::internal::CaptureStderr();
            read_cmdline_option(&options_, &marks_, &decoded, UNKNOWN_LOCATION, CXX,
                                &target_handlers, global_diagnostic_engine);
            err += testing::internal::GetCapturedStderr();
        }
        return err;
    }

    // Names of the features currently on in the two ISA flag words.
    std::string enabled() const
    {
        return feature_names(
            {uint64_t(options_.ix86_isa_flags), uint64_t(options_.ix86_isa_flags2)});
    }

    // Names of the features marked as set on the command line. A feature that was only turned off
    // is listed here as well.
    std::string explicitly_set() const
    {
        return feature_names({uint64_t(options_.state.isa_flags_explicit),
                              uint64_t(options_.state.isa_flags2_explicit)});
    }

    option_values options_;
    option_values marks_;
    std::list<std::string> storage_;
};

}  // namespace

// Putting the names into a set catches duplicates: a set size of 97 means no two presets share a
// name, and the same check applies to the 42 tuning names.
TEST(X86Processors, Counts)
{
    EXPECT_EQ(ARCH_PRESET_COUNT, 97u);
    EXPECT_EQ(ARCH_PRESET_MARCH_COUNT, 90u);
    EXPECT_EQ(std::size(arch_preset_table), 97u);
    EXPECT_EQ(std::size(tuning_model_names), 42u);
    std::set<std::string> names;
    for (const arch_preset &row : arch_preset_table) {
        EXPECT_LT(row.processor_kind, PROCESSOR_KIND_COUNT) << row.name;
        names.insert(row.name);
    }
    EXPECT_EQ(names.size(), 97u);
    std::set<std::string> kinds(std::begin(tuning_model_names), std::end(tuning_model_names));
    EXPECT_EQ(kinds.size(), 42u);
}

// Spot-checks chosen rows field by field. The features pair holds the two 64-bit feature words.
TEST(X86Processors, SampleRows)
{
    struct expected_row {
        uint32_t index;
        const char *name;
        uint32_t kind;
        uint32_t schedule;
        uint64_t low, high;
        uint32_t cpu_model, priority;
    };
    static const expected_row rows[] = {
        {0, "i386", 1, 0, 0x0, 0x0, 0, 0},
        {4, "lakemont", 4, 1, 0x400000000000000, 0x0, 0, 0},
        {23, "nocona", 7, 0, 0x2000e14084, 0x0, 0, 0},
        {32, "haswell", 11, 12, 0xe2cbf6ebe4, 0x0, 32, 29},
        {41, "tigerlake", 25, 12, 0xc8ffa9fecbf6ebf4, 0x627f, 41, 28},
        {49, "tremont", 16, 11, 0x8083a0ec0bf6c894, 0x17442, 17, 11},
        {53, "geode", 28, 3, 0x84003, 0x0, 0, 0},
        {83, "bdver4", 36, 18, 0x10000e4fff2dffc, 0x0, 29, 26},
        {85, "znver2", 40, 21, 0x383a0fccff6ebfc, 0x140, 39, 26},
        {86, "znver3", 40, 21, 0xb83a0fccff6ebfc, 0x154, 43, 26},
        {88, "btver2", 38, 19, 0xe40fe2c1fc, 0x0, 12, 18},
        {89, "generic", 0, 13, 0x200000004, 0x0, 0, 0},
        {90, "amd", 0, 13, 0x0, 0x0, 2, 0},
        {96, "istanbul", 0, 13, 0x0, 0x0, 9, 0},
    };
    for (const expected_row &e : rows) {
        const arch_preset &row = arch_preset_table[e.index];
        EXPECT_STREQ(row.name, e.name);
        EXPECT_EQ(row.processor_kind, e.kind) << e.name;
        EXPECT_EQ(row.schedule, e.schedule) << e.name;
        EXPECT_EQ(row.features[0], e.low) << e.name;
        EXPECT_EQ(row.features[1], e.high) << e.name;
        EXPECT_EQ(row.cpu_model, e.cpu_model) << e.name;
        EXPECT_EQ(row.priority, e.priority) << e.name;
    }
    EXPECT_STREQ(tuning_model_names[0], "generic");
    EXPECT_STREQ(tuning_model_names[15], "goldmont-plus");
    EXPECT_STREQ(tuning_model_names[40], "znver2");
    EXPECT_STREQ(tuning_model_names[41], "znver3");
}

// The -march list is the first ARCH_PRESET_MARCH_COUNT preset names followed by "native" at index
// 90. Rows from index 90 onward, such as "amd" at 90 and "istanbul" at 96, are therefore absent.
TEST(X86Processors, ValidValueLists)
{
    vec<const char *> *march = x86_valid_option_values(OPT_march_, "");
    ASSERT_EQ(vec_length(march), 91u);
    EXPECT_STREQ((*march)[0], "i386");
    EXPECT_STREQ((*march)[24], "core2");
    EXPECT_STREQ((*march)[89], "generic");
    EXPECT_STREQ((*march)[90], "native");
    for (const char *name : *march) {
        EXPECT_STRNE(name, "amd");
        EXPECT_STRNE(name, "istanbul");
    }
    vec_free(march);

    // Going through target_hooks checks the hook wiring. The "zn" prefix does not narrow the list:
    // all 42 tuning names come back, in table order.
    vec<const char *> *mtune = target_hooks.valid_option_values(OPT_mtune_, "zn");
    ASSERT_EQ(vec_length(mtune), 42u);
    for (uint32_t i = 0; i < 42; i++)
        EXPECT_STREQ((*mtune)[i], tuning_model_names[i]);
    vec_free(mtune);

    // Options with no value list, whether joined or plain, give nullptr, so there is nothing to
    // free.
    EXPECT_EQ(x86_valid_option_values(OPT_mcpu_, ""), nullptr);
    EXPECT_EQ(x86_valid_option_values(OPT_mtune_ctrl_, ""), nullptr);
    EXPECT_EQ(x86_valid_option_values(OPT_msse, ""), nullptr);
}

// The expected feature rows come from option_table itself. Each feature must map to exactly one of
// them, its index must round-trip through x86_feature_index, it must own exactly one bit that no
// earlier feature used, and its enable and disable sets must both contain that bit.
TEST(X86Features, EveryFeatureRowHasSetsAndItsOwnBit)
{
    // The feature rows are the instruction-set bit options other than the
    // mode options and the "-msse4" pair.
    std::set<uint32_t> rows;
    for (uint32_t code = 0; code < option_count; code++) {
        const option_descriptor *row = &option_table[code];
        bool isa_word = row->variable_offset == offsetof(option_values, ix86_isa_flags) ||
                        row->variable_offset == offsetof(option_values, ix86_isa_flags2);
        if (isa_word && row->variable_kind == VARKIND_SET_BITS && code != OPT_m64 &&
            code != OPT_mx32 && code != OPT_m16 && code != OPT_msse4)
            rows.insert(code);
    }
    EXPECT_EQ(rows.size(), 78u);
    isa_mask seen = {0, 0};
    for (uint32_t i = 0; i < X86_FEATURE_COUNT; i++) {
        uint32_t code = x86_feature_sets[i].feature;
        EXPECT_EQ(rows.count(code), 1u) << option_text(&option_table[code]);
        EXPECT_EQ(x86_feature_index(code), int(i));
        isa_mask bit = x86_feature_masks[i].single;
        // The bit counts of the two words are summed, so a feature's bit may lie in either word
        // but only one bit may be set.
        EXPECT_EQ(__builtin_popcountll(bit.first) + __builtin_popcountll(bit.second), 1);
        // seen collects the bits of earlier features, so this fails on the first feature that
        // reuses a bit.
        EXPECT_FALSE(subset(bit, seen)) << option_text(&option_table[code]);
        seen.first |= bit.first;
        seen.second |= bit.second;
        EXPECT_TRUE(subset(bit, x86_feature_masks[i].enable));
        EXPECT_TRUE(subset(bit, x86_feature_masks[i].disable));
    }
    EXPECT_EQ(x86_feature_index(OPT_msse4), -1);
    EXPECT_EQ(x86_feature_index(OPT_march_), -1);
}

// Both sides go through feature_names, so the alphabetical lists below compare correctly against
// masks whose names come out in table order. For example, -mabm turns popcnt on, but turning abm
// off turns off abm alone.
TEST(X86Features, SampleSets)
{
    struct expected_sets {
        uint32_t code;
        const char *enable;
        const char *disable;
    };
    static const expected_sets cases[] = {
        {OPT_m3dnow, "3dnow mmx", "3dnow 3dnowa"},
        {OPT_mabm, "abm popcnt", "abm"},
        {OPT_mavx512bw, "avx avx2 avx512bw avx512f sse sse2 sse3 sse4.1 sse4.2 ssse3 xsave",
         "avx512bf16 avx512bw avx512vbmi"},
        {OPT_mfma4, "avx fma4 sse sse2 sse3 sse4.1 sse4.2 sse4a ssse3 xsave", "fma4 xop"},
        {OPT_mavx512vp2intersect,
         "avx avx2 avx512dq avx512f avx512vp2intersect sse sse2 sse3 sse4.1 sse4.2 ssse3 xsave",
         "avx512vp2intersect"},
        {OPT_mxsave, "xsave",
         "avx avx2 avx512bitalg avx512bw avx512cd avx512dq avx512er avx512f avx512ifma avx512pf "
         "avx512vbmi avx512vbmi2 avx512vl avx512vnni avx512vpopcntdq f16c fma fma4 xop xsave "
         "xsavec xsaveopt xsaves"},
        {OPT_msse4a, "sse sse2 sse3 sse4a", "fma4 sse4a xop"},
        {OPT_mwbnoinvd, "wbnoinvd", "wbnoinvd"},
    };
    for (const expected_sets &c : cases) {
        const isa_feature_masks &m = x86_feature_masks[x86_feature_index(c.code)];
        EXPECT_EQ(feature_names(m.enable), feature_names(mask_of_names(c.enable)))
            << option_text(&option_table[c.code]);
        EXPECT_EQ(feature_names(m.disable), feature_names(mask_of_names(c.disable)))
            << option_text(&option_table[c.code]);
    }
}

// Turning a feature on turns on what its requirements turn on; turning it off
// turns off what its dependents turn off. The one exception: turning "xsave"
// off leaves the four AVX-512 features that "avx" and "avx512f" turn off
// besides.
TEST(X86Features, SetsAreClosed)
{
    std::vector<std::string> open_disable_sets;
    for (uint32_t i = 0; i < X86_FEATURE_COUNT; i++) {
        const isa_feature_masks &m = x86_feature_masks[i];
        for (uint32_t j = 0; j < X86_FEATURE_COUNT; j++) {
            const isa_feature_masks &other = x86_feature_masks[j];
            if (subset(other.single, m.enable))
                EXPECT_TRUE(subset(other.enable, m.enable))
                    << option_text(&option_table[x86_feature_sets[i].feature]) << " needs "
                    << option_text(&option_table[x86_feature_sets[j].feature]);
            if (subset(other.single, m.disable) && !subset(other.disable, m.disable))
                open_disable_sets.push_back(
                    std::string(option_text(&option_table[x86_feature_sets[i].feature])) + " " +
                    option_text(&option_table[x86_feature_sets[j].feature]));
        }
    }
    EXPECT_EQ(open_disable_sets,
              (std::vector<std::string>{"-mxsave -mavx", "-mxsave -mavx2", "-mxsave -mavx512bw",
                                        "-mxsave -mavx512f"}));
    const isa_feature_masks &xsave = x86_feature_masks[x86_feature_index(OPT_mxsave)];
    const isa_feature_masks &avx = x86_feature_masks[x86_feature_index(OPT_mavx)];
    // Per-word difference: the bits that avx turns off but xsave does not.
    isa_mask missing = {avx.disable.first & ~xsave.disable.first,
                        avx.disable.second & ~xsave.disable.second};
    EXPECT_EQ(feature_names(missing), "avx5124fmaps avx5124vnniw avx512bf16 avx512vp2intersect");
}

// Where a feature needs another, turning the other off turns it off too,
// except for these pairs.
TEST(X86Features, EnableAndDisableSetsAgree)
{
    std::vector<std::string> one_sided;
    for (uint32_t i = 0; i < X86_FEATURE_COUNT; i++)
        for (uint32_t j = 0; j < X86_FEATURE_COUNT; j++)
            if (i != j && subset(x86_feature_masks[j].single, x86_feature_masks[i].enable) &&
                !subset(x86_feature_masks[i].single, x86_feature_masks[j].disable))
                one_sided.push_back(
                    std::string(option_text(&option_table[x86_feature_sets[i].feature])) + " " +
                    option_text(&option_table[x86_feature_sets[j].feature]));
    EXPECT_EQ(one_sided, (std::vector<std::string>{
                             "-mabm -mpopcnt",
                             "-maes -msse",
                             "-maes -msse2",
                             "-mavx5124fmaps -mxsave",
                             "-mavx5124vnniw -mxsave",
                             "-mavx512bf16 -mxsave",
                             "-mavx512vp2intersect -mavx512dq",
                             "-mavx512vp2intersect -mxsave",
                             "-mpclmul -msse",
                             "-mpclmul -msse2",
                             "-msha -msse",
                             "-msha -msse2",
                         }));
}

// Each row starts fresh, reads its options in order, expects stderr to stay empty and compares the
// enabled features. It compares the explicit marks only when the row gives them. Trace for
// "-mavx512bw -mno-avx": the first option turns on eleven features, the second clears everything
// in avx_off, which leaves sse through ssse3 and xsave. The explicit marks become the union of
// both sets.
TEST_F(X86Options, FeatureOptions)
{
    struct handler_case {
        std::vector<std::string> options;
        const char *enabled;
        const char *explicitly_set;
    };
    static const char *const avx_off =
        "avx avx2 avx5124fmaps avx5124vnniw avx512bf16 avx512bitalg avx512bw avx512cd avx512dq "
        "avx512er avx512f avx512ifma avx512pf avx512vbmi avx512vbmi2 avx512vl avx512vnni "
        "avx512vp2intersect avx512vpopcntdq f16c fma fma4 xop";
    const handler_case cases[] = {
        {{"-mavx512bw"},
         "avx avx2 avx512bw avx512f sse sse2 sse3 sse4.1 sse4.2 ssse3 xsave",
         "avx avx2 avx512bw avx512f sse sse2 sse3 sse4.1 sse4.2 ssse3 xsave"},
        {{"-mavx512bw", "-mno-avx"},
         "sse sse2 sse3 sse4.1 sse4.2 ssse3 xsave",
         "avx avx2 avx5124fmaps avx5124vnniw avx512bf16 avx512bitalg avx512bw avx512cd avx512dq "
         "avx512er avx512f avx512ifma avx512pf avx512vbmi avx512vbmi2 avx512vl avx512vnni "
         "avx512vp2intersect avx512vpopcntdq f16c fma fma4 sse sse2 sse3 sse4.1 sse4.2 ssse3 "
         "xop xsave"},
        {{"-m3dnowa", "-mavx512f", "-mno-sse"}, "3dnow 3dnowa mmx xsave", nullptr},
        {{"-mno-avx"}, "", avx_off},
        {{"-msse4"}, "sse sse2 sse3 sse4.1 sse4.2 ssse3", "sse sse2 sse3 sse4.1 sse4.2 ssse3"},
        {{"-mavx", "-mno-sse4"}, "sse sse2 sse3 ssse3 xsave", nullptr},
        {{"-mavx5124fmaps", "-mno-xsave"},
         "avx5124fmaps sse sse2 sse3 sse4.1 sse4.2 ssse3",
         nullptr},
        {{"-mxop", "-mno-sse4a"}, "avx sse sse2 sse3 sse4.1 sse4.2 ssse3 xsave", nullptr},
        {{"-maes", "-mno-sse2"}, "aes sse", nullptr},
        {{"-mxsavec", "-mno-rdrnd"}, "xsave xsavec", "rdrnd xsave xsavec"},
        {{"-msse5"}, "avx sse sse2 sse3 sse4.1 sse4.2 ssse3 xsave", nullptr},
    };
    // Every row shares this one fixture instance, so SetUp is called by hand to clear the flags
    // and marks the previous row left.
    for (const handler_case &c : cases) {
        SetUp();
        std::string label;
        for (const std::string &o : c.options)
            label += o + " ";
        EXPECT_EQ(read(c.options), "") << label;
        EXPECT_EQ(enabled(), c.enabled) << label;
        // A row with nullptr skips the explicit-mark check. "-mavx5124fmaps -mno-xsave" leaving
        // avx5124fmaps on matches the one-sided pairs found in EnableAndDisableSetsAgree.
        if (c.explicitly_set != nullptr)
            EXPECT_EQ(explicitly_set(), c.explicitly_set) << label;
    }
}

// After several features are enabled, -mgeneral-regs-only leaves only aes, popcnt, sha and xsave
// on, and clears the 80387 bit of target_flags. aes stays on without sse, in line with the
// one-sided "-maes -msse" pair.
TEST_F(X86Options, GeneralRegistersOnly)
{
    EXPECT_EQ(read({"-m3dnowa", "-mavx512vp2intersect", "-maes", "-mpopcnt", "-msha",
                    "-mgeneral-regs-only"}),
              "");
    EXPECT_EQ(enabled(), "aes popcnt sha xsave");
    EXPECT_EQ(options_.target_flags & X86_TARGET_FLAG_80387, 0);
    EXPECT_EQ(options_.target_flags, 0x2800);
    // Ties the flag checked above to the -m80387 option's own table value.
    EXPECT_EQ(option_table[OPT_m80387].value, X86_TARGET_FLAG_80387);
    EXPECT_EQ(explicitly_set(),
              "3dnow 3dnowa aes avx avx2 avx5124fmaps avx5124vnniw avx512bf16 avx512bitalg "
              "avx512bw avx512cd avx512dq avx512er avx512f avx512ifma avx512pf avx512vbmi "
              "avx512vbmi2 avx512vl avx512vnni avx512vp2intersect avx512vpopcntdq f16c fma fma4 "
              "mmx popcnt sha sse sse2 sse3 sse4.1 sse4.2 sse4a ssse3 xop xsave");
}

// Each obsolete -malign-X=N option warns and then stores 2 to the power N as a string: 4 gives
// "16", 0 gives "1", 16 gives "65536". An N above 16 adds an error and leaves the string null.
// 4294967300 does not fit an int and is reported as 2147483647, so the value is capped before the
// range check.
TEST_F(X86Options, ObsoleteAlignment)
{
    struct alignment_case {
        const char *option;
        // A pointer to member selects which option_values string each row checks.
        const char *option_values::*variable;
        const char *stored;
        const char *messages;
    };
    static const alignment_case cases[] = {
        {"-malign-loops=4", &option_values::x_falign_loops_, "16",
         "orv++: warning: '-malign-loops' is obsolete, use '-falign-loops'\n"},
        {"-malign-functions=0", &option_values::x_falign_functions_, "1",
         "orv++: warning: '-malign-functions' is obsolete, use '-falign-functions'\n"},
        {"-malign-jumps=16", &option_values::x_falign_jumps_, "65536",
         "orv++: warning: '-malign-jumps' is obsolete, use '-falign-jumps'\n"},
        {"-malign-loops=17", &option_values::x_falign_loops_, nullptr,
         "orv++: warning: '-malign-loops' is obsolete, use '-falign-loops'\n"
         "orv++: error: '-malign-loops=17' is not between 0 and 16\n"},
        {"-malign-jumps=100", &option_values::x_falign_jumps_, nullptr,
         "orv++: warning: '-malign-jumps' is obsolete, use '-falign-jumps'\n"
         "orv++: error: '-malign-jumps=100' is not between 0 and 16\n"},
        {"-malign-functions=4294967300", &option_values::x_falign_functions_, nullptr,
         "orv++: warning: '-malign-functions' is obsolete, use '-falign-functions'\n"
         "orv++: error: '-malign-functions=2147483647' is not between 0 and 16\n"},
    };
    for (const alignment_case &c : cases) {
        SetUp();
        EXPECT_EQ(read({c.option}), c.messages) << c.option;
        if (c.stored != nullptr)
            EXPECT_STREQ(options_.*c.variable, c.stored) << c.option;
        else
            EXPECT_EQ(options_.*c.variable, nullptr) << c.option;
    }
}

// The same value 9 is sent down two paths, each with its own message text. On the command line the
// range check rejects it and the value stays 0. A generated option skips that check, reaches the
// handler, is reported and is clamped to 5, and apply_decoded_option still returns true.
TEST_F(X86Options, BranchCost)
{
    // On the command line the row's range stops a large value before the
    // handler sees it.
    std::string err = read({"-mbranch-cost=9"});
    EXPECT_EQ(err, "orv++: error: argument to '-mbranch-cost=' is not between 0 and 5\n");
    EXPECT_EQ(options_.x_mbranch_cost_, 0);

    EXPECT_EQ(read({"-mbranch-cost=3"}), "");
    EXPECT_EQ(options_.x_mbranch_cost_, 3);

    parsed_option decoded;
    generate_option(OPT_mbranch_cost_, "9", 9, CXX, &decoded);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(apply_decoded_option(&options_, &marks_, &decoded, CXX, 0, UNKNOWN_LOCATION,
                                     &target_handlers, false, global_diagnostic_engine));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "orv++: error: '-mbranch-cost=9' is not between 0 and 5\n");
    EXPECT_EQ(options_.x_mbranch_cost_, 5);
}

TEST_F(X86Options, OtherTargetOptionsOnlyStoreTheirValue)
{
    // Processor names are not checked here: the compilers proper do that.
    EXPECT_EQ(read({"-march=haswel", "-mtune=znver3", "-mno-red-zone", "-m64"}), "");
    // The misspelled "haswel" is stored exactly as given.
    EXPECT_STREQ(options_.x_march_, "haswel");
    EXPECT_STREQ(options_.x_mtune_, "znver3");
    EXPECT_EQ(enabled(), "");
    // None of these options touches the ISA words, so both explicit-mark words stay zero.
    EXPECT_EQ(options_.state.isa_flags_explicit, 0);
    EXPECT_EQ(options_.state.isa_flags2_explicit, 0);
}

TEST_F(X86Options, InternalErrors)
{
    // An internal error after other errors would only report the earlier ones.
    std::memset(global_diagnostic_engine->counts, 0, sizeof global_diagnostic_engine->counts);
    parsed_option decoded;
    generate_option(OPT_msse, nullptr, 1, CXX, &decoded);
    // EXPECT_EXIT runs the call in a child process, so the fixture here is untouched. Each of the
    // three calls must end that child with status 4 and a message naming the function.
    EXPECT_EXIT(target_handle_option(&options_, &marks_, &decoded, CXX, 1, UNKNOWN_LOCATION,
                                     &target_handlers, global_diagnostic_engine, nullptr),
                testing::ExitedWithCode(4), "in target_handle_option, at options/x86_hooks.cpp:");
    static diagnostic_engine other;
    // The same call as the previous one, except for one integer argument and a separate,
    // zero-initialized static engine.
    EXPECT_EXIT(target_handle_option(&options_, &marks_, &decoded, CXX, 0, UNKNOWN_LOCATION,
                                     &target_handlers, &other, nullptr),
                testing::ExitedWithCode(4), "in target_handle_option, at options/x86_hooks.cpp:");
    // Sends -mgeneral-regs-only with value 0 straight to ix86_handle_option, which must also end
    // the process with status 4.
    generate_option(OPT_mgeneral_regs_only, nullptr, 0, CXX, &decoded);
    EXPECT_EXIT(ix86_handle_option(&options_, &marks_, &decoded, UNKNOWN_LOCATION),
                testing::ExitedWithCode(4), "ix86_handle_option");
}
