/*
 * Runs the debugger's commands against a guest machine, taking them first from a command file and
 * then from an edited line on the terminal. The hooks before_step, after_step,
 * interrupt_breakpoints, note_output and debugger_idle look for a reason to halt; those that run
 * in the middle of a step leave a mark in the session's Debugger (raised, step_ended, wait_met),
 * and the next look turns it into a stop. A stop reads commands through next_command and execute
 * until one returns Outcome::run, having left in steps_left, run_to or wait what should end that
 * run. start_debugger must come first, and stop_debugger releases what it opened and resets the
 * shared state. A refused command, a failed check and a breakpoint with no commands left end a
 * scripted run with statuses 2, 3 and 5.
 */
#include "debug/debugger.h"

#include <histedit.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bios/screen.h"
#include "debug/arguments.h"
#include "debug/debug_host.h"
#include "debug/session.h"
#include "host/console.h"

namespace tty86::debug {

namespace {

// The break-in chord: Ctrl+] on the guest's terminal, made its interrupt character, or an
// interrupt signal from elsewhere. A signal handler can only leave a mark for the run loop.
volatile sig_atomic_t break_requested = 0;
// Only the flag is set here, since nearly nothing else may be done in a signal handler.
// before_step, debugger_idle and break_in_wait look at it, clear it and make the stop.
void request_break(int) { break_requested = 1; }
// A control character is the key's code with only its low five bits kept: ']' is 0x5D, and 0x5D &
// 0x1F is 0x1D.
constexpr cc_t break_chord = 0x1D;  // Ctrl+]

// libedit calls this each time it draws the line. next_command prints the same text before a
// command from the file, so a scripted session reads like a typed one.
const char* prompt(EditLine*) { return "(tty86-debug) "; }

constexpr const char* help_text =
    "step [N] (s)          run N instructions (1), into calls and interrupts\n"
    "next (n)              run to the instruction after this one (over CALL, INT, LOOP)\n"
    "continue (c)          run to the next breakpoint or the end\n"
    "until ADDR (u)        run to ADDR\n"
    "break ADDR (b)        stop at ADDR; tbreak ADDR stops there once\n"
    "break-int N [AH]      stop at interrupt N, with that AH only when given\n"
    "watch ADDR [LEN]      stop after a step that changes LEN bytes (1) from ADDR\n"
    "delete [ID] (d)       delete breakpoint ID, or all; disable ID, enable ID\n"
    "info (i)              list the breakpoints, with their hits\n"
    "regs (r)              show the registers and flags\n"
    "set REG VALUE         set a register (ax..di, al..bh, cs ds es ss, ip, flags, cf..of)\n"
    "set byte|word ADDR V  write memory\n"
    "x ADDR [LEN]          show LEN bytes (128) from ADDR as hex and text\n"
    "dis [ADDR [N]]        disassemble N instructions (8) from ADDR, or around CS:IP\n"
    "stack [N]             show N words (8) from SS:SP\n"
    "history [N]           the last N instructions (256) and the last transfers of control\n"
    "screen [FILE]         show the text screen, or write it to FILE\n"
    "wait-output TEXT [S]  run until the guest has printed TEXT since the last wait (10 s)\n"
    "wait-screen TEXT [S]  run until the text screen shows TEXT (10 s)\n"
    "type TEXT             type keys: characters, {Enter}, {Esc}, {F1}, {Up}, {Ctrl+C}, ...\n"
    "expect REG VALUE      check a register; expect byte|word ADDR VALUE checks memory\n"
    "expect-screen ROW T   check row ROW (0-24) of the text screen\n"
    "quit [N] (q)          end the run with exit status N (0)\n"
    "ADDR: SEG:OFF (registers on either side, ds:si, es:di+4), a register (si, bp+2), a\n"
    "label (+N), or a linear address. Values and addresses in hex, counts in decimal.\n"
    "TEXT: one word, or in double quotes; C escapes \\r \\n \\t \\e \\xNN. Ctrl+] breaks in.\n";

constexpr double default_wait_seconds = 10;
// The output kept for wait-output while no wait is under way.
constexpr size_t output_kept = 1 << 20;

// Reports, listings and refusals go to standard error, so they don't mix with what is written to
// standard output when that is redirected.
std::FILE* out() { return stderr; }

// Needs a machine that exists and whose host is a DebugHost; the cast doesn't check it.
DebugHost& host_of(Session& s) { return static_cast<DebugHost&>(*s.machine->host); }

// The debugger is closed before finish(), so the line editor has given up the terminal by then.
// stop_debugger resets the whole Debugger, so take anything needed from it before calling this.
[[noreturn]] void end_run(Session& s, int status) {
  stop_debugger(s);
  std::exit(finish(s, status));
}

// A command that cannot run: from the file, the end of the run with status 2 and the file's
// name and line; at the prompt, a line, and the next command.
void refuse(Session& s, const std::string& why) {
  Debugger& d = *s.debugger;
  // d.where is set only while a line from the command file is being run, so it tells a script from
  // the prompt. At the prompt this function returns, and the caller must then give up the command
  // itself.
  if (!d.where.empty()) {
    std::fprintf(out(), "%s%s\n", d.where.c_str(), why.c_str());
    end_run(s, 2);
  }
  std::fprintf(out(), "%s\n", why.c_str());
}

// A check that failed (expect, a wait that timed out): the line, then the end of the run with
// status 3, or under --debug the prompt, the rest of the file dropped.
void check_failed(Session& s, const std::string& where, const std::string& what) {
  Debugger& d = *s.debugger;
  std::fprintf(out(), "%s%s\n", where.c_str(), what.c_str());
  if (!s.options.debug) end_run(s, 3);
  // Closing the file makes next_command go on to the terminal. Without it, the script's later
  // lines would run on a state that it didn't expect.
  if (d.commands != nullptr) {
    std::fclose(d.commands);
    d.commands = nullptr;
  }
}

// The instruction at cs:ip as the stop shows it, with "=>" for the one about to run.
void show_instruction(Session& s, uint16_t cs, uint16_t ip, const char* mark) {
  // Segment 0 with an offset below 32 is where the native services stand, one for each interrupt
  // number, so there is no code worth decoding: 0000:0016 is shown as service 16h.
  if (cs == 0 && ip < 32) {
    std::fprintf(out(), "%s%04x:%04x  (native service %02xh)\n", mark, cs, ip, ip);
    return;
  }
  std::string text = instruction_text(s, cs, ip, s.machine->mem + cs * 16u + ip, 16);
  // The text can have more than one line. The mark belongs to the last one, which holds the
  // instruction, so the lines before it are printed first without a mark.
  size_t nl = text.rfind('\n');
  if (nl != std::string::npos) {
    std::fprintf(out(), "%s\n", text.substr(0, nl).c_str());
    text = text.substr(nl + 1);
  }
  std::fprintf(out(), "%s%s\n", mark, text.c_str());
}

unsigned length_at(Session& s, uint16_t cs, uint16_t ip) {
  return s.disassembler.decode(s.machine->mem + cs * 16u + ip, 16, cs, ip).length;
}

void disassemble(Session& s, uint16_t cs, uint16_t ip, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i) {
    // The arrow needs both conditions: the first line of the listing and an address equal to
    // CS:IP. A listing that merely passes through CS:IP further down shows no arrow there.
    show_instruction(
        s, cs, ip,
        i == 0 && cs == s.machine->seg[CS].selector && ip == s.machine->ip ? "=> " : "   ");
    // The cast keeps the offset within the segment, as IP does: a 3-byte instruction at FFFE is
    // followed by 0001.
    ip = static_cast<uint16_t>(ip + length_at(s, cs, ip));
  }
}

// The last few instructions run, then CS:IP and what follows it.
void disassemble_around(Session& s) {
  // Early in a run fewer than three instructions may have been recorded; taking the smaller number
  // keeps the subtraction below from going under zero.
  uint64_t before = std::min<uint64_t>(s.recorded, 3);
  for (uint64_t i = s.recorded - before; i < s.recorded; ++i) {
    // The history is a ring indexed by a running count. The mask gives the slot only as long as
    // history_length is a power of two.
    const Executed& e = s.history[i & (history_length - 1)];
    show_instruction(s, e.cs, e.ip, "   ");
  }
  disassemble(s, s.machine->seg[CS].selector, s.machine->ip, 5);
}

void show_memory(Session& s, const Address& a, uint32_t length) {
  for (uint32_t at = 0; at < length; at += 16) {
    uint32_t linear = a.linear + at;
    if (a.has_pair) {
      std::fprintf(out(), "%04x:%04x ", a.segment, static_cast<uint16_t>(a.offset + at));
    } else {
      std::fprintf(out(), "%06x    ", linear);
    }
    std::string text;
    for (uint32_t i = 0; i < 16; ++i) {
      // Cells past the length or the end of memory are filled with three blanks, as wide as a
      // printed byte, so that the text column stays in line. With a length of 20 the second row
      // has 4 bytes and 12 blank cells.
      if (at + i < length && linear + i < memory_size) {
        uint8_t b = s.machine->mem[linear + i];
        std::fprintf(out(), " %02x", b);
        text += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
      } else {
        std::fputs("   ", out());
      }
    }
    std::fprintf(out(), "  |%s|\n", text.c_str());
  }
}

void show_stack(Machine& m, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i) {
    // The offset wraps within the stack segment: with SP at FFFE the second word shown is the one
    // at 0000.
    uint16_t sp = static_cast<uint16_t>(m.regs[SP] + 2 * i);
    std::fprintf(out(), "%04x:%04x  %04x\n", m.seg[SS].selector, sp,
                 load_word(m.seg[SS].base + sp));
  }
}

