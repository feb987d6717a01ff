// A host that tests control: a clock that moves only when told or waited on, a scripted
// keyboard (whose keys may come at a set time), captured teletype output and shown screens, a
// settable calendar, a disk image in memory that can be made to fail, and failures thrown
// instead of ending the process.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/host.h"

namespace tty86::testing {

struct GuestFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// How the image's reads or writes fail: after `moved_before_failure` bytes in all have been
// moved, every call fails with `error` (0: moves nothing, without an errno); no call moves
// more than `most_per_call` bytes.
struct ImageFaults {
  size_t moved_before_failure = std::numeric_limits<size_t>::max();
  int error = 0;
  size_t most_per_call = std::numeric_limits<size_t>::max();
  size_t moved = 0;  // so far
  size_t calls = 0;

  // How much of `length` the next call moves, counted; 0 once the failure has come.
  size_t take(size_t length) {
    ++calls;
    size_t n = std::min({length, most_per_call, moved_before_failure - moved});
    moved += n;
    return n;
  }
};

class FakeHost : public Host {
 public:
  int32_t now = 0;
  std::deque<int> keys;     // codes still to come
  bool key_always = false;  // a key that never goes away, code `always_code`
  int always_code = 'k';
  int32_t keys_from = 0;  // the clock value from which `keys` are there: typed later
  int key_tests = 0;      // calls of key_waiting()
  int waits = 0;          // calls of wait_until()
  std::string output;
  size_t written_out = 0;  // how much of `output` the host has written out: all of it at each
                           // flush_output() and wait_until(), as a batching host would
  std::vector<TextScreen> screens;  // every frame shown
  // Every graphics frame shown: its size, pixels and palette as they were then.
  struct Picture {
    unsigned width, height;
    std::vector<uint8_t> pixels;
    std::vector<uint32_t> palette;
  };
  std::vector<Picture> pictures;
  CalendarTime calendar{2024, 3, 7, 14, 5, 9, 1};
  std::vector<uint8_t> image;  // the file's bytes
  bool image_writable = true;
  ImageFaults read_faults, write_faults;

  int32_t clock_ms() override { return now; }
  bool key_waiting() override {
    ++key_tests;
    return key_there();
  }
  bool input_ended() override { return !key_always && keys.empty(); }
  // The clock is virtual: a wait moves it on to the deadline, or to the moment the keys come.
  bool wait_until(int32_t deadline_ms, bool or_key) override {
    ++waits;
    written_out = output.size();
    if (or_key && key_there()) return true;
    if (or_key && !keys.empty() && keys_from <= deadline_ms) {
      now = keys_from;
      return true;
    }
    if (deadline_ms > now) now = deadline_ms;
    return false;
  }
  int read_key() override {
    if (key_always) return always_code;
    if (keys.empty()) return end_of_input;
    int k = keys.front();
    keys.pop_front();
    return k;
  }
  void write_byte(uint8_t byte) override { output.push_back(static_cast<char>(byte)); }
  void flush_output() override { written_out = output.size(); }
  void show_screen(const TextScreen& screen) override { screens.push_back(screen); }
  void show_graphics(const GraphicsScreen& g) override {
    pictures.push_back({g.width,
                        g.height,
                        {g.pixels, g.pixels + g.width * g.height},
                        {g.palette, g.palette + 256}});
  }
  CalendarTime local_time() override { return calendar; }
  const char* open_image(const char*) override { return nullptr; }
  Transfer read_image(uint64_t offset, uint8_t* to, size_t length) override {
    if (offset >= image.size()) return {0, 0};
    size_t n = read_faults.take(std::min<size_t>(length, image.size() - offset));
    if (n == 0) return {0, read_faults.error};
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), n, to);
    return {n, 0};
  }
  Transfer write_image(uint64_t offset, const uint8_t* from, size_t length) override {
    if (!image_writable) return {0, EROFS};
    size_t n = write_faults.take(length);
    if (n == 0) return {0, write_faults.error};
    if (image.size() < offset + n) image.resize(offset + n);  // lengthened as a file is
    std::copy_n(from, n, image.begin() + static_cast<std::ptrdiff_t>(offset));
    return {n, 0};
  }
  [[noreturn]] void fail(const char* line) override { throw GuestFailure(line); }

 private:
  bool key_there() const { return key_always || (!keys.empty() && now >= keys_from); }
};

}  // namespace tty86::testing
