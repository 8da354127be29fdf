// Pruning a decoded command line: an option cancelled by a later option of
// its negation cycle is dropped, and only the last "-fdiagnostics-color="
// stays, moved to the front so that it takes effect before anything is
// reported.
#include <cstdlib>

#include "options/option_decode.h"
#include "support/xalloc.h"

namespace orv {

// Whether the record takes part in cancelling: a real option without errors
// other than the wrong language, in a negation cycle, and not a joined option
// (unless it rejects negation and is its own negation).
static bool cancellation_candidate(const parsed_option *record)
{
    if (record->errors & ~OPTERR_WRONG_LANGUAGE)
        return false;
    if (record->code >= option_count)
        return false;
    const option_descriptor *row = &option_table[record->code];
    if (row->negation_code < 0)
        return false;
    if ((row->class_flags & OPTCLASS_JOINED) &&
        !((row->bits & OPTBIT_NO_NEGATIVE) && uint32_t(row->negation_code) == record->code))
        return false;
    return true;
}

uint32_t prune_decoded_options(parsed_option *decoded, uint32_t count)
{
    // From the end: every candidate marks the members of its negation cycle
    // (itself included), which cancels the earlier records of those options.
    // A cycle is marked at once, so each is walked at most once.
    bool *cancelled = static_cast<bool *>(calloc_or_exit(option_count, sizeof(bool)));
    bool *keep = static_cast<bool *>(malloc_or_exit(count == 0 ? 1 : count));
    uint32_t last_color = 0;
    for (uint32_t i = count; i-- > 1;) {
        parsed_option *record = &decoded[i];
        keep[i] = true;
        if (!(record->errors & ~OPTERR_WRONG_LANGUAGE) && record->code == OPT_fdiagnostics_color_) {
            keep[i] = false;
            if (last_color == 0)
                last_color = i;
            continue;
        }
        if (!cancellation_candidate(record))
            continue;
        if (cancelled[record->code]) {
            keep[i] = false;
            continue;
        }
        uint32_t member = record->code;
        do {
            cancelled[member] = true;
            member = uint32_t(option_table[member].negation_code);
        } while (member != record->code);
    }

    uint32_t kept = 1;
    if (last_color != 0) {
        parsed_option color = decoded[last_color];
        for (uint32_t i = 1; i < count; i++) {
            if (keep[i])
                decoded[kept++] = decoded[i];
        }
        // The color record goes first: shift the kept records up by one.
        for (uint32_t i = kept; i > 1; i--)
            decoded[i] = decoded[i - 1];
        decoded[1] = color;
        kept++;
    } else {
        for (uint32_t i = 1; i < count; i++) {
            if (keep[i])
                decoded[kept++] = decoded[i];
        }
    }
    std::free(keep);
    std::free(cancelled);
    return kept;
}

}  // namespace orv
