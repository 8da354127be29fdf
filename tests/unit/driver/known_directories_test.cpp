// The directories one run has seen to be searchable: names are kept as
// written, only with a trailing separator, and forgotten for a new run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/known_directories.h"
#include "driver/run_state.h"

namespace orv {
namespace {

// The installation record the tests work on.
installation_state &installation()
{
    static installation_state state;
    return state;
}

bool known(const std::string &name)
{
    return searchable_directory_known(installation(), name.c_str(), name.size());
}

TEST(KnownDirectories, NamesAreComparedAsWritten)
{
    forget_searchable_directories(installation());
    note_searchable_directory(installation(), "/a/b/ignored",
                              5);                          // the first 5 characters: "/a/b/"
    note_searchable_directory(installation(), "/a/c", 4);  // no trailing separator: not kept
    note_searchable_directory(installation(), "", 0);
    struct {
        const char *name;
        bool expected;
    } cases[] = {
        {"/a/b/", true},  {"/a/b", false}, {"/a/", false},    {"/a/b/c/", false},
        {"/A/b/", false}, {"/a/c", false}, {"/a//b/", false}, {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(known(c.name), c.expected) << c.name;
    forget_searchable_directories(installation());
    EXPECT_FALSE(known("/a/b/"));
}

TEST(KnownDirectories, TheOldestMakesRoomWhenFull)
{
    forget_searchable_directories(installation());
    for (int i = 0; i < 40; i++) {
        std::string name = "/d" + std::to_string(i) + "/";
        note_searchable_directory(installation(), name.c_str(), name.size());
        note_searchable_directory(installation(), name.c_str(), name.size());  // kept once
        EXPECT_TRUE(known(name));
    }
    EXPECT_TRUE(known("/d39/"));
    EXPECT_FALSE(known("/d0/"));
    forget_searchable_directories(installation());
}

}  // namespace
}  // namespace orv
