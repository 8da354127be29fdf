/*
 * Computes MD5 digests. md5_feed_bytes takes input of any length, staging a partial 64-byte block
 * in state->buffer and passing whole blocks to md5_feed_blocks, which updates the 64-bit byte
 * count and runs md5_compress on each block. md5_complete pads the tail with 0x80, zeros and the
 * bit length, compresses the last one or two blocks and writes the digest. Calls go md5_start,
 * then any number of feeds, then md5_complete; md5_digest_of_buffer and md5_digest_of_stream run
 * that order for a buffer and for a stdio stream.
 */
#include "support/md5.h"

#include <cstring>

namespace orv {

// The read size of md5_digest_of_stream; it must be a whole number of blocks, since each full
// chunk goes straight to md5_feed_blocks.
static constexpr size_t MD5_STREAM_BLOCK = 4096;

// Also clears the byte count and the buffered length, so a state can be restarted after
// md5_complete.
void md5_start(md5_state *state)
{
    state->a = 0x67452301;
    state->b = 0xefcdab89;
    state->c = 0x98badcfe;
    state->d = 0x10325476;
    state->byte_count[0] = 0;
    state->byte_count[1] = 0;
    state->buffered = 0;
}

// Keeps a 64-bit total in two words; a low word of 0xfffffff0 plus 32 bytes leaves 0x10 and
// carries one into byte_count[1].
static void md5_count_bytes(md5_state *state, size_t length)
{
    const uint64_t total =
        ((static_cast<uint64_t>(state->byte_count[1]) << 32) | state->byte_count[0]) + length;
    state->byte_count[0] = static_cast<uint32_t>(total);
    state->byte_count[1] = static_cast<uint32_t>(total >> 32);
}

static void md5_put_word(unsigned char *out, uint32_t word)
{
    out[0] = static_cast<unsigned char>(word);
    out[1] = static_cast<unsigned char>(word >> 8);
    out[2] = static_cast<unsigned char>(word >> 16);
    out[3] = static_cast<unsigned char>(word >> 24);
}

static uint32_t md5_get_word(const unsigned char *in)
{
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
           static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

// Every amount used lies between 4 and 23, so neither shift is by 32, which C++ leaves undefined.
static uint32_t md5_rotate(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// The sine-derived constants: floor(abs(sin(i + 1)) x 2^32).
static const uint32_t md5_sine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Rotation amounts: four per round.
static const int md5_shift[4][4] = {
    {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Each of the 64 steps adds a round function, a message word and a sine constant to a, then
// rotates the sum; a takes d, d takes c, c takes b, and b gains the rotated sum.
static void md5_compress(md5_state *state, const unsigned char *block)
{
    uint32_t x[16];
    for (int i = 0; i < 16; i++)
        x[i] = md5_get_word(block + 4 * i);
    uint32_t a = state->a, b = state->b, c = state->c, d = state->d;
    for (int step = 0; step < 64; step++) {
        const int round = step / 16;
        uint32_t f;
        int word;
        switch (round) {
        case 0:
            f = (b & c) | (~b & d);
            word = step;
            break;
        case 1:
            f = (d & b) | (~d & c);
            word = (5 * step + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            word = (3 * step + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            word = (7 * step) % 16;
            break;
        }
        const uint32_t rotated =
            md5_rotate(a + f + x[word] + md5_sine[step], md5_shift[round][step % 4]);
        a = d;
        d = c;
        c = b;
        b += rotated;
    }
    state->a += a;
    state->b += b;
    state->c += c;
    state->d += d;
}

// LENGTH must be a multiple of the block size, because all LENGTH bytes are counted but only whole
// blocks are compressed. This bypasses state->buffer, so any buffered bytes must already be
// compressed, as they are where md5_feed_bytes and md5_digest_of_stream call it.
void md5_feed_blocks(const void *data, size_t length, md5_state *state)
{
    const unsigned char *p = static_cast<const unsigned char *>(data);
    md5_count_bytes(state, length);
    for (size_t done = 0; done + MD5_BLOCK_SIZE <= length; done += MD5_BLOCK_SIZE)
        md5_compress(state, p + done);
}

void md5_feed_bytes(const void *data, size_t length, md5_state *state)
{
    const unsigned char *p = static_cast<const unsigned char *>(data);
    unsigned char *buffer = reinterpret_cast<unsigned char *>(state->buffer);
    if (length == 0)
        return;

    if (state->buffered != 0) {
        // Top up the incomplete block first.
        const size_t room = MD5_BLOCK_SIZE - state->buffered;
        const size_t take = length < room ? length : room;
        std::memcpy(buffer + state->buffered, p, take);
        state->buffered += static_cast<uint32_t>(take);
        p += take;
        length -= take;
        // A block that is still not full keeps its bytes for the next feed or for md5_complete.
        if (state->buffered < MD5_BLOCK_SIZE)
            return;
        md5_feed_blocks(buffer, MD5_BLOCK_SIZE, state);
        state->buffered = 0;
    }

    // Whole blocks are compressed straight from the input; with 150 bytes and an empty buffer, 128
    // bytes are compressed and 22 are buffered.
    const size_t whole = length - length % MD5_BLOCK_SIZE;
    if (whole != 0) {
        // The compression reads its words byte by byte, so aligned and unaligned
        // input alike are compressed in place without a copy.
        md5_feed_blocks(p, whole, state);
        p += whole;
        length -= whole;
    }

    if (length != 0) {
        std::memcpy(buffer, p, length);
        state->buffered = static_cast<uint32_t>(length);
    }
}

void md5_store_digest(const md5_state *state, unsigned char *digest)
{
    md5_put_word(digest, state->a);
    md5_put_word(digest + 4, state->b);
    md5_put_word(digest + 8, state->c);
    md5_put_word(digest + 12, state->d);
}

// The buffered bytes are counted before the bit length is taken. With 10 buffered, 0x80 goes at
// byte 10, zeros fill bytes 11 to 55 and the length fills 56 to 63. With 60 buffered, the padding
// runs to byte 119 and the length fills 120 to 127, so up to two blocks of the buffer are written.
void md5_complete(md5_state *state, unsigned char *digest)
{
    unsigned char *buffer = reinterpret_cast<unsigned char *>(state->buffer);
    const uint32_t buffered = state->buffered;
    md5_count_bytes(state, buffered);
    // Padding up to 56 bytes modulo 64, a whole extra block when 56 or more
    // bytes are buffered, then the bit length.
    const size_t padded = buffered < 56 ? MD5_BLOCK_SIZE : 2 * MD5_BLOCK_SIZE;
    buffer[buffered] = 0x80;
    std::memset(buffer + buffered + 1, 0, padded - 8 - buffered - 1);
    const uint64_t bits =
        ((static_cast<uint64_t>(state->byte_count[1]) << 32) | state->byte_count[0]) << 3;
    md5_put_word(buffer + padded - 8, static_cast<uint32_t>(bits));
    md5_put_word(buffer + padded - 4, static_cast<uint32_t>(bits >> 32));
    for (size_t done = 0; done < padded; done += MD5_BLOCK_SIZE)
        md5_compress(state, buffer + done);
    state->buffered = 0;
    md5_store_digest(state, digest);
}

void md5_digest_of_buffer(const void *data, size_t length, unsigned char *digest)
{
    md5_state state;
    md5_start(&state);
    md5_feed_bytes(data, length, &state);
    md5_complete(&state, digest);
}

// Returns 0 with the digest written, or 1 on a read error without writing it. Short reads are
// retried until a chunk is full or fread gives 0, so a 10000-byte stream feeds two full chunks and
// then ends with 1808 bytes.
int md5_digest_of_stream(FILE *stream, unsigned char *digest)
{
    md5_state state;
    md5_start(&state);
    alignas(uint32_t) unsigned char block[MD5_STREAM_BLOCK];
    for (;;) {
        size_t filled = 0;
        size_t got;
        do {
            got = std::fread(block + filled, 1, MD5_STREAM_BLOCK - filled, stream);
            filled += got;
        } while (filled < MD5_STREAM_BLOCK && got != 0);
        if (filled == MD5_STREAM_BLOCK) {
            md5_feed_blocks(block, MD5_STREAM_BLOCK, &state);
            continue;
        }
        // Only a short fill gets here, from end of file or from an error, and ferror tells the two
        // apart.
        if (std::ferror(stream))
            return 1;
        md5_feed_bytes(block, filled, &state);
        md5_complete(&state, digest);
        return 0;
    }
}

}  // namespace orv
