#include "host/output_batch.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "host/console.h"

namespace tty86 {

namespace {

// One write(2) of up to `length` bytes to standard output: the count written, 0 when it is to
// be tried again (a signal interrupted it, or a non-blocking output was full and has been
// waited on until it takes more), or minus the errno (EIO for a write of nothing).
ssize_t write_step(const void* bytes, size_t length) {
  ssize_t n = ::write(STDOUT_FILENO, bytes, length);
  if (n > 0) return n;
  if (n == 0) return -EIO;
  if (errno == EAGAIN || errno == EWOULDBLOCK) {
    pollfd p{STDOUT_FILENO, POLLOUT, 0};
    ::poll(&p, 1, -1);
  } else if (errno != EINTR) {
    return -errno;
  }
  return 0;
}

}  // namespace

void write_output_now(const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t n = write_step(bytes, length);
    if (n < 0) return;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
}

int OutputBatch::write_out(bool yield) {
  while (start_ < room_.next) {
    ssize_t n = write_step(start_, static_cast<size_t>(room_.next - start_));
    if (n < 0) return static_cast<int>(-n);
    start_ = start_ + n;
    if (n == 0 && yield && way_out_pending()) return 0;
  }
  return 0;
}

int OutputBatch::flush() {
  if (error_ != 0) return error_;
  if (room_.next == bytes_) {
    close_room();
    return 0;
  }
  // Also when a way out has written everything (a stop, and the run goes on): the batch
  // starts again at the front.
  hold_way_out();
  flushing_ = 1;
  int error = write_out(true);
  if (error != 0) {
    error_ = error;
  } else if (start_ == room_.next) {
    start_ = bytes_;
    room_.next = bytes_;
  }
  close_room();
  flushing_ = 0;
  release_way_out();
  return error;
}

void OutputBatch::flush_on_way_out(void* batch, int) {
  OutputBatch& b = *static_cast<OutputBatch*>(batch);
  if (b.flushing_ || b.error_ != 0) return;
  int saved_errno = errno;
  if (int error = b.write_out(false)) b.error_ = error;
  errno = saved_errno;
}

}  // namespace tty86
