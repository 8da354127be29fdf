// Implements driver/spec_interp.h.
// Response-file arguments: while a response file is open the arguments go to
// response_words_; closing it writes them (one per line, quoted so that
// they split into the same words again) to a new temporary file and puts the
// argument "@FILE" into the command instead.
#include <cstdio>
#include <cstring>

#include "diagnostics/report.h"
#include "driver/response_files.h"
#include "driver/run_state.h"
#include "driver/spec_interp.h"
#include "support/strbuild.h"
#include "support/xalloc.h"

namespace orv {

void spec_interpreter::open_response_file()
{
    if (inside_response_file_)
        fatal_error(UNKNOWN_LOCATION, "cannot open nested response file");
    inside_response_file_ = true;
}

void spec_interpreter::flush_response_file()
{
    if (!inside_response_file_)
        fatal_error(UNKNOWN_LOCATION, "cannot close nonexistent response file");
    inside_response_file_ = false;
    uint32_t count = vec_length(response_words_);
    if (count == 0)
        return;

    char **vector = static_cast<char **>(malloc_or_exit((count + 1) * sizeof(char *)));
    for (uint32_t i = 0; i < count; i++)
        vector[i] = const_cast<char *>((*response_words_)[i]);
    vector[count] = nullptr;
    response_words_->count = 0;

    char *name = write_response_file(vector, run_.command_line.save_temps_mode == 0);
    free(vector);
    char *at_name = join_strings("@", name, nullptr);
    const char *argument = keep_spec_text(run_, at_name, std::strlen(at_name));
    free(at_name);

    push_argument(argument, 0, 0);
    free(name);
}

}  // namespace orv
