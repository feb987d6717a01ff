// The teletype bytes on their way to standard output: collected, and written out with one call
// when the host flushes them (before it waits for a key, at each clock poll, when the batch is
// full, and on every way out of the program, signals included).
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>

namespace tty86 {

// Writes all `length` bytes to standard output at once, past the batch, as far as it takes
// them (waiting when it is non-blocking and full); safe in a signal handler.
void write_output_now(const char* bytes, size_t length);

class OutputBatch {
 public:
  static constexpr size_t capacity = 64 * 1024;

  // Adds one byte, writing the batch out first when it is full. 0, or the errno of a write
  // that failed.
  int add(uint8_t byte) {
    size_t end = end_;
    if (end == capacity) [[unlikely]] {
      if (int error = flush()) return error;
      end = end_;
    }
    bytes_[end] = byte;
    end_ = end + 1;
    return 0;
  }

  // Writes out every byte collected, waiting as long as standard output needs (also when it
  // is non-blocking). 0, or the errno of the write that failed (EIO for one that wrote
  // nothing); after a failure nothing more is written. A signal that ends the program while
  // the batch is written out ends it here, after the rest of the batch has gone out.
  int flush();

  // The way-out action: writes out what is collected, from a signal handler too, unless the
  // main path is writing it out or a write has failed. Its context is the batch.
  static void flush_on_way_out(void* batch, int signal);

 private:
  // Writes start_ to end_; stops early when a signal is kept for the way out if `yield`.
  int write_out(bool yield);

  // A handler that writes out moves start_ only, so that it never disturbs add() half-way;
  // both come back to 0 when the main path has written everything.
  uint8_t bytes_[capacity];
  volatile size_t start_ = 0, end_ = 0;
  volatile sig_atomic_t flushing_ = 0;
  volatile sig_atomic_t error_ = 0;
};

}  // namespace tty86
