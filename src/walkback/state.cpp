/*
 * Creates the state, walks the stack and answers pc lookups, loading the executable image on first
 * use. walkback_trace_stack runs the unwinder with a context that walkback_visit_frame updates for
 * each frame. When allocation works, each frame goes to walkback_pc_to_line, which calls
 * walkback_load_self. That opens the first candidate executable found and lets pe_load_image
 * install the lookups. A failed load is sticky and refuses all later lookups.
 */
#include <cerrno>
#include <cstdio>
#include <unistd.h>
#include <unwind.h>

#include "walkback/pe_image.h"
#include "walkback/walkback.h"

namespace orv {

namespace {

struct frame_walk_context {
    // Frames still to skip; it starts one above the caller's count so that walkback_trace_stack
    // itself is skipped.
    int skip;
    walkback_state *state;
    walkback_frame_fn frame_fn;
    walkback_error_fn error_fn;
    void *data;
    // The last callback result; a nonzero value stops the walk.
    int ret;
    int can_alloc;
};

}  // namespace

walkback_state *walkback_new_state(const char *file_name, int threaded, walkback_error_fn error_fn,
                                   void *data)
{
    // A local record is passed to the allocator because the real state does not exist yet.
    walkback_state init = {};
    init.file_name = file_name;
    init.threaded = threaded;
    void *block = walkback_get_memory(&init, sizeof(walkback_state), error_fn, data);
    if (block == nullptr)
        return nullptr;
    walkback_state *state = static_cast<walkback_state *>(block);
    *state = init;
    return state;
}

static _Unwind_Reason_Code walkback_visit_frame(_Unwind_Context *unwind_context, void *argument)
{
    frame_walk_context *context = static_cast<frame_walk_context *>(argument);
    int before = 0;
    uintptr_t pc = _Unwind_GetIPInfo(unwind_context, &before);
    // Without the flag the pc is a return address, so one is subtracted to land inside the calling
    // instruction.
    if (before == 0)
        pc--;
    if (context->skip > 0) {
        context->skip--;
        return _URC_NO_REASON;
    }
    if (context->can_alloc)
        context->ret = walkback_pc_to_line(context->state, pc, context->frame_fn, context->error_fn,
                                           context->data);
    else
        context->ret = context->frame_fn(context->data, pc, nullptr, 0, nullptr);
    return context->ret != 0 ? _URC_END_OF_STACK : _URC_NO_REASON;
}

__attribute__((noinline)) int walkback_trace_stack(walkback_state *state, int skip,
                                                   walkback_frame_fn frame_fn,
                                                   walkback_error_fn error_fn, void *data)
{
    frame_walk_context context = {skip + 1, state, frame_fn, error_fn, data, 0, 0};
    // A 4096-byte trial allocation; if it fails, frames are reported with only their pc instead of
    // looking up lines.
    void *probe = walkback_get_memory(state, 4096, nullptr, nullptr);
    if (probe != nullptr) {
        walkback_put_memory(state, probe, 4096, nullptr, nullptr);
        context.can_alloc = 1;
    }
    _Unwind_Backtrace(walkback_visit_frame, &context);
    return context.ret;
}

int walkback_load_self(walkback_state *state, walkback_error_fn error_fn, void *data)
{
    if (state->load_failed) {
        error_fn(data, "failed to read executable information", -1);
        return 0;
    }
    if (state->pc_to_line != nullptr)
        return 1;

    char numbered_name[64];
    // A per-process path, tried last.
    std::snprintf(numbered_name, sizeof numbered_name, "/proc/%ld/object/a.out",
                  static_cast<long>(getpid()));
    const char *candidates[] = {state->file_name, "/proc/self/exe", "/proc/curproc/file",
                                numbered_name};
    for (const char *name : candidates) {
        if (name == nullptr)
            continue;
        int missing;
        int descriptor = walkback_open_readonly(name, error_fn, data, &missing);
        if (descriptor < 0) {
            // A missing file moves on to the next candidate; any other open failure stops the
            // search.
            if (missing)
                continue;
            state->load_failed = 1;
            return 0;
        }
        walkback_pc_to_line_fn function = nullptr;
        // pe_load_image has already closed the descriptor, on success and on failure.
        if (!pe_load_image(state, name, descriptor, error_fn, data, &function)) {
            state->load_failed = 1;
            return 0;
        }
        state->pc_to_line = function;
        return 1;
    }
    if (state->file_name != nullptr)
        error_fn(data, state->file_name, ENOENT);
    else
        error_fn(data, "libwalkback could not find executable to open", 0);
    state->load_failed = 1;
    return 0;
}

int walkback_pc_to_line(walkback_state *state, uintptr_t pc, walkback_frame_fn frame_fn,
                        walkback_error_fn error_fn, void *data)
{
    if (!walkback_load_self(state, error_fn, data) || state->load_failed)
        return 0;
    return state->pc_to_line(state, pc, frame_fn, error_fn, data);
}

int walkback_pc_to_symbol(walkback_state *state, uintptr_t pc, walkback_symbol_fn symbol_fn,
                          walkback_error_fn error_fn, void *data)
{
    if (!walkback_load_self(state, error_fn, data))
        return 0;
    state->pc_to_symbol(state, pc, symbol_fn, error_fn, data);
    return 1;
}

}  // namespace orv
