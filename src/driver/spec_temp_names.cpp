// Implements driver/spec_interp.h.
// Temporary names (%g, %u, %U, %j, and %m and %| without -pipe): one name
// per suffix for the whole run for %g, a new name at each %u and %j, the last
// %u name again for %U; each name is recorded for deletion when its argument
// ends. Under -save-temps the names are kept files beside the input instead.
#include <cstring>

#include "diagnostics/report.h"
#include "driver/execute.h"
#include "driver/run_state.h"
#include "driver/spec_interp.h"
#include "driver/temp_files.h"
#include "options/option_apply.h"
#include "platform/files.h"
#include "support/held_blocks.h"
#include "support/paths.h"
#include "support/strbuild.h"
#include "support/tempfile.h"
#include "support/xalloc.h"

namespace orv {

static bool is_suffix_char(char c)
{
    return c == '.' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Appends NAME as a kept file (never deleted).
void spec_interpreter::append_kept_name(const char *name, size_t length)
{
    append(name, length);
    delete_this_argument_ = 0;
    argument_in_progress_ = 1;
}

// Appends the kept -save-temps file NAME, an output named after the input.
void spec_interpreter::append_kept_output(const char *name)
{
    size_t start = argument_length();
    append_kept_name(name, std::strlen(name));
    note_derived_name(start, start);
}

// Under -save-temps: true when the candidate NAME (the input's base name and
// the suffix) may be used, i.e. it is not the input itself.
bool spec_interpreter::save_temps_candidate_usable(const char *name)
{
    if (path_compare(name, run_.interpreter.input_name) == 0)
        return false;
    if (run_.interpreter.input_stat_state == 0)
        run_.interpreter.input_stat_state =
            moxit_stat(run_.interpreter.input_name, &run_.interpreter.input_stat) == 0 ? 1 : -1;
    moxit_stat_record candidate;
    if (run_.interpreter.input_stat_state < 0 || moxit_stat(name, &candidate) != 0)
        return true;
    return candidate.device != run_.interpreter.input_stat.device ||
           candidate.inode != run_.interpreter.input_stat.inode;
}

// The entry of the run's list for SUFFIX (SUFFIX_LENGTH bytes and a NUL)
// and UNIQUE, made or renewed as the escape asks.
static temp_name_entry *temp_name_for(interpreter_state &shared, const char *suffix,
                                      int suffix_length, int unique, bool reuse, bool echo_only)
{
    temp_name_entry *entry = shared.temp_name_list;
    for (; entry != nullptr; entry = entry->next)
        if (entry->suffix_length == suffix_length && entry->unique == unique &&
            std::memcmp(entry->suffix, suffix, static_cast<size_t>(suffix_length)) == 0)
            break;
    if (entry != nullptr && reuse)
        return entry;
    // The file is made before the list changes, so that a fatal error in
    // making it leaves every entry whole for the run's release. The file
    // itself is deleted at the end of the run, whatever the arguments hold
    // around its name ("-Wl,%g.map:1", "-o%g.s"). A run that only shows its
    // commands runs none, and so makes no file: it shows a name made as a
    // file's would be, which nothing holds.
    char *file_name = echo_only ? temp_file_name(suffix) : make_temp_file(suffix, 1, 0);
    if (entry != nullptr) {
        free(const_cast<char *>(entry->file_name));  // the arguments hold copies
    } else {
        entry = static_cast<temp_name_entry *>(malloc_or_exit(sizeof(temp_name_entry)));
        entry->suffix = strndup_or_exit(suffix, static_cast<size_t>(suffix_length));
        entry->suffix_length = suffix_length;
        entry->unique = unique;
        entry->next = shared.temp_name_list;
        shared.temp_name_list = entry;
    }
    entry->file_name = file_name;
    entry->file_name_length = static_cast<int>(std::strlen(file_name));
    return entry;
}

const char *spec_interpreter::append_temp_name(const char *spec, const char *p, char letter)
{
    bool use_pipes = active_option_values.x_pipe != 0;
    if (letter == '|' && use_pipes) {
        append_char('-');
        delete_this_argument_ = 0;
        argument_in_progress_ = 1;
    }
    if ((letter == '|' || letter == 'm') && use_pipes) {
        while (is_suffix_char(*p))
            p++;
        if (p[0] == '%' && p[1] == 'O')
            p += 2;
        return p;
    }
    if (letter == 'j' && run_.command_line.save_temps_mode == 0) {
        moxit_stat_record status;
        if (moxit_stat("/dev/null", &status) == 0 && !moxit_s_isdir(status.mode) &&
            moxit_access("/dev/null", MOXIT_W_OK) == 0) {
            append_kept_name("/dev/null", 9);
            return p;
        }
    }

    const char *start = p;
    while (is_suffix_char(*p))
        p++;
    const char *end = p;
    bool object_suffix = p[0] == '%' && p[1] == 'O';
    if (object_suffix) {
        p += 2;
        if (is_suffix_char(*p))
            fatal_error(UNKNOWN_LOCATION, "spec %qs has invalid %<%%0%c%>", spec, *p);
    }
    // Made once nothing but making the file can end the run before it is
    // freed; held across that.
    char *suffix = strndup_or_exit(start, static_cast<size_t>(end - start));
    if (object_suffix) {
        char *with_object = join_strings(suffix, ".o", nullptr);
        free(suffix);
        suffix = with_object;
    }
    if (run_.command_line.compare_debug_mode < 0) {
        char *with_gk = join_strings(".gk", suffix, nullptr);
        free(suffix);
        suffix = with_gk;
    }

    if (run_.command_line.save_temps_base != nullptr) {
        char *name = asprintf_or_exit("%.*s%s", run_.command_line.save_temps_base_length,
                                      run_.command_line.save_temps_base, suffix);
        append_kept_output(name);
        free(name);
        free(suffix);
        return p;
    }
    if (run_.command_line.save_temps_mode != 0) {
        char *base =
            strndup_or_exit(run_.interpreter.input_base_text, run_.interpreter.base_name_length);
        char *name = join_strings(base, suffix, nullptr);
        free(base);
        bool usable = save_temps_candidate_usable(name);
        if (usable)
            append_kept_output(name);
        free(name);
        if (usable) {
            free(suffix);
            return p;
        }
    }

    int unique = letter == 'u' || letter == 'U' || letter == 'j' ? 1 : 0;
    bool reuse = letter != 'u' && letter != 'j';
    hold_block(run_.storage.held, suffix);
    bool echo_only = run_.command_line.echo_only_count != 0;
    temp_name_entry *entry = temp_name_for(
        run_.interpreter, suffix, static_cast<int>(std::strlen(suffix)), unique, reuse, echo_only);
    drop_held_block(run_.storage.held, suffix);
    append(entry->file_name, static_cast<size_t>(entry->file_name_length));
    argument_in_progress_ = 1;
    return p;
}

}  // namespace orv
