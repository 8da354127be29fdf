/*
 * Sets up a diagnostic engine's output. The init call starts the engine with the text output and
 * sends failed assertions to the internal-error reporter. The format call can later swap in the
 * JSON output.
 */
#include "diagnostics/engine_setup.h"

#include "diagnostics/json_output.h"
#include "diagnostics/report.h"
#include "diagnostics/text_output.h"
#include "support/assertion.h"

namespace orv {

void diagnostic_engine_init(diagnostic_engine *engine, int option_count)
{
    diagnostic_engine_start(engine, option_count, nullptr);
    diagnostic_engine_set_output(engine, new text_output);
    assertion_failure_reporter = report_assertion_as_internal_error;
}

void diagnostic_output_format_init(diagnostic_engine *engine, int format)
{
    if (format == DIAGNOSTIC_FORMAT_TEXT)
        return;
    ORV_ASSERT_IN(format == DIAGNOSTIC_FORMAT_JSON, "diagnostic_output_format_init");
    // An existing JSON output is kept, so repeated JSON requests install it only once.
    if (json_output_of(engine) == nullptr)
        diagnostic_engine_set_output(engine, new json_output);
}

}  // namespace orv
