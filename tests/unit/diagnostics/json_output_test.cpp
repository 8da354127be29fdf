/*
 * Checks the diagnostic engine's JSON form end to end. Each test resets the global engine to JSON
 * output over a line table in which "src.c" has 9 lines. It then runs a scenario in a forked child
 * whose standard error goes to a temporary file. The parent waits, reads the file back and
 * compares the exact text, which in most tests is one line holding a JSON array of diagnostics,
 * and cross-checks it with python_rewriting or python_output.
 */
#include "diagnostics/json_output.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "diagnostics/color.h"
#include "diagnostics/engine_setup.h"
#include "diagnostics/event_path.h"
#include "diagnostics/location_expand.h"
#include "diagnostics/report.h"
#include "diagnostics/text_output.h"
#include "python_json.h"
#include "source_fixture.h"
#include "temp_dir.h"
#include "test_support.h"

namespace orv {
namespace {

using test::python_rewriting;

// What a run of diagnostics wrote on the standard error stream, and how it
// ended.
struct run_result {
    int status;  // the exit status, or 128 + the signal number
    std::string errors;
};

// Serves as the engine's option-name hook. Option 0 gives null, so a warning issued with 0 gets no
// "option" member; any other number gives a heap copy of "-Wshadow", as the warnings with 5 and 7
// show.
char *name_of_option(diagnostic_engine *, int option, int, int)
{
    return option != 0 ? strdup_or_exit("-Wshadow") : nullptr;
}

// Follows the same rule for the option URL hook; only tests that install it see an "option_url"
// member next to "option".
char *url_of_option(diagnostic_engine *, int option)
{
    return option != 0 ? strdup_or_exit("https://docs.example/Warning-Options.html#-Wshadow")
                       : nullptr;
}

// A fresh engine in the JSON form, with a line table whose file "src.c" has
// 9 lines.
class JsonOutputTest : public test::SourceFiles {
protected:
    // Points at the global engine because error_at, inform and the other reporting calls go to it;
    // the fixture resets that object rather than owning one.
    diagnostic_engine *engine = global_diagnostic_engine;

    void SetUp() override
    {
        SourceFiles::SetUp();
        *engine = diagnostic_engine{};
        program_name = "orv++";
        diagnostic_engine_init(engine, 10);
        diagnostic_output_format_init(engine, DIAGNOSTIC_FORMAT_JSON);
        map_lines("src.c", 9);
    }

    // The array is written only by the child processes of run.
    void TearDown() override
    {
        json_output_release(engine);
        diagnostic_engine_shutdown(engine);
        SourceFiles::TearDown();
    }

