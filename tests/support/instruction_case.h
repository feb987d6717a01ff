// Tables of single-instruction cases: the bytes of one instruction, the registers, flags and
// memory before it, and everything that must hold after it. The runner compares all eight
// registers, all nine flags, CS:IP, the four segment registers, the whole of guest memory and
// every port cell, so a case also catches what an instruction must leave alone.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "jit/jit.h"
#include "support/case_names.h"
#include "support/machine_fixture.h"

namespace tty86::testing {

// The nine flags as their bits of the FLAGS word.
namespace flag {
inline constexpr uint16_t CF = 0x0001, PF = 0x0004, AF = 0x0010, ZF = 0x0040, SF = 0x0080,
                          TF = 0x0100, IF = 0x0200, DF = 0x0400, OF = 0x0800;
inline constexpr uint16_t all = CF | PF | AF | ZF | SF | TF | IF | DF | OF;
}  // namespace flag

// The set flags by name, e.g. "CF ZF OF", so that a mismatch reads as flags, not as a number.
inline std::string flag_names(uint16_t bits) {
  static constexpr struct {
    uint16_t bit;
    const char* name;
  } names[] = {{flag::CF, "CF"}, {flag::PF, "PF"}, {flag::AF, "AF"},
               {flag::ZF, "ZF"}, {flag::SF, "SF"}, {flag::TF, "TF"},
               {flag::IF, "IF"}, {flag::DF, "DF"}, {flag::OF, "OF"}};
  std::string s;
  for (const auto& n : names) {
    if ((bits & n.bit) == 0) continue;
    if (!s.empty()) s += ' ';
    s += n.name;
  }
  return s.empty() ? "none" : s;
}

struct Registers {
  uint16_t ax = 0, cx = 0, dx = 0, bx = 0, sp = 0, bp = 0, si = 0, di = 0;
  friend bool operator==(const Registers&, const Registers&) = default;
};

inline void PrintTo(const Registers& r, std::ostream* os) {
  char text[96];
  std::snprintf(text, sizeof text,
                "AX=%04X CX=%04X DX=%04X BX=%04X SP=%04X BP=%04X SI=%04X DI=%04X", r.ax, r.cx, r.dx,
                r.bx, r.sp, r.bp, r.si, r.di);
  *os << text;
}

// Segment selectors chosen apart from each other, so that a wrong default segment or a lost
// override reads or writes a different place.
inline constexpr uint16_t case_es = 0x3000, case_cs = 0x1000, case_ss = 0x4000, case_ds = 0x2000;

// Linear addresses of offsets in the cases' segments. An offset of FFFFh plus one is the next
// linear byte, past the segment's window.
constexpr uint32_t es(uint32_t offset) { return uint32_t{case_es} * 16 + offset; }
constexpr uint32_t cs(uint32_t offset) { return uint32_t{case_cs} * 16 + offset; }
constexpr uint32_t ss(uint32_t offset) { return uint32_t{case_ss} * 16 + offset; }
constexpr uint32_t ds(uint32_t offset) { return uint32_t{case_ds} * 16 + offset; }

// Consecutive bytes from a linear address.
struct Bytes {
  uint32_t linear;
  std::vector<uint8_t> bytes;
};

struct InstructionCase {
  const char* name;  // the behaviour, used as the test name
  std::vector<uint8_t> code;
  uint16_t ip = 0x0100;  // where the code starts in CS
  Registers before = {};
  uint16_t flags_before = 0;
  std::vector<Bytes> memory_before = {};
  Registers after = {};
  uint16_t flags_after = 0;
  std::vector<Bytes> memory_after = {};  // bytes that differ after the instruction
  uint16_t ip_after = 0;
  uint16_t cs_after = case_cs;
  uint16_t es_after = case_es, ss_after = case_ss, ds_after = case_ds;
  // Port cells before, and those that differ after (INS and OUTS).
  std::vector<std::pair<uint16_t, uint8_t>> ports_before = {};
  std::vector<std::pair<uint16_t, uint8_t>> ports_after = {};
};

inline void PrintTo(const InstructionCase& c, std::ostream* os) { *os << c.name; }

// Runs cases built in place as well as cases from a table (InstructionTest below).
class InstructionRunner : public MachineTest {
 protected:
  void set_registers(const Registers& r) {
    const uint16_t values[8] = {r.ax, r.cx, r.dx, r.bx, r.sp, r.bp, r.si, r.di};
    for (unsigned i = 0; i < 8; ++i) m.regs[i] = values[i];
  }
  Registers registers() const {
    return Registers{m.regs[AX], m.regs[CX], m.regs[DX], m.regs[BX],
                     m.regs[SP], m.regs[BP], m.regs[SI], m.regs[DI]};
  }
  uint16_t flags() const { return pack_flags(m) & flag::all; }