std::string address_text(const Address& a) {
  return a.has_pair ? hex(a.segment, 4) + ":" + hex(a.offset, 4) : "linear " + hex(a.linear, 5);
}

std::string describe(Session& s, const Breakpoint& b) {
  std::string text;
  switch (b.kind) {
    case Breakpoint::code: text = address_text(b.address); break;
    case Breakpoint::interrupt:
      // An interrupt breakpoint has no address, so it returns here, before the label lookup below.
      // An `ah` below zero means that any AH matches, and none is printed.
      return "int " + hex(b.number, 2) + (b.ah >= 0 ? " ah=" + hex(b.ah, 2) : "");
    case Breakpoint::watch:
      // The end of the range is inclusive: 2 bytes from 400h are shown as 00400-00401.
      text = "watch linear " + hex(b.address.linear, 5) + "-" +
             hex(b.address.linear + b.length - 1, 5);
      break;
  }
  if (const std::string* label = label_at(s.symbols, b.address.linear)) text += " " + *label;
  return text;
}

std::string hit_line(Session& s, const Breakpoint& b) {
  return std::string(b.temporary ? "temporary breakpoint " : "breakpoint ") + std::to_string(b.id) +
         ": " + describe(s, b);
}

// Takes the bytes that after_step compares with memory. It must be called whenever a watch starts
// to count, or a change from before that moment would be reported as new.
void capture(Session& s, Breakpoint& b) {
  const uint8_t* from = s.machine->mem + b.address.linear;
  b.seen.assign(from, from + b.length);
}

// Tells `next` which instructions can leave and come back to the one after them: near and far CALL
// (E8, 9A), INT3, INT n and INTO (CC to CE), the LOOP forms (E0 to E2), and the indirect calls
// under FF. FF is shared by several operations, told apart by bits 3 to 5 of the next byte: in FF
// 16, 16h has 2 there, a near call, while 3 is a far call.
bool is_step_over(const uint8_t* code) {
  unsigned n = prefix_length(code);
  uint8_t op = code[n], reg = (code[n + 1] >> 3) & 7;
  return op == 0xE8 || op == 0x9A || op == 0xCC || op == 0xCD || op == 0xCE ||
         (op >= 0xE0 && op <= 0xE2) || (op == 0xFF && (reg == 2 || reg == 3));
}

// The pointer goes into the vector of breakpoints, so it's good only until one is added or
// deleted. Null when no breakpoint has this number.
Breakpoint* find_breakpoint(Debugger& d, int id) {
  for (Breakpoint& b : d.breakpoints) {
    if (b.id == id) return &b;
  }
  return nullptr;
}

// The wait's text is there: on the screen, or in the output since the last wait.
bool wait_satisfied(Session& s) {
  Debugger& d = *s.debugger;
  if (d.wait.kind == Wait::screen) {
    return screen_text(*s.machine).find(d.wait.text) != std::string::npos;
  }
  if (d.wait.kind == Wait::output) return d.output.find(d.wait.text) != std::string::npos;
  return false;
}

