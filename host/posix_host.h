// The host of the tty86 program: the process's monotonic clock, standard input as the
// keyboard, standard output as the teletype, the local calendar time, the image file, and exit
// on failure. Standard input, output and error are open from the start (on /dev/null when
// the caller closed one), so that no file of the run can take their place.
// From begin_run() on it holds the console: a terminal on standard input is in key-at-a-time
// mode, and its settings come back when the host ends, before a failure line and on the
// signals that end the program.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "host/image_file.h"

namespace tty86 {

class PosixHost final : public Host {
 public:
  PosixHost();
  ~PosixHost() override;
  PosixHost(const PosixHost&) = delete;
  PosixHost& operator=(const PosixHost&) = delete;
  int32_t clock_ms() override;
  bool key_waiting() override;
  int read_key() override;
  void write_byte(uint8_t byte) override;
  void begin_run() override;
  CalendarTime local_time() override;
  const char* open_image(const char* path) override;
  Transfer read_image(uint64_t offset, uint8_t* to, size_t length) override;
  Transfer write_image(uint64_t offset, const uint8_t* from, size_t length) override;
  [[noreturn]] void fail(const char* line) override;

 private:
  int64_t start_ns_;
  ImageFile image_;
  int pending_ = -2;  // a byte read ahead by key_waiting(), end_of_input, or -2 for none
};

}  // namespace tty86
