/*
 * Tests the checks that finish option reading, where conflicting or unsupported combinations are
 * reported and dependent flags are derived. Tests also cover the small helpers those checks use:
 * suffix trimming, struct debug detail parsing, no_sanitize value parsing, fast-math predicates
 * and the diagnostic hooks. Each case reads command-line words through the shared options fixture,
 * runs finalize_option_consistency and compares the exact standard error text. The expected flag
 * values are then checked. Many tests call SetUp again between cases, so each case starts from the
 * fixture's state with optimize reset to 2.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "compiler_options_fixture.h"
#include "diagnostics/diagnostic.h"
#include "options/common_handler.h"
#include "options/finish_checks.h"
#include "options/finish_checks_helpers.h"
#include "options/option_apply.h"

using namespace orv;
using namespace orv_test;

namespace {

class FinishChecks : public CompilerOptionsTest {
protected:
    // Optimization level 2 is the default for every case here; cases that need level 0 or 3
    // overwrite it after SetUp.
    void SetUp() override
    {
        CompilerOptionsTest::SetUp();
        options.state.optimize = 2;
    }

    // Reads WORDS as the compilers proper would, then finishes the options;
    // returns the standard error of the finishing checks.
    static std::string finish(std::vector<const char *> words)
    {
        // Reading must be silent, so any message in the result comes from the finishing checks
        // alone. The EXPECT inside this helper reports a reading message against the calling test.
        testing::internal::CaptureStderr();
        read_words(std::move(words), CXX);
        std::string reading = testing::internal::GetCapturedStderr();
        EXPECT_EQ(reading, "");
        testing::internal::CaptureStderr();
        finalize_option_consistency(&options, &marks, UNKNOWN_LOCATION);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(FinishChecks, ToplevelReorderAndSectionAnchorsAtLevelZero)
{
    // At level 0 with no words, top-level reorder and section anchors both end at 0, and inlining
    // is switched off.
    options.state.optimize = 0;
    EXPECT_EQ(finish({}), "");
    EXPECT_EQ(options.x_ftoplevel_reorder, 0);
    EXPECT_EQ(options.x_fsection_anchors, 0);
    EXPECT_EQ(options.flag_no_inline, 1);

    SetUp();
    options.state.optimize = 0;
    // Asking for section anchors at level 0 keeps anchors at 1 and leaves top-level reorder at 2
    // rather than 0.
    EXPECT_EQ(finish({"-fsection-anchors"}), "");
    EXPECT_EQ(options.x_ftoplevel_reorder, 2);
    EXPECT_EQ(options.x_fsection_anchors, 1);

    SetUp();
    // At level 2, disabling top-level reorder while asking for anchors is an error, and anchors
    // are forced back to 0.
    EXPECT_EQ(finish({"-fno-toplevel-reorder", "-fsection-anchors"}),
              "orv++: error: section anchors must be disabled when toplevel reorder is "
              "disabled\n");
    EXPECT_EQ(options.x_fsection_anchors, 0);

    SetUp();
    // Disabling unit-at-a-time reports the anchors error before the reorder error, then also
    // clears the explicitly requested top-level reorder.
    EXPECT_EQ(finish({"-fno-unit-at-a-time", "-fsection-anchors", "-ftoplevel-reorder"}),
              "orv++: error: section anchors must be disabled when unit-at-a-time is disabled\n"
              "orv++: error: toplevel reorder must be disabled when unit-at-a-time is "
              "disabled\n");
    EXPECT_EQ(options.x_ftoplevel_reorder, 0);
}

TEST_F(FinishChecks, PositionIndependenceOnce)
{
    // -fpic gives pic level 1, no pie and a shared library. -fPIE gives pic level 2 and leaves
    // shared_library false.
    EXPECT_EQ(finish({"-fpic"}), "");
    EXPECT_EQ(options.flag_pic, 1);
    EXPECT_EQ(options.flag_pie, 0);
    EXPECT_TRUE(options.state.shared_library);

    SetUp();
    EXPECT_EQ(finish({"-fPIE"}), "");
    EXPECT_EQ(options.flag_pic, 2);
    EXPECT_FALSE(options.state.shared_library);
    // Finished once: a second run changes nothing.
    options.flag_pie = 0;
    EXPECT_EQ(finish({}), "");
    EXPECT_EQ(options.flag_pic, 2);
    EXPECT_FALSE(options.state.shared_library);

    SetUp();
    // With no words, pic stays 0 and the stack protector stays off.
    EXPECT_EQ(finish({}), "");
    EXPECT_EQ(options.flag_pic, 0);
    EXPECT_EQ(options.flag_stack_protect, 0);
}

TEST_F(FinishChecks, SanitizerCombinations)
{
    struct {
        std::vector<const char *> words;
        const char *messages;
    } cases[] = {
        {{"-fsanitize=address", "-fsanitize=kernel-address"},
         "orv++: error: '-fsanitize=address' is incompatible with "
         "'-fsanitize=kernel-address'\n"},
        {{"-fsanitize=address,thread", "-fsanitize=leak"},
         "orv++: error: '-fsanitize=address' and '-fsanitize=kernel-address' are incompatible "
         "with '-fsanitize=thread'\n"
         "orv++: error: '-fsanitize=leak' is incompatible with '-fsanitize=thread'\n"},
        {{"-fsanitize=pointer-compare,pointer-subtract"},
         "orv++: error: '-fsanitize=pointer-compare' must be combined with "
         "'-fsanitize=address' or '-fsanitize=kernel-address'\n"
         "orv++: error: '-fsanitize=pointer-subtract' must be combined with "
         "'-fsanitize=address' or '-fsanitize=kernel-address'\n"},
        {{"-fsanitize=address,pointer-compare"}, ""},
        {{"-fsanitize-recover=unreachable,return"},
         "orv++: error: '-fsanitize-recover=unreachable' is not supported\n"
         "orv++: error: '-fsanitize-recover=return' is not supported\n"},
        {{"-fsanitize=address", "-fstack-reuse=all"},
         "orv++: error: '-fsanitize-address-use-after-scope' requires '-fstack-reuse=none' "
         "option\n"},
        {{"-fsanitize=address", "-fquv-tm"},
         "orv++: sorry, unimplemented: transactional memory is not supported with "
         "'-fsanitize=address'\n"},
    };
    for (const auto &c : cases) {
        SetUp();
        // The first word is streamed as the failure label, so a mismatch names the failing case.
        EXPECT_EQ(finish(c.words), c.messages) << c.words[0];
    }

    SetUp();
    // -fsanitize=null clears null-pointer-check deletion and aggressive loop optimizations. It
    // does not turn on use-after-scope, so stack reuse stays at 2.
    options.x_fdelete_null_pointer_checks = 1;
    options.x_faggressive_loop_optimizations = 1;
    options.x_fstack_reuse_ = 2;
    EXPECT_EQ(finish({"-fsanitize=null"}), "");
    EXPECT_EQ(options.x_fdelete_null_pointer_checks, 0);
    EXPECT_EQ(options.x_faggressive_loop_optimizations, 0);
    EXPECT_EQ(options.x_fsanitize_address_use_after_scope, 0);
    EXPECT_EQ(options.x_fstack_reuse_, 2);

    SetUp();
    options.x_faggressive_loop_optimizations = 1;
    options.x_fstack_reuse_ = 2;
    // Adding address sanitizing turns use-after-scope on, which in turn forces stack reuse from 2
    // to 0 without a message. Here no -fstack-reuse word was given, unlike the error case in the
    // table above.
    EXPECT_EQ(finish({"-fsanitize=leak,unreachable", "-fsanitize=address"}), "");
    EXPECT_EQ(options.x_faggressive_loop_optimizations, 0);
    EXPECT_EQ(options.x_fsanitize_address_use_after_scope, 1);
    EXPECT_EQ(options.x_fstack_reuse_, 0);
}

TEST_F(FinishChecks, LinkTimeOptimisation)
{
    // -fno-fat-lto-objects is an error in this configuration and fat objects stay 1, while split
    // DWARF is only noted and switched off. -fwhole-program ends at 0 alongside LTO.
    EXPECT_EQ(finish({"-flto=auto", "-fno-fat-lto-objects", "-gsplit-dwarf", "-fwhole-program"}),
              "orv++: error: '-fno-fat-lto-objects' are supported only with linker plugin\n"
              "orv++: note: '-gsplit-dwarf' is not supported with LTO, disabling\n");
    EXPECT_TRUE(options.state.generate_lto);
    EXPECT_EQ(options.x_fwhole_program, 0);
    EXPECT_EQ(options.x_ffat_lto_objects, 1);
    EXPECT_EQ(options.x_gsplit_dwarf, 0);

    SetUp();
    // Live patching and vtable verification each give their own "sorry" message when combined with
    // LTO.
    EXPECT_EQ(finish({"-flto", "-flive-patching=inline-clone", "-fvtable-verify=std"}),
              "orv++: sorry, unimplemented: live patching is not supported with LTO\n"
              "orv++: sorry, unimplemented: vtable verification is not supported with LTO\n");

    SetUp();
    // Without LTO, split DWARF is kept and public sections are set to 2.
    EXPECT_EQ(finish({"-gsplit-dwarf"}), "");
    EXPECT_EQ(options.debug_generate_pub_sections, 2);
}

TEST_F(FinishChecks, LivePatching)
{
    options.x_fipa_cp = 1;
    options.x_fipa_ra = 1;
    // inline-only-static rejects IPA-CP cloning and identical code folding with one error each;
    // the ICF message names both restricting levels. IPA-CP and IPA-RA are cleared, but the
    // cloning flag itself stays 1.
    EXPECT_EQ(finish({"-fipa-cp-clone", "-fipa-icf", "-flive-patching=inline-only-static"}),
              "orv++: error: '-fipa-cp-clone' is incompatible with "
              "'-flive-patching=inline-only-static'\n"
              "orv++: error: '-fipa-icf' is incompatible with "
              "'-flive-patching=inline-only-static|inline-clone'\n");
    EXPECT_EQ(options.x_fipa_cp, 0);
    EXPECT_EQ(options.x_fipa_ra, 0);
    EXPECT_EQ(options.x_fipa_cp_clone, 1);

    SetUp();
    options.x_fipa_cp = 1;
    options.x_fipa_pta = 1;
    EXPECT_EQ(finish({"-flive-patching=inline-clone"}), "");
    EXPECT_EQ(options.x_fipa_cp, 1);  // allowed with cloning
    // inline-clone still clears points-to analysis even though it keeps IPA-CP.
    EXPECT_EQ(options.x_fipa_pta, 0);

    // Without live patching nothing is restricted.
    SetUp();
    options.x_fipa_pta = 1;
    EXPECT_EQ(finish({}), "");
    EXPECT_EQ(options.x_fipa_pta, 1);
}

TEST_F(FinishChecks, SplitStackAndLoops)
{
    // Split stack gives two errors here, a platform one and a configuration one, and is then
    // cleared.
    EXPECT_EQ(finish({"-fsplit-stack"}),
              "orv++: error: '-fsplit-stack' currently only supported on QUV/Linux\n"
              "orv++: error: '-fsplit-stack' is not supported by this compiler configuration\n");
    EXPECT_EQ(options.x_fsplit_stack, 0);

    SetUp();
    // -funroll-all-loops also turns on plain unrolling and completely-grow-size. At level 2 with
    // no words, grow size stays 0, and an explicit -fno at level 3 is kept.
    EXPECT_EQ(finish({"-funroll-all-loops"}), "");
    EXPECT_EQ(options.x_funroll_loops, 1);
    EXPECT_EQ(options.x_funroll_completely_grow_size, 1);
    SetUp();
    EXPECT_EQ(finish({}), "");
    EXPECT_EQ(options.x_funroll_completely_grow_size, 0);
    SetUp();
    options.state.optimize = 3;
    EXPECT_EQ(finish({"-fno-unroll-completely-grow-size"}), "");
    EXPECT_EQ(options.x_funroll_completely_grow_size, 0);

    SetUp();
    // -fconserve-stack leaves the explicit large-stack-frame of 5 alone but sets the frame growth
    // parameter to 40.
    EXPECT_EQ(finish({"-fconserve-stack", "--param=large-stack-frame=5"}), "");
    EXPECT_EQ(options.x__param_eq_large_stack_frame_, 5);
    EXPECT_EQ(options.x__param_eq_large_stack_frame_growth_, 40);
}

TEST_F(FinishChecks, DumpBase)
{
    // A bare dump base is prefixed with the dump directory and marked as prefixed. Finishing a
    // second time without SetUp keeps "out/x.c" rather than prefixing again.
    EXPECT_EQ(finish({"-dumpbase", "x.c", "-dumpdir", "out/"}), "");
    EXPECT_STREQ(options.x_dumpbase, "out/x.c");
    EXPECT_TRUE(options.state.dump_base_prefixed);
    EXPECT_EQ(finish({}), "");
    EXPECT_STREQ(options.x_dumpbase, "out/x.c");

    SetUp();
    // With -auxbase, the part up to and including its last '/' becomes the prefix, so
    // "dir\sub/obj" gives "dir\sub/x.c". An aux base of /dev/null adds no prefix at all.
    EXPECT_EQ(finish({"-dumpbase", "x.c", "-auxbase", "dir\\sub/obj"}), "");
    EXPECT_STREQ(options.x_dumpbase, "dir\\sub/x.c");
    SetUp();
    EXPECT_EQ(finish({"-dumpbase", "x.c", "-auxbase", "/dev/null"}), "");
    EXPECT_STREQ(options.x_dumpbase, "x.c");
    SetUp();
    // A dump base that already has a directory of its own is left unprefixed.
    EXPECT_EQ(finish({"-dumpbase", "d/x.c", "-dumpdir", "out/"}), "");
    EXPECT_STREQ(options.x_dumpbase, "d/x.c");
}

TEST_F(FinishChecks, StructDebugDetail)
{
    testing::internal::CaptureStderr();
    // The "dir:" setting must allow at least as much as the "ind:" setting, so "base" for indirect
    // with "none" for direct is rejected.
    parse_struct_debug_detail(&options, UNKNOWN_LOCATION, "ind:base,dir:none");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "orv++: error: '-femit-struct-debug-detailed=dir:...' must allow at least as much "
              "as '-femit-struct-debug-detailed=ind:...'\n");

    testing::internal::CaptureStderr();
    // A valid spec sets both three-entry arrays, which are checked index by index with the index
    // shown on failure.
    parse_struct_debug_detail(&options, UNKNOWN_LOCATION, "any,dfn:gen:sys,ind:ord:base");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const int32_t ordinary[] = {3, 3, 1};
    const int32_t generic[] = {2, 3, 3};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(options.state.struct_debug_ordinary[i], ordinary[i]) << i;
        EXPECT_EQ(options.state.struct_debug_generic[i], generic[i]) << i;
    }

    testing::internal::CaptureStderr();
    // An unknown word after "dir:" produces two errors, "not recognized" and "unknown".
    parse_struct_debug_detail(&options, UNKNOWN_LOCATION, "dir:some");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "orv++: error: argument 'some' to '-femit-struct-debug-detailed' not recognized\n"
              "orv++: error: argument 'some' to '-femit-struct-debug-detailed' unknown\n");
    testing::internal::CaptureStderr();
    // "basement" matches "base" as a prefix; the leftover "ment" is then reported as an unknown
    // argument.
    parse_struct_debug_detail(&options, UNKNOWN_LOCATION, "basement");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "orv++: error: argument 'ment' to '-femit-struct-debug-detailed' unknown\n");
}

TEST_F(FinishChecks, NoSanitizeAttributeValues)
{
    // The empty item between the two commas is skipped silently. The unknown "bogus" only warns,
    // and the result is the OR of the masks of the known names.
    char text[] = "address,,undefined,bogus";
    testing::internal::CaptureStderr();
    EXPECT_EQ(parse_no_sanitize_values(text), 0x3u | 0x37e7fe0u | 0x818000u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "orv++: warning: 'bogus' attribute directive ignored\n");
}

TEST_F(FinishChecks, NameHelpers)
{
    struct {
        const char *name;
        const char *trimmed;
    } trims[] = {{"file.c", "file"}, {"file.cpp", "file"}, {"a.b.java", "a.b.java"},
                 {"f.ii", "f"},      {".c", ".c"},         {"x.tar.gz", "x.tar"}};
    for (const auto &t : trims) {
        char buffer[32];
        std::strcpy(buffer, t.name);
        // Only a suffix of at most three characters after the last dot is removed, so "file.cpp"
        // becomes "file" but "a.b.java" is kept whole. A name that starts with its dot, such as
        // ".c", is left alone.
        trim_short_suffix(buffer, std::strlen(buffer));
        EXPECT_STREQ(buffer, t.trimmed) << t.name;
    }

    const char *start;
    // The result is the stem's length up to the last dot, and START points just past the last '/'.
    // For "name.tar.gz" that is "name.tar", 8 characters. A path ending in '/' and an empty path
    // both give 0.
    EXPECT_EQ(stem_of_path("dir\\sub/name.tar.gz", &start), 8u);
    EXPECT_STREQ(start, "name.tar.gz");
    EXPECT_EQ(stem_of_path("plain", &start), 5u);
    EXPECT_EQ(stem_of_path("dir/", &start), 0u);
    EXPECT_EQ(stem_of_path("", &start), 0u);
}

TEST_F(FinishChecks, FastMathTests)
{
    options.x_ftrapping_math = 0;
    options.x_funsafe_math_optimizations = 1;
    options.x_ffinite_math_only = 1;
    options.x_fsigned_zeros = 0;
    options.x_fmath_errno = 0;
    options.x_fexcess_precision_ = 0;
    // The saved-options test ignores excess precision, while the live test also needs it set to 1.
    // Setting math errno makes the saved test fail.
    EXPECT_TRUE(fast_math_saved_options_active(&options));
    EXPECT_FALSE(fast_math_options_active(&options));
    options.x_fexcess_precision_ = 1;
    EXPECT_TRUE(fast_math_options_active(&options));
    options.x_fmath_errno = 1;
    EXPECT_FALSE(fast_math_saved_options_active(&options));
}

TEST_F(FinishChecks, DiagnosticHooks)
{
    diagnostic_engine *engine = global_diagnostic_engine;
    engine->warnings_are_errors = false;
    struct {
        int index, original, kind;
        bool werror;
        const char *text;
    } cases[] = {
        {OPT_Wunused_variable, kind_warning, kind_error, false, "-Werror=unused-variable"},
        {OPT_Wunused_variable, kind_pedwarn, kind_error, false, "-Werror=unused-variable"},
        {OPT_Wunused_variable, kind_warning, kind_warning, false, "-Wunused-variable"},
        {0, kind_warning, kind_warning, false, nullptr},
        {0, kind_warning, kind_error, true, "-Werror"},
        {0, kind_error, kind_error, true, nullptr},
    };
    for (const auto &c : cases) {
        engine->warnings_are_errors = c.werror;
        // The returned text is heap memory that the caller frees; a null result is passed to free
        // safely.
        char *text = diagnostic_option_text(engine, c.index, c.original, c.kind);
        if (c.text == nullptr)
            EXPECT_EQ(text, nullptr);
        else
            EXPECT_STREQ(text, c.text);
        std::free(text);
    }
    // Resetting the shared engine keeps -Werror from leaking into later tests.
    engine->warnings_are_errors = false;

    // Option index 0 has no documentation URL. Each other option maps to an anchor on a page of
    // its own front end's manual.
    EXPECT_EQ(option_documentation_url(engine, 0), nullptr);
    struct {
        int index;
        const char *url;
    } urls[] = {
        {OPT_Wunused_variable,
         "https://orv.example.org/onlinedocs/orv/Warning-Options.html#index-Wunused-variable"},
        {OPT_Wanalyzer_too_complex, "https://orv.example.org/onlinedocs/orv/"
                                    "Static-Analyzer-Options.html#index-Wanalyzer-too-complex"},
        {OPT_Wampersand, "https://orv.example.org/onlinedocs/fortrox/"
                         "Error-and-Warning-Options.html#index-Wampersand"},
    };
    for (const auto &u : urls) {
        char *url = option_documentation_url(engine, u.index);
        EXPECT_STREQ(url, u.url);
        std::free(url);
    }
}

}  // namespace
