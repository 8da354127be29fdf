// The always-delete and delete-on-failure lists and the routines that delete
// their files.
#include "driver/temp_files.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <new>
#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "diagnostics/report.h"
#include "driver/run_state_process.h"
#include "platform/fatal_signals.h"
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
static temp_file_node *push_unique(std::atomic<temp_file_node *> &list, const char *name)
{
    for (temp_file_node *node = list.load(); node != nullptr; node = node->next)
        if (path_compare(node->name, name) == 0)
            return nullptr;
    temp_file_node *node = new (malloc_or_exit(sizeof(temp_file_node))) temp_file_node{};
    node->name = strdup_or_exit(name);
    char expanded[MOXIT_NAME_MAX];
    node->expanded = moxit_expand_name(name, expanded, sizeof expanded) == 0
                         ? strdup_or_exit(expanded)
                         : nullptr;
    return node;
}

// Records in NODE what is at its name now: a file that a command would
// write in place has its old text kept. A name that cannot be examined
// counts as an existing file.
static void record_found(temp_file_node *node)
{
    node->before = temp_file_node::unknown;
    char target[MOXIT_NAME_MAX];
    if (node->expanded == nullptr || !moxit_output_target(node->expanded, target))
        return;
    node->target = strdup_or_exit(target);
    if (moxit_stat(node->target, &node->status) == 0)
        node->before = temp_file_node::found;
    else if (errno == ENOENT)
        node->before = temp_file_node::absent;
    if (node->before == temp_file_node::found && moxit_s_isreg(node->status.mode))
        moxit_output_keep_text(node->target, &node->kept);
}

void note_temporary_file(const char *name, int always, int on_failure)
{
    fatal_signals_blocked blocked;
    if (temp_file_node *node = always ? push_unique(always_delete_list, name) : nullptr) {
        node->next = always_delete_list.load();
        always_delete_list.store(node);
    }
    if (temp_file_node *node = on_failure ? push_unique(failure_delete_list, name) : nullptr) {
        record_found(node);
        node->next = failure_delete_list.load();
        failure_delete_list.store(node);
    }
}

char *make_temp_file(const char *suffix, int always, int on_failure)
{
    // From the first file on, a fatal signal removes what the run made.
    moxit_arm_fatal_signals();
    fatal_signals_blocked blocked;
    char *name = create_temp_file(suffix);
    if (name == nullptr)
        fatal_error(UNKNOWN_LOCATION, "Cannot create temporary file in %s: %m",
                    choose_temp_directory());
    note_temporary_file(name, always, on_failure);
    return name;
}

static void free_node(temp_file_node *node)
{
    moxit_output_release_text(&node->kept);
    std::free(node->name);
    std::free(node->expanded);
    std::free(node->target);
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
    if (moxit_stat(node->expanded, &status) == 0)
        return moxit_s_isreg(status.mode) ? moxit_remove(node->expanded) : 0;
    return errno != ENOENT && moxit_remove(node->expanded) != 0 && errno != ENOENT ? -1 : 0;
}

// Undoes what the run did at the name of a delete-on-failure NODE: a file
// written in place gets its kept text back; a regular file with one link
// of the process's user that was not there, or is not the file found there,
// goes. Every other file stays: the file found, one that could not be
// examined, one with other names, another user's (which a run writes only
// in place). Neither allocates nor takes a lock.
static int undo_failure_file(const temp_file_node *node)
{
    if (node->kept.copy_fd >= 0) {
        moxit_output_restore_text(&node->kept, node->target);
        return 0;
    }
    moxit_stat_record now;
    if (node->target == nullptr || node->before == temp_file_node::unknown ||
        moxit_stat(node->target, &now) != 0 || !moxit_s_isreg(now.mode) || now.links > 1 ||
        !now.own)
        return 0;
    const moxit_stat_record &then = node->status;
    if (node->before == temp_file_node::found &&
        (then.links > 1 || (then.device == now.device && then.inode == now.inode &&
                            then.size == now.size && then.change_time == now.change_time)))
        return 0;
    return moxit_remove(node->target);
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

void remove_temporary_files()
{
    // Outputs still listed belong to commands that did not all end well (a
    // fatal error ended the run).
    remove_failure_files();
    clear_failure_files();
    delete_temporary_files(always_delete_list);
    release_list(always_delete_list);
}

void clear_temporary_files()
{
    release_list(always_delete_list);
}

void remove_failure_files()
{
    for (const temp_file_node *node = failure_delete_list; node != nullptr; node = node->next)
        if (undo_failure_file(node) != 0 && verbose_flag)
            report_deletion_failure(node->name);
}

void clear_failure_files()
{
    release_list(failure_delete_list);
}

void on_fatal_signal(int sig)
{
    // A stage still running would write on after its files are gone. Once
    // the commands of an input or the link have all ended well the list is
    // empty, and a signal then changes nothing of theirs.
    moxit_end_running_child();
    for (const temp_file_node *node = failure_delete_list.load(); node != nullptr;
         node = node->next)
        undo_failure_file(node);
    for (const temp_file_node *node = always_delete_list.load(); node != nullptr; node = node->next)
        delete_temporary_file(node);
    moxit_resume_fatal_signal(sig);
}

}  // namespace orv
