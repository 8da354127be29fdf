/*
 * Checks event_list_path, which collects events that each hold a location, a function key, a depth
 * and text formatted through a text_printer, and debug_print_path, which reports a note through
 * the engine. The path's printer serves only for formatting, so its own text stays empty after
 * events are appended. The events reach the output only when the text output's on_print_path hook
 * prints them.
 */
#include "diagnostics/event_path.h"

#include <string>

#include <gtest/gtest.h>

#include "diagnostics/diagnostic.h"
#include "diagnostics/format.h"
#include "diagnostics/report.h"
#include "engine_fixture.h"

namespace orv {
namespace {

using test::EngineTest;

// Only the addresses of these two constants matter; they serve as two distinct function keys.
const int function_a = 0;
const int function_b = 0;

TEST(EventPath, CrossesFunctions)
{
    text_printer printer(0);
    struct {
        const char *name;
        std::vector<std::pair<const void *, int>> events;
        bool crosses;
    } cases[] = {
        {"empty", {}, false},
        {"one event", {{&function_a, 1}}, false},
        {"uniform", {{&function_a, 1}, {&function_a, 1}}, false},
        {"deeper in the same function", {{&function_a, 1}, {&function_a, 2}}, true},
        {"another function", {{&function_a, 1}, {&function_a, 1}, {&function_b, 1}}, true},
    };
    for (const auto &c : cases) {
        event_list_path path(&printer);
        for (const auto &[function, depth] : c.events)
            path.append_event(UNKNOWN_LOCATION, function, depth, "step");
        EXPECT_EQ(path.count_events(), c.events.size()) << c.name;
        // A path crosses functions when its events do not all share one function and one depth; an
        // empty or one-event path never does.
        EXPECT_EQ(path.crosses_functions(), c.crosses) << c.name;
    }
}

TEST(EventPath, EventsKeepTheirFormattedText)
{
    text_printer printer(0);
    event_list_path path(&printer);
    // append_event returns the new event's zero-based index.
    EXPECT_EQ(path.append_event(42, &function_a, 1, "calling %qs", "free"), 0u);
    EXPECT_EQ(path.append_event(43, &function_b, 2, "%d bytes", 16), 1u);
    const path_event &first = path.event_at(0);
    EXPECT_EQ(first.event_location(), 42u);
    EXPECT_EQ(first.event_function(), &function_a);
    EXPECT_EQ(first.event_depth(), 1);
    label_string text = first.event_text();
    // The returned label_string does not own its text, so the caller does not free it.
    EXPECT_FALSE(text.owned);
    EXPECT_EQ(std::string(text.text), std::string("calling ") + formatter_locale.opening_quote +
                                          "free" + formatter_locale.closing_quote);
    EXPECT_STREQ(path.event_at(1).event_text().text, "16 bytes");
    // Formatting an event leaves nothing in the printer's own text.
    EXPECT_STREQ(printer_text(&printer), "");
}

// Prints each event of the path on a line of its own, without the
// diagnostic's prefix.
void print_events(text_output_state *text, const event_path *path)
{
    // The prefix is taken off for the event lines and put back afterwards, so later diagnostics on
    // this printer still carry it.
    char *prefix = printer_take_prefix(text->printer);
    for (unsigned i = 0; i < path->count_events(); i++)
        printer_printf(text->printer, "  event %u (depth %d): %s\n", i + 1,
                       path->event_at(i).event_depth(), path->event_at(i).event_text().text);
    printer_set_prefix(text->printer, prefix);
    // Flushing moves the lines to the printer's stream, which the fixture points at its memory
    // buffer.
    printer_flush(text->printer);
}

TEST_F(EngineTest, APathPrintsOnlyThroughTheHook)
{
    text_printer printer(0);
    event_list_path path(&printer);
    path.append_event(UNKNOWN_LOCATION, &function_a, 1, "allocated here");
    path.append_event(UNKNOWN_LOCATION, &function_b, 2, "freed %s", "twice");

    // With no hook set, only the note is printed and the events are not.
    debug_print_path(&path);
    EXPECT_EQ(output(), "orv++: note: debug path\n");

    text_out()->on_print_path = print_events;
    debug_print_path(&path);
    EXPECT_EQ(output(), "orv++: note: debug path\n"
                        "orv++: note: debug path\n"
                        "  event 1 (depth 1): allocated here\n"
                        "  event 2 (depth 2): freed twice\n");
}

}  // namespace
}  // namespace orv
