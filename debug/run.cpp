// The run loop of tty86-debug: tty86's steps and clock polls, one instruction at a time, with
// the record of the last instructions, the limits, the exit port and the trace around each.
#include <strings.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "bios/screen.h"
#include "bios/screen_picture.h"
#include "cpu/cpu.h"
#include "cpu/opcode_map.h"
#include "debug/debug_host.h"
#include "debug/session.h"
#include "host/console.h"
#include "host/png_file.h"
#include "jit/jit.h"
#include "run/run_loop.h"

namespace tty86::debug {

namespace {

constexpr int limit_status = 124;  // as timeout(1) ends
constexpr uint32_t time_check_interval = 1 << 14;

// The port of the OUT instruction at CS:IP, and whether it writes a word; -1 for any other.
int out_port(const Machine& m, bool& is_word) {
  const uint8_t* code = m.seg[CS].base + m.ip;
  unsigned n = prefix_length(code);
  is_word = code[n] & 1;
  switch (code[n]) {
    case 0xE6:
    case 0xE7: return code[n + 1];
    case 0xEE:
    case 0xEF: return m.regs[DX];
    default: return -1;
  }
}

// The exit status an OUT to the exit port asks for, or -1.
int exit_port_status(const Session& s, int port, bool is_word) {
  const Machine& m = *s.machine;
  int exit_port = s.options.exit_port;
  if (port == exit_port) return m.regs[AX] & 0xFF;
  if (is_word && ((port + 1) & 0xFFFF) == exit_port) return m.regs[AX] >> 8;
  return -1;
}

[[noreturn]] void end_by_limit(Session& s, const char* what) {
  Machine& m = *s.machine;
  char line[128];
  std::snprintf(line, sizeof line, "%04x:%04x %s\n", m.seg[CS].selector, m.ip, what);
  fail_with_dump(s, line, limit_status);
}

}  // namespace

void check_time_limit(Session& s) {
  const Options& o = s.options;
  if (o.max_seconds <= 0) return;
  std::chrono::duration<double> ran = std::chrono::steady_clock::now() - s.started;
  if (ran.count() < o.max_seconds) return;
  char what[64];
  std::snprintf(what, sizeof what, "time limit reached (--max-seconds %g)", o.max_seconds);
  end_by_limit(s, what);
}

namespace {

// Closes a file of the run; false, with errno, when some of it could not be written.
bool close_written(std::FILE*& f) {
  bool written = std::ferror(f) == 0;
  int error = errno;
  if (std::fclose(f) != 0 && written) {
    written = false;
    error = errno;
  }
  f = nullptr;
  errno = written ? 0 : (error != 0 ? error : EIO);
  return written;
}

void say_write_error(const std::string& path) {
  std::fprintf(stderr, "can not write: %s: %s\n", path.c_str(), std::strerror(errno));
}

}  // namespace

bool names_a_picture(const std::string& path) {
  return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".png") == 0;
}

// The screen as text, or as a picture for a name that ends in .png.
std::string write_screen_file(Session& s, const std::string& path) {
  bool picture = names_a_picture(path);
  std::FILE* f = std::fopen(path.c_str(), picture ? "wb" : "w");
  if (f == nullptr) return std::string("can not write: ") + path + ": " + std::strerror(errno);
  bool written = true;
  if (picture) {
    written = write_png(f, screen_picture(*s.machine)) == nullptr;
  } else {
    std::fputs(screen_text(*s.machine).c_str(), f);
  }
  if (!close_written(f) || !written) {
    if (!written && errno == 0) errno = EIO;
    return std::string("can not write: ") + path + ": " + std::strerror(errno);
  }
  return "";
}

void end_by_write_error(Session& s, const std::string& path) {
  int error = errno;
  if (s.trace != nullptr) {
    std::fclose(s.trace);
    s.trace = nullptr;
  }
  if (s.machine != nullptr) s.machine->host->flush_output();
  leave_console();
  errno = error;
  say_write_error(path);
  std::exit(s.machine != nullptr ? s.machine->host->end_run(1) : 1);
}

