/*
 * Decides from the current stack limit whether to ask for a larger soft limit, and then asks;
 * stack_limit_wanted does the arithmetic alone, so raise_stack_limit only reads, decides and
 * writes.
 */
#include "support/stack_limit.h"

namespace orv {

bool stack_limit_wanted(const moxit_rlimit *current, uint32_t preferred, moxit_rlimit *wanted)
{
    if (current->rlim_cur == MOXIT_RLIM_INFINITY || current->rlim_cur >= preferred)
        return false;
    const bool hard_finite = current->rlim_max != MOXIT_RLIM_INFINITY;
    if (hard_finite && current->rlim_max <= current->rlim_cur)
        return false;
    wanted->rlim_max = current->rlim_max;
    // Example: soft 8 MiB, hard 16 MiB and preferred 64 MiB give 16 MiB; with an infinite hard
    // limit the same call gives 64 MiB.
    wanted->rlim_cur = hard_finite && preferred > current->rlim_max ? current->rlim_max : preferred;
    return true;
}

void raise_stack_limit(uint32_t preferred)
{
    moxit_rlimit current;
    moxit_rlimit wanted;
    if (moxit_getrlimit(MOXIT_RLIMIT_STACK, &current) != 0)
        return;
    if (stack_limit_wanted(&current, preferred, &wanted))
        moxit_setrlimit(MOXIT_RLIMIT_STACK, &wanted);
}

}  // namespace orv