void end_wait(Debugger& d) {
  // Clearing the output makes the next wait-output look only at what is printed after this wait. A
  // screen wait leaves the output alone, so text printed during it can still meet a later
  // wait-output.
  if (d.wait.kind == Wait::output) d.output.clear();
  d.wait = Wait{};
}

// What a running wait has found, or its time running out; true when the run is to stop.
bool check_wait(Session& s, bool look_at_screen) {
  Debugger& d = *s.debugger;
  if (d.wait.kind == Wait::none) return false;
  // The screen is read only when the caller asks for it. For output, the kept text is searched
  // here, in addition to the check that note_output makes on each byte.
  if ((d.wait.kind == Wait::output || look_at_screen) && wait_satisfied(s)) {
    end_wait(d);
    return true;
  }
  int32_t now = s.machine->host->clock_ms();
  // The difference is taken unsigned and then read as signed, so it stays right when the
  // millisecond clock wraps: with a deadline of 5 and a clock at 0xFFFFFFFB it is -10, still
  // before the deadline.
  if (static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(d.wait.deadline_ms)) <
      0) {
    return false;
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", d.wait.seconds);
  std::string what = std::string(d.wait.kind == Wait::output ? "wait-output" : "wait-screen") +
                     ": \"" + d.wait.text + "\" not seen in " + seconds + " s";
  // Copied before end_wait, which resets the wait and the place of its command with it. The
  // message above is built before it for the same reason.
  std::string where = d.wait.where;
  end_wait(d);
  check_failed(s, where, what);
  // Reached only under --debug, where check_failed returns. The caller then stops, and the prompt
  // takes over.
  return true;
}

// What a command asks of the loop in stop(): `stay` reads the next command, `run` leaves the loop
// so that the guest goes on.
enum class Outcome { stay, run };

// Arguments for one command: words after the command, between `min` and `max` of them.
bool arity(Session& s, const std::vector<std::string>& w, size_t min, size_t max,
           const char* usage) {
  // w[0] is the command itself, so the arguments are one fewer than the words.
  if (w.size() - 1 >= min && w.size() - 1 <= max) return true;
  refuse(s, std::string("usage: ") + usage);
  return false;
}

Outcome execute(Session& s, const std::vector<std::string>& w);

Outcome start_wait(Session& s, const std::vector<std::string>& w, Wait::Kind kind) {
  Debugger& d = *s.debugger;
  const char* usage =
      kind == Wait::output ? "wait-output TEXT [SECONDS]" : "wait-screen TEXT [SECONDS]";
  if (!arity(s, w, 1, 2, usage)) return Outcome::stay;
  double seconds = default_wait_seconds;
  if (w.size() == 3) {
    char* end = nullptr;
    seconds = std::strtod(w[2].c_str(), &end);
    // `end` at the start means no number was read, and a character left at `end` means something
    // follows it, as in "5x". Written as !(seconds > 0), the test also refuses NaN. The limit of
    // 1e6 s is 1e9 ms, below 2^31, which the signed comparison in check_wait needs.
    if (end == w[2].c_str() || *end != '\0' || !(seconds > 0) || seconds > 1e6) {
      refuse(s, "not a number of seconds: " + w[2]);
      return Outcome::stay;
    }
  }
  if (w[1].empty()) {
    refuse(s, "nothing to wait for");
    return Outcome::stay;
  }
  d.wait.kind = kind;
  d.wait.text = w[1];
  d.wait.seconds = seconds;
  d.wait.deadline_ms = static_cast<int32_t>(static_cast<uint32_t>(s.machine->host->clock_ms()) +
                                            static_cast<uint32_t>(seconds * 1000));
  // Kept with the wait, so that a timeout can name the line of the command file that started it.
  d.wait.where = d.where;
  // The text may be there already, printed since the last wait or standing on the screen. The
  // guest then doesn't run at all, and the next command follows at once.
  if (wait_satisfied(s)) {
    end_wait(d);
    return Outcome::stay;
  }
  return Outcome::run;
}

// A byte or word of memory and a value for it, as `expect` and `set` take them: w[1] byte or
// word, w[2] the address, w[3] the value; nothing after a refusal.
struct MemoryCell {
  Address address;
  unsigned bits;
  uint32_t value;
  uint32_t read(const Machine& m) const {
    return bits == 8 ? m.mem[address.linear] : load_word(m.mem + address.linear);
  }
  void write(Machine& m) const {
    if (bits == 8) {
      m.mem[address.linear] = static_cast<uint8_t>(value);
    } else {
      store_word(m.mem + address.linear, static_cast<uint16_t>(value));
    }
  }
};

// Checks the words in order and refuses at the first bad one. The caller must have made sure that
// w has four words, since w[2] and w[3] are read without a look at the size.
std::optional<MemoryCell> memory_cell(Session& s, const std::vector<std::string>& w,
                                      const char* command) {
  if (w[1] != "byte" && w[1] != "word") {
    refuse(s, std::string("usage: ") + command + " byte|word ADDR VALUE");
    return std::nullopt;
  }
  unsigned bits = w[1] == "byte" ? 8 : 16;
  auto a = parse_address(s.symbols, *s.machine, w[2]);
  if (!a) return refuse(s, a.error), std::nullopt;
  auto v = parse_value(w[3], bits);
  if (!v) return refuse(s, v.error), std::nullopt;
  // The whole cell must lie in memory: a word whose first byte is the last byte of memory is
  // refused, while a byte there is accepted.
  if (a->linear + bits / 8 > memory_size) return refuse(s, "past the end of memory"), std::nullopt;
  return MemoryCell{*a, bits, static_cast<uint32_t>(*v)};
}

