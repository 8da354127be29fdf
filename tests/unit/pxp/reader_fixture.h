// A C++17 reader for the tests, made by cpp_new_session, with a diagnostic
// hook that records each diagnostic with its formatted text.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "locations/rich_location.h"
#include "pxp/cpp_session.h"
#include "pxp/pxp.h"

struct recorded_diagnostic {
    int level;
    int reason;
    std::string text;
    orv::location_t location;  // of range 0
    int forced_column;
};

struct reader_fixture : testing::Test {
    orv::cpp_session *reader;
    std::vector<recorded_diagnostic> diagnostics;
    static reader_fixture *current;

    reader_fixture()
    {
        current = this;
        reader = orv::cpp_new_session(orv::CPP_LANG_GNUCXX17, nullptr, nullptr);
        reader->hooks.diagnostic = record;
    }
    ~reader_fixture() override
    {
        orv::cpp_free_session(reader);
        current = nullptr;
    }

    static bool record(orv::cpp_session *, int level, int reason, orv::annotated_location *location,
                       const char *message, va_list *args)
    {
        va_list copy;
        va_copy(copy, *args);
        char text[512];
        vsnprintf(text, sizeof text, message, copy);
        va_end(copy);
        current->diagnostics.push_back(
            {level, reason, text, location->range_location(0), location->forced_column});
        return true;
    }

    // The texts of the diagnostics so far, one a line, each after its level.
    std::string reported()
    {
        std::string all;
        for (const recorded_diagnostic &d : diagnostics)
            all += std::to_string(d.level) + ": " + d.text + "\n";
        diagnostics.clear();
        return all;
    }
};

inline reader_fixture *reader_fixture::current;

// The program's location expansion, which rich locations call; these tests
// never expand one.
orv::location_parts orv::client_resolve_spelling_location(orv::location_t, int)
{
    return {};
}
