// Implements driver/spec_interp.h.
// Switches in specs: whether a saved switch is live (later switches cancel
// earlier ones), inserting a switch into a command, removing switches with
// %< and %>, the walk that marks every switch a spec names as checked, and
// the directory options of %D and %I.
#include <cstring>

#include "driver/run_state.h"
#include "driver/search_paths.h"
#include "driver/spec_interp.h"
#include "driver/switches.h"
#include "support/paths.h"
#include "support/strbuild.h"
#include "support/xalloc.h"

namespace orv {

// Cancels switch INDEX: not live from now on. MARK_CHECKED decides whether
// it also counts as checked.
static bool cancel_switch(switch_record &record, bool mark_checked)
{
    if (mark_checked)
        record.checked = 1;
    record.live_flags = SWITCH_FALSE;
    return false;
}

bool switch_is_live(parsed_state &parsed, int index, int prefix_length)
{
    switch_record &record = parsed.switches.entries[index];
    if (record.live_flags != 0)
        return (record.live_flags & SWITCH_LIVE) != 0 &&
               (record.live_flags & (SWITCH_FALSE | SWITCH_IGNORE_PERMANENTLY)) == 0;
    if (prefix_length == 0 || prefix_length == 1)
        return true;

    const char *name = record.text;
    switch (name[0]) {
    case 'O':
        for (int i = index + 1; i < parsed.switches.count; i++)
            if (parsed.switches.entries[i].text[0] == 'O')
                return cancel_switch(record, true);
        break;
    case 'W':
    case 'f':
    case 'g':
    case 'm':
        if (std::strncmp(name + 1, "no-", 3) == 0) {
            for (int i = index + 1; i < parsed.switches.count; i++) {
                const char *later = parsed.switches.entries[i].text;
                if (later[0] == name[0] && std::strcmp(later + 1, name + 4) == 0)
                    return cancel_switch(record, record.recognized != 0);
            }
        } else {
            for (int i = index + 1; i < parsed.switches.count; i++) {
                const char *later = parsed.switches.entries[i].text;
                if (later[0] == name[0] && std::strncmp(later + 1, "no-", 3) == 0 &&
                    std::strcmp(later + 4, name + 1) == 0)
                    return cancel_switch(record, record.recognized != 0);
            }
        }
        break;
    default:
        break;
    }
    record.live_flags = SWITCH_LIVE;
    return true;
}

void spec_interpreter::emit_switch(int index, bool omit_first_word)
{
    switch_record &record = run_.parsed.switches.entries[index];
    if ((record.live_flags & SWITCH_IGNORE) != 0)
        return;
    // Each word is interpreted as one text: inside a spec function's
    // arguments every interpreted text ends its word.
    if (!omit_first_word) {
        char *word = join_strings("-", record.text, nullptr);
        interpret(word, true, nullptr);
        free(word);
    }
    if (record.args != nullptr) {
        for (const char **arg = record.args; *arg != nullptr; arg++) {
            interpret(" ", false, nullptr);
            if (suffix_substitution_ == nullptr) {
                interpret(*arg, true, nullptr);
                continue;
            }
            // The argument's suffix (a last '.' after the last separator)
            // is replaced by the substitution. A name derived so from the -o
            // name while one of several inputs is compiled is the input's
            // own instead (compile_loop.h).
            size_t length = std::strlen(*arg);
            size_t kept = length;
            for (size_t i = length; i-- > 0;) {
                char c = (*arg)[i];
                if (is_dir_separator(c))
                    break;
                if (c == '.') {
                    kept = i;
                    break;
                }
            }
            char *stem =
                run_.compilation.input_output_base != nullptr && std::strcmp(record.text, "o") == 0
                    ? strdup_or_exit(run_.compilation.input_output_base)
                    : strndup_or_exit(*arg, kept);
            char *word = join_strings(stem, suffix_substitution_, nullptr);
            size_t start = argument_length();
            interpret(word, true, nullptr);
            note_derived_name(start, start);
            free(word);
            free(stem);
        }
    }
    interpret(" ", false, nullptr);
    record.checked = 1;
}

const char *remove_switches(parsed_state &parsed, const char *p, bool keep_for_driver)
{
    const char *name = p;
    while (*p != '\0' && *p != ' ' && *p != '\t')
        p++;
    size_t length = static_cast<size_t>(p - name);
    bool prefix = length > 0 && name[length - 1] == '*';
    if (prefix)
        length--;
    unsigned flags = keep_for_driver ? SWITCH_IGNORE | SWITCH_KEEP_FOR_DRIVER : SWITCH_IGNORE;
    for (int i = 0; i < parsed.switches.count; i++) {
        switch_record &record = parsed.switches.entries[i];
        if (std::strncmp(record.text, name, length) == 0 &&
            (prefix || record.text[length] == '\0')) {
            record.live_flags |= flags;
            if (record.recognized != 0)
                record.checked = 1;
        }
    }
    return p;
}

static bool is_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '+' || c == '=' || c == ',' || c == '.' || c == '@';
}

