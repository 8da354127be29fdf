// Address lookup: the unit whose spans hold the address, its line table and
// function tree (read on first use), the row for the address and the chain
// of inlined calls, reported innermost first.
#include <cstdlib>

#include "walkback/dwarf.h"

namespace orv {

// Orders a PC against a span covering [low, high): -1 below low, 1 at or above high, 0 inside. So
// a span [0x100, 0x200) matches 0x1ff but not 0x200.
static int unit_span_match(const void *key, const void *span)
{
    uint64_t pc = *static_cast<const uint64_t *>(key);
    const unit_span *s = static_cast<const unit_span *>(span);
    if (pc < s->low)
        return -1;
    return pc >= s->high;
}

// Each row covers from its own address up to the next row's address, so the row after the last
// searched one must exist; read_unit keeps that closing row outside line_count. With rows at 0x10
// and 0x18, PC 0x14 matches the first row.
static int line_entry_match(const void *key, const void *entry)
{
    uintptr_t pc = *static_cast<const uintptr_t *>(key);
    const line_entry *row = static_cast<const line_entry *>(entry);
    if (pc < row->address)
        return -1;
    return pc >= row[1].address;
}

// The index of the last span of a run that holds PC, or -1.
static ptrdiff_t find_span(const void *spans, size_t count, size_t size,
                           int (*match)(const void *, const void *), uint64_t pc)
{
    // An empty array returns at once, so a null array pointer never reaches bsearch.
    if (count == 0)
        return -1;
    const void *found = std::bsearch(&pc, spans, count, size, match);
    if (found == nullptr)
        return -1;
    const char *base = static_cast<const char *>(spans);
    size_t index = static_cast<size_t>(static_cast<const char *>(found) - base) / size;
    // bsearch may stop on any matching entry. Stepping forward while the next entry also holds PC
    // returns the latest match of that run in sort order.
    while (index + 1 < count && match(&pc, base + (index + 1) * size) == 0)
        index++;
    return static_cast<ptrdiff_t>(index);
}

// The inlined call inside FUNCTION that holds PC, or null.
static function_info *inlined_call_at(const function_info *function, uint64_t pc)
{
    ptrdiff_t index = find_span(function->nested, function->nested_count, sizeof(function_span),
                                function_span_match, pc);
    return index < 0 ? nullptr : function->nested[index].function;
}

// One callback per inlined level inside FUNCTION, innermost first, each
// with the location inside that level; *FILE and *LINE end as the call site
// of the outermost inlined call. The chain is collected first, so its depth
// costs no machine stack.
static int report_inline_chain(walkback_state *state, uintptr_t pc, const function_info *function,
                               walkback_frame_fn frame_fn, walkback_error_fn error_fn, void *data,
                               const char **file, int *line)
{
    // The first 32 levels live on the stack and deeper ones spill into MORE. The chain is gathered
    // outermost first, since each search starts from the level above it.
    const function_info *local[32];
    walkback_growbuf more = {};
    size_t depth = 0;
    for (function_info *call = inlined_call_at(function, pc); call != nullptr;
         call = inlined_call_at(call, pc)) {
        if (depth < 32) {
            local[depth++] = call;
            continue;
        }
        const function_info **slot = static_cast<const function_info **>(
            growbuf_reserve(state, sizeof(function_info *), error_fn, data, &more));
        // If the spill buffer cannot grow, collection stops and only the levels gathered so far
        // are reported.
        if (slot == nullptr)
            break;
        *slot = call;
        depth++;
    }
    int ret = 0;
    // Walking the chain backward reports the innermost level first and stops at the first nonzero
    // callback result. For f inlining g inlining h, h is reported at the row's location and g at
    // h's call site. That leaves *FILE and *LINE at g's call site inside f.
    while (depth > 0 && ret == 0) {
        depth--;
        const function_info *call =
            depth < 32 ? local[depth] : static_cast<const function_info **>(more.base)[depth - 32];
        ret = frame_fn(data, pc, *file, *line, call->name);
        *file = call->call_file;
        *line = call->call_line;
    }
    walkback_put_memory(state, more.base, more.used + more.spare, error_fn, data);
    return ret;
}

// The result is cached in absolute_name with a release store, so later calls return it directly; a
// unit without a name yields null. An absolute name, or a relative one with no comp_dir, is cached
// as it stands.
static const char *unit_absolute_name(walkback_state *state, cu_record *unit,
                                      walkback_error_fn error_fn, void *data)
{
    if (unit->absolute_name != nullptr || unit->name == nullptr)
        return unit->absolute_name;
    const char *name = unit->name;
    if (!dwarf_name_is_absolute(name) && unit->comp_dir != nullptr) {
        name = walkback_join_path(state, unit->comp_dir, name, error_fn, data);
        // A failed join caches nothing, so a later lookup tries again.
        if (name == nullptr)
            return nullptr;
    }
    __atomic_store_n(&unit->absolute_name, name, __ATOMIC_RELEASE);
    return name;
}

// Reads the unit's line table and function tree and publishes them, the
// line table last; a failed line read leaves the failure mark.
static void read_unit(walkback_state *state, debug_module *module, cu_record *unit,
                      walkback_error_fn error_fn, void *data)
{
    line_program_header header;
    walkback_growbuf rows = {};
    // The failure mark stops later lookups from reading this unit again and lets them step to an
    // overlapping unit.
    if (!read_unit_lines(state, module, unit, &header, error_fn, data, &rows)) {
        __atomic_store_n(&unit->lines, LINE_TABLE_FAILED, __ATOMIC_RELEASE);
        return;
    }
    walkback_growbuf private_buffer = {};
    // With threads, spans go into a buffer local to this call. Without threads, the module's
    // buffer is reused across units and the spans are taken out of it.
    walkback_growbuf *buffer = state->threaded ? &private_buffer : &module->function_buffer;
    function_span *functions = nullptr;
    size_t function_count = 0;
    // A failed or empty function tree still keeps the line table; the unit then has rows but no
    // function names.
    if (read_function_tree(state, module, &header, unit, error_fn, data, buffer) &&
        buffer->used > 0) {
        function_count = buffer->used / sizeof(function_span);
        if (state->threaded) {
            if (growbuf_trim(state, buffer, error_fn, data))
                functions = static_cast<function_span *>(buffer->base);
        } else {
            functions = static_cast<function_span *>(growbuf_detach(state, buffer, error_fn, data));
        }
        // Sorting lets find_span search these spans by bsearch.
        if (functions != nullptr)
            walkback_sort(functions, function_count, sizeof(function_span), function_span_order);
        else
            function_count = 0;
    }
    if (functions == nullptr) {
        // No names: the buffer's spans are dropped (the module's buffer is
        // kept, empty, for the next unit).
        if (state->threaded)
            walkback_put_memory(state, buffer->base, buffer->used + buffer->spare, error_fn, data);
        else {
            buffer->spare += buffer->used;
            buffer->used = 0;
        }
    }
    drop_line_header(state, &header, error_fn, data);
    // The counts and the function array may be stored relaxed because the release store of lines
    // comes after them. A reader that acquire-loads a non-null lines also sees them.
    __atomic_store_n(&unit->function_count, function_count, __ATOMIC_RELAXED);
    __atomic_store_n(&unit->functions, functions, __ATOMIC_RELAXED);
    // The last row only closes the range of the row before it, since line_entry_match reads
    // row[1]. So 5 stored rows give a line_count of 4.
    __atomic_store_n(&unit->line_count, rows.used / sizeof(line_entry) - 1, __ATOMIC_RELAXED);
    __atomic_store_n(&unit->lines, static_cast<line_entry *>(rows.base), __ATOMIC_RELEASE);
}

static int lookup_pc_in_module(walkback_state *state, debug_module *module, uintptr_t pc,
                               walkback_frame_fn frame_fn, walkback_error_fn error_fn, void *data,
                               int *found)
{
    *found = 1;
    // The loop repeats only after this call has just found a unit's line table unreadable. The
    // next pass finds the same span, now marked failed, and steps back past it.
    for (;;) {
        ptrdiff_t index =
            find_span(module->spans, module->span_count, sizeof(unit_span), unit_span_match, pc);
        if (index < 0) {
            *found = 0;
            return 0;
        }
        // Among overlapping spans that hold PC, units whose line table failed are passed over
        // toward earlier spans. With units A and B both holding PC and the search landing on B, a
        // failed B moves the index to A.
        while (index > 0 &&
               __atomic_load_n(&module->spans[index].unit->lines, __ATOMIC_ACQUIRE) ==
                   LINE_TABLE_FAILED &&
               unit_span_match(&pc, &module->spans[index - 1]) == 0)
            index--;
        cu_record *unit = module->spans[index].unit;
        line_entry *lines = __atomic_load_n(&unit->lines, __ATOMIC_ACQUIRE);
        int just_read = 0;
        // A null table means the unit has not been read yet; it is read here on first use.
        if (lines == nullptr) {
            read_unit(state, module, unit, error_fn, data);
            lines = __atomic_load_n(&unit->lines, __ATOMIC_ACQUIRE);
            just_read = 1;
        }
        if (lines == LINE_TABLE_FAILED) {
            if (just_read)
                continue;  // another unit may hold the address
            // A failure already marked, with no earlier overlapping span left to try, reports PC
            // with no file, line or function.
            return frame_fn(data, pc, nullptr, 0, nullptr);
        }

        uintptr_t key = pc;
        const line_entry *row = static_cast<const line_entry *>(
            unit->line_count == 0 ? nullptr
                                  : std::bsearch(&key, lines, unit->line_count, sizeof(line_entry),
                                                 line_entry_match));
        if (row == nullptr)
            return frame_fn(data, pc, unit_absolute_name(state, unit, error_fn, data), 0, nullptr);
        const char *file = row->file_name;
        int line = row->line;
        ptrdiff_t function_index = find_span(unit->functions, unit->function_count,
                                             sizeof(function_span), function_span_match, pc);
        if (function_index < 0)
            return frame_fn(data, pc, file, line, nullptr);
        const function_info *function = unit->functions[function_index].function;
        int ret = report_inline_chain(state, pc, function, frame_fn, error_fn, data, &file, &line);
        if (ret != 0)
            return ret;
        // After the inlined levels, the outermost function is reported at the call site of its
        // outermost inlined call. When nothing is inlined, it is reported at the row's location.
        return frame_fn(data, pc, file, line, function->name);
    }
}

// Tries each loaded module in list order until one has a span holding PC or a callback returns
// nonzero. With no module holding PC, one callback reports PC with no location.
int dwarf_pc_to_line(walkback_state *state, uintptr_t pc, walkback_frame_fn frame_fn,
                     walkback_error_fn error_fn, void *data)
{
    for (debug_module *module = static_cast<debug_module *>(
             __atomic_load_n(&state->pc_to_line_data, __ATOMIC_ACQUIRE));
         module != nullptr; module = __atomic_load_n(&module->next, __ATOMIC_ACQUIRE)) {
        int found;
        int ret = lookup_pc_in_module(state, module, pc, frame_fn, error_fn, data, &found);
        if (ret != 0 || found)
            return ret;
    }
    return frame_fn(data, pc, nullptr, 0, nullptr);
}

}  // namespace orv