  // Places the case in the machine: segments, registers, flags, memory, then the code.
  void prepare(const InstructionCase& c) {
    load_segment(m, ES, case_es);
    load_segment(m, CS, case_cs);
    load_segment(m, SS, case_ss);
    load_segment(m, DS, case_ds);
    m.ip = c.ip;
    set_registers(c.before);
    unpack_flags(m, c.flags_before);
    for (const Bytes& b : c.memory_before) put(b.linear, b.bytes);
    std::fill(std::begin(m.ports), std::end(m.ports), uint8_t{0});
    for (auto [port, v] : c.ports_before) m.ports[port] = v;
    code(c.code);
  }

  // How a case's instruction is run: as a lone instruction, as a one-step chain of the run
  // loop, whose handlers are compiled for the instruction's ModRM form, and, where the
  // instruction is one the translator takes, as a translated run of that one instruction.
  enum class Way { lone, chained, translated };

  // Runs the case each way from the same machine.
  void run(const InstructionCase& c) {
    std::vector<uint8_t> initial(m.mem, m.mem + memory_size);
    for (Way way : {Way::lone, Way::chained, Way::translated}) {
      constexpr const char* named[] = {"as a lone instruction", "as a chained step",
                                       "as a translated run"};
      SCOPED_TRACE(named[static_cast<int>(way)]);
      std::copy(initial.begin(), initial.end(), m.mem);
      if (way == Way::translated) {
        std::unique_ptr<Translations, void (*)(Translations*)> t(create_translations(m),
                                                                 destroy_translations);
        // Hosts that cannot run translated code run every case the other two ways.
        if (t != nullptr) {
          prepare(c);
          if (instruction_translated(m)) run_once(c, way);
        }
        m.translations = nullptr;
        continue;
      }
      run_once(c, way);
    }
  }

  // Runs one instruction and compares the whole machine with the case's expectations.
  void run_once(const InstructionCase& c, Way way) {
    prepare(c);
    std::vector<uint8_t> expected(m.mem, m.mem + memory_size);
    for (const Bytes& b : c.memory_after) {
      uint32_t a = b.linear;
      for (uint8_t v : b.bytes) expected[a++] = v;
    }
    std::vector<uint8_t> expected_ports(std::begin(m.ports), std::end(m.ports));
    for (auto [port, v] : c.ports_after) expected_ports[port] = v;
    switch (way) {
      case Way::lone: step(); break;
      case Way::chained: EXPECT_EQ(execute_chain(m, 1), 1u); break;
      case Way::translated: EXPECT_EQ(run_one_translation(m, 1), 1u); break;
    }
    EXPECT_EQ(registers(), c.after);
    EXPECT_EQ(flag_names(flags()), flag_names(c.flags_after));
    EXPECT_EQ(m.ip, c.ip_after);
    EXPECT_EQ(m.seg[CS].selector, c.cs_after);
    EXPECT_EQ(m.seg[ES].selector, c.es_after);
    EXPECT_EQ(m.seg[SS].selector, c.ss_after);
    EXPECT_EQ(m.seg[DS].selector, c.ds_after);
    for (unsigned s = 0; s < 4; ++s)
      EXPECT_EQ(m.seg[s].base, m.mem + uint32_t{m.seg[s].selector} * 16) << "segment " << s;
    for (uint32_t a = 0; a < memory_size; ++a) {
      if (m.mem[a] == expected[a]) continue;
      ADD_FAILURE() << std::hex << "memory at linear " << a << " holds " << int{m.mem[a]}
                    << ", expected " << int{expected[a]};
      break;
    }
    for (uint32_t p = 0; p < port_count; ++p) {
      if (m.ports[p] == expected_ports[p]) continue;
      ADD_FAILURE() << std::hex << "port " << p << " holds " << int{m.ports[p]} << ", expected "
                    << int{expected_ports[p]};
      break;
    }
  }
};

class InstructionTest : public InstructionRunner,
                        public ::testing::WithParamInterface<InstructionCase> {};

}  // namespace tty86::testing