const char *mark_spec_switches_valid(parsed_state &parsed, const char *p, bool user_defined)
{
    for (;;) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p == '!')
            p++;
        while (*p == ' ' || *p == '\t')
            p++;
        bool suffix_test = false;
        if (*p == '.' || *p == ',') {
            suffix_test = true;
            p++;
        }
        const char *name = p;
        while (is_name_char(*p))
            p++;
        size_t length = static_cast<size_t>(p - name);
        bool starred = false;
        if (*p == '*') {
            starred = true;
            p++;
        }
        while (*p == ' ' || *p == '\t')
            p++;

        if (!suffix_test) {
            for (int i = 0; i < parsed.switches.count; i++) {
                switch_record &record = parsed.switches.entries[i];
                if (std::strncmp(record.text, name, length) == 0 &&
                    (starred || record.text[length] == '\0') &&
                    (record.recognized != 0 || user_defined))
                    record.checked = 1;
            }
        }

        if (*p == '\0')
            return p;
        if (p[1] == '\0')
            return p + 1;
        char stop = *p++;
        if (stop == '&' || stop == '|')
            continue;
        if (stop != ':')
            return p;
        // The specs are long: step from one '%' to the next with the C
        // library's scan.
        while (*(p += std::strcspn(p, "%;}")) == '%') {
            p++;
            if (*p == '{' || *p == '<')
                p = mark_spec_switches_valid(parsed, p + 1, user_defined);
            else if ((p[0] == 'W' || p[0] == '@') && p[1] == '{')
                p = mark_spec_switches_valid(parsed, p + 2, user_defined);
        }
        if (*p == '\0')
            return p;
        if (*p == '}')
            return p + 1;
        p++;
        if (*p == '\0')
            return p;
    }
}

// Whether every switch is known to be valid already, so that marking more
// cannot change anything.
static bool every_switch_checked(const parsed_state &parsed)
{
    for (int i = 0; i < parsed.switches.count; i++)
        if (parsed.switches.entries[i].checked == 0)
            return false;
    return true;
}

void mark_switches_of_spec(parsed_state &parsed, const char *spec, bool user_defined)
{
    if (spec == nullptr || every_switch_checked(parsed))
        return;
    const char *p = spec;
    while ((p = std::strchr(p, '%')) != nullptr) {
        p++;
        if (*p == '{' || *p == '<')
            p = mark_spec_switches_valid(parsed, p + 1, user_defined);
        else if ((p[0] == 'W' || p[0] == '@') && p[1] == '{')
            p = mark_spec_switches_valid(parsed, p + 2, user_defined);
    }
}

void *emit_library_dir_option(char *directory, void *data)
{
    const dir_option_request *request = static_cast<const dir_option_request *>(data);
    if (request->omit_relative && !is_absolute_name(directory))
        return nullptr;
    size_t length = std::strlen(directory);
    if (request->append_length != 0) {
        std::memcpy(directory + length, request->append, request->append_length);
        directory[length + request->append_length] = '\0';
    }
    if (!path_is_directory(*request->installation, directory, true))
        return nullptr;

    spec_interpreter &interpreter = *request->interpreter;
    if (request->separate_options)
        interpreter.insert_argument(request->option);
    size_t end = std::strlen(directory);
    char removed = '\0';
    if (request->append_length == 0 && end > 0 && is_dir_separator(directory[end - 1])) {
        removed = directory[end - 1];
        directory[end - 1] = '\0';
    }
    // The option and a joined directory are interpreted as one text: inside
    // a spec function's arguments every interpreted text ends its word.
    char *word = join_strings(request->separate_options ? "" : request->option, directory, nullptr);
    interpreter.insert_argument(word);
    free(word);
    if (removed != '\0')
        directory[end - 1] = removed;
    return nullptr;
}

}  // namespace orv
