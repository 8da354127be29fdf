#include <gtest/gtest.h>

#include "compiler_options_fixture.h"
#include "diagnostics/diagnostic.h"
#include "diagnostics/json_output.h"
#include "diagnostics/text_output.h"

using namespace orv;
using namespace orv_test;

namespace {

TEST_F(CompilerOptionsTest, DiagnosticsFormatSelectsTheOutputForm)
{
    diagnostic_engine *engine = global_diagnostic_engine;
    read_words({"-fdiagnostics-format=text"}, CXX);
    EXPECT_EQ(engine->on_end, text_end_diagnostic);
    EXPECT_EQ(json_output_of(engine), nullptr);

    read_words({"-fdiagnostics-format=json"}, CXX);
    EXPECT_EQ(engine->on_end, json_end_diagnostic);
    EXPECT_EQ(engine->on_final, json_flush_all);
    ASSERT_NE(json_output_of(engine), nullptr);

    json_output_release(engine);
    engine->on_begin = text_begin_diagnostic;
    engine->on_end = text_end_diagnostic;
    engine->on_group_begin = nullptr;
    engine->on_group_end = nullptr;
    engine->on_final = text_final_summary;
}

}  // namespace
