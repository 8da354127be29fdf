// The always-delete and delete-on-failure lists and the routines that delete
// their files.
#include "driver/temp_files.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "diagnostics/report.h"
#include "driver/owned_outputs.h"
#include "driver/run_state_process.h"
#include "platform/fatal_signals.h"
#include "platform/file_guard.h"
#include "platform/files.h"
#include "platform/output_file.h"
#include "platform/spawn.h"
#include "support/paths.h"
#include "support/strbuild.h"
#include "support/tempfile.h"
#include "support/xalloc.h"

namespace orv {

static_assert(std::atomic<temp_file_node *>::is_always_lock_free);

// Blocks the signals whose handler walks the lists, for its lifetime.
using fatal_signals_blocked = moxit_fatal_signals_blocked;

// Pushes a copy of NAME on LIST unless an equal name is there. The node is
// complete before the head points to it, so that a signal handler walking
// the list never sees a half-made node.
static void push_unique(std::atomic<temp_file_node *> &list, const char *name)
{
    for (temp_file_node *node = list.load(); node != nullptr; node = node->next)
        if (path_compare(node->name, name) == 0)
            return;
    temp_file_node *node = static_cast<temp_file_node *>(malloc_or_exit(sizeof *node));
    node->name = strdup_or_exit(name);
    char expanded[MOXIT_NAME_MAX];
    node->expanded = moxit_expand_name(name, expanded, sizeof expanded) == 0
                         ? strdup_or_exit(expanded)
                         : nullptr;
    node->next = list.load();
    list.store(node);
}

void note_temporary_file(const char *name, int always, int on_failure)
{
    if (always)
        push_unique(always_delete_list, name);
    if (on_failure)
        push_unique(failure_delete_list, name);
}

char *make_temp_file(const char *suffix, int always, int on_failure)
{
    // From the first file on, a fatal signal removes what the run made.
    moxit_arm_fatal_signals(true);
    fatal_signals_blocked blocked;
    char *name = always ? create_guarded_temp_file(suffix) : create_temp_file(suffix);
    if (name == nullptr)
        fatal_error(UNKNOWN_LOCATION, "Cannot create temporary file in %s: %m",
                    choose_temp_directory());
    note_temporary_file(name, always, on_failure);
    return name;
}

static void free_node(temp_file_node *node)
{
    std::free(node->name);
    std::free(node->expanded);
    std::free(node);
}

void forget_temporary_file(const char *name)
{
    // The handler never sees the list while a node is taken out and freed.
    fatal_signals_blocked blocked;
    temp_file_node *previous = nullptr;
    for (temp_file_node *node = always_delete_list.load(); node != nullptr;
         previous = node, node = node->next) {
        if (path_compare(node->name, name) != 0)
            continue;
        if (previous == nullptr)
            always_delete_list.store(node->next);
        else
            previous->next = node->next;
        if (node->expanded != nullptr)
            moxit_unguard_file(node->expanded);
        free_node(node);
        return;
    }
}

// Reports that NAME could not be deleted. At exit after a fatal or an
// internal error the engine has ended the run from inside a report (and a
// fatal error has shut it down), so it takes no further report: the line is
// then written directly, in the form the engine would give it.
static void report_deletion_failure(const char *name)
{
    const diagnostic_engine *engine = global_diagnostic_engine;
    if (diagnostic_engine_started(engine) && engine->lock == 0)
        error_at(UNKNOWN_LOCATION, "%s: %m", name);
    else
        notice_to_stream(stderr, "%s: error: %s: %s\n", program_name, name, errno_text(errno));
}

// Deletes the file of an always-delete NODE, one of the run's own temporary
// files: a regular file, or one that cannot be examined (the unlink then
// says whether it could go). Neither allocates nor takes a lock.
static int delete_temporary_file(const temp_file_node *node)
{
    if (node->expanded == nullptr)
        return 0;
    moxit_stat_record status;
    int result = 0;
    if (moxit_stat(node->expanded, &status) == 0)
        result = moxit_s_isreg(status.mode) ? moxit_remove(node->expanded) : 0;
    else if (errno != ENOENT && moxit_remove(node->expanded) != 0 && errno != ENOENT)
        result = -1;
    if (result == 0)
        moxit_unguard_file(node->expanded);
    return result;
}

static void delete_temporary_files(const temp_file_node *list)
{
    for (const temp_file_node *node = list; node != nullptr; node = node->next)
        if (delete_temporary_file(node) != 0 && verbose_flag)
            report_deletion_failure(node->name);
}

// Unlinks the whole of LIST first and only then frees its nodes, so that a
// signal handler never walks a freed node.
static void release_list(std::atomic<temp_file_node *> &list)
{
    temp_file_node *node = list.exchange(nullptr);
    while (node != nullptr) {
        temp_file_node *next = node->next;
        free_node(node);
        node = next;
    }
}

void remove_run_temporary_files()
{
    delete_temporary_files(always_delete_list);
    release_list(always_delete_list);
}

void remove_temporary_files()
{
    remove_run_temporary_files();
    moxit_release_file_guard();
}

void clear_temporary_files()
{
    for (const temp_file_node *node = always_delete_list.load(); node != nullptr; node = node->next)
        if (node->expanded != nullptr)
            moxit_unguard_file(node->expanded);
    release_list(always_delete_list);
}

void remove_failure_files()
{
    drop_owned_outputs();
}

void clear_failure_files()
{
    drop_owned_outputs();
    release_list(failure_delete_list);
}

void on_fatal_signal(int sig)
{
    // A stage still running would write on after the files are gone. The
    // outputs not yet in place stay as they were: the new files made for
    // them are unnamed, or named temporaries removed here.
    moxit_end_running_child();
    moxit_output_remove_temporaries();
    for (const temp_file_node *node = always_delete_list.load(); node != nullptr; node = node->next)
        delete_temporary_file(node);
    moxit_release_file_guard();
    moxit_resume_fatal_signal(sig);
}

}  // namespace orv
