// Implements driver/spec_interp.h.
// Response-file arguments: while a response file is open the arguments go to
// response_words_; closing it writes them (one per line, quoted so that
// they split into the same words again) to a new temporary file and puts the
// argument "@FILE" into the command instead.
#include <cstdio>
#include <cstring>

#include "diagnostics/report.h"
#include "driver/run_state.h"
#include "driver/spec_interp.h"
#include "driver/temp_files.h"
#include "platform/files.h"
#include "support/argv.h"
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

    int delete_file = run_.command_line.save_temps_mode == 0 ? 1 : 0;
    char *name = make_temp_file("", delete_file, delete_file);
    char *at_name = join_strings("@", name, nullptr);
    const char *argument = keep_spec_text(run_, at_name, std::strlen(at_name));
    free(at_name);
    std::FILE *stream = moxit_fopen(name, "w");
    if (stream == nullptr)
        fatal_error(UNKNOWN_LOCATION, "could not open temporary response file %s", name);
    if (argv_write(vector, stream) != 0)
        fatal_error(UNKNOWN_LOCATION, "could not write to temporary response file %s", name);
    if (std::fclose(stream) != 0)
        fatal_error(UNKNOWN_LOCATION, "could not close temporary response file %s", name);
    free(vector);

    push_argument(argument, 0, 0);
    free(name);
}

}  // namespace orv
