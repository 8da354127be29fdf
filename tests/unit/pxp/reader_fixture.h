// A reader for the tests: made by hand (zeroed, with the settings a C++17
// reader starts with and a token run) for the pieces that stand without
// reader creation, or made by cpp_new_session; either way with a diagnostic
// hook that records each diagnostic with its formatted text.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "locations/rich_location.h"
#include "pxp/cpp_charset.h"
#include "pxp/cpp_reader.h"
#include "pxp/cpp_session.h"

struct recorded_diagnostic {
    int level;
    int reason;
    std::string text;
    orv::location_t location;  // of range 0
    int forced_column;
};

struct reader_fixture : testing::Test {
    orv::cpp_session *reader;
    orv::lexed_token tokens[4] = {};
    std::vector<recorded_diagnostic> diagnostics;
    static reader_fixture *current;

    const bool made_by_session;

    explicit reader_fixture(bool by_session = false) : made_by_session(by_session)
    {
        current = this;
        if (by_session) {
            reader = orv::cpp_new_session(orv::CPP_LANG_GNUCXX17, nullptr, nullptr);
            reader->hooks.diagnostic = record;
            return;
        }
        reader = static_cast<orv::cpp_session *>(calloc(1, sizeof(orv::cpp_session)));
        orv::cpp_settings &s = reader->settings;
        s.language = 17;
        s.cxx_mode = s.c99_mode = s.c11_ucn_ranges = s.ucn_identifiers = 1;
        s.dollars_in_identifiers = s.warn_dollars = s.warn_multichar = 1;
        s.narrow_charset = s.input_charset = "UTF-8";
        s.precision = 32;
        s.char_precision = 8;
        s.int_precision = 32;
        s.wchar_precision = 32;
        s.unsigned_wchar = true;
        s.big_endian = true;
        reader->base_run.base = tokens;
        reader->base_run.limit = tokens + 4;
        reader->cur_run = &reader->base_run;
        reader->cur_token = tokens;
        reader->hooks.diagnostic = record;
    }
    ~reader_fixture() override
    {
        if (made_by_session) {
            orv::cpp_free_session(reader);
        } else {
            orv::cpp_release_charsets(reader);
            free(reader);
        }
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
