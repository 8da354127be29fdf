// Implements driver/spec_functions.h.
// The spec functions about files: tests for readable files (if-exists,
// if-exists-else), changes to the link's list of outputs (replace-outfile,
// remove-outfile), searches of the startfile search path (include,
// find-file, find-plugindir) and the search for a Fortran file to
// pre-include (fortran-preinclude-file).
#include <cstdlib>
#include <cstring>

#include "diagnostics/report.h"
#include "driver/run_state.h"
#include "driver/search_paths.h"
#include "driver/spec_functions.h"
#include "driver/spec_interp.h"
#include "driver/specs_file.h"
#include "platform/files.h"
#include "support/paths.h"
#include "support/strbuild.h"
#include "support/xalloc.h"

namespace orv {

// A function that takes exactly EXPECTED arguments was called with ARGC:
// a malformed spec, which stops the run.
static void require_argument_count(int argc, int expected, const char *function)
{
    // A count below EXPECTED and a count above it each stop the run with their own message; a
    // count equal to EXPECTED returns normally.
    if (argc < expected)
        fatal_error(UNKNOWN_LOCATION, "too few arguments to %%:%s", function);
    if (argc > expected)
        fatal_error(UNKNOWN_LOCATION, "too many arguments to %%:%s", function);
}

// Relative names never count, whatever is on disk, so the answer does not depend on the current
// directory.
static bool is_readable_absolute(const char *name)
{
    return is_absolute_name(name) && moxit_access(name, MOXIT_R_OK) == 0;
}

// Any count other than one gives null, not a fatal error; a non-null answer is the argument text
// itself, which the caller interprets in place.
const char *spec_fn_if_exists(run_state &, int argc, const char **argv)
{
    if (argc == 1 && is_readable_absolute(argv[0]))
        return argv[0];
    return nullptr;
}

const char *spec_fn_if_exists_else(run_state &, int argc, const char **argv)
{
    // A wrong count answers null. Otherwise exactly one of the two texts comes back: FILE when it
    // is an absolute readable name, else ELSE unchanged.
    if (argc != 2)
        return nullptr;
    return is_readable_absolute(argv[0]) ? argv[0] : argv[1];
}

const char *replace_outfile_spec_function(run_state &run, int argc, const char **argv)
{
    require_argument_count(argc, 2, "replace-outfile");
    // Every output name equal to OLD under path_equal is replaced, not only the first, and each
    // gets its own kept copy of NEW. Slots already null are skipped, and a run with no output
    // table does nothing.
    for (int i = 0; run.compilation.output_names != nullptr && i < run.parsed.input_count; i++)
        if (run.compilation.output_names[i] != nullptr &&
            path_equal(run.compilation.output_names[i], argv[0]))
            run.compilation.output_names[i] = keep_spec_text(run, argv[1], std::strlen(argv[1]));
    return nullptr;
}

const char *remove_outfile_spec_function(run_state &run, int argc, const char **argv)
{
    // Matching slots become null rather than being removed, so the table keeps one slot per input.
    require_argument_count(argc, 1, "remove-outfile");
    for (int i = 0; run.compilation.output_names != nullptr && i < run.parsed.input_count; i++)
        if (run.compilation.output_names[i] != nullptr &&
            path_equal(run.compilation.output_names[i], argv[0]))
            run.compilation.output_names[i] = nullptr;
    return nullptr;
}

// The full name of NAME on the startfile search path (read access, multilib
// directories included): a new text, or null.
static char *locate_startfile(run_state &run, const char *name)
{
    // The caller owns the returned text and must release it with free.
    return locate_file_on_prefixes(run.installation, &run.installation.startfile_search_path, name,
                                   MOXIT_R_OK, true);
}

const char *include_spec_function(run_state &run, int argc, const char **argv)
{
    // When the name is not on the startfile path, it is handed to load_specs_file exactly as
    // written. free on a null result does nothing.
    require_argument_count(argc, 1, "include");
    char *found = locate_startfile(run, argv[0]);
    load_specs_file(run, found != nullptr ? found : argv[0], false, false);
    std::free(found);
    return nullptr;
}

const char *find_file_spec_function(run_state &run, int argc, const char **argv)
{
    require_argument_count(argc, 1, "find-file");
    char *found = locate_startfile(run, argv[0]);
    // The found name moves to kept storage; an unfound name comes back as the argument itself, so
    // the spec always gets a word.
    return found != nullptr ? keep_spec_result(run, found) : argv[0];
}

const char *find_plugindir_spec_function(run_state &run, int argc, const char **)
{
    // With no "plugin" directory found, the option names the bare word, giving
    // "-iplugindir=plugin".
    require_argument_count(argc, 0, "find-plugindir");
    char *found = locate_startfile(run, "plugin");
    char *option = join_strings("-iplugindir=", found != nullptr ? found : "plugin", nullptr);
    std::free(found);
    return keep_spec_result(run, option);
}

const char *spec_fn_fortran_preinclude_file(run_state &run, int argc, const char **argv)
{
    // A wrong count answers null here, not fatally, so the spec simply inserts nothing.
    if (argc != 3)
        return nullptr;
    const char *option = argv[0];
    const char *file = argv[1];

    // This search path is local and is torn down by clear_search_path before returning. Its
    // prefixes are searched in insertion order: DIRECTORY, then the fixed directory, then the
    // sysroot-based or plain finclude directory.
    search_path preinclude = {nullptr, 0, "preinclude"};
    insert_prefix(run.installation, &preinclude, argv[2], nullptr, 0, 0, 0);
    insert_prefix(run.installation, &preinclude,
                  "/dev/env/MOXDIR/lib/orv/moxit/10/../../../../moxit/include/finclude/", nullptr,
                  0, 0, 0);
    if (run.installation.sysroot != nullptr) {
        size_t length = std::strlen(run.installation.sysroot);
        // One trailing slash is dropped because the fixed part starts with '/': a sysroot "/sys/"
        // becomes "/sys", giving "/sys" + suffix + "/dev/env/MOXDIR/include//finclude/".
        if (length > 0 && run.installation.sysroot[length - 1] == '/')
            length--;
        char *root = strndup_or_exit(run.installation.sysroot, length);
        const char *suffix = run.installation.sysroot_hdrs_suffix != nullptr
                                 ? run.installation.sysroot_hdrs_suffix
                                 : "";
        char *prefix = join_strings(root, suffix, "/dev/env/MOXDIR/include//finclude/", nullptr);
        insert_prefix(run.installation, &preinclude, prefix, "ORV", 0, 0, 0);
        std::free(prefix);
        std::free(root);
    } else {
        insert_prefix(run.installation, &preinclude, "/dev/env/MOXDIR/include//finclude/", nullptr,
                      0, 0, 0);
    }

    // The include search path wins, and the local preinclude path is tried only when it finds
    // nothing. An unfound file answers null.
    char *found = locate_file_on_prefixes(run.installation, &run.installation.include_search_path,
                                          file, MOXIT_R_OK, false);
    if (found == nullptr)
        found = locate_file_on_prefixes(run.installation, &preinclude, file, MOXIT_R_OK, false);
    clear_search_path(&preinclude);
    if (found == nullptr)
        return nullptr;
    // OPTION is joined directly, with nothing between it and the full name, so the spec receives a
    // single word.
    char *result = join_strings(option, found, nullptr);
    std::free(found);
    return keep_spec_result(run, result);
}

}  // namespace orv
