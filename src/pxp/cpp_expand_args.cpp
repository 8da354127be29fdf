// Macro invocations: collecting and pre-expanding the arguments,
// stringifying them, and substituting them into the replacement list.

#include <cstdlib>
#include <cstring>

#include "pxp/cpp_expand.h"
#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_lex_stream.h"
#include "pxp/cpp_macro.h"
#include "pxp/cpp_macro_def.h"
#include "pxp/cpp_macro_record.h"
#include "pxp/cpp_pool.h"
#include "pxp/cpp_report.h"
#include "pxp/cpp_session.h"
#include "support/assertion.h"
#include "support/xalloc.h"

namespace orv {

pool_buffer *tokens_buffer_new(cpp_session *reader, unsigned count, location_t **locations)
{
    size_t tokens = size_t(count) * sizeof(lexed_token *);
    bool tracking = reader->settings.track_macro_expansion != 0;
    pool_buffer *buffer =
        get_pool_buffer(reader, tokens + (tracking ? size_t(count) * sizeof(location_t) : 0));
    *locations = tracking ? reinterpret_cast<location_t *>(buffer->base + tokens) : nullptr;
    return buffer;
}

unsigned tokens_buffer_count(const pool_buffer *buffer)
{
    return unsigned((buffer->cursor - buffer->base) / sizeof(lexed_token *));
}

const lexed_token **tokens_buffer_add(cpp_session *reader, pool_buffer *buffer,
                                      location_t *locations, const lexed_token *token,
                                      location_t virtual_location, location_t definition,
                                      expansion_line_map *map, unsigned index)
{
    const unsigned char *end =
        locations != nullptr ? reinterpret_cast<unsigned char *>(locations) : buffer->limit;
    ORV_ASSERT_IN(buffer->cursor + sizeof(lexed_token *) <= end, "tokens_buff_add_token");
    const lexed_token **slot = reinterpret_cast<const lexed_token **>(buffer->cursor);
    if (locations != nullptr)
        locations[tokens_buffer_count(buffer)] =
            map != nullptr ? linemap_set_macro_token(reader->line_table, map, index,
                                                     virtual_location, definition)
                           : virtual_location;
    *slot = token;
    pool_commit(buffer, sizeof(lexed_token *));
    return slot;
}

// Drops the last token of BUFFER.
static void tokens_buffer_remove_last(pool_buffer *buffer)
{
    buffer->cursor -= sizeof(lexed_token *);
}

static const lexed_token **tokens_buffer_last(pool_buffer *buffer)
{
    return buffer->cursor == buffer->base
               ? nullptr
               : reinterpret_cast<const lexed_token **>(buffer->cursor) - 1;
}

// __VA_OPT__ tracking.

void va_opt_tracker_init(va_opt_tracker *tracker, cpp_session *reader, bool variadic,
                         macro_argument *argument)
{
    *tracker = {reader, argument, variadic, false, 0, VA_OPT_ERROR, 0};
}

static const char va_opt_paste_at_end[] = "'##' cannot appear at either end of __VA_OPT__";

int va_opt_tracker_update(va_opt_tracker *tracker, const lexed_token *token)
{
    if (!tracker->variadic)
        return VA_OPT_INCLUDE;
    cpp_session *reader = tracker->reader;
    if (token->kind == TOKEN_NAME && token->value.name.node == reader->spec_va_opt) {
        if (tracker->state > 0) {
            cpp_report_at(reader, CPP_DL_ERROR, token->location,
                          "__VA_OPT__ may not appear in a __VA_OPT__");
            return VA_OPT_ERROR;
        }
        tracker->state = 1;
        tracker->location = token->location;
        return VA_OPT_BEGIN;
    }
    if (tracker->state == 1) {
        if (token->kind != OP_OPEN_PAREN) {
            cpp_report_at(reader, CPP_DL_ERROR, tracker->location,
                          "__VA_OPT__ must be followed by an open parenthesis");
            return VA_OPT_ERROR;
        }
        tracker->state = 2;
        if (tracker->decision == VA_OPT_ERROR) {
            macro_argument *argument = tracker->argument;
            tracker->decision = argument == nullptr ? VA_OPT_INCLUDE : VA_OPT_DROP;
            if (argument != nullptr) {
                expand_argument(reader, argument);
                for (unsigned i = 0; i < argument->expanded_count; i++)
                    if (argument->expanded[i]->kind != TOKEN_PADDING) {
                        tracker->decision = VA_OPT_INCLUDE;
                        break;
                    }
            }
        }
        return VA_OPT_DROP;
    }
    if (tracker->state >= 2) {
        if (tracker->state == 2 && token->kind == OP_PASTE) {
            cpp_report_at(reader, CPP_DL_ERROR, token->location, va_opt_paste_at_end);
            return VA_OPT_ERROR;
        }
        if (tracker->state == 2)
            tracker->state++;
        bool was_paste = tracker->last_was_paste;
        tracker->last_was_paste = token->kind == OP_PASTE;
        if (token->kind == OP_OPEN_PAREN) {
            tracker->state++;
        } else if (token->kind == OP_CLOSE_PAREN && --tracker->state == 2) {
            tracker->state = 0;
            if (was_paste) {
                cpp_report_at(reader, CPP_DL_ERROR, token->location, va_opt_paste_at_end);
                return VA_OPT_ERROR;
            }
            return VA_OPT_END;
        }
        return tracker->decision;
    }
    return VA_OPT_INCLUDE;
}

bool va_opt_tracker_completed(va_opt_tracker *tracker)
{
    if (tracker->variadic && tracker->state != 0) {
        cpp_report_at(tracker->reader, CPP_DL_ERROR, tracker->location, "unterminated __VA_OPT__");
        return false;
    }
    return true;
}

// Argument collection.

// Appends TOKEN to the chain of pragma buffers *FIRST (newest last).
static void add_pragma_token(cpp_session *reader, pool_buffer **first, const lexed_token *token)
{
    pool_buffer *last = *first;
    while (last != nullptr && last->next != nullptr)
        last = last->next;
    if (last == nullptr || pool_room(last) < sizeof token) {
        size_t size =
            last == nullptr ? 32 * sizeof(lexed_token *) : 2 * size_t(last->cursor - last->base);
        pool_buffer *fresh = get_pool_buffer(reader, size);
        if (last == nullptr)
            *first = fresh;
        else
            last->next = fresh;
        last = fresh;
    }
    memcpy(pool_take(last, sizeof token), &token, sizeof token);
}

// The slot of a token-pointer array that the next read takes its token
// from, when that read takes exactly that token from the current context and
// leaves the context in place: it has a token left, and it is not a comment
// that a directive reads past. *LOCATION is then the slot's virtual location
// when locations are tracked (null when they are not). Null otherwise.
static const lexed_token **borrowable_slot(cpp_session *reader, location_t **location)
{
    const token_context *context = reader->context;
    *location = nullptr;
    if (context->previous == nullptr || context->kind == CONTEXT_DIRECT ||
        context->first.pointer == context->last.pointer || context_holds_tokens(context))
        return nullptr;
    if (reader->state.in_directive && (*context->first.pointer)->kind == TOKEN_COMMENT)
        return nullptr;
    if (reader->settings.track_macro_expansion) {
        if (context->kind != CONTEXT_TRACKED ||
            context->macro.tracking->virtual_locations == nullptr)
            return nullptr;
        *location = context->macro.tracking->current;
    }
    return context->first.pointer;
}

// The argument being collected: its tokens so far are either borrowed from
// a context's array or copied to SLOTS, reserved at the cursor of BUFFER.
struct argument_collector {
    cpp_session *reader;
    pool_buffer *buffer;
    const lexed_token **slots;
    const lexed_token **borrowed;  // the tokens so far, when borrowed
    location_t *borrowed_locations;
    token_nesting borrowed_nesting;
    macro_argument *argument;
    unsigned count;
    unsigned locations_allocated;
};

// How the tokens at SLOT of CONTEXT's array nest, when that is known.
static token_nesting nesting_at(const token_context *context, const lexed_token **slot)
{
    if (context->nesting.next == nullptr)
        return {nullptr, nullptr};
    size_t offset = size_t(slot - context->nesting_base);
    return {context->nesting.next + offset, context->nesting.blocked + offset};
}

// Whether reading TOKEN from a context hands it on as it is, no macro
// being disabled and expansion prevented.
static bool read_as_is(const lexed_token *token)
{
    return token->kind != TOKEN_PADDING && token->kind != TOKEN_COMMENT &&
           token->kind != TOKEN_PRAGMA && token->kind != TOKEN_PRAGMA_EOL &&
           token->kind != TOKEN_EOF && !(token->flags & TF_PASTE_LEFT) &&
           !(token->kind == OP_HASH && (token->flags & TF_LINE_START));
}

// The nesting of the COUNT tokens at FIRST, or none when they hold no "(".
static token_nesting make_nesting(const lexed_token **first, unsigned count)
{
    unsigned i = 0;
    while (i < count && first[i]->kind != OP_OPEN_PAREN)
        i++;
    if (i == count)
        return {nullptr, nullptr};
    uint32_t *next =
        static_cast<uint32_t *>(calloc_or_exit(2 * size_t(count) + 1, sizeof(uint32_t)));
    uint32_t *blocked = next + count;
    // The open groups, each by the index of its last separator.
    uint32_t *open = static_cast<uint32_t *>(malloc_or_exit(count * sizeof(uint32_t)));
    unsigned depth = 0;
    for (i = 0; i < count; i++) {
        token_kind kind = first[i]->kind;
        if ((kind == OP_COMMA || kind == OP_CLOSE_PAREN) && depth > 0) {
            next[open[depth - 1]] = i - open[depth - 1];
            if (kind == OP_COMMA)
                open[depth - 1] = i;
            else
                depth--;
        } else if (kind == OP_OPEN_PAREN) {
            open[depth++] = i;
        }
        blocked[i + 1] = blocked[i] + (read_as_is(first[i]) ? 0 : 1);
    }
    free(open);
    return {next, blocked};
}

// Takes the whole argument after the separator just read, SEPARATOR, as one
// borrowed run when the context it came from knows how its tokens nest and
// reading them one by one would hand each on as it is (none blocked and no
// macro disabled). With REST, the argument is a variadic one that takes
// the commas up to the ")". So nested invocations take their arguments in
// time that does not grow with the argument's length.
static void take_whole_argument(argument_collector *collector, const lexed_token *separator,
                                bool rest)
{
    cpp_session *reader = collector->reader;
    token_context *context = reader->context;
    if (context->nesting.next == nullptr || context->macro_contexts != 0)
        return;
    location_t *location;
    const lexed_token **slot = borrowable_slot(reader, &location);
    if (slot == nullptr || slot == context->nesting_base ||
        (separator != nullptr ? slot[-1] != separator : slot[-1]->kind != OP_OPEN_PAREN))
        return;
    const lexed_token **base = context->nesting_base;
    size_t start = size_t(slot - base);
    size_t end = start - 1 + context->nesting.next[start - 1];
    if (end == start - 1)
        return;
    while (rest && base[end]->kind == OP_COMMA && context->nesting.next[end] != 0)
        end += context->nesting.next[end];
    if (end == start || base + end >= context->last.pointer ||
        context->nesting.blocked[end] != context->nesting.blocked[start])
        return;
    unsigned count = unsigned(end - start);
    collector->borrowed = slot;
    collector->borrowed_locations = location;
    collector->borrowed_nesting = nesting_at(context, slot);
    collector->count = count;
    context->first.pointer = base + end;
    if (context->kind == CONTEXT_TRACKED && context->macro.tracking->virtual_locations != nullptr)
        context->macro.tracking->current += count;
}

// Room for NEED copied tokens (and their locations when tracking).
static void argument_room(argument_collector *collector, unsigned need)
{
    collector->buffer =
        pool_reserve_after(collector->reader, collector->buffer, need * sizeof(lexed_token *));
    collector->slots = reinterpret_cast<const lexed_token **>(collector->buffer->cursor);
    if (collector->reader->settings.track_macro_expansion &&
        need > collector->locations_allocated) {
        collector->locations_allocated = need + collector->locations_allocated + 50;
        collector->argument->virtual_locations = static_cast<location_t *>(
            realloc_or_exit(collector->argument->virtual_locations,
                            collector->locations_allocated * sizeof(location_t)));
    }
}

// Copies the borrowed tokens so far, while their context is still there.
static void stop_borrowing(argument_collector *collector)
{
    if (collector->borrowed == nullptr)
        return;
    argument_room(collector, collector->count + 2);
    memcpy(collector->slots, collector->borrowed, collector->count * sizeof(lexed_token *));
    if (collector->borrowed_locations != nullptr)
        memcpy(collector->argument->virtual_locations, collector->borrowed_locations,
               collector->count * sizeof(location_t));
    collector->borrowed = nullptr;
}

// Keeps the token arrays of the current context when the next read pops it
// (it has no token left) while an argument of the invocation, ARGS of
// PARAMS, is borrowed from them: its buffers join the chain after BASE,
// given back with the arguments. Collection goes on past a context's end
// when the invocation's arguments end in the text after it.
static void keep_borrowed_arrays(cpp_session *reader, pool_buffer *base, const macro_argument *args,
                                 unsigned params)
{
    token_context *context = reader->context;
    if (context->previous == nullptr || context->buffer == nullptr ||
        context->kind == CONTEXT_DIRECT || context->first.pointer != context->last.pointer)
        return;
    bool borrowed = false;
    for (unsigned i = 0; i < params && !borrowed; i++)
        borrowed = args[i].borrowed;
    if (!borrowed)
        return;
    pool_buffer *last = context->buffer;
    while (last->next != nullptr)
        last = last->next;
    last->next = base->next;
    base->next = context->buffer;
    context->buffer = nullptr;
}

pool_buffer *collect_macro_arguments(cpp_session *reader, ident_node *node, location_t location,
                                     pool_buffer **pragmas, unsigned *argument_count)
{
    macro_record *macro = node->value.macro;
    unsigned params = macro->param_count > 0 ? macro->param_count : 1;
    bool tracking = reader->settings.track_macro_expansion != 0;
    pool_buffer *base_buffer = get_pool_buffer(reader, params * (200 + sizeof(macro_argument)));
    macro_argument *args = reinterpret_cast<macro_argument *>(base_buffer->base);
    memset(args, 0, params * sizeof(macro_argument));
    pool_commit(base_buffer, params * sizeof(macro_argument));
    vec_push(reader->argument_sets, argument_set{base_buffer, params});

    argument_collector collector = {
        reader, base_buffer, nullptr, nullptr, nullptr, {nullptr, nullptr}, nullptr, 0, 0};
    unsigned argc = 0;
    const lexed_token *token;
    do {
        unsigned paren_depth = 0;
        argc++;
        macro_argument *arg = &args[argc <= params ? argc - 1 : params - 1];
        if (!arg->borrowed) {
            free(arg->virtual_locations);
            free(const_cast<uint32_t *>(arg->nesting.next));
        }
        arg->virtual_locations = nullptr;
        arg->nesting = {nullptr, nullptr};
        arg->borrowed = false;
        collector.argument = arg;
        collector.slots = reinterpret_cast<const lexed_token **>(collector.buffer->cursor);
        collector.borrowed = nullptr;
        collector.borrowed_locations = nullptr;
        collector.count = 0;
        collector.locations_allocated = 0;
        take_whole_argument(&collector, argc == 1 ? nullptr : token,
                            macro->variadic && argc == macro->param_count);
        for (;;) {
            location_t *slot_location;
            const lexed_token **slot = borrowable_slot(reader, &slot_location);
            if (collector.borrowed != nullptr && slot != collector.borrowed + collector.count)
                stop_borrowing(&collector);
            keep_borrowed_arrays(reader, base_buffer, args, params);
            const token_context *context = reader->context;
            location_t location;
            token = cpp_next_token_with_location(reader, &location);
            bool from_slot = slot != nullptr && reader->context == context &&
                             context->first.pointer == slot + 1 && token == *slot &&
                             (slot_location == nullptr || location == *slot_location);
            if (!from_slot)
                stop_borrowing(&collector);
            if (token->kind == TOKEN_PADDING) {
                if (collector.count == 0)
                    continue;
            } else if (token->kind == OP_OPEN_PAREN) {
                paren_depth++;
            } else if (token->kind == OP_CLOSE_PAREN) {
                if (paren_depth-- == 0)
                    break;
            } else if (token->kind == OP_COMMA) {
                if (paren_depth == 0 && !(macro->variadic && argc == macro->param_count))
                    break;
            } else if (token->kind == TOKEN_EOF ||
                       (token->kind == OP_HASH && (token->flags & TF_LINE_START))) {
                break;
            } else if (token->kind == TOKEN_PRAGMA) {
                stop_borrowing(&collector);
                lexed_token *copy = new_temporary_token(reader);
                *copy = *token;
                token = copy;
                for (;;) {
                    add_pragma_token(reader, pragmas, token);
                    if (token->kind == TOKEN_PRAGMA_EOL || token->kind == TOKEN_EOF)
                        break;
                    token = cpp_next_token(reader);
                }
                reader->state.parsing_args = 2;
                reader->state.prevent_expansion = 1;
                if (token->kind == TOKEN_EOF)
                    break;
                continue;
            }
            if (from_slot && (collector.borrowed != nullptr || collector.count == 0)) {
                if (collector.count == 0) {
                    collector.borrowed = slot;
                    collector.borrowed_locations = slot_location;
                    collector.borrowed_nesting = nesting_at(context, slot);
                }
            } else {
                argument_room(&collector, collector.count + 2);
                collector.slots[collector.count] = token;
                if (tracking)
                    arg->virtual_locations[collector.count] = location;
            }
            collector.count++;
        }
        // A borrowed argument ends at the token that ended it in the same
        // array, which leaves the slot after it.
        const lexed_token **tokens =
            collector.borrowed != nullptr ? collector.borrowed : collector.slots;
        while (collector.count > 0 && tokens[collector.count - 1]->kind == TOKEN_PADDING)
            collector.count--;
        arg->count = collector.count;
        if (collector.borrowed != nullptr) {
            arg->first = collector.borrowed;
            arg->virtual_locations = collector.borrowed_locations;
            arg->nesting = collector.borrowed_nesting;
            arg->borrowed = true;
        } else {
            argument_room(&collector, collector.count + 1);
            collector.slots[collector.count] = &reader->end_arg;
            if (tracking)
                arg->virtual_locations[collector.count] = reader->end_arg.location;
            arg->first = collector.slots;
            arg->nesting = make_nesting(arg->first, arg->count);
            pool_commit(collector.buffer, (collector.count + 1) * sizeof(lexed_token *));
        }
    } while (token->kind != OP_CLOSE_PAREN && token->kind != TOKEN_EOF && token->kind != OP_HASH);

    if (token->kind == TOKEN_EOF) {
        if (reader->context->previous != nullptr || reader->state.in_directive)
            _cpp_backup_tokens(reader, 1);
        // Untracked, a name from a macro has its place in the definition:
        // the outermost invocation stands for it.
        if (!reader->settings.track_macro_expansion)
            location = reader->invocation_location;
        cpp_report_at(reader, CPP_DL_ERROR, location,
                      "unterminated argument list invoking macro \"%s\"", node->text);
    } else {
        if (argc == 1 && macro->param_count == 0 && args[0].count == 0)
            argc = 0;
        if (check_macro_argument_count(reader, macro, node, argc)) {
            if (macro->variadic && (argc < macro->param_count || (argc == 1 && args[0].count == 0 &&
                                                                  !reader->settings.strict_std)))
                args[macro->param_count - 1].first = nullptr;
            *argument_count = argc;
            return base_buffer;
        }
    }
    release_macro_arguments(reader, base_buffer, params);
    return nullptr;
}

void release_macro_arguments(cpp_session *reader, pool_buffer *buffer, unsigned params)
{
    // The set given back is nearly always the newest.
    uint32_t set = vec_length(reader->argument_sets);
    while (set-- > 0 && (*reader->argument_sets)[set].buffer != buffer) {
    }
    ORV_ASSERT(set < vec_length(reader->argument_sets));
    vec_ordered_remove(reader->argument_sets, set);
    macro_argument *args = reinterpret_cast<macro_argument *>(buffer->base);
    for (unsigned i = 0; i < params; i++) {
        release_expansion_tokens(reader, args[i].expanded_counted);
        free(args[i].expanded);
        if (!args[i].borrowed) {
            free(args[i].virtual_locations);
            free(const_cast<uint32_t *>(args[i].nesting.next));
        }
        free(args[i].expanded_virtual_locations);
    }
    release_pool_buffers(reader, buffer);
}

void release_open_argument_sets(cpp_session *reader)
{
    while (!vec_is_empty(reader->argument_sets)) {
        argument_set set = (*reader->argument_sets)[vec_length(reader->argument_sets) - 1];
        release_macro_arguments(reader, set.buffer, set.params);
    }
    vec_free(reader->argument_sets);
}

// How readers of a run of paddings space the token after it: from the
// first source they meet, unless it has no space before it and a padding
// without a source follows, which drops it; a source with a space before
// it stays. A padding's class is its effect on that state.
enum padding_spacing { SPACING_NONE, SPACING_TIGHT, SPACING_SPACED };

static padding_spacing spacing_of(const lexed_token *padding)
{
    const lexed_token *source = padding->value.source;
    if (source == nullptr)
        return SPACING_NONE;
    return (source->flags & TF_SPACE_BEFORE) ? SPACING_SPACED : SPACING_TIGHT;
}

static padding_spacing after_padding(padding_spacing state, padding_spacing padding)
{
    if (state == SPACING_NONE)
        return padding;
    if (state == SPACING_TIGHT)
        return padding == SPACING_NONE ? SPACING_NONE : SPACING_TIGHT;
    return SPACING_SPACED;
}

// Grows ARGUMENT's expansion, of *CAPACITY tokens, by doubling until it
// holds more than NEED. The sizes stay the powers of two they start at, so
// the arrays that one level of a nested invocation frees serve the next
// level.
static void grow_expanded(macro_argument *argument, unsigned *capacity, size_t need)
{
    if (need < *capacity)
        return;
    unsigned grown = *capacity;
    while (grown <= need)
        grown *= 2;
    *capacity = grown;
    argument->expanded = static_cast<const lexed_token **>(
        realloc_or_exit(argument->expanded, grown * sizeof(lexed_token *)));
    if (argument->expanded_virtual_locations != nullptr)
        argument->expanded_virtual_locations = static_cast<location_t *>(
            realloc_or_exit(argument->expanded_virtual_locations, grown * sizeof(location_t)));
}

// Appends PADDING, read at LOCATION, to the run of paddings that ends the
// first *TO tokens of ARGUMENT's expansion. Whatever state its readers
// start in, a run leaves them in the state that one of five runs of at
// most two paddings leaves them in (a padding of each class alone,
// none then spaced, spaced then none), so the run is kept as that one:
// nested invocations and expansions that give nothing would otherwise
// pile up paddings between the tokens.
static void append_padding(macro_argument *argument, unsigned *capacity, unsigned *to,
                           const lexed_token *padding, location_t location)
{
    unsigned start = *to;
    while (start > 0 && *to - start < 2 && argument->expanded[start - 1]->kind == TOKEN_PADDING)
        start--;
    grow_expanded(argument, capacity, *to + 1);
    argument->expanded[*to] = padding;
    location_t *locations = argument->expanded_virtual_locations;
    if (locations != nullptr)
        locations[*to] = location;
    // The run's effect from no source and from a source without a space,
    // and a padding of each class in it with its location.
    padding_spacing from_none = SPACING_NONE, from_tight = SPACING_TIGHT;
    const lexed_token *of_class[3] = {};
    location_t class_location[3] = {};
    for (unsigned i = start; i <= *to; i++) {
        padding_spacing spacing = spacing_of(argument->expanded[i]);
        from_none = after_padding(from_none, spacing);
        from_tight = after_padding(from_tight, spacing);
        if (of_class[spacing] == nullptr) {
            of_class[spacing] = argument->expanded[i];
            class_location[spacing] = locations != nullptr ? locations[i] : 0;
        }
    }
    padding_spacing run[2];
    unsigned length = 1;
    if (from_none != SPACING_SPACED) {
        run[0] = from_none;
    } else if (from_tight == SPACING_TIGHT) {
        run[0] = SPACING_SPACED;
    } else {
        length = 2;
        run[0] = from_tight == SPACING_SPACED ? SPACING_NONE : SPACING_SPACED;
        run[1] = from_tight == SPACING_SPACED ? SPACING_SPACED : SPACING_NONE;
    }
    for (unsigned i = 0; i < length; i++) {
        argument->expanded[start + i] = of_class[run[i]];
        if (locations != nullptr)
            locations[start + i] = class_location[run[i]];
    }
    *to = start + length;
}

// Appends TOKEN, read at LOCATION, to the first *TO tokens of ARGUMENT's
// expansion, of *CAPACITY tokens; false when the outermost expansion may
// hold no more. The tokens stored count under the bound, paddings (at most
// two between two tokens) and the array's spare room do not.
static bool append_expanded(cpp_session *reader, macro_argument *argument, unsigned *capacity,
                            unsigned *to, const lexed_token *token, location_t location)
{
    if (token->kind == TOKEN_PADDING) {
        append_padding(argument, capacity, to, token, location);
        return true;
    }
    if (!expansion_tokens_fit_outermost(reader, 1))
        return false;
    argument->expanded_counted++;
    grow_expanded(argument, capacity, *to + 1);
    argument->expanded[*to] = token;
    if (argument->expanded_virtual_locations != nullptr)
        argument->expanded_virtual_locations[*to] = location;
    (*to)++;
    return true;
}

// Whether reading TOKEN from a macro context hands it on as it is: no
// paste, comment, pragma or end, and no macro name.
static bool passes_through(const lexed_token *token)
{
    if (token->kind == TOKEN_PADDING)
        return !(token->flags & TF_PASTE_LEFT);
    return read_as_is(token) && (token->kind != TOKEN_NAME || (token->flags & TF_NO_EXPAND) ||
                                 !ident_is_macro(token->value.name.node));
}

// What take_passing_run did.
enum passing_run { RUN_NONE, RUN_TAKEN, RUN_FULL };

// Appends to ARGUMENT's expansion in one step the tokens at the cursor of
// the current macro context that reading one by one would hand on as they
// are, with the locations that reading would give them and the paddings
// that would be kept. An argument that holds a nested invocation thus
// takes the inner expansion's result (and the level around it, its result
// in turn) without reading each token of it through the expander.
// RUN_NONE when there are too few such tokens to bother; RUN_FULL when
// the expansion may hold no more, as reading one by one would have found
// at the token where the run stopped. Every token scanned is taken or
// ends the reading, so a chain of pre-expansions costs in proportion to
// the tokens it hands on.
static passing_run take_passing_run(cpp_session *reader, macro_argument *argument,
                                    unsigned *capacity)
{
    token_context *context = reader->context;
    if (context->previous == nullptr)
        return RUN_NONE;
    bool direct = context->kind == CONTEXT_DIRECT;
    size_t left = direct ? size_t(context->last.token - context->first.token)
                         : size_t(context->last.pointer - context->first.pointer);
    auto token_at = [context, direct](size_t i) {
        return direct ? context->first.token + i : context->first.pointer[i];
    };
    size_t count = 0;
    while (count < left && passes_through(token_at(count)))
        count++;
    if (count < 4)
        return RUN_NONE;
    const location_t *virtual_locations = nullptr;
    if (context->kind == CONTEXT_TRACKED && context->macro.tracking->virtual_locations != nullptr)
        virtual_locations = context->macro.tracking->current;
    // The array grows at once to hold the run and the token after it, as
    // far as the bound allows; the room is counted a token at a time as
    // reading one by one counts it, and the tokens that fit are taken
    // before the bound stops the expansion.
    size_t need = argument->expanded_count + count + 1;
    size_t most = argument->expanded_counted + expansion_tokens_left(reader);
    grow_expanded(argument, capacity, need < most ? need : most);
    passing_run result = RUN_TAKEN;
    unsigned to = argument->expanded_count;
    size_t taken = 0;
    while (taken < count) {
        const lexed_token *token = token_at(taken);
        // A token the argument takes passes from the context's count to
        // the argument's: the result of a nested invocation is held once.
        if (token->kind != TOKEN_PADDING && context->counted > 0) {
            context->counted--;
            release_expansion_tokens(reader, 1);
        }
        location_t location = virtual_locations != nullptr && virtual_locations[taken] != 0
                                  ? virtual_locations[taken]
                                  : token->location;
        taken++;
        if (!append_expanded(reader, argument, capacity, &to, token, location)) {
            result = RUN_FULL;
            break;
        }
    }
    if (virtual_locations != nullptr)
        context->macro.tracking->current += taken;
    if (direct)
        context->first.token += taken;
    else
        context->first.pointer += taken;
    argument->expanded_count = to;
    return result;
}

void expand_argument(cpp_session *reader, macro_argument *argument)
{
    if (argument->count == 0 || argument->expanded != nullptr)
        return;
    // Most arguments expand to a few tokens: small arrays that double as
    // they fill. (An argument's own length is no guide: each level of a
    // nested invocation is pre-expanded while the levels around it are.)
    // The arrays are held under the bound of the outermost expansion.
    unsigned capacity = 32;
    if (!expansion_tokens_fit_outermost(reader, 0))
        return;
    uint8_t saved_warn_traditional = reader->settings.warn_traditional;
    reader->settings.warn_traditional = 0;
    bool tracking = reader->settings.track_macro_expansion != 0;
    argument->expanded =
        static_cast<const lexed_token **>(malloc_or_exit(capacity * sizeof(lexed_token *)));
    // The slot after the tokens holds the end-of-argument token while they
    // are read; a borrowed argument gets back the token that ended it.
    const lexed_token **end = &argument->first[argument->count];
    const lexed_token *saved = *end;
    location_t saved_location = 0;
    *end = &reader->end_arg;
    if (tracking) {
        saved_location = argument->virtual_locations[argument->count];
        argument->virtual_locations[argument->count] = reader->end_arg.location;
        argument->expanded_virtual_locations =
            static_cast<location_t *>(malloc_or_exit(capacity * sizeof(location_t)));
        push_tracked_context(reader, nullptr, nullptr, argument->virtual_locations, argument->first,
                             argument->count + 1);
    } else {
        push_token_pointer_context(reader, nullptr, nullptr, argument->first, argument->count + 1);
    }
    token_context *own = reader->context;
    own->nesting_base = argument->first;
    own->nesting = argument->nesting;
    reader->argument_reads++;
    for (;;) {
        passing_run run = take_passing_run(reader, argument, &capacity);
        if (run == RUN_FULL)
            break;
        if (run == RUN_TAKEN)
            continue;
        location_t location;
        const lexed_token *token = cpp_next_token_with_location(reader, &location);
        if (token->kind == TOKEN_EOF)
            break;
        if (!append_expanded(reader, argument, &capacity, &argument->expanded_count, token,
                             location))
            break;
    }
    reader->argument_reads--;
    // Stopped at the bound, the reading may have left expansions open.
    pop_contexts_to(reader, own->previous);
    *end = saved;
    if (tracking)
        argument->virtual_locations[argument->count] = saved_location;
    reader->settings.warn_traditional = saved_warn_traditional;
}

// Stringifying.

static bool is_string_or_char(token_kind kind)
{
    return (kind >= TOKEN_CHAR && kind <= TOKEN_UTF8CHAR) ||
           (kind >= TOKEN_STRING && kind <= TOKEN_UTF8STRING) ||
           (kind >= TOKEN_CHAR_USERDEF && kind <= TOKEN_UTF8STRING_USERDEF);
}

// Room for NEED more bytes at DEST, which is reserved at the unaligned
// pool's cursor: the text from the cursor moves to a new first buffer when
// they do not fit. Returns where DEST is then.
static unsigned char *stringify_room(cpp_session *reader, unsigned char *dest, size_t need)
{
    size_t so_far = size_t(dest - reader->unaligned_pool->cursor);
    return pool_reserve(reader, &reader->unaligned_pool, so_far + need) + so_far;
}

// The bytes quote_string writes for the LENGTH bytes at TEXT.
static size_t quoted_length(const unsigned char *text, size_t length)
{
    size_t quoted = length;
    for (size_t i = 0; i < length; i++)
        if (text[i] == '\\' || text[i] == '"' || text[i] == '\n' || text[i] == '\r')
            quoted++;
    return quoted;
}

static const lexed_token *stringify_argument(cpp_session *reader, const macro_argument *argument)
{
    // The quotes and the terminating NUL.
    unsigned char *dest = pool_reserve(reader, &reader->unaligned_pool, 3);
    *dest++ = '"';
    const lexed_token *source = nullptr;
    unsigned backslashes = 0;
    for (unsigned i = 0; i < argument->count; i++) {
        const lexed_token *token = argument->first[i];
        if (token->kind == TOKEN_PADDING) {
            if (source == nullptr ||
                (!(source->flags & TF_SPACE_BEFORE) && token->value.source == nullptr))
                source = token->value.source;
            continue;
        }
        bool escape = is_string_or_char(token->kind);
        size_t length = escape
                            ? quoted_length(token->value.literal.text, token->value.literal.length)
                            : token_written_length(token);
        bool space = false;
        if (dest - 1 != reader->unaligned_pool->cursor) {
            if (source == nullptr)
                source = token;
            space = (source->flags & TF_SPACE_BEFORE) != 0;
        }
        source = nullptr;
        // The string so far, the space before the token, the token, the
        // closing quote and the NUL. Past the bound of the text the
        // outermost expansion makes, which it then stops, the string ends
        // before the token.
        size_t so_far = size_t(dest - reader->unaligned_pool->cursor);
        if (!expansion_text_fits(reader, so_far + space + length + 2))
            break;
        dest = stringify_room(reader, dest, space + length + 2);
        if (space)
            *dest++ = ' ';
        if (escape)
            dest = quote_string(dest, token->value.literal.text, token->value.literal.length);
        else
            dest = spell_token_into(reader, token, dest, true);
        if (token->kind == TOKEN_OTHER && token->value.literal.text[0] == '\\')
            backslashes++;
        else
            backslashes = 0;
    }
    if (backslashes & 1) {
        cpp_report(reader, CPP_DL_WARNING, "invalid string literal, ignoring final '\\'");
        dest--;
    }
    *dest++ = '"';
    *dest = 0;
    unsigned char *text = reader->unaligned_pool->cursor;
    size_t length = size_t(dest - text);
    pool_commit(reader->unaligned_pool, length + 1);
    count_expansion_text(reader, length + 1);
    lexed_token *token = new_temporary_token(reader);
    token->kind = TOKEN_STRING;
    token->flags = 0;
    token->value.literal.text = text;
    token->value.literal.length = uint32_t(length);
    return token;
}

// Substitution.

static bool last_token_is(pool_buffer *buffer, const lexed_token **slot)
{
    return slot != nullptr && tokens_buffer_last(buffer) == slot;
}

// Replaces *SLOT by a copy whose TF_PASTE_LEFT is that of FROM.
static void copy_with_paste_flag(cpp_session *reader, const lexed_token **slot,
                                 const lexed_token *from)
{
    lexed_token *copy = new_temporary_token(reader);
    *copy = **slot;
    copy->flags = uint16_t((copy->flags & ~TF_PASTE_LEFT) | (from->flags & TF_PASTE_LEFT));
    *slot = copy;
}

static void warn_empty_argument(cpp_session *reader, const ident_node *node,
                                const macro_record *macro, unsigned number)
{
    const cpp_settings &s = reader->settings;
    bool system =
        macro->system_header || (reader->buffer != nullptr && reader->buffer->system_level != 0);
    if (system)
        return;
    static const char c90[] =
        "invoking macro %s argument %d: empty macro arguments are undefined in ISO C90";
    if (s.pedantic && !s.c99_mode) {
        if (s.cxx_mode)
            cpp_report_pedantic(
                reader, CPP_W_PEDANTIC,
                "invoking macro %s argument %d: empty macro arguments are undefined in ISO C++98",
                node->text, int(number));
        else if (s.warn_c90_c99 != 0)
            cpp_report_pedantic(reader, s.warn_c90_c99 > 0 ? CPP_W_C90_C99_COMPAT : CPP_W_PEDANTIC,
                                c90, node->text, int(number));
    } else if (s.warn_c90_c99 > 0 && !s.cxx_mode) {
        cpp_report_warning(reader, CPP_W_C90_C99_COMPAT, c90, node->text, int(number));
    }
}

// The tokens MACRO's replacement LIST of COUNT tokens may push: every
// argument's tokens as it is used (stringified, as written, or expanded,
// which happens here) and a padding on each side of it; *HELD gets the
// tokens among them that count under the bound, the paddings of expanded
// arguments left out. An argument used only in a __VA_OPT__ group that is
// dropped is not expanded; the variadic argument is, to decide the group,
// so that every expansion is done before the map of this one is made.
static unsigned substitution_bound(cpp_session *reader, const macro_record *macro,
                                   const lexed_token *list, unsigned count,
                                   macro_argument *arguments, size_t *held)
{
    unsigned total = count;
    *held = count;
    va_opt_tracker tracker;
    va_opt_tracker_init(&tracker, reader, macro->variadic, &arguments[macro->param_count - 1]);
    for (const lexed_token *src = list; src < list + count; src++) {
        if (va_opt_tracker_update(&tracker, src) == VA_OPT_DROP || src->kind != TOKEN_MACRO_ARG)
            continue;
        total += 2;
        macro_argument *argument = &arguments[src->value.macro_arg.index - 1];
        if (src->flags & TF_STRINGIFY) {
            if (argument->stringified == nullptr)
                argument->stringified = stringify_argument(reader, argument);
        } else if ((src->flags & TF_PASTE_LEFT) ||
                   (src != list && (src[-1].flags & TF_PASTE_LEFT))) {
            total += argument->count - 1;
            *held += argument->count;
        } else {
            expand_argument(reader, argument);
            total += argument->expanded_count - 1;
            *held += argument->expanded_counted;
        }
    }
    return total;
}

// A replacement being built: its tokens, their locations when tracking,
// and the map that gives them their virtual locations (INDEX is the next
// index of the map). The map is held by its place in the table, whose
// array may move when a map is made.
//
// A __VA_OPT__ group stands for a parameter whose argument is what its
// tokens give. Where it is an operand of "##", a run of "##" operands at
// its start or end that gives nothing (every operand an empty argument)
// is a placemarker: it takes the paste, and the tokens beside it stay
// apart. "#__VA_OPT__" makes one string of what the group gives.
struct substitution {
    cpp_session *reader;
    pool_buffer *buffer;
    location_t *locations;
    unsigned map;                      // the map's place in the table's macro maps, or NO_MAP
    const lexed_token **va_opt_start;  // the padding that opens a __VA_OPT__ group
    unsigned index;
    const lexed_token *va_opt;  // the "__VA_OPT__" of the group
    unsigned va_opt_first;      // the group's first token in the buffer
    unsigned va_opt_runs;       // "##" runs (single tokens too) ended in the group
    unsigned run_length;        // tokens of the current run so far
    bool run_gives_nothing;     // every token of the current run is an empty argument
    bool va_opt_starts_empty;   // the group's first run is a placemarker
    bool va_opt_ends_empty;     // its last run is
};

static const unsigned NO_MAP = ~0u;

static expansion_line_map *substitution_map(const substitution *s)
{
    return s->map == NO_MAP ? nullptr : &s->reader->line_table->macro_maps[s->map];
}

// Appends TOKEN at LOCATION with no index in the map (paddings).
static void add_unmapped(substitution *s, const lexed_token *token, location_t location)
{
    tokens_buffer_add(s->reader, s->buffer, s->locations, token, location, location, nullptr, 0);
}

static bool at_va_opt_start(const substitution *s)
{
    return last_token_is(s->buffer, s->va_opt_start);
}

// "__VA_OPT__" at SRC: a padding marks where the group starts.
static void begin_va_opt(substitution *s, const lexed_token *list, const lexed_token *src)
{
    // Right of "##" the slot before the group is the left operand's last
    // token, unless nothing has been written: then a padding stands there.
    if (src == list || !(src[-1].flags & TF_PASTE_LEFT) || tokens_buffer_count(s->buffer) == 0)
        add_unmapped(s, padding_token(s->reader, src), src->location);
    s->va_opt_start = tokens_buffer_last(s->buffer);
    s->va_opt = src;
    s->va_opt_first = tokens_buffer_count(s->buffer);
    s->va_opt_runs = 0;
    s->va_opt_starts_empty = s->va_opt_ends_empty = false;
}

// Follows the "##" runs of a __VA_OPT__ group: SRC, a token of it, which
// is an empty argument when EMPTY, has just been added.
static void note_va_opt_token(substitution *s, const lexed_token *src, bool empty)
{
    if (!(src[-1].flags & TF_PASTE_LEFT)) {
        s->run_length = 0;
        s->run_gives_nothing = true;
    }
    s->run_length++;
    s->run_gives_nothing &= empty;
    if (src->flags & TF_PASTE_LEFT)
        return;
    bool placemarker = s->run_length > 1 && s->run_gives_nothing;
    if (s->va_opt_runs++ == 0) {
        s->va_opt_starts_empty = placemarker;
        // The placemarker takes the paste of the token before the group:
        // what follows stays apart from that token.
        if (placemarker && ((*s->va_opt_start)->flags & TF_PASTE_LEFT) && at_va_opt_start(s))
            add_unmapped(s, &s->reader->avoid_paste, s->reader->avoid_paste.location);
    }
    s->va_opt_ends_empty = placemarker;
}

// The tokens of the group from FIRST to the end of the buffer as the
// rescan would see them, with their pastes done, made into one string.
static const lexed_token *stringify_va_opt(substitution *s, unsigned first, location_t location)
{
    cpp_session *reader = s->reader;
    const lexed_token **tokens = reinterpret_cast<const lexed_token **>(s->buffer->base);
    unsigned end = tokens_buffer_count(s->buffer);
    // A paste gives a padding (the left token's spacing) and the new token.
    const lexed_token **group = static_cast<const lexed_token **>(hold_block(
        reader->held, malloc_or_exit((2 * size_t(end - first) + 1) * sizeof(const lexed_token *))));
    unsigned count = 0;
    for (unsigned i = first; i < end; i++) {
        const lexed_token *token = tokens[i];
        if (token->flags & TF_PASTE_LEFT) {
            group[count++] = padding_token(reader, token);
            const lexed_token *right;
            do {
                if (i + 1 == end)
                    break;
                right = tokens[++i];
                if (!paste_tokens(reader, location, &token, right)) {
                    i--;  // read again on its own
                    break;
                }
            } while (right->flags & TF_PASTE_LEFT);
        }
        group[count++] = token;
    }
    macro_argument argument = {};
    argument.first = group;
    argument.count = count;
    const lexed_token *string = stringify_argument(reader, &argument);
    drop_held_block(reader->held, group);
    return string;
}

// The ")" at SRC that closes a __VA_OPT__ group of the expansion at
// LOCATION: a stringified group becomes its string, trailing paddings go,
// and the "##" around the group passes to its first and last tokens unless
// a placemarker takes it.
static void end_va_opt(substitution *s, const lexed_token *src, location_t location)
{
    cpp_session *reader = s->reader;
    const lexed_token **start = s->va_opt_start;
    s->va_opt_start = nullptr;
    if (s->va_opt->flags & TF_STRINGIFY) {
        const lexed_token *string = stringify_va_opt(s, s->va_opt_first, location);
        s->buffer->cursor = s->buffer->base + size_t(s->va_opt_first) * sizeof(lexed_token *);
        tokens_buffer_add(reader, s->buffer, s->locations, string, s->va_opt->location,
                          s->va_opt->location, substitution_map(s), s->index++);
        s->va_opt_starts_empty = s->va_opt_ends_empty = false;
    }
    while (tokens_buffer_count(s->buffer) > 0 && tokens_buffer_last(s->buffer) != start &&
           (*tokens_buffer_last(s->buffer))->kind == TOKEN_PADDING)
        tokens_buffer_remove_last(s->buffer);
    bool empty = last_token_is(s->buffer, start);
    if ((*start)->flags & TF_PASTE_LEFT && (empty || s->va_opt_starts_empty))
        copy_with_paste_flag(reader, start, &reader->avoid_paste);
    if (src->flags & TF_PASTE_LEFT) {
        const lexed_token **last = tokens_buffer_last(s->buffer);
        if (last != nullptr && (*last)->kind != TOKEN_PADDING && (empty || !s->va_opt_ends_empty))
            copy_with_paste_flag(reader, last, src);
        else if (!empty)
            // The placemarker that ends the group takes the paste: what
            // follows stays apart from the group's last token.
            add_unmapped(s, &reader->avoid_paste, reader->avoid_paste.location);
    } else {
        add_unmapped(s, &reader->avoid_paste, reader->avoid_paste.location);
    }
}

// The tokens that stand for a parameter, and the slot whose token takes
// the parameter's "##" (null when none does).
struct argument_tokens {
    const lexed_token **first;
    const location_t *locations;  // null: the tokens' own locations
    unsigned count;
    const lexed_token **paste_flag;
};

// The tokens for parameter SRC of MACRO: stringified after "#", as written
// next to "##", else expanded. Right of "##", a comma before an empty
// variadic argument goes, and an empty argument passes the "##" on to the
// token before it.
static argument_tokens tokens_for_parameter(substitution *s, const macro_record *macro,
                                            const lexed_token *src, bool right_of_paste,
                                            macro_argument *argument)
{
    if (src->flags & TF_STRINGIFY)
        return {&argument->stringified, nullptr, 1, nullptr};
    if (src->flags & TF_PASTE_LEFT)
        return {argument->first, argument->virtual_locations, argument->count, nullptr};
    if (right_of_paste) {
        argument_tokens tokens = {argument->first, argument->virtual_locations, argument->count,
                                  nullptr};
        const lexed_token **last = tokens_buffer_last(s->buffer);
        if (last != nullptr && (*last)->kind == OP_COMMA && macro->variadic &&
            src->value.macro_arg.index == macro->param_count) {
            if (argument->first == nullptr)
                tokens_buffer_remove_last(s->buffer);
            else
                tokens.paste_flag = last;
        } else if (tokens.count == 0 && !at_va_opt_start(s)) {
            tokens.paste_flag = last;
        }
        return tokens;
    }
    argument_tokens tokens = {argument->expanded, argument->expanded_virtual_locations,
                              argument->expanded_count, nullptr};
    if (at_va_opt_start(s))
        while (tokens.count > 0 && tokens.first[0]->kind == TOKEN_PADDING) {
            tokens.first++;
            tokens.count--;
            if (tokens.locations != nullptr)
                tokens.locations++;
        }
    return tokens;
}

// Appends TOKENS, which stand for a parameter written at DEFINITION, in one
// step: at tracking level 2 each under an index of the map of its own, at
// level 1 all under the next index (which keeps the last one's spelling).
static void add_argument_tokens(substitution *s, const argument_tokens &tokens,
                                location_t definition)
{
    pool_buffer *buffer = s->buffer;
    size_t size = size_t(tokens.count) * sizeof(lexed_token *);
    unsigned at = tokens_buffer_count(buffer);
    const unsigned char *end =
        s->locations != nullptr ? reinterpret_cast<unsigned char *>(s->locations) : buffer->limit;
    ORV_ASSERT_IN(size_t(end - buffer->cursor) >= size, "tokens_buff_add_token");
    memcpy(pool_commit(buffer, size), tokens.first, size);
    if (s->locations == nullptr)
        return;
    location_t *where = s->locations + at;
    for (unsigned j = 0; j < tokens.count; j++)
        where[j] = tokens.locations != nullptr ? tokens.locations[j] : tokens.first[j]->location;
    if (s->reader->settings.track_macro_expansion > 1) {
        location_t first = linemap_set_macro_tokens(s->reader->line_table, substitution_map(s),
                                                    s->index, where, tokens.count, definition);
        for (unsigned j = 0; j < tokens.count; j++)
            where[j] = first + j;
    } else {
        location_t location =
            linemap_set_macro_token(s->reader->line_table, substitution_map(s), s->index,
                                    where[tokens.count - 1], definition);
        for (unsigned j = 0; j < tokens.count; j++)
            where[j] = location;
    }
}

// Appends the tokens for parameter SRC of NODE's MACRO (whose replacement
// is LIST), with paddings around them where they keep their spacing apart
// from their neighbours'.
static void substitute_parameter(substitution *s, const ident_node *node, const macro_record *macro,
                                 const lexed_token *list, const lexed_token *src,
                                 macro_argument *arguments)
{
    cpp_session *reader = s->reader;
    bool right_of_paste = src != list && (src[-1].flags & TF_PASTE_LEFT);
    argument_tokens tokens = tokens_for_parameter(s, macro, src, right_of_paste,
                                                  &arguments[src->value.macro_arg.index - 1]);

    if ((!reader->state.in_directive || reader->state.directive_wants_padding) && src != list &&
        !right_of_paste && !at_va_opt_start(s))
        add_unmapped(s, padding_token(reader, src), src->location);

    if (tokens.count > 0) {
        add_argument_tokens(s, tokens, src->location);
        if (src->flags & TF_PASTE_LEFT)
            tokens.paste_flag = tokens_buffer_last(s->buffer);
    } else {
        warn_empty_argument(reader, node, macro, src->value.macro_arg.index);
    }

    if (!reader->state.in_directive && !(src->flags & TF_PASTE_LEFT) && !at_va_opt_start(s))
        add_unmapped(s, &reader->avoid_paste, reader->avoid_paste.location);

    if (tokens.paste_flag != nullptr)
        copy_with_paste_flag(reader, tokens.paste_flag, src);
    s->index += tokens.count;
}

bool substitute_arguments(cpp_session *reader, ident_node *node, macro_record *macro,
                          macro_argument *arguments, location_t location)
{
    const lexed_token *list = macro->replacement.tokens;
    unsigned count = macro_real_token_count(macro);
    size_t held;
    unsigned total = substitution_bound(reader, macro, list, count, arguments, &held);
    // The arguments' expansions pass into the replacement and are freed
    // with the arguments right after it is made: what counts from here on
    // is the replacement alone, so a result handed on through an argument
    // is not counted twice.
    for (unsigned i = 0; i < macro->param_count; i++) {
        release_expansion_tokens(reader, arguments[i].expanded_counted);
        arguments[i].expanded_counted = 0;
    }
    if (!expansion_tokens_fit(reader, node, location, held))
        return false;
    substitution s = {};
    s.reader = reader;
    // The map has a slot for every token index handed out below.
    expansion_line_map *map = new_expansion_map(reader, node, location, total);
    s.map = map != nullptr ? unsigned(map - reader->line_table->macro_maps) : NO_MAP;
    const unsigned tracking = reader->settings.track_macro_expansion;
    s.buffer = tokens_buffer_new(reader, total, &s.locations);

    va_opt_tracker tracker;
    va_opt_tracker_init(&tracker, reader, macro->variadic, &arguments[macro->param_count - 1]);
    for (const lexed_token *src = list; src < list + count; src++) {
        switch (va_opt_tracker_update(&tracker, src)) {
        case VA_OPT_BEGIN:
            begin_va_opt(&s, list, src);
            break;
        case VA_OPT_END:
            end_va_opt(&s, src, location);
            break;
        case VA_OPT_DROP:
        case VA_OPT_ERROR:
            break;
        default:
            bool empty = false;
            if (src->kind == TOKEN_MACRO_ARG) {
                substitute_parameter(&s, node, macro, list, src, arguments);
                empty = !(src->flags & TF_STRINGIFY) &&
                        arguments[src->value.macro_arg.index - 1].count == 0;
            } else {
                tokens_buffer_add(reader, s.buffer, s.locations, src, src->location, src->location,
                                  substitution_map(&s), s.index);
                s.index++;
            }
            if (s.va_opt_start != nullptr)
                note_va_opt_token(&s, src, empty);
        }
    }

    // The count above reserved room for the paddings around each argument,
    // which take no index in the map.
    if (s.map != NO_MAP)
        linemap_trim_expansion_map(reader->line_table, substitution_map(&s), s.index);
    unsigned pushed = tokens_buffer_count(s.buffer);
    const lexed_token **first = reinterpret_cast<const lexed_token **>(s.buffer->base);
    if (tracking)
        push_tracked_context(reader, node, s.buffer, s.locations, first, pushed);
    else
        push_token_pointer_context(reader, node, s.buffer, first, pushed);
    reader->context->counted = held;
    pxp_macro_token_count += pushed;
    return true;
}

}  // namespace orv
