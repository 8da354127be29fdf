// set_up_specs: the spec environment of the run, in its fixed order of
// steps.
#include "driver/spec_setup.h"

#include <cstdlib>
#include <cstring>

#include "diagnostics/report.h"
#include "driver/compilers_table.h"
#include "driver/multilib.h"
#include "driver/named_specs.h"
#include "driver/process_command.h"
#include "driver/run_state.h"
#include "driver/search_paths.h"
#include "driver/spec_interp.h"
#include "driver/specs_file.h"
#include "driver/switches.h"
#include "options/option_apply.h"
#include "platform/files.h"
#include "support/held_blocks.h"
#include "support/strbuild.h"
#include "support/xalloc.h"

namespace orv {

// The installation's directory of the collection's own files.
static const char STANDARD_EXEC_PREFIX[] = "/dev/env/MOXDIR/lib/orv/";

// The one word that SPEC interprets into, or null; more than one word is
// the error MESSAGE.
static const char *single_spec_word(run_state &run, const char *spec, const char *message)
{
    spec_interpreter interpreter(run);
    // A nonzero result (a reported error or a failed command) yields null with no further message.
    // interpret_fresh ends the argument still in progress, so a spec that expands to "a b" leaves
    // two words here. finish_command is never called, so no command reaches the sink.
    if (interpreter.interpret_fresh(spec, nullptr) != 0)
        return nullptr;
    const vec<const char *> *command = interpreter.command();
    uint32_t count = vec_length(command);
    // More than one word is reported as a plain error, not a fatal one. The caller gets null and
    // keeps its previous setting.
    if (count > 1) {
        error_at(UNKNOWN_LOCATION, message);
        return nullptr;
    }
    // A finished word lives on the driver's obstack, so it outlives this interpreter. An empty
    // expansion gives null, and the caller leaves its field unchanged.
    return count == 1 ? (*command)[0] : nullptr;
}

// Both null and "" count as unset spec texts.
static bool spec_is_set(const char *text)
{
    return text != nullptr && text[0] != '\0';
}

static void add_startfile_prefixes(run_state &run)
{
    const named_specs_state &named = run.named_specs;
    // The run counts as native only when the cross_compile spec text exists and starts with '0'; a
    // null text means cross.
    bool native =
        named.spec_text_cross_compile != nullptr && named.spec_text_cross_compile[0] == '0';
    // The words of startfile_prefix_spec each become a "BINKIT" sysroot prefix. If that
    // interpretation succeeds, every default prefix below is skipped. If it fails, control falls
    // through to the defaults.
    if (spec_is_set(named.spec_text_startfile_prefix_spec)) {
        spec_interpreter interpreter(run);
        if (interpreter.interpret_fresh(named.spec_text_startfile_prefix_spec, nullptr) == 0 &&
            interpreter.interpret(" ", false, nullptr) == 0) {
            const vec<const char *> *command = interpreter.command();
            for (uint32_t i = 0; i < vec_length(command); i++)
                insert_sysroot_prefix(run.installation, (*command)[i], "BINKIT");
            return;
        }
    }
    // A cross run without a sysroot gets no default startfile prefixes at all.
    if (!native && run.installation.sysroot == nullptr)
        return;
    if (spec_is_set(named.spec_text_md_startfile_prefix))
        insert_sysroot_prefix(run.installation, named.spec_text_md_startfile_prefix, "ORV");
    if (spec_is_set(named.spec_text_md_startfile_prefix_1))
        insert_sysroot_prefix(run.installation, named.spec_text_md_startfile_prefix_1, "ORV");
    // With exec_prefix null and machine_suffix "moxit/10/" (set by set_up_specs before this runs),
    // the prefix is STANDARD_EXEC_PREFIX + "moxit/10/../../../". That is three levels up from
    // .../lib/orv/moxit/10/, which is /dev/env/MOXDIR/lib/.
    if (native) {
        char *prefix =
            join_strings(run.installation.exec_prefix != nullptr ? run.installation.exec_prefix
                                                                 : STANDARD_EXEC_PREFIX,
                         run.installation.machine_suffix, "../../../", nullptr);
        insert_prefix(run.installation, &run.installation.startfile_search_path, prefix, nullptr, 1,
                      0, 1);
        free(prefix);
    }
    // These two prefixes are added on every path that gets this far, after the md prefixes, so
    // they are searched after them.
    insert_sysroot_prefix(run.installation, "/dev/env/MOXDIR/lib/", "BINKIT");
    insert_sysroot_prefix(run.installation, "/usr/lib/", "BINKIT");
}

// A heap copy of the live switch table, terminator included.
static switch_table copy_switch_table(const run_state &run)
{
    // The struct copy shares the live entries, so the entries are replaced by a heap copy. Copying
    // capacity + 1 records takes in the terminator slot as well.
    switch_table copy = run.parsed.switches;
    copy.entries = static_cast<switch_record *>(memdup_or_exit(
        run.parsed.switches.entries,
        static_cast<size_t>(run.parsed.switches.capacity + 1) * sizeof(switch_record),
        static_cast<size_t>(run.parsed.switches.capacity + 1) * sizeof(switch_record)));
    return copy;
}

// -fcompare-debug: the second compilation's switch table gets its self spec
// (with the mode negative); the first compilation's table stays live.
static void prepare_compare_debug_tables(run_state &run)
{
    static const char self_spec[] = "%:compare-debug-self-opt()";
    // For a first compilation, the copy taken before any compare-debug self spec becomes the
    // second table. The self spec is then applied with the mode positive to the live table, which
    // becomes the first table. The copy is made live so that the next application edits it.
    if (run.command_line.compare_debug_second == 0) {
        run.parsed.switch_table_second = copy_switch_table(run);
        apply_self_spec(run, self_spec);
        run.parsed.switch_table_first = run.parsed.switches;
        run.parsed.switches = run.parsed.switch_table_second;
        run.parsed.second_table_live = true;
    }
    // The second application runs with save_temps_mode 0 and the mode negated. The saved mode is
    // restored right afterwards.
    int saved_mode = run.command_line.save_temps_mode;
    run.command_line.save_temps_mode = 0;
    run.command_line.compare_debug_mode = -run.command_line.compare_debug_mode;
    apply_self_spec(run, self_spec);
    run.command_line.save_temps_mode = saved_mode;
    // The edited copy is stored as the second table, the mode's sign is restored and the first
    // table is live again. When compare_debug_second is set, only the negated application to the
    // live table happens, and the mode stays negative.
    if (run.command_line.compare_debug_second == 0) {
        run.parsed.switch_table_second = run.parsed.switches;
        run.command_line.compare_debug_mode = -run.command_line.compare_debug_mode;
        run.parsed.switches = run.parsed.switch_table_first;
        run.parsed.second_table_live = false;
    }
}

// A switch is only ever marked, never unmarked, so the order of the specs
// does not change the result. The named specs go first: they name the
// switches that every run has (the driver's own -march= and -mtune=), and
// once every switch is marked the remaining specs are not scanned.
static void mark_all_spec_switches(run_state &run)
{
    const specs_state &specs = run.specs;
    // Named specs are scanned first, then the link command, then each compiler's spec.
    for (named_spec *spec = run.named_specs.spec_list; spec != nullptr; spec = spec->next)
        mark_switches_of_spec(run.parsed, named_spec_text(spec), spec->user_defined);
    mark_switches_of_spec(run.parsed, run.named_specs.link_command, false);
    for (int i = 0; i < specs.compiler_count; i++)
        mark_switches_of_spec(run.parsed, specs.compilers[i].spec, false);
}

void set_up_specs(run_state &run, uint32_t *decoded_count, parsed_option **decoded)
{
    named_specs_state &named = run.named_specs;
    // process_command must run first. It builds the switch table and option values that every
    // later step reads.
    process_command(run, decoded_count, decoded);
    copy_builtin_compilers(run.specs);
    // The machine suffixes are set before any specs file is located. They also feed the native
    // startfile prefix and the exec_prefix rewrite below.
    run.installation.machine_suffix = "moxit/10/";
    run.installation.target_machine_suffix = "moxit/";

    char *specs_file = locate_file_on_prefixes(
        run.installation, &run.installation.startfile_search_path, "specs", MOXIT_R_OK, true);
    // A result equal to the bare name "specs" means it was not found on a prefix. In that case the
    // built-in specs are installed, but only when no named spec exists yet.
    if (specs_file != nullptr && std::strcmp(specs_file, "specs") != 0)
        load_specs_file(run, specs_file, true, false);
    else if (named.spec_list == nullptr)
        install_builtin_specs(named);
    free(specs_file);

    char *target_specs = join_strings(STANDARD_EXEC_PREFIX, run.installation.target_machine_suffix,
                                      "specs", nullptr);
    // A readable target specs file is loaded on top of whatever was loaded before.
    if (moxit_access(target_specs, MOXIT_R_OK) == 0)
        load_specs_file(run, target_specs, true, false);
    free(target_specs);

    for (const option_default_spec &row : option_default_specs)
        apply_option_default_spec(run, row.name, row.spec);
    // The switches that the driver's own self specs add (-pthread) are meant
    // for the compilers proper: valid whether the option table knows them or
    // not.
    int first_self_switch = run.parsed.switches.count;
    for (const char *spec : driver_self_specs)
        apply_self_spec(run, spec);
    for (int i = first_self_switch; i < run.parsed.switches.count; i++)
        run.parsed.switches.entries[i].checked = 1;

    // The md exec prefix is added only for native runs.
    if (named.spec_text_cross_compile != nullptr && named.spec_text_cross_compile[0] == '0' &&
        spec_is_set(named.spec_text_md_exec_prefix))
        insert_prefix(run.installation, &run.installation.exec_search_path,
                      named.spec_text_md_exec_prefix, "ORV", 1, 0, 0);

    // The -no-sysroot-suffix option value skips the sysroot suffix entirely.
    if (spec_is_set(named.spec_text_sysroot_suffix_spec) &&
        active_option_values.x__no_sysroot_suffix == 0) {
        const char *word =
            single_spec_word(run, named.spec_text_sysroot_suffix_spec,
                             "spec failure: more than one argument to %<SYSROOT_SUFFIX_SPEC%>");
        if (word != nullptr)
            run.installation.sysroot_suffix = word;
    }
    if (run.installation.sysroot != nullptr) {
        // A missing link spec becomes just "%(sysroot_spec) ".
        const char *old_link = named.spec_text_link != nullptr ? named.spec_text_link : "";
        char *link = join_strings("%(sysroot_spec) ", old_link, nullptr);
        define_spec(named, "link", link, false);
        free(link);
    }
    if (spec_is_set(named.spec_text_sysroot_hdrs_suffix_spec)) {
        const char *word = single_spec_word(
            run, named.spec_text_sysroot_hdrs_suffix_spec,
            "spec failure: more than one argument to %<SYSROOT_HEADERS_SUFFIX_SPEC%>");
        if (word != nullptr)
            run.installation.sysroot_hdrs_suffix = word;
    }

    // The startfile path is filled here, before the user's specs files are searched on it.
    add_startfile_prefixes(run);

    for (user_specs_file *file = run.command_line.user_specs_files; file != nullptr;
         file = file->next) {
        // The found name is held, so a fatal error inside load_specs_file still frees it. A name
        // that is not found is loaded as given.
        char *found = static_cast<char *>(hold_block(
            run.storage.held,
            locate_file_on_prefixes(run.installation, &run.installation.startfile_search_path,
                                    file->name, MOXIT_R_OK, true)));
        load_specs_file(run, found != nullptr ? found : file->name, false, true);
        drop_held_block(run.storage.held, found);
    }
    // The specs files read now are files that no output may replace.
    check_output_names(run, *decoded_count, *decoded);

    // Every named spec called "self_spec" is applied, and only after the user's specs files, so
    // their definitions count.
    for (named_spec *spec = named.spec_list; spec != nullptr; spec = spec->next)
        if (spec->name_length == 9 && std::strcmp(spec->name, "self_spec") == 0)
            apply_self_spec(run, named_spec_text(spec));

    // The compare-debug tables are prepared after all self specs, so both compilations start from
    // the fully applied switches.
    if (run.command_line.compare_debug_mode != 0)
        prepare_compare_debug_tables(run);

    if (run.installation.exec_prefix != nullptr) {
        // exec_prefix P becomes "Pmoxit/10/". This happens after add_startfile_prefixes has
        // already used the unsuffixed value.
        char *machine_prefix =
            join_strings(run.installation.exec_prefix, "moxit", "/", "10", "/", nullptr);
        std::free(run.installation.exec_prefix);
        run.installation.exec_prefix = machine_prefix;
    }

    // Switches are marked only once every spec text is final, and just before the multilib choice.
    mark_all_spec_switches(run);
    choose_multilib(run);
}

}  // namespace orv
