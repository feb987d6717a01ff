// The host of tty86-debug: the host of tty86 underneath, with a failure that is followed by
// the state dump, and the session that the hooks reach through the machine's host.
#pragma once

#include <deque>
#include <vector>

#include "debug/session.h"
#include "host/posix_host.h"

namespace tty86::debug {

class DebugHost final : public Host {
 public:
  explicit DebugHost(Session& s);
  // The virtual clock's time, or the host's.
  int32_t clock_ms() override;
  // Under the virtual clock the steps since the last tick count as the part of its period
  // that has passed.
  int64_t clock_us() override;
  // The keys of the debugger's `type` come first, ahead of standard input, through the same
  // ring and pacing. Under the virtual clock keys from a pipe or file wait as if all typed
  // ahead, so that when the bytes arrive changes nothing.
  bool key_waiting() override;
  // Under the debugger the break-in chord also stops a guest that waits for a key.
  int read_key() override;
  // While commands are still to come, one of them may type: the input has not ended.
  bool input_ended() override;
  // Queues keys (as read_key() hands them over) before the rest of the input.
  void type_keys(const std::vector<int>& keys) {
    typed_.insert(typed_.end(), keys.begin(), keys.end());
  }
  // Whether standard input itself has ended (typed keys and commands to come aside).
  bool standard_input_ended() { return posix_.input_ended(); }
  // Whether the guest's last teletype byte was not a line feed.
  bool mid_line() const { return mid_line_; }
  // A debugger's stop: a screen the guest drew is left for the debugger's lines, and drawn
  // again when the guest runs on.
  void pause_screen() { posix_.pause_screen(); }
  void resume_screen() { posix_.resume_screen(); }
  // Under the virtual clock a wait moves the clock on to the deadline (the ticks it passes)
  // at once, after the keys typed ahead; otherwise the host's own wait.
  bool wait_until(int32_t deadline_ms, bool or_key) override;
  // The byte goes out as in tty86, and to the debugger's waits for output.
  void write_byte(uint8_t byte) override;
  void show_screen(const TextScreen& screen) override { posix_.show_screen(screen); }
  void begin_run() override { posix_.begin_run(); }
  int end_run(int status) override { return posix_.end_run(status); }
  void flush_output() override { posix_.flush_output(); }
  // From --epoch (UTC) when given, else the host's local time.
  CalendarTime local_time() override;
  const char* open_image(const char* path) override { return posix_.open_image(path); }
  Transfer read_image(uint64_t offset, uint8_t* to, size_t length) override {
    return posix_.read_image(offset, to, length);
  }
  Transfer write_image(uint64_t offset, const uint8_t* from, size_t length) override {
    return posix_.write_image(offset, from, length);
  }
  // The line, then the state dump when the machine exists, then exit status 1.
  [[noreturn]] void fail(const char* line) override;

  Session& session;

 private:
  PosixHost posix_;
  bool keys_typed_ahead_;
  std::deque<int> typed_;
  bool mid_line_ = false;
};

// Ends the run with `line` on standard error and the state dump after it, with `status`.
[[noreturn]] void fail_with_dump(Session& s, const char* line, int status);

// From here on, a fatal signal writes the state dump (without the disassembly) on the way out,
// before the program ends by it.
void dump_on_fatal_signals(Session& s);

}  // namespace tty86::debug
