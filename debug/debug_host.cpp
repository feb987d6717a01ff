#include "debug/debug_host.h"

#include <poll.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>

#include "host/console.h"
#include "jit/jit.h"

namespace tty86::debug {

DebugHost::DebugHost(Session& s)
    : session(s), keys_typed_ahead_(s.options.virtual_clock != 0 && !isatty(STDIN_FILENO)) {}

int32_t DebugHost::clock_ms() {
  if (session.options.virtual_clock == 0) return posix_.clock_ms();
  // 4096 ticks in 225 s, as the PC's timer.
  return static_cast<int32_t>(session.ticks * 225000 / 4096);
}

int64_t DebugHost::clock_us() {
  const uint32_t tick_steps = session.options.virtual_clock;
  if (tick_steps == 0) return posix_.clock_us();
  constexpr uint64_t period_ns = uint64_t{225000} * 1000000 / 4096;
  // A chain of translated code counts as one step until it has run: within it, the steps of
  // the chain before the instruction that reads the clock.
  uint64_t steps = session.steps;
  if (session.machine != nullptr) steps += chain_steps_before(*session.machine);
  uint64_t into = std::min<uint64_t>(steps - session.steps_at_tick, tick_steps);
  return static_cast<int64_t>((session.ticks * period_ns + into * period_ns / tick_steps) / 1000);
}

void DebugHost::write_byte(uint8_t byte) {
  posix_.put_teletype(byte);
  mid_line_ = byte != 0x0A;
  if (session.debugger != nullptr) note_output(session, byte);
}

bool DebugHost::input_ended() {
  if (!typed_.empty() || (session.debugger != nullptr && commands_to_come(session))) return false;
  return posix_.input_ended();
}

bool DebugHost::key_waiting() {
  if (!typed_.empty()) return true;
  if (!keys_typed_ahead_) return posix_.key_waiting();
  for (;;) {
    if (posix_.key_waiting()) return true;
    if (posix_.input_ended()) return false;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    // A pipe that stays open with nothing in it still meets the time limit.
    if (::poll(&p, 1, 100) == 0) check_time_limit(session);
  }
}

int DebugHost::read_key() {
  if (!typed_.empty()) {
    int key = typed_.front();
    typed_.pop_front();
    return key;
  }
  if (session.debugger != nullptr) {
    posix_.flush_output();
    while (!posix_.key_waiting() && !posix_.input_ended()) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      // The chord's signal ends the wait early.
      if (::poll(&p, 1, -1) < 0 && errno == EINTR) break_in_wait(session);
    }
  }
  return posix_.read_key();
}

bool DebugHost::wait_until(int32_t deadline_ms, bool or_key) {
  if (or_key && !typed_.empty()) return true;
  if (session.options.virtual_clock == 0) return posix_.wait_until(deadline_ms, or_key);
  if (or_key && key_waiting()) return true;
  while (static_cast<int32_t>(static_cast<uint32_t>(deadline_ms) -
                              static_cast<uint32_t>(clock_ms())) > 0) {
    ++session.ticks;
    session.steps_at_tick = session.steps;
  }
  return false;
}

CalendarTime DebugHost::local_time() {
  const Options& o = session.options;
  if (!o.epoch_given) return posix_.local_time();
  std::time_t t = static_cast<std::time_t>(o.epoch + clock_ms() / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return CalendarTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                      tm.tm_min,         tm.tm_sec,     0};
}

void DebugHost::fail(const char* line) { fail_with_dump(session, line, 1); }

Session& session_of(Machine& m) { return static_cast<DebugHost*>(m.host)->session; }

void fail_with_dump(Session& s, const char* line, int status) {
  // The line and the dump are for the user's terminal as it was, not the guest's raw one,
  // after the guest's own output. An output that has failed is said instead: it failed first.
  if (s.machine != nullptr) s.machine->host->flush_output();
  leave_console();
  // On a line of its own after the guest's output.
  if (s.machine != nullptr && static_cast<DebugHost*>(s.machine->host)->mid_line() &&
      isatty(STDOUT_FILENO) == 1 && isatty(STDERR_FILENO) == 1) {
    std::fputc('\n', stderr);
  }
  std::fputs(line, stderr);
  if (s.machine != nullptr) dump_state(s, stderr);
  // Under --debug the run stops at the prompt instead, to look at what went wrong.
  if (s.debugger != nullptr && s.options.debug && s.machine != nullptr) post_mortem(s, status);
  std::exit(finish(s, status));
}

namespace {

// Text built in a fixed buffer with no allocation and no stdio: a way-out action may run in a
// signal handler at any moment, inside malloc or printf too.
struct SignalText {
  char text[8192];
  size_t size = 0;
  // The terminal may still be in key mode, without output processing: lines end CR LF.
  bool crlf = false;
  void put(const char* p) {
    for (; *p != '\0' && size + 1 < sizeof text; ++p) {
      if (*p == '\n' && crlf) text[size++] = '\r';
      text[size++] = *p;
    }
  }
  void hex(unsigned v, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
      if (size < sizeof text) text[size++] = "0123456789abcdef"[(v >> (4 * i)) & 15];
    }
  }
};

// On a fatal signal: the line and the dump, without the disassembly, which needs allocation.
void dump_on_signal(void* context, int sig) {
  Session& s = *static_cast<Session*>(context);
  if (sig == 0 || sig == SIGTSTP || s.machine == nullptr) return;
  const Machine& m = *s.machine;
  SignalText t;
  t.crlf = console_is_terminal() && isatty(STDERR_FILENO) == 1;
  t.hex(m.seg[CS].selector, 4);
  t.put(":");
  t.hex(m.ip, 4);
  t.put(" ended by signal SIG");
  t.put(sigabbrev_np(sig) != nullptr ? sigabbrev_np(sig) : "?");
  static constexpr Reg order[8] = {AX, BX, CX, DX, SP, BP, SI, DI};
  for (int i = 0; i < 8; ++i) {
    t.put(i == 0 ? "\n" : " ");
    t.put(reg_names[order[i]]);
    t.put("=");
    t.hex(m.regs[order[i]], 4);
  }
  t.put("\nds=");
  t.hex(m.seg[DS].selector, 4);
  t.put(" es=");
  t.hex(m.seg[ES].selector, 4);
  t.put(" ss=");
  t.hex(m.seg[SS].selector, 4);
  t.put(" cs=");
  t.hex(m.seg[CS].selector, 4);
  t.put(" ip=");
  t.hex(m.ip, 4);
  t.put(" flags=");
  t.hex(pack_flags(m), 4);
  t.put("\nlast instructions (address, 8 bytes):\n");
  uint64_t shown = s.recorded < dump_length ? s.recorded : dump_length;
  for (uint64_t i = s.recorded - shown; i < s.recorded; ++i) {
    const Executed& e = s.history[i & (history_length - 1)];
    t.put("  ");
    t.hex(e.cs, 4);
    t.put(":");
    t.hex(e.ip, 4);
    t.put("  ");
    for (int k = 0; k < 8; ++k) t.hex(m.mem[e.cs * 16u + e.ip + k], 2);
    t.put("\n");
  }
  t.put("bytes at cs:ip:");
  for (int k = 0; k < 16; ++k) {
    t.put(" ");
    t.hex(m.seg[CS].base[m.ip + k], 2);
  }
  t.put("\n");
  for (size_t at = 0; at < t.size;) {
    ssize_t n = ::write(STDERR_FILENO, t.text + at, t.size - at);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
}

}  // namespace

void dump_on_fatal_signals(Session& s) { add_way_out({dump_on_signal, nullptr, &s}); }

}  // namespace tty86::debug
