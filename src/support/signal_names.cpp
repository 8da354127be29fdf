/*
 * Maps the platform's signal numbers to short names and descriptions, and short names back to
 * numbers. Names come from the sentinel-ended signal_name_table. signal_number_from_name scans
 * that table directly, while signal_name and highest_signal_number first call build_signal_names,
 * which turns it once into an array indexed by number that both then share. Descriptions need no
 * setup: signal_description picks by number range among generated interrupt and exception texts, a
 * fixed list of signal texts and a catch-all.
 */
#include "support/signal_names.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/signals.h"

namespace orv {

// Ends with {0, nullptr}; every loop over the table stops at the null name, so a new signal goes
// before that row.
const signal_name_entry signal_name_table[] = {
    {MOXIT_SIGHUP, "SIGHUP"},   {MOXIT_SIGINT, "SIGINT"},
    {MOXIT_SIGQUIT, "SIGQUIT"}, {MOXIT_SIGILL, "SIGILL"},
    {MOXIT_SIGTRAP, "SIGTRAP"}, {MOXIT_SIGABRT, "SIGABRT"},
    {MOXIT_SIGFPE, "SIGFPE"},   {MOXIT_SIGKILL, "SIGKILL"},
    {MOXIT_SIGSEGV, "SIGSEGV"}, {MOXIT_SIGPIPE, "SIGPIPE"},
    {MOXIT_SIGALRM, "SIGALRM"}, {MOXIT_SIGTERM, "SIGTERM"},
    {MOXIT_SIGUSR1, "SIGUSR1"}, {MOXIT_SIGUSR2, "SIGUSR2"},
    {MOXIT_SIGPROF, "SIGPROF"}, {0, nullptr},
};

// The platform's table of descriptions covers the numbers 0-319: 0-255 are
// interrupts and 256-287 processor exceptions, named by their number in hex.
static constexpr int SIGNAL_DESCRIPTION_COUNT = 320;
static constexpr int FIRST_EXCEPTION = 256;
// Numbers from FIRST_SIGNAL up to FIRST_UNKNOWN have their own text in signal_texts; from
// FIRST_UNKNOWN to the end of the range all read "Unknown signal".
static constexpr int FIRST_SIGNAL = 288;
static constexpr int FIRST_UNKNOWN = 305;

static const char *const signal_texts[FIRST_UNKNOWN - FIRST_SIGNAL] = {
    "Abort termination",                        // 288
    "Floating-point exception",                 // 289
    "Illegal instruction",                      // 290
    "Segmentation violation",                   // 291
    "Software termination signal",              // 292
    "Alarm clock",                              // 293
    "Hangup",                                   // 294
    "Interrupt",                                // 295
    "Kill",                                     // 296
    "Write on pipe with no one to read it",     // 297
    "Quit",                                     // 298
    "User-defined signal 1",                    // 299
    "User-defined signal 2",                    // 300
    "Floating-point co-processor not present",  // 301
    "Debugger/Breakpoint instruction",          // 302
    "Timer tick signal",                        // 303
    "Profiler signal",                          // 304
};

// "Interrupt XXh" and "Exception XXh", made at compile time.
struct vector_texts {
    // Both prefixes are ten characters, so each row holds a prefix, two hex digits, the h and the
    // terminator.
    char text[FIRST_SIGNAL][sizeof "Exception XXh"];
};

static constexpr vector_texts make_vector_texts()
{
    vector_texts t{};
    const char *digits = "0123456789ABCDEF";
    for (int n = 0; n < FIRST_SIGNAL; n++) {
        const char *word = n < FIRST_EXCEPTION ? "Interrupt " : "Exception ";
        int i = 0;
        for (; word[i] != '\0'; i++)
            t.text[n][i] = word[i];
        // The mask drops the 256 of an exception number so that it also prints as two digits: 260
        // gives "Exception 04h", and 26 gives "Interrupt 1Ah".
        t.text[n][i++] = digits[(n & 0xff) >> 4];
        t.text[n][i++] = digits[n & 0xf];
        t.text[n][i++] = 'h';
        t.text[n][i] = '\0';
    }
    return t;
}

static constexpr vector_texts interrupt_texts = make_vector_texts();

const char *signal_description(int number)
{
    // The cast to unsigned turns a negative number into a huge one, so one comparison rejects both
    // ends: -1 fails against 320 and yields null.
    const unsigned n = static_cast<unsigned>(number);
    if (n >= SIGNAL_DESCRIPTION_COUNT)
        return nullptr;
    if (n < FIRST_SIGNAL)
        return interrupt_texts.text[n];
    if (n < FIRST_UNKNOWN)
        return signal_texts[n - FIRST_SIGNAL];
    return "Unknown signal";
}

// Number-to-name array, built on first use; one slot per number up to the
// highest named one. Stays null when it cannot be allocated, and then every
// known number reads as "Signal N".
static const char **signal_names_by_number;
static int known_signal_count;

static void build_signal_names()
{
    // known_signal_count is set before the allocation, so a failed calloc is not retried and the
    // array stays null for good.
    if (known_signal_count != 0)
        return;
    int highest = 0;
    for (const signal_name_entry *e = signal_name_table; e->name != nullptr; e++)
        if (e->number > highest)
            highest = e->number;
    known_signal_count = highest + 1;
    signal_names_by_number = static_cast<const char **>(
        std::calloc(static_cast<size_t>(known_signal_count), sizeof(const char *)));
    if (signal_names_by_number == nullptr)
        return;
    for (const signal_name_entry *e = signal_name_table; e->name != nullptr; e++)
        signal_names_by_number[e->number] = e->name;
}

const char *signal_name(int number)
{
    // Room for "Signal ", the digits of any int and the terminator.
    static char unnamed[sizeof "Signal " + 12];
    build_signal_names();
    if (number < 0 || number >= known_signal_count)
        return nullptr;
    if (signal_names_by_number != nullptr && signal_names_by_number[number] != nullptr)
        return signal_names_by_number[number];
    std::snprintf(unnamed, sizeof unnamed, "Signal %d", number);
    return unnamed;
}

int signal_number_from_name(const char *name)
{
    if (name == nullptr)
        return 0;
    for (const signal_name_entry *e = signal_name_table; e->name != nullptr; e++)
        if (std::strcmp(e->name, name) == 0)
            return e->number;
    return 0;
}

int highest_signal_number()
{
    build_signal_names();
    // The larger of the named count and the description range, less one, so the result exceeds 319
    // only if a named signal number does.
    return (known_signal_count > SIGNAL_DESCRIPTION_COUNT ? known_signal_count
                                                          : SIGNAL_DESCRIPTION_COUNT) -
           1;
}

}  // namespace orv
