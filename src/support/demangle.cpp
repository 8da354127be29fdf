// The demangler's entry points: classification of the text, the parser's
// arrays, printing into a growing heap string, and constructor and
// destructor classification.
#include "support/demangle.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace orv {

namespace {

// Names longer than this many characters are refused by demangle_core unless DM_NO_DEPTH_LIMIT is
// set, and by classify_structor in every case.
enum { LENGTH_LIMIT = 1024 };

// A NUL-terminated heap string that doubles its size as it grows.
struct growable_string {
    // Null until the first append, and null again once an allocation has failed; length never
    // counts the terminating NUL, and allocated is the size of the heap block.
    char *text;
    size_t length;
    size_t allocated;
    // Set once an allocation fails and never cleared, so every later append returns at once and
    // the caller finds a null text.
    int failed;
};

// Has the demangle_callback signature, with OPAQUE being the growable_string; it appends LENGTH
// bytes and keeps the text NUL-terminated after every call.
void growable_append(const char *text, size_t length, void *opaque)
{
    growable_string *g = (growable_string *)opaque;
    if (g->failed)
        return;
    // The + 1 leaves room for the terminating NUL.
    size_t need = g->length + length + 1;
    if (need > g->allocated) {
        // Doubles from the current size, or from 2 for an empty string; e.g. appending 5 bytes to
        // an empty string needs 6 and grows 2, 4, 8, so 8 bytes are reallocated.
        size_t size = g->allocated != 0 ? g->allocated : 2;
        // Doubling stops before it could overflow; when the size is still below NEED, grown stays
        // null and this is handled like exhausted memory.
        while (size < need && size <= (size_t)-1 / 2)
            size *= 2;
        char *grown = size < need ? nullptr : (char *)realloc(g->text, size);
        // On failure the partial text is freed, so callers never receive a truncated result.
        if (grown == nullptr) {
            free(g->text);
            g->text = nullptr;
            g->length = 0;
            g->allocated = 0;
            g->failed = 1;
            return;
        }
        g->text = grown;
        g->allocated = size;
    }
    memcpy(g->text + g->length, text, length);
    g->length += length;
    g->text[g->length] = '\0';
}

// The parser with its arrays for a text of LENGTH characters; 0 when they
// cannot be had.
int parser_open(demangle_parser *p, const char *mangled, int options, size_t length)
{
    // Refuses lengths whose doubled component capacity would not fit in an int.
    if (length > INT_MAX / 2)
        return 0;
    demangle_init_info(mangled, options, length, p);
    // Capacity 0 (an empty text) is raised to 1 so that malloc is never asked for zero bytes.
    size_t components = p->component_capacity > 0 ? (size_t)p->component_capacity : 1;
    size_t substitutions = p->substitution_capacity > 0 ? (size_t)p->substitution_capacity : 1;
    p->components = (component_node *)malloc(components * sizeof(component_node));
    p->substitutions = (component_node **)malloc(substitutions * sizeof(component_node *));
    // free accepts null, so if either allocation failed, this frees whichever one succeeded.
    if (p->components == nullptr || p->substitutions == nullptr) {
        free(p->components);
        free(p->substitutions);
        return 0;
    }
    return 1;
}

// Must follow every successful parser_open, and only once the tree has been printed, because the
// tree's nodes live in the components array.
void parser_close(demangle_parser *p)
{
    free(p->components);
    free(p->substitutions);
}

}  // namespace

void demangle_init_info(const char *mangled, int options, size_t length, demangle_parser *parser)
{
    // Zeroes the counters, nesting depth, flags and array pointers before the fields below are
    // set.
    memset(parser, 0, sizeof *parser);
    parser->text = mangled;
    parser->end = mangled + length;
    parser->options = options;
    parser->cursor = mangled;
    // Allows twice as many components as characters, clamped to INT_MAX; e.g. a 100-character name
    // gets 200 components and 100 substitution slots.
    size_t components = length > INT_MAX / 2 ? INT_MAX : 2 * length;
    parser->component_capacity = (int)components;
    parser->substitution_capacity = length > INT_MAX ? INT_MAX : (int)length;
}

int demangle_core(const char *mangled, int options, demangle_callback callback, void *opaque)
{
    if (mangled == nullptr || callback == nullptr)
        return 0;
    size_t length = strlen(mangled);
    enum { MANGLED, GLOBAL_CONSTRUCTORS, GLOBAL_DESTRUCTORS, TYPE } form;
    // For a one-character text, mangled[1] is its NUL, so this read stays inside the string.
    if (mangled[0] == '_' && mangled[1] == 'Z')
        form = MANGLED;
    else if (length >= 11 && strncmp(mangled, "_GLOBAL_", 8) == 0 &&
             (mangled[8] == '.' || mangled[8] == '_' || mangled[8] == '$') &&
             (mangled[9] == 'D' || mangled[9] == 'I') && mangled[10] == '_')
        form = mangled[9] == 'I' ? GLOBAL_CONSTRUCTORS : GLOBAL_DESTRUCTORS;
    else if (options & DM_TYPES)
        form = TYPE;
    else
        return 0;
    // Checked after classification, so a text that matches no form returns 0 whatever its length.
    if (!(options & DM_NO_DEPTH_LIMIT) && length > LENGTH_LIMIT)
        return 0;
    demangle_parser p;
    if (!parser_open(&p, mangled, options, length))
        return 0;
    component_node *tree;
    if (form == TYPE) {
        tree = demangle_type(&p);
    } else if (form == MANGLED) {
        tree = demangle_mangled_name(&p, 1);
    } else {
        // Skips "_GLOBAL_", the separator, 'I' or 'D', and the '_' that were checked above.
        p.cursor += 11;
        // A mangled rest is parsed as a nested encoding, with its parameters; any other rest
        // becomes a plain name, e.g. "_GLOBAL__I_foo" wraps the name "foo".
        if (p.end - p.cursor >= 2 && p.cursor[0] == '_' && p.cursor[1] == 'Z') {
            p.cursor += 2;
            tree = demangle_encoding(&p, 0);
        } else {
            // Exactly "_GLOBAL__I_" leaves length 0, so no name node is made and make_component
            // below also yields null.
            tree = make_name_component(&p, p.cursor, (int)(p.end - p.cursor));
        }
        int kind = form == GLOBAL_CONSTRUCTORS ? COMP_GLOBAL_CONSTRUCTORS : COMP_GLOBAL_DESTRUCTORS;
        tree = make_component(&p, kind, tree, nullptr);
        // Marks everything consumed so the DM_PARAMETERS end check below accepts this form.
        p.cursor = p.end;
    }
    // With DM_PARAMETERS, unparsed trailing text rejects the whole name.
    if ((options & DM_PARAMETERS) && p.cursor != p.end)
        tree = nullptr;
    // Printing happens before parser_close because the tree points into p's arrays.
    int result = tree != nullptr && demangle_print_cb(options, tree, callback, opaque);
    parser_close(&p);
    return result;
}

