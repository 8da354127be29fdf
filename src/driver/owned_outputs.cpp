// The outputs the driver makes, hands to its commands and puts in place.
#include "driver/owned_outputs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "diagnostics/report.h"
#include "driver/run_state_process.h"
#include "platform/descriptor_io.h"
#include "platform/fatal_signals.h"
#include "platform/files.h"
#include "platform/handed_outputs.h"
#include "platform/output_file.h"
#include "support/vec.h"
#include "support/xalloc.h"

namespace orv {

struct owned_output {
    char *name = nullptr;  // as the commands spell it (owned)
    bool written = false;  // an earlier command has run with it
    moxit_output out;      // the file made for it; child_fd -1 when none
    int temporary = -1;    // a temporary file of the run, handed as it is
};

// The outputs of the input or link being run, in the order they were named
// (run state: driver/run_state.def).
vec<owned_output> *owned_outputs = nullptr;

namespace {

vec<owned_output> *&owned = owned_outputs;

// True when NAME is on LIST.
bool listed(const temp_file_node *list, const char *name)
{
    for (const temp_file_node *node = list; node != nullptr; node = node->next)
        if (std::strcmp(node->name, name) == 0)
            return true;
    return false;
}

bool is_owned(const char *name)
{
    for (uint32_t i = 0; i < vec_length(owned); i++)
        if (std::strcmp((*owned)[i].name, name) == 0)
            return true;
    return false;
}

// Makes the file for NAME, once: a temporary file of the run is opened to be
// written in place; any other name gets a new file that is put in place
// later.
void own(const char *name)
{
    if (*name == '\0' || is_owned(name))
        return;
    owned_output output;
    output.name = strdup_or_exit(name);
    char host[MOXIT_NAME_MAX];
    if (listed(always_delete_list.load(), name)) {
        if (moxit_expand_name(name, host, sizeof host) == 0)
            output.temporary = moxit_open_to_hand(host);
    } else if (moxit_expand_name(name, host, sizeof host) != 0 ||
               !moxit_output_open_for_children(host, &output.out)) {
        // The command meets the same trouble and reports it.
        output.out = {};
    }
    moxit_fatal_signals_blocked blocked;
    vec_push(owned, output);
}

bool hand_owned()
{
    vec<moxit_handed_output> *handed = nullptr;
    for (uint32_t i = 0; i < vec_length(owned); i++) {
        const owned_output &output = (*owned)[i];
        int fd = output.temporary >= 0 ? output.temporary : output.out.child_fd;
        if (fd >= 0)
            vec_push(handed, {output.name, fd, output.written});
    }
    bool ok =
        moxit_hand_outputs(handed != nullptr ? handed->address() : nullptr, vec_length(handed));
    int saved = errno;
    vec_free(handed);
    errno = saved;
    return ok;
}

void close_owned(owned_output &output)
{
    if (output.temporary >= 0)
        moxit_close(output.temporary);
    output.temporary = -1;
    moxit_output_discard(&output.out);
    std::free(output.name);
    output.name = nullptr;
}

}  // namespace

bool own_command_outputs(const char *const *argv)
{
    // "-MF" names the dependency file when given; "-MD" and "-MMD" name it
    // otherwise.
    // What the commands so far wrote is what a later one reads.
    for (uint32_t i = 0; i < vec_length(owned); i++)
        (*owned)[i].written = true;
    bool dependency_file_given = false;
    for (const char *const *arg = argv + 1; *arg != nullptr; arg++)
        if (std::strncmp(*arg, "-MF", 3) == 0)
            dependency_file_given = true;
    // The outputs of the input or the link, named in the command or not (a
    // program's default name).
    for (const temp_file_node *node = failure_delete_list.load(); node != nullptr;
         node = node->next)
        own(node->name);
    for (const char *const *arg = argv + 1; *arg != nullptr; arg++) {
        const char *word = *arg;
        const char *next = arg[1];
        if (listed(always_delete_list.load(), word))
            own(word);
        if (next == nullptr)
            continue;
        if (std::strcmp(word, "-o") == 0 || std::strcmp(word, "-MF") == 0 ||
            (!dependency_file_given &&
             (std::strcmp(word, "-MD") == 0 || std::strcmp(word, "-MMD") == 0)))
            own(next);
    }
    for (const char *const *arg = argv + 1; *arg != nullptr; arg++)
        if (std::strncmp(*arg, "-MF", 3) == 0 && (*arg)[3] != '\0')
            own(*arg + 3);
    return hand_owned();
}

bool place_owned_outputs()
{
    bool ok = true;
    {
        moxit_fatal_signals_blocked blocked;
        for (uint32_t i = 0; i < vec_length(owned); i++) {
            owned_output &output = (*owned)[i];
            if (output.out.child_fd >= 0 && !moxit_output_commit_children(&output.out)) {
                error_at(UNKNOWN_LOCATION, "cannot write %s: %m", output.name);
                ok = false;
            }
            close_owned(output);
        }
        vec_free(owned);
    }
    moxit_hand_outputs(nullptr, 0);
    return ok;
}

void drop_owned_outputs()
{
    {
        moxit_fatal_signals_blocked blocked;
        for (uint32_t i = 0; i < vec_length(owned); i++)
            close_owned((*owned)[i]);
        vec_free(owned);
    }
    moxit_hand_outputs(nullptr, 0);
}

}  // namespace orv
