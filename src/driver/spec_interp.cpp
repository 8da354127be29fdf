// The interpreter's main loop, and how arguments and commands end.
#include "driver/spec_interp.h"

#include <cstdlib>
#include <cstring>

#include "diagnostics/report.h"
#include "driver/env_manager.h"
#include "driver/process_command.h"
#include "driver/run_state.h"
#include "driver/search_paths.h"
#include "driver/temp_files.h"
#include "options/option_apply.h"
#include "support/assertion.h"
#include "support/held_blocks.h"
#include "support/paths.h"
#include "support/xalloc.h"

namespace orv {

namespace {

// A new storage, the innermost of the run's live storages.
spec_interpreter_storage *take_storage(run_state &run)
{
    // calloc gives every field of the new storage a zero starting value, including empty command
    // and response-word vectors.
    auto *storage = static_cast<spec_interpreter_storage *>(
        calloc_or_exit(1, sizeof(spec_interpreter_storage)));
    obstack_setup(&storage->argument, 0, 0, malloc_or_exit, std::free);
    // Storages form a list through outer with the newest at the head, so nested interpreters sit
    // in front of the ones that made them.
    storage->outer = run.interpreter.live_storages;
    run.interpreter.live_storages = storage;
    return storage;
}

// The argument obstack is released entirely, so nothing built in this storage survives it.
void free_storage(spec_interpreter_storage *storage)
{
    vec_free(storage->command);
    vec_free(storage->response_words);
    obstack_release_to(&storage->argument, nullptr);
    std::free(storage);
}

}  // namespace

void release_interpreter_storages(spec_interpreter_storage **live)
{
    // Innermost storages go first, and the list head is left null when the loop ends.
    while (spec_interpreter_storage *storage = *live) {
        *live = storage->outer;
        free_storage(storage);
    }
}

spec_interpreter::spec_interpreter(run_state &run)
    : run_(run), storage_(take_storage(run)), command_(storage_->command),
      response_words_(storage_->response_words), argument_(storage_->argument)
{
}

// The storage is unlinked wherever it sits in the list, not only at the head. It must still be in
// the list, or the search runs off the end.
spec_interpreter::~spec_interpreter()
{
    spec_interpreter_storage **link = &run_.interpreter.live_storages;
    while (*link != storage_)
        link = &(*link)->outer;
    *link = storage_->outer;
    free_storage(storage_);
}

void spec_interpreter::append(const char *text, size_t length)
{
    obstack_grow(&argument_, text, length);
}

void spec_interpreter::append_string(const char *text)
{
    append(text, std::strlen(text));
}

void spec_interpreter::append_char(char c)
{
    obstack_1grow(&argument_, c);
}

size_t spec_interpreter::argument_length() const
{
    return obstack_object_size(&argument_);
}

void spec_interpreter::push_argument(const char *text, int delete_always, int delete_on_failure)
{
    // Inside a response file, words go to the response-word vector instead of the command. Either
    // vector gets room for four words on its first push.
    vec<const char *> *&buffer = inside_response_file_ ? response_words_ : command_;
    if (buffer == nullptr)
        vec_reserve_exact(buffer, 4);
    vec_push(buffer, text);
    // A run that only shows its commands makes none of the files they name,
    // so none of them is the run's to delete.
    if (run_.command_line.echo_only_count != 0)
        delete_always = 0;
    // For a word such as "-fdump=/tmp/x.o", the file noted is the text after the last '=', which
    // is "/tmp/x.o". A word with no '=', or one not starting with '-', is noted whole.
    if (delete_always != 0 || delete_on_failure != 0) {
        const char *name = text;
        if (text[0] == '-' && std::strchr(text, '=') != nullptr)
            name = std::strrchr(text, '=') + 1;
        note_temporary_file(name, delete_always, delete_on_failure);
    }
}

const char *keep_spec_text(run_state &run, const char *text, size_t length)
{
    obstack *kept = &run.storage.driver_obstack;
    // TEXT need not be terminated: LENGTH bytes are copied, a zero byte is added, and the result
    // is finished as its own object in the driver obstack.
    obstack_grow0(kept, text, length);
    return static_cast<const char *>(obstack_finish(kept));
}

// The full name of TEXT on the startfile search path, kept with the other
// arguments; null when it is not found.
const char *spec_interpreter::locate_startfile(const char *text)
{
    char *full = locate_file_on_prefixes(
        run_.installation, &run_.installation.startfile_search_path, text, MOXIT_R_OK, true);
    if (full == nullptr)
        return nullptr;
    const char *copy = keep_spec_text(run_, full, std::strlen(full));
    // The search result is heap memory, so only the kept copy survives.
    free(full);
    return copy;
}

void spec_interpreter::note_derived_name(size_t start, size_t base_end)
{
    // The offsets refer to the argument under construction. A start of -1 means no derived name,
    // which start_new_command and finish_argument both restore.
    derived_name_start_ = static_cast<int>(start);
    derived_name_base_end_ = static_cast<int>(base_end);
}

void spec_interpreter::finish_argument()
{
    // The argument is copied out to kept storage before the obstack object is freed, so the next
    // argument starts empty while TEXT stays valid.
    size_t length = obstack_object_size(&argument_);
    const char *text =
        keep_spec_text(run_, static_cast<const char *>(obstack_base(&argument_)), length);
    obstack_free(&argument_, obstack_finish(&argument_));
    // Every output the driver names after an input is final here, however
    // the spec built it.
    if (derived_name_start_ >= 0 && length > static_cast<size_t>(derived_name_base_end_))
        refuse_output_naming_input(run_, text + derived_name_start_);
    derived_name_start_ = -1;
    // A library word that is not found on the startfile path stays as written.
    if (arg_is_library_file_ != 0) {
        const char *full = locate_startfile(text);
        if (full != nullptr)
            text = full;
    }
    if (arg_is_linker_script_ != 0) {
        const char *full = locate_startfile(text);
        // An unfound script drops this argument and clears the in-progress mark, so no "--script"
        // word is pushed either.
        if (full == nullptr) {
            error_at(UNKNOWN_LOCATION,
                     "unable to locate default linker script %qs in the library search paths",
                     text);
            argument_in_progress_ = 0;
            return;
        }
        // "--script" goes in as a separate word, immediately before the script's full name.
        push_argument("--script", 0, 0);
        text = full;
    }
    // delete_this_argument_ marks the file for deletion always, and an output-file argument is
    // deleted only when the run fails.
    push_argument(text, delete_this_argument_, arg_is_output_file_);
    if (arg_is_output_file_ != 0)
        set_current_output_name(run_, text);
    argument_in_progress_ = 0;
}

void spec_interpreter::end_argument_in_progress()
{
    if (argument_in_progress_ != 0)
        finish_argument();
}

// True when the last argument of the command is exactly "|".
bool spec_interpreter::command_ends_in_pipe() const
{
    return !vec_is_empty(command_) && std::strcmp(vec_last(command_), "|") == 0;
}

void spec_interpreter::start_new_command()
{
    vec_truncate(command_, 0);
    vec_truncate(response_words_, 0);
    obstack_free(&argument_, obstack_finish(&argument_));
    argument_in_progress_ = 0;
    delete_this_argument_ = 0;
    arg_is_output_file_ = 0;
    arg_is_library_file_ = 0;
    arg_is_linker_script_ = 0;
    command_reads_pipe_ = 0;
    derived_name_start_ = -1;
}

// A newline: the command ends and runs, or under -pipe goes on over the line
// break after a "|".
int spec_interpreter::end_command_at_newline()
{
    // A command cannot end inside a spec function's arguments (a specs file
    // may write such a newline).
    if (run_.interpreter.spec_function_depth != 0)
        fatal_error(UNKNOWN_LOCATION, "newline in the arguments of a spec function");
    // The pending argument is finished first, so a trailing "|" word is visible to the test below.
    end_argument_in_progress();
    if (command_ends_in_pipe()) {
        // Under -pipe the command stays open across the newline and is marked as reading the pipe;
        // nothing is sent yet.
        if (active_option_values.x_pipe != 0) {
            command_reads_pipe_ = 1;
            return 0;
        }
        // Without -pipe, a trailing "|" is dropped before the command is sent.
        vec_pop(command_);
    }
    // A nonzero result from the sink is returned immediately, and the command is not reset.
    int value = send_command();
    if (value != 0)
        return value;
    start_new_command();
    return 0;
}

// HUBLINK_ORV_OPTIONS is exported and a non-empty command goes to the
// command sink, never from inside a spec function's arguments.
int spec_interpreter::send_command()
{
    // The export happens even when the command is empty and nothing runs.
    export_switches_for_children(run_);
    if (vec_is_empty(command_))
        return 0;
    ORV_ASSERT(run_.interpreter.spec_function_depth == 0);
    return run_.interpreter.command_sink(run_, command_);
}

int spec_interpreter::interpret(const char *spec, bool inside_switch, const char *matched)
{
    // An empty literal still makes an argument, and within a spec function's arguments it is
    // finished at once so the handler receives an empty word.
    if (inside_switch && spec[0] == '\0') {
        argument_in_progress_ = 1;
        if (run_.interpreter.spec_function_depth != 0)
            finish_argument();
        return 0;
    }

    const char *p = spec;
    while (*p != '\0') {
        char c = *p++;
        // Inside a switch, every character is literal, blanks and '%' included.
        if (inside_switch) {
            append_char(c);
            argument_in_progress_ = 1;
            continue;
        }
        switch (c) {
        case '\n': {
            int value = end_command_at_newline();
            if (value != 0)
                return value;
            break;
        }
        // "|" ends the current word and starts a new one. In "a | b" it becomes its own word, but
        // in "a|b" the words are "a" and "|b".
        case '|':
            end_argument_in_progress();
            append_char('|');
            argument_in_progress_ = 1;
            break;
        // A blank also clears the flags that applied to the word it ends, so they never carry over
        // to the next word.
        case ' ':
        case '\t':
            end_argument_in_progress();
            delete_this_argument_ = 0;
            arg_is_output_file_ = 0;
            arg_is_library_file_ = 0;
            arg_is_linker_script_ = 0;
            break;
        // A backslash at the very end of the text is dropped.
        case '\\':
            // The next character is ordinary, whatever it is.
            if (*p != '\0') {
                append_char(*p++);
                argument_in_progress_ = 1;
            }
            break;
        case '%': {
            int result = 0;
            // A null return from interpret_escape stops interpretation with the result it set.
            p = interpret_escape(spec, p, matched, &result);
            if (p == nullptr)
                return result;
            break;
        }
        default:
            append_char(c);
            argument_in_progress_ = 1;
            break;
        }
    }

    // At any nonzero depth, each interpreted text finishes its own last word; this includes a spec
    // function's result, which therefore never joins the text that follows it.
    if (run_.interpreter.spec_function_depth != 0)
        end_argument_in_progress();
    return 0;
}

int spec_interpreter::interpret_fresh(const char *spec, const char *matched)
{
    // The expansion bound counts from the outermost run.
    interpreter_state &shared = run_.interpreter;
    // The expansion size is reset only when the outermost run starts, so nested runs count against
    // the same bound.
    if (shared.spec_run_depth++ == 0)
        shared.spec_expansion_size = 0;
    start_new_command();
    suffix_substitution_ = nullptr;
    // A specs file included while the spec runs may replace the text (the
    // link command, a compilers-table row): it runs from a copy of its own.
    char *copy = held_copy(run_.storage.held, spec);
    int result = interpret(copy, false, matched);
    drop_held_block(run_.storage.held, copy);
    // The last word is finished here, but the command is not sent; run does that through
    // finish_command.
    end_argument_in_progress();
    shared.spec_run_depth--;
    return result;
}

int spec_interpreter::finish_command()
{
    // A trailing "|" at the end of the spec has no next command to feed, so it is dropped.
    if (command_ends_in_pipe())
        vec_pop(command_);
    return send_command();
}

int spec_interpreter::run(const char *spec)
{
    int result = interpret_fresh(spec, nullptr);
    if (result != 0)
        return result;
    return finish_command();
}

// The interpreter's storage is released when it goes out of scope, after the run returns.
int run_spec(run_state &run, const char *spec)
{
    spec_interpreter interpreter(run);
    return interpreter.run(spec);
}

void spec_interpreter::insert_argument(const char *text)
{
    // TEXT becomes exactly one word: "a b" stays "a b", and an empty text gives an empty word. The
    // blank then ends that word.
    interpret(text, true, nullptr);
    interpret(" ", false, nullptr);
}

void select_input_file(run_state &run, const char *name)
{
    interpreter_state &shared = run.interpreter;
    shared.input_name = name;
    shared.input_name_length = std::strlen(name);
    shared.input_base_text = path_basename(name);
    shared.base_name_with_suffix_length = std::strlen(shared.input_base_text);
    shared.base_name_length = shared.base_name_with_suffix_length;
    shared.input_suffix_text = "";
    // The scan stops before index 0, so a leading dot never starts a suffix. ".bashrc" keeps its
    // whole name and an empty suffix, while "foo.tar.gz" gives the base "foo.tar" and the suffix
    // "gz".
    for (size_t i = shared.base_name_length; i-- > 1;) {
        if (shared.input_base_text[i] == '.') {
            shared.base_name_length = i;
            shared.input_suffix_text = shared.input_base_text + i + 1;
            break;
        }
    }
    shared.input_stat_state = 0;
}

void set_current_output_name(run_state &run, const char *text)
{
    // The name is ignored when there is no output table or the current input index is out of
    // range.
    if (run.compilation.output_names != nullptr && run.compilation.current_input_index >= 0 &&
        run.compilation.current_input_index < run.parsed.input_count)
        run.compilation.output_names[run.compilation.current_input_index] = text;
}

}  // namespace orv
