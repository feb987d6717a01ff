#include "host/posix_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "host/console.h"

namespace tty86 {

namespace {

constexpr int no_pending = -2;

int64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// One byte from standard input, waiting for it; end_of_input once the input has ended.
int read_stdin_byte() {
  for (;;) {
    unsigned char byte;
    ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    return end_of_input;
  }
}

// A standard descriptor that the caller closed is opened again on /dev/null: reads give the
// end of input, writes go nowhere, and no file opened later is given its number.
void open_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is this one: the ones below it are open.
    if (::open("/dev/null", O_RDWR) != fd) std::_Exit(1);
  }
}

}  // namespace

PosixHost::PosixHost() : start_ns_(monotonic_ns()) {
  open_standard_descriptors();
  // A teletype byte that cannot be written is lost, not the end of the run.
  signal(SIGPIPE, SIG_IGN);
}

PosixHost::~PosixHost() { restore_console(); }

void PosixHost::begin_run() { take_console(); }

int32_t PosixHost::clock_ms() {
  return static_cast<int32_t>((monotonic_ns() - start_ns_) / 1000000);
}

bool PosixHost::key_waiting() {
  if (pending_ == no_pending) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return false;
    // Readable: take the byte now so that the end of the input is told apart from a key.
    pending_ = read_stdin_byte();
  }
  return pending_ != end_of_input;
}

int PosixHost::read_key() {
  if (pending_ != no_pending) {
    int key = pending_;
    if (key != end_of_input) pending_ = no_pending;
    return key;
  }
  int key = read_stdin_byte();
  if (key == end_of_input) pending_ = end_of_input;
  return key;
}

// One write call per byte; a failed write is ignored and changes nothing.
void PosixHost::write_byte(uint8_t byte) {
  while (::write(STDOUT_FILENO, &byte, 1) < 0 && errno == EINTR) {
  }
}

CalendarTime PosixHost::local_time() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return CalendarTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                      t.tm_min,         t.tm_sec,     t.tm_isdst};
}

const char* PosixHost::open_image(const char* path) { return image_.open(path); }

Transfer PosixHost::read_image(uint64_t offset, uint8_t* to, size_t length) {
  return image_.read(offset, to, length);
}

Transfer PosixHost::write_image(uint64_t offset, const uint8_t* from, size_t length) {
  return image_.write(offset, from, length);
}

void PosixHost::fail(const char* line) {
  // The line is for the user's terminal as it was, not for the guest's raw one.
  restore_console();
  std::fputs(line, stderr);
  std::exit(1);
}

}  // namespace tty86
