// Reading, writing and closing descriptors, and streams over them. A read or
// write that a signal interrupted before it moved any data (EINTR) is made
// again, so that no caller ever reports an interruption as a failure.
// Otherwise each is the host's call: a short count is returned as it is.
#pragma once

#include <cstddef>
#include <cstdio>
#include <sys/types.h>

namespace orv {

// As read(2), EINTR retried. Neither allocates nor takes a lock.
ssize_t moxit_read(int fd, void *buffer, std::size_t size);

// As write(2), EINTR retried. Neither allocates nor takes a lock.
ssize_t moxit_write(int fd, const void *buffer, std::size_t size);

// Writes all SIZE bytes, as many writes as it takes; false with errno (ENOSPC
// for a write that moved nothing) when they cannot all be written.
bool moxit_write_all(int fd, const void *buffer, std::size_t size);

// As close(2), but never made again: the host releases the descriptor even
// when the call reports EINTR, and another thread may already have the
// number. EINTR is not a failure: what was written before has reached the
// file, which a close does not write.
int moxit_close(int fd);

// A stream over FD ("r", "w" or "a", "+" for both) whose reads, writes and
// seeks go through the calls above; fclose closes FD as moxit_close does.
// Writes to a terminal go out line by line. Null with errno when no stream
// can be made.
std::FILE *moxit_fdopen(int fd, const char *mode);

// A write stream over FD as moxit_fdopen makes, that writes nothing more once
// a write has failed: every later write fails with the same error.
std::FILE *moxit_fdopen_output(int fd);

// The error number of the first write that failed on STREAM (a stream of
// moxit_fdopen or moxit_fdopen_output), 0 when none has.
int moxit_stream_write_error(std::FILE *stream);

// The descriptor under STREAM (a stream of moxit_fdopen included), or -1.
int moxit_stream_descriptor(std::FILE *stream);

// From now on the writes of STREAM (one of moxit_fdopen) gather in memory, so
// that they go out together: at moxit_release_stream, at the program's
// exit, when the stream is closed, or first thing when any other stream of
// moxit_fdopen writes (so that two descriptors on one file receive the text
// in the order it was made). A write that finds no memory to wait in goes
// out at once after what is held, and the stream holds no more. False when STREAM is none of
// moxit_fdopen.
bool moxit_hold_stream(std::FILE *stream);

// Writes what STREAM holds, as moxit_write_all does (one write where the
// descriptor takes it whole), and lets its writes through again; false with
// errno when a held text, now or at an earlier release, could not all be
// written.
bool moxit_release_stream(std::FILE *stream);

// Makes stdout and stderr (unbuffered, as before) streams of moxit_fdopen on
// descriptors 1 and 2, once, before anything is written to them.
void moxit_retry_standard_streams();

}  // namespace orv