    // Runs SCENARIO in a child process whose standard error goes to a file;
    // a scenario that returns ends with the engine's shutdown and status 0.
    run_result run(const std::function<void()> &scenario)
    {
        std::string path = orv::test::temp_template("orv-json-output-");
        // mkstemp fills in the template in place, hence the writable data() buffer; a failed call
        // is reported but the test goes on.
        int fd = mkstemp(path.data());
        EXPECT_GE(fd, 0);
        // Flushing every stdio stream before fork keeps output still buffered in the parent from
        // being written a second time by the child.
        std::fflush(nullptr);
        pid_t child = fork();
        if (child == 0) {
            dup2(fd, 2);
            scenario();
            // For a scenario that returns, the engine's shutdown is what writes the array, as the
            // empty run's "[]\n" shows. _exit then ends the child without the test framework's
            // exit handlers or static destructors.
            diagnostic_engine_shutdown(engine);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        run_result result;
        // A child ended by a signal is mapped above 128, e.g. SIGABRT (6) gives 134, so it cannot
        // be mistaken for the statuses 0, 1 and 4 the tests expect.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        char chunk[4096];
        ssize_t n;
        // The child's writes moved the file offset that the parent's descriptor shares after fork,
        // so the file must be rewound before it is read.
        lseek(fd, 0, SEEK_SET);
        while ((n = read(fd, chunk, sizeof chunk)) > 0)
            result.errors.append(chunk, size_t(n));
        close(fd);
        unlink(path.c_str());
        return result;
    }
};

// The line of the output that holds the JSON array.
std::string array_line(const std::string &errors)
{
    // Searches from the last "\n[" because some early-end cases print text before the array. With
    // no such match the array is taken to start at offset 0. If no newline follows it, find
    // returns npos and substr keeps the rest.
    size_t start = errors.rfind("\n[");
    start = start == std::string::npos ? 0 : start + 1;
    return errors.substr(start, errors.find('\n', start) - start);
}

TEST_F(JsonOutputTest, AnEmptyRunWritesAnEmptyArray)
{
    run_result result = run([] {});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "[]\n");
    // python_rewriting's result carries no trailing newline, unlike the output itself.
    EXPECT_EQ(python_rewriting(result.errors), "[]");
}

// The engine formats messages without colours or hyperlinks, so the JSON
// form carries none even when its format buffer would show them.
TEST_F(JsonOutputTest, MessagesCarryNoEscapesWhateverThePrinterShows)
{
    // Colour and URL output are switched on in the format buffer only; the test then asserts that
    // no ESC byte reaches the JSON.
    engine->format_buffer->show_color = true;
    engine->format_buffer->url_format = URL_FORMAT_ST;
    run_result result = run([this] {
        annotated_location where(global_linemap_table, UNKNOWN_LOCATION, nullptr);
        formatted_text *message = diagnostic_format_message(engine, "in %qs", "m");
        diagnostic_note note{&where, message};
        // The expected "bad 'x' at here link" shows where each directive goes. %qs adds plain
        // quotes. The %r argument leaves no trace while %s gives "here". %{ ... %} keeps "link"
        // and consumes the URL argument.
        error_at(UNKNOWN_LOCATION, "bad %qs at %r%s%R %{link%}", "x", "locus", "here",
                 "https://docs.example/");
        diagnostic_record record;
        diagnostic_set_info(&record, "e", nullptr, &where, kind_error);
        diagnostic_engine_emit(engine, &record, &note, 1);
        // The message is freed only after the emit, so the note just borrows it.
        std::free(message);
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors.find('\33'), std::string::npos) << result.errors;
    EXPECT_NE(result.errors.find("\"message\": \"bad 'x' at here link\""), std::string::npos)
        << result.errors;
    EXPECT_NE(result.errors.find("\"message\": \"in 'm'\""), std::string::npos) << result.errors;
}

TEST_F(JsonOutputTest, OutputAndSwitches)
{
    // In the JSON form no text output state exists. Initialising JSON again keeps both the state
    // and its array, and switching to the text form still leaves the JSON state in reach.
    EXPECT_EQ(text_output_of(engine), nullptr);
    json_output_state *state = json_output_of(engine);
    ASSERT_NE(state, nullptr);
    json_array *array = state->diagnostics;
    diagnostic_output_format_init(engine, DIAGNOSTIC_FORMAT_JSON);
    EXPECT_EQ(json_output_of(engine), state);
    EXPECT_EQ(state->diagnostics, array);
    diagnostic_output_format_init(engine, DIAGNOSTIC_FORMAT_TEXT);
    EXPECT_EQ(json_output_of(engine), state);
}

TEST_F(JsonOutputTest, AnotherJsonOutputLeavesTheEnginesStateInPlace)
{
    json_output_state *state = json_output_of(engine);
    ASSERT_NE(state, nullptr);
    {
        json_output other;
        EXPECT_EQ(json_output_of(engine), state);
    }
    EXPECT_EQ(json_output_of(engine), state);
}

TEST_F(JsonOutputTest, MemberOrderOfTheEdgeCases)
{
    engine->name_of_option = name_of_option;
    run_result result = run([this] {
        error_at(UNKNOWN_LOCATION, "no location");
        warning_at(UNKNOWN_LOCATION, 5, "with an option");
        // The primary location has no range of its own, so its entry holds "caret" alone. The
        // composed range lists finish 4:9, caret 4:5 and start 4:2. The fix-it replacing 2:3 up to
        // 2:6 with "new" gets "start" column 3 and "next" column 6.
        annotated_location where(&table, at(2, 3), nullptr);
        where.append_range(compose_location(at(4, 5), at(4, 2), at(4, 9)), 0, nullptr);
        where.try_add_fixit(at(2, 3), at(2, 6), "new");
        inform(&where, "a note");
        sorry_at_location(UNKNOWN_LOCATION, "a sorry");
    });
    EXPECT_EQ(result.status, 0);
    std::string document = array_line(result.errors);
    // Members come out in the order of each object's table slots, not the order they were set,
    // e.g. "fixits" before "children" and "next" before "start".
    EXPECT_EQ(document,
              "[{\"kind\": \"error\", \"children\": [], \"locations\": [], \"message\": \"no "
              "location\"}, "
              "{\"kind\": \"warning\", \"option\": \"-Wshadow\", \"children\": [], "
              "\"locations\": [], \"message\": \"with an option\"}, "
              "{\"kind\": \"note\", \"fixits\": [{\"next\": {\"line\": 2, \"file\": \"src.c\", "
              "\"column\": 6}, \"string\": \"new\", \"start\": {\"line\": 2, \"file\": "
              "\"src.c\", \"column\": 3}}], \"children\": [], \"locations\": [{\"caret\": "
              "{\"line\": 2, \"file\": \"src.c\", \"column\": 3}}, {\"finish\": {\"line\": 4, "
              "\"file\": \"src.c\", \"column\": 9}, \"caret\": {\"line\": 4, \"file\": "
              "\"src.c\", \"column\": 5}, \"start\": {\"line\": 4, \"file\": \"src.c\", "
              "\"column\": 2}}], \"message\": \"a note\"}, "
              "{\"kind\": \"sorry, unimplemented\", \"children\": [], \"locations\": [], "
              "\"message\": \"a sorry\"}]");
    EXPECT_EQ(python_rewriting(document), document);
}

// A diagnostic's own children nest under it, before the later diagnostics
// of its group.
TEST_F(JsonOutputTest, ChildrenNestUnderTheirDiagnostic)
{
    run_result result = run([this] {
        annotated_location where(&table, UNKNOWN_LOCATION, nullptr);
        const char *parent_parts[] = {"outer", nullptr};
        // error_with_note builds a parent error already holding the note "inner". Emitting that
        // parent inside a group lets the later inform join the same children list after "inner".
        // The nested notes carry no "children" member of their own.
        test::error_with_note shown(&where, parent_parts, "outer");
        diagnostic_group_enter();
        engine->output->emit(engine, shown.parent);
        inform(UNKNOWN_LOCATION, "later");
        diagnostic_group_leave();
    });
    EXPECT_EQ(result.status, 0);
    std::string document = array_line(result.errors);
    EXPECT_EQ(document, "[{\"kind\": \"error\", \"children\": [{\"kind\": \"note\", "
                        "\"locations\": [], \"message\": \"inner\"}, {\"kind\": \"note\", "
                        "\"locations\": [], \"message\": \"later\"}], \"locations\": [], "
                        "\"message\": \"outer\"}]");
    EXPECT_EQ(python_rewriting(document), document);
}

// A group nests under its first diagnostic; the reports after it start new
// top-level entries.
TEST_F(JsonOutputTest, AScriptedRun)
{
    engine->name_of_option = name_of_option;
    engine->url_of_option = url_of_option;
    run_result result = run([this] {
        // Inside the group the note and the warning become children of the first error. After the
        // group ends, the next error and warning each start their own top-level entry.
        diagnostic_group_enter();
        error_at(at(3, 1), "redefinition of %qs", "x");
        inform(at(1, 5), "previous definition of %qs", "x");
        warning_at(at(1, 5), 7, "shadowed");
        diagnostic_group_leave();
        annotated_location where(&table, at(5, 2), nullptr);
        where.fixit_insert_before(";");
        // Inserting before the caret at 5:2 yields a fix-it whose "start" and "next" are both 5:2.
        error_at(&where, "expected %<;%>");
        report_metadata metadata = {401};
        annotated_location leak(&table, at(9, 1), nullptr);
        // The metadata value 401 comes out as {"cwe": 401}; %<"p"%> gives '\"p\"' and the tab is
        // escaped as \t.
        warning_meta(&leak, &metadata, 7, "leak of %<\"p\"%>\tnow");
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors,
              "[{\"kind\": \"error\", \"children\": [{\"kind\": \"note\", "
              "\"locations\": [{\"caret\": {\"line\": 1, \"file\": \"src.c\", \"column\": 5}}], "
              "\"message\": \"previous definition of 'x'\"}, {\"kind\": \"warning\", "
              "\"locations\": [{\"caret\": {\"line\": 1, \"file\": \"src.c\", \"column\": 5}}], "
              "\"option\": \"-Wshadow\", "
              "\"option_url\": \"https://docs.example/Warning-Options.html#-Wshadow\", "
              "\"message\": \"shadowed\"}], \"locations\": [{\"caret\": {\"line\": 3, "
              "\"file\": \"src.c\", \"column\": 1}}], \"message\": \"redefinition of 'x'\"}, "
              "{\"kind\": \"error\", \"fixits\": [{\"next\": {\"line\": 5, \"file\": \"src.c\", "
              "\"column\": 2}, \"string\": \";\", \"start\": {\"line\": 5, \"file\": \"src.c\", "
              "\"column\": 2}}], \"children\": [], \"locations\": [{\"caret\": {\"line\": 5, "
              "\"file\": \"src.c\", \"column\": 2}}], \"message\": \"expected ';'\"}, "
              "{\"kind\": \"warning\", \"locations\": [{\"caret\": {\"line\": 9, "
              "\"file\": \"src.c\", \"column\": 1}}], \"option\": \"-Wshadow\", \"children\": [], "
              "\"option_url\": \"https://docs.example/Warning-Options.html#-Wshadow\", "
              "\"message\": \"leak of '\\\"p\\\"'\\tnow\", \"metadata\": {\"cwe\": 401}}]\n");
    EXPECT_EQ(python_rewriting(result.errors), array_line(result.errors));
}

// A flush inside a group writes the group with the array; what follows
// starts a group of its own instead of joining the freed one.
TEST_F(JsonOutputTest, AFlushInsideAGroupForgetsTheGroup)
{
    run_result result = run([this] {
        diagnostic_group_enter();
        error_at(at(3, 1), "first");
        // Flushing writes the array built so far, group included. Initialising the format anew
        // sends "second" into a fresh array, which the shutdown at the scenario's end writes as
        // the second line.
        json_flush_all(engine, true);
        diagnostic_output_format_init(engine, DIAGNOSTIC_FORMAT_JSON);
        error_at(at(4, 1), "second");
        diagnostic_group_leave();
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.errors.find("\"message\": \"second\""), std::string::npos);
    // Two documents, one per line.
    size_t end = result.errors.find('\n');
    std::string first = result.errors.substr(0, end);
    EXPECT_EQ(python_rewriting(first), first);
    EXPECT_EQ(python_rewriting(array_line(result.errors)), array_line(result.errors));
}

// Many diagnostics, each group kept as its text once it ends, make one
// document that python3's strict parser reads whole, members in order.
TEST_F(JsonOutputTest, ManyDiagnosticsMakeOneDocumentThatPythonReads)
{
    engine->name_of_option = name_of_option;
    run_result result = run([this] {
        // Passes with i % 3 == 0 make a group of an error and its note; the others make a lone
        // warning. That gives 1000 groups plus 2000 warnings, 3000 top-level entries. Entry 2998
        // is a warning (2998 % 3 == 1), and entry 2997 is an error whose first child is "note of
        // 2997".
        for (int i = 0; i < 3000; i++) {
            int line = i % 9 + 1;
            if (i % 3 != 0) {
                warning_at(at(line, 2), 5, "warning %d", i);
                continue;
            }
            diagnostic_group_enter();
            error_at(at(line, 1), "error %d", i);
            inform(at(line, 4), "note of %d", i);
            diagnostic_group_leave();
        }
    });
    EXPECT_EQ(result.status, 0);
    std::string document = array_line(result.errors);
    EXPECT_EQ(result.errors, document + "\n");
    EXPECT_EQ(python_rewriting(document), document);
    EXPECT_EQ(test::python_output("import json, sys; d = json.loads(sys.stdin.buffer.read()); "
                                  "print(len(d), d[2998][\"message\"], "
                                  "d[2997][\"children\"][0][\"message\"])",
                                  document),
              "3000 warning 2998 note of 2997");
}

// Labels range 1 with an owned text and range 2 with none.
class second_range_labeler : public range_labeler {
public:
    label_string label_for_range(int index) const override
    {
        // Index 0 is the primary location, so the range at 2:4 is index 1 and gets the
        // heap-allocated label flagged true. The range at 3:4 gets null with false and hence no
        // "label" member.
        return index == 1 ? label_string{strdup_or_exit("declared \"here\""), true}
                          : label_string{nullptr, false};
    }
};

TEST_F(JsonOutputTest, RangeLabels)
{
    run_result result = run([this] {
        second_range_labeler labeler;
        annotated_location where(&table, at(1, 1), nullptr);
        where.append_range(at(2, 4), 0, &labeler);
        where.append_range(at(3, 4), 0, &labeler);
        error_at(&where, "labelled");
    });
    EXPECT_EQ(result.errors,
              "[{\"kind\": \"error\", \"children\": [], \"locations\": [{\"caret\": {\"line\": 1, "
              "\"file\": \"src.c\", \"column\": 1}}, {\"caret\": {\"line\": 2, \"file\": "
              "\"src.c\", \"column\": 4}, \"label\": \"declared \\\"here\\\"\"}, {\"caret\": "
              "{\"line\": 3, \"file\": \"src.c\", \"column\": 4}}], \"message\": \"labelled\"}]\n");
    EXPECT_EQ(python_rewriting(result.errors), array_line(result.errors));
}

json_node *path_as_json(diagnostic_engine *, const event_path *path)
{
    // Builds a fresh array of the events' texts in order, which the engine places under the
    // diagnostic's "path" member.
    json_array *events = new json_array;
    for (unsigned i = 0; i < path->count_events(); i++)
        events->append(new json_string(path->event_at(i).event_text().text));
    return events;
}

TEST_F(JsonOutputTest, APathThroughItsHook)
{
    engine->path_to_json = path_as_json;
    run_result result = run([] {
        text_printer printer(0);
        event_list_path path(&printer);
        path.append_event(UNKNOWN_LOCATION, nullptr, 0, "first");
        path.append_event(UNKNOWN_LOCATION, nullptr, 0, "second");
        debug_print_path(&path);
    });
    EXPECT_EQ(result.errors, "[{\"kind\": \"note\", \"children\": [], \"locations\": [], "
                             "\"message\": \"debug path\", \"path\": [\"first\", \"second\"]}]\n");
    EXPECT_EQ(python_rewriting(result.errors), array_line(result.errors));
}

// A message or a file name holding bytes that are not UTF-8 (a warning
// directive's text, a file named in another encoding) still gives valid
// JSON: each such byte is U+FFFD.
TEST_F(JsonOutputTest, BytesThatAreNotUtf8InMessagesAndFileNames)
{
    map_lines("caf\xe9.c", 2);
    run_result result = run([this] { warning_at(at(2, 1), 0, "a %s b", "\xff"); });
    std::string document = array_line(result.errors);
    EXPECT_EQ(document, "[{\"kind\": \"warning\", \"children\": [], \"locations\": "
                        "[{\"caret\": {\"line\": 2, \"file\": \"caf\\ufffd.c\", "
                        "\"column\": 1}}], \"message\": \"a \\ufffd b\"}]");
    EXPECT_EQ(python_rewriting(document), document);
}

// Runs that end before the engine's normal end still write their array.
TEST_F(JsonOutputTest, EarlyEndsWriteTheArray)
{
    struct {
        const char *name;
        std::function<void()> scenario;
        int status;
        const char *before;  // what precedes the array
        const char *after;   // what follows it
        const char *kinds;   // the kinds in the array
    } cases[] = {
        {"error limit",
         [this] {
             // The third error goes past the limit of 2, so only two errors reach the array, and
             // the termination notice comes before it.
             engine->max_errors = 2;
             error_at(UNKNOWN_LOCATION, "one");
             error_at(UNKNOWN_LOCATION, "two");
             error_at(UNKNOWN_LOCATION, "three");
         },
         1, "compilation terminated due to -fmax-errors=2.\n", "", "error error"},
        {"fatal error",
         [] {
             warning_at(UNKNOWN_LOCATION, 0, "first");
             fatal_error(UNKNOWN_LOCATION, "cannot go on");
         },
         1, "", "compilation terminated.\n", "warning fatal error"},
        {"fatal errors switch",
         [this] {
             engine->fatal_errors = true;
             error_at(UNKNOWN_LOCATION, "stop here");
         },
         1, "compilation terminated due to -Wfatal-errors.\n", "", "error"},
        {"confused by earlier errors",
         [] {
             error_at(UNKNOWN_LOCATION, "first");
             // An internal error after an earlier error prints only the "confused" line and exits
             // with 4; the internal error itself is absent from the array.
             internal_error("then %s", "this");
         },
         4, "orv++: confused by earlier errors, bailing out\n", "", "error"},
        {"internal error", [] { internal_error_no_backtrace("broken"); }, 4,
         "Please submit a full bug report,\nwith preprocessed source if appropriate.\n"
         "See <https://orv.example.org/bugs/> for instructions.\n",
         "", "internal compiler error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        run_result result = run(c.scenario);
        EXPECT_EQ(result.status, c.status);
        std::string document = array_line(result.errors);
        std::string kinds;
        // Collects each "kind" value in order, joined by spaces, e.g. "warning fatal error" for
        // the second case, where one kind itself holds a space.
        for (size_t at = document.find("\"kind\": \""); at != std::string::npos;
             at = document.find("\"kind\": \"", at + 1)) {
            size_t start = at + std::strlen("\"kind\": \"");
            kinds += (kinds.empty() ? "" : " ") +
                     document.substr(start, document.find('"', start) - start);
        }
        EXPECT_EQ(kinds, c.kinds) << result.errors;
        EXPECT_EQ(python_rewriting(document), document);
        EXPECT_EQ(result.errors, c.before + document + "\n" + c.after);
    }
}

}  // namespace
}  // namespace orv