Outcome expect(Session& s, const std::vector<std::string>& w) {
  Machine& m = *s.machine;
  if (!arity(s, w, 2, 3, "expect REG VALUE, or expect byte|word ADDR VALUE")) return Outcome::stay;
  std::string what, found, want;
  // The number of words picks the form. With three, the first argument is taken as a register, so
  // "expect byte 400" is refused as an unknown register.
  if (w.size() == 4) {
    auto cell = memory_cell(s, w, "expect");
    if (!cell) return Outcome::stay;
    uint32_t got = cell->read(m);
    if (got == cell->value) return Outcome::stay;
    what = w[1] + " " + address_text(cell->address);
    found = hex(got, cell->bits / 4);
    want = hex(cell->value, cell->bits / 4);
  } else {
    auto r = find_register(w[1]);
    if (!r) return refuse(s, "no register " + w[1]), Outcome::stay;
    auto v = parse_value(w[2], r->bits());
    if (!v) return refuse(s, v.error + " (" + w[1] + ")"), Outcome::stay;
    uint16_t got = read_register(m, *r);
    if (got == *v) return Outcome::stay;
    // The width follows the size of what was compared: one digit for a flag, two for an 8-bit
    // register, four for a 16-bit one.
    int digits = r->kind == Register::flag ? 1 : static_cast<int>(r->bits() / 4);
    what = w[1];
    found = hex(got, digits);
    want = hex(*v, digits);
  }
  // Under --debug this returns, and `stay` leads on to the prompt. Otherwise the run ends inside
  // the call.
  check_failed(s, s.debugger->where, "expected " + what + " " + want + ", found " + found);
  return Outcome::stay;
}

