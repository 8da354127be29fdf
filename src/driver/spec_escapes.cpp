// The '%'-escapes other than temporary names, switches and conditions.
#include <cstdlib>
#include <cstring>

#include "diagnostics/report.h"
#include "driver/compilers_table.h"
#include "driver/named_specs.h"
#include "driver/run_state.h"
#include "driver/search_paths.h"
#include "driver/spec_interp.h"
#include "driver/switches.h"
#include "driver/temp_files.h"
#include "support/held_blocks.h"
#include "support/strbuild.h"
#include "support/xalloc.h"

namespace orv {

// How deeply named specs may be nested; deeper means a spec refers to itself.
static const int NAMED_SPEC_NESTING_LIMIT = 100;

// How much named-spec text one spec run may expand (each spec counts its
// length and one): specs that each use the one before twice would otherwise
// grow without end.
static const size_t EXPANSION_LIMIT = size_t{8} << 20;

int spec_interpreter::interpret_named_spec(const char *name, const char *text)
{
    // Checked before the counter rises, so a spec that refers to itself stops after 100 nested
    // levels.
    if (run_.interpreter.named_spec_nesting == NAMED_SPEC_NESTING_LIMIT)
        fatal_error(UNKNOWN_LOCATION, "spec %qs is nested too deeply", name);
    if (text == nullptr)
        text = "";
    // The total is never reduced here, so it grows over the whole run. A 10-byte spec adds 11, and
    // an empty spec still adds 1. The limit is 8,388,608 bytes.
    run_.interpreter.spec_expansion_size += std::strlen(text) + 1;
    if (run_.interpreter.spec_expansion_size > EXPANSION_LIMIT)
        fatal_error(UNKNOWN_LOCATION, "spec %qs expands to too much text", name);
    // The spec may be redefined or renamed while it runs (a specs file that
    // it includes), which frees its text: it runs from a copy of its own.
    char *copy = held_copy(run_.storage.held, text);
    // The nesting count is restored before returning even when the spec fails.
    run_.interpreter.named_spec_nesting++;
    int value = interpret(copy, false, nullptr);
    run_.interpreter.named_spec_nesting--;
    drop_held_block(run_.storage.held, copy);
    return value;
}

// %b and %B: the base name of the current input (LENGTH bytes of it) or the
// -save-temps=obj base; with a suffix after it, the name of an output.
void spec_interpreter::append_base_name(size_t length)
{
    // START marks where the derived name begins in the current argument, for note_derived_name. A
    // -save-temps=obj base replaces the input base, and then LENGTH is ignored.
    size_t start = argument_length();
    if (run_.command_line.save_temps_base != nullptr)
        append(run_.command_line.save_temps_base,
               static_cast<size_t>(run_.command_line.save_temps_base_length));
    else
        append(run_.interpreter.input_base_text, length);
    // When compare_debug_mode is negative, the name gets ".gk" after the base.
    if (run_.command_line.compare_debug_mode < 0)
        append_string(".gk");
    note_derived_name(start, argument_length());
    // The argument stays open, so a suffix that follows in the spec joins the same word.
    argument_in_progress_ = 1;
}

// %i with combined inputs: every input of the current compiler's row.
void spec_interpreter::push_combined_inputs()
{
    if (run_.command_line.response_file_given)
        open_response_file();
    for (int i = 0; i < run_.parsed.input_count; i++) {
        input_file_record &input = run_.parsed.input_files[i];
        // Inputs whose language starts with '*' are left out. Each one taken is marked compiled
        // and becomes an argument of its own.
        if ((input.language == nullptr || input.language[0] != '*') &&
            input.compiler == run_.compilation.current_compiler) {
            push_argument(input.name, 0, 0);
            input.compiled = 1;
        }
    }
    if (run_.command_line.response_file_given)
        flush_response_file();
}

// %o: every output name, one argument each.
void spec_interpreter::push_output_names()
{
    if (run_.command_line.response_file_given)
        open_response_file();
    // Names are indexed by input. There is nothing to push when the array is absent, and null
    // entries are skipped.
    for (int i = 0; run_.compilation.output_names != nullptr && i < run_.parsed.input_count; i++)
        if (run_.compilation.output_names[i] != nullptr)
            push_argument(run_.compilation.output_names[i], 0, 0);
    if (run_.command_line.response_file_given)
        flush_response_file();
}

void spec_interpreter::insert_option_vector(const vec<char *> *options)
{
    for (uint32_t i = 0; i < vec_length(options); i++)
        insert_argument((*options)[i]);
}

// %I: the multilib and sysroot options and the system header directories.
void spec_interpreter::emit_include_options()
{
    // The options are inserted in this order: -imultilib, -imultiarch, -iprefix, -isysroot, then
    // the -isystem directories.
    if (run_.installation.multilib_dir != nullptr) {
        insert_argument("-imultilib");
        insert_argument(run_.installation.multilib_dir);
    }
    if (run_.installation.multiarch_dir != nullptr) {
        insert_argument("-imultiarch");
        insert_argument(run_.installation.multiarch_dir);
    }
    if (run_.installation.exec_prefix != nullptr) {
        insert_argument("-iprefix");
        insert_argument(run_.installation.exec_prefix);
    }
    // -isysroot is given when the sysroot was changed, or when both a sysroot and a headers suffix
    // exist; the suffix is appended to the sysroot.
    if (run_.installation.sysroot_changed != 0 ||
        (run_.installation.sysroot != nullptr &&
         run_.installation.sysroot_hdrs_suffix != nullptr)) {
        insert_argument("-isysroot");
        char *root = join_strings(run_.installation.sysroot,
                                  run_.installation.sysroot_hdrs_suffix != nullptr
                                      ? run_.installation.sysroot_hdrs_suffix
                                      : "",
                                  nullptr);
        insert_argument(root);
        free(root);
    }

    // Each include search directory gives "-isystem" followed by that directory with "include"
    // added; 7 is the length of "include".
    dir_option_request request = {"-isystem", "include", 7, false, true, this, &run_.installation};
    walk_prefix_dirs(run_.installation, &run_.installation.include_search_path, false,
                     request.append_length + 1, emit_library_dir_option, &request);

    char *fixed = nullptr;
    request.append = "include-fixed";
    const char *suffix_spec = run_.named_specs.spec_text_sysroot_hdrs_suffix_spec;
    // When a sysroot-headers suffix spec is set, the fixed headers come from "include-fixed/" plus
    // the multilib directory. For example, "32" gives "include-fixed/32" with length 16.
    if (suffix_spec != nullptr && suffix_spec[0] != '\0') {
        fixed = join_strings(
            "include-fixed/",
            run_.installation.multilib_dir != nullptr ? run_.installation.multilib_dir : "",
            nullptr);
        request.append = fixed;
    }
    request.append_length = std::strlen(request.append);
    walk_prefix_dirs(run_.installation, &run_.installation.include_search_path, false,
                     request.append_length + 1, emit_library_dir_option, &request);
    free(fixed);
}

// %x{TEXT}: P is after the 'x'. Null when TEXT is already a linker option
// (the interpretation of this text ends).
static const char *add_linker_option(parsed_state &parsed, const char *spec, const char *p)
{
    // TEXT runs to the first '}', so nested braces are not supported.
    if (*p != '{')
        fatal_error(UNKNOWN_LOCATION, "spec %qs has invalid %<%%x%c%>", spec, *p);
    const char *start = p + 1;
    const char *end = std::strchr(start, '}');
    if (end == nullptr)
        fatal_error(UNKNOWN_LOCATION, "spec %qs invalid", spec);
    size_t length = static_cast<size_t>(end - start);
    // An exact duplicate returns null, which makes interpret_escape end this spec's interpretation
    // with result 0.
    for (uint32_t i = 0; i < vec_length(parsed.linker_options); i++) {
        const char *option = (*parsed.linker_options)[i];
        if (std::strlen(option) == length && std::memcmp(option, start, length) == 0)
            return nullptr;
    }
    append_linker_option(parsed, start, length);
    return end + 1;
}

// %e and %n: the rest of the line from P. Returns the position of its end.
static const char *line_text(const char *p, char **text)
{
    // The copy excludes the newline; the returned position is the '\n' or the terminator.
    const char *end = std::strchr(p, '\n');
    if (end == nullptr)
        end = p + std::strlen(p);
    *text = strndup_or_exit(p, static_cast<size_t>(end - p));
    return end;
}

// %W{...}: the last argument that the braces add is deleted on failure.
const char *spec_interpreter::interpret_output_braces(const char *spec, const char *p)
{
    if (*p != '{')
        fatal_error(UNKNOWN_LOCATION, "spec %qs has invalid %<%%W%c%>", spec, *p);
    // The command length is taken before the braces, to tell whether they added anything.
    uint32_t count = vec_length(command_);
    p = interpret_braced_spec(p + 1);
    if (p == nullptr)
        return nullptr;
    // A word still being built is finished first, so the last argument is complete.
    if (argument_in_progress_ != 0)
        finish_argument();
    // Only the last argument is noted, however many the braces add.
    if (vec_length(command_) != count)
        note_temporary_file(vec_last(command_), 0, 1);
    return p;
}

// %@{...}: the arguments of the braces go into a response file when the
// driver's own command line came through one.
const char *spec_interpreter::interpret_response_braces(const char *spec, const char *p)
{
    if (*p != '{')
        fatal_error(UNKNOWN_LOCATION, "spec %qs has invalid %<%%@%c%>", spec, *p);
    // The response file is flushed even when the braces fail and p is null.
    if (run_.command_line.response_file_given)
        open_response_file();
    p = interpret_braced_spec(p + 1);
    if (run_.command_line.response_file_given)
        flush_response_file();
    return p;
}

// The named spec for the escapes that stand for one.
int spec_interpreter::interpret_builtin_spec(const char *name)
{
    named_spec *spec = find_named_spec(run_.named_specs, name, static_cast<int>(std::strlen(name)));
    // An undefined name interprets as empty text, which still counts one byte toward the expansion
    // limit.
    return interpret_named_spec(name, spec != nullptr ? named_spec_text(spec) : "");
}

const char *spec_interpreter::interpret_escape(const char *spec, const char *p, const char *matched,
                                               int *result)
{
    // P moves past the escape letter. Every case that does not return leaves p after its own text.
    char c = *p++;
    int value = 0;
    switch (c) {
    case '\0':
        fatal_error(UNKNOWN_LOCATION, "spec %qs invalid", spec);

    case '%':
        append_char('%');
        break;

    case '(': {
        const char *name = p;
        // The name runs to ')' or the end. A name that is not found expands to nothing, without
        // any error.
        while (*p != ')' && *p != '\0')
            p++;
        int length = static_cast<int>(p - name);
        named_spec *found = find_named_spec(run_.named_specs, name, length);
        if (found != nullptr) {
            value = interpret_named_spec(found->name, named_spec_text(found));
            // A failing named spec ends the escape at once, with its value passed out below.
            if (value != 0)
                break;
        }
        // Without ')', the interpretation of SPEC ends with result 0, even after the named spec
        // ran.
        if (*p == '\0') {
            *result = 0;
            return nullptr;
        }
        p++;
        break;
    }

    case '1':
        value = interpret_builtin_spec("ckern");
        break;
    case '2':
        value = interpret_builtin_spec("ckernplus");
        break;
    case 'a':
        value = interpret_builtin_spec("asm");
        break;
    case 'A':
        value = interpret_builtin_spec("asm_final");
        break;
    case 'l':
        value = interpret_builtin_spec("link");
        break;
    case 'L':
        value = interpret_builtin_spec("lib");
        break;
    case 'G':
        value = interpret_builtin_spec("liborv");
        break;
    case 'S':
        value = interpret_builtin_spec("startfile");
        break;
    case 'E':
        value = interpret_builtin_spec("endfile");
        break;
    case 'C':
        // The current row's own preprocessor spec takes precedence over the named "cpp" spec.
        if (run_.compilation.current_compiler != nullptr &&
            run_.compilation.current_compiler->cpp_spec != nullptr)
            value = interpret_named_spec("cpp", run_.compilation.current_compiler->cpp_spec);
        else
            value = interpret_builtin_spec("cpp");
        break;

    case 'b':
        append_base_name(run_.interpreter.base_name_length);
        break;
    case 'B':
        append_base_name(run_.interpreter.base_name_with_suffix_length);
        break;

    case 'i':
        // Combined inputs each become a separate argument. A single input is appended to the word
        // being built.
        if (run_.compilation.inputs_combined) {
            push_combined_inputs();
        } else {
            append(run_.interpreter.input_name, run_.interpreter.input_name_length);
            argument_in_progress_ = 1;
        }
        break;

    case 'o':
        push_output_names();
        break;

    case 'O':
        append_string(".o");
        argument_in_progress_ = 1;
        break;

    case 'g':
    case 'u':
    case 'U':
    case 'j':
    case 'm':
    case '|':
        // These temporary-name escapes read their own text after the letter.
        p = append_temp_name(spec, p, c);
        break;

    case '.': {
        // START includes the '.', and the suffix runs to a blank, a '%' or the end. For example,
        // "%.s %i" keeps ".s".
        const char *start = p - 1;
        while (*p != '\0' && *p != ' ' && *p != '%')
            p++;
        suffix_substitution_ = keep_spec_text(run_, start, static_cast<size_t>(p - start));
        break;
    }

    case 'd':
        // These escapes only set flags for the argument being built; nothing is appended here.
        delete_this_argument_ = 2;
        break;
    case 'w':
        arg_is_output_file_ = 1;
        break;
    case 's':
        arg_is_library_file_ = 1;
        break;
    case 'T':
        arg_is_linker_script_ = 1;
        break;
    case 'V':
        set_current_output_name(run_, nullptr);
        break;

    case 'D': {
        // Adds "-L" and each startfile directory, with nothing appended to the directory.
        dir_option_request request = {"-L", nullptr, 0, false, false, this, &run_.installation};
        walk_prefix_dirs(run_.installation, &run_.installation.startfile_search_path, true, 1,
                         emit_library_dir_option, &request);
        break;
    }

    case 'I':
        emit_include_options();
        break;

    case 'R':
        // Nothing is appended when there is no sysroot.
        if (run_.installation.sysroot != nullptr) {
            append_string(run_.installation.sysroot);
            if (run_.installation.sysroot_suffix != nullptr)
                append_string(run_.installation.sysroot_suffix);
        }
        break;

    case 'M':
        // "." stands in the place of a missing multilib OS directory.
        append_string(
            run_.installation.multilib_os_dir != nullptr ? run_.installation.multilib_os_dir : ".");
        break;

    case 'X':
        insert_option_vector(run_.parsed.linker_options);
        break;
    case 'Y':
        insert_option_vector(run_.parsed.assembler_options);
        break;
    case 'Z':
        insert_option_vector(run_.parsed.preprocessor_options);
        break;

    case 'x':
        p = add_linker_option(run_.parsed, spec, p);
        if (p == nullptr) {
            *result = 0;
            return nullptr;
        }
        break;

    case 'e': {
        char *text;
        // The reported text is the rest of the line. The interpretation then ends with -1, so the
        // line is never consumed.
        line_text(p, &text);
        error_at(UNKNOWN_LOCATION, "%s", text);
        free(text);
        *result = -1;
        return nullptr;
    }

    case 'n': {
        char *text;
        p = line_text(p, &text);
        inform(UNKNOWN_LOCATION, "%s", text);
        free(text);
        // The newline is stepped over, so interpretation resumes at the next line.
        if (*p == '\n')
            p++;
        break;
    }

    case '*':
        // Without a matched part this is reported as an error, but interpretation goes on.
        if (matched == nullptr) {
            error_at(UNKNOWN_LOCATION,
                     "spec failure: %<%%*%> has not been initialized by pattern match");
            break;
        }
        if (matched[0] != '\0')
            interpret(matched, true, nullptr);
        // When %* ends a body or the text, a blank is interpreted after it.
        if (*p == '}' || *p == '\0')
            interpret(" ", false, nullptr);
        break;

    case '<':
        // The two forms differ only in the flag passed to remove_switches.
        p = remove_switches(run_.parsed, p, false);
        break;
    case '>':
        p = remove_switches(run_.parsed, p, true);
        break;

    case '{':
        // interpret_braced_spec returns null only when a spec function or a body fails.
        p = interpret_braced_spec(p);
        if (p == nullptr) {
            *result = -1;
            return nullptr;
        }
        break;

    case 'W':
        p = interpret_output_braces(spec, p);
        if (p == nullptr) {
            *result = -1;
            return nullptr;
        }
        break;

    case '@':
        p = interpret_response_braces(spec, p);
        if (p == nullptr) {
            *result = -1;
            return nullptr;
        }
        break;

    case ':':
        p = call_spec_function(p, nullptr, matched);
        if (p == nullptr) {
            *result = -1;
            return nullptr;
        }
        break;

    default:
        // An unknown letter is reported, and interpretation continues after it.
        error_at(UNKNOWN_LOCATION, "spec failure: unrecognized spec option %qc", c);
        break;
    }

    // A nonzero value from a named spec ends the interpretation with that value.
    if (value != 0) {
        *result = value;
        return nullptr;
    }
    return p;
}

}  // namespace orv
