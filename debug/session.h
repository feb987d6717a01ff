// The state of one tty86-debug run beside the machine: the options, the labels, the record
// of the last instructions, the trace and the limits. The machine itself stays in Machine.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "debug/debugger.h"
#include "debug/disassembler.h"
#include "debug/options.h"
#include "debug/symbols.h"
#include "machine/machine.h"

namespace tty86::debug {

// The registers' names as the trace, the dump and the debugger write them, by number.
inline constexpr const char* reg_names[8] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
inline constexpr const char* byte_reg_names[8] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
inline constexpr const char* seg_names[4] = {"es", "cs", "ss", "ds"};

// The flags' names and their bits in FLAGS, highest first, as the registers line shows them.
struct FlagBit {
  const char* name;
  unsigned bit;
};
inline constexpr FlagBit flag_bits[] = {{"of", 11}, {"df", 10}, {"if", 9}, {"tf", 8}, {"sf", 7},
                                        {"zf", 6},  {"af", 4},  {"pf", 2}, {"cf", 0}};

// Whether CS:IP is at `a`: the pair itself for a SEG:OFF, else any pair of that linear address.
inline bool at_address(const Machine& m, const Address& a) {
  return a.has_pair ? (m.seg[CS].selector == a.segment && m.ip == a.offset)
                    : (m.seg[CS].selector * 16u + m.ip == a.linear);
}

// Where one executed instruction was. Its bytes are read from memory when they are shown,
// which keeps the record to one store per step.
struct Executed {
  uint16_t cs, ip;
  // Translated code ran from here: this many instructions, of which only the first is noted.
  uint32_t translated;
};
inline constexpr unsigned history_length = 256;  // a power of two
// The instructions the state dump shows, the last of the history.
inline constexpr unsigned dump_length = 32;

// A transfer of control: the instruction that made it, and where it went. A wild jump fills the
// history with what it ran into; the transfers keep the road there.
// The same transfer made again at once (a loop) is counted, not noted again.
struct ControlTransfer {
  uint16_t from_cs, from_ip, to_cs, to_ip;
  uint64_t times;
};
inline constexpr unsigned transfers_length = 32;  // a power of two

// The registers as a step or a service found them, to tell what it changed.
struct RegisterView {
  uint16_t regs[8];
  uint16_t seg[4];
  uint16_t ip;
  uint16_t flags;
};
RegisterView view_of(const Machine& m);

struct Session {
  explicit Session(const Options& o) : options(o) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Options options;
  Symbols symbols;
  Disassembler disassembler{symbols};
  Machine* machine = nullptr;  // null until the image is open and the machine built

  Debugger* debugger = nullptr;  // with --debug or --commands
  bool at_boundary = false;      // the run loop is taking interrupts between two steps

  std::chrono::steady_clock::time_point started;  // when the run began, for --max-seconds
  uint64_t steps = 0;                             // instructions run
  uint64_t recorded = 0;                          // entries written to `history`
  uint64_t ticks = 0;                             // timer ticks of the virtual clock
  uint64_t steps_at_tick = 0;                     // `steps` when the last of them came
  std::array<Executed, history_length> history{};
  std::array<ControlTransfer, transfers_length> transfers{};
  uint64_t transfer_count = 0;

  // The trace: the file, whether CS:IP has reached the window yet, and the instruction
  // lines left in it (0 with no --trace-count: no end).
  std::FILE* trace = nullptr;
  std::FILE* screen_dump = nullptr;  // --screen-dump, written when the run ends
  bool screen_dump_png = false;      // ... as a picture: its name ends in .png
  std::optional<Address> trace_from;
  bool in_window = false;
  bool window_over = false;
  uint64_t trace_left = 0;
  std::string pending;  // interrupt and service lines of the step under way

  // The native services under way, innermost last (a tick raises INT 1Ch): the start of
  // each one's trace line, with its inputs, and AH as the service found it.
  struct ServiceCall {
    std::string inputs;
    uint8_t ah;
  };
  std::array<ServiceCall, 8> service_calls;
  unsigned service_depth = 0;
};

// The session of the machine's host (every machine of tty86-debug has a DebugHost).
Session& session_of(Machine& m);

// Runs the guest until it stops, a limit or the exit port ends the run, or a failure does;
// returns the exit status.
int run_session(Session& s);

// Ends the run with the time limit's line and the dump once --max-seconds have passed.
void check_time_limit(Session& s);

// Ends the run: flushes the trace, writes the screen dump, then the guest's output (whose failure
// ends the process as in tty86); returns `status` for the process, or 1 with the line
// "can not write: PATH: REASON" when a file of the run could not be written.
int finish(Session& s, int status);

// Writes the text screen to `path` as --screen-dump does; an error text, or "".
std::string write_screen_file(Session& s, const std::string& path);

// Ends the run at once with "can not write: PATH: REASON" and status 1, for a file of the run
// that failed (errno says why).
[[noreturn]] void end_by_write_error(Session& s, const std::string& path);

// `value` in lowercase hex, at least `digits` of them.
std::string hex(unsigned value, int digits);

// The registers, segment registers, IP and FLAGS, two lines.
void write_registers(Machine& m, std::FILE* out);

// After a failure or limit line: registers and flags, the last instructions, the bytes at
// CS:IP, on `out`.
void dump_state(Session& s, std::FILE* out);

// The last `count` instructions run (at most the history's), and the last transfers of control.
void write_history(Session& s, uint64_t count, std::FILE* out);
void write_transfers(Session& s, std::FILE* out);

// Writes the interrupt and service lines gathered so far to the trace.
void write_pending(Session& s);

// The trace line of a step that ran the instruction at cs:ip, whose bytes were `bytes`, with
// its interrupt and service lines after it.
void trace_step(Session& s, uint16_t cs, uint16_t ip, const uint8_t* bytes,
                const RegisterView& before);

// One trace line for an instruction: address, bytes, NASM text; its label on a line before.
std::string instruction_text(Session& s, uint16_t cs, uint16_t ip, const uint8_t* bytes,
                             size_t count);

}  // namespace tty86::debug