// Row `row` of the text screen, trailing blanks dropped.
std::string screen_row(Machine& m, unsigned row) {
  std::string text = screen_text(m);
  size_t at = 0;
  // Steps past one line feed for each row above the wanted one: for row 2, `at` ends up just after
  // the second. Text with fewer rows gives npos, and the result is an empty row, not an error.
  for (unsigned r = 0; r < row && at != std::string::npos; ++r) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos || at >= text.size()) return "";
  size_t end = text.find('\n', at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Gives the expected text the same form as a row from screen_row, so padding typed at its end
// makes no difference. Blanks at the start still count.
std::string without_trailing_blanks(std::string t) {
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

Outcome expect_screen(Session& s, const std::vector<std::string>& w) {
  if (!arity(s, w, 2, 2, "expect-screen ROW TEXT")) return Outcome::stay;
  unsigned rows = screen_view(*s.machine).rows;
  std::optional<uint64_t> row;
  // Row 0 is taken here, apart from parse_count, which is asked about the other rows with the last
  // one as its limit: 24 on a screen of 25 rows.
  if (w[1] == "0") {
    row = 0;
  } else if (auto n = parse_count(w[1], rows - 1)) {
    row = *n;
  } else {
    return refuse(s, "not a row (0-" + std::to_string(rows - 1) + "): " + w[1]), Outcome::stay;
  }
  std::string got = screen_row(*s.machine, static_cast<unsigned>(*row));
  std::string want = without_trailing_blanks(w[2]);
  if (got != want) {
    check_failed(s, s.debugger->where,
                 "expected row " + w[1] + " \"" + want + "\", found \"" + got + "\"");
  }
  return Outcome::stay;
}

Outcome set(Session& s, const std::vector<std::string>& w) {
  Machine& m = *s.machine;
  if (!arity(s, w, 2, 3, "set REG VALUE, or set byte|word ADDR VALUE")) return Outcome::stay;
  if (w.size() == 4) {
    auto cell = memory_cell(s, w, "set");
    if (cell) cell->write(m);
    return Outcome::stay;
  }
  auto r = find_register(w[1]);
  if (!r) return refuse(s, "no register " + w[1]), Outcome::stay;
  auto v = parse_value(w[2], r->bits());
  if (!v) return refuse(s, v.error + " (" + w[1] + ")"), Outcome::stay;
  write_register(m, *r, static_cast<uint16_t>(*v));
  return Outcome::stay;
}

Outcome add_breakpoint(Session& s, Breakpoint b) {
  Debugger& d = *s.debugger;
  // Numbers go up through the session and aren't given out again after a delete, so an ID noted
  // earlier can't come to mean another breakpoint.
  b.id = d.next_id++;
  // Done before the copy into the vector, so that the stored watch has its bytes for the first
  // comparison.
  if (b.kind == Breakpoint::watch) capture(s, b);
  d.breakpoints.push_back(b);
  std::fprintf(out(), "%s\n", hit_line(s, d.breakpoints.back()).c_str());
  return Outcome::stay;
}

// The count in w[i] when given, else `otherwise`; nothing after a refusal.
std::optional<uint64_t> count_arg(Session& s, const std::vector<std::string>& w, size_t i,
                                  uint64_t otherwise, uint64_t max = UINT32_MAX) {
  if (w.size() <= i) return otherwise;
  auto n = parse_count(w[i], max);
  if (!n) {
    refuse(s, n.error);
    return std::nullopt;
  }
  return *n;
}

// Must name every command for which execute can return Outcome::run, with its short form. One left
// out could try to run the guest on after it has failed.
bool is_resume(const std::string& c) {
  return c == "s" || c == "step" || c == "n" || c == "next" || c == "c" || c == "continue" ||
         c == "u" || c == "until" || c == "wait-output" || c == "wait-screen";
}

// Runs one command; Outcome::run when it lets the guest run on.
Outcome execute(Session& s, const std::vector<std::string>& w) {
  Debugger& d = *s.debugger;
  Machine& m = *s.machine;
  const std::string& cmd = w[0];
  // Parses an address and refuses it here when it's bad, so callers only have to stop when nothing
  // comes back.
  auto address = [&](const std::string& t) -> std::optional<Address> {
    auto a = parse_address(s.symbols, m, t);
    if (!a) {
      refuse(s, a.error);
      return std::nullopt;
    }
    return *a;
  };
  if (d.failure_status >= 0 && is_resume(cmd)) {
    refuse(s, "the run has ended: the machine can be looked at, and quit ends tty86-debug");
    return Outcome::stay;
  }
  if (cmd == "s" || cmd == "step") {
    if (!arity(s, w, 0, 1, "step [N]")) return Outcome::stay;
    auto n = count_arg(s, w, 1, 1, UINT64_MAX >> 1);
    if (!n) return Outcome::stay;
    // after_step counts this down: for "step 3" it goes 2, 1, 0, the third sets step_ended, and
    // before_step stops ahead of the fourth instruction.
    d.steps_left = *n;
    return Outcome::run;
  }
  if (cmd == "n" || cmd == "next") {
    if (!arity(s, w, 0, 0, "next")) return Outcome::stay;
    // An instruction that goes nowhere else, or a plain jump, is a single step. A jump must be one
    // too: the guest might never reach the instruction after it.
    if (!is_step_over(m.seg[CS].base + m.ip)) {
      d.steps_left = 1;
      return Outcome::run;
    }
    // The offset wraps at 64K within CS, as IP does, and the linear address below is made from the
    // wrapped value.
    uint16_t next = static_cast<uint16_t>(m.ip + length_at(s, m.seg[CS].selector, m.ip));
    d.run_to = Address{m.seg[CS].selector * 16u + next, true, m.seg[CS].selector, next};
    return Outcome::run;
  }
  if (cmd == "c" || cmd == "continue") {
    if (!arity(s, w, 0, 0, "continue")) return Outcome::stay;
    return Outcome::run;
  }
  if (cmd == "u" || cmd == "until") {
    if (!arity(s, w, 1, 1, "until ADDR")) return Outcome::stay;
    if (auto a = address(w[1])) {
      d.run_to = *a;
      return Outcome::run;
    }
    return Outcome::stay;
  }
  if (cmd == "b" || cmd == "break" || cmd == "tbreak") {
    if (!arity(s, w, 1, 1, "break ADDR")) return Outcome::stay;
    if (auto a = address(w[1])) {
      Breakpoint b{Breakpoint::code, 0, *a, 0, 0, 0, {}};
      b.temporary = cmd == "tbreak";
      add_breakpoint(s, b);
    }
    return Outcome::stay;
  }
  if (cmd == "break-int" || cmd == "bi") {
    if (!arity(s, w, 1, 2, "break-int N [AH], in hex")) return Outcome::stay;
    auto number = parse_value(w[1], 8);
    if (!number) return refuse(s, number.error), Outcome::stay;
    int ah = -1;
    if (w.size() == 3) {
      auto v = parse_value(w[2], 8);
      if (!v) return refuse(s, v.error), Outcome::stay;
      // Both numbers are read as hex: "break-int 21 4c" stops at INT 21h with AH at 4Ch. Without
      // the second, -1 stays and any AH matches.
      ah = static_cast<int>(*v);
    }
    return add_breakpoint(
        s, Breakpoint{Breakpoint::interrupt, 0, {}, 0, static_cast<int>(*number), ah, {}});
  }
  if (cmd == "watch" || cmd == "w") {
    if (!arity(s, w, 1, 2, "watch ADDR [LEN]")) return Outcome::stay;
    auto a = address(w[1]);
    if (!a) return Outcome::stay;
    auto n = count_arg(s, w, 2, 1, 0x10000);
    if (!n) return Outcome::stay;
    uint32_t length = static_cast<uint32_t>(*n);
    // A range that would run past the end of memory is cut there, so that capture and after_step
    // read only the machine's own bytes.
    if (a->linear + length > memory_size) length = memory_size - a->linear;
    return add_breakpoint(s, Breakpoint{Breakpoint::watch, 0, *a, length, 0, 0, {}});
  }
  if (cmd == "delete" || cmd == "d" || cmd == "disable" || cmd == "enable") {
    // Only `delete` and `d` may come without an ID, meaning all breakpoints. The length tells them
    // from `disable`, which also starts with d but has 7 letters.
    if (!arity(s, w, cmd[0] == 'd' && cmd.size() <= 6 ? 0 : 1, 1,
               "delete [ID], disable ID, enable ID"))
      return Outcome::stay;
    if (w.size() == 1) {
      d.breakpoints.clear();
      return Outcome::stay;
    }
    auto id = parse_count(w[1], INT32_MAX);
    Breakpoint* b = id ? find_breakpoint(d, static_cast<int>(*id)) : nullptr;
    if (b == nullptr) return refuse(s, "no breakpoint " + w[1]), Outcome::stay;
    if (cmd == "disable") {
      b->enabled = false;
    } else if (cmd == "enable") {
      b->enabled = true;
      // Memory may have changed while the watch was disabled. Taking the bytes afresh makes it
      // report only what changes from now on.
      if (b->kind == Breakpoint::watch) capture(s, *b);
    } else {
      // The number is copied because `b` points into the vector, whose elements move while
      // erase_if works.
      int gone = b->id;
      std::erase_if(d.breakpoints, [gone](const Breakpoint& x) { return x.id == gone; });
    }
    return Outcome::stay;
  }
  if (cmd == "info" || cmd == "i") {
    if (!arity(s, w, 0, 0, "info")) return Outcome::stay;
    if (d.breakpoints.empty()) std::fprintf(out(), "no breakpoints\n");
    for (const Breakpoint& b : d.breakpoints) {
      std::fprintf(out(), "%d: %s%s, %llu hit%s%s\n", b.id, b.temporary ? "once at " : "",
                   describe(s, b).c_str(), static_cast<unsigned long long>(b.hits),
                   b.hits == 1 ? "" : "s", b.enabled ? "" : ", disabled");
    }
    return Outcome::stay;
  }
  if (cmd == "r" || cmd == "regs") {
    if (!arity(s, w, 0, 0, "regs")) return Outcome::stay;
    write_registers(m, out());
    return Outcome::stay;
  }
  if (cmd == "set") return set(s, w);
  if (cmd == "x") {
    if (!arity(s, w, 1, 2, "x ADDR [LEN]")) return Outcome::stay;
    auto a = address(w[1]);
    if (!a) return Outcome::stay;
    auto n = count_arg(s, w, 2, 128, 0x10000);
    if (n) show_memory(s, *a, static_cast<uint32_t>(*n));
    return Outcome::stay;
  }
  if (cmd == "dis") {
    if (!arity(s, w, 0, 2, "dis [ADDR [N]]")) return Outcome::stay;
    if (w.size() == 1) {
      disassemble_around(s);
      return Outcome::stay;
    }
    auto a = address(w[1]);
    if (!a) return Outcome::stay;
    auto count = count_arg(s, w, 2, 8, 0x10000);
    if (!count) return Outcome::stay;
    // A linear address is shown in CS when it lies in its window.
    uint32_t cs_base = m.seg[CS].selector * 16u;
    // With CS at 1000h the window is 10000h to 1FFFFh: linear 10123 is shown as 1000:0123. Linear
    // 25678 lies outside it and becomes 2567:0008, the form with the smallest offset.
    bool in_cs = a->linear >= cs_base && a->linear - cs_base <= 0xFFFF;
    uint16_t seg = a->has_pair ? a->segment
                   : in_cs     ? m.seg[CS].selector
                               : static_cast<uint16_t>(a->linear >> 4);
    uint16_t off = a->has_pair ? a->offset
                   : in_cs     ? static_cast<uint16_t>(a->linear - cs_base)
                               : static_cast<uint16_t>(a->linear & 15);
    disassemble(s, seg, off, *count);
    return Outcome::stay;
  }
  if (cmd == "stack") {
    if (!arity(s, w, 0, 1, "stack [N]")) return Outcome::stay;
    if (auto n = count_arg(s, w, 1, 8, 0x8000)) show_stack(m, *n);
    return Outcome::stay;
  }
  if (cmd == "history") {
    if (!arity(s, w, 0, 1, "history [N]")) return Outcome::stay;
    if (auto n = count_arg(s, w, 1, history_length, history_length)) {
      write_history(s, *n, out());
      write_transfers(s, out());
    }
    return Outcome::stay;
  }
  if (cmd == "screen") {
    if (!arity(s, w, 0, 1, "screen [FILE]")) return Outcome::stay;
    if (w.size() == 1) {
      std::fputs(screen_text(m).c_str(), out());
      return Outcome::stay;
    }
    std::string error = write_screen_file(s, w[1]);
    if (!error.empty()) {
      std::fprintf(out(), "%s\n", error.c_str());
      // A screen file that can't be written ends the run with status 1, at the prompt as well as
      // in a script.
      end_run(s, 1);
    }
    return Outcome::stay;
  }
  if (cmd == "wait-output") return start_wait(s, w, Wait::output);
  if (cmd == "wait-screen") return start_wait(s, w, Wait::screen);
  if (cmd == "type") {
    if (!arity(s, w, 1, 1, "type TEXT")) return Outcome::stay;
    auto keys = parse_keys(w[1]);
    if (!keys) return refuse(s, keys.error), Outcome::stay;
    host_of(s).type_keys(*keys);
    return Outcome::stay;
  }
  if (cmd == "expect") return expect(s, w);
  if (cmd == "expect-screen") return expect_screen(s, w);
  if (cmd == "q" || cmd == "quit") {
    if (!arity(s, w, 0, 1, "quit [N]")) return Outcome::stay;
    // After a failure, a plain `quit` keeps the failure's status, so that looking at the machine
    // doesn't turn a failed run into a good one. A number given with the command takes precedence.
    int status = d.failure_status >= 0 ? d.failure_status : 0;
    if (w.size() == 2) {
      auto n = w[1] == "0" ? Parse<uint64_t>{0, ""} : parse_count(w[1], 255);
      if (!n) return refuse(s, "not an exit status (0-255): " + w[1]), Outcome::stay;
      status = static_cast<int>(*n);
    }
    end_run(s, status);
  }
  if (cmd == "h" || cmd == "help") {
    std::fputs(help_text, out());
    return Outcome::stay;
  }
  refuse(s, "unknown command: " + cmd + " (help lists them)");
  return Outcome::stay;
}

std::string trimmed(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// The next command line, from the file and then the terminal; false when there is none.
bool next_command(Session& s, std::string& line) {
  Debugger& d = *s.debugger;
  // Cleared first, so that a line from the terminal never carries the place of the last line from
  // the file.
  d.where.clear();
  if (d.commands != nullptr) {
    char buf[4096];
    if (std::fgets(buf, sizeof buf, d.commands) != nullptr) {
      ++d.line_number;
      line = trimmed(buf);
      d.where = s.options.commands_file + ":" + std::to_string(d.line_number) + ": ";
      std::fprintf(out(), "(tty86-debug) %s\n", line.c_str());
      // The end of the file is known with its last line: no stop after it has commands.
      int next = std::fgetc(d.commands);
      // Closing the file already with its last line lets commands_to_come say no while that line's
      // own command runs. If it is `continue`, a guest that waits for a key then sees that no
      // `type` can follow. One character of look-ahead is all that ungetc has to put back.
      if (next == EOF) {
        std::fclose(d.commands);
        d.commands = nullptr;
        d.commands_ended = true;
      } else {
        std::ungetc(next, d.commands);
      }
      return true;
    }
    // Reached when the file gives no line at all, as when it is empty, since otherwise its last
    // line has closed it above.
    std::fclose(d.commands);
    d.commands = nullptr;
    d.commands_ended = true;
  }
  if (d.el == nullptr) return false;
  int count = 0;
  const char* got = el_gets(d.el, &count);
  // The end of input at the prompt. In stop() the guest then runs on, and in post_mortem the run
  // ends.
  if (got == nullptr) return false;
  line = trimmed(got);
  if (!line.empty()) {
    HistEvent ev;
    history(d.hist, &ev, H_ENTER, line.c_str());
  }
  return true;
}

// A stop: the guest's output so far and its screen are out of the way, then why and where,
// then commands until one runs the guest on. The terminal is the user's meanwhile, and the
// guest's again afterwards.
// `is_break`: a breakpoint's stop, which ends the run once no commands are left; the other
// stops (a step that ended, a wait that was met) then let the run go on.
void stop(Session& s, const std::string& why, bool is_break = true) {
  Debugger& d = *s.debugger;
  Machine& m = *s.machine;
  DebugHost& host = host_of(s);
  // After a failure this is false even with no commands left, because of the last condition.
  bool no_commands = d.commands == nullptr && d.el == nullptr && d.failure_status < 0;
  if (no_commands && !is_break) {
    d.steps_left = 0;
    d.step_ended = false;
    d.run_to.reset();
    return;
  }
  bool after_file = no_commands && d.commands_ended;
  // Whatever the last command set to end its run is dropped at every stop, whichever reason came
  // first. A `next` cut short by a breakpoint doesn't stop later at its old target.
  d.steps_left = 0;
  d.step_ended = false;
  d.run_to.reset();
  write_pending(s);
  host.flush_output();
  host.pause_screen();
  termios guest_mode{};
  // The guest's terminal mode is read afresh at each stop, so that what is put back includes the
  // break-in chord and any change since the last stop.
  bool terminal =
      d.has_user_mode && console_is_terminal() && tcgetattr(STDIN_FILENO, &guest_mode) == 0;
  if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &d.user_mode);
  if (host.mid_line() && isatty(STDOUT_FILENO) && isatty(STDERR_FILENO)) std::fputc('\n', out());
  if (!why.empty()) std::fprintf(out(), "%s\n", why.c_str());
  show_instruction(s, m.seg[CS].selector, m.ip, "=> ");
  // Once the commands have ended, a stop has no one to take it: the run ends.
  if (after_file) {
    std::fprintf(out(), "no more commands: the run ends with status 5\n");
    end_run(s, 5);
  }
  std::string line;
  bool resumed = false;
  while (!resumed && next_command(s, line)) {
    auto words = split_words(line);
    if (!words) {
      refuse(s, words.error);
      continue;
    }
    // Blank lines and lines that start with # do nothing, so a command file can have comments.
    if (words->empty() || (*words)[0][0] == '#') continue;
    resumed = execute(s, *words) == Outcome::run;
  }
  d.where.clear();
  // No more commands: the run goes on as after continue.
  if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &guest_mode);
  std::fflush(out());
  // Comes after the terminal mode is back and the debugger's lines are out, so that the guest's
  // screen is drawn again over a terminal in the guest's mode.
  host.resume_screen();
}

}  // namespace

