// What the fuzz harnesses share: a host with a clock that moves a fixed step per reading (and
// on to the deadline of a wait), key codes taken from the input, a console that swallows
// output and a failure that unwinds the run instead of ending the process; a disk image in an anonymous in-memory file; and the
// consistency checks that every run must leave standing.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "host/image_file.h"
#include "machine/machine.h"

namespace tty86::fuzz {

// Set by the replay driver: check the whole machine after every input, not only now and then.
inline bool full_checks = false;

// Thrown by FuzzHost::fail(): the run ended with a failure line, a normal outcome for a guest.
struct RunFailed {};

class FuzzHost final : public Host {
 public:
  const uint8_t* keys = nullptr;
  size_t key_count = 0;
  int32_t clock_step = 0;
  int32_t now = 0;
  uint64_t output_bytes = 0;
  const ImageFile* image = nullptr;  // none: every transfer fails as on a closed descriptor

  int32_t clock_ms() override {
    now = static_cast<int32_t>(static_cast<uint32_t>(now) + static_cast<uint32_t>(clock_step));
    return now;
  }
  bool key_waiting() override { return key_count > 0; }
  bool input_ended() override { return key_count == 0; }
  // The clock is virtual: a wait moves it on to the deadline at once.
  bool wait_until(int32_t deadline_ms, bool or_key) override {
    if (or_key && key_count > 0) return true;
    if (static_cast<int32_t>(static_cast<uint32_t>(deadline_ms) - static_cast<uint32_t>(now)) > 0)
      now = deadline_ms;
    return false;
  }
  int read_key() override {
    if (key_count == 0) return end_of_input;
    --key_count;
    return *keys++;
  }
  void write_byte(uint8_t) override { ++output_bytes; }
  CalendarTime local_time() override {
    return CalendarTime{1999 + static_cast<int>(now & 0x7F), 12, 31, 23, 59, 60, -1};
  }
  const char* open_image(const char*) override { return "not provided by the fuzz host"; }
  Transfer read_image(uint64_t offset, uint8_t* to, size_t length) override {
    return image != nullptr ? image->read(offset, to, length) : Transfer{0, EBADF};
  }
  Transfer write_image(uint64_t offset, const uint8_t* from, size_t length) override {
    return image != nullptr ? image->write(offset, from, length) : Transfer{0, EBADF};
  }
  [[noreturn]] void fail(const char*) override { throw RunFailed{}; }
};

// The image: an anonymous file that INT 13h reads, writes and may lengthen, refilled per input.
class FuzzImage {
 public:
  FuzzImage() : fd_(memfd_create("tty86-fuzz-image", 0)) {
    if (fd_ < 0) std::abort();
  }
  ~FuzzImage() { ::close(fd_); }
  const ImageFile* load(const uint8_t* bytes, size_t size) {
    if (::ftruncate(fd_, 0) != 0) std::abort();
    if (size > 0 && ::pwrite(fd_, bytes, size, 0) != static_cast<ssize_t>(size)) std::abort();
    if (!file_.writable()) file_.adopt(::dup(fd_), true);
    return &file_;
  }

 private:
  int fd_;
  ImageFile file_;
};

// What no guest can break: every flag a 0 or a 1, and every segment window at its selector.
inline void check_machine(const Machine& m) {
  for (uint8_t f : {m.CF, m.PF, m.AF, m.ZF, m.SF, m.TF, m.IF, m.DF, m.OF}) {
    if (f > 1) __builtin_trap();
  }
  for (const SegReg& s : m.seg) {
    if (s.base != m.mem + uint32_t{s.selector} * 16) __builtin_trap();
  }
}

// Little-endian reads from the fuzz input, zero past its end.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t word() {
    uint16_t lo = byte();
    return static_cast<uint16_t>(lo | byte() << 8);
  }
  // The next n bytes (fewer at the end of the input).
  const uint8_t* take(size_t n, size_t& got) {
    got = n < size_ - pos_ ? n : size_ - pos_;
    const uint8_t* p = data_ + pos_;
    pos_ += got;
    return p;
  }
  const uint8_t* rest(size_t& got) { return take(size_ - pos_, got); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace tty86::fuzz
