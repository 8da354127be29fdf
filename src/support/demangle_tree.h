// The component tree of the C++ name demangler and its parser. A mangled
// Itanium C++ ABI name is parsed into `component_node` records that live in
// one array owned by the caller; substitution candidates are pointers into it.
// Every parse routine returns a component or null (failure) and never
// allocates: when the component or substitution array is full the parse fails.
// Subtrees can be shared, so a tree is a directed acyclic graph. The printer
// and the entry points are in support/demangle.h.
#pragma once

#include <cstddef>

namespace orv {

// Parser nesting limit: types, names, encodings, expressions and template
// arguments nest at most this deep, with or without DM_NO_DEPTH_LIMIT, so that
// hostile input cannot exhaust the stack (parsing and printing together stay
// under half a mebibyte of stack in an optimised build). Deeper input fails.
enum { DEMANGLE_MAX_NESTING = 4096 };
// Function types nest at most this deep (plus one) unless DM_NO_DEPTH_LIMIT.
enum { DEMANGLE_MAX_FUNCTION_DEPTH = 2048 };

enum component_kind : int {
    COMP_NAME,
    COMP_QUALIFIED_NAME,
    COMP_LOCAL_NAME,
    COMP_TYPED_NAME,
    COMP_TEMPLATE,
    COMP_TEMPLATE_PARAM,
    COMP_FUNCTION_PARAM,
    COMP_CTOR,
    COMP_DTOR,
    COMP_VTABLE,
    COMP_VTT,
    COMP_CONSTRUCTION_VTABLE,
    COMP_TYPEINFO,
    COMP_TYPEINFO_NAME,
    COMP_TYPEINFO_FN,
    COMP_THUNK,
    COMP_VIRTUAL_THUNK,
    COMP_COVARIANT_THUNK,
    COMP_JAVA_CLASS,
    COMP_GUARD,
    COMP_TLS_INIT,
    COMP_TLS_WRAPPER,
    COMP_REFERENCE_TEMPORARY,
    COMP_HIDDEN_ALIAS,
    COMP_STD_ABBREVIATION,
    COMP_RESTRICT,
    COMP_VOLATILE,
    COMP_CONST,
    COMP_RESTRICT_THIS,
    COMP_VOLATILE_THIS,
    COMP_CONST_THIS,
    COMP_REFERENCE_THIS,
    COMP_RVALUE_REFERENCE_THIS,
    COMP_VENDOR_QUALIFIER,
    COMP_POINTER,
    COMP_REFERENCE,
    COMP_RVALUE_REFERENCE,
    COMP_COMPLEX,
    COMP_IMAGINARY,
    COMP_BUILTIN_TYPE,
    COMP_VENDOR_TYPE,
    COMP_FUNCTION_TYPE,
    COMP_ARRAY_TYPE,
    COMP_MEMBER_POINTER,
    COMP_FIXED_POINT_TYPE,
    COMP_VECTOR_TYPE,
    COMP_ARGUMENT_LIST,
    COMP_TEMPLATE_ARGUMENT_LIST,
    COMP_TEMPLATE_PARAM_OBJECT,
    COMP_INITIALIZER_LIST,
    COMP_OPERATOR,
    COMP_VENDOR_OPERATOR,
    COMP_CAST,
    COMP_CONVERSION,
    COMP_NULLARY,
    COMP_UNARY,
    COMP_BINARY,
    COMP_BINARY_ARGS,
    COMP_TRINARY,
    COMP_TRINARY_ARG1,
    COMP_TRINARY_ARG2,
    COMP_LITERAL,
    COMP_NEGATIVE_LITERAL,
    COMP_JAVA_RESOURCE,
    COMP_COMPOUND_NAME,
    COMP_CHARACTER,
    COMP_NUMBER,
    COMP_DECLTYPE,
    COMP_GLOBAL_CONSTRUCTORS,
    COMP_GLOBAL_DESTRUCTORS,
    COMP_LAMBDA,
    COMP_DEFAULT_ARG,
    COMP_UNNAMED_TYPE,
    COMP_TRANSACTION_CLONE,
    COMP_NON_TRANSACTION_CLONE,
    COMP_PACK_EXPANSION,
    COMP_TAGGED_NAME,
    COMP_TRANSACTION_SAFE,
    COMP_CLONE,
    COMP_NOEXCEPT,
    COMP_THROW_SPEC,
    COMP_KIND_COUNT
};

// How a literal of a builtin type prints.
enum demangle_literal_style : int {
    STYLE_PLAIN,
    STYLE_INT,
    STYLE_UNSIGNED,
    STYLE_LONG,
    STYLE_UNSIGNED_LONG,
    STYLE_LONG_LONG,
    STYLE_UNSIGNED_LONG_LONG,
    STYLE_BOOL,
    STYLE_FLOAT,
    STYLE_VOID
};

struct demangle_builtin_info {
    const char *name;  // null for the letters that are no builtin type
    int length;
    const char *java_name;
    int java_length;
    int style;
};

struct demangle_operator_info {
    const char *code;  // two letters
    const char *name;
    int length;
    int args;
};

struct demangle_abbreviation_info {
    char code;  // the letter after 'S'
    const char *simple;
    const char *full;
    const char *last_name;  // null: the abbreviation names no class
};

enum { DEMANGLE_BUILTIN_COUNT = 34, DEMANGLE_OPERATOR_COUNT = 69, DEMANGLE_ABBREVIATION_COUNT = 7 };
// Rows 0-25 by code letter - 'a', rows 26-33 for Df Dd De Dh Du Ds Di Dn.
extern const demangle_builtin_info demangle_builtin_types[DEMANGLE_BUILTIN_COUNT];
// Sorted by code (byte order) for a binary search.
extern const demangle_operator_info demangle_operators[DEMANGLE_OPERATOR_COUNT];
extern const demangle_abbreviation_info demangle_abbreviations[DEMANGLE_ABBREVIATION_COUNT];

struct component_node {
    int kind;
    int printing;  // times the printer is inside this node on the current path
    int counting;  // the same for the printer's counting pass
    union {
        struct {
            const char *text;
            int length;
        } name;  // COMP_NAME, COMP_STD_ABBREVIATION
        struct {
            const demangle_operator_info *info;
        } oper;  // COMP_OPERATOR
        struct {
            int args;
            component_node *name;
        } vendor_operator;  // COMP_VENDOR_OPERATOR
        struct {
            int variant;
            component_node *name;
        } structor;  // COMP_CTOR, COMP_DTOR
        struct {
            const demangle_builtin_info *info;
        } builtin;  // COMP_BUILTIN_TYPE
        struct {
            component_node *length;
            short accum;
            short sat;
        } fixed;  // COMP_FIXED_POINT_TYPE
        struct {
            int number;
        } number;  // template and function parameters, COMP_NUMBER
        struct {
            int character;
        } character;  // COMP_CHARACTER
        struct {
            component_node *sub;
            int number;
        } numbered;  // lambda, default arg, unnamed type
        struct {
            component_node *left;
            component_node *right;
        } pair;  // everything else
    } u;
};

struct demangle_parser {
    const char *text;
    const char *end;
    int options;
    const char *cursor;
    component_node *components;  // attached by the caller, component_capacity entries
    int used_components;
    int component_capacity;          // 2 x the text length
    component_node **substitutions;  // attached by the caller, substitution_capacity entries
    int used_substitutions;
    int substitution_capacity;  // the text length
    component_node *last_name;  // names the next constructor or destructor
    int in_expression;
    int in_conversion;
    int function_depth;
    int nesting;  // active nested parse routines
};

int component_is_function_qualifier(int kind);
// Whether a node of KIND made by make_component may have these operands.
int component_operands_valid(int kind, const component_node *left, const component_node *right);

// The next free component filled with KIND and its operands; null when KIND
// cannot be made this way, a required operand is null or the array is full.
component_node *make_component(demangle_parser *parser, int kind, component_node *left,
                               component_node *right);
component_node *make_name_component(demangle_parser *parser, const char *text, int length);
// Fill a caller-provided component; 0 for invalid arguments.
int fill_name_component(component_node *node, const char *text, int length);
int fill_extended_operator(component_node *node, int args, component_node *name);
int fill_ctor_component(component_node *node, int variant, component_node *name);
int fill_dtor_component(component_node *node, int variant, component_node *name);

component_node *demangle_mangled_name(demangle_parser *parser, int top_level);
component_node *demangle_encoding(demangle_parser *parser, int top_level);
component_node *demangle_name(demangle_parser *parser);
component_node *demangle_special_name(demangle_parser *parser);
component_node *demangle_type(demangle_parser *parser);
component_node *demangle_expression(demangle_parser *parser);
component_node *demangle_template_args(demangle_parser *parser);

}  // namespace orv
