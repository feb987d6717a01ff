// The host of the in-process measuring tools: a clock that never moves, so no timer tick is
// ever delivered and a run executes exactly the guest's own instructions (a guest that waits
// for an interrupt ends the run); teletype bytes to standard output; the image file as tty86
// opens it; a failure line to standard error and exit status 1, as in tty86 itself.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "host/host.h"
#include "host/image_file.h"

namespace tty86::bench {

class FrozenClockHost final : public Host {
 public:
  int32_t clock_ms() override { return 0; }
  bool key_waiting() override { return false; }
  int read_key() override { return end_of_input; }
  bool input_ended() override { return true; }
  // With the clock frozen and no input nothing could ever wake a waiting guest.
  [[noreturn]] bool wait_until(int32_t, bool) override {
    fail("the guest waits for an interrupt, which a frozen clock never brings\n");
  }
  void write_byte(uint8_t byte) override { [[maybe_unused]] ssize_t n = ::write(1, &byte, 1); }
  CalendarTime local_time() override {
    std::time_t now = std::time(nullptr);
    std::tm t;
    localtime_r(&now, &t);
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_isdst};
  }
  const char* open_image(const char* path) override { return image_.open(path); }
  Transfer read_image(uint64_t offset, uint8_t* to, size_t length) override {
    return image_.read(offset, to, length);
  }
  Transfer write_image(uint64_t offset, const uint8_t* from, size_t length) override {
    return image_.write(offset, from, length);
  }
  [[noreturn]] void fail(const char* line) override {
    std::fputs(line, stderr);
    if (steps != nullptr)
      std::fprintf(stderr, "instructions: %llu\n", static_cast<unsigned long long>(*steps));
    std::exit(1);
  }

  // When set, a failure also reports how many steps had run.
  const uint64_t* steps = nullptr;

 private:
  ImageFile image_;
};

}  // namespace tty86::bench
