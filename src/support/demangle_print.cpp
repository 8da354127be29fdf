// The demangler's printer: a component tree as C++ text, handed out through a
// callback in pieces of at most 255 characters.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "support/demangle.h"
#include "support/demangle_tree.h"

namespace orv {

namespace {

// Bounds the recursion of every tree walk here: print_component fails at this depth, and the
// counting pass and the pack search stop descending beyond it.
enum { PRINT_DEPTH_LIMIT = 1024 };

// A template whose arguments are in scope for template parameters.
struct template_scope {
    // Links to the enclosing template, so the innermost template is the head; template parameters
    // are always looked up in the head's argument list.
    template_scope *next;
    // A COMP_TEMPLATE node (for a conversion operator, the template being printed) whose right
    // operand is the argument list indexed by a parameter's number.
    component_node *tmpl;
};

// A type modifier waiting to be printed.
struct pending_modifier {
    // Every entry is a local of the function that pushed it, so it must be popped from the printer
    // before that function returns.
    pending_modifier *next;
    component_node *mod;
    // Set when a nested printer has already emitted this modifier, telling the function that
    // pushed it not to print it a second time.
    int printed;
    // The template stack at push time, restored while the modifier prints so parameters inside it
    // resolve as they would have where the modifier was found.
    template_scope *templates;
};

// One frame per node currently inside print_component, linked innermost first; on_component_stack
// walks it to recognise recursive re-entry.
struct print_stack {
    const component_node *node;
    const print_stack *parent;
};

// The template stack first seen by a reference to a template parameter.
struct saved_scope {
    // Matched by node address, not by equal contents.
    const component_node *param;
    template_scope *templates;  // a block of its own, freed after printing
};

// All printing state for one call of demangle_print_cb; it is zeroed there, so every field not set
// explicitly starts at zero or null.
struct demangle_printer {
    // 255 characters of text plus the terminating NUL that flush writes.
    char buffer[256];
    size_t length;
    // The most recent character printed, used to keep tokens apart, e.g. a space between the '>'
    // of nested template argument lists.
    char last;
    demangle_callback callback;
    void *opaque;
    // Counts callback calls; flush fails the print once this count times 255 passes
    // DEMANGLE_MAX_OUTPUT.
    unsigned long flush_count;
    // Sticky: once set, print_char and print_component do nothing, so the rest of the walk unwinds
    // without output.
    int failure;
    int depth;
    template_scope *templates;
    pending_modifier *modifiers;
    // -1 means a pack parameter stands for its whole argument pack; otherwise it is the element a
    // pack expansion is printing.
    int pack_index;
    // Nesting count of lambda signatures; while nonzero, template parameters print as auto:N
    // instead of being looked up.
    int lambda_args;
    const print_stack *component_stack;
    saved_scope *scopes;
    // scope_capacity comes from the counting pass; save_scope fails rather than grow the array.
    int scope_count;
    int scope_capacity;
    // Total template_scope entries copied by save_scope, bounded by copy_capacity.
    size_t copy_count;
    size_t copy_capacity;
    // The innermost template whose name or arguments are printing; print_conversion pushes it as a
    // scope.
    component_node *current_template;
    // Work counter shared by print_component, find_argument_pack and reference collapsing; passing
    // DEMANGLE_MAX_PRINT_STEPS fails the print, ending walks of cyclic or very large trees.
    unsigned long steps;
};

// The printers below recurse into one another through this dispatcher.
void print_component(demangle_printer *pr, int options, component_node *dc);

void fail(demangle_printer *pr)
{
    pr->failure = 1;
}

// Writing the NUL at buffer[length] stays in range because print_char flushes at 255. Each flush
// counts as a full 255 characters against the output limit, even a short final one.
void flush(demangle_printer *pr)
{
    pr->buffer[pr->length] = '\0';
    pr->callback(pr->buffer, pr->length, pr->opaque);
    pr->length = 0;
    pr->flush_count++;
    if (pr->flush_count * 255 > DEMANGLE_MAX_OUTPUT)
        fail(pr);
}

void print_char(demangle_printer *pr, char c)
{
    if (pr->failure)
        return;
    // Flushing before storing keeps length at most 255, leaving buffer[255] free for the NUL.
    if (pr->length == 255)
        flush(pr);
    pr->buffer[pr->length++] = c;
    pr->last = c;
}

void print_text(demangle_printer *pr, const char *text, size_t length)
{
    for (size_t i = 0; i < length; i++)
        print_char(pr, text[i]);
}

void print_string(demangle_printer *pr, const char *text)
{
    print_text(pr, text, strlen(text));
}

// Digits are produced least significant first, then printed in reverse. Example -42: value becomes
// 42, digits holds '2','4', and the output is '-','4','2'.
void print_number(demangle_printer *pr, int number)
{
    char digits[16];
    int n = 0;
    // Negating in unsigned arithmetic also yields the magnitude of INT_MIN, which signed negation
    // cannot represent.
    unsigned value = number < 0 ? 0u - (unsigned)number : (unsigned)number;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (number < 0)
        print_char(pr, '-');
    while (n > 0)
        print_char(pr, digits[--n]);
}

int is_kind(const component_node *dc, int kind)
{
    return dc != nullptr && dc->kind == kind;
}

int is_cv_kind(int kind)
{
    return kind == COMP_RESTRICT || kind == COMP_VOLATILE || kind == COMP_CONST;
}

// Non-operator nodes yield an empty code, so code_is with any non-empty code is false for them.
const char *operator_code(const component_node *op)
{
    return op != nullptr && op->kind == COMP_OPERATOR && op->u.oper.info != nullptr
               ? op->u.oper.info->code
               : "";
}

int code_is(const component_node *op, const char *code)
{
    return strcmp(operator_code(op), code) == 0;
}

// A node built by a caller may lack operands its kind needs: it cannot print.
int operands_present(const component_node *dc)
{
    // Leaf kinds check their own payload; every other kind is checked as a left/right pair by
    // component_operands_valid.
    switch (dc->kind) {
    case COMP_NAME:
    case COMP_STD_ABBREVIATION:
        return dc->u.name.text != nullptr && dc->u.name.length > 0;
    case COMP_OPERATOR:
        return dc->u.oper.info != nullptr;
    case COMP_BUILTIN_TYPE:
        return dc->u.builtin.info != nullptr && dc->u.builtin.info->name != nullptr;
    case COMP_VENDOR_OPERATOR:
        return dc->u.vendor_operator.name != nullptr;
    case COMP_CTOR:
    case COMP_DTOR:
        return dc->u.structor.name != nullptr;
    case COMP_FIXED_POINT_TYPE:
        return dc->u.fixed.length != nullptr;
    case COMP_LAMBDA:
    case COMP_DEFAULT_ARG:
        return dc->u.numbered.sub != nullptr;
    case COMP_TEMPLATE_PARAM:
    case COMP_FUNCTION_PARAM:
    case COMP_NUMBER:
    case COMP_CHARACTER:
    case COMP_UNNAMED_TYPE:
        return 1;
    default:
        return component_operands_valid(dc->kind, dc->u.pair.left, dc->u.pair.right);
    }
}

// The sub-components of any node, for the walks that do not print.
void children(component_node *dc, component_node **first, component_node **second)
{
    *first = *second = nullptr;
    // Leaves report no children; single-payload kinds report their sub-node as FIRST; every other
    // kind is treated as a left/right pair.
    switch (dc->kind) {
    case COMP_NAME:
    case COMP_OPERATOR:
    case COMP_BUILTIN_TYPE:
    case COMP_STD_ABBREVIATION:
    case COMP_NUMBER:
    case COMP_CHARACTER:
    case COMP_TEMPLATE_PARAM:
    case COMP_FUNCTION_PARAM:
        break;
    case COMP_VENDOR_OPERATOR:
        *first = dc->u.vendor_operator.name;
        break;
    case COMP_CTOR:
    case COMP_DTOR:
        *first = dc->u.structor.name;
        break;
    case COMP_FIXED_POINT_TYPE:
        *first = dc->u.fixed.length;
        break;
    case COMP_LAMBDA:
    case COMP_DEFAULT_ARG:
    case COMP_UNNAMED_TYPE:
        *first = dc->u.numbered.sub;
        break;
    default:
        *first = dc->u.pair.left;
        *second = dc->u.pair.right;
        break;
    }
}

// The counting pass: templates met and references to template parameters.
void count_templates_and_scopes(component_node *dc, int depth, size_t *templates, size_t *scopes)
{
    // A node may be visited twice, so a subtree shared by two parents is counted for both, while
    // deeper sharing or a cycle cannot make the pass run away.
    if (dc == nullptr || dc->counting > 1 || depth > PRINT_DEPTH_LIMIT)
        return;
    dc->counting++;
    if (dc->kind == COMP_TEMPLATE)
        ++*templates;
    // Only these references reach save_scope in print_modified_type, so this count sizes the
    // saved-scope array.
    if ((dc->kind == COMP_REFERENCE || dc->kind == COMP_RVALUE_REFERENCE) &&
        is_kind(dc->u.pair.left, COMP_TEMPLATE_PARAM))
        ++*scopes;
    component_node *first, *second;
    children(dc, &first, &second);
    count_templates_and_scopes(first, depth + 1, templates, scopes);
    count_templates_and_scopes(second, depth + 1, templates, scopes);
}

// Clears the marks of the counting pass, so that a tree can be printed again.
void clear_counting(component_node *dc, int depth)
{
    // Stops at unmarked nodes: every marked node was reached through marked ancestors, and the
    // limit is one level deeper than the counting pass went.
    if (dc == nullptr || dc->counting == 0 || depth > PRINT_DEPTH_LIMIT + 1)
        return;
    dc->counting = 0;
    component_node *first, *second;
    children(dc, &first, &second);
    clear_counting(first, depth + 1);
    clear_counting(second, depth + 1);
}

// Follows right operands INDEX times and returns that link's left. Example index 2: head, its
// right, that node's right, whose left is returned. Null when the list is too short or a link's
// kind differs from the head's.
component_node *list_element(component_node *list, int index)
{
    if (list == nullptr ||
        (list->kind != COMP_TEMPLATE_ARGUMENT_LIST && list->kind != COMP_ARGUMENT_LIST))
        return nullptr;
    int kind = list->kind;
    for (; index > 0 && list != nullptr; index--) {
        list = list->u.pair.right;
        if (list != nullptr && list->kind != kind)
            return nullptr;
    }
    return list != nullptr ? list->u.pair.left : nullptr;
}

// The argument a template parameter stands for in the innermost template in
// scope, not looking into argument packs; null when there is none.
component_node *template_argument(const demangle_printer *pr, const component_node *param)
{
    // With no template in scope a parameter has no argument; callers treat that as a failure or as
    // no pack.
    if (pr->templates == nullptr)
        return nullptr;
    return list_element(pr->templates->tmpl->u.pair.right, param->u.number.number);
}

// As above, taking the element at the pack index of an argument pack; a
// missing template or argument is a printing failure.
component_node *lookup_template_argument(demangle_printer *pr, const component_node *param)
{
    component_node *arg = template_argument(pr, param);
    // An argument that is itself a template argument list is a pack; with pack_index -1 the whole
    // pack is returned.
    if (arg != nullptr && arg->kind == COMP_TEMPLATE_ARGUMENT_LIST && pr->pack_index >= 0)
        arg = list_element(arg, pr->pack_index);
    if (arg == nullptr)
        fail(pr);
    return arg;
}

// The argument pack a pattern refers to, or null.
component_node *find_argument_pack(demangle_printer *pr, component_node *dc, int depth)
{
    // Searches depth first, left before right, and returns the first pack found.
    if (dc == nullptr || depth > PRINT_DEPTH_LIMIT || pr->failure)
        return nullptr;
    if (++pr->steps > DEMANGLE_MAX_PRINT_STEPS) {
        fail(pr);
        return nullptr;
    }
    switch (dc->kind) {
    case COMP_TEMPLATE_PARAM: {
        component_node *arg = template_argument(pr, dc);
        return is_kind(arg, COMP_TEMPLATE_ARGUMENT_LIST) ? arg : nullptr;
    }
    // These kinds hold no parameter of the current pattern: a nested expansion or lambda has its
    // own packs, and the rest are leaves or names.
    case COMP_PACK_EXPANSION:
    case COMP_LAMBDA:
    case COMP_NAME:
    case COMP_TAGGED_NAME:
    case COMP_OPERATOR:
    case COMP_BUILTIN_TYPE:
    case COMP_VENDOR_TYPE:
    case COMP_FUNCTION_PARAM:
    case COMP_UNNAMED_TYPE:
    case COMP_FIXED_POINT_TYPE:
    case COMP_DEFAULT_ARG:
    case COMP_NUMBER:
    case COMP_CHARACTER:
    case COMP_STD_ABBREVIATION:
        return nullptr;
    default: {
        component_node *first, *second;
        children(dc, &first, &second);
        component_node *pack = find_argument_pack(pr, first, depth + 1);
        return pack != nullptr ? pack : find_argument_pack(pr, second, depth + 1);
    }
    }
}

// Null elements are not counted, matching print_list, which prints nothing for them.
int pack_length(const component_node *pack)
{
    int count = 0;
    for (; pack != nullptr && pack->kind == COMP_TEMPLATE_ARGUMENT_LIST; pack = pack->u.pair.right)
        if (pack->u.pair.left != nullptr)
            count++;
    return count;
}

void print_subexpression(demangle_printer *pr, int options, component_node *dc)
{
    // Names, initializer lists and function parameters print bare; anything else, such as a nested
    // binary expression, is wrapped, so a+b as an operand prints as (a+b).
    int simple = is_kind(dc, COMP_NAME) || is_kind(dc, COMP_QUALIFIED_NAME) ||
                 is_kind(dc, COMP_INITIALIZER_LIST) || is_kind(dc, COMP_FUNCTION_PARAM);
    if (!simple)
        print_char(pr, '(');
    print_component(pr, options, dc);
    if (!simple)
        print_char(pr, ')');
}

// Prints the bare token from the operator table (+ rather than operator+); any other node, such as
// a cast, prints as a full component.
void print_expression_operator(demangle_printer *pr, int options, component_node *op)
{
    if (is_kind(op, COMP_OPERATOR) && op->u.oper.info != nullptr)
        print_text(pr, op->u.oper.info->name, (size_t)op->u.oper.info->length);
    else
        print_component(pr, options, op);
}

void print_name(demangle_printer *pr, int options, const component_node *dc)
{
    const char *text = dc->u.name.text;
    int length = dc->u.name.length;
    // Outside Java mode the name is printed verbatim.
    if (!(options & DM_JAVA)) {
        print_text(pr, text, (size_t)length);
        return;
    }
    for (int i = 0; i < length; i++) {
        // Java escape: "__U", hex digits and '_' print one character with that code. Example
        // "__U7e_" accumulates 7, then 7*16+14 = 126, and prints character 126. The length - i > 3
        // test requires at least one character after "__U".
        if (length - i > 3 && memcmp(text + i, "__U", 3) == 0) {
            int j = i + 3;
            unsigned long code = 0;
            // Accumulation stops once code reaches 256, so an over-long escape fails the code <
            // 256 test below and prints as plain text.
            while (j < length && code < 256 &&
                   strchr("0123456789abcdefABCDEF", text[j]) != nullptr && text[j] != '\0') {
                char h = text[j];
                code = code * 16 + (unsigned long)(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                j++;
            }
            if (j > i + 3 && j < length && text[j] == '_' && code < 256) {
                print_char(pr, (char)code);
                // The loop's increment then steps past the closing '_'.
                i = j;
                continue;
            }
        }
        print_char(pr, text[i]);
    }
}

// Prints the elements of an argument list separated by ", ".
void print_list(demangle_printer *pr, int options, component_node *dc)
{
    int printed_any = 0;
    // Null elements are skipped without a separator; every link must have the head's kind or the
    // print fails.
    for (component_node *node = dc; node != nullptr && !pr->failure; node = node->u.pair.right) {
        if (node->kind != dc->kind) {
            fail(pr);
            return;
        }
        if (node->u.pair.left == nullptr)
            continue;
        // Flushing when more than 252 characters are buffered guarantees ", " fits without a
        // flush. The recorded length therefore still points into the current buffer when it is
        // restored below.
        if (printed_any && pr->length > sizeof pr->buffer - 4)
            flush(pr);
        size_t length = pr->length;
        unsigned long flushes = pr->flush_count;
        char last = pr->last;
        if (printed_any)
            print_text(pr, ", ", 2);
        size_t start = pr->length;
        print_component(pr, options, node->u.pair.left);
        // Unchanged flush count and length mean the element emitted nothing; any output would have
        // grown length or flushed.
        if (pr->flush_count == flushes && pr->length == start) {
            // The element printed nothing (an empty pack): take back the ", ".
            pr->length = length;
            pr->last = last;
        } else {
            printed_any = 1;
        }
    }
}

void print_template_args(demangle_printer *pr, int options, component_node *args)
{
    // The leading space keeps a '<' that ends an operator< name from forming "<<". The space
    // before the closing bracket keeps nested lists as "> >".
    if (pr->last == '<')
        print_char(pr, ' ');
    print_char(pr, '<');
    print_component(pr, options, args);
    if (pr->last == '>')
        print_char(pr, ' ');
    print_char(pr, '>');
}

void print_modifier(demangle_printer *pr, int options, component_node *mod);
void print_function_params(demangle_printer *pr, int options, component_node *dc,
                           pending_modifier *mods);
void print_array_type(demangle_printer *pr, int options, component_node *dc,
                      pending_modifier *mods);

// The local name in the place of a typed name: its function qualifiers have
// been pushed as modifiers of their own.
void print_local_name_modifier(demangle_printer *pr, int options, component_node *dc)
{
    // Unlike the COMP_LOCAL_NAME case in print_kind, the qualifiers wrapping the entity are
    // skipped here: print_typed_name pushed them as separate modifiers that print after the
    // parameters.
    print_component(pr, options, dc->u.pair.left);
    print_string(pr, (options & DM_JAVA) ? "." : "::");
    component_node *name = dc->u.pair.right;
    if (is_kind(name, COMP_DEFAULT_ARG)) {
        print_string(pr, "{default arg#");
        // Stored numbers count from zero and are shown from one: number 0 prints as "{default
        // arg#1}".
        print_number(pr, name->u.numbered.number + 1);
        print_string(pr, "}::");
        name = name->u.numbered.sub;
    }
    while (name != nullptr && component_is_function_qualifier(name->kind))
        name = name->u.pair.left;
    print_component(pr, options, name);
}

// Prints the modifiers that are still pending; function qualifiers only when
// SUFFIX is set.
void print_modifier_list(demangle_printer *pr, int options, pending_modifier *mods, int suffix)
{
    // Walks from the innermost pending modifier outward. In the first pass function qualifiers are
    // held back so they can print after a parameter list.
    for (; mods != nullptr && !pr->failure; mods = mods->next) {
        if (mods->printed || (!suffix && component_is_function_qualifier(mods->mod->kind)))
            continue;
        // Marked before printing, so nested printers and the function that pushed it both see it
        // as done.
        mods->printed = 1;
        template_scope *hold_templates = pr->templates;
        pending_modifier *hold_modifiers = pr->modifiers;
        // Each modifier prints under the template stack it was pushed with and with an empty
        // pending list, so its contents cannot consume outer modifiers.
        pr->templates = mods->templates;
        pr->modifiers = nullptr;
        int kind = mods->mod->kind;
        // A function or array type takes over the rest of the list, printing the outer modifiers
        // inside its own declarator, so this loop stops.
        if (kind == COMP_FUNCTION_TYPE || kind == COMP_ARRAY_TYPE) {
            if (kind == COMP_FUNCTION_TYPE)
                print_function_params(pr, options, mods->mod, mods->next);
            else
                print_array_type(pr, options, mods->mod, mods->next);
            pr->templates = hold_templates;
            pr->modifiers = hold_modifiers;
            return;
        }
        if (kind == COMP_LOCAL_NAME)
            print_local_name_modifier(pr, options, mods->mod);
        else
            print_modifier(pr, options, mods->mod);
        pr->templates = hold_templates;
        pr->modifiers = hold_modifiers;
    }
}

// Prints the suffix form of one modifier; the type it modifies has already been printed.
void print_modifier(demangle_printer *pr, int options, component_node *mod)
{
    switch (mod->kind) {
    case COMP_RESTRICT:
    case COMP_RESTRICT_THIS:
        print_string(pr, " restrict");
        break;
    case COMP_VOLATILE:
    case COMP_VOLATILE_THIS:
        print_string(pr, " volatile");
        break;
    case COMP_CONST:
    case COMP_CONST_THIS:
        print_string(pr, " const");
        break;
    case COMP_TRANSACTION_SAFE:
        print_string(pr, " transaction_safe");
        break;
    case COMP_NOEXCEPT:
        print_string(pr, " noexcept");
        if (mod->u.pair.right != nullptr) {
            print_char(pr, '(');
            print_component(pr, options, mod->u.pair.right);
            print_char(pr, ')');
        }
        break;
    case COMP_THROW_SPEC:
        print_string(pr, " throw");
        if (mod->u.pair.right != nullptr) {
            print_char(pr, '(');
            print_component(pr, options, mod->u.pair.right);
            print_char(pr, ')');
        }
        break;
    case COMP_VENDOR_QUALIFIER:
        print_char(pr, ' ');
        print_component(pr, options, mod->u.pair.right);
        break;
    case COMP_POINTER:
        // In Java mode pointers print as nothing.
        if (!(options & DM_JAVA))
            print_char(pr, '*');
        break;
    case COMP_REFERENCE_THIS:
        print_char(pr, ' ');
        print_char(pr, '&');
        break;
    case COMP_REFERENCE:
        print_char(pr, '&');
        break;
    case COMP_RVALUE_REFERENCE_THIS:
        print_char(pr, ' ');
        print_string(pr, "&&");
        break;
    case COMP_RVALUE_REFERENCE:
        print_string(pr, "&&");
        break;
    case COMP_COMPLEX:
        print_string(pr, " _Complex");
        break;
    case COMP_IMAGINARY:
        print_string(pr, " _Imaginary");
        break;
    case COMP_MEMBER_POINTER:
        // No space directly after '(', so a pointer to member function reads "(A::*)".
        if (pr->last != '(')
            print_char(pr, ' ');
        print_component(pr, options, mod->u.pair.left);
        print_string(pr, "::*");
        break;
    case COMP_VECTOR_TYPE:
        print_string(pr, " __vector(");
        print_component(pr, options, mod->u.pair.left);
        print_char(pr, ')');
        break;
    case COMP_TYPED_NAME:
        print_component(pr, options, mod->u.pair.left);
        break;
    default:
        print_component(pr, options, mod);
        break;
    }
}

// Step 4 of a function type: the pending modifiers (in parentheses when
// they need them), the parameters and the function qualifiers.
void print_function_params(demangle_printer *pr, int options, component_node *dc,
                           pending_modifier *mods)
{
    // Finds the first unprinted modifier that forces a parenthesised declarator. Pointers and
    // references need parentheses. Qualifiers, complex, imaginary, vendor qualifiers and member
    // pointers need parentheses and a space. Other kinds are passed over.
    int need_paren = 0, need_space = 0;
    for (pending_modifier *m = mods; m != nullptr; m = m->next) {
        if (m->printed)
            continue;
        int kind = m->mod->kind;
        if (kind == COMP_POINTER || kind == COMP_REFERENCE || kind == COMP_RVALUE_REFERENCE) {
            need_paren = 1;
            break;
        }
        if (is_cv_kind(kind) || kind == COMP_VENDOR_QUALIFIER || kind == COMP_COMPLEX ||
            kind == COMP_IMAGINARY || kind == COMP_MEMBER_POINTER) {
            need_paren = need_space = 1;
            break;
        }
    }
    if (need_paren) {
        // Example, pointer to int(char): the return type prints "int", print_function_type adds '
        // ', so no further space is printed. Then '(', '*', ')' and "(char)" give "int (*)(char)".
        if (!need_space && pr->last != '(' && pr->last != '*')
            need_space = 1;
        if (need_space && pr->last != ' ')
            print_char(pr, ' ');
        print_char(pr, '(');
    }
    pending_modifier *hold = pr->modifiers;
    pr->modifiers = nullptr;
    // Non-qualifier modifiers go inside the parentheses; the pass after the parameter list prints
    // function qualifiers such as " const".
    print_modifier_list(pr, options, mods, 0);
    if (need_paren)
        print_char(pr, ')');
    print_char(pr, '(');
    if (dc->u.pair.right != nullptr)
        print_component(pr, options, dc->u.pair.right);
    print_char(pr, ')');
    print_modifier_list(pr, options, mods, 1);
    pr->modifiers = hold;
}

// DM_RETURN_AFTER prints the parameters before the return type; both return options are cleared
// for nested types, so they affect only this level.
void print_function_type(demangle_printer *pr, int options, component_node *dc)
{
    component_node *return_type = dc->u.pair.left;
    if (options & DM_RETURN_AFTER) {
        int plain = options & ~(DM_RETURN_AFTER | DM_RETURN_DROP);
        print_function_params(pr, plain, dc, pr->modifiers);
        if (return_type != nullptr)
            print_component(pr, plain, return_type);
        return;
    }
    if (return_type != nullptr && !(options & DM_RETURN_DROP)) {
        // While its return type prints, the function waits as a pending modifier. If the return
        // type is a pointer or reference to a function, the inner declarator prints this
        // function's parameters inside its own, e.g. int (*f(char))(long). That marks the entry
        // printed, leaving nothing to do here.
        pending_modifier self = {pr->modifiers, dc, 0, pr->templates};
        pr->modifiers = &self;
        print_component(pr, options, return_type);
        pr->modifiers = self.next;
        if (self.printed)
            return;
        print_char(pr, ' ');
    }
    print_function_params(pr, options, dc, pr->modifiers);
}

void print_array_type(demangle_printer *pr, int options, component_node *dc, pending_modifier *mods)
{
    // Example int[2][3]: the inner [3] array prints with the outer array as the first pending
    // modifier. So it prints no space, lets the outer one print " [2]", then adds "[3]", giving
    // "int [2][3]".
    int need_space = 1;
    if (mods != nullptr) {
        int need_paren = 0;
        for (pending_modifier *m = mods; m != nullptr; m = m->next) {
            if (m->printed)
                continue;
            if (m->mod->kind == COMP_ARRAY_TYPE)
                need_space = 0;
            else
                need_paren = 1;
            break;
        }
        // Any other first pending modifier is parenthesised: a pointer to int[3] prints "int (*)
        // [3]".
        if (need_paren)
            print_string(pr, " (");
        print_modifier_list(pr, options, mods, 0);
        if (need_paren)
            print_char(pr, ')');
    }
    if (need_space)
        print_char(pr, ' ');
    print_char(pr, '[');
    if (dc->u.pair.left != nullptr)
        print_component(pr, options, dc->u.pair.left);
    print_char(pr, ']');
}

void print_array(demangle_printer *pr, int options, component_node *dc)
{
    // Slot 0 is the array itself; the other three take copies of cv-qualifiers pending directly
    // above it, so a fourth such qualifier fails the print.
    pending_modifier entries[4];
    pending_modifier *hold = pr->modifiers;
    entries[0] = {hold, dc, 0, pr->templates};
    pr->modifiers = &entries[0];
    int count = 1;
    // Qualifiers of the array go with its element type.
    for (pending_modifier *m = hold; m != nullptr && is_cv_kind(m->mod->kind); m = m->next) {
        if (m->printed)
            continue;
        if (count >= 4) {
            pr->modifiers = hold;
            fail(pr);
            return;
        }
        // The copy goes under the array so the qualifier prints with the element type; the
        // original is marked printed so its own printer does not repeat it.
        entries[count] = *m;
        entries[count].next = pr->modifiers;
        pr->modifiers = &entries[count];
        m->printed = 1;
        count++;
    }
    print_component(pr, options, dc->u.pair.right);
    pr->modifiers = hold;
    // Set when a nested function or array declarator already printed this array's dimension.
    if (entries[0].printed)
        return;
    // Copies still unprinted go out last-pushed first, before the dimension.
    while (count > 1) {
        count--;
        if (!entries[count].printed)
            print_modifier(pr, options, entries[count].mod);
    }
    print_array_type(pr, options, dc, pr->modifiers);
}

void print_typed_name(demangle_printer *pr, int options, component_node *dc)
{
    // The name and each function qualifier wrapping it take one slot; more than four fail the
    // print.
    pending_modifier entries[4];
    int count = 0;
    pending_modifier *hold = pr->modifiers;
    component_node *name = dc->u.pair.left;
    // Peels qualifiers off the name, pushing each and then the bare name, so the innermost entry
    // is the name itself.
    for (;;) {
        if (name == nullptr || count >= 4) {
            pr->modifiers = hold;
            fail(pr);
            return;
        }
        entries[count] = {pr->modifiers, name, 0, pr->templates};
        pr->modifiers = &entries[count++];
        if (!component_is_function_qualifier(name->kind))
            break;
        name = name->u.pair.left;
    }
    // For a local name the qualifiers wrapping the inner entity are pushed too;
    // print_local_name_modifier skips them when the local name prints.
    if (name->kind == COMP_LOCAL_NAME) {
        name = name->u.pair.right;
        if (is_kind(name, COMP_DEFAULT_ARG))
            name = name->u.numbered.sub;
        while (name != nullptr && component_is_function_qualifier(name->kind)) {
            if (count >= 4) {
                pr->modifiers = hold;
                fail(pr);
                return;
            }
            entries[count] = {pr->modifiers, name, 0, pr->templates};
            pr->modifiers = &entries[count++];
            name = name->u.pair.left;
        }
        if (name == nullptr) {
            pr->modifiers = hold;
            fail(pr);
            return;
        }
    }
    // A template name brings its arguments into scope, so parameters in the return or parameter
    // types resolve against this template's argument list.
    template_scope scope = {pr->templates, name};
    if (name->kind == COMP_TEMPLATE)
        pr->templates = &scope;
    print_component(pr, options, dc->u.pair.right);
    if (name->kind == COMP_TEMPLATE)
        pr->templates = scope.next;
    // What the type's printing did not consume prints afterwards, name first, then its qualifiers,
    // each after a space: a variable x of type int prints "int x".
    while (count > 0) {
        count--;
        if (!entries[count].printed) {
            print_char(pr, ' ');
            print_modifier(pr, options, entries[count].mod);
        }
    }
    pr->modifiers = hold;
}

// Linear scan over at most scope_capacity entries.
saved_scope *find_saved_scope(demangle_printer *pr, const component_node *param)
{
    for (int i = 0; i < pr->scope_count; i++)
        if (pr->scopes[i].param == param)
            return &pr->scopes[i];
    return nullptr;
}

// Records a copy of the current template stack for PARAM.
void save_scope(demangle_printer *pr, const component_node *param)
{
    // The copy is one contiguous block linked in order, so a single free releases it. Both limits
    // come from the counting pass: one record per reference to a parameter, and at most templates
    // times scopes copied entries.
    size_t n = 0;
    for (template_scope *t = pr->templates; t != nullptr; t = t->next)
        n++;
    if (pr->scope_count >= pr->scope_capacity || n > pr->copy_capacity - pr->copy_count) {
        fail(pr);
        return;
    }
    template_scope *block = nullptr;
    if (n > 0) {
        block = (template_scope *)malloc(n * sizeof(template_scope));
        if (block == nullptr) {
            fail(pr);
            return;
        }
        size_t i = 0;
        for (template_scope *t = pr->templates; t != nullptr; t = t->next, i++) {
            block[i].tmpl = t->tmpl;
            block[i].next = i + 1 < n ? &block[i + 1] : nullptr;
        }
    }
    pr->copy_count += n;
    pr->scopes[pr->scope_count].param = param;
    pr->scopes[pr->scope_count].templates = block;
    pr->scope_count++;
}

// True when PARAM is among the nodes being printed, or DC occurs below the top frame; the top
// frame is DC's own, pushed by print_component.
int on_component_stack(const demangle_printer *pr, const component_node *param,
                       const component_node *self)
{
    for (const print_stack *s = pr->component_stack; s != nullptr; s = s->parent)
        if (s->node == param || (s->node == self && s != pr->component_stack))
            return 1;
    return 0;
}

// Qualifiers, pointers, references, complex and imaginary types, vendor
// qualifiers, function qualifiers, member pointers and vectors.
void print_modified_type(demangle_printer *pr, int options, component_node *dc)
{
    int kind = dc->kind;
    // Member pointers and vectors keep the modified type in the right operand (the left is the
    // class or the dimension); other modifiers use the left.
    component_node *inner = kind == COMP_MEMBER_POINTER || kind == COMP_VECTOR_TYPE
                                ? dc->u.pair.right
                                : dc->u.pair.left;
    if (is_cv_kind(kind)) {
        // Already pending (an array re-pushed it): print it only once.
        for (pending_modifier *m = pr->modifiers; m != nullptr; m = m->next) {
            if (m->printed)
                continue;
            if (!is_cv_kind(m->mod->kind))
                break;
            if (m->mod == dc) {
                print_component(pr, options, inner);
                return;
            }
        }
    }
    template_scope *hold_templates = pr->templates;
    // Reference collapsing, repeated until the target is no reference: & &
    // and && && print the target alone (which collapses further), & && is &
    // applied to the rvalue reference's target.
    while ((kind == COMP_REFERENCE || kind == COMP_RVALUE_REFERENCE) && inner != nullptr) {
        component_node *target = inner;
        int resolved = 0;
        // The first reference to reach a parameter records the template stack. Later ones switch
        // to that stack unless re-entered recursively, so the parameter resolves to the same
        // argument.
        if (target->kind == COMP_TEMPLATE_PARAM && !pr->lambda_args) {
            saved_scope *scope = find_saved_scope(pr, target);
            if (scope == nullptr)
                save_scope(pr, target);
            else if (!on_component_stack(pr, target, dc))
                pr->templates = scope->templates;
            target = lookup_template_argument(pr, target);
            if (target == nullptr) {
                pr->templates = hold_templates;
                return;
            }
            resolved = 1;
        }
        // Worked cases: T& and T&& with T = int& both print the inner node alone, giving int&. T&
        // with T = int&& continues with int as the target of &, printing int&.
        if (target->kind == COMP_REFERENCE || target->kind == kind) {
            print_component(pr, options, inner);
            pr->templates = hold_templates;
            return;
        }
        if (target->kind != COMP_RVALUE_REFERENCE)
            break;
        inner = target->u.pair.left;
        // The resolved argument belongs to the scope outside its template, as in the
        // COMP_TEMPLATE_PARAM case of print_kind, so one level is popped before descending.
        if (resolved)
            pr->templates = pr->templates->next;
        if (++pr->steps > DEMANGLE_MAX_PRINT_STEPS) {  // a caller's cyclic tree
            fail(pr);
            pr->templates = hold_templates;
            return;
        }
    }
    // Pushed so a function or array type underneath can place this modifier in its declarator; if
    // it did, self.printed is set and nothing is added here.
    pending_modifier self = {pr->modifiers, dc, 0, pr->templates};
    pr->modifiers = &self;
    print_component(pr, options, inner);
    pr->modifiers = self.next;
    if (!self.printed)
        print_modifier(pr, options, dc);
    pr->templates = hold_templates;
}

void print_literal(demangle_printer *pr, int options, component_node *dc)
{
    component_node *type = dc->u.pair.left;
    component_node *value = dc->u.pair.right;
    int negative = dc->kind == COMP_NEGATIVE_LITERAL;
    if (!operands_present(type) || !operands_present(value)) {
        fail(pr);
        return;
    }
    // Types that are not builtin take the cast form below.
    int style = type->kind == COMP_BUILTIN_TYPE ? type->u.builtin.info->style : STYLE_PLAIN;
    if (style >= STYLE_INT && style <= STYLE_UNSIGNED_LONG_LONG && value->kind == COMP_NAME) {
        // Indexed by offset from STYLE_INT, so the six integer styles must be consecutive in this
        // order.
        static const char *const suffixes[] = {"", "u", "l", "ul", "ll", "ull"};
        if (negative)
            print_char(pr, '-');
        print_component(pr, options, value);
        print_string(pr, suffixes[style - STYLE_INT]);
        return;
    }
    // A bool literal of exactly "0" or "1" prints as false or true; other values fall through to
    // the cast form.
    if (style == STYLE_BOOL && value->kind == COMP_NAME && value->u.name.length == 1 && !negative &&
        (value->u.name.text[0] == '0' || value->u.name.text[0] == '1')) {
        print_string(pr, value->u.name.text[0] == '1' ? "true" : "false");
        return;
    }
    // The general form is (type)value; a float value goes in brackets, as (type)[value].
    print_char(pr, '(');
    print_component(pr, options, type);
    print_char(pr, ')');
    if (negative)
        print_char(pr, '-');
    if (style == STYLE_FLOAT)
        print_char(pr, '[');
    print_component(pr, options, value);
    if (style == STYLE_FLOAT)
        print_char(pr, ']');
}

void print_unary(demangle_printer *pr, int options, component_node *dc)
{
    component_node *op = dc->u.pair.left;
    component_node *operand = dc->u.pair.right;
    // Taking the address of a qualified name typed as a function drops the type, printing &A::f
    // rather than the full signature.
    if (code_is(op, "ad") && operand->kind == COMP_TYPED_NAME &&
        is_kind(operand->u.pair.left, COMP_QUALIFIED_NAME) &&
        is_kind(operand->u.pair.right, COMP_FUNCTION_TYPE))
        operand = operand->u.pair.left;
    // A binary-args operand marks a postfix operator: the operand prints first, then the operator,
    // as in x++.
    if (operand->kind == COMP_BINARY_ARGS) {
        print_subexpression(pr, options, operand->u.pair.left);
        print_expression_operator(pr, options, op);
        return;
    }
    // sizeof... of an operand naming a pack prints the pack's length; with no pack found it falls
    // through to the general form.
    if (code_is(op, "sZ")) {
        component_node *pack = find_argument_pack(pr, operand, 0);
        if (pack != nullptr) {
            print_number(pr, pack_length(pack));
            return;
        }
    }
    // Counts the elements of the operand's argument list; each nested pack adds its own length.
    if (code_is(op, "sP")) {
        int count = 0;
        for (component_node *a = operand; is_kind(a, COMP_TEMPLATE_ARGUMENT_LIST);
             a = a->u.pair.right) {
            if (is_kind(a->u.pair.left, COMP_TEMPLATE_ARGUMENT_LIST))
                count += pack_length(a->u.pair.left);
            else if (a->u.pair.left != nullptr)
                count++;
        }
        print_number(pr, count);
        return;
    }
    // Casts and conversions print as (type)operand.
    if (op->kind == COMP_CAST || op->kind == COMP_CONVERSION) {
        print_char(pr, '(');
        print_component(pr, options, op->u.pair.left);
        print_char(pr, ')');
        print_subexpression(pr, options, operand);
        return;
    }
    if (code_is(op, "gs")) {
        print_string(pr, "::");
        print_component(pr, options, operand);
        return;
    }
    if (code_is(op, "st")) {
        print_expression_operator(pr, options, op);
        print_char(pr, '(');
        print_component(pr, options, operand);
        print_char(pr, ')');
        return;
    }
    print_expression_operator(pr, options, op);
    print_subexpression(pr, options, operand);
}

// Fold expressions, printed with the whole pack in scope.
void print_fold(demangle_printer *pr, int options, component_node *op, component_node *fold_op,
                component_node *first, component_node *second)
{
    // With the pack index at -1, pack parameters inside the fold print their whole pack.
    int saved = pr->pack_index;
    pr->pack_index = -1;
    print_char(pr, '(');
    // fl prints (...op x), fr prints (x op...), and any other fold prints (x op...op y).
    if (code_is(op, "fl")) {
        print_string(pr, "...");
        print_expression_operator(pr, options, fold_op);
        print_subexpression(pr, options, first);
    } else if (code_is(op, "fr")) {
        print_subexpression(pr, options, first);
        print_expression_operator(pr, options, fold_op);
        print_string(pr, "...");
    } else {
        print_subexpression(pr, options, first);
        print_expression_operator(pr, options, fold_op);
        print_string(pr, "...");
        print_expression_operator(pr, options, fold_op);
        print_subexpression(pr, options, second);
    }
    print_char(pr, ')');
    pr->pack_index = saved;
}

void print_binary(demangle_printer *pr, int options, component_node *dc)
{
    component_node *op = dc->u.pair.left;
    component_node *args = dc->u.pair.right;
    // The right operand must be the argument pair, with both operands present.
    if (args->kind != COMP_BINARY_ARGS) {
        fail(pr);
        return;
    }
    component_node *first = args->u.pair.left;
    component_node *second = args->u.pair.right;
    if (first == nullptr || second == nullptr) {
        fail(pr);
        return;
    }
    // Named casts print as name<type>(expression).
    if (code_is(op, "dc") || code_is(op, "sc") || code_is(op, "cc") || code_is(op, "rc")) {
        print_expression_operator(pr, options, op);
        print_char(pr, '<');
        print_component(pr, options, first);
        print_string(pr, ">(");
        print_component(pr, options, second);
        print_char(pr, ')');
        return;
    }
    if (code_is(op, "fl") || code_is(op, "fr")) {
        // The operand pair supplies the fold operator and the pattern; there is no second side.
        print_fold(pr, options, op, first, second, nullptr);
        return;
    }
    // A lone > operator is parenthesised, so (a>b) cannot close an enclosing template argument
    // list.
    int paren = *operator_code(op) != '\0' && op->u.oper.info->length == 1 &&
                op->u.oper.info->name[0] == '>';
    if (paren)
        print_char(pr, '(');
    if (code_is(op, "cl")) {
        component_node *callee = first;
        // A typed callee must have a function type, and only its name prints.
        if (callee->kind == COMP_TYPED_NAME) {
            if (!is_kind(callee->u.pair.right, COMP_FUNCTION_TYPE)) {
                fail(pr);
                return;
            }
            callee = callee->u.pair.left;
        }
        print_subexpression(pr, options, callee);
        print_subexpression(pr, options, second);
    } else if (code_is(op, "ix")) {
        print_subexpression(pr, options, first);
        print_char(pr, '[');
        print_component(pr, options, second);
        print_char(pr, ']');
    } else {
        print_subexpression(pr, options, first);
        print_expression_operator(pr, options, op);
        print_subexpression(pr, options, second);
    }
    if (paren)
        print_char(pr, ')');
}

void print_trinary(demangle_printer *pr, int options, component_node *dc)
{
    component_node *op = dc->u.pair.left;
    component_node *arg1 = dc->u.pair.right;
    // The chain must be ARG1 holding the first operand and an ARG2 holding the second and third;
    // anything else fails.
    if (arg1->kind != COMP_TRINARY_ARG1 || !is_kind(arg1->u.pair.right, COMP_TRINARY_ARG2)) {
        fail(pr);
        return;
    }
    component_node *first = arg1->u.pair.left;
    component_node *second = arg1->u.pair.right->u.pair.left;
    component_node *third = arg1->u.pair.right->u.pair.right;
    if (first == nullptr || second == nullptr) {
        fail(pr);
        return;
    }
    // The first operand is the fold operator, the second and third the two sides.
    if (code_is(op, "fL") || code_is(op, "fR")) {
        print_fold(pr, options, op, first, second, third);
    } else if (code_is(op, "qu")) {
        print_subexpression(pr, options, first);
        print_char(pr, '?');
        print_subexpression(pr, options, second);
        print_string(pr, " : ");
        print_subexpression(pr, options, third);
    } else if (code_is(op, "nw") || code_is(op, "na")) {
        print_expression_operator(pr, options, op);
        print_char(pr, ' ');
        if (first->u.pair.left != nullptr) {
            print_subexpression(pr, options, first);
            print_char(pr, ' ');
        }
        print_component(pr, options, second);
        if (third != nullptr)
            print_subexpression(pr, options, third);
    } else {
        fail(pr);
    }
}

void print_pack_expansion(demangle_printer *pr, int options, component_node *dc)
{
    component_node *pattern = dc->u.pair.left;
    // With no pack in the pattern this prints pattern.... With one, the pattern prints once per
    // element under that element's pack index, separated by ", ". An empty pack prints nothing,
    // which print_list relies on to drop its separator.
    component_node *pack = find_argument_pack(pr, pattern, 0);
    if (pack == nullptr) {
        print_subexpression(pr, options, pattern);
        print_string(pr, "...");
        return;
    }
    int length = pack_length(pack);
    int saved = pr->pack_index;
    for (int i = 0; i < length && !pr->failure; i++) {
        pr->pack_index = i;
        print_component(pr, options, pattern);
        if (i < length - 1)
            print_string(pr, ", ");
    }
    pr->pack_index = saved;
}

void print_template(demangle_printer *pr, int options, component_node *dc)
{
    component_node *name = dc->u.pair.left;
    pending_modifier *hold_modifiers = pr->modifiers;
    component_node *hold_current = pr->current_template;
    // The name and arguments print with no pending modifiers, so they cannot consume the modifiers
    // of a type enclosing this template.
    pr->modifiers = nullptr;
    pr->current_template = dc;
    // In Java mode a template named JArray prints as its argument followed by [].
    if ((options & DM_JAVA) && is_kind(name, COMP_NAME) && name->u.name.length == 6 &&
        memcmp(name->u.name.text, "JArray", 6) == 0) {
        print_component(pr, options, dc->u.pair.right);
        print_string(pr, "[]");
    } else {
        print_component(pr, options, name);
        print_template_args(pr, options, dc->u.pair.right);
    }
    pr->modifiers = hold_modifiers;
    pr->current_template = hold_current;
}

void print_conversion(demangle_printer *pr, int options, component_node *dc)
{
    print_string(pr, "operator ");
    template_scope *hold = pr->templates;
    // The template being printed is pushed as a scope while the conversion type prints, so
    // parameters resolve against its arguments. For a template type only the name uses that scope;
    // its arguments print under the outer stack.
    template_scope scope = {pr->templates, pr->current_template};
    if (pr->current_template != nullptr)
        pr->templates = &scope;
    component_node *type = dc->u.pair.left;
    if (type->kind == COMP_TEMPLATE) {
        print_component(pr, options, type->u.pair.left);
        pr->templates = hold;
        print_template_args(pr, options, type->u.pair.right);
    } else {
        print_component(pr, options, type);
        pr->templates = hold;
    }
}

void print_with_prefix(demangle_printer *pr, int options, const char *text, component_node *dc)
{
    print_string(pr, text);
    print_component(pr, options, dc);
}

void print_kind(demangle_printer *pr, int options, component_node *dc)
{
    component_node *left = dc->u.pair.left;
    component_node *right = dc->u.pair.right;
    switch (dc->kind) {
    case COMP_NAME:
        print_name(pr, options, dc);
        return;
    case COMP_TAGGED_NAME:
        print_component(pr, options, left);
        print_string(pr, "[abi:");
        print_component(pr, options, right);
        print_char(pr, ']');
        return;
    case COMP_QUALIFIED_NAME:
        print_component(pr, options, left);
        print_string(pr, (options & DM_JAVA) ? "." : "::");
        print_component(pr, options, right);
        return;
    case COMP_LOCAL_NAME: {
        // The modifiers of a type named by a local name are not the
        // function's: set them aside while the name prints.
        pending_modifier *hold = pr->modifiers;
        pr->modifiers = nullptr;
        print_component(pr, options, left);
        print_string(pr, (options & DM_JAVA) ? "." : "::");
        // Printed the same way as in print_local_name_modifier, numbering from one.
        if (right->kind == COMP_DEFAULT_ARG) {
            print_string(pr, "{default arg#");
            print_number(pr, right->u.numbered.number + 1);
            print_string(pr, "}::");
            right = right->u.numbered.sub;
        }
        print_component(pr, options, right);
        pr->modifiers = hold;
        return;
    }
    case COMP_TYPED_NAME:
        print_typed_name(pr, options, dc);
        return;
    case COMP_TEMPLATE:
        print_template(pr, options, dc);
        return;
    case COMP_TEMPLATE_PARAM: {
        // Inside a lambda signature parameters print as auto:N, with N counted from one.
        if (pr->lambda_args) {
            print_string(pr, "auto:");
            print_number(pr, dc->u.number.number + 1);
            return;
        }
        component_node *arg = lookup_template_argument(pr, dc);
        if (arg == nullptr)
            return;
        // The argument prints with the innermost template popped; the lookup succeeded, so that
        // template exists.
        template_scope *hold = pr->templates;
        pr->templates = hold->next;
        print_component(pr, options, arg);
        pr->templates = hold;
        return;
    }
    case COMP_FUNCTION_PARAM:
        // Parameter number zero prints as this; any other prints as {parm#N} with the stored
        // number.
        if (dc->u.number.number == 0) {
            print_string(pr, "this");
        } else {
            print_string(pr, "{parm#");
            print_number(pr, dc->u.number.number);
            print_char(pr, '}');
        }
        return;
    case COMP_CTOR:
        print_component(pr, options, dc->u.structor.name);
        return;
    case COMP_DTOR:
        print_char(pr, '~');
        print_component(pr, options, dc->u.structor.name);
        return;
    case COMP_VTABLE:
        print_with_prefix(pr, options, "vtable for ", left);
        return;
    case COMP_VTT:
        print_with_prefix(pr, options, "VTT for ", left);
        return;
    case COMP_CONSTRUCTION_VTABLE:
        print_with_prefix(pr, options, "construction vtable for ", left);
        print_with_prefix(pr, options, "-in-", right);
        return;
    case COMP_TYPEINFO:
        print_with_prefix(pr, options, "typeinfo for ", left);
        return;
    case COMP_TYPEINFO_NAME:
        print_with_prefix(pr, options, "typeinfo name for ", left);
        return;
    case COMP_TYPEINFO_FN:
        print_with_prefix(pr, options, "typeinfo fn for ", left);
        return;
    case COMP_THUNK:
        print_with_prefix(pr, options, "non-virtual thunk to ", left);
        return;
    case COMP_VIRTUAL_THUNK:
        print_with_prefix(pr, options, "virtual thunk to ", left);
        return;
    case COMP_COVARIANT_THUNK:
        print_with_prefix(pr, options, "covariant return thunk to ", left);
        return;
    case COMP_JAVA_CLASS:
        print_with_prefix(pr, options, "java Class for ", left);
        return;
    case COMP_GUARD:
        print_with_prefix(pr, options, "guard variable for ", left);
        return;
    case COMP_TLS_INIT:
        print_with_prefix(pr, options, "TLS init function for ", left);
        return;
    case COMP_TLS_WRAPPER:
        print_with_prefix(pr, options, "TLS wrapper function for ", left);
        return;
    case COMP_REFERENCE_TEMPORARY:
        print_with_prefix(pr, options, "reference temporary #", right);
        // Prints the number from the right operand, then the entity from the left.
        print_with_prefix(pr, options, " for ", left);
        return;
    case COMP_HIDDEN_ALIAS:
        print_with_prefix(pr, options, "hidden alias for ", left);
        return;
    case COMP_TRANSACTION_CLONE:
        print_with_prefix(pr, options, "transaction clone for ", left);
        return;
    case COMP_NON_TRANSACTION_CLONE:
        print_with_prefix(pr, options, "non-transaction clone for ", left);
        return;
    case COMP_TEMPLATE_PARAM_OBJECT:
        print_with_prefix(pr, options, "template parameter object for ", left);
        return;
    case COMP_GLOBAL_CONSTRUCTORS:
        print_with_prefix(pr, options, "global constructors keyed to ", left);
        return;
    case COMP_GLOBAL_DESTRUCTORS:
        print_with_prefix(pr, options, "global destructors keyed to ", left);
        return;
    case COMP_STD_ABBREVIATION:
        // Abbreviations print their stored text unchanged.
        print_text(pr, dc->u.name.text, (size_t)dc->u.name.length);
        return;
    case COMP_BUILTIN_TYPE: {
        const demangle_builtin_info *info = dc->u.builtin.info;
        if (options & DM_JAVA)
            print_text(pr, info->java_name, (size_t)info->java_length);
        else
            print_text(pr, info->name, (size_t)info->length);
        return;
    }
    case COMP_VENDOR_TYPE:
        print_component(pr, options, left);
        return;
    case COMP_FIXED_POINT_TYPE: {
        component_node *length = dc->u.fixed.length;
        if (dc->u.fixed.sat)
            print_string(pr, "_Sat ");
        // Only the exact builtin entry at index 'i' - 'a' of demangle_builtin_types is left out;
        // any other length prints before _Accum or _Fract.
        if (!(is_kind(length, COMP_BUILTIN_TYPE) &&
              length->u.builtin.info == &demangle_builtin_types['i' - 'a'])) {
            print_component(pr, options, length);
            print_char(pr, ' ');
        }
        print_string(pr, dc->u.fixed.accum ? "_Accum" : "_Fract");
        return;
    }
    case COMP_RESTRICT:
    case COMP_VOLATILE:
    case COMP_CONST:
    case COMP_RESTRICT_THIS:
    case COMP_VOLATILE_THIS:
    case COMP_CONST_THIS:
    case COMP_REFERENCE_THIS:
    case COMP_RVALUE_REFERENCE_THIS:
    case COMP_VENDOR_QUALIFIER:
    case COMP_POINTER:
    case COMP_REFERENCE:
    case COMP_RVALUE_REFERENCE:
    case COMP_COMPLEX:
    case COMP_IMAGINARY:
    case COMP_TRANSACTION_SAFE:
    case COMP_NOEXCEPT:
    case COMP_THROW_SPEC:
    case COMP_MEMBER_POINTER:
    case COMP_VECTOR_TYPE:
        print_modified_type(pr, options, dc);
        return;
    case COMP_FUNCTION_TYPE:
        print_function_type(pr, options, dc);
        return;
    case COMP_ARRAY_TYPE:
        print_array(pr, options, dc);
        return;
    case COMP_ARGUMENT_LIST:
    case COMP_TEMPLATE_ARGUMENT_LIST: {
        // List elements print with no pending modifiers, so no element consumes those of the
        // enclosing type.
        pending_modifier *hold = pr->modifiers;
        pr->modifiers = nullptr;
        print_list(pr, options, dc);
        pr->modifiers = hold;
        return;
    }
    case COMP_INITIALIZER_LIST:
        // An optional type prints before the braces.
        if (left != nullptr)
            print_component(pr, options, left);
        print_char(pr, '{');
        print_component(pr, options, right);
        print_char(pr, '}');
        return;
    case COMP_OPERATOR: {
        const demangle_operator_info *info = dc->u.oper.info;
        int length = info->length;
        print_string(pr, "operator");
        // Names starting with a lowercase letter, such as new, get a space after "operator"; a
        // trailing space in the table name is trimmed.
        if (info->name[0] >= 'a' && info->name[0] <= 'z')
            print_char(pr, ' ');
        if (length > 0 && info->name[length - 1] == ' ')
            length--;
        print_text(pr, info->name, (size_t)length);
        return;
    }
    case COMP_VENDOR_OPERATOR:
        print_with_prefix(pr, options, "operator ", dc->u.vendor_operator.name);
        return;
    case COMP_CONVERSION:
        print_conversion(pr, options, dc);
        return;
    case COMP_NULLARY:
        print_expression_operator(pr, options, left);
        return;
    case COMP_UNARY:
        print_unary(pr, options, dc);
        return;
    case COMP_BINARY:
        print_binary(pr, options, dc);
        return;
    case COMP_TRINARY:
        print_trinary(pr, options, dc);
        return;
    case COMP_LITERAL:
    case COMP_NEGATIVE_LITERAL:
        print_literal(pr, options, dc);
        return;
    case COMP_NUMBER:
        print_number(pr, dc->u.number.number);
        return;
    case COMP_JAVA_RESOURCE:
        print_with_prefix(pr, options, "java resource ", left);
        return;
    case COMP_COMPOUND_NAME:
        print_component(pr, options, left);
        print_component(pr, options, right);
        return;
    case COMP_CHARACTER:
        print_char(pr, (char)dc->u.character.character);
        return;
    case COMP_DECLTYPE:
        print_with_prefix(pr, options, "decltype (", left);
        print_char(pr, ')');
        return;
    case COMP_PACK_EXPANSION:
        print_pack_expansion(pr, options, dc);
        return;
    case COMP_LAMBDA: {
        pending_modifier *hold = pr->modifiers;
        pr->modifiers = nullptr;
        print_string(pr, "{lambda(");
        // Raised while the lambda's signature prints, so template parameters inside print as
        // auto:N.
        pr->lambda_args++;
        print_component(pr, options, dc->u.numbered.sub);
        pr->lambda_args--;
        print_string(pr, ")#");
        print_number(pr, dc->u.numbered.number + 1);
        print_char(pr, '}');
        pr->modifiers = hold;
        return;
    }
    case COMP_UNNAMED_TYPE:
        print_string(pr, "{unnamed type#");
        print_number(pr, dc->u.numbered.number + 1);
        print_char(pr, '}');
        return;
    case COMP_CLONE:
        print_component(pr, options, left);
        // Prints the entity, then its clone suffix in brackets.
        print_with_prefix(pr, options, " [clone ", right);
        print_char(pr, ']');
        return;
    default:
        // Casts and default-argument scopes on their own, the argument nodes
        // of expressions outside their parents.
        fail(pr);
        return;
    }
}

void print_component(demangle_printer *pr, int options, component_node *dc)
{
    if (pr->failure)
        return;
    // A node may be active twice on the current path but not three times, allowing one re-entry
    // while stopping a cycle. Every accepted call counts one step.
    if (dc == nullptr || dc->printing >= 2 || pr->depth >= PRINT_DEPTH_LIMIT ||
        ++pr->steps > DEMANGLE_MAX_PRINT_STEPS || !operands_present(dc)) {
        fail(pr);
        return;
    }
    // The frame lives on the C stack and is unlinked before returning, like the counters, so the
    // state matches the caller's on exit.
    print_stack frame = {dc, pr->component_stack};
    pr->component_stack = &frame;
    dc->printing++;
    pr->depth++;
    print_kind(pr, options, dc);
    pr->depth--;
    dc->printing--;
    pr->component_stack = frame.parent;
}

}  // namespace

// Returns 1 when the whole tree printed within the limits and 0 otherwise, including when there is
// no callback or an allocation fails. Text printed before a failure has still reached the
// callback.
int demangle_print_cb(int options, component_node *tree, demangle_callback callback, void *opaque)
{
    if (callback == nullptr)
        return 0;
    demangle_printer pr;
    memset(&pr, 0, sizeof pr);
    pr.callback = callback;
    pr.opaque = opaque;
    pr.pack_index = -1;
    size_t templates = 0, scopes = 0;
    // The counting pass runs and its marks are cleared before printing. Example: 3 templates and 2
    // references to parameters give room for 2 saved scopes and 6 copied entries.
    count_templates_and_scopes(tree, 0, &templates, &scopes);
    clear_counting(tree, 0);
    // Both counts are raised to at least 1, so the allocation and the product below are never
    // zero.
    if (scopes == 0)
        scopes = 1;
    if (templates == 0)
        templates = 1;
    pr.scope_capacity = scopes > INT_MAX ? INT_MAX : (int)scopes;
    // Saturates instead of overflowing the product.
    pr.copy_capacity = templates > (size_t)-1 / scopes ? (size_t)-1 : templates * scopes;
    pr.scopes = (saved_scope *)malloc((size_t)pr.scope_capacity * sizeof(saved_scope));
    if (pr.scopes == nullptr)
        return 0;
    print_component(&pr, options, tree);
    int ok = !pr.failure;
    // The last partial buffer is always handed over, even after a failure, and this flush can
    // itself fail on the output limit.
    flush(&pr);
    ok = ok && !pr.failure;
    // Each saved scope owns its copied block; for an empty stack the block is null, and freeing
    // null does nothing.
    for (int i = 0; i < pr.scope_count; i++)
        free(pr.scopes[i].templates);
    free(pr.scopes);
    return ok;
}

}  // namespace orv
