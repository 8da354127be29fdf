/*
 * Checks that reading -fdiagnostics-format changes the global diagnostic engine's output. "text"
 * keeps the current output object and leaves no JSON output, while "json" installs one. The test
 * then puts a text output back for the tests that run after it.
 */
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
    diagnostic_output *text = engine->output;
    read_words({"-fdiagnostics-format=text"}, CXX);
    EXPECT_EQ(engine->output, text);
    EXPECT_EQ(json_output_of(engine), nullptr);

    read_words({"-fdiagnostics-format=json"}, CXX);
    ASSERT_NE(json_output_of(engine), nullptr);

    diagnostic_engine_set_output(engine, new text_output);
}

}  // namespace
