// A host that tests control: a clock that moves only when told, a scripted keyboard, captured
// teletype output, a settable calendar, and failures thrown instead of ending the process.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>

#include "host/host.h"

namespace tty86::testing {

struct GuestFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class FakeHost : public Host {
 public:
  int32_t now = 0;
  std::deque<int> keys;     // codes still to come
  bool key_always = false;  // a key that never goes away, code `always_code`
  int always_code = 'k';
  int key_tests = 0;  // calls of key_waiting()
  std::string output;
  CalendarTime calendar{2024, 3, 7, 14, 5, 9, 1};

  int32_t clock_ms() override { return now; }
  bool key_waiting() override {
    ++key_tests;
    return key_always || !keys.empty();
  }
  int read_key() override {
    if (key_always) return always_code;
    if (keys.empty()) return end_of_input;
    int k = keys.front();
    keys.pop_front();
    return k;
  }
  void write_byte(uint8_t byte) override { output.push_back(static_cast<char>(byte)); }
  CalendarTime local_time() override { return calendar; }
  [[noreturn]] void fail(const char* line) override { throw GuestFailure(line); }
};

}  // namespace tty86::testing
