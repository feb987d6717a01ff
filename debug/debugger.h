// The debugger of tty86-debug: stops (at the start, at breakpoints, after steps, at the break-in
// chord) and the commands read at each stop, from a file (--commands) and then, with --debug,
// from the terminal with line editing and history.
#pragma once

#include <termios.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "debug/symbols.h"

struct editline;
struct history;

namespace tty86::debug {

struct Session;

struct Breakpoint {
  enum Kind { code, interrupt, watch } kind;
  int id;
  Address address;            // code and watch
  uint32_t length;            // watch: bytes from address.linear
  int number, ah;             // interrupt: the number and AH, -1 for any AH
  std::vector<uint8_t> seen;  // watch: the bytes as last seen
  bool temporary = false;     // tbreak: deleted when it stops the run
  bool enabled = true;
  uint64_t hits = 0;
};

// A wait-output or wait-screen under way: the text, and the clock (DebugHost::clock_ms()) at
// which it fails.
struct Wait {
  enum Kind { none, output, screen } kind = none;
  std::string text;
  int32_t deadline_ms = 0;
  double seconds = 0;
  std::string where;  // FILE:LINE of the command, for its failure
};

struct Debugger {
  std::vector<Breakpoint> breakpoints;
  int next_id = 1;
  uint64_t steps_left = 0;        // a step command under way: steps until it stops
  std::optional<Address> run_to;  // next and until: where the run stops once
  std::string raised;             // why a stop is due at the next step (a watchpoint, an interrupt)
  bool step_ended = false;        // a step command has run its count: a stop that says nothing
  bool stop_at_start = true;

  std::FILE* commands = nullptr;  // --commands, until it has no more lines
  int line_number = 0;            // of the last line read from it
  bool commands_ended = false;    // the file has ended: a later stop ends the run (status 5)
  std::string where;              // "FILE:LINE: " of the command that runs, or ""
  Wait wait;
  bool wait_met = false;    // the wait found its text: a stop is due
  std::string output;       // the teletype bytes since the last wait-output
  int failure_status = -1;  // after a failure under --debug: the status that quit ends with
  std::FILE* tty = nullptr;
  bool has_user_mode = false;  // the terminal's settings as the user had them
  termios user_mode{};
  editline* el = nullptr;
  history* hist = nullptr;
};

// Opens the command sources and arms the break-in chord; returns an error text or "".
std::string start_debugger(Session& s);
void stop_debugger(Session& s);

// Before each step: the breakpoints, the step under way, the chord; stops and reads commands
// when one of them says so.
void before_step(Session& s);
// Inside a wait for a key: a stop when the break-in chord came; the wait goes on after it.
void break_in_wait(Session& s);
// After each step: the watchpoints.
void after_step(Session& s);
// The guest waits (for a key, in a halt) and runs no steps: the debugger's waits go on, and a
// guest that waits for a key when only a command can type it stops for the command.
void debugger_idle(Session& s);
// A teletype byte of the guest, for wait-output.
void note_output(Session& s, uint8_t byte);
// Whether commands are still to be read (from the file, or at the prompt).
bool commands_to_come(Session& s);
// After a failure line and its dump under --debug: takes commands at the prompt to look at
// the machine; quit ends the run, with `status` unless it names another.
[[noreturn]] void post_mortem(Session& s, int status);
// An interrupt that the run loop takes between two steps (a tick, a key) meets the interrupt
// breakpoints.
void interrupt_breakpoints(Session& s, uint8_t n);

}  // namespace tty86::debug
