// The outputs the driver makes, hands to its commands and puts in place.
#include "driver/owned_outputs.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "diagnostics/report.h"
#include "driver/run_state_process.h"
#include "platform/descriptor_io.h"
#include "platform/fatal_signals.h"
#include "platform/files.h"
#include "platform/handed_outputs.h"
#include "platform/output_file.h"

namespace orv {

struct owned_output {
    std::string name;      // as the commands spell it
    bool written = false;  // an earlier command has run with it
    moxit_output out;      // the file made for it; child_fd -1 when none
    int temporary = -1;    // a temporary file of the run, handed as it is
};

// The outputs of the input or link being run, in the order they were named
// (run state: driver/run_state.def).
std::vector<owned_output> owned_outputs;

namespace {

std::vector<owned_output> &owned = owned_outputs;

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
    for (const owned_output &output : owned)
        if (output.name == name)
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
    output.name = name;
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
    owned.push_back(std::move(output));
}

bool hand_owned()
{
    std::vector<moxit_handed_output> handed;
    for (const owned_output &output : owned) {
        int fd = output.temporary >= 0 ? output.temporary : output.out.child_fd;
        if (fd >= 0)
            handed.push_back({output.name.c_str(), fd, output.written});
    }
    return moxit_hand_outputs(handed.data(), handed.size());
}

void close_owned(owned_output &output)
{
    if (output.temporary >= 0)
        moxit_close(output.temporary);
    output.temporary = -1;
    moxit_output_discard(&output.out);
}

}  // namespace

bool own_command_outputs(const char *const *argv)
{
    // "-MF" names the dependency file when given; "-MD" and "-MMD" name it
    // otherwise.
    // What the commands so far wrote is what a later one reads.
    for (owned_output &output : owned)
        output.written = true;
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
        for (owned_output &output : owned) {
            if (output.out.child_fd >= 0 && !moxit_output_commit_children(&output.out)) {
                error_at(UNKNOWN_LOCATION, "cannot write %s: %m", output.name.c_str());
                ok = false;
            }
            close_owned(output);
        }
        owned.clear();
    }
    moxit_hand_outputs(nullptr, 0);
    return ok;
}

void drop_owned_outputs()
{
    {
        moxit_fatal_signals_blocked blocked;
        for (owned_output &output : owned)
            close_owned(output);
        owned.clear();
    }
    moxit_hand_outputs(nullptr, 0);
}

}  // namespace orv
