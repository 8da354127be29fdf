// The configured default options as switch texts.
#include "driver/configure_options.h"

#include <cstdlib>

#include "driver/named_specs.h"
#include "driver/run_state.h"
#include "driver/spec_interp.h"
#include "options/option_decode.h"
#include "support/assertion.h"
#include "support/block_pool.h"

namespace orv {

// Frees the argument arrays and the entries of the live switch table and
// leaves it empty.
static void empty_switch_table(void)
{
    for (int i = 0; i < switches.count; i++)
        std::free(switches.entries[i].args);
    std::free(switches.entries);
    switches = {};
}

void driver_get_configure_time_options(configure_option_callback callback, void *data)
{
    // A run of its own, which nothing else shares; the switch texts may be
    // on its obstack, so it is released after the callbacks.
    run_state run;
    obstack_setup(&run.storage.driver_obstack, 0, 0, pool_chunk_alloc, pool_chunk_free);
    start_option_obstack();
    empty_switch_table();

    for (const option_default_spec &row : option_default_specs)
        apply_option_default_spec(run, row.name, row.spec);

    for (int i = 0; i < switches.count; i++) {
        ORV_ASSERT(switches.entries[i].text != nullptr);
        callback(switches.entries[i].text, data);
    }

    run.release();
    release_option_obstack();
    empty_switch_table();
}

}  // namespace orv
