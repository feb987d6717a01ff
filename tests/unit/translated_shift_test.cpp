// Shifts and rotates translated against interpreted: every operation of the group (reg 6
// included), byte and word, by CL, by an immediate and by 1, with the counts where the guest's
// rule and the host's part: 0, 1, around the width, and past the host's 5 bits of count. Each
// on AL or AX, on a high byte register or DX among registers kept in host registers, and on
// memory, from values whose top and low bits differ; and shifts whose CF or OF the next
// instruction reads, or whose OF it overwrites.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/translated_run.h"

namespace tty86::testing {
namespace {

constexpr const char* operation_names[8] = {"Rol", "Ror", "Rcl",    "Rcr",
                                            "Shl", "Shr", "RegSix", "Sar"};

enum class Source { one, cl, immediate };

// Where the shifted operand is, and the run around it: AL or AX, BH or DX, or the word or byte
// at DS:SI+2, in a run too short to keep copies of registers or in one long enough.
struct Place {
  const char* name;
  uint8_t rm_byte, rm_word;  // mod and rm of the ModRM byte
  bool memory;
  bool copies;
  uint16_t word_value;
  uint8_t byte_value;
};

constexpr Place places[] = {
    {"OnAccumulator", 0xC0, 0xC0, false, false, 0xC3A5, 0xC5},
    {"OnAccumulatorWithCopies", 0xC0, 0xC0, false, true, 0x4002, 0x42},
    {"OnHighByteOrDxWithCopies", 0xC7, 0xC2, false, true, 0x0001, 0x01},
    {"OnZeroWithCopies", 0xC0, 0xC0, false, true, 0x0000, 0x00},
    {"OnMemory", 0x44, 0x44, true, false, 0x8000, 0x80},
};

// The place set to its value, CL to the count (for the CL form), then the shift.
std::vector<uint8_t> shift_code(unsigned op, bool is_word, Source source, unsigned count,
                                const Place& p) {
  std::vector<uint8_t> code;
  if (source == Source::cl) code.insert(code.end(), {0xB1, static_cast<uint8_t>(count)});
  uint8_t rm = is_word ? p.rm_word : p.rm_byte;
  uint8_t low = static_cast<uint8_t>(is_word ? p.word_value : p.byte_value);
  auto high = static_cast<uint8_t>(p.word_value >> 8);
  if (p.memory) {
    // mov word or byte [si+2], value
    code.insert(code.end(), {static_cast<uint8_t>(is_word ? 0xC7 : 0xC6), 0x44, 0x02, low});
    if (is_word) code.push_back(high);
  } else if (rm == 0xC0) {
    code.insert(code.end(), {0xB8, low, high});  // mov ax, value
  } else if (is_word) {
    code.insert(code.end(), {0xBA, low, high});  // mov dx, value
  } else {
    code.insert(code.end(), {0xB7, low});  // mov bh, value
  }
  uint8_t opcode = source == Source::one ? 0xD0 : source == Source::cl ? 0xD2 : 0xC0;
  code.push_back(static_cast<uint8_t>(opcode | (is_word ? 1 : 0)));
  code.push_back(static_cast<uint8_t>(rm | op << 3));
  if (p.memory) code.push_back(0x02);
  if (source == Source::immediate) code.push_back(static_cast<uint8_t>(count));
  return code;
}

std::vector<uint8_t> padded(const std::vector<uint8_t>& code, bool copies) {
  if (!copies) return code;
  std::vector<uint8_t> bytes(8, 0x90);
  bytes.insert(bytes.end(), code.begin(), code.end());
  return bytes;
}

// 0, 1, width - 1, width, width + 1, and 17, 31, 32, 33, 255 (the word's 17 once).
std::vector<unsigned> counts_of(bool is_word) {
  if (is_word) return {0, 1, 15, 16, 17, 31, 32, 33, 255};
  return {0, 1, 7, 8, 9, 17, 31, 32, 33, 255};
}

// One operation at one width by one kind of count: a parameterised test each, whose cases
// are the counts on each place.
struct Group {
  std::string name;
  unsigned op;
  bool is_word;
  Source source;
};

std::vector<Group> groups(std::initializer_list<Source> sources) {
  std::vector<Group> all;
  for (unsigned op = 0; op < 8; ++op) {
    for (bool is_word : {false, true}) {
      for (Source source : sources) {
        const char* by = source == Source::one  ? "ByOne"
                         : source == Source::cl ? "ByCl"
                                                : "ByImmediate";
        all.push_back({std::string(operation_names[op]) + (is_word ? "Word" : "Byte") + by, op,
                       is_word, source});
      }
    }
  }
  return all;
}

std::string group_name(const ::testing::TestParamInfo<Group>& info) { return info.param.name; }

void expect_as_interpreted(const std::string& name, const std::vector<uint8_t>& code,
                           unsigned steps) {
  SCOPED_TRACE(name);
  expect_translated_as_interpreted(RunCase{name.c_str(), code, steps});
}

class TranslatedShift : public ::testing::TestWithParam<Group> {};

TEST_P(TranslatedShift, LeavesWhatTheInterpreterLeaves) {
  const Group& g = GetParam();
  std::vector<unsigned> counts =
      g.source == Source::one ? std::vector<unsigned>{1} : counts_of(g.is_word);
  for (const Place& p : places) {
    for (unsigned count : counts) {
      std::vector<uint8_t> code = shift_code(g.op, g.is_word, g.source, count, p);
      unsigned steps = (g.source == Source::cl ? 3 : 2) + (p.copies ? 8 : 0);
      expect_as_interpreted(std::string(p.name) + " by " + std::to_string(count),
                            padded(code, p.copies), steps);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, TranslatedShift,
                         ::testing::ValuesIn(groups({Source::one, Source::cl, Source::immediate})),
                         group_name);

// The shift's flags read by the next instruction (JC, JO, ADC), or its OF overwritten by one
// that keeps CF (INC), which lets the shift leave OF as the host's shift leaves it. Each by CL
// and by an immediate, on AX or AL among registers kept in host registers.
class TranslatedShiftThenFlags : public ::testing::TestWithParam<Group> {};

TEST_P(TranslatedShiftThenFlags, LeaveWhatTheInterpreterLeaves) {
  const Group& g = GetParam();
  struct Next {
    const char* name;
    std::vector<uint8_t> code;
  };
  const Next nexts[] = {
      {"then JC", {0x72, 0x01}},   // jc +1
      {"then JO", {0x70, 0x01}},   // jo +1
      {"then ADC", {0x11, 0xC2}},  // adc dx, ax
      {"then INC DX", {0x42}},     // inc dx
  };
  unsigned width = g.is_word ? 16 : 8;
  for (unsigned count : {0u, 1u, 3u, width, width + 1, 33u}) {
    for (const Next& next : nexts) {
      std::vector<uint8_t> code = shift_code(g.op, g.is_word, g.source, count, places[0]);
      code.insert(code.end(), next.code.begin(), next.code.end());
      expect_as_interpreted("by " + std::to_string(count) + " " + next.name, padded(code, true),
                            (g.source == Source::cl ? 4 : 3) + 8);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, TranslatedShiftThenFlags,
                         ::testing::ValuesIn(groups({Source::cl, Source::immediate})), group_name);

// Particular shapes, each a run of its own.
struct ShiftCase {
  const char* name;
  std::vector<uint8_t> code;
  unsigned steps;
};

class TranslatedShiftRun : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(TranslatedShiftRun, LeavesWhatTheInterpreterLeaves) {
  const ShiftCase& c = GetParam();
  expect_translated_as_interpreted(RunCase{c.name, c.code, c.steps});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Particular, TranslatedShiftRun,
    ::testing::Values(
        // The count register shifted by itself, as a byte, its high byte, and the word.
        ShiftCase{"RolClByCl", {0xB1, 0x0B, 0xD2, 0xC1}, 2},
        ShiftCase{"RclChByClWithCopies", padded({0xB9, 0x09, 0xA5, 0xD2, 0xD5}, true), 10},
        ShiftCase{"ShlCxByClWithCopies", padded({0xB9, 0x03, 0x81, 0xD3, 0xE1}, true), 10},
        ShiftCase{"SarCxByClWithCopies", padded({0xB9, 0x21, 0x81, 0xD3, 0xF9}, true), 10},
        // CL is 0 though CX is not: nothing changes, the flags of the ADD before stand.
        ShiftCase{"ShlByClZeroKeepsTheFlagsBefore",
                  padded({0xB9, 0x00, 0xFF, 0x01, 0xC0, 0xD3, 0xE0}, true), 11},
        ShiftCase{"RcrByClZeroKeepsTheFlagsBefore", {0xB9, 0x00, 0xFF, 0x01, 0xC0, 0xD2, 0xD8}, 3},
        // The shifted register is first used in the run by the shift, and read after it, by
        // a count in CL of 0 and of more.
        ShiftCase{"RolOfBpFirstUsedByTheShiftByClZero",
                  padded({0xB1, 0x00, 0xD3, 0xC5, 0x8B, 0xC5}, true), 11},
        ShiftCase{"RolOfBpFirstUsedByTheShiftByCl",
                  padded({0xB1, 0x04, 0xD3, 0xC5, 0x8B, 0xC5}, true), 11},
        ShiftCase{"ShlOfBhFirstUsedByTheShiftByClZero",
                  padded({0xB1, 0x00, 0xD2, 0xE7, 0x8B, 0xC3}, true), 11},
        ShiftCase{"ShlOfBhFirstUsedByTheShiftByCl",
                  padded({0xB1, 0x02, 0xD2, 0xE7, 0x8B, 0xC3}, true), 11},
        // A byte register shifted within its word, then the word read.
        ShiftCase{"ShrOfBhByClThenTheWordRead",
                  padded({0xB1, 0x03, 0xD2, 0xEF, 0x8B, 0xC3}, true), 11},
        ShiftCase{"RorOfBlByAnImmediateThenTheWordRead",
                  padded({0xC0, 0xCB, 0x03, 0x8B, 0xC3}, true), 10},
        // The shift writes the immediate of the next instruction: the run ends after the store
        // and the instruction runs as written. By CL through a direct address, and by an
        // immediate through [SI].
        ShiftCase{"RolByClOfTheNextInstructionsImmediate",
                  {0xB1, 0x03, 0xD2, 0x06, 0x07, 0x10, 0xB0, 0x21}, 3},
        ShiftCase{"ShlByImmediateOfTheNextInstructionsImmediate",
                  {0xBE, 0x07, 0x10, 0xC0, 0x24, 0x02, 0xB0, 0x21}, 3},
        // Through a segment override, in a run that keeps copies of the address's registers.
        ShiftCase{"RcrOfAWordInEsByCl",
                  padded({0xB1, 0x05, 0x26, 0xD3, 0x58, 0x04}, true), 10},
        ShiftCase{"SarOfAByteInSsByAnImmediate",
                  padded({0x36, 0xC0, 0x7E, 0xFE, 0x06}, true), 9}),
    case_name);
// clang-format on

}  // namespace
}  // namespace tty86::testing
