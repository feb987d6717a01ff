// The structural decoder (cpu/decode.h) against the interpreter, which decodes the same bytes
// its own way as it runs: the ModRM forms of decode_modrm<form> on all 65,536 pairs of an
// opcode and the byte after it, and the length of every instruction that runs on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "cpu/decode.h"
#include "cpu/forms.h"
#include "cpu/operands.h"
#include "support/machine_fixture.h"

namespace tty86::testing {
namespace {

// decode_modrm<F> of a word operand for every form F a copy may be compiled for: the mod and
// rm fields alone, or the whole byte.
using DecodeForm = ModRM (*)(Machine&, SegReg*);
template <int F>
ModRM decode_form(Machine& m, SegReg* segment_override) {
  return decode_modrm<F>(m, true, segment_override);
}
template <size_t... B>
constexpr std::array<DecodeForm, 256> form_decoders(int known, std::index_sequence<B...>) {
  return known == 0 ? std::array<DecodeForm, 256>{&decode_form<static_cast<int>(B & 0xC7)>...}
                    : std::array<DecodeForm, 256>{&decode_form<static_cast<int>(B) | 0x100>...};
}
static_assert(form_reg_known == 0x100);
const std::array<DecodeForm, 256> mod_rm_forms = form_decoders(0, std::make_index_sequence<256>{});
const std::array<DecodeForm, 256> byte_forms = form_decoders(1, std::make_index_sequence<256>{});

DecodeForm decoder_for(int form) {
  if (form < 0) return &decode_form<generic_form>;
  return (form & form_reg_known) != 0 ? byte_forms[form & 0xFF] : mod_rm_forms[form & 0xFF];
}

class StructuralDecode : public MachineTest {
 protected:
  StructuralDecode() { reset(); }
  // Segments apart from each other and from the code, registers of distinct values, FLAGS 0.
  void reset() {
    load_segment(m, ES, 0x3000);
    load_segment(m, CS, 0x1000);
    load_segment(m, SS, 0x4000);
    load_segment(m, DS, 0x2000);
    const uint16_t values[8] = {0x1357, 0x2468, 0x0F0F, 0x8001, 0xFFF0, 0x7FFE, 0x00FF, 0xC003};
    for (unsigned r = 0; r < 8; ++r) m.regs[r] = values[r];
    unpack_flags(m, 0xF002);
    m.ip = 0x0100;
    m.halted = false;
  }
};

// Wherever an opcode (not a prefix) has a ModRM byte, the decoder finds the interpreter's reg
// field, length and operand: the register, or the byte at the segment's base plus the effective
// offset, with a segment override and without, for the generic decode and for the copy of the
// opcode's form.
TEST_F(StructuralDecode, AgreesWithTheInterpretersModrmOnEveryPair) {
  for (unsigned op = 0; op < 256; ++op) {
    if (is_prefix(static_cast<uint8_t>(op))) continue;
    for (unsigned next = 0; next < 256; ++next) {
      auto o = static_cast<uint8_t>(op), b = static_cast<uint8_t>(next);
      code({o, b, 0x85, 0xF3, 0x11, 0x22});
      for (int seg : {-1, int{ES}, int{SS}}) {
        SegReg* segment_override = seg < 0 ? nullptr : &m.seg[seg];
        Instruction d;
        const uint8_t prefixed[] = {static_cast<uint8_t>(0x26 | (seg << 3)), o, b, 0x85, 0xF3};
        ASSERT_TRUE(seg < 0 ? decode_instruction(m.seg[CS].base + m.ip, d, 0)
                            : decode_instruction(prefixed, d, 1));
        unsigned at = seg < 0 ? 0 : 1;
        ASSERT_EQ(d.opcode_at, at);
        ASSERT_EQ(d.opcode, o);
        Operands kind = operands_of(o);
        bool has_modrm = kind == Operands::modrm || kind == Operands::group;
        ASSERT_EQ(d.has_modrm, has_modrm) << std::hex << op;
        if (!has_modrm) {
          ASSERT_EQ(d.operands_end, at + 1) << std::hex << op;
          continue;
        }
        std::vector<int> forms = {generic_form};
        if (has_forms(o)) forms.push_back(form_of(o, b));
        for (int form : forms) {
          SCOPED_TRACE(::testing::Message() << std::hex << "opcode " << op << ", ModRM " << next
                                            << ", override " << seg << ", form " << form);
          ModRM r = decoder_for(form)(m, segment_override);
          ASSERT_EQ(r.reg, d.reg);
          ASSERT_EQ(r.length + at, d.operands_end);
          if (d.mod == 3) {
            ASSERT_EQ(r.rm.kind, OperandKind::Register);
            ASSERT_EQ(r.rm.at, register_address(m, d.rm, true));
          } else {
            ASSERT_EQ(r.rm.kind, OperandKind::Memory);
            ASSERT_EQ(r.rm.at, m.seg[memory_segment(d)].base + effective_offset(d, m.regs));
          }
        }
      }
    }
  }
}

// Every provided instruction that runs on past its own end leaves ip as long as the decoder
// finds it, prefixes and immediate included; one that enters an interrupt (a division that
// fails) is not counted. Every vector leads to a guest handler, never a native service.
TEST_F(StructuralDecode, LengthIsHowFarTheInterpreterRunsOn) {
  constexpr uint16_t handlers = 0x5000;
  for (unsigned n = 0; n < 256; ++n) set_vector(static_cast<uint8_t>(n), handlers, 0);
  for (unsigned op = 0; op < 256; ++op) {
    auto o = static_cast<uint8_t>(op);
    if (is_prefix(o)) continue;
    for (unsigned next = 0; next < 256; ++next) {
      auto b = static_cast<uint8_t>(next);
      Flow flow = flow_of(o, b);
      if (!instruction_provided(o, b) || flow == Flow::loads_cs ||
          (flow != Flow::runs_on && flow != Flow::loads_ss && flow != Flow::may_set_if &&
           flow != Flow::faults)) {
        continue;
      }
      for (bool prefixed : {false, true}) {
        reset();
        std::vector<uint8_t> bytes = {o, b, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00};
        if (prefixed) bytes.insert(bytes.begin(), 0x2E);
        code(bytes);
        Instruction d;
        ASSERT_TRUE(decode_instruction(m.seg[CS].base + m.ip, d, 1));
        step();
        if (m.seg[CS].selector == handlers) continue;
        EXPECT_EQ(m.ip, 0x0100 + d.length)
            << std::hex << "opcode " << op << ", next byte " << next << ", prefixed " << prefixed;
      }
    }
  }
}

// What the map says an instruction may write in memory is all it writes: one that writes
// nothing, or only pushes, or its operand in a register form, leaves every byte of the data
// segments alone but those just below SP; the translator relies on it to know which
// interpreted instructions may have changed translated code. Every reg field and mod of each
// opcode, with rm 111 ([BX]); the bytes after the ModRM byte make ENTER's frame small.
TEST_F(StructuralDecode, InstructionsWriteNoMemoryTheMapDoesNotSayTheyMay) {
  constexpr uint16_t handlers = 0x5000;
  for (unsigned n = 0; n < 256; ++n) set_vector(static_cast<uint8_t>(n), handlers, 0);
  constexpr uint32_t data_from = 0x20000, data_to = 0x50000;  // DS, ES, SS
  std::vector<uint8_t> before(m.mem + data_from, m.mem + data_to);
  for (unsigned op = 0; op < 256; ++op) {
    auto o = static_cast<uint8_t>(op);
    if (is_prefix(o)) continue;
    for (unsigned next = 0x07; next < 256; next += 8) {
      auto b = static_cast<uint8_t>(next);
      const Facts& f = facts_of(o, b);
      bool register_operand =
          f.writes == Writes::operand && operands_of(o) != Operands::plain && (next >> 6) == 3;
      if (!instruction_provided(o, b) || flow_of(o, b) == Flow::loads_cs ||
          flow_of(o, b) == Flow::halts ||
          (f.writes != Writes::nothing && f.writes != Writes::stack && !register_operand)) {
        continue;
      }
      reset();
      std::copy(before.begin(), before.end(), m.mem + data_from);
      code({o, b, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00});
      uint32_t stack_top = m.seg[SS].base - m.mem + m.regs[SP];
      step();
      for (uint32_t a = data_from; a < data_to; ++a) {
        if (m.mem[a] == before[a - data_from]) continue;
        if (f.writes == Writes::stack && a < stack_top && a >= stack_top - 64) continue;
        ADD_FAILURE() << std::hex << "opcode " << op << ", ModRM " << next << " wrote linear " << a;
        break;
      }
    }
  }
}

// The map's flag columns hold for what the interpreter does: flipping the flags an
// instruction does not read changes nothing it computes (registers, ip, segments, memory),
// and the flags it always writes come out the same. Every reg field and mod of each opcode,
// with rm 111 ([BX]).
TEST_F(StructuralDecode, InstructionsReadAndWriteTheFlagsTheMapSays) {
  constexpr uint16_t handlers = 0x5000;
  for (unsigned n = 0; n < 256; ++n) set_vector(static_cast<uint8_t>(n), handlers, 0);
  constexpr uint32_t data_from = 0x20000, data_to = 0x50000;  // DS, ES, SS
  constexpr uint16_t flippable = flag_bit::CF | flag_bit::PF | flag_bit::AF | flag_bit::ZF |
                                 flag_bit::SF | flag_bit::OF | flag_bit::DF;
  std::vector<uint8_t> before(m.mem + data_from, m.mem + data_to);
  struct After {
    uint16_t regs[8], selectors[4], ip, flags;
    std::vector<uint8_t> data;
  };
  auto run = [&](uint8_t o, uint8_t b, uint16_t flags) {
    reset();
    unpack_flags(m, flags);
    std::copy(before.begin(), before.end(), m.mem + data_from);
    code({o, b, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00});
    step();
    After a;
    std::copy(m.regs, m.regs + 8, a.regs);
    for (unsigned s = 0; s < 4; ++s) a.selectors[s] = m.seg[s].selector;
    a.ip = m.ip;
    a.flags = pack_flags(m);
    a.data.assign(m.mem + data_from, m.mem + data_to);
    return a;
  };
  for (unsigned op = 0; op < 256; ++op) {
    auto o = static_cast<uint8_t>(op);
    if (is_prefix(o)) continue;
    for (unsigned next = 0x07; next < 256; next += 8) {
      auto b = static_cast<uint8_t>(next);
      if (!instruction_provided(o, b) || flow_of(o, b) == Flow::halts) continue;
      const Facts& f = facts_of(o, b);
      auto flipped = static_cast<uint16_t>(flippable & ~f.reads);
      After first = run(o, b, 0xF002), second = run(o, b, 0xF002 | flipped);
      SCOPED_TRACE(::testing::Message() << std::hex << "opcode " << op << ", ModRM " << next);
      EXPECT_TRUE(std::equal(first.regs, first.regs + 8, second.regs));
      EXPECT_TRUE(std::equal(first.selectors, first.selectors + 4, second.selectors));
      EXPECT_EQ(first.ip, second.ip);
      EXPECT_EQ(first.flags & f.writes_flags, second.flags & f.writes_flags);
      EXPECT_TRUE(first.data == second.data);
    }
  }
}

// The prefixes: the last segment override and the last repeat prefix count, and no more than
// the limit of them is taken.
TEST(StructuralDecodePrefixes, TheLastOfEachKindCountsUpToTheLimit) {
  const uint8_t bytes[] = {0x26, 0xF2, 0x36, 0xF3, 0xA4, 0x00};
  Instruction d;
  ASSERT_TRUE(decode_instruction(bytes, d, 4));
  EXPECT_EQ(d.opcode_at, 4);
  EXPECT_EQ(d.opcode, 0xA4);
  EXPECT_EQ(d.segment, SS);
  EXPECT_EQ(d.repeat, 0xF3);
  EXPECT_EQ(d.length, 5);
  EXPECT_FALSE(decode_instruction(bytes, d, 3));
  EXPECT_EQ(prefix_count(bytes, 15), 4u);
  EXPECT_EQ(prefix_count(bytes, 2), 2u);
  const uint8_t lock[] = {0xF0, 0x01, 0xC0};  // LOCK is no prefix of this machine
  EXPECT_EQ(prefix_count(lock, 15), 0u);
}

}  // namespace
}  // namespace tty86::testing