int finish(Session& s, int status) {
  if (s.screen_dump != nullptr) {
    bool written = true;
    if (s.machine != nullptr && s.screen_dump_png) {
      written = write_png(s.screen_dump, screen_picture(*s.machine)) == nullptr;
    } else if (s.machine != nullptr) {
      std::fputs(screen_text(*s.machine).c_str(), s.screen_dump);
    }
    if (!close_written(s.screen_dump) || !written) {
      if (!written && errno == 0) errno = EIO;
      say_write_error(s.options.screen_dump);
      status = 1;
    }
  }
  if (s.trace != nullptr) {
    write_pending(s);
    if (!close_written(s.trace)) {
      say_write_error(s.options.trace_file);
      status = 1;
    }
  }
  // The guest's output goes out last; an output that fails then changes the status.
  return s.machine != nullptr ? s.machine->host->end_run(status) : status;
}

namespace {

// Whether the step from `last` arrived at cs:ip other than by running on past it: the last
// instruction transfers control (or may, and went elsewhere than past its two bytes), or
// cs:ip is not within the longest instruction after it (an interrupt was taken between).
bool is_transfer(const Machine& m, const Executed& last, uint16_t cs, uint16_t ip) {
  if (cs != last.cs) return true;
  uint16_t ahead = static_cast<uint16_t>(ip - last.ip);
  if (ahead == 0 || ahead > 15) return true;
  const uint8_t* code = m.mem + last.cs * 16u + last.ip;
  unsigned n = prefix_length(code);
  switch (transfers_control(code[n], code[n + 1])) {
    case Transfers::never: return false;
    case Transfers::always: return true;
    case Transfers::when_taken: return ahead != n + 2;
  }
  return false;
}

// Notes the instruction at CS:IP in the record of the last ones and counts it, before it runs,
// so that a failure inside it shows it last; a transfer of control that led here is noted too.
inline Executed& record_step(Session& s, const Machine& m) {
  uint16_t cs = m.seg[CS].selector, ip = m.ip;
  if (s.recorded != 0) {
    const Executed& last = s.history[(s.recorded - 1) & (history_length - 1)];
    // After translated code the instruction that ran last is not known, nor its transfer.
    if (last.translated == 0 && is_transfer(m, last, cs, ip)) {
      ControlTransfer& latest = s.transfers[(s.transfer_count - 1) & (transfers_length - 1)];
      if (s.transfer_count != 0 && latest.from_cs == last.cs && latest.from_ip == last.ip &&
          latest.to_cs == cs && latest.to_ip == ip) {
        ++latest.times;
      } else {
        s.transfers[s.transfer_count++ & (transfers_length - 1)] = {last.cs, last.ip, cs, ip, 1};
      }
    }
  }
  Executed& e = s.history[s.recorded++ & (history_length - 1)];
  e.cs = cs;
  e.ip = ip;
  e.translated = 0;
  ++s.steps;
  return e;
}

// Steps with nothing to watch but the record of the last instructions, up to `steps` of them
// or the stop: the path of a run without a trace, an exit port or breakpoints.
// Code that has been translated (it ran often enough) runs so, as in tty86, in one chain up to
// the next boundary with work; the record notes where it began and how many instructions ran.
// The rest runs a step at a time as above, each step through the translator's loop, which
// counts how often code runs and translates it when it is hot.
uint64_t run_recorded(Session& s, uint64_t steps) {
  Machine& m = *s.machine;
  uint64_t ran = 0;
  while (ran < steps) {
    if (m.translations != nullptr && !boundary_has_work(m) && has_translation(m)) {
      Executed& e = record_step(s, m);
      auto left = static_cast<uint32_t>(std::min<uint64_t>(steps - ran, UINT32_MAX));
      uint32_t chain = run_chain(m, left);
      e.translated = chain;
      s.steps += chain - 1;
      ran += chain;
      // This loop's clock counts instructions alone, not string iterations.
      m.string_work = 0;
    } else {
      record_step(s, m);
      ++ran;
      run_chain(m, 1);
    }
    if (boundary_has_work(m)) break;
  }
  return ran;
}

}  // namespace

