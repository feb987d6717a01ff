// The teletype bytes on their way to standard output: collected, and written out with one call
// when the host flushes them (before it waits for a key, at each clock poll, when the batch is
// full, and on every way out of the program, signals included).
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>

#include "host/host.h"

namespace tty86 {

// Writes all `length` bytes to standard output at once, past the batch, as far as it takes
// them (waiting when it is non-blocking and full); safe in a signal handler.
void write_output_now(const char* bytes, size_t length);

class OutputBatch {
 public:
  static constexpr size_t capacity = 64 * 1024;

  // The batch ends at room.next: bytes stored through the room are in it at once.
  explicit OutputBatch(TeletypeRoom& room) : room_(room) {
    room_.next = bytes_;
    room_.limit = bytes_;
  }
  OutputBatch(const OutputBatch&) = delete;
  OutputBatch& operator=(const OutputBatch&) = delete;

  // Adds one byte, writing the batch out first when it is full. 0, or the errno of a write
  // that failed.
  int add(uint8_t byte) {
    uint8_t* end = room_.next;
    if (end == bytes_ + capacity) [[unlikely]] {
      if (int error = flush()) return error;
      end = room_.next;
    }
    *end = byte;
    room_.next = end + 1;
    return 0;
  }

  // Lets up to `length` more bytes be stored through the room, as far as the batch has space;
  // a flush takes the room back.
  void open_room(size_t length) {
    size_t space = static_cast<size_t>(bytes_ + capacity - room_.next);
    room_.limit = room_.next + (length < space ? length : space);
  }
  void close_room() { room_.limit = room_.next; }

  // Writes out every byte collected, waiting as long as standard output needs (also when it
  // is non-blocking). 0, or the errno of the write that failed (EIO for one that wrote
  // nothing); after a failure nothing more is written. A signal that ends the program while
  // the batch is written out ends it here, after the rest of the batch has gone out.
  int flush();

  // The way-out action: writes out what is collected, from a signal handler too, unless the
  // main path is writing it out or a write has failed. Its context is the batch.
  static void flush_on_way_out(void* batch, int signal);

 private:
  // Writes start_ to the end; stops early when a signal is kept for the way out if `yield`.
  int write_out(bool yield);

  // A handler that writes out moves start_ only, so that it never disturbs add() half-way;
  // both come back to the start when the main path has written everything.
  uint8_t bytes_[capacity];
  uint8_t* volatile start_ = bytes_;
  TeletypeRoom& room_;
  volatile sig_atomic_t flushing_ = 0;
  volatile sig_atomic_t error_ = 0;
};

}  // namespace tty86
