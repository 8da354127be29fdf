/*
 * Checks that a string concatenation recorded with its three part locations is found by its first
 * part, which returns the count and the parts. It is not found by a later part, and is not found
 * before it is recorded.
 */
#include "diagnostics/string_joins.h"

#include "source_fixture.h"

namespace orv {
namespace {

using test::SourceFiles;

TEST_F(SourceFiles, StringConcatenationsAreRegisteredByTheirFirstPart)
{
    map_lines("s.c", 3);
    location_t parts[3] = {at(1, 5), at(2, 3), at(3, 1)};
    string_join_registry registry;
    int count = 0;
    location_t *found = nullptr;
    EXPECT_FALSE(get_string_concatenation(&registry, parts[0], &count, &found));
    record_string_concatenation(&registry, 3, parts);
    ASSERT_TRUE(get_string_concatenation(&registry, parts[0], &count, &found));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(found[2], parts[2]);
    EXPECT_FALSE(get_string_concatenation(&registry, parts[1], &count, &found));
}

}  // namespace
}  // namespace orv
