#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace orv;

// Prefaulting changes no byte: not of a block the allocator handed out
// fresh (zero), not of one already written, and not of the bytes around a
// range that starts and ends inside a page.
TEST(Memory, PrefaultKeepsEveryByte)
{
    const std::size_t sizes[] = {1, 4095, 4096, 3 * 4096 + 17, std::size_t(1) << 21};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        auto *fresh = static_cast<unsigned char *>(std::calloc(size, 1));
        ASSERT_NE(fresh, nullptr);
        moxit_prefault(fresh, size);
        EXPECT_EQ(std::vector<unsigned char>(fresh, fresh + size),
                  std::vector<unsigned char>(size, 0));
        std::free(fresh);

        std::vector<unsigned char> written(size + 2);
        for (std::size_t i = 0; i < written.size(); i++)
            written[i] = static_cast<unsigned char>(i * 7 + 1);
        std::vector<unsigned char> before = written;
        moxit_prefault(written.data() + 1, size);
        EXPECT_EQ(written, before);
    }
}

}  // namespace
