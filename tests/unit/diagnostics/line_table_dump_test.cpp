/*
 * Maps a one-line file with a column hint of 2, then checks both dumps of the line table. The
 * usage summary is captured from standard error, and the location report is gathered through
 * stream_text.
 */
#include "diagnostics/line_table_dump.h"
#include "stream_text.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "source_fixture.h"

namespace orv {
namespace {

using test::SourceFiles;

TEST_F(SourceFiles, LineTableDumps)
{
    const char *path = write_file("d.c", "ab\n");
    map_lines(path, 1, 2);
    testing::internal::CaptureStderr();
    dump_line_table_usage();
    std::string usage = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(usage.starts_with("Number of expanded macros:                         0\n"))
        << usage;
    EXPECT_NE(usage.find("\nLine Table allocations during the compilation process\n"
                         "Number of ordinary maps used:            1 \n"),
              std::string::npos);

    std::string info = test::stream_text(dump_location_info);
    EXPECT_TRUE(info.starts_with("RESERVED LOCATIONS\n  location_t interval: 0 <= loc < 2\n\n"
                                 "ORDINARY MAP: 0\n"))
        << info;
    // The quoted line's first location is 2, the first value past the reserved interval 0 <= loc <
    // 2 that the report opens with.
    std::string line = std::string(path) + ":  1|loc:    2|ab\n";
    EXPECT_NE(info.find(line), std::string::npos) << info;
    EXPECT_NE(
        info.find("AD-HOC LOCATIONS\n  location_t interval: 2147483648 <= loc < 4294967295\n"),
        std::string::npos);
}

}  // namespace
}  // namespace orv