// Returns an empty string when the debugger is ready, else the message for the user.
std::string start_debugger(Session& s) {
  Debugger& d = *s.debugger;
  const Options& o = s.options;
  // The mode is read here, before the guest runs, and stop() puts it on the terminal while
  // commands are typed.
  d.has_user_mode = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &d.user_mode) == 0;
  // Without a file or the terminal there are no commands from the start.
  d.commands_ended = o.commands_file.empty() && !o.debug;
  if (!o.commands_file.empty()) {
    std::string error;
    d.commands = open_to_read(o.commands_file, error);
    if (d.commands == nullptr) return error;
  }
  if (o.debug) {
    // The prompt has the terminal itself and not standard input, which stays free to feed the
    // guest from a pipe or file.
    d.tty = std::fopen("/dev/tty", "r+");
    if (d.tty == nullptr) return "--debug needs a terminal (/dev/tty); use --commands";
    d.el = el_init("tty86-debug", d.tty, d.tty, stderr);
    d.hist = history_init();
    HistEvent ev;
    history(d.hist, &ev, H_SETSIZE, 500);
    el_set(d.el, EL_PROMPT, prompt);
    el_set(d.el, EL_EDITOR, "emacs");
    el_set(d.el, EL_HIST, history, d.hist);
  }
  return "";
}

