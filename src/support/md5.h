// The MD5 message digest of RFC 1321 over a memory block or a whole stream.
// Start a state with md5_start, feed it any number of bytes, then
// md5_complete writes the 16-byte digest (A, B, C, D, each little-endian).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace orv {

constexpr size_t MD5_DIGEST_SIZE = 16;
constexpr size_t MD5_BLOCK_SIZE = 64;

struct md5_state {
    uint32_t a, b, c, d;     // chaining words
    uint32_t byte_count[2];  // bytes processed: low word, high word (carry)
    uint32_t buffered;       // bytes waiting in buffer
    uint32_t buffer[32];     // an incomplete block and, when finishing, the padding
};

void md5_start(md5_state *state);
// Appends LENGTH bytes; complete blocks are compressed at once.
void md5_feed_bytes(const void *data, size_t length, md5_state *state);
// Compresses LENGTH / 64 whole blocks (LENGTH a multiple of 64) and counts them.
void md5_feed_blocks(const void *data, size_t length, md5_state *state);
// Pads, compresses what is left and stores the digest into DIGEST (16 bytes).
void md5_complete(md5_state *state, unsigned char *digest);
// Writes A, B, C, D as the 16 digest bytes.
void md5_store_digest(const md5_state *state, unsigned char *digest);

void md5_digest_of_buffer(const void *data, size_t length, unsigned char *digest);
// Digest of everything left in STREAM: 0, or 1 on a read error (no digest stored).
int md5_digest_of_stream(FILE *stream, unsigned char *digest);

}  // namespace orv
