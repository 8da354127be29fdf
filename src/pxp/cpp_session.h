// The reader: one per translation unit, owned by the client. It holds the
// input stack, the lexer's state, the token runs and contexts, the
// converters, the include search and file cache, the client's hooks and
// settings.
#pragma once

#include <cstdint>
#include <ctime>

#include "pxp/cpp_buffer.h"
#include "pxp/cpp_charset.h"
#include "pxp/cpp_context.h"
#include "pxp/cpp_hooks.h"
#include "pxp/cpp_settings.h"
#include "pxp/cpp_token_block.h"
#include "support/held_blocks.h"
#include "support/obstack.h"
#include "support/vec.h"

namespace orv {

struct dependency_set;
struct directive_descriptor;
struct file_entry_pool;
struct ident_table;
struct expr_stack_entry;
struct linemap_table;
struct once_index;
struct pragma_record;
struct pushed_macro;
struct slot_table;

struct cpp_lexer_state {
    uint8_t in_directive;
    uint8_t directive_wants_padding;
    uint8_t skipping;  // inside a failed conditional group
    // Reading the rest of a directive line in a failed group, whose tokens
    // nothing will look at.
    uint8_t skipping_line_rest;
    // Reading the name of a directive in a failed group, whose range no
    // diagnostic shows there but that of an #else or #elif.
    uint8_t skipping_directive_name;
    uint8_t angled_headers;
    uint8_t in_expression;
    uint8_t save_comments;
    uint8_t va_args_ok;
    uint8_t poisoned_ok;
    uint8_t prevent_expansion;  // a counter
    uint8_t parsing_args;
    uint8_t discarding_output;
    uint32_t skip_eval;
    uint8_t in_deferred_pragma;
    uint8_t pragma_allow_expansion;
};

// Collected macro arguments not yet given back: their buffer and count.
struct argument_set {
    pool_buffer *buffer;
    unsigned params;
};

// A comment kept under -C: its text is the comment token's own spelling in
// the reader's pool, which lives as long as the reader.
struct cpp_comment {
    const char *text;
    location_t location;
};

struct cpp_session {
    source_buffer *buffer;
    source_buffer *overlaid_buffer;
    cpp_lexer_state state;
    linemap_table *line_table;
    location_t directive_line;
    pool_buffer *aligned_pool;
    pool_buffer *unaligned_pool;
    // The spellings of the literals lexed outside directives, which live
    // only as long as their tokens: the current generation and the one
    // before it (pxp/cpp_pool.h).
    pool_buffer *line_pool;
    pool_buffer *previous_line_pool;
    pool_buffer *free_pools;
    size_t free_pool_bytes;  // the sizes of the buffers on free_pools
    // The ring of the pool buffers handed out and not given back (this
    // record is its head), the argument sets collected and not given back
    // (newest last), and the blocks that a step uses only on its frames: a
    // fatal error may leave the frames that hold them, and the release of
    // the reader frees them.
    pool_buffer live_pools;
    vec<argument_set> *argument_sets;
    held_blocks held;
    // The bases of the context chains that _Pragma operators read through,
    // innermost last.
    vec<token_context *> *pragma_chains;
    token_context base_context;
    token_context *context;
    // Traditional mode: the outermost macro context of the expansion in
    // which a recursion was found, or null.
    const token_context *runaway_expansion;
    // Traditional mode: how many built-in argument scans are nested; each
    // hides the contexts outside it.
    unsigned builtin_argument_scans;
    // Traditional mode: a recursion was found inside built-in argument
    // scans; until the outermost one ends, no macro still being expanded is
    // expanded again.
    bool builtin_scan_runaway;
    // Traditional mode: the replacement text pushed while making the
    // current logical line, in bytes.
    size_t expanded_bytes;
    // The macro contexts above the base context.
    unsigned context_depth;
    // The tokens taken one by one from macro contexts so far, which grows
    // with the work that expansion does.
    size_t context_tokens_read;
    // The bounds of the outermost expansion: the tokens its contexts and
    // pre-expanded arguments hold at once, the tokens it has handed on as
    // its result, the bytes of text its '#' and '##' have made, which
    // macro it is and where, and whether it was stopped at a bound
    // (nothing more expands in it).
    size_t expansion_tokens;
    size_t expansion_output;
    size_t expansion_text;
    const ident_node *outermost_macro;
    location_t outermost_location;
    bool expansion_stopped;
    // Argument collections and pre-expansions in progress: the tokens they
    // read are not handed on.
    unsigned argument_reads;
    const directive_descriptor *directive;
    lexed_token directive_result;
    location_t invocation_location;
    bool about_to_expand;
    search_dir *quote_include;
    search_dir *bracket_include;
    search_dir no_search_path;
    cached_file *all_files;
    cached_file *files_in_lookup;  // newest first
    cached_file *main_file;
    slot_table *file_table;
    slot_table *dir_table;
    file_entry_pool *file_entries;
    slot_table *nonexistent_files;
    slot_table *resolved_dirs;  // directory name -> its canonical form (or a miss)
    obstack nonexistent_file_obstack;
    bool quote_ignores_source_dir;
    bool seen_once_only;
    once_index *once_files;  // pxp/cpp_once_index.h
    ident_node *guard_macro;
    ident_node *indirect_guard_macro;
    bool guard_valid;
    lexed_token *cur_token;
    token_block base_run;
    token_block *cur_run;
    // Paddings made lately, by their source's address: a padding is all in
    // its source, so one that is still in use serves again.
    struct {
        const lexed_token *source;
        const lexed_token *padding;
    } paddings[1024];
    int32_t lookaheads;
    int32_t keep_tokens;
    unsigned char *macro_buffer;
    uint32_t macro_buffer_length;
    charset_converter converters[CPP_CONVERTER_COUNT];
    const unsigned char *date;
    const unsigned char *time;
    time_t source_date_epoch;  // -2: not read yet
    lexed_token avoid_paste;   // PADDING without a source
    lexed_token end_arg;       // EOF
    dependency_set *deps;      // created on first use
    obstack ident_obstack;     // nodes and spellings, when the reader owns its table
    obstack buffer_obstack;    // buffers and conditionals, used as a stack
    // The line-note array of the last buffer left, for the next buffer
    // entered: a buffer for one pasted or built-in token then allocates
    // nothing.
    line_note *spare_notes;
    uint32_t spare_notes_allocated;
    pragma_record *pragmas;
    cpp_client_hooks hooks;
    ident_table *idents;
    expr_stack_entry *op_stack;
    expr_stack_entry *op_limit;
    cpp_settings settings;
    ident_node *spec_defined;
    ident_node *spec_true;
    ident_node *spec_false;
    ident_node *spec_va_args;
    ident_node *spec_va_opt;
    bool owns_idents;
    struct {
        unsigned char *base;
        unsigned char *limit;
        unsigned char *cur;
        location_t first_line;
    } out;
    const unsigned char *saved_cur;
    const unsigned char *saved_rlimit;
    const unsigned char *saved_line_base;
    void *saved_state;  // precompiled headers; left null here
    uint32_t counter;   // the next __COUNTER__
    cpp_comment *comments;
    int comment_count;
    int comments_allocated;
    pushed_macro *pushed_macros;
    location_t forced_token_location;  // 0: none
};

}  // namespace orv
