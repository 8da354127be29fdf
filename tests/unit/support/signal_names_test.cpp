/*
 * Checks the signal text helpers: descriptions for numbered signals, interrupts and exceptions,
 * short names and their reverse lookup. It also checks that every row of signal_name_table makes a
 * round trip through all three functions. The expected values pin exact strings and bounds, so a
 * change to the table or the numbering must change these tests with it.
 */
#include "support/signal_names.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/signals.h"

using namespace orv;

TEST(SignalNames, Descriptions)
{
    EXPECT_STREQ(signal_description(295), "Interrupt");
    EXPECT_STREQ(signal_description(288), "Abort termination");
    EXPECT_STREQ(signal_description(297), "Write on pipe with no one to read it");
    EXPECT_STREQ(signal_description(301), "Floating-point co-processor not present");
    EXPECT_STREQ(signal_description(304), "Profiler signal");
    EXPECT_STREQ(signal_description(305), "Unknown signal");
    EXPECT_STREQ(signal_description(319), "Unknown signal");
    // Numbers 0 to 255 are shown as Interrupt plus two uppercase hex digits, and 256 to 287 as
    // Exception with 256 taken off, so 287 gives 1Fh.
    EXPECT_STREQ(signal_description(0), "Interrupt 00h");
    EXPECT_STREQ(signal_description(0x2f), "Interrupt 2Fh");
    EXPECT_STREQ(signal_description(255), "Interrupt FFh");
    EXPECT_STREQ(signal_description(256), "Exception 00h");
    EXPECT_STREQ(signal_description(287), "Exception 1Fh");
    // Past the highest number, and for any negative including the most negative int, the result is
    // a null pointer, not text.
    EXPECT_EQ(signal_description(320), nullptr);
    EXPECT_EQ(signal_description(-1), nullptr);
    EXPECT_EQ(signal_description(-2147483647 - 1), nullptr);
}

TEST(SignalNames, NamesAndNumbers)
{
    EXPECT_STREQ(signal_name(MOXIT_SIGINT), "SIGINT");
    EXPECT_STREQ(signal_name(304), "SIGPROF");
    EXPECT_STREQ(signal_name(301), "Signal 301");
    EXPECT_STREQ(signal_name(0), "Signal 0");
    // Numbers without a table name up to 301 get a generic "Signal N" string, but 305 gets a null
    // pointer.
    EXPECT_EQ(signal_name(305), nullptr);
    EXPECT_EQ(signal_name(-1), nullptr);
    EXPECT_EQ(signal_number_from_name("SIGTERM"), 292);
    // Lookup is case sensitive; a miss, a null pointer and an empty string all give 0.
    EXPECT_EQ(signal_number_from_name("sigterm"), 0);
    EXPECT_EQ(signal_number_from_name(nullptr), 0);
    EXPECT_EQ(signal_number_from_name(""), 0);
    EXPECT_EQ(highest_signal_number(), 319);
}

TEST(SignalNames, TableRoundTrips)
{
    int rows = 0;
    for (const signal_name_entry *e = signal_name_table; e->name != nullptr; e++, rows++) {
        EXPECT_EQ(signal_number_from_name(e->name), e->number);
        EXPECT_STREQ(signal_name(e->number), e->name);
        // Putting SIG back in front of everything after the first three characters must rebuild
        // the name, so every table name starts with SIG.
        EXPECT_EQ(std::string("SIG") + (signal_name(e->number) + 3), e->name);
        EXPECT_NE(signal_description(e->number), nullptr);
    }
    // Fifteen rows come before the terminating row whose name is null.
    EXPECT_EQ(rows, 15);
}
