// The option decoder over an arbitrary argument vector: the input, split at
// NUL bytes, is decoded with the driver's language mask and with every
// language. Nothing may crash, hang or leak, and every decoded option must
// consume at least one argument and stay inside the vector.
//
// The strings that decoding makes stay on the option obstack until it is
// released, as the driver does once its run is over; here it is released
// after every input. An input then gives back every byte it allocated (its
// strings fit well inside the obstack chunk that goes back to the block pool
// and is taken again), and one that keeps anything is a finding, not a
// process that grows for hours.
#include <pthread.h>
#include <sanitizer/allocator_interface.h>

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

// The bytes allocated less the bytes freed by the thread that runs the
// inputs; libFuzzer's own threads allocate blocks of its own at any time.
pthread_t input_thread;
int64_t held_bytes;

void on_malloc(const volatile void *, size_t size)
{
    if (pthread_equal(pthread_self(), input_thread))
        held_bytes += int64_t(size);
}

void on_free(const volatile void *p)
{
    if (p != nullptr && pthread_equal(pthread_self(), input_thread))
        held_bytes -= int64_t(__sanitizer_get_allocated_size(const_cast<const void *>(p)));
}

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

void decode_input(const uint8_t *data, size_t size)
{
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
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    input_thread = pthread_self();
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
    start_option_obstack();
    init_options_struct(&active_option_values, &explicit_option_marks);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > INPUT_LIMIT)
        return 0;
    int64_t held = held_bytes;
    decode_input(data, size);
    release_option_obstack();
    start_option_obstack();
    check(held_bytes == held);
    return 0;
}
