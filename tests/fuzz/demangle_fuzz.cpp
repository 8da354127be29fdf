// Arbitrary text through every demangler entry point: nothing may crash,
// hang or leak. The first byte chooses the options (and whether "_Z" is put
// in front, so that most inputs reach the parser); the rest is the name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/demangle.h"

using namespace orv;

namespace {

void discard(const char *, size_t, void *) {}

int options_of(uint8_t selector)
{
    static const int bits[] = {DM_PARAMETERS,   DM_JAVA,        DM_VERBOSE,       DM_TYPES,
                               DM_RETURN_AFTER, DM_RETURN_DROP, DM_NO_DEPTH_LIMIT};
    int options = DM_ITANIUM | DM_QUALIFIERS;
    for (int i = 0; i < 7; i++)
        if (selector & (1 << i))
            options |= bits[i];
    return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    int options = options_of(data[0]);
    int prefix = (data[0] & 0x80) != 0;
    size_t length = size - 1;
    char *name = (char *)malloc(length + 3);
    if (name == nullptr)
        return 0;
    size_t at = 0;
    if (prefix) {
        name[at++] = '_';
        name[at++] = 'Z';
    }
    memcpy(name + at, data + 1, length);
    name[at + length] = '\0';

    free(demangle_symbol(name, options));
    demangle_symbol_cb(name, options, discard, nullptr);
    free(demangle_java_symbol(name));
    int ctor, dtor;
    classify_structor(name, &ctor, &dtor);

    // A caller that parses a bare type itself and prints into a buffer.
    size_t text_length = strlen(name);
    if (text_length <= 4096) {
        demangle_parser parser;
        demangle_init_info(name, options, text_length, &parser);
        size_t components = text_length * 2 + 1;
        parser.components = (component_node *)malloc(components * sizeof(component_node));
        parser.substitutions =
            (component_node **)malloc((text_length + 1) * sizeof(component_node *));
        if (parser.components != nullptr && parser.substitutions != nullptr) {
            component_node *tree = demangle_type(&parser);
            if (tree != nullptr) {
                size_t allocated;
                free(demangle_print_to_buffer(options, tree, text_length, &allocated));
            }
        }
        free(parser.components);
        free(parser.substitutions);
    }
    free(name);
    return 0;
}
