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

void driver_get_configure_time_options(configure_option_callback callback, void *data)
{
    // A run of its own, which nothing else shares; the switch texts may be
    // on its obstack, so it is released (its switch table with it) after the
    // callbacks.
    run_state run;
    obstack_setup(&run.storage.driver_obstack, 0, 0, pool_chunk_alloc, pool_chunk_free);
    start_option_obstack();

    for (const option_default_spec &row : option_default_specs)
        apply_option_default_spec(run, row.name, row.spec);

    for (int i = 0; i < run.parsed.switches.count; i++) {
        ORV_ASSERT(run.parsed.switches.entries[i].text != nullptr);
        callback(run.parsed.switches.entries[i].text, data);
    }

    run.release();
    release_option_obstack();
}

}  // namespace orv
