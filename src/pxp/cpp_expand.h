// Macro expansion: the stack of token contexts between the lexer and the
// readers of tokens, macro invocations with their arguments, and the
// __VA_OPT__ tracker that definitions share.
#pragma once

#include <cstdint>

#include "locations/line_map.h"
#include "pxp/cpp_context.h"
#include "pxp/pxp.h"

namespace orv {

struct cpp_session;
struct ident_node;
struct lexed_token;
struct macro_record;
struct pool_buffer;
struct token_context;

// Contexts. For a direct context a null MACRO means the macro of the
// current context.
void push_direct_context(cpp_session *reader, ident_node *macro, const lexed_token *first,
                         unsigned count);
void push_token_pointer_context(cpp_session *reader, ident_node *macro, pool_buffer *buffer,
                                const lexed_token **first, unsigned count);
void push_tracked_context(cpp_session *reader, ident_node *macro, pool_buffer *buffer,
                          location_t *virtual_locations, const lexed_token **first, unsigned count);
// Pushes a tracked context for NODE that holds its COUNT tokens (at most
// CONTEXT_INLINE_TOKENS) in itself; the caller fills its inline_tokens and
// inline_locations.
token_context *push_inline_tracked_context(cpp_session *reader, ident_node *macro, unsigned count);
// Pops the current context; the buffer it owns goes back to the pool and
// the tokens it holds leave the bound of the outermost expansion.
void _cpp_pop_context(cpp_session *reader);
// Pops every context pushed above BASE (the current context lies above it
// or is it), so that an expansion left unfinished gives back what it holds.
void pop_contexts_to(cpp_session *reader, const token_context *base);
// Pops the contexts pushed above BASE when the current context lies in
// its chain, then frees the contexts linked after it, so that a chain is
// not freed with the buffers of an unfinished expansion still owned.
void free_token_contexts(cpp_session *reader, token_context *base);
// The macro a context expands (null for a plain token list).
ident_node *context_macro(const token_context *context);

bool check_macro_argument_count(cpp_session *reader, const macro_record *macro,
                                const ident_node *node, unsigned count);
// True when the macro of the current token context was defined in a
// system header.
bool cpp_expanding_system_macro(cpp_session *reader);
// 0 not expanded, 1 expanded, 2 expanded with pragma tokens pending.
int begin_macro_expansion(cpp_session *reader, ident_node *node, const lexed_token *token,
                          location_t location);

// Expands built-in macro NODE met at LOCATION; EXPANSION is the location
// its text is made for. 1 when something was pushed.
int expand_builtin_macro(cpp_session *reader, ident_node *node, location_t location,
                         location_t expansion);

// One argument of an invocation being expanded. FIRST has a slot after its
// COUNT tokens where pre-expansion puts the end-of-argument token for the
// time it reads them. A borrowed argument lies in the token array (and
// location array) of the context it was read from, which outlives the
// invocation, so arguments nested in arguments are not copied level by level.
// NESTING tells how the tokens nest when known (made for a copied argument
// that holds a "(" and owned by it; a borrowed one shares its array's), so
// that an invocation inside the argument takes its arguments without
// reading them token by token.
struct macro_argument {
    const lexed_token **first;  // null: left out
    const lexed_token **expanded;
    const lexed_token *stringified;
    unsigned count;
    unsigned expanded_count;
    location_t *virtual_locations;
    location_t *expanded_virtual_locations;
    unsigned expanded_counted;  // tokens of EXPANDED under the bound, paddings left out
    token_nesting nesting;
    bool borrowed;
};

// The __VA_OPT__ tracker over a replacement list, for variadic macros.
enum { VA_OPT_INCLUDE, VA_OPT_DROP, VA_OPT_BEGIN, VA_OPT_END, VA_OPT_ERROR };
struct va_opt_tracker {
    cpp_session *reader;
    macro_argument *argument;  // the variadic argument; null in a definition
    bool variadic;
    bool last_was_paste;
    int state;            // 0 outside, 1 after __VA_OPT__, 2 after "(", more: nesting
    int decision;         // VA_OPT_INCLUDE or VA_OPT_DROP once decided, else VA_OPT_ERROR
    location_t location;  // of the __VA_OPT__
};
void va_opt_tracker_init(va_opt_tracker *tracker, cpp_session *reader, bool variadic,
                         macro_argument *argument);
int va_opt_tracker_update(va_opt_tracker *tracker, const lexed_token *token);
// False (reported) when a __VA_OPT__ group is still open.
bool va_opt_tracker_completed(va_opt_tracker *tracker);

// Argument collection and substitution (the invocation half of expansion).
// Collects the arguments after "(" of NODE's invocation, whose name is at
// LOCATION; null when there is none (reported). *PRAGMAS gets the pragma
// buffers met on the way.
pool_buffer *collect_macro_arguments(cpp_session *reader, ident_node *node, location_t location,
                                     pool_buffer **pragmas, unsigned *argument_count);
// Frees what the PARAMS arguments at the base of BUFFER own, and BUFFER.
void release_macro_arguments(cpp_session *reader, pool_buffer *buffer, unsigned params);
// Gives back the argument sets that a fatal error left collected; for the
// reader's release.
void release_open_argument_sets(cpp_session *reader);
void expand_argument(cpp_session *reader, macro_argument *argument);
// Pushes NODE's replacement with the arguments substituted; false (reported)
// when that would exceed the tokens one outermost expansion may hold.
bool substitute_arguments(cpp_session *reader, ident_node *node, macro_record *macro,
                          macro_argument *arguments, location_t location);
// Counts COUNT more tokens held by NODE's expansion at LOCATION; false
// (reported once) when they exceed what the outermost expansion may hold
// at once, which then stops it. The holder gives them back with
// release_expansion_tokens; the _outermost form names the outermost
// expansion.
bool expansion_tokens_fit(cpp_session *reader, const ident_node *node, location_t location,
                          size_t count);
bool expansion_tokens_fit_outermost(cpp_session *reader, size_t count);
// The tokens the outermost expansion may still hold (none once stopped).
size_t expansion_tokens_left(const cpp_session *reader);
void release_expansion_tokens(cpp_session *reader, size_t count);
// Whether LENGTH more bytes of text that '#' or '##' make fit in the bound
// of the outermost expansion; false (reported once) when they do not,
// which stops it. count_expansion_text counts the bytes made.
bool expansion_text_fits(cpp_session *reader, size_t length);
void count_expansion_text(cpp_session *reader, size_t length);
// The replacement tokens that expansion uses (extra "##" left out).
unsigned macro_real_token_count(const macro_record *macro);

// A map for the COUNT tokens of NODE's expansion at LOCATION, when
// expansions are tracked. Null when they are not, or when the macro
// location range is used up: the rest of the run then tracks no expansion,
// as at -ftrack-macro-expansion=0 (tokens take their expansion points).
expansion_line_map *new_expansion_map(cpp_session *reader, const ident_node *node,
                                      location_t location, unsigned count);

// Token buffers for expansions: token pointers in a pool buffer, with a
// parallel array of virtual locations behind them when tracking.
pool_buffer *tokens_buffer_new(cpp_session *reader, unsigned count, location_t **locations);
const lexed_token **tokens_buffer_add(cpp_session *reader, pool_buffer *buffer,
                                      location_t *locations, const lexed_token *token,
                                      location_t virtual_location, location_t definition,
                                      expansion_line_map *map, unsigned index);
unsigned tokens_buffer_count(const pool_buffer *buffer);
// A padding token whose spacing comes from SOURCE.
const lexed_token *padding_token(cpp_session *reader, const lexed_token *source);

}  // namespace orv