char *demangle_symbol(const char *mangled, int options)
{
    growable_string g = {nullptr, 0, 0, 0};
    // The callback may already have appended part of the output before printing failed, so that
    // part is freed here.
    if (!demangle_core(mangled, options, growable_append, &g)) {
        free(g.text);
        return nullptr;
    }
    return g.text;
}

int demangle_symbol_cb(const char *mangled, int options, demangle_callback callback, void *opaque)
{
    return demangle_core(mangled, options, callback, opaque);
}

char *demangle_java_symbol(const char *mangled)
{
    return demangle_symbol(mangled, DM_PARAMETERS | DM_JAVA | DM_RETURN_AFTER);
}

int demangle_java_symbol_cb(const char *mangled, demangle_callback callback, void *opaque)
{
    return demangle_core(mangled, DM_PARAMETERS | DM_JAVA | DM_RETURN_AFTER, callback, opaque);
}

char *demangle_print_to_buffer(int options, component_node *tree, size_t estimate,
                               size_t *allocated)
{
    growable_string g = {nullptr, 0, 0, 0};
    if (estimate != 0) {
        // The smallest power of two not below the estimate, starting at 2; e.g. an estimate of 100
        // gives 128.
        size_t size = 2;
        while (size < estimate && size <= (size_t)-1 / 2)
            size *= 2;
        g.text = size < estimate ? nullptr : (char *)malloc(size);
        if (g.text == nullptr) {
            // Marking the string as failed makes every append a no-op; the print still runs, and
            // the caller gets a null text with *allocated set to 1.
            g.failed = 1;
        } else {
            g.allocated = size;
            g.text[0] = '\0';
        }
    }
    if (!demangle_print_cb(options, tree, growable_append, &g)) {
        free(g.text);
        if (allocated != nullptr)
            *allocated = 0;
        return nullptr;
    }
    // 1 signals exhausted memory; otherwise this is the final buffer size.
    if (allocated != nullptr)
        *allocated = g.failed ? 1 : g.allocated;
    return g.text;
}

int classify_structor(const char *mangled, int *ctor, int *dtor)
{
    // The outputs are cleared first so they read 0 on every failure path.
    if (ctor != nullptr)
        *ctor = 0;
    if (dtor != nullptr)
        *dtor = 0;
    if (mangled == nullptr)
        return 0;
    size_t length = strlen(mangled);
    if (length > LENGTH_LIMIT)
        return 0;
    demangle_parser p;
    // There is no DM_PARAMETERS, so a top-level parse returns only the name, with function
    // qualifiers stripped, and any parameter types stay unparsed.
    if (!parser_open(&p, mangled, DM_ITANIUM, length))
        return 0;
    int found = 0;
    // E.g. "_ZN3FooC1Ev" gives a qualified name Foo and a constructor; the loop follows the right
    // side and finds variant 1.
    component_node *dc = demangle_mangled_name(&p, 1);
    // At most one step per component made, whatever the tree looks like.
    for (int steps = 0; dc != nullptr && !found && steps <= p.used_components; steps++) {
        switch (dc->kind) {
        case COMP_TYPED_NAME:
        case COMP_TEMPLATE:
            // A typed name or a template holds its name on the left.
            dc = dc->u.pair.left;
            break;
        case COMP_QUALIFIED_NAME:
        case COMP_LOCAL_NAME:
            // The entity of a qualified or local name is its rightmost part.
            dc = dc->u.pair.right;
            break;
        case COMP_CTOR:
            if (ctor != nullptr)
                *ctor = dc->u.structor.variant;
            found = 1;
            break;
        case COMP_DTOR:
            if (dtor != nullptr)
                *dtor = dc->u.structor.variant;
            found = 1;
            break;
        default:
            // Any other kind ends the walk with found still 0.
            dc = nullptr;
            break;
        }
    }
    // The variant has already been copied out, so the arrays can be freed.
    parser_close(&p);
    return found;
}

int constructor_kind(const char *mangled)
{
    int ctor, dtor;
    // Gives 0 both for non-structors and for destructors, whose variant lands in dtor.
    return classify_structor(mangled, &ctor, &dtor) ? ctor : 0;
}

int destructor_kind(const char *mangled)
{
    int ctor, dtor;
    return classify_structor(mangled, &ctor, &dtor) ? dtor : 0;
}

}  // namespace orv