// The signal is caught even when there is no console terminal, so an interrupt sent from elsewhere
// breaks in too. The chord replaces the usual interrupt character, so Ctrl+C no longer raises the
// signal and can reach the guest as a key.
void arm_break_chord() {
  struct sigaction action {};
  action.sa_handler = request_break;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  termios t{};
  if (console_is_terminal() && tcgetattr(STDIN_FILENO, &t) == 0) {
    t.c_cc[VINTR] = break_chord;
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
  }
}

void stop_debugger(Session& s) {
  Debugger& d = *s.debugger;
  // The editor goes first, as it still uses the history and the terminal's stream, which are
  // closed after it. The reset at the end clears the pointers, so a second call closes nothing
  // twice.
  if (d.el != nullptr) el_end(d.el);
  if (d.hist != nullptr) history_end(d.hist);
  if (d.tty != nullptr) std::fclose(d.tty);
  if (d.commands != nullptr) std::fclose(d.commands);
  d = Debugger{};
}

namespace {

// A breakpoint's stop: counted, and a temporary one deleted.
void hit(Session& s, Breakpoint& b, const std::string& why) {
  ++b.hits;
  if (b.temporary) {
    // Copied for the same reason as in `delete`. After the erase `b` may be another breakpoint or
    // none, so it isn't used again; `why` was built by the caller beforehand.
    int id = b.id;
    std::erase_if(s.debugger->breakpoints, [id](const Breakpoint& x) { return x.id == id; });
  }
  stop(s, why);
}

// An INT 3 whose vector is still the start-up one (0000:0003), under --int3-breaks.
bool at_int3_break(const Machine& m) {
  // Vector 3 lies at 3 * 4 = 12, its offset first and its segment at 14. Once a guest has put its
  // own handler there the test fails, and its INT 3 runs as usual.
  return m.seg[CS].base[m.ip] == 0xCC && load_word(m.mem + 12) == 3 && load_word(m.mem + 14) == 0;
}

// Stops for what came since the last look: the break-in chord (its report `chord`), a stop
// raised inside a step (a breakpoint on an interrupt, a failure), or a wait that was met.
bool stop_for_what_came(Session& s, const char* chord) {
  Debugger& d = *s.debugger;
  if (break_requested) {
    // Cleared before the stop, so that a chord that comes while commands are read isn't lost but
    // makes a stop of its own.
    break_requested = 0;
    stop(s, chord);
    return true;
  }
  if (!d.raised.empty()) {
    // Taken out and cleared first, so that the same report can't cause a second stop when the
    // guest runs on.
    std::string why = d.raised;
    d.raised.clear();
    stop(s, why);
    return true;
  }
  if (d.wait_met) {
    d.wait_met = false;
    stop(s, "", false);
    return true;
  }
  return false;
}

}  // namespace

// Makes at most one stop for each call and returns after it, since the commands may have moved
// CS:IP or changed the breakpoints. What was raised by the step before comes ahead of the tests on
// the address.
void before_step(Session& s) {
  Debugger& d = *s.debugger;
  Machine& m = *s.machine;
  if (d.stop_at_start) {
    d.stop_at_start = false;
    // Armed before the first stop, so that the guest's mode which stop() saves and puts back
    // already has the chord.
    arm_break_chord();
    stop(s, "stopped at the start", false);
    return;
  }
  if (stop_for_what_came(s, "stopped by the break-in chord")) return;
  // Looked at once in 1024 steps, because reading the whole screen before each instruction would
  // be slow. A text that shows only briefly between two looks can be missed.
  if (d.wait.kind != Wait::none && (s.steps & 1023) == 0 && check_wait(s, true)) {
    stop(s, "", false);
    return;
  }
  if (d.step_ended) {
    d.step_ended = false;
    stop(s, "", false);
    return;
  }
  if (d.run_to && at_address(m, *d.run_to)) {
    stop(s, "stopped", false);
    return;
  }
  if (s.options.int3_breaks && at_int3_break(m)) {
    // The INT 3 is stepped over, as the breakpoint it stands for.
    char why[64];
    std::snprintf(why, sizeof why, "INT 3 at %04x:%04x", m.seg[CS].selector, m.ip);
    // IP moves on before the stop, so the arrow and the registers show the instruction after the
    // INT 3, and the INT 3 itself never runs.
    m.ip = static_cast<uint16_t>(m.ip + 1);
    stop(s, why);
    return;
  }
  for (Breakpoint& b : d.breakpoints) {
    if (!b.enabled) continue;
    if (b.kind == Breakpoint::code && at_address(m, b.address)) {
      hit(s, b, hit_line(s, b));
      // The return is needed: stop() runs commands that can add or delete breakpoints, which would
      // leave this loop walking a vector that has changed.
      return;
    }
    if (b.kind == Breakpoint::interrupt) {
      // INT n, INT3 and INTO (when it traps) are met before they run.
      const uint8_t* c = m.seg[CS].base + m.ip;
      c += prefix_length(c);
      // Gives the number of the interrupt about to be raised, or -1, which no breakpoint has: CD
      // 21 gives 21h, CC gives 3, and CE gives 4 only with the overflow flag set, as INTO does
      // nothing otherwise.
      int n = c[0] == 0xCD ? c[1] : c[0] == 0xCC ? 3 : (c[0] == 0xCE && m.OF) ? 4 : -1;
      if (n == b.number && (b.ah < 0 || b.ah == byte_reg(m, AH))) {
        hit(s, b, hit_line(s, b));
        return;
      }
    }
  }
}

