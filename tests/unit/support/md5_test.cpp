/*
 * Tests the MD5 routines through each entry point: one-shot hashing of a buffer, the incremental
 * start, feed and complete sequence, whole blocks followed by a byte remainder, and a stdio
 * stream. Digests are compared as lowercase hex against the RFC 1321 suite and against reference
 * digests of reproducible pseudo-random data. The incremental and stream paths must therefore
 * agree byte for byte with the one-shot path.
 */
#include "support/md5.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/files.h"
#include "temp_dir.h"

using namespace orv;

// Writes each digest byte as two lowercase hex digits, high nibble first, so a digest becomes 2 *
// MD5_DIGEST_SIZE characters.
static std::string hex_of(const unsigned char *digest)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < MD5_DIGEST_SIZE; i++) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0xf];
    }
    return text;
}

static std::string digest_of(const void *data, size_t length)
{
    unsigned char digest[MD5_DIGEST_SIZE];
    md5_digest_of_buffer(data, length, digest);
    return hex_of(digest);
}

TEST(Md5, Rfc1321TestSuite)
{
    const struct {
        const char *input;
        const char *digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(digest_of(c.input, std::strlen(c.input)), c.digest) << '"' << c.input << '"';
}

// The bytes of pseudo-random data: a 32-bit linear congruential generator.
// The digests below were computed once with python3's hashlib over the same
// bytes:
//   def gen(n, seed):
//       x, out = seed, bytearray()
//       for _ in range(n):
//           x = (x * 1103515245 + 12345) & 0xffffffff
//           out.append((x >> 16) & 0xff)
//       return bytes(out)
//   hashlib.md5(gen(n, seed)).hexdigest()
static std::vector<unsigned char> pseudo_random_bytes(size_t n, uint32_t seed)
{
    std::vector<unsigned char> bytes(n);
    uint32_t x = seed;
    for (size_t i = 0; i < n; i++) {
        // Unsigned arithmetic wraps modulo 2^32, matching the & 0xffffffff of the reference
        // script, and the cast below keeps bits 16 to 23, its (x >> 16) & 0xff.
        x = x * 1103515245u + 12345u;
        bytes[i] = static_cast<unsigned char>(x >> 16);
    }
    return bytes;
}

// The lengths straddle MD5's 64-byte block and its padding: 55 bytes still leave room for the 9
// bytes of padding and length in one block and 56 do not, while 63 to 65 and 119 to 128 sit around
// block boundaries; longer inputs span many blocks with odd remainders.
static const struct {
    size_t length;
    uint32_t seed;
    const char *digest;
} reference_digests[] = {
    {1, 1, "f664908b48b07e34c3472a6243f37cbf"},
    {55, 2, "73eae405f720b1412c6a5d634fafaee6"},
    {56, 3, "2e3febe5263e13a9935591f2d02cce94"},
    {63, 4, "950a241dad11e50c202fc849916ff04a"},
    {64, 5, "5891eb23e838bdbe0d5c94be478b459e"},
    {65, 6, "ab8247260bfad36ee4db7c874a48e9f4"},
    {119, 7, "dd32f77965f9529e5f182d5eaa09b5f9"},
    {120, 8, "8dda3508dda08c31eebddb1ef838ad4f"},
    {128, 9, "9e81a045e794aaa66dda545c4eee110a"},
    {1000, 10, "6a9397220a7f4a7ceffc0c329f99a8a8"},
    {4095, 11, "0aa21c31ec6a9106de4e04613a45b31b"},
    {4096, 12, "12c1fb4107b04527f2ae496c238b53ed"},
    {4097, 13, "b349af6beddf10d9a2fb65a567d76cc8"},
    {12288, 14, "f5990e685fdef569c03be3d4d4b34fa0"},
    {100003, 15, "26be9c46c5e8e86de0044a4ed10142cf"},
};

TEST(Md5, PseudoRandomDataMatchesReferenceDigests)
{
    for (const auto &r : reference_digests) {
        std::vector<unsigned char> data = pseudo_random_bytes(r.length, r.seed);
        EXPECT_EQ(digest_of(data.data(), data.size()), r.digest) << r.length << " bytes";
    }
}

TEST(Md5, PiecewiseAndUnalignedFeedingGivesTheSameDigest)
{
    // Piece sizes below, at and above one block make the state buffer partial blocks and join a
    // held remainder with new input.
    const size_t pieces[] = {1, 3, 63, 64, 65, 200};
    for (const auto &r : reference_digests) {
        std::vector<unsigned char> data = pseudo_random_bytes(r.length, r.seed);
        for (size_t piece : pieces) {
            // One byte of offset makes the input unaligned.
            std::vector<unsigned char> shifted(data.size() + 1);
            std::memcpy(shifted.data() + 1, data.data(), data.size());
            md5_state state;
            md5_start(&state);
            for (size_t done = 0; done < data.size(); done += piece) {
                // The last piece may be shorter: 1000 bytes in pieces of 63 end with a piece of
                // 55.
                const size_t take = std::min(piece, data.size() - done);
                md5_feed_bytes(shifted.data() + 1 + done, take, &state);
            }
            unsigned char digest[MD5_DIGEST_SIZE];
            md5_complete(&state, digest);
            EXPECT_EQ(hex_of(digest), r.digest) << r.length << " bytes in pieces of " << piece;
        }
    }
}

TEST(Md5, WholeBlocksThenRemainder)
{
    const auto &r = reference_digests[9];  // 1000 bytes
    std::vector<unsigned char> data = pseudo_random_bytes(r.length, r.seed);
    md5_state state;
    md5_start(&state);
    // 960 bytes are exactly 15 blocks of 64 for md5_feed_blocks; the 40-byte tail goes through
    // md5_feed_bytes.
    md5_feed_blocks(data.data(), 960, &state);
    md5_feed_bytes(data.data() + 960, 40, &state);
    unsigned char digest[MD5_DIGEST_SIZE];
    md5_complete(&state, digest);
    EXPECT_EQ(hex_of(digest), r.digest);
    // After completion the count holds just the message length, 1000, with nothing in the high
    // word.
    EXPECT_EQ(state.byte_count[0], 1000u);
    EXPECT_EQ(state.byte_count[1], 0u);
}

TEST(Md5, ByteCountCarriesIntoTheHighWord)
{
    md5_state state;
    md5_start(&state);
    // The count spans two 32-bit words: 0xffffffc0 plus one 64-byte block is 2^32, so the low word
    // wraps to 0 and 1 carries into the high word.
    state.byte_count[0] = 0xffffffc0u;
    unsigned char block[64] = {};
    md5_feed_blocks(block, sizeof block, &state);
    EXPECT_EQ(state.byte_count[0], 0u);
    EXPECT_EQ(state.byte_count[1], 1u);
}

static std::string stream_digest(const std::vector<unsigned char> &data)
{
    // Writes the data to a temporary file, rewinds it and hashes it as a stream, which must return
    // 0; the write is skipped for empty data.
    std::FILE *stream = std::tmpfile();
    EXPECT_NE(stream, nullptr);
    if (!data.empty())
        EXPECT_EQ(std::fwrite(data.data(), 1, data.size(), stream), data.size());
    std::rewind(stream);
    unsigned char digest[MD5_DIGEST_SIZE];
    EXPECT_EQ(md5_digest_of_stream(stream, digest), 0);
    std::fclose(stream);
    return hex_of(digest);
}

TEST(Md5, StreamMatchesBuffer)
{
    // Rows 0 and 10 to 14 give lengths 1, 4095, 4096, 4097, 12288 and 100003; an empty stream is
    // checked below.
    for (size_t i : {0u, 10u, 11u, 12u, 13u, 14u}) {
        const auto &r = reference_digests[i];
        EXPECT_EQ(stream_digest(pseudo_random_bytes(r.length, r.seed)), r.digest) << r.length;
    }
    EXPECT_EQ(stream_digest({}), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, StreamReadErrorReturnsOneAndStoresNothing)
{
    std::string name = orv::test::temp_template("md5_test");
    // mkstemp creates the file, so reopening the same name for writing succeeds.
    const int fd = mkstemp(name.data());
    ASSERT_GE(fd, 0);
    std::FILE *stream = moxit_fopen(name.c_str(), "w");  // reading a write-only stream fails
    ASSERT_NE(stream, nullptr);
    unsigned char digest[MD5_DIGEST_SIZE];
    // Filling with 0xa5 makes any byte written on failure visible.
    std::memset(digest, 0xa5, sizeof digest);
    EXPECT_EQ(md5_digest_of_stream(stream, digest), 1);
    for (unsigned char b : digest)
        EXPECT_EQ(b, 0xa5);
    std::fclose(stream);
    close(fd);
    unlink(name.c_str());
}

TEST(Md5, EmptyFeedsChangeNothing)
{
    md5_state state;
    md5_start(&state);
    md5_feed_bytes("ab", 2, &state);
    // A zero-length feed with a null pointer changes nothing, so the three feeds give the RFC
    // digest of "abc", and a null empty buffer gives that of "".
    md5_feed_bytes(nullptr, 0, &state);
    md5_feed_bytes("c", 1, &state);
    unsigned char digest[MD5_DIGEST_SIZE];
    md5_complete(&state, digest);
    EXPECT_EQ(hex_of(digest), "900150983cd24fb0d6963f7d28e17f72");
    md5_digest_of_buffer(nullptr, 0, digest);
    EXPECT_EQ(hex_of(digest), "d41d8cd98f00b204e9800998ecf8427e");
}
