#include "debug/debugger.h"

#include <histedit.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "debug/debug_host.h"
#include "debug/session.h"
#include "host/console.h"

namespace tty86::debug {

namespace {

// The break-in chord: Ctrl+] on the guest's terminal, made its interrupt character, or an
// interrupt signal from elsewhere. A signal handler can only leave a mark for the run loop.
volatile sig_atomic_t break_requested = 0;
void request_break(int) { break_requested = 1; }
constexpr cc_t break_chord = 0x1D;  // Ctrl+]

const char* prompt(EditLine*) { return "(tty86-debug) "; }

constexpr const char* help_text =
    "step [N] (s)       run N instructions (1), into calls and interrupts\n"
    "next (n)           run to the instruction after this one (over CALL, INT, LOOP)\n"
    "continue (c)       run to the next breakpoint or the end\n"
    "until ADDR (u)     run to ADDR\n"
    "break ADDR (b)     stop at CS:IP = SEG:OFF, or at a linear address or label\n"
    "break-int N [AH]   stop at interrupt N (hex), with that AH only when given\n"
    "watch ADDR [LEN]   stop after a step that changes LEN bytes (1) from ADDR\n"
    "delete [ID]        delete breakpoint ID, or all of them\n"
    "info (i)           list the breakpoints\n"
    "regs (r)           show the registers and flags\n"
    "set REG VALUE      set a register (ax..di, cs ds es ss, ip, flags) or a flag (cf..of)\n"
    "x ADDR [LEN]       show LEN bytes (128) from ADDR as hex and text\n"
    "dis [ADDR [N]]     disassemble N instructions (8) from ADDR, or around CS:IP\n"
    "stack [N]          show N words (8) from SS:SP\n"
    "quit (q)           end the run with exit status 1\n"
    "ADDR: SEG:OFF in hex, a label (+N), or a linear address in hex. Ctrl+] breaks in.\n";

std::FILE* out() { return stderr; }

// The instruction at cs:ip as the stop shows it, with "=>" for the one about to run.
void show_instruction(Session& s, uint16_t cs, uint16_t ip, const char* mark) {
  std::string text = instruction_text(s, cs, ip, s.machine->mem + cs * 16u + ip, 16);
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

void show_registers(Machine& m) { write_registers(m, out()); }

void disassemble(Session& s, uint16_t cs, uint16_t ip, int n) {
  for (int i = 0; i < n; ++i) {
    show_instruction(
        s, cs, ip,
        i == 0 && cs == s.machine->seg[CS].selector && ip == s.machine->ip ? "=> " : "   ");
    ip = static_cast<uint16_t>(ip + length_at(s, cs, ip));
  }
}

// The last few instructions run, then CS:IP and what follows it.
void disassemble_around(Session& s) {
  uint64_t before = std::min<uint64_t>(s.steps, 3);
  for (uint64_t i = s.steps - before; i < s.steps; ++i) {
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

void show_stack(Machine& m, int n) {
  for (int i = 0; i < n; ++i) {
    uint16_t sp = static_cast<uint16_t>(m.regs[SP] + 2 * i);
    std::fprintf(out(), "%04x:%04x  %04x\n", m.seg[SS].selector, sp,
                 load_word(m.seg[SS].base + sp));
  }
}

std::string describe(const Breakpoint& b) {
  switch (b.kind) {
    case Breakpoint::code:
      return b.address.has_pair ? hex(b.address.segment, 4) + ":" + hex(b.address.offset, 4)
                                : "linear " + hex(b.address.linear, 5);
    case Breakpoint::interrupt:
      return "int " + hex(b.number, 2) + (b.ah >= 0 ? " ah=" + hex(b.ah, 2) : "");
    case Breakpoint::watch:
      return "watch linear " + hex(b.address.linear, 5) + "-" +
             hex(b.address.linear + b.length - 1, 5);
  }
  return "";
}

void capture(Session& s, Breakpoint& b) {
  const uint8_t* from = s.machine->mem + b.address.linear;
  b.seen.assign(from, from + b.length);
}

bool set_register(Machine& m, const std::string& name, uint32_t v) {
  for (unsigned r = 0; r < 8; ++r) {
    if (name == reg_names[r]) return m.regs[r] = static_cast<uint16_t>(v), true;
    if (name == byte_reg_names[r]) return byte_reg(m, r) = static_cast<uint8_t>(v), true;
  }
  for (unsigned r = 0; r < 4; ++r) {
    if (name == seg_names[r]) return load_segment(m, r, static_cast<uint16_t>(v)), true;
  }
  if (name == "ip") return m.ip = static_cast<uint16_t>(v), true;
  if (name == "flags") return unpack_flags(m, static_cast<uint16_t>(v)), true;
  for (const FlagBit& f : flag_bits) {
    if (name != f.name) continue;
    unsigned others = pack_flags(m) & ~(1u << f.bit);
    unpack_flags(m, static_cast<uint16_t>(others | (v != 0 ? 1u << f.bit : 0)));
    return true;
  }
  return false;
}

bool is_step_over(const uint8_t* code) {
  unsigned n = prefix_length(code);
  uint8_t op = code[n], reg = (code[n + 1] >> 3) & 7;
  return op == 0xE8 || op == 0x9A || op == 0xCC || op == 0xCD || op == 0xCE ||
         (op >= 0xE0 && op <= 0xE2) || (op == 0xFF && (reg == 2 || reg == 3));
}

// Runs one command; true when it lets the guest run on.
bool execute(Session& s, const std::string& line) {
  Debugger& d = *s.debugger;
  Machine& m = *s.machine;
  std::istringstream words(line);
  std::string cmd, a1, a2;
  words >> cmd >> a1 >> a2;
  auto address = [&](const std::string& t) -> std::optional<Address> {
    auto a = parse_address(s.symbols, t);
    if (!a) std::fprintf(out(), "not an address: %s\n", t.c_str());
    return a;
  };
  if (cmd.empty() || cmd[0] == '#') return false;
  if (cmd == "s" || cmd == "step") {
    uint64_t count = a1.empty() ? 1 : std::strtoull(a1.c_str(), nullptr, 10);
    d.steps_left = count == 0 ? 1 : count;
    return true;
  }
  if (cmd == "n" || cmd == "next") {
    if (!is_step_over(m.seg[CS].base + m.ip)) {
      d.steps_left = 1;
      return true;
    }
    uint16_t next = static_cast<uint16_t>(m.ip + length_at(s, m.seg[CS].selector, m.ip));
    d.run_to = Address{m.seg[CS].selector * 16u + next, true, m.seg[CS].selector, next};
    return true;
  }
  if (cmd == "c" || cmd == "continue") return true;
  if (cmd == "u" || cmd == "until") {
    if (auto a = address(a1)) {
      d.run_to = *a;
      return true;
    }
    return false;
  }
  if (cmd == "b" || cmd == "break") {
    if (auto a = address(a1)) {
      d.breakpoints.push_back({Breakpoint::code, d.next_id++, *a, 0, 0, 0, {}});
      std::fprintf(out(), "breakpoint %d: %s\n", d.breakpoints.back().id,
                   describe(d.breakpoints.back()).c_str());
    }
    return false;
  }
  if (cmd == "break-int" || cmd == "bi") {
    auto number = parse_hex(a1, 0xFF);
    auto ah = a2.empty() ? std::nullopt : parse_hex(a2, 0xFF);
    if (!number || (!a2.empty() && !ah)) {
      std::fprintf(out(), "usage: break-int N [AH], in hex\n");
      return false;
    }
    d.breakpoints.push_back({Breakpoint::interrupt,
                             d.next_id++,
                             {},
                             0,
                             static_cast<int>(*number),
                             ah ? static_cast<int>(*ah) : -1,
                             {}});
    std::fprintf(out(), "breakpoint %d: %s\n", d.breakpoints.back().id,
                 describe(d.breakpoints.back()).c_str());
    return false;
  }
  if (cmd == "watch" || cmd == "w") {
    auto a = address(a1);
    if (!a) return false;
    std::optional<uint32_t> given = a2.empty() ? 1 : parse_hex(a2, 0x10000);
    if (!given || *given == 0) {
      std::fprintf(out(), "usage: watch ADDR [LEN], LEN in hex\n");
      return false;
    }
    uint32_t length = *given;
    if (a->linear + length > memory_size) length = memory_size - a->linear;
    Breakpoint b{Breakpoint::watch, d.next_id++, *a, length, 0, 0, {}};
    capture(s, b);
    d.breakpoints.push_back(b);
    std::fprintf(out(), "breakpoint %d: %s\n", b.id, describe(b).c_str());
    return false;
  }
  if (cmd == "delete" || cmd == "d") {
    if (a1.empty()) {
      d.breakpoints.clear();
    } else {
      int id = std::atoi(a1.c_str());
      std::erase_if(d.breakpoints, [id](const Breakpoint& b) { return b.id == id; });
    }
    return false;
  }
  if (cmd == "info" || cmd == "i") {
    if (d.breakpoints.empty()) std::fprintf(out(), "no breakpoints\n");
    for (const Breakpoint& b : d.breakpoints) {
      std::fprintf(out(), "%d: %s\n", b.id, describe(b).c_str());
    }
    return false;
  }
  if (cmd == "r" || cmd == "regs") {
    show_registers(m);
    return false;
  }
  if (cmd == "set") {
    auto value = parse_hex(a2, 0xFFFFFFFF);
    if (!value || !set_register(m, a1, *value)) {
      std::fprintf(out(), "usage: set REG VALUE, VALUE in hex\n");
    }
    return false;
  }
  if (cmd == "x") {
    uint32_t length = parse_hex(a2, 0x10000).value_or(128);
    if (auto a = address(a1)) show_memory(s, *a, length);
    return false;
  }
  if (cmd == "dis") {
    if (a1.empty()) {
      disassemble_around(s);
    } else if (auto a = address(a1)) {
      uint32_t count = 8;
      if (!a2.empty()) count = static_cast<uint32_t>(std::strtoul(a2.c_str(), nullptr, 10));
      // A linear address is shown in CS when it lies in its window.
      uint32_t cs_base = m.seg[CS].selector * 16u;
      bool in_cs = a->linear >= cs_base && a->linear - cs_base <= 0xFFFF;
      uint16_t seg = a->has_pair ? a->segment
                     : in_cs     ? m.seg[CS].selector
                                 : static_cast<uint16_t>(a->linear >> 4);
      uint16_t off = a->has_pair ? a->offset
                     : in_cs     ? static_cast<uint16_t>(a->linear - cs_base)
                                 : static_cast<uint16_t>(a->linear & 15);
      disassemble(s, seg, off, static_cast<int>(count));
    }
    return false;
  }
  if (cmd == "stack") {
    show_stack(m, a1.empty() ? 8 : std::atoi(a1.c_str()));
    return false;
  }
  if (cmd == "q" || cmd == "quit") {
    stop_debugger(s);
    std::exit(finish(s, 1));
  }
  if (cmd == "h" || cmd == "help") {
    std::fputs(help_text, out());
    return false;
  }
  std::fprintf(out(), "unknown command: %s (help lists them)\n", cmd.c_str());
  return false;
}

// The next command line, from the file and then the terminal; false when there is none.
bool next_command(Debugger& d, std::string& line) {
  if (d.commands != nullptr) {
    char buf[1024];
    if (std::fgets(buf, sizeof buf, d.commands) != nullptr) {
      line = buf;
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      std::fprintf(out(), "(tty86-debug) %s\n", line.c_str());
      return true;
    }
    std::fclose(d.commands);
    d.commands = nullptr;
  }
  if (d.el == nullptr) return false;
  int count = 0;
  const char* got = el_gets(d.el, &count);
  if (got == nullptr) return false;
  line = got;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (!line.empty()) {
    HistEvent ev;
    history(d.hist, &ev, H_ENTER, line.c_str());
  }
  return true;
}

// A stop: says why and where, then takes commands until one runs the guest on. The terminal
// is the user's meanwhile, and the guest's again afterwards.
void stop(Session& s, const std::string& why) {
  Debugger& d = *s.debugger;
  Machine& m = *s.machine;
  d.steps_left = 0;
  d.step_ended = false;
  d.run_to.reset();
  write_pending(s);
  if (!why.empty()) std::fprintf(out(), "%s\n", why.c_str());
  show_instruction(s, m.seg[CS].selector, m.ip, "=> ");
  m.host->flush_output();
  termios guest_mode{};
  bool terminal =
      d.has_user_mode && console_is_terminal() && tcgetattr(STDIN_FILENO, &guest_mode) == 0;
  if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &d.user_mode);
  std::string line;
  bool resumed = false;
  while (!resumed && next_command(d, line)) resumed = execute(s, line);
  // No more commands: the run goes on as after continue.
  if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &guest_mode);
  std::fflush(out());
}

}  // namespace

std::string start_debugger(Session& s) {
  Debugger& d = *s.debugger;
  const Options& o = s.options;
  d.has_user_mode = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &d.user_mode) == 0;
  if (!o.commands_file.empty()) {
    d.commands = std::fopen(o.commands_file.c_str(), "r");
    if (d.commands == nullptr) return "can not open commands: " + o.commands_file;
  }
  if (o.debug) {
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
  if (d.el != nullptr) el_end(d.el);
  if (d.hist != nullptr) history_end(d.hist);
  if (d.tty != nullptr) std::fclose(d.tty);
  if (d.commands != nullptr) std::fclose(d.commands);
  d = Debugger{};
}

void before_step(Session& s) {
  Debugger& d = *s.debugger;
  Machine& m = *s.machine;
  if (d.stop_at_start) {
    d.stop_at_start = false;
    arm_break_chord();
    stop(s, "stopped at the start");
    return;
  }
  if (break_requested) {
    break_requested = 0;
    stop(s, "stopped by the break-in chord");
    return;
  }
  if (!d.raised.empty()) {
    std::string why = d.raised;
    d.raised.clear();
    stop(s, why);
    return;
  }
  if (d.step_ended) {
    d.step_ended = false;
    stop(s, "");
    return;
  }
  if (d.run_to && at_address(m, *d.run_to)) {
    stop(s, "stopped");
    return;
  }
  for (const Breakpoint& b : d.breakpoints) {
    if (b.kind == Breakpoint::code && at_address(m, b.address)) {
      stop(s, "breakpoint " + std::to_string(b.id) + ": " + describe(b));
      return;
    }
    if (b.kind == Breakpoint::interrupt) {
      // INT n, INT3 and INTO (when it traps) are met before they run.
      const uint8_t* c = m.seg[CS].base + m.ip;
      c += prefix_length(c);
      int n = c[0] == 0xCD ? c[1] : c[0] == 0xCC ? 3 : (c[0] == 0xCE && m.OF) ? 4 : -1;
      if (n == b.number && (b.ah < 0 || b.ah == byte_reg(m, AH))) {
        stop(s, "breakpoint " + std::to_string(b.id) + ": " + describe(b));
        return;
      }
    }
  }
}

void break_in_wait(Session& s) {
  if (!break_requested) return;
  break_requested = 0;
  stop(s, "stopped by the break-in chord while the guest waits for a key");
}

void after_step(Session& s) {
  Debugger& d = *s.debugger;
  if (d.steps_left != 0 && --d.steps_left == 0) d.step_ended = true;
  for (Breakpoint& b : d.breakpoints) {
    if (b.kind != Breakpoint::watch) continue;
    if (std::memcmp(b.seen.data(), s.machine->mem + b.address.linear, b.length) != 0) {
      capture(s, b);
      const Executed& e = s.history[(s.steps - 1) & (history_length - 1)];
      d.raised = "breakpoint " + std::to_string(b.id) + ": " + describe(b) + " changed by " +
                 hex(e.cs, 4) + ":" + hex(e.ip, 4);
      return;
    }
  }
}

void interrupt_breakpoints(Session& s, uint8_t n) {
  Debugger& d = *s.debugger;
  if (!d.raised.empty()) return;
  for (const Breakpoint& b : d.breakpoints) {
    if (b.kind == Breakpoint::interrupt && b.number == n &&
        (b.ah < 0 || b.ah == byte_reg(*s.machine, AH))) {
      d.raised = "breakpoint " + std::to_string(b.id) + ": " + describe(b) + " raised";
      return;
    }
  }
}

}  // namespace tty86::debug