// Called by DebugHost::read_key when a signal ends its poll(). Other signals end it too, so
// without the mark this does nothing and the wait goes on.
void break_in_wait(Session& s) {
  if (!break_requested) return;
  break_requested = 0;
  stop(s, "stopped by the break-in chord while the guest waits for a key");
}

void after_step(Session& s) {
  Debugger& d = *s.debugger;
  // Zero means that no count is under way, so it is tested before the decrement, which would
  // otherwise wrap to a huge number.
  if (d.steps_left != 0 && --d.steps_left == 0) d.step_ended = true;
  for (Breakpoint& b : d.breakpoints) {
    if (b.kind != Breakpoint::watch || !b.enabled) continue;
    const uint8_t* now = s.machine->mem + b.address.linear;
    // Compares values, not accesses: a write that leaves the same bytes as before isn't noticed.
    if (std::memcmp(b.seen.data(), now, b.length) != 0) {
      // The newest entry in the history is the instruction that has just run, the one that made
      // the change.
      const Executed& e = s.history[(s.recorded - 1) & (history_length - 1)];
      uint32_t shown = std::min<uint32_t>(b.length, 16);
      // Built before capture, which overwrites the old bytes. At most 16 are shown, so a change
      // further on in a long range stops the guest without being visible in the line.
      std::string change = hex_bytes(b.seen.data(), shown) + " -> " + hex_bytes(now, shown);
      capture(s, b);
      ++b.hits;
      d.raised =
          hit_line(s, b) + " changed by " + hex(e.cs, 4) + ":" + hex(e.ip, 4) + ": " + change;
      return;
    }
  }
}

void interrupt_breakpoints(Session& s, uint8_t n) {
  Debugger& d = *s.debugger;
  // A report is already waiting for its stop. Keeping the first one means that the stop names what
  // came first, and later breakpoints aren't counted for a stop they didn't cause.
  if (!d.raised.empty()) return;
  for (Breakpoint& b : d.breakpoints) {
    if (b.kind == Breakpoint::interrupt && b.enabled && b.number == n &&
        (b.ah < 0 || b.ah == byte_reg(*s.machine, AH))) {
      ++b.hits;
      d.raised = hit_line(s, b) + " raised";
      return;
    }
  }
}

void debugger_idle(Session& s) {
  Debugger& d = *s.debugger;
  Machine& m = *s.machine;
  // before_step isn't reached while the guest is halted, so the chord, raised reports and met
  // waits are looked for here as well.
  if (stop_for_what_came(s, "stopped by the break-in chord while the guest waits")) return;
  if (d.wait.kind != Wait::none) {
    if (check_wait(s, true)) stop(s, "", false);
    return;
  }
  // The guest waits in INT 16h for a key that only a command can type.
  DebugHost& host = host_of(s);
  // Service 16h at 0000:0016 is the guest waiting for a key. With standard input ended and nothing
  // queued by `type`, the wait would last for good, so the commands get their turn. The test for
  // commands to come keeps this from stopping again and again when nobody is left to type.
  if (m.halted && m.seg[CS].selector == 0 && m.ip == 0x16 && commands_to_come(s) &&
      !host.key_waiting() && host.standard_input_ended()) {
    stop(s, "the guest waits for a key, and standard input has ended", false);
  }
}

void note_output(Session& s, uint8_t byte) {
  Debugger& d = *s.debugger;
  d.output += static_cast<char>(byte);
  if (d.wait.kind == Wait::output) {
    const std::string& t = d.wait.text;
    // Only the end of the output needs a look, since start_wait has already searched what was
    // there before and each later byte passes through here.
    if (d.output.size() >= t.size() &&
        d.output.compare(d.output.size() - t.size(), t.size(), t) == 0) {
      end_wait(d);
      // This runs in the middle of the guest's output, where the machine can't be stopped, so a
      // mark is left for stop_for_what_came.
      d.wait_met = true;
    }
  } else if (d.output.size() > output_kept) {
    // Cutting down to half, not to the limit, keeps the erase rare: past 1 MiB the last 512 KiB
    // stay, and as much again must be printed before the next cut. While a wait for output runs
    // nothing is cut.
    d.output.erase(0, d.output.size() - output_kept / 2);
  }
}

bool commands_to_come(Session& s) {
  const Debugger& d = *s.debugger;
  // DebugHost asks this before it tells the guest that its input has ended. After a failure the
  // guest runs no more, so the answer is no even with commands left.
  return d.failure_status < 0 && (d.commands != nullptr || d.el != nullptr);
}

void post_mortem(Session& s, int status) {
  Debugger& d = *s.debugger;
  // From here on execute refuses the commands that would run the guest, and a plain `quit` ends
  // with this status.
  d.failure_status = status;
  d.wait = Wait{};
  d.wait_met = false;
  d.raised.clear();
  // The failure line and the dump have been written: the commands look at the machine.
  std::string line;
  while (next_command(s, line)) {
    auto words = split_words(line);
    if (!words) {
      refuse(s, words.error);
      continue;
    }
    if (words->empty() || (*words)[0][0] == '#') continue;
    // The outcome is dropped, since nothing can run on. The loop ends when the commands do, or
    // inside `quit`.
    execute(s, *words);
  }
  end_run(s, status);
}

}  // namespace tty86::debug
