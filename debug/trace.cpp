// The trace lines and the state dump: what the guest ran, what it changed, what it asked of
// the native services.
#include <algorithm>
#include <cstdio>
#include <string>

#include "bios/bios.h"
#include "bios/hooks.h"
#include "bios/service_table.h"
#include "debug/session.h"

namespace tty86::debug {

namespace {

// What a step changed: the registers and segments, then the flags, as name=value.
std::string changes(const RegisterView& a, const RegisterView& b) {
  std::string out;
  // The numbers put ax, bx, cx, dx in reading order, which is not their order in reg_names. IP is
  // in the view but is not compared, as it moves on with nearly every step.
  for (int r : {0, 3, 1, 2, 4, 5, 6, 7}) {
    if (a.regs[r] != b.regs[r]) out += std::string(" ") + reg_names[r] + "=" + hex(b.regs[r], 4);
  }
  for (int s : {3, 0, 2, 1}) {
    if (a.seg[s] != b.seg[s]) out += std::string(" ") + seg_names[s] + "=" + hex(b.seg[s], 4);
  }
  for (const FlagBit& f : flag_bits) {
    // Only flags that differ are named, with their new value: FLAGS going from 0046 to 0003 gives
    // " zf=0 pf=0 cf=1".
    unsigned x = (a.flags >> f.bit) & 1, y = (b.flags >> f.bit) & 1;
    if (x != y) out += std::string(" ") + f.name + "=" + std::to_string(y);
  }
  return out;
}

// The registers a native service reads and writes, from its row; a function its row does not
// name shows the general registers.
const ServiceTrace& fields_of(uint8_t number, uint8_t ah) {
  static constexpr ServiceTrace general = {-1, "ah al bx cx dx", "cf ax bx cx dx"};
  // This test comes before service_rows is indexed; interrupts from 20h up get the general list.
  if (number >= 32) return general;
  const ServiceRow& row = service_rows[number];
  for (unsigned i = 0; i < row.trace_count; ++i) {
    const ServiceTrace& t = row.trace[i];
    // The first match wins and a negative ah matches every function, so such an entry has to stand
    // after the specific ones of its row.
    if (t.ah == ah || t.ah < 0) return t;
  }
  return general;
}

std::string field(Machine& m, const std::string& name) {
  // The high word is printed first, so words 0001 at 46E and 23AB at 46C read as 000123ab.
  if (name == "ticks") return hex(load_word(m.mem + 0x46E), 4) + hex(load_word(m.mem + 0x46C), 4);
  if (name == "cf") return std::to_string(m.CF);
  if (name == "zf") return std::to_string(m.ZF);
  if (name == "es:bx") return hex(m.seg[ES].selector, 4) + ":" + hex(m.regs[BX], 4);
  if (name == "es:di") return hex(m.seg[ES].selector, 4) + ":" + hex(m.regs[DI], 4);
  for (unsigned r = 0; r < 8; ++r) {
    if (name == byte_reg_names[r]) return hex(byte_reg(m, r), 2);
    if (name == reg_names[r]) return hex(m.regs[r], 4);
  }
  return "?";
}

std::string fields(Machine& m, const char* names) {
  std::string out, name;
  for (const char* p = names;; ++p) {
    // The terminator counts as a separator too, so that the last name is written before the loop
    // ends. Each field starts with a blank: "ah al" gives " ah=01 al=41".
    if (*p == ' ' || *p == '\0') {
      if (!name.empty()) out += " " + name + "=" + field(m, name);
      name.clear();
      if (*p == '\0') break;
    } else {
      name += *p;
    }
  }
  return out;
}

// The run loop clears in_window when the count of trace lines runs out, which stops the service
// and handler lines as well.
bool tracing(const Session& s) { return s.trace != nullptr && s.in_window; }

}  // namespace

std::string hex(unsigned value, int digits) {
  char b[16];
  std::snprintf(b, sizeof b, "%0*x", digits, value);
  return b;
}

RegisterView view_of(const Machine& m) {
  RegisterView v;
  for (int r = 0; r < 8; ++r) v.regs[r] = m.regs[r];
  for (int s = 0; s < 4; ++s) v.seg[s] = m.seg[s].selector;
  v.ip = m.ip;
  v.flags = pack_flags(m);
  return v;
}

std::string instruction_text(Session& s, uint16_t cs, uint16_t ip, const uint8_t* bytes,
                             size_t count) {
  Disassembler::Line line = s.disassembler.decode(bytes, count, cs, ip);
  std::string out;
  // A label makes the result two lines, which callers have to allow for: instruction_line measures
  // the last one alone, and write_history prints them separately.
  if (const std::string* label = label_at(s.symbols, cs * 16u + ip)) out = *label + ":\n";
  char head[64];
  std::snprintf(head, sizeof head, "%04x:%04x  %-14s ", cs, ip,
                hex_bytes(bytes, line.length).c_str());
  return out + head + line.text;
}

std::string instruction_line(Session& s, uint16_t cs, uint16_t ip, const uint8_t* bytes,
                             const RegisterView& before, const RegisterView& after) {
  std::string text = instruction_text(s, cs, ip, bytes, 16);
  std::string changed = changes(before, after);
  if (!changed.empty()) {
    size_t last = text.rfind('\n');
    // Only the part after the label's line is measured, so the changes line up at column 56 with
    // or without a label. A text of 40 characters gets 16 blanks; one of 56 or more gets a single
    // blank.
    size_t width = text.size() - (last == std::string::npos ? 0 : last + 1);
    text += std::string(width < 56 ? 56 - width : 1, ' ') + ";" + changed;
  }
  return text + "\n";
}

void write_registers(Machine& m, std::FILE* out) {
  std::fprintf(out, "ax=%04x bx=%04x cx=%04x dx=%04x sp=%04x bp=%04x si=%04x di=%04x\n", m.regs[AX],
               m.regs[BX], m.regs[CX], m.regs[DX], m.regs[SP], m.regs[BP], m.regs[SI], m.regs[DI]);
  uint16_t flags = pack_flags(m);
  std::string set;
  for (const FlagBit& f : flag_bits) {
    // FLAGS of 0246 are listed as [if zf pf]; bits without a name in flag_bits show in the hex
    // value alone.
    if ((flags >> f.bit) & 1) set += std::string(set.empty() ? "" : " ") + f.name;
  }
  std::fprintf(out, "ds=%04x es=%04x ss=%04x cs=%04x ip=%04x flags=%04x [%s]\n", m.seg[DS].selector,
               m.seg[ES].selector, m.seg[SS].selector, m.seg[CS].selector, m.ip, flags,
               set.c_str());
}

void write_history(Session& s, uint64_t count, std::FILE* out) {
  Machine& m = *s.machine;
  uint64_t shown = std::min<uint64_t>({count, s.recorded, history_length});
  std::fprintf(out, "last %llu instructions:\n", static_cast<unsigned long long>(shown));
  // The entry number runs on and the mask finds its slot: with 300 recorded and 32 shown, entries
  // 268 to 299 come from slots 12 to 43. This needs history_length to be a power of two.
  for (uint64_t i = s.recorded - shown; i < s.recorded; ++i) {
    const Executed& e = s.history[i & (history_length - 1)];
    // The bytes are those in memory now, so code overwritten since it ran is shown as it is now,
    // not as it ran.
    const uint8_t* bytes = m.mem + e.cs * 16u + e.ip;
    std::string text = instruction_text(s, e.cs, e.ip, bytes, 16);
    if (e.translated != 0) {
      text += "  ; translated code: " + std::to_string(e.translated) + " instructions from here";
    }
    // Each line of the text gets the indent, the label's too. At the last line nl becomes the
    // size, which puts `at` past the end and stops the loop.
    for (size_t at = 0, nl; at < text.size(); at = nl + 1) {
      nl = text.find('\n', at);
      if (nl == std::string::npos) nl = text.size();
      std::fprintf(out, "  %s\n", text.substr(at, nl - at).c_str());
    }
  }
}

void write_transfers(Session& s, std::FILE* out) {
  // transfer_count counts entries, not repeats: a loop that jumped back 500 times in a row takes
  // one of the 32 places, with "(500 times)" after it.
  uint64_t shown = std::min<uint64_t>(s.transfer_count, transfers_length);
  if (shown == 0) return;
  std::fprintf(out, "last %llu transfers of control:\n", static_cast<unsigned long long>(shown));
  for (uint64_t i = s.transfer_count - shown; i < s.transfer_count; ++i) {
    const ControlTransfer& t = s.transfers[i & (transfers_length - 1)];
    std::string to = hex(t.to_cs, 4) + ":" + hex(t.to_ip, 4);
    if (const std::string* label = label_at(s.symbols, t.to_cs * 16u + t.to_ip)) {
      to += " " + *label;
    }
    std::string times = t.times > 1 ? " (" + std::to_string(t.times) + " times)" : "";
    std::fprintf(out, "  %04x:%04x -> %s%s\n", t.from_cs, t.from_ip, to.c_str(), times.c_str());
  }
}

void dump_state(Session& s, std::FILE* out) {
  Machine& m = *s.machine;
  write_registers(m, out);
  write_history(s, dump_length, out);
  write_transfers(s, out);
  std::fprintf(out, "bytes at %04x:%04x:", m.seg[CS].selector, m.ip);
  for (int i = 0; i < 16; ++i) std::fprintf(out, " %02x", m.seg[CS].base[m.ip + i]);
  std::fputc('\n', out);
}

// A trace that can no longer be written ends the run as soon as that is known.
void check_trace(Session& s) {
  // The stream keeps its error mark, so a write that failed earlier is found here too. Output
  // still in the buffer can fail later; finish() catches that when it closes the file.
  if (std::ferror(s.trace)) end_by_write_error(s, s.options.trace_file);
}

void write_pending(Session& s) {
  if (s.pending.empty()) return;
  if (s.trace != nullptr) {
    std::fputs(s.pending.c_str(), s.trace);
    check_trace(s);
  }
  // Without this the next call would write the same lines again.
  s.pending.clear();
}

void trace_step(Session& s, uint16_t cs, uint16_t ip, const uint8_t* bytes,
                const RegisterView& before) {
  // The instruction's line goes out before the lines it caused. The registers after the step are
  // read here, so this has to be called before anything else changes them; the bytes were copied
  // before the step, as an instruction may overwrite itself.
  if (!s.options.trace_services) {
    std::fputs(instruction_line(s, cs, ip, bytes, before, view_of(*s.machine)).c_str(), s.trace);
    check_trace(s);
  }
  write_pending(s);
}

}  // namespace tty86::debug

