// The option decoder over an arbitrary argument vector: the input, split at
// NUL bytes, is decoded with the driver's language mask and with every
// language. Nothing may crash, hang or leak, and every decoded option must
// consume at least one argument and stay inside the vector.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "options/option_apply.h"
#include "options/option_decode.h"
#include "options/option_table.h"

using namespace orv;

namespace {

constexpr size_t INPUT_LIMIT = 2048;
constexpr size_t ARGUMENT_LIMIT = 64;

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void decode(std::vector<char *> &argv, uint32_t language_mask)
{
    parsed_option *decoded = nullptr;
    uint32_t count = 0;
    decode_argument_vector(static_cast<int>(argv.size()) - 1, argv.data(), language_mask, &decoded,
                           &count);
    check(count >= 1 && count <= argv.size());
    for (uint32_t i = 0; i < count; i++)
        check(decoded[i].original_text != nullptr);
    std::free(decoded);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    start_option_obstack();
    init_options_struct(&active_option_values, &explicit_option_marks);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > INPUT_LIMIT)
        return 0;
    std::vector<std::string> words = {"orv++"};
    std::string word;
    for (size_t i = 0; i < size && words.size() < ARGUMENT_LIMIT; i++) {
        if (data[i] == '\0') {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    words.push_back(word);
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    decode(argv, OPTCLASS_DRIVER);
    decode(argv, OPTCLASS_LANGUAGES);
    return 0;
}
