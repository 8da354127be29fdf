// Loads a PE/COFF image with DWARF debug information and resolves 1,000,000
// addresses spread over its functions; prints the load time and the lookups
// per second. With a second argument, writes the first 20,000 addresses
// there, one a line, for a peer to resolve. Used by walkback_bench.sh.
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "walkback/pe_image.h"
#include "walkback/walkback.h"

namespace {

void report_error(void *, const char *message, int errnum)
{
    std::fprintf(stderr, "walkback_bench: %s (%d)\n", message, errnum);
}

int count_frame(void *data, uintptr_t, const char *, int, const char *)
{
    ++*static_cast<size_t *>(data);
    return 0;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: walkback_bench IMAGE [ADDRESS-FILE]\n");
        return 2;
    }
    orv::walkback_state *state = orv::walkback_new_state(argv[1], 0, report_error, nullptr);
    auto start = std::chrono::steady_clock::now();
    if (!orv::walkback_load_self(state, report_error, nullptr))
        return 1;
    double load = seconds_since(start);

    const orv::pe_symbol_table *symbols =
        static_cast<const orv::pe_symbol_table *>(state->pc_to_symbol_data);
    if (symbols == nullptr || symbols->count < 2) {
        std::fprintf(stderr, "walkback_bench: %s has no function symbols\n", argv[1]);
        return 1;
    }
    // Addresses inside the functions of the (PE32) image.
    std::mt19937_64 rng(1);
    std::vector<uintptr_t> addresses(1000000);
    for (uintptr_t &pc : addresses) {
        size_t i = rng() % (symbols->count - 1);
        uint32_t low = symbols->entries[i].address, next = symbols->entries[i + 1].address;
        pc = low + rng() % (next - low);
    }
    if (argc > 2) {
        FILE *out = std::fopen(argv[2], "w");
        for (size_t i = 0; i < 20000; i++)
            std::fprintf(out, "0x%llx\n", static_cast<unsigned long long>(addresses[i]));
        std::fclose(out);
    }

    size_t frames = 0;
    start = std::chrono::steady_clock::now();
    for (uintptr_t pc : addresses)
        orv::walkback_pc_to_line(state, pc, count_frame, report_error, &frames);
    double lookups = seconds_since(start);
    std::printf("%zu functions, load %.3f ms, %zu lookups in %.3f s: %.0f lookups per second "
                "(%.2f frames each)\n",
                symbols->count, load * 1e3, addresses.size(), lookups,
                static_cast<double>(addresses.size()) / lookups,
                static_cast<double>(frames) / static_cast<double>(addresses.size()));
    return 0;
}
