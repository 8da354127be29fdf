// Names and descriptions of the platform's signals (the numbers of
// platform/signals.h), for messages about a stage program that a signal ended.
#pragma once

namespace orv {

struct signal_name_entry {
    int number;
    const char *name;
};

// The 15 named signals, then {0, null}.
extern const signal_name_entry signal_name_table[];

// The platform's description of NUMBER (0-319); null for any other number.
const char *signal_description(int number);
// The short name ("SIGINT") of NUMBER; "Signal N" (in a static buffer
// overwritten by the next such call) for a number below the highest named one
// without a name; null for a negative number or one above the highest named.
const char *signal_name(int number);
// The number of a short name (exact, case-sensitive); 0 for null or unknown.
int signal_number_from_name(const char *name);
// The highest number that signal_description knows: 319.
int highest_signal_number();

}  // namespace orv