int run_session(Session& s) {
  Machine& m = *s.machine;
  const Options& o = s.options;
  RunState state = start_run(m);
  // The virtual clock ticks every so many steps; the host clock is polled as by tty86.
  const uint32_t tick_steps = o.virtual_clock;
  int32_t countdown = tick_steps != 0 ? static_cast<int32_t>(tick_steps) : state.poll_countdown;
  s.started = std::chrono::steady_clock::now();
  uint64_t next_time_check = time_check_interval;
  s.in_window = s.trace != nullptr && !s.trace_from;
  s.trace_left = o.trace_count;
  bool watch_steps = o.exit_port >= 0 || s.trace != nullptr || s.debugger != nullptr;
  // What is watched step by step is interpreted, so that the trace, breakpoints and the exit
  // port see every instruction and every interrupt; otherwise hot code runs translated.
  if (watch_steps) m.translations = nullptr;

  for (;;) {
    // The interrupts taken here meet the interrupt breakpoints; their trace lines come before
    // the next instruction's.
    s.at_boundary = true;
    Boundary b = prepare_step(m, state);
    s.at_boundary = false;
    write_pending(s);
    if (b == Boundary::stop) return finish(s, 0);
    // A guest that waits (for a key, in a halt) may be what a debugger's wait waits for.
    if (b == Boundary::waited && s.debugger != nullptr) debugger_idle(s);
    // A wait of the halted processor moved the virtual clock on to a tick: the next is due
    // a whole period later.
    if (b == Boundary::waited && tick_steps != 0) countdown = static_cast<int32_t>(tick_steps);
    // A guest that waits (for a key, in a halt) runs no steps, and its time still counts.
    if (b == Boundary::waited) check_time_limit(s);
    if (b != Boundary::run) continue;
    if (--countdown == 0) {
      if (tick_steps != 0) {
        // The virtual clock moves a tick on; the poll finds that tick due.
        ++s.ticks;
        s.steps_at_tick = s.steps;
        poll_clock(m, state.pacing);
        countdown = static_cast<int32_t>(tick_steps);
      } else {
        poll_clock(m, state.pacing);
        countdown = state.pacing.poll_interval;
      }
    }
    if (s.steps == o.max_steps && o.max_steps != 0) {
      end_by_limit(
          s, ("step limit reached (--max-steps " + std::to_string(o.max_steps) + ")").c_str());
    }
    if (o.max_seconds > 0 && s.steps >= next_time_check) {
      next_time_check = s.steps + time_check_interval;
      check_time_limit(s);
    }

    if (!watch_steps) {
      // A burst up to the next poll, limit or time check, each step as the loop below would
      // take it: the stop test after each, the poll and limits between bursts.
      uint64_t burst = static_cast<uint64_t>(countdown);
      if (o.max_steps != 0) burst = std::min(burst, o.max_steps - s.steps);
      if (o.max_seconds > 0) burst = std::min(burst, next_time_check - s.steps);
      uint64_t ran = run_recorded(s, burst);
      countdown -= static_cast<int32_t>(ran - 1);
      continue;
    }
    if (s.debugger != nullptr) before_step(s);
    if (boundary_has_work(m)) continue;  // the debugger may have sent the guest there
    const Executed& e = record_step(s, m);

    bool is_word = false;
    int port = o.exit_port >= 0 ? out_port(m, is_word) : -1;
    if (s.trace_from && !s.in_window && !s.window_over && at_address(m, *s.trace_from)) {
      s.in_window = true;
    }
    bool traced = s.trace != nullptr && s.in_window;
    RegisterView before;
    uint8_t bytes[16];
    if (traced) {
      before = view_of(m);
      std::memcpy(bytes, m.seg[CS].base + m.ip, sizeof bytes);
    }

    run_chain(m, 1);

    if (traced) {
      trace_step(s, e.cs, e.ip, bytes, before);
      if (s.trace_left != 0 && --s.trace_left == 0) {
        s.in_window = false;
        s.window_over = true;
      }
    }
    if (s.debugger != nullptr) after_step(s);
    if (port >= 0) {
      int status = exit_port_status(s, port, is_word);
      if (status >= 0) return finish(s, status);
    }
  }
}

}  // namespace tty86::debug
