// Decodes a command line read from a response file with the driver's mask and
// prints the time per argument. Used by decode_bench.sh.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "options/option_decode.h"
#include "support/argv.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: decode_bench @RESPONSE-FILE\n");
        return 2;
    }
    int count = argc;
    char **vector = argv;
    orv::argv_expand_at_files(&count, &vector);
    orv::start_option_obstack();

    auto start = std::chrono::steady_clock::now();
    orv::parsed_option *decoded;
    uint32_t decoded_count;
    orv::decode_argument_vector(count, vector, orv::OPTCLASS_DRIVER, &decoded, &decoded_count);
    auto end = std::chrono::steady_clock::now();

    double seconds = std::chrono::duration<double>(end - start).count();
    std::printf("%d arguments, %u records, %.3f ms, %.1f ns per argument\n", count - 1,
                decoded_count, seconds * 1e3, seconds * 1e9 / (count - 1));
    std::free(decoded);
    return 0;
}
