// The directive table.

#include "pxp/cpp_directives.h"

#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_identifiers.h"
#include "pxp/cpp_not_built.h"

namespace orv {

static void directive_define(cpp_session *) { cpp_not_built("#define"); }
static void directive_include(cpp_session *) { cpp_not_built("#include"); }
static void directive_endif(cpp_session *) { cpp_not_built("#endif"); }
static void directive_ifdef(cpp_session *) { cpp_not_built("#ifdef"); }
static void directive_if(cpp_session *) { cpp_not_built("#if"); }
static void directive_else(cpp_session *) { cpp_not_built("#else"); }
static void directive_ifndef(cpp_session *) { cpp_not_built("#ifndef"); }
static void directive_undef(cpp_session *) { cpp_not_built("#undef"); }
static void directive_line(cpp_session *) { cpp_not_built("#line"); }
static void directive_elif(cpp_session *) { cpp_not_built("#elif"); }
static void directive_error(cpp_session *) { cpp_not_built("#error"); }
static void directive_pragma(cpp_session *) { cpp_not_built("#pragma"); }
static void directive_warning(cpp_session *) { cpp_not_built("#warning"); }
static void directive_include_next(cpp_session *) { cpp_not_built("#include_next"); }
static void directive_ident(cpp_session *) { cpp_not_built("#ident"); }
static void directive_import(cpp_session *) { cpp_not_built("#import"); }
static void directive_assert(cpp_session *) { cpp_not_built("#assert"); }
static void directive_unassert(cpp_session *) { cpp_not_built("#unassert"); }
static void directive_linemarker(cpp_session *) { cpp_not_built("line markers"); }

int dispatch_directive(cpp_session *, bool) { cpp_not_built("directive dispatch"); }

const directive_descriptor directive_table[DIRECTIVE_COUNT] = {
    {directive_define, "define", 6, DIRECTIVE_CLASSIC, 0x08},
    {directive_include, "include", 7, DIRECTIVE_CLASSIC, 0x14},
    {directive_endif, "endif", 5, DIRECTIVE_CLASSIC, 0x01},
    {directive_ifdef, "ifdef", 5, DIRECTIVE_CLASSIC, 0x03},
    {directive_if, "if", 2, DIRECTIVE_CLASSIC, 0x13},
    {directive_else, "else", 4, DIRECTIVE_CLASSIC, 0x01},
    {directive_ifndef, "ifndef", 6, DIRECTIVE_CLASSIC, 0x03},
    {directive_undef, "undef", 5, DIRECTIVE_CLASSIC, 0x08},
    {directive_line, "line", 4, DIRECTIVE_CLASSIC, 0x10},
    {directive_elif, "elif", 4, DIRECTIVE_C89, 0x11},
    {directive_error, "error", 5, DIRECTIVE_C89, 0x00},
    {directive_pragma, "pragma", 6, DIRECTIVE_C89, 0x08},
    {directive_warning, "warning", 7, DIRECTIVE_EXTENSION, 0x00},
    {directive_include_next, "include_next", 12, DIRECTIVE_EXTENSION, 0x14},
    {directive_ident, "ident", 5, DIRECTIVE_EXTENSION, 0x08},
    {directive_import, "import", 6, DIRECTIVE_EXTENSION, 0x14},
    {directive_assert, "assert", 6, DIRECTIVE_EXTENSION, 0x20},
    {directive_unassert, "unassert", 8, DIRECTIVE_EXTENSION, 0x20},
    {directive_ident, "sccs", 4, DIRECTIVE_EXTENSION, 0x08},
};

const directive_descriptor linemarker_directive = {directive_linemarker, "#", 1,
                                                   DIRECTIVE_CLASSIC, 0x08};

const char *const directive_names[DIRECTIVE_COUNT + 1] = {
    "define", "include", "endif", "ifdef", "if", "else", "ifndef", "undef", "line", "elif",
    "error", "pragma", "warning", "include_next", "ident", "import", "assert", "unassert",
    "sccs", nullptr,
};

void register_directive_names(cpp_session *reader)
{
    for (int i = 0; i < DIRECTIVE_COUNT; i++) {
        ident_node *node = cpp_find_identifier(reader, directive_table[i].name,
                                               directive_table[i].length);
        node->is_directive = 1;
        node->directive_or_operator = uint8_t(i);
    }
}

}  // namespace orv
