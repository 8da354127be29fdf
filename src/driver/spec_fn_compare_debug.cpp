// Implements driver/spec_functions.h.
// The spec functions of -fcompare-debug, which compiles every input twice
// (the second time with the option that compare_debug_option holds) and
// compares the final-insns dumps of both compilations.
// compare-debug-dump-opt names the dump of each compilation and gives both
// the same random seed; compare-debug-self-opt gives the second compilation
// its options; compare-debug-auxbase-opt gives the second compilation the
// auxiliary base name of the first.
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/report.h"
#include "driver/run_state.h"
#include "driver/spec_functions.h"
#include "driver/spec_interp.h"
#include "platform/descriptor_io.h"
#include "platform/files.h"
#include "support/assertion.h"
#include "support/strbuild.h"
#include "support/xalloc.h"

namespace orv {

// The last word that SPEC interprets into (by an interpreter of its own), or
// null when it gives none. The word lives on the driver's obstack.
static const char *last_word_of(run_state &run, const char *spec)
{
    spec_interpreter interpreter(run);
    interpreter.interpret_fresh(spec, nullptr);
    const vec<const char *> *command = interpreter.command();
    uint32_t count = vec_length(command);
    return count > 0 ? (*command)[count - 1] : nullptr;
}

// A random value for -frandom-seed: 8 bytes of "/dev/urandom", or, when
// that cannot be read or gives 0, the time in milliseconds mixed with the
// process id.
static uint64_t random_seed_value(void)
{
    uint64_t value = 0;
    int fd = moxit_open("/dev/urandom", MOXIT_O_RDONLY);
    if (fd >= 0) {
        if (moxit_read(fd, &value, sizeof value) != static_cast<ssize_t>(sizeof value))
            value = 0;
        moxit_close(fd);
    }
    if (value == 0) {
        timeval now;
        gettimeofday(&now, nullptr);
        uint32_t milliseconds = static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_usec / 1000);
        value = milliseconds ^ static_cast<uint64_t>(static_cast<int64_t>(getpid()));
    }
    return value;
}

const char *compare_debug_dump_opt_spec_function(run_state &run, int argc, const char **)
{
    if (argc > 0)
        fatal_error(UNKNOWN_LOCATION, "too many arguments to %%:compare-debug-dump-opt");

    const char *given = last_word_of(run, "%{fdump-final-insns=*:%*}");
    char *dump_name;
    char *result = nullptr;
    if (given != nullptr && std::strcmp(given, ".") != 0) {
        if (run.command_line.compare_debug_mode == 0)
            return nullptr;
        dump_name = strdup_or_exit(given);
    } else {
        const char *base;
        const char *extension;
        if (given != nullptr) {
            // -fdump-final-insns=. names the dump after the output.
            base = last_word_of(run, "%{o*:%*}%{!o:%{!S:%b%O}%{S:%b.s}}");
            extension = ".gkd";
        } else {
            if (run.command_line.compare_debug_mode == 0)
                return nullptr;
            base = last_word_of(run, "%g.gkd");
            extension = "";
        }
        ORV_ASSERT(base != nullptr);
        dump_name = join_strings(base, extension, nullptr);
        // The result is spec text: the name stays one argument.
        result = spec_literal_word("-fdump-final-insns=", dump_name);
    }

    int which = run.command_line.compare_debug_mode < 0 ? 1 : 0;
    std::free(const_cast<char *>(run.compilation.final_insns_dumps[which]));
    run.compilation.final_insns_dumps[which] = dump_name;

    if (which == 0)
        std::snprintf(run.interpreter.random_seed_text, sizeof run.interpreter.random_seed_text,
                      "%#llx", static_cast<unsigned long long>(random_seed_value()));

    if (run.interpreter.random_seed_text[0] != '\0') {
        char *seeded =
            join_strings("%{!frandom-seed=*:-frandom-seed=", run.interpreter.random_seed_text, "} ",
                         result != nullptr ? result : "", nullptr);
        std::free(result);
        result = seeded;
        if (which == 1)
            run.interpreter.random_seed_text[0] = '\0';
    }
    return result != nullptr ? keep_spec_result(run, result) : nullptr;
}

const char *spec_fn_compare_debug_self_opt(run_state &run, int argc, const char **)
{
    if (argc > 0)
        fatal_error(UNKNOWN_LOCATION, "too many arguments to %%:compare-debug-self-opt");
    if (run.command_line.compare_debug_mode >= 0)
        return nullptr;

    const char *output = last_word_of(run, "%{c|S:%{o*:%*}}");
    std::free(run.interpreter.auxbase_option);
    run.interpreter.auxbase_option =
        output != nullptr ? spec_literal_word("-auxbase-strip ", output) : nullptr;

    return keep_spec_result(
        run,
        join_strings("%<o %<MD %<MMD %<MF* %<MG %<MP %<MQ* %<MT* %<fdump-final-insns=* -w -S -o %j "
                     "%{!fcompare-debug-second:-fcompare-debug-second} ",
                     run.command_line.compare_debug_option != nullptr
                         ? run.command_line.compare_debug_option
                         : "",
                     nullptr));
}

const char *spec_fn_compare_debug_auxbase_opt(run_state &run, int argc, const char **argv)
{
    if (argc == 0)
        fatal_error(UNKNOWN_LOCATION, "too few arguments to %%:compare-debug-auxbase-opt");
    if (argc > 1)
        fatal_error(UNKNOWN_LOCATION, "too many arguments to %%:compare-debug-auxbase-opt");
    if (run.command_line.compare_debug_mode >= 0)
        return nullptr;

    const char *name = argv[0];
    size_t length = std::strlen(name);
    if (length < 3 || std::strcmp(name + length - 3, ".gk") != 0)
        fatal_error(UNKNOWN_LOCATION,
                    "argument to %%:compare-debug-auxbase-opt does not end in %<.gk%>");
    if (run.interpreter.auxbase_option != nullptr)
        return run.interpreter.auxbase_option;
    char *stem = strndup_or_exit(name, length - 3);
    char *result = spec_literal_word("-auxbase ", stem);
    std::free(stem);
    return keep_spec_result(run, result);
}

}  // namespace orv
