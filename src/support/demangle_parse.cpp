// The demangler's parser: the Itanium C++ ABI mangling grammar, turned into a
// tree of component_node records in the caller's arrays.
#include <climits>
#include <cstring>

#include "support/demangle.h"
#include "support/demangle_tree.h"

namespace orv {

namespace {

// ASCII range tests that do not depend on the locale, as the <cctype> functions would.
int is_digit(char c)
{
    return c >= '0' && c <= '9';
}
int is_lower(char c)
{
    return c >= 'a' && c <= 'z';
}
int is_upper(char c)
{
    return c >= 'A' && c <= 'Z';
}

// Returns NUL at the end of the range, so parse routines test for '\0' rather than bounds; the
// text need not be NUL-terminated because END bounds it.
char peek(const demangle_parser *p)
{
    return p->cursor < p->end ? *p->cursor : '\0';
}

// Gives the character N places ahead, or NUL when fewer than N + 1 characters remain.
char peek_at(const demangle_parser *p, int n)
{
    return p->end - p->cursor > n ? p->cursor[n] : '\0';
}

// Never advances past END; at the end it returns NUL and leaves the cursor in place.
char next_char(demangle_parser *p)
{
    return p->cursor < p->end ? *p->cursor++ : '\0';
}

// A NUL argument never matches, so the end-of-text marker returned by peek can never be consumed
// as a character.
int check_char(demangle_parser *p, char c)
{
    if (peek(p) != c || c == '\0')
        return 0;
    p->cursor++;
    return 1;
}

// A nested parse routine starts; 0 when the nesting limit is reached.
int enter(demangle_parser *p)
{
    // Every wrapper that calls enter returns through leave, so nesting is back to its earlier
    // value after each parse routine.
    if (p->nesting >= DEMANGLE_MAX_NESTING)
        return 0;
    p->nesting++;
    return 1;
}

component_node *leave(demangle_parser *p, component_node *result)
{
    p->nesting--;
    return result;
}

// Nodes are handed out in order from the fixed array; running out makes the caller fail with null
// rather than grow the array.
component_node *new_component(demangle_parser *p)
{
    if (p->components == nullptr || p->used_components >= p->component_capacity)
        return nullptr;
    component_node *node = &p->components[p->used_components++];
    // Zeroed so that any union member not set by the caller reads as null or 0.
    memset(node, 0, sizeof *node);
    return node;
}

// Candidates are numbered in the order they are added: "S_" refers to index 0, "S0_" to index 1,
// and so on.
int add_substitution(demangle_parser *p, component_node *node)
{
    if (node == nullptr || p->substitutions == nullptr ||
        p->used_substitutions >= p->substitution_capacity)
        return 0;
    p->substitutions[p->used_substitutions++] = node;
    return 1;
}

component_node *make_number(demangle_parser *p, int kind, int number)
{
    component_node *node = new_component(p);
    if (node != nullptr) {
        node->kind = kind;
        node->u.number.number = number;
    }
    return node;
}

component_node *make_numbered(demangle_parser *p, int kind, component_node *sub, int number)
{
    // Only these three kinds carry a number and a sub-node; an unnamed type has no sub-node, while
    // the other two require one.
    if (kind != COMP_LAMBDA && kind != COMP_DEFAULT_ARG && kind != COMP_UNNAMED_TYPE)
        return nullptr;
    if (kind != COMP_UNNAMED_TYPE && sub == nullptr)
        return nullptr;
    component_node *node = new_component(p);
    if (node != nullptr) {
        node->kind = kind;
        node->u.numbered.sub = sub;
        node->u.numbered.number = number;
    }
    return node;
}

// ROW indexes demangle_builtin_types; type_inner passes c - 'a' for single-letter codes and 26
// onward for the 'D' codes.
component_node *make_builtin(demangle_parser *p, int row)
{
    component_node *node = new_component(p);
    if (node != nullptr) {
        node->kind = COMP_BUILTIN_TYPE;
        node->u.builtin.info = &demangle_builtin_types[row];
    }
    return node;
}

// The node points at TEXT without copying it, so only strings that outlive the tree, such as
// literals, may be passed.
component_node *make_fixed_text(demangle_parser *p, const char *text)
{
    return make_name_component(p, text, (int)strlen(text));
}

// Decimal digits after an optional 'n'; 0 when the value would exceed INT_MAX.
int read_number_checked(demangle_parser *p, int *value)
{
    // A leading 'n' makes the value negative; no digits at all read as 0 and still succeed.
    int negative = check_char(p, 'n');
    int result = 0;
    while (is_digit(peek(p))) {
        int digit = peek(p) - '0';
        // Tests before multiplying: with 214748364 already read, digit 7 passes ((INT_MAX - 7) /
        // 10 = 214748364) and gives INT_MAX, while digit 8 fails.
        if (result > (INT_MAX - digit) / 10)
            return 0;
        result = result * 10 + digit;
        p->cursor++;
    }
    *value = negative ? -result : result;
    return 1;
}

// The number, 0 when there is none, -1 on overflow.
int read_number(demangle_parser *p)
{
    int value;
    return read_number_checked(p, &value) ? value : -1;
}

// "_" is 0, NUMBER "_" is NUMBER + 1; -1 on failure.
int read_compact_number(demangle_parser *p)
{
    // "_" is 0, "0_" is 1, "12_" is 13; digits that are not closed by '_' fail.
    if (check_char(p, '_'))
        return 0;
    if (!is_digit(peek(p)))
        return -1;
    int n = read_number(p);
    // INT_MAX is refused so that the + 1 below cannot overflow.
    if (n < 0 || n == INT_MAX || !check_char(p, '_'))
        return -1;
    return n + 1;
}

// "_" digit, or "__" number "_"; nothing at all is fine too.
int read_discriminator(demangle_parser *p)
{
    // Without a leading '_' there is no discriminator; this succeeds and consumes nothing.
    if (!check_char(p, '_'))
        return 1;
    if (check_char(p, '_')) {
        if (!is_digit(peek(p)) || read_number(p) < 0)
            return 0;
        return check_char(p, '_');
    }
    // The short form is '_' followed by exactly one digit, e.g. "_3".
    if (!is_digit(peek(p)))
        return 0;
    p->cursor++;
    return 1;
}

component_node *read_source_name(demangle_parser *p)
{
    // The decimal length prefix counts the characters that follow, e.g. "3foo" reads "foo"; a
    // length of zero, or one that runs past the end, fails.
    int length = read_number(p);
    if (length <= 0 || p->end - p->cursor < length)
        return nullptr;
    const char *text = p->cursor;
    p->cursor += length;
    // In Java mode a '$' right after the name is skipped.
    if ((p->options & DM_JAVA) && peek(p) == '$')
        p->cursor++;
    component_node *name;
    // Names of the form "_GLOBAL_", a separator, then 'N' are replaced by the fixed text
    // "(anonymous namespace)".
    if (length > 9 && memcmp(text, "_GLOBAL_", 8) == 0 &&
        (text[8] == '.' || text[8] == '_' || text[8] == '$') && text[9] == 'N')
        name = make_fixed_text(p, "(anonymous namespace)");
    else
        name = make_name_component(p, text, length);
    // Remembered so that a following C or D code can take the class name for its constructor or
    // destructor.
    p->last_name = name;
    return name;
}

// The qualifier codes are 'r', 'V' and 'K', plus the two-character codes "Do", "DO", "Dw" and
// "Dx".
int next_is_type_qualifier(const demangle_parser *p)
{
    char c = peek(p);
    if (c == 'r' || c == 'V' || c == 'K')
        return 1;
    if (c == 'D') {
        char d = peek_at(p, 1);
        return d == 'o' || d == 'O' || d == 'w' || d == 'x';
    }
    return 0;
}

component_node *literal(demangle_parser *p);
component_node *template_argument(demangle_parser *p);

// OP must not be null; a node of any other kind never matches.
int is_code(const component_node *op, const char *code)
{
    return op->kind == COMP_OPERATOR && strcmp(op->u.oper.info->code, code) == 0;
}

component_node *template_param(demangle_parser *p)
{
    if (!check_char(p, 'T'))
        return nullptr;
    // "T_" is parameter 0, "T0_" is 1.
    int n = read_compact_number(p);
    return n < 0 ? nullptr : make_number(p, COMP_TEMPLATE_PARAM, n);
}

// Types up to 'E' (consumed) as an argument list; *OUT is null when empty.
int read_type_list(demangle_parser *p, component_node **out)
{
    // TAIL always points at the last link's right slot, so each new argument is appended without
    // walking the list.
    component_node **tail = out;
    *out = nullptr;
    // Reaching the end of the text before 'E' fails.
    while (!check_char(p, 'E')) {
        if (peek(p) == '\0')
            return 0;
        component_node *type = demangle_type(p);
        *tail = type == nullptr ? nullptr : make_component(p, COMP_ARGUMENT_LIST, type, nullptr);
        if (*tail == nullptr)
            return 0;
        tail = &(*tail)->u.pair.right;
    }
    return 1;
}

// Parameter types up to 'E', '.', the end or a ref-qualifier "RE"/"OE".
component_node *parameter_list(demangle_parser *p)
{
    component_node *list = nullptr;
    component_node **tail = &list;
    for (;;) {
        char c = peek(p);
        // Terminators are left in place; each caller checks or consumes them itself.
        if (c == '\0' || c == 'E' || c == '.')
            break;
        // 'R' or 'O' followed by 'E' is a ref-qualifier that belongs to the function type, not a
        // parameter.
        if ((c == 'R' || c == 'O') && peek_at(p, 1) == 'E')
            break;
        component_node *type = demangle_type(p);
        *tail = type == nullptr ? nullptr : make_component(p, COMP_ARGUMENT_LIST, type, nullptr);
        if (*tail == nullptr)
            return nullptr;
        tail = &(*tail)->u.pair.right;
    }
    // An empty list is a failure: even a function without parameters is encoded with a single "v".
    if (list == nullptr)
        return nullptr;
    component_node *first = list->u.pair.left;
    // A lone void parameter is cleared, so the list prints empty; e.g. "v" gives "()".
    if (list->u.pair.right == nullptr && first->kind == COMP_BUILTIN_TYPE &&
        first->u.builtin.info->style == STYLE_VOID)
        list->u.pair.left = nullptr;
    return list;
}

component_node *bare_function_type(demangle_parser *p, int has_return_type)
{
    // 'J' forces a return type even when the caller did not expect one.
    if (check_char(p, 'J'))
        has_return_type = 1;
    component_node *return_type = nullptr;
    if (has_return_type) {
        return_type = demangle_type(p);
        if (return_type == nullptr)
            return nullptr;
    }
    component_node *parameters = parameter_list(p);
    if (parameters == nullptr)
        return nullptr;
    return make_component(p, COMP_FUNCTION_TYPE, return_type, parameters);
}

// Wraps the function type in a ref-qualifier node when 'R' or 'O' follows its parameters.
component_node *ref_qualifier(demangle_parser *p, component_node *inner)
{
    if (check_char(p, 'R'))
        return make_component(p, COMP_REFERENCE_THIS, inner, nullptr);
    if (check_char(p, 'O'))
        return make_component(p, COMP_RVALUE_REFERENCE_THIS, inner, nullptr);
    return inner;
}

component_node *function_type(demangle_parser *p)
{
    // This bound on function-type nesting is separate from the parser's general nesting limit.
    if (!(p->options & DM_NO_DEPTH_LIMIT) && p->function_depth > DEMANGLE_MAX_FUNCTION_DEPTH)
        return nullptr;
    if (!check_char(p, 'F'))
        return nullptr;
    // Decremented again on every path once 'F' has been consumed.
    p->function_depth++;
    // An optional 'Y' is accepted and not kept in the tree.
    check_char(p, 'Y');
    component_node *result = bare_function_type(p, 1);
    if (result != nullptr)
        result = ref_qualifier(p, result);
    // The function type must be closed by 'E'.
    if (result != nullptr && !check_char(p, 'E'))
        result = nullptr;
    p->function_depth--;
    return result;
}

// Reads qualifiers, each wrapping the next; returns the slot to fill with the
// qualified thing, or null on failure.
component_node **qualifiers(demangle_parser *p, component_node **slot, int member_function)
{
    // START is kept for the second pass below, which walks the same chain.
    component_node **start = slot;
    // Each qualifier wraps the next through its left slot; e.g. "KV" gives CONST(VOLATILE(slot)),
    // and the returned slot receives the qualified thing.
    while (next_is_type_qualifier(p)) {
        char c = next_char(p);
        int kind;
        component_node *operand = nullptr;
        if (c == 'r') {
            kind = member_function ? COMP_RESTRICT_THIS : COMP_RESTRICT;
        } else if (c == 'V') {
            kind = member_function ? COMP_VOLATILE_THIS : COMP_VOLATILE;
        } else if (c == 'K') {
            kind = member_function ? COMP_CONST_THIS : COMP_CONST;
        } else {
            // The 'D' has been consumed; this reads the second character of the two-character
            // code.
            c = next_char(p);
            if (c == 'x') {
                kind = COMP_TRANSACTION_SAFE;
            } else if (c == 'o' || c == 'O') {
                kind = COMP_NOEXCEPT;
                if (c == 'O') {
                    operand = demangle_expression(p);
                    if (operand == nullptr || !check_char(p, 'E'))
                        return nullptr;
                }
            } else {
                // Only 'w' can reach here, as next_is_type_qualifier admitted just "Do", "DO",
                // "Dw" and "Dx"; the thrown types run up to 'E'.
                kind = COMP_THROW_SPEC;
                if (!read_type_list(p, &operand))
                    return nullptr;
            }
        }
        *slot = make_component(p, kind, nullptr, operand);
        if (*slot == nullptr)
            return nullptr;
        slot = &(*slot)->u.pair.left;
    }
    // Qualifiers read in a type context but placed before 'F' qualify the function type itself, so
    // their plain kinds become the _THIS kinds.
    if (!member_function && peek(p) == 'F') {
        for (component_node **q = start; q != slot; q = &(*q)->u.pair.left) {
            if ((*q)->kind == COMP_RESTRICT)
                (*q)->kind = COMP_RESTRICT_THIS;
            else if ((*q)->kind == COMP_VOLATILE)
                (*q)->kind = COMP_VOLATILE_THIS;
            else if ((*q)->kind == COMP_CONST)
                (*q)->kind = COMP_CONST_THIS;
        }
    }
    return slot;
}

component_node *operator_name(demangle_parser *p)
{
    // Both characters are read up front; a missing one fails.
    char c1 = next_char(p);
    char c2 = next_char(p);
    if (c1 == '\0' || c2 == '\0')
        return nullptr;
    // 'v' and a digit is a vendor operator with that many operands, named by the source name that
    // follows.
    if (c1 == 'v' && is_digit(c2)) {
        component_node *node = new_component(p);
        if (node == nullptr)
            return nullptr;
        if (!fill_extended_operator(node, c2 - '0', read_source_name(p)))
            return nullptr;
        return node;
    }
    // Inside an expression "cv" is a cast; elsewhere it is a conversion operator, whose type is
    // parsed with in_conversion set for template_param_type.
    if (c1 == 'c' && c2 == 'v') {
        if (p->in_expression)
            return make_component(p, COMP_CAST, demangle_type(p), nullptr);
        // Saved and restored, so nested conversions leave the outer flag unchanged.
        int saved = p->in_conversion;
        p->in_conversion = 1;
        component_node *type = demangle_type(p);
        p->in_conversion = saved;
        return make_component(p, COMP_CONVERSION, type, nullptr);
    }
    // A binary search that depends on demangle_operators being sorted by its two-character codes.
    int low = 0, high = DEMANGLE_OPERATOR_COUNT;
    while (low < high) {
        int middle = low + (high - low) / 2;
        const demangle_operator_info *row = &demangle_operators[middle];
        if (row->code[0] == c1 && row->code[1] == c2) {
            component_node *node = new_component(p);
            if (node != nullptr) {
                node->kind = COMP_OPERATOR;
                node->u.oper.info = row;
            }
            return node;
        }
        if (c1 < row->code[0] || (c1 == row->code[0] && c2 < row->code[1]))
            high = middle;
        else
            low = middle + 1;
    }
    return nullptr;
}

component_node *ctor_dtor_name(demangle_parser *p)
{
    component_node *node;
    // Constructors are "C1" to "C5"; "CI" marks an inheriting constructor, whose base type is
    // parsed and then dropped.
    if (check_char(p, 'C')) {
        int inheriting = check_char(p, 'I');
        char c = next_char(p);
        if (c < '1' || c > '5')
            return nullptr;
        if (inheriting && demangle_type(p) == nullptr)
            return nullptr;
        node = new_component(p);
        // The class name comes from last_name; fill_ctor_component fails if no name has been read
        // before.
        if (node == nullptr || !fill_ctor_component(node, c - '0', p->last_name))
            return nullptr;
        return node;
    }
    if (!check_char(p, 'D'))
        return nullptr;
    int variant;
    // Destructor codes map as D0 to 1, D1 to 2, D2 to 3, D4 to 4 and D5 to 5; any other digit
    // fails.
    switch (next_char(p)) {
    case '0':
        variant = 1;
        break;
    case '1':
        variant = 2;
        break;
    case '2':
        variant = 3;
        break;
    case '4':
        variant = 4;
        break;
    case '5':
        variant = 5;
        break;
    default:
        return nullptr;
    }
    node = new_component(p);
    if (node == nullptr || !fill_dtor_component(node, variant, p->last_name))
        return nullptr;
    return node;
}

component_node *lambda(demangle_parser *p)
{
    // Skips "Ul", which unqualified_name has checked.
    p->cursor += 2;
    component_node *parameters = parameter_list(p);
    if (parameters == nullptr || !check_char(p, 'E'))
        return nullptr;
    // The lambda's number is the compact number after the parameters' 'E'.
    int n = read_compact_number(p);
    if (n < 0)
        return nullptr;
    // Not a substitution candidate on its own: the prefix or the type that
    // holds the closure type is (counting it here too shifts every later
    // candidate of real compiler output by one).
    return make_numbered(p, COMP_LAMBDA, parameters, n);
}

component_node *unnamed_type(demangle_parser *p)
{
    // Skips "Ut", which unqualified_name has checked.
    p->cursor += 2;
    int n = read_compact_number(p);
    if (n < 0)
        return nullptr;
    // A candidate only through its prefix or type, as a lambda.
    return make_numbered(p, COMP_UNNAMED_TYPE, nullptr, n);
}

component_node *abi_tags(demangle_parser *p, component_node *name)
{
    // Each 'B' wraps the name in a tagged name; a tag that does not read makes make_component
    // return null, and that ends the loop.
    while (name != nullptr && check_char(p, 'B')) {
        component_node *tag = read_source_name(p);
        name = make_component(p, COMP_TAGGED_NAME, name, tag);
    }
    return name;
}

component_node *unqualified_name(demangle_parser *p)
{
    char c = peek(p);
    component_node *name;
    if (is_digit(c)) {
        name = read_source_name(p);
    } else if (is_lower(c)) {
        // An "on" prefix before an operator name is skipped.
        if (c == 'o' && peek_at(p, 1) == 'n')
            p->cursor += 2;
        name = operator_name(p);
        // The literal operator "li" is followed by the source name of its suffix.
        if (name != nullptr && is_code(name, "li")) {
            component_node *suffix = read_source_name(p);
            name = make_component(p, COMP_UNARY, name, suffix);
        }
    } else if (c == 'C' || c == 'D') {
        name = ctor_dtor_name(p);
    } else if (c == 'L') {
        // 'L' introduces an internal-linkage source name with an optional discriminator.
        p->cursor++;
        name = read_source_name(p);
        if (name != nullptr && !read_discriminator(p))
            name = nullptr;
    } else if (c == 'U' && peek_at(p, 1) == 'l') {
        name = lambda(p);
    } else if (c == 'U' && peek_at(p, 1) == 't') {
        name = unnamed_type(p);
    } else {
        return nullptr;
    }
    return abi_tags(p, name);
}

component_node *substitution(demangle_parser *p, int prefix)
{
    if (!check_char(p, 'S'))
        return nullptr;
    char c = peek(p);
    // A numbered reference: "S_" is index 0, otherwise base-36 digits (0-9, A-Z) closed by '_',
    // plus one.
    if (c == '_' || is_digit(c) || is_upper(c)) {
        int id = 0;
        // E.g. "S1A_" reads 1 * 36 + 10 = 46 and yields index 47.
        if (!check_char(p, '_')) {
            for (;;) {
                c = next_char(p);
                int digit;
                if (is_digit(c))
                    digit = c - '0';
                else if (is_upper(c))
                    digit = c - 'A' + 10;
                else if (c == '_')
                    break;
                else
                    return nullptr;
                // Refuses a value that would pass INT_MAX before the multiply happens.
                if (id > (INT_MAX - digit) / 36)
                    return nullptr;
                id = id * 36 + digit;
            }
            if (id == INT_MAX)
                return nullptr;
            id++;
        }
        // Only candidates already added can be referred to.
        if (id >= p->used_substitutions)
            return nullptr;
        return p->substitutions[id];
    }
    // A linear scan over the abbreviation table; if codes repeated, the last match would win.
    const demangle_abbreviation_info *row = nullptr;
    for (int i = 0; i < DEMANGLE_ABBREVIATION_COUNT; i++)
        if (demangle_abbreviations[i].code == c)
            row = &demangle_abbreviations[i];
    if (row == nullptr)
        return nullptr;
    p->cursor++;
    // The full form is used with DM_VERBOSE, or when the abbreviation starts a prefix that a
    // constructor or destructor code follows.
    int verbose = (p->options & DM_VERBOSE) || (prefix && (peek(p) == 'C' || peek(p) == 'D'));
    // Sets the class name for a following constructor or destructor code.
    if (row->last_name != nullptr) {
        p->last_name = make_fixed_text(p, row->last_name);
        if (p->last_name == nullptr)
            return nullptr;
    }
    component_node *node = new_component(p);
    if (node == nullptr)
        return nullptr;
    node->kind = COMP_STD_ABBREVIATION;
    node->u.name.text = verbose ? row->full : row->simple;
    node->u.name.length = (int)strlen(node->u.name.text);
    // Only an abbreviation carrying ABI tags becomes a candidate; a bare abbreviation never does.
    if (peek(p) == 'B') {
        node = abi_tags(p, node);
        if (!add_substitution(p, node))
            return nullptr;
    }
    return node;
}

component_node *prefix(demangle_parser *p)
{
    component_node *result = nullptr;
    for (;;) {
        char c = peek(p);
        if (c == '\0')
            return nullptr;
        // The closing 'E' is left for nested_name to consume.
        if (c == 'E')
            return result;
        // An 'M' after a data-member prefix is skipped, but only once something has been read.
        if (c == 'M') {
            if (result == nullptr)
                return nullptr;
            p->cursor++;
            continue;
        }
        int combine = COMP_QUALIFIED_NAME;
        component_node *part;
        // "DT" or "Dt" starts a decltype scope, which demangle_type reads.
        if (c == 'D' && (peek_at(p, 1) == 'T' || peek_at(p, 1) == 't')) {
            part = demangle_type(p);
        } else if (c == 'I') {
            // Template arguments need a preceding name to apply to.
            if (result == nullptr)
                return nullptr;
            combine = COMP_TEMPLATE;
            part = demangle_template_args(p);
        } else if (c == 'T') {
            part = template_param(p);
        } else if (c == 'S') {
            part = substitution(p, 1);
        } else if (is_digit(c) || is_lower(c) || c == 'C' || c == 'U' || c == 'L' || c == 'D') {
            part = unqualified_name(p);
        } else {
            return nullptr;
        }
        if (part == nullptr)
            return nullptr;
        result = result == nullptr ? part : make_component(p, combine, result, part);
        if (result == nullptr)
            return nullptr;
        // Every step that did not start with 'S' adds its result, except the last one before 'E';
        // e.g. in "N3foo3barE" only "foo" becomes a candidate.
        if (c != 'S' && peek(p) != 'E' && !add_substitution(p, result))
            return nullptr;
    }
}

component_node *nested_name(demangle_parser *p)
{
    if (!check_char(p, 'N'))
        return nullptr;
    component_node *result = nullptr;
    // Member-function cv-qualifiers come first and become _THIS kinds; the prefix goes into the
    // returned slot at the bottom of their chain.
    component_node **slot = qualifiers(p, &result, 1);
    if (slot == nullptr)
        return nullptr;
    component_node *ref = nullptr;
    // The ref-qualifier node is made before the prefix is read, and its left side is filled in
    // afterwards.
    if (check_char(p, 'R'))
        ref = make_component(p, COMP_REFERENCE_THIS, nullptr, nullptr);
    else if (check_char(p, 'O'))
        ref = make_component(p, COMP_RVALUE_REFERENCE_THIS, nullptr, nullptr);
    else if (peek(p) == 'R' || peek(p) == 'O')
        return nullptr;
    *slot = prefix(p);
    if (*slot == nullptr || !check_char(p, 'E'))
        return nullptr;
    // The ref-qualifier ends up outermost, above the cv-qualifier chain.
    if (ref != nullptr) {
        ref->u.pair.left = result;
        result = ref;
    }
    return result;
}

component_node *local_name(demangle_parser *p)
{
    if (!check_char(p, 'Z'))
        return nullptr;
    // The enclosing function's encoding, parsed in full and closed by 'E'.
    component_node *function = demangle_encoding(p, 0);
    if (function == nullptr || !check_char(p, 'E'))
        return nullptr;
    component_node *name;
    // 's' names a string literal within the function, with an optional discriminator.
    if (check_char(p, 's')) {
        if (!read_discriminator(p))
            return nullptr;
        name = make_fixed_text(p, "string literal");
    } else {
        int number = -1;
        // 'd' and a compact number mark an entity inside a default argument; the number wraps the
        // name below.
        if (check_char(p, 'd')) {
            number = read_compact_number(p);
            if (number < 0)
                return nullptr;
        }
        name = demangle_name(p);
        if (name == nullptr)
            return nullptr;
        // Lambdas and unnamed types carry their own number, so no discriminator is read after
        // them.
        if (name->kind != COMP_LAMBDA && name->kind != COMP_UNNAMED_TYPE && !read_discriminator(p))
            return nullptr;
        if (number >= 0)
            name = make_numbered(p, COMP_DEFAULT_ARG, name, number);
    }
    if (name == nullptr)
        return nullptr;
    // The enclosing function's return type is dropped from the local name's tree.
    if (function->kind == COMP_TYPED_NAME && function->u.pair.right->kind == COMP_FUNCTION_TYPE)
        function->u.pair.right->u.pair.left = nullptr;
    return make_component(p, COMP_LOCAL_NAME, function, name);
}

component_node *name_inner(demangle_parser *p)
{
    char c = peek(p);
    component_node *name;
    if (c == 'N')
        return nested_name(p);
    if (c == 'Z')
        return local_name(p);
    if (c == 'S') {
        int is_substitution = 0;
        // "St" is the std scope qualifying the unqualified name that follows.
        if (peek_at(p, 1) == 't') {
            p->cursor += 2;
            component_node *scope = make_fixed_text(p, "std");
            if (scope == nullptr)
                return nullptr;
            name = make_component(p, COMP_QUALIFIED_NAME, scope, unqualified_name(p));
        } else {
            name = substitution(p, 0);
            is_substitution = 1;
        }
        // A name read from a substitution is already a candidate; any other name becomes one
        // before its template arguments wrap it.
        if (name != nullptr && peek(p) == 'I') {
            if (!is_substitution && !add_substitution(p, name))
                return nullptr;
            name = make_component(p, COMP_TEMPLATE, name, demangle_template_args(p));
        }
        return name;
    }
    name = unqualified_name(p);
    // An unscoped template name is a candidate before its arguments are applied.
    if (name != nullptr && peek(p) == 'I') {
        if (!add_substitution(p, name))
            return nullptr;
        name = make_component(p, COMP_TEMPLATE, name, demangle_template_args(p));
    }
    return name;
}

int is_ctor_dtor_or_conversion(const component_node *node)
{
    // Follows qualified and local names to their rightmost part, which decides the answer.
    while (node != nullptr) {
        switch (node->kind) {
        case COMP_QUALIFIED_NAME:
        case COMP_LOCAL_NAME:
            node = node->u.pair.right;
            break;
        case COMP_CTOR:
        case COMP_DTOR:
        case COMP_CONVERSION:
            return 1;
        default:
            return 0;
        }
    }
    return 0;
}

// Whether the bare function type of an encoding named NODE starts with a
// return type: the name of a template that is no constructor, destructor or
// conversion, also behind function qualifiers or as the entity of a local name.
int has_return_type(const component_node *node)
{
    // E.g. for "3fooIiE" the template is not a structor, so the first type after it is the return
    // type; a plain "3foo" has none.
    while (node != nullptr) {
        if (node->kind == COMP_LOCAL_NAME)
            node = node->u.pair.right;
        else if (component_is_function_qualifier(node->kind))
            node = node->u.pair.left;
        else
            return node->kind == COMP_TEMPLATE && !is_ctor_dtor_or_conversion(node->u.pair.left);
    }
    return 0;
}

int call_offset(demangle_parser *p, char c)
{
    int value;
    // A NUL argument means the 'h' or 'v' still has to be read here, as for each of the two
    // offsets of a covariant thunk.
    if (c == '\0')
        c = next_char(p);
    // "h" number "_" or "v" number "_" number "_"; the values are checked for overflow and then
    // discarded.
    if (c == 'h') {
        if (!read_number_checked(p, &value))
            return 0;
    } else if (c == 'v') {
        if (!read_number_checked(p, &value) || !check_char(p, '_') ||
            !read_number_checked(p, &value))
            return 0;
    } else {
        return 0;
    }
    return check_char(p, '_');
}

component_node *java_resource(demangle_parser *p)
{
    // The number counts the '_' too, so "4_abc" yields the 3 characters "abc"; values below 2
    // fail.
    int n = read_number(p);
    if (n < 2 || !check_char(p, '_'))
        return nullptr;
    n--;
    // The text must not run past END.
    if (p->end - p->cursor < n)
        return nullptr;
    const char *s = p->cursor;
    const char *end = s + n;
    p->cursor = end;
    component_node *result = nullptr;
    // The text is split into runs of plain characters and '$' escapes, joined left to right by
    // compound-name nodes.
    while (s < end) {
        component_node *part;
        if (*s == '$') {
            if (end - s < 2)
                return nullptr;
            int character;
            // "$S" stands for '/', "$_" for '.', and "$$" for '$'; any other escape fails.
            switch (s[1]) {
            case 'S':
                character = '/';
                break;
            case '_':
                character = '.';
                break;
            case '$':
                character = '$';
                break;
            default:
                return nullptr;
            }
            part = new_component(p);
            if (part == nullptr)
                return nullptr;
            part->kind = COMP_CHARACTER;
            part->u.character.character = character;
            s += 2;
        } else {
            const char *t = s;
            while (t < end && *t != '$')
                t++;
            part = make_name_component(p, s, (int)(t - s));
            s = t;
        }
        result = result == nullptr ? part : make_component(p, COMP_COMPOUND_NAME, result, part);
        if (result == nullptr)
            return nullptr;
    }
    return make_component(p, COMP_JAVA_RESOURCE, result, nullptr);
}

component_node *special_name_inner(demangle_parser *p)
{
    char c = next_char(p);
    if (c == 'T') {
        switch (next_char(p)) {
        case 'V':
            return make_component(p, COMP_VTABLE, demangle_type(p), nullptr);
        case 'T':
            return make_component(p, COMP_VTT, demangle_type(p), nullptr);
        case 'I':
            return make_component(p, COMP_TYPEINFO, demangle_type(p), nullptr);
        case 'S':
            return make_component(p, COMP_TYPEINFO_NAME, demangle_type(p), nullptr);
        case 'F':
            return make_component(p, COMP_TYPEINFO_FN, demangle_type(p), nullptr);
        case 'J':
            return make_component(p, COMP_JAVA_CLASS, demangle_type(p), nullptr);
        // Thunks are call offsets followed by the target's encoding; a null encoding makes
        // make_component fail.
        case 'h':
            if (!call_offset(p, 'h'))
                return nullptr;
            return make_component(p, COMP_THUNK, demangle_encoding(p, 0), nullptr);
        case 'v':
            if (!call_offset(p, 'v'))
                return nullptr;
            return make_component(p, COMP_VIRTUAL_THUNK, demangle_encoding(p, 0), nullptr);
        case 'c':
            if (!call_offset(p, '\0') || !call_offset(p, '\0'))
                return nullptr;
            return make_component(p, COMP_COVARIANT_THUNK, demangle_encoding(p, 0), nullptr);
        // A construction vtable: the derived type, a number and '_', then the base type; the node
        // stores the base on the left and the derived type on the right.
        case 'C': {
            component_node *derived = demangle_type(p);
            if (derived == nullptr || read_number(p) < 0 || !check_char(p, '_'))
                return nullptr;
            component_node *base = demangle_type(p);
            return make_component(p, COMP_CONSTRUCTION_VTABLE, base, derived);
        }
        case 'H':
            return make_component(p, COMP_TLS_INIT, demangle_name(p), nullptr);
        case 'W':
            return make_component(p, COMP_TLS_WRAPPER, demangle_name(p), nullptr);
        case 'A':
            return make_component(p, COMP_TEMPLATE_PARAM_OBJECT, template_argument(p), nullptr);
        default:
            return nullptr;
        }
    }
    if (c != 'G')
        return nullptr;
    switch (next_char(p)) {
    case 'V':
        return make_component(p, COMP_GUARD, demangle_name(p), nullptr);
    case 'R': {
        component_node *name = demangle_name(p);
        if (name == nullptr)
            return nullptr;
        // The number is optional and defaults to 0 when no digit follows.
        int number = 0;
        if (is_digit(peek(p)) && (number = read_number(p)) < 0)
            return nullptr;
        return make_component(p, COMP_REFERENCE_TEMPORARY, name,
                              make_number(p, COMP_NUMBER, number));
    }
    case 'A':
        return make_component(p, COMP_HIDDEN_ALIAS, demangle_encoding(p, 0), nullptr);
    case 'T': {
        char d = next_char(p);
        if (d == '\0')
            return nullptr;
        // "GTn" gives a non-transaction clone; any other character after "GT" gives a transaction
        // clone.
        int kind = d == 'n' ? COMP_NON_TRANSACTION_CLONE : COMP_TRANSACTION_CLONE;
        return make_component(p, kind, demangle_encoding(p, 0), nullptr);
    }
    case 'r':
        return java_resource(p);
    default:
        return nullptr;
    }
}

// A clone suffix starts here: '.' and a lower-case letter, '_' or a digit.
int clone_suffix_starts(const demangle_parser *p)
{
    // Only looks ahead; nothing is consumed.
    char c = peek_at(p, 1);
    return peek(p) == '.' && (is_lower(c) || c == '_' || is_digit(c));
}

component_node *clone_suffix(demangle_parser *p, component_node *encoding)
{
    const char *start = p->cursor;
    // A run of letters or '_' after the dot is taken first; a suffix such as ".1" skips this part.
    if (is_lower(peek_at(p, 1)) || peek_at(p, 1) == '_') {
        p->cursor += 2;
        while (is_lower(peek(p)) || peek(p) == '_')
            p->cursor++;
    }
    // Then any number of ".digits" groups; e.g. ".constprop.0" becomes one suffix, and a further
    // ".isra.1" is taken by the next call.
    while (peek(p) == '.' && is_digit(peek_at(p, 1))) {
        p->cursor += 2;
        while (is_digit(peek(p)))
            p->cursor++;
    }
    // The suffix text points into the mangled string without a copy.
    component_node *suffix = make_name_component(p, start, (int)(p->cursor - start));
    return make_component(p, COMP_CLONE, encoding, suffix);
}

component_node *encoding_inner(demangle_parser *p, int top_level)
{
    char c = peek(p);
    // 'G' and 'T' start special names, which have no function type.
    if (c == 'G' || c == 'T')
        return demangle_special_name(p);
    component_node *name = demangle_name(p);
    if (name == nullptr)
        return nullptr;
    // At top level without DM_PARAMETERS only the name is kept, with function qualifiers stripped
    // from it and from a local name's entity; the remaining text is left unparsed.
    if (top_level && !(p->options & DM_PARAMETERS)) {
        while (name != nullptr && component_is_function_qualifier(name->kind))
            name = name->u.pair.left;
        if (name != nullptr && name->kind == COMP_LOCAL_NAME) {
            component_node **inner = &name->u.pair.right;
            while (*inner != nullptr && component_is_function_qualifier((*inner)->kind))
                *inner = (*inner)->u.pair.left;
            // An entity that consisted only of qualifiers leaves nothing to print, so the parse
            // fails.
            if (*inner == nullptr)
                return nullptr;
        }
        return name;
    }
    // A name with no function type ends at the end of the text or at an 'E'.
    c = peek(p);
    // A clone suffix ends the encoding of a name that has no parameter types.
    if (c == '\0' || c == 'E' || (top_level && clone_suffix_starts(p)))
        return name;
    // Whether a return type comes first depends on the name's shape (see has_return_type).
    component_node *type = bare_function_type(p, has_return_type(name));
    if (type == nullptr)
        return nullptr;
    // Below top level, a local name's return type is dropped, as in local_name.
    if (!top_level && name->kind == COMP_LOCAL_NAME && type->kind == COMP_FUNCTION_TYPE)
        type->u.pair.left = nullptr;
    return make_component(p, COMP_TYPED_NAME, name, type);
}

component_node *array_type(demangle_parser *p)
{
    // Skips the 'A'.
    p->cursor++;
    component_node *dimension = nullptr;
    // A decimal dimension is kept as text, any other non-'_' start is read as an expression, and
    // "A_" has no dimension.
    if (is_digit(peek(p))) {
        const char *start = p->cursor;
        while (is_digit(peek(p)))
            p->cursor++;
        dimension = make_name_component(p, start, (int)(p->cursor - start));
        if (dimension == nullptr)
            return nullptr;
    } else if (peek(p) != '_') {
        dimension = demangle_expression(p);
        if (dimension == nullptr)
            return nullptr;
    }
    if (!check_char(p, '_'))
        return nullptr;
    return make_component(p, COMP_ARRAY_TYPE, dimension, demangle_type(p));
}

component_node *fixed_point_type(demangle_parser *p)
{
    p->cursor += 2;
    // An optional leading number is read and only its presence is kept.
    int accum = is_digit(peek(p));
    if (accum && read_number(p) < 0)
        return nullptr;
    // The length type, then a number that is discarded, then one character, which marks a
    // saturating type when it is 's'.
    component_node *length = demangle_type(p);
    if (length == nullptr || read_number(p) < 0)
        return nullptr;
    char c = next_char(p);
    if (c == '\0')
        return nullptr;
    component_node *node = new_component(p);
    if (node == nullptr)
        return nullptr;
    node->kind = COMP_FIXED_POINT_TYPE;
    node->u.fixed.length = length;
    node->u.fixed.accum = (short)accum;
    node->u.fixed.sat = c == 's';
    return node;
}

component_node *vector_type(demangle_parser *p)
{
    p->cursor += 2;
    component_node *count;
    // "Dv_" gives an expression count, and "Dv" with digits a numeric one; both are closed by '_'
    // and followed by the element type.
    if (check_char(p, '_')) {
        count = demangle_expression(p);
    } else {
        int n = read_number(p);
        count = n < 0 ? nullptr : make_number(p, COMP_NUMBER, n);
    }
    if (count == nullptr || !check_char(p, '_'))
        return nullptr;
    return make_component(p, COMP_VECTOR_TYPE, count, demangle_type(p));
}

// The 'T' type: a template parameter, perhaps with template arguments.
component_node *template_param_type(demangle_parser *p)
{
    component_node *param = template_param(p);
    if (param == nullptr || peek(p) != 'I')
        return param;
    // Outside a conversion the parameter becomes a candidate before its arguments are applied.
    if (!p->in_conversion) {
        if (!add_substitution(p, param))
            return nullptr;
        return make_component(p, COMP_TEMPLATE, param, demangle_template_args(p));
    }
    // In a conversion operator's type the arguments may belong to the
    // operator itself: keep them only when a further argument list follows.
    const char *cursor = p->cursor;
    int components = p->used_components;
    int substitutions = p->used_substitutions;
    if (add_substitution(p, param)) {
        component_node *args = demangle_template_args(p);
        if (args != nullptr && peek(p) == 'I')
            return make_component(p, COMP_TEMPLATE, param, args);
    }
    p->cursor = cursor;
    p->used_components = components;
    p->used_substitutions = substitutions;
    return param;
}

component_node *type_inner(demangle_parser *p)
{
    if (next_is_type_qualifier(p)) {
        component_node *result = nullptr;
        // The qualifiers are built first; the qualified type then fills the returned slot.
        component_node **slot = qualifiers(p, &result, 0);
        if (slot == nullptr)
            return nullptr;
        *slot = peek(p) == 'F' ? function_type(p) : demangle_type(p);
        // On failure the qualifier nodes made so far simply stay unused in the array.
        if (*slot == nullptr)
            return nullptr;
        // A ref-qualifier of a member function type goes outside its cv-qualifiers.
        if ((*slot)->kind == COMP_REFERENCE_THIS || (*slot)->kind == COMP_RVALUE_REFERENCE_THIS) {
            component_node *ref = *slot;
            *slot = ref->u.pair.left;
            ref->u.pair.left = result;
            result = ref;
        }
        // The whole qualified type becomes one candidate, after any candidates its inner type
        // added.
        return add_substitution(p, result) ? result : nullptr;
    }
    char c = peek(p);
    component_node *result;
    // Cleared for kinds that are never candidates: builtins, plain substitutions, bare
    // abbreviations, auto types and fixed-point types.
    int candidate = 1;
    switch (c) {
    case 'a':
    case 'b':
    case 'c':
    case 'd':
    case 'e':
    case 'f':
    case 'g':
    case 'h':
    case 'i':
    case 'j':
    case 'l':
    case 'm':
    case 'n':
    case 'o':
    case 's':
    case 't':
    case 'v':
    case 'w':
    case 'x':
    case 'y':
    case 'z':
        // Single-letter builtins use row c - 'a'; e.g. 'i' is row 8.
        p->cursor++;
        result = make_builtin(p, c - 'a');
        candidate = 0;
        break;
    case 'u':
        p->cursor++;
        result = make_component(p, COMP_VENDOR_TYPE, read_source_name(p), nullptr);
        break;
    case 'F':
        result = function_type(p);
        break;
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
    case 'N':
    case 'Z':
        // Types that begin with a digit, 'N' or 'Z' are names.
        result = demangle_name(p);
        break;
    case 'A':
        result = array_type(p);
        break;
    case 'M': {
        p->cursor++;
        // The class type of the member pointer, followed by the member's type.
        component_node *scope = demangle_type(p);
        if (scope == nullptr)
            return nullptr;
        result = make_component(p, COMP_MEMBER_POINTER, scope, demangle_type(p));
        break;
    }
    case 'T':
        result = template_param_type(p);
        break;
    case 'S': {
        // 'S' followed by a digit, '_' or an upper-case letter refers to a substitution; it
        // becomes a new candidate only when template arguments follow.
        char d = peek_at(p, 1);
        if (is_digit(d) || d == '_' || is_upper(d)) {
            result = substitution(p, 0);
            if (result != nullptr && peek(p) == 'I')
                result = make_component(p, COMP_TEMPLATE, result, demangle_template_args(p));
            else
                candidate = 0;
        } else {
            // Other 'S' forms ("St" or a standard abbreviation) are read as names; an abbreviation
            // on its own is not a candidate.
            result = demangle_name(p);
            if (result != nullptr && result->kind == COMP_STD_ABBREVIATION)
                candidate = 0;
        }
        break;
    }
    case 'P':
    case 'R':
    case 'O':
    case 'C':
    case 'G': {
        // A single-letter prefix that wraps the following type.
        int kind = c == 'P'   ? COMP_POINTER
                   : c == 'R' ? COMP_REFERENCE
                   : c == 'O' ? COMP_RVALUE_REFERENCE
                   : c == 'C' ? COMP_COMPLEX
                              : COMP_IMAGINARY;
        p->cursor++;
        result = make_component(p, kind, demangle_type(p), nullptr);
        break;
    }
    case 'U': {
        p->cursor++;
        // A vendor qualifier: a source name with optional template arguments, then the qualified
        // type.
        component_node *name = read_source_name(p);
        if (name != nullptr && peek(p) == 'I')
            name = make_component(p, COMP_TEMPLATE, name, demangle_template_args(p));
        if (name == nullptr)
            return nullptr;
        result = make_component(p, COMP_VENDOR_QUALIFIER, demangle_type(p), name);
        break;
    }
    case 'D': {
        char d = peek_at(p, 1);
        switch (d) {
        case 'T':
        case 't': {
            // The decltype expression is parsed with in_expression set, so a "cv" inside it reads
            // as a cast.
            p->cursor += 2;
            int saved = p->in_expression;
            p->in_expression = 1;
            component_node *expression = demangle_expression(p);
            p->in_expression = saved;
            if (expression == nullptr || !check_char(p, 'E'))
                return nullptr;
            result = make_component(p, COMP_DECLTYPE, expression, nullptr);
            break;
        }
        case 'p':
            p->cursor += 2;
            result = make_component(p, COMP_PACK_EXPANSION, demangle_type(p), nullptr);
            break;
        case 'a':
            p->cursor += 2;
            // "Da" and "Dc" become fixed text rather than builtin rows.
            result = make_fixed_text(p, "auto");
            candidate = 0;
            break;
        case 'c':
            p->cursor += 2;
            result = make_fixed_text(p, "decltype(auto)");
            candidate = 0;
            break;
        case 'f':
        case 'd':
        case 'e':
        case 'h':
        case 'u':
        case 's':
        case 'i':
        case 'n': {
            static const char codes[] = "fdehusin";
            p->cursor += 2;
            // 'D' builtins take rows from 26 onward, in the order of CODES; e.g. "Di" is row 26 +
            // 6 = 32.
            result = make_builtin(p, 26 + (int)(strchr(codes, d) - codes));
            candidate = 0;
            break;
        }
        case 'F':
            result = fixed_point_type(p);
            candidate = 0;
            break;
        case 'v':
            result = vector_type(p);
            break;
        default:
            return nullptr;
        }
        break;
    }
    default:
        return nullptr;
    }
    // Candidates are added after the inner types are complete; e.g. in "PKc" the const char is
    // candidate 0 and the pointer is candidate 1.
    if (result != nullptr && candidate && !add_substitution(p, result))
        return nullptr;
    return result;
}

// One template argument: a literal, an expression, an argument pack or a type.
component_node *template_argument(demangle_parser *p)
{
    char c = peek(p);
    // 'X' wraps an expression closed by 'E'.
    if (c == 'X') {
        p->cursor++;
        int saved = p->in_expression;
        p->in_expression = 1;
        component_node *argument = demangle_expression(p);
        p->in_expression = saved;
        return argument != nullptr && check_char(p, 'E') ? argument : nullptr;
    }
    if (c == 'L')
        return literal(p);
    // 'I' or 'J' here starts a nested argument pack.
    if (c == 'I' || c == 'J')
        return demangle_template_args(p);
    return demangle_type(p);
}

// Template arguments after the opening 'I' or 'J', up to and including 'E'.
component_node *template_arg_sequence(demangle_parser *p)
{
    // An empty "IE" gives a list node without arguments.
    if (check_char(p, 'E'))
        return make_component(p, COMP_TEMPLATE_ARGUMENT_LIST, nullptr, nullptr);
    component_node *list = nullptr;
    component_node **tail = &list;
    do {
        component_node *argument = template_argument(p);
        *tail = argument == nullptr
                    ? nullptr
                    : make_component(p, COMP_TEMPLATE_ARGUMENT_LIST, argument, nullptr);
        if (*tail == nullptr)
            return nullptr;
        tail = &(*tail)->u.pair.right;
    } while (!check_char(p, 'E'));
    return list;
}

component_node *literal(demangle_parser *p)
{
    if (!check_char(p, 'L'))
        return nullptr;
    component_node *result;
    char c = peek(p);
    // "L_Z" or "LZ" wraps the encoding of an external name.
    if (c == '_' || c == 'Z') {
        result = demangle_mangled_name(p, 0);
    } else {
        component_node *type = demangle_type(p);
        if (type == nullptr)
            return nullptr;
        // For the one builtin row checked here, an 'E' directly after the type makes the type
        // itself the literal, with no value.
        if (type->kind == COMP_BUILTIN_TYPE &&
            type->u.builtin.info == &demangle_builtin_types[33] && peek(p) == 'E') {
            result = type;
        } else {
            // 'n' marks a negative value; the value is the raw text up to 'E', which must not be
            // empty or run past the end.
            int kind = check_char(p, 'n') ? COMP_NEGATIVE_LITERAL : COMP_LITERAL;
            const char *start = p->cursor;
            while (peek(p) != 'E') {
                if (peek(p) == '\0')
                    return nullptr;
                p->cursor++;
            }
            if (p->cursor == start)
                return nullptr;
            component_node *value = make_name_component(p, start, (int)(p->cursor - start));
            result = make_component(p, kind, type, value);
        }
    }
    if (result == nullptr || !check_char(p, 'E'))
        return nullptr;
    return result;
}

// Expressions up to TERMINATOR (consumed) as an argument list, which is an
// empty list node when there are none.
component_node *expression_list(demangle_parser *p, char terminator)
{
    // Consumes the terminator; an immediate terminator gives an empty list node.
    if (check_char(p, terminator))
        return make_component(p, COMP_ARGUMENT_LIST, nullptr, nullptr);
    component_node *list = nullptr;
    component_node **tail = &list;
    do {
        // Every element is parsed as an expression, which matters for "cv".
        int saved = p->in_expression;
        p->in_expression = 1;
        component_node *expression = demangle_expression(p);
        p->in_expression = saved;
        *tail = expression == nullptr ? nullptr
                                      : make_component(p, COMP_ARGUMENT_LIST, expression, nullptr);
        if (*tail == nullptr)
            return nullptr;
        tail = &(*tail)->u.pair.right;
    } while (!check_char(p, terminator));
    return list;
}

// An unqualified name with optional template arguments.
component_node *unresolved_name(demangle_parser *p)
{
    component_node *name = unqualified_name(p);
    if (name != nullptr && peek(p) == 'I')
        name = make_component(p, COMP_TEMPLATE, name, demangle_template_args(p));
    return name;
}

// After "sr": a name in a scope that is not resolved yet, in three forms:
//   type base                    T::x, decltype(e)::x
//   "N" type level... "E" base   T::A::x
//   level... "E" base            A::B<T>::x (a level starts with a digit)
// where a level is a source name with optional template arguments. The
// scope and the levels combine left to right into qualified names.
component_node *scoped_unresolved_name(demangle_parser *p)
{
    int type_then_levels = check_char(p, 'N');
    component_node *scope = nullptr;
    // Without 'N', a leading digit means there is no type scope and the levels themselves form it.
    if (type_then_levels || !is_digit(peek(p))) {
        scope = demangle_type(p);
        if (scope == nullptr)
            return nullptr;
    }
    // E.g. "3foo3barE3baz" gives foo::bar::baz, while "T_3baz" gives T_::baz with no 'E'.
    if (type_then_levels || scope == nullptr) {
        while (!check_char(p, 'E')) {
            // Levels must start with a digit.
            if (!is_digit(peek(p)))
                return nullptr;
            component_node *level = unresolved_name(p);
            scope = scope == nullptr ? level : make_component(p, COMP_QUALIFIED_NAME, scope, level);
            if (scope == nullptr)
                return nullptr;
        }
    }
    return make_component(p, COMP_QUALIFIED_NAME, scope, unresolved_name(p));
}

component_node *operator_expression(demangle_parser *p)
{
    component_node *op = operator_name(p);
    if (op == nullptr)
        return nullptr;
    int args;
    // The operand count comes from the operator table, from the vendor operator's digit, or is 1
    // for a cast.
    if (op->kind == COMP_OPERATOR) {
        args = op->u.oper.info->args;
        // "st" takes a type rather than an expression.
        if (is_code(op, "st"))
            return make_component(p, COMP_UNARY, op, demangle_type(p));
    } else if (op->kind == COMP_VENDOR_OPERATOR) {
        // Vendor operators with more than one operand are refused.
        args = op->u.vendor_operator.args;
        if (args > 1)
            return nullptr;
    } else {
        args = 1;  // a cast
    }
    switch (args) {
    case 0:
        return make_component(p, COMP_NULLARY, op, nullptr);
    case 1: {
        component_node *operand;
        // For "pp" and "mm" a leading '_' marks the prefix form; otherwise the single operand is
        // stored on both sides of a binary-args node.
        if (is_code(op, "pp") || is_code(op, "mm")) {
            if (check_char(p, '_')) {
                operand = demangle_expression(p);
            } else {
                component_node *x = demangle_expression(p);
                operand = make_component(p, COMP_BINARY_ARGS, x, x);
            }
        } else if (is_code(op, "sP")) {
            // "sP" takes a template argument sequence closed by 'E'.
            operand = template_arg_sequence(p);
        } else if (op->kind != COMP_OPERATOR && op->kind != COMP_VENDOR_OPERATOR &&
                   check_char(p, '_')) {
            // For a cast, '_' introduces an expression list closed by 'E'.
            operand = expression_list(p, 'E');
        } else {
            operand = demangle_expression(p);
        }
        return make_component(p, COMP_UNARY, op, operand);
    }
    case 2: {
        component_node *left;
        // The cast operators "cc", "dc", "rc" and "sc" take a type first, and the folds "fl" and
        // "fr" take an operator.
        if (is_code(op, "cc") || is_code(op, "dc") || is_code(op, "rc") || is_code(op, "sc"))
            left = demangle_type(p);
        else if (is_code(op, "fl") || is_code(op, "fr"))
            left = operator_name(p);
        else
            left = demangle_expression(p);
        if (left == nullptr)
            return nullptr;
        component_node *right;
        // A call takes an argument list closed by 'E'; member access with "dt" or "pt" takes an
        // unresolved name on the right.
        if (is_code(op, "cl"))
            right = expression_list(p, 'E');
        else if (is_code(op, "dt") || is_code(op, "pt"))
            right = unresolved_name(p);
        else
            right = demangle_expression(p);
        return make_component(p, COMP_BINARY, op, make_component(p, COMP_BINARY_ARGS, left, right));
    }
    default: {
        component_node *first, *second, *third = nullptr;
        // The conditional takes three expressions, and the first failure stops the rest.
        if (is_code(op, "qu")) {
            first = demangle_expression(p);
            second = first != nullptr ? demangle_expression(p) : nullptr;
            third = second != nullptr ? demangle_expression(p) : nullptr;
            if (third == nullptr)
                return nullptr;
        } else if (is_code(op, "fL") || is_code(op, "fR")) {
            // "fL" and "fR" folds take an operator, then two expressions.
            first = operator_name(p);
            second = first != nullptr ? demangle_expression(p) : nullptr;
            third = second != nullptr ? demangle_expression(p) : nullptr;
            if (third == nullptr)
                return nullptr;
        } else if (is_code(op, "nw") || is_code(op, "na")) {
            // new: placement arguments up to '_', the type, then either 'E' with no initializer,
            // "pi" with a list, or "il" read by demangle_expression.
            first = expression_list(p, '_');
            second = first != nullptr ? demangle_type(p) : nullptr;
            if (second == nullptr)
                return nullptr;
            if (check_char(p, 'E')) {
                third = nullptr;
            } else if (peek(p) == 'p' && peek_at(p, 1) == 'i') {
                p->cursor += 2;
                third = expression_list(p, 'E');
                if (third == nullptr)
                    return nullptr;
            } else if (peek(p) == 'i' && peek_at(p, 1) == 'l') {
                third = demangle_expression(p);
                if (third == nullptr)
                    return nullptr;
            } else {
                return nullptr;
            }
        } else {
            // Any other operator with three or more operands is refused.
            return nullptr;
        }
        // The operands are chained as TRINARY(op, ARG1(first, ARG2(second, third))).
        component_node *arg2 = make_component(p, COMP_TRINARY_ARG2, second, third);
        component_node *arg1 = make_component(p, COMP_TRINARY_ARG1, first, arg2);
        return make_component(p, COMP_TRINARY, op, arg1);
    }
    }
}

component_node *expression_inner(demangle_parser *p)
{
    char c = peek(p);
    char d = peek_at(p, 1);
    if (c == 'L')
        return literal(p);
    if (c == 'T')
        return template_param(p);
    // "fpT" is parameter 0, "fp_" is 1, and "fpN_" is N + 2; e.g. "fp0_" is 2.
    if (c == 'f' && d == 'p') {
        p->cursor += 2;
        if (check_char(p, 'T'))
            return make_number(p, COMP_FUNCTION_PARAM, 0);
        if (check_char(p, '_'))
            return make_number(p, COMP_FUNCTION_PARAM, 1);
        if (!is_digit(peek(p)))
            return nullptr;
        // The + 2 would overflow above INT_MAX - 2, so such numbers are refused.
        int n = read_number(p);
        if (n < 0 || n > INT_MAX - 2 || !check_char(p, '_'))
            return nullptr;
        return make_number(p, COMP_FUNCTION_PARAM, n + 2);
    }
    // "il" is a braced list with no type; "tl" carries a type before its list.
    if (c == 'i' && d == 'l') {
        p->cursor += 2;
        return make_component(p, COMP_INITIALIZER_LIST, nullptr, expression_list(p, 'E'));
    }
    if (c == 't' && d == 'l') {
        p->cursor += 2;
        component_node *type = demangle_type(p);
        if (type == nullptr)
            return nullptr;
        return make_component(p, COMP_INITIALIZER_LIST, type, expression_list(p, 'E'));
    }
    // "on" or a leading digit starts an unresolved name.
    if ((c == 'o' && d == 'n') || is_digit(c))
        return unresolved_name(p);
    if (c == 's' && d == 'r') {
        p->cursor += 2;
        return scoped_unresolved_name(p);
    }
    // "sp" wraps an expression in a pack expansion.
    if (c == 's' && d == 'p') {
        p->cursor += 2;
        return make_component(p, COMP_PACK_EXPANSION, demangle_expression(p), nullptr);
    }
    // Anything else must start with an operator code.
    return operator_expression(p);
}

}  // namespace

int component_is_function_qualifier(int kind)
{
    // These are the wrapper kinds that the stripping loops and has_return_type pass through to
    // reach a name.
    switch (kind) {
    case COMP_RESTRICT_THIS:
    case COMP_VOLATILE_THIS:
    case COMP_CONST_THIS:
    case COMP_REFERENCE_THIS:
    case COMP_RVALUE_REFERENCE_THIS:
    case COMP_TRANSACTION_SAFE:
    case COMP_NOEXCEPT:
    case COMP_THROW_SPEC:
        return 1;
    default:
        return 0;
    }
}

int component_operands_valid(int kind, const component_node *left, const component_node *right)
{
    // Operand requirements for each kind; a kind not listed returns 0, so make_component refuses
    // it.
    switch (kind) {
    case COMP_QUALIFIED_NAME:
    case COMP_LOCAL_NAME:
    case COMP_TYPED_NAME:
    case COMP_TEMPLATE:
    case COMP_CONSTRUCTION_VTABLE:
    case COMP_VENDOR_QUALIFIER:
    case COMP_MEMBER_POINTER:
    case COMP_VECTOR_TYPE:
    case COMP_UNARY:
    case COMP_BINARY:
    case COMP_BINARY_ARGS:
    case COMP_TRINARY:
    case COMP_TRINARY_ARG1:
    case COMP_LITERAL:
    case COMP_NEGATIVE_LITERAL:
    case COMP_COMPOUND_NAME:
    case COMP_TAGGED_NAME:
    case COMP_CLONE:
        return left != nullptr && right != nullptr;
    case COMP_VTABLE:
    case COMP_VTT:
    case COMP_TYPEINFO:
    case COMP_TYPEINFO_NAME:
    case COMP_TYPEINFO_FN:
    case COMP_THUNK:
    case COMP_VIRTUAL_THUNK:
    case COMP_COVARIANT_THUNK:
    case COMP_JAVA_CLASS:
    case COMP_GUARD:
    case COMP_TLS_INIT:
    case COMP_TLS_WRAPPER:
    case COMP_REFERENCE_TEMPORARY:
    case COMP_HIDDEN_ALIAS:
    case COMP_POINTER:
    case COMP_REFERENCE:
    case COMP_RVALUE_REFERENCE:
    case COMP_COMPLEX:
    case COMP_IMAGINARY:
    case COMP_VENDOR_TYPE:
    case COMP_TEMPLATE_PARAM_OBJECT:
    case COMP_CAST:
    case COMP_CONVERSION:
    case COMP_NULLARY:
    case COMP_TRINARY_ARG2:
    case COMP_JAVA_RESOURCE:
    case COMP_DECLTYPE:
    case COMP_GLOBAL_CONSTRUCTORS:
    case COMP_GLOBAL_DESTRUCTORS:
    case COMP_TRANSACTION_CLONE:
    case COMP_NON_TRANSACTION_CLONE:
    case COMP_PACK_EXPANSION:
        return left != nullptr;
    // Array types may lack a dimension, and initializer lists may lack a type, but both need their
    // right side.
    case COMP_ARRAY_TYPE:
    case COMP_INITIALIZER_LIST:
        return right != nullptr;
    case COMP_RESTRICT:
    case COMP_VOLATILE:
    case COMP_CONST:
    case COMP_RESTRICT_THIS:
    case COMP_VOLATILE_THIS:
    case COMP_CONST_THIS:
    case COMP_REFERENCE_THIS:
    case COMP_RVALUE_REFERENCE_THIS:
    case COMP_FUNCTION_TYPE:
    case COMP_ARGUMENT_LIST:
    case COMP_TEMPLATE_ARGUMENT_LIST:
    case COMP_TRANSACTION_SAFE:
    case COMP_NOEXCEPT:
    case COMP_THROW_SPEC:
        // These kinds accept any operands, including none; qualifier nodes have their left side
        // filled in after creation.
        return 1;
    default:
        return 0;
    }
}

component_node *make_component(demangle_parser *parser, int kind, component_node *left,
                               component_node *right)
{
    // Validation happens before a node is used, so a null operand from a failed sub-parse, as in
    // make_component(p, K, demangle_type(p), nullptr), fails here.
    if (!component_operands_valid(kind, left, right))
        return nullptr;
    component_node *node = new_component(parser);
    if (node != nullptr) {
        node->kind = kind;
        node->u.pair.left = left;
        node->u.pair.right = right;
    }
    return node;
}

component_node *make_name_component(demangle_parser *parser, const char *text, int length)
{
    // An empty or null name is refused, and no node is used.
    if (text == nullptr || length <= 0)
        return nullptr;
    component_node *node = new_component(parser);
    if (node != nullptr && !fill_name_component(node, text, length))
        return nullptr;
    return node;
}

int fill_name_component(component_node *node, const char *text, int length)
{
    if (node == nullptr || text == nullptr || length <= 0)
        return 0;
    node->kind = COMP_NAME;
    // Stores the pointer without a copy, so the text must outlive the tree.
    node->u.name.text = text;
    node->u.name.length = length;
    return 1;
}

int fill_extended_operator(component_node *node, int args, component_node *name)
{
    // A vendor operator needs its source name and a non-negative operand count.
    if (node == nullptr || args < 0 || name == nullptr)
        return 0;
    node->kind = COMP_VENDOR_OPERATOR;
    node->u.vendor_operator.args = args;
    node->u.vendor_operator.name = name;
    return 1;
}

int fill_ctor_component(component_node *node, int variant, component_node *name)
{
    // Only variants 1 to 5 are accepted, and a class name is required.
    if (node == nullptr || name == nullptr || variant < 1 || variant > 5)
        return 0;
    node->kind = COMP_CTOR;
    node->u.structor.variant = variant;
    node->u.structor.name = name;
    return 1;
}

int fill_dtor_component(component_node *node, int variant, component_node *name)
{
    if (node == nullptr || name == nullptr || variant < 1 || variant > 5)
        return 0;
    node->kind = COMP_DTOR;
    node->u.structor.variant = variant;
    node->u.structor.name = name;
    return 1;
}

component_node *demangle_mangled_name(demangle_parser *parser, int top_level)
{
    demangle_parser *p = parser;
    // Top level requires "_Z"; a nested name (from a literal or a _GLOBAL_ name) also accepts a
    // bare 'Z'.
    if (peek(p) == '_' && peek_at(p, 1) == 'Z')
        p->cursor += 2;
    else if (!top_level && peek(p) == 'Z')
        p->cursor++;
    else
        return nullptr;
    component_node *result = demangle_encoding(p, top_level);
    // Each clone suffix wraps the result so far, so several suffixes nest left to right.
    if (top_level && (p->options & DM_PARAMETERS))
        while (result != nullptr && clone_suffix_starts(p))
            result = clone_suffix(p, result);
    return result;
}

component_node *demangle_encoding(demangle_parser *parser, int top_level)
{
    // The wrappers below count nesting, so deep input fails at DEMANGLE_MAX_NESTING instead of
    // exhausting the stack.
    if (!enter(parser))
        return nullptr;
    return leave(parser, encoding_inner(parser, top_level));
}

component_node *demangle_name(demangle_parser *parser)
{
    if (!enter(parser))
        return nullptr;
    return leave(parser, name_inner(parser));
}

component_node *demangle_special_name(demangle_parser *parser)
{
    if (!enter(parser))
        return nullptr;
    return leave(parser, special_name_inner(parser));
}

component_node *demangle_type(demangle_parser *parser)
{
    if (!enter(parser))
        return nullptr;
    return leave(parser, type_inner(parser));
}

component_node *demangle_expression(demangle_parser *parser)
{
    if (!enter(parser))
        return nullptr;
    return leave(parser, expression_inner(parser));
}

component_node *demangle_template_args(demangle_parser *parser)
{
    demangle_parser *p = parser;
    // Checked before enter, so a call that does not start a list changes nothing.
    if (peek(p) != 'I' && peek(p) != 'J')
        return nullptr;
    if (!enter(p))
        return nullptr;
    // Consumes the 'I' or 'J'; template_arg_sequence reads up to and including 'E'.
    p->cursor++;
    // The arguments never name a following constructor, and their types are
    // no longer part of a conversion operator's type.
    component_node *last_name = p->last_name;
    int in_conversion = p->in_conversion;
    p->in_conversion = 0;
    component_node *result = template_arg_sequence(p);
    p->last_name = last_name;
    p->in_conversion = in_conversion;
    return leave(p, result);
}

}  // namespace orv
