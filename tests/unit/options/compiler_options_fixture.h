// A fixture for tests that read options as the compilers proper do: with a
// language, the common and the target classes, and only the common handler.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "diagnostics/engine_setup.h"
#include "options/common_handler.h"
#include "options/option_apply.h"
#include "options/option_decode.h"

namespace orv_test {

using namespace orv;

constexpr uint32_t C = (1u << 4) | OPTCLASS_COMMON | OPTCLASS_TARGET;
constexpr uint32_t CXX = (1u << 5) | OPTCLASS_COMMON | OPTCLASS_TARGET;
constexpr uint32_t OBJC = (1u << 10) | OPTCLASS_COMMON | OPTCLASS_TARGET;

inline bool report_unknown_option(const parsed_option *, const option_handler_set *)
{
    return true;
}

inline void ignore_wrong_language(const parsed_option *, uint32_t, const option_handler_set *) {}

inline const option_handler_set common_handlers = {report_unknown_option,
                                                   ignore_wrong_language,
                                                   nullptr,
                                                   1,
                                                   {{common_handle_option, OPTCLASS_COMMON}}};

inline option_values options;
inline option_values marks;

class CompilerOptionsTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!option_obstack_started())
            start_option_obstack();
        diagnostic_engine_init(global_diagnostic_engine, int(option_count));
        program_name = "orv++";
    }

    // A repeated run sets the engine up again: what this one set up goes.
    static void TearDownTestSuite() { diagnostic_engine_shutdown(global_diagnostic_engine); }

    // Fresh option values; no earlier errors (they would turn an internal
    // error into a bail-out notice).
    void SetUp() override
    {
        init_options_struct(&options, &marks);
        std::memset(global_diagnostic_engine->counts, 0, sizeof global_diagnostic_engine->counts);
    }

    // The help listings' records of what they printed belong to the values.
    void TearDown() override
    {
        std::free(options.state.help_printed);
        std::free(options.state.help_enum_printed);
    }

    // Decodes and reads each option of WORDS in turn (an option with a
    // separate argument takes the next word).
    static void read_words(std::vector<const char *> words, uint32_t mask)
    {
        words.push_back(nullptr);
        for (size_t i = 0; words[i] != nullptr;) {
            parsed_option decoded;
            i += decode_cmdline_option(const_cast<char **>(&words[i]), mask, &decoded);
            read_cmdline_option(&options, &marks, &decoded, UNKNOWN_LOCATION, mask,
                                &common_handlers, global_diagnostic_engine);
        }
    }
};

}  // namespace orv_test
