/*
 * Tests the JSON node classes on their own: how scalars, strings, arrays and objects print, how
 * strings are escaped, and how bytes outside UTF-8 are replaced. It also covers the order object
 * members come out in, and checks that containers own and delete the nodes they hold. Most tests
 * print a node through printed into a fresh text printer, compare the exact text, then feed it to
 * python_reading or python_output as a strict reader. Others cover writing to a FILE stream,
 * json_printed snapshots, a decimal-comma locale and the internal errors raised on null arguments.
 */
#include "diagnostics/json.h"
#include "stream_text.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "python_json.h"

namespace orv {
namespace {

using test::python_output;
using test::python_reading;

// A new printer per call keeps each node's text apart from any other.
std::string printed(const json_node &node)
{
    text_printer printer(0);
    node.print(&printer);
    return printer_text(&printer);
}

// A null that counts the deletions of its instances.
class counted_null : public json_node {
public:
    // The counter must outlive every instance; each destructor run adds one, so a test can tell
    // how many held nodes a container deleted.
    explicit counted_null(int *deletions) : deletions_(deletions) {}
    ~counted_null() override { ++*deletions_; }
    json_kind node_kind() const override { return JSON_NULL; }
    void print(text_printer *printer) const override { printer_put_string(printer, "null"); }

private:
    int *deletions_;
};

TEST(Json, Scalars)
{
    struct {
        json_node *node;
        const char *text;
    } cases[] = {
        {new json_integer(-3), "-3"},
        {new json_integer(INT32_MAX), "2147483647"},
        {new json_integer(INT32_MIN), "-2147483648"},
        {new json_float(0.5), "0.5"},
        {new json_float(1e20), "1e+20"},
        {new json_float(1.0 / 3), "0.333333"},
        {new json_float(-0.0), "-0"},
        {new json_float(INFINITY), "null"},
        {new json_float(-INFINITY), "null"},
        {new json_float(NAN), "null"},
        {new json_literal(JSON_TRUE), "true"},
        {new json_literal(JSON_FALSE), "false"},
        {new json_literal(JSON_NULL), "null"},
        {new json_string(""), "\"\""},
        {new json_string("a\"b\\c\td"), "\"a\\\"b\\\\c\\td\""},
        {new json_string("\b\f\n\r"), "\"\\b\\f\\n\\r\""},
        {new json_string("\x01\x1b\x07\x1f x\x7f"), "\"\\u0001\\u001b\\u0007\\u001f x\x7f\""},
        {new json_string("caf\xc3\xa9"), "\"caf\xc3\xa9\""},
    };
    json_array all;
    for (const auto &c : cases) {
        EXPECT_EQ(printed(*c.node), c.text);
        // The array takes over each node, so every case is freed when all goes out of scope.
        all.append(c.node);
    }
    EXPECT_NE(python_reading(printed(all)), "rejected") << printed(all);
}

TEST(Json, ControlCharactersReadBackByAStrictParser)
{
    json_string message("bell \a escape \x1b[1m bold");
    EXPECT_EQ(printed(message), "\"bell \\u0007 escape \\u001b[1m bold\"");
    EXPECT_EQ(python_reading(printed(message)), "\"bell \\u0007 escape \\u001b[1m bold\"");
    // The check itself refuses raw control characters and non-finite numbers.
    EXPECT_EQ(python_reading("\"\x1b\""), "rejected");
    EXPECT_EQ(python_reading("NaN"), "rejected");
}

// Each byte outside well-formed UTF-8 becomes U+FFFD: stray continuation
// bytes, truncated, overlong and surrogate sequences, code points past
// U+10FFFF; well-formed characters of every length stay as they are.
TEST(Json, BytesThatAreNotUtf8BecomeReplacementCharacters)
{
    struct {
        const char *text;
        const char *printed;
    } cases[] = {
        {"a \xff b", "\"a \\ufffd b\""},
        {"\x80\xbf", "\"\\ufffd\\ufffd\""},
        {"cut \xe2\x82", "\"cut \\ufffd\\ufffd\""},
        {"\xc0\xaf overlong", "\"\\ufffd\\ufffd overlong\""},
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
        {"\xf8\x88\x80\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\""},
        {"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
    };
    for (const auto &c : cases) {
        json_string node(c.text);
        EXPECT_EQ(printed(node), c.printed);
        EXPECT_NE(python_reading(printed(node)), "rejected") << printed(node);
    }
    // The check reads bytes: invalid UTF-8 is refused.
    EXPECT_EQ(python_reading("\"\xff\""), "rejected");
}

TEST(Json, EmptyContainers)
{
    json_object object;
    json_array array;
    EXPECT_EQ(object.node_kind(), JSON_OBJECT);
    EXPECT_EQ(array.node_kind(), JSON_ARRAY);
    EXPECT_EQ(printed(object), "{}");
    EXPECT_EQ(printed(array), "[]");
    // python_reading renders an object as a list of key-value pairs, so member order stays
    // visible; an empty object has none.
    EXPECT_EQ(python_reading("{}"), "{\"object\": []}");
}

TEST(Json, MembersPrintInTheOrderOfTheMapSlots)
{
    json_object location;
    location.set("file", new json_string("a.c"));
    location.set("line", new json_integer(3));
    location.set("column", new json_integer(7));
    std::string text = printed(location);
    // The members were set as file, line, column but print as line, file, column: the order is the
    // slots' order, not that of the calls.
    EXPECT_EQ(text, "{\"line\": 3, \"file\": \"a.c\", \"column\": 7}");
    EXPECT_EQ(python_reading(text),
              "{\"object\": [[\"line\", 3], [\"file\", \"a.c\"], [\"column\", 7]]}");
}

// Past nine members the table that orders them grows, and a key set again
// may make it grow too: the order is the table's either way.
TEST(Json, MembersKeepTheTableOrderAsItGrows)
{
    struct {
        int members;
        const char *printed;
    } cases[] = {
        {10, "{\"k21\": 3, \"member_28\": 4, \"x14\": 2, \"k42\": 6, \"member_49\": 7, "
             "\"k0\": -9, \"x35\": 5, \"k63\": 9, \"member_7\": 1, \"x56\": 8}"},
        {12, "{\"k21\": 3, \"member_28\": 4, \"x14\": 2, \"k42\": 6, \"member_49\": 7, "
             "\"k0\": -9, \"member_70\": 10, \"x35\": 5, \"k63\": 9, \"member_7\": 1, "
             "\"x56\": 8, \"x77\": 11}"},
    };
    for (const auto &c : cases) {
        json_object object;
        for (int i = 0; i < c.members; i++) {
            // Keys cycle through k, member_ and x with i * 7 as suffix, e.g. i = 4 gives
            // member_28. k0 is set again to -i at i = 4 and i = 9, so it ends as -9 in both cases.
            // Going from 10 to 12 members inserts member_70 and x77, while the first ten keep
            // their relative order.
            std::string key = (i % 3 == 0   ? "k"
                               : i % 3 == 1 ? "member_"
                                            : "x") +
                              std::to_string(i * 7);
            object.set(key.c_str(), new json_integer(i));
            // Set again after the fifth and the tenth member.
            if (i % 5 == 4)
                object.set("k0", new json_integer(-i));
        }
        EXPECT_EQ(printed(object), c.printed);
    }
}

TEST(Json, SettingAKeyAgainReplacesAndDeletesTheOldNode)
{
    int deletions = 0;
    json_object object;
    object.set("k", new counted_null(&deletions));
    json_node *second = new json_integer(2);
    object.set("k", second);
    // Replacing a value deletes the old node once, at that moment; a missing key reads as null.
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(object.get("k"), second);
    EXPECT_EQ(object.get("other"), nullptr);
    EXPECT_EQ(printed(object), "{\"k\": 2}");
}

TEST(Json, KeysAreEscaped)
{
    json_object object;
    object.set("say \"hi\"\n", new json_literal(JSON_TRUE));
    // Keys are escaped just like string values.
    EXPECT_EQ(printed(object), "{\"say \\\"hi\\\"\\n\": true}");
    EXPECT_EQ(python_reading(printed(object)), "{\"object\": [[\"say \\\"hi\\\"\\n\", true]]}");
}

TEST(Json, GrowingContainersKeepEveryMember)
{
    int deletions = 0;
    {
        json_object object;
        json_array array;
        std::string expected_array = "[";
        for (int i = 0; i < 40; i++) {
            std::string key = "member" + std::to_string(i);
            object.set(key.c_str(), new counted_null(&deletions));
            array.append(new json_integer(i));
            expected_array += (i != 0 ? ", " : "") + std::to_string(i);
        }
        expected_array += "]";
        for (int i = 0; i < 40; i++)
            EXPECT_NE(object.get(("member" + std::to_string(i)).c_str()), nullptr) << i;
        EXPECT_EQ(printed(array), expected_array);
        std::string reading = python_reading(printed(object));
        for (int i = 0; i < 40; i++)
            EXPECT_NE(reading.find("[\"member" + std::to_string(i) + "\", null]"),
                      std::string::npos)
                << i;
        // Forty members make the table grow. Growing moves nodes without deleting any, and all
        // forty go when the object leaves scope.
        EXPECT_EQ(deletions, 0);
    }
    EXPECT_EQ(deletions, 40);
}

TEST(Json, NestedDocumentWrittenToAStream)
{
    json_object *root = new json_object;
    json_array *children = new json_array;
    json_object *child = new json_object;
    child->set("message", new json_string("unused variable \x1b[01m'x'\x1b[m"));
    child->set("ratio", new json_float(0.25));
    children->append(child);
    children->append(new json_array);
    // Once set, root owns children and through it child, so deleting root frees the whole tree.
    root->set("children", children);
    root->set("kind", new json_string("warning"));

    // stream_text captures what write_to_stream puts on the FILE; the ESC bytes in the message
    // come out escaped.
    std::string text = test::stream_text([&](std::FILE *stream) { root->write_to_stream(stream); });
    delete root;

    EXPECT_EQ(text, "{\"kind\": \"warning\", \"children\": [{\"message\": \"unused variable "
                    "\\u001b[01m'x'\\u001b[m\", \"ratio\": 0.25}, []]}");
    EXPECT_EQ(python_reading(text),
              "{\"object\": [[\"kind\", \"warning\"], [\"children\", [{\"object\": "
              "[[\"message\", \"unused variable \\u001b[01m'x'\\u001b[m\"], [\"ratio\", "
              "0.25]]}, []]]]}");
}

// A value printed before prints as the node did; an array written to a
// stream goes out in pieces and is the same text as printed whole.
TEST(Json, PrintedValuesAndALargeArrayWrittenInPieces)
{
    json_array array;
    text_printer scratch(0);
    for (int i = 0; i < 3000; i++) {
        json_object *object = new json_object;
        object->set("message", new json_string(("warning number " + std::to_string(i)).c_str()));
        object->set("line", new json_integer(i));
        object->set("children", new json_array);
        if (i % 2 == 0) {
            array.append(object);
            continue;
        }
        // Each odd-numbered object is replaced by a json_printed made with the shared scratch
        // printer. The original is deleted afterwards, yet the snapshot still prints the same text
        // and reports the object kind.
        json_printed *kept = new json_printed(*object, &scratch);
        EXPECT_EQ(kept->node_kind(), JSON_OBJECT);
        EXPECT_EQ(printed(*kept), printed(*object));
        delete object;
        array.append(kept);
    }
    std::string whole = printed(array);
    // Requires more than 131072 bytes of text, so the stream comparison covers a large write.
    ASSERT_GT(whole.size(), 2 * 64 * 1024u);
    EXPECT_EQ(test::stream_text([&](std::FILE *stream) { array.write_to_stream(stream); }), whole);
    // Entry 1500 is even, so it is one of the objects kept as nodes; entry 2999 is a snapshot.
    EXPECT_EQ(python_output("import json, sys; d = json.loads(sys.stdin.buffer.read()); "
                            "print(len(d), d[2999][\"line\"], d[1500][\"message\"])",
                            whole),
              "3000 2999 warning number 1500");
}

TEST(Json, FloatsUseAPointInAnyLocale)
{
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("json_test_locale_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // localedef builds a de_DE locale into a private directory that LOCPATH then points at, so no
    // installed locale is needed.
    std::string command =
        "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    int made = std::system(command.c_str());
    const char *old_locpath = std::getenv("LOCPATH");
    std::string saved_locpath = old_locpath != nullptr ? old_locpath : "";
    setenv("LOCPATH", dir.c_str(), 1);
    // Only LC_NUMERIC is switched. The snprintf result "0,5" checked below confirms the decimal
    // comma is in force while json_float still prints a point.
    bool switched = made == 0 && std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    std::string float_text, c_library_text;
    if (switched) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", 0.5);
        c_library_text = buffer;
        float_text = printed(json_float(0.5));
        std::setlocale(LC_NUMERIC, "C");
    }
    // LOCPATH and the directory are restored before the assertion, so a failing ASSERT_TRUE leaves
    // the environment as it was.
    if (old_locpath != nullptr)
        setenv("LOCPATH", saved_locpath.c_str(), 1);
    else
        unsetenv("LOCPATH");
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(switched) << "no de_DE locale could be made (package locales)";
    EXPECT_EQ(c_library_text, "0,5");  // the locale is in force
    EXPECT_EQ(float_text, "0.5");
}

TEST(JsonDeathTest, NullArgumentsAndImpossibleLiteralsAreInternalErrors)
{
    json_object object;
    json_array array;
    // Each misuse must end the death-test child with status 4 and a message naming the method,
    // e.g. "in set, at ".
    EXPECT_EXIT(object.set(nullptr, new json_literal(JSON_NULL)), ::testing::ExitedWithCode(4),
                "in set, at ");
    EXPECT_EXIT(object.set("k", nullptr), ::testing::ExitedWithCode(4), "in set, at ");
    EXPECT_EXIT(object.get(nullptr), ::testing::ExitedWithCode(4), "in get, at ");
    EXPECT_EXIT(array.append(nullptr), ::testing::ExitedWithCode(4), "in append, at ");
    EXPECT_EXIT(json_string(nullptr), ::testing::ExitedWithCode(4), "in string, at ");
    // A literal built with the array kind passes construction and fails only when printed.
    EXPECT_EXIT(printed(json_literal(JSON_ARRAY)), ::testing::ExitedWithCode(4), "in print, at ");
}

}  // namespace
}  // namespace orv