namespace tty86::hooks {

using debug::Session;
using debug::session_of;

void interrupt_raised(Machine& m, uint8_t n) {
  Session& s = session_of(m);
  // at_boundary is set only around prepare_step, so an interrupt raised while an instruction runs
  // does not reach the breakpoints from here.
  if (s.at_boundary && s.debugger != nullptr) debug::interrupt_breakpoints(s, n);
}

void service_starting(Machine& m, uint8_t number) {
  Session& s = session_of(m);
  if (!debug::tracing(s)) return;
  if (s.service_depth < s.service_calls.size()) {
    uint8_t ah = byte_reg(m, AH);
    // The inputs are turned into text now, because the service may change those registers. AH is
    // kept for the same reason: it picks the outputs when the service ends.
    s.service_calls[s.service_depth] = {
        "int " + debug::hex(number, 2) + debug::fields(m, debug::fields_of(number, ah).inputs), ah};
  }
  // The depth goes up even when the array is full, so that each finish still pairs with its start.
  // A ninth nested service is counted but gets no line.
  ++s.service_depth;
}

void service_finished(Machine& m, uint8_t number) {
  Session& s = session_of(m);
  if (s.service_depth == 0) return;  // the trace window opened inside the service
  --s.service_depth;
  if (s.service_depth >= s.service_calls.size()) return;
  const Session::ServiceCall& call = s.service_calls[s.service_depth];
  // An inner service finishes first, so its line stands before that of the service around it. The
  // window is not tested here: a call that was noted at its start gets its line even if the window
  // has closed since.
  s.pending +=
      call.inputs + " ->" + debug::fields(m, debug::fields_of(number, call.ah).outputs) + "\n";
}

void handler_entered(Machine& m, uint8_t n) {
  Session& s = session_of(m);
  if (!debug::tracing(s)) return;
  // The address is CS:IP as it stands at this call, so the handler's address has to be loaded
  // before it.
  s.pending += "int " + debug::hex(n, 2) + " -> " + debug::hex(m.seg[CS].selector, 4) + ":" +
               debug::hex(m.ip, 4) + "\n";
}

}  // namespace tty86::hooks
