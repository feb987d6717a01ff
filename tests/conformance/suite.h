// The single-step test files of the 8086 suite and their metadata, read into plain records.
//
// A file is a JSON array of tests. Each test names the instruction, gives its bytes, the state
// before (every register, and the RAM bytes the hardware touched at their linear addresses) and
// the state after (the registers that changed, and the same RAM bytes with their final values).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tty86::conformance {

// Register slots in the order the runner reports them.
enum RegSlot : uint8_t { ax, bx, cx, dx, sp, bp, si, di, cs, ds, es, ss, ip, flags };
inline constexpr int reg_slot_count = 14;
extern const char* const reg_slot_names[reg_slot_count];

struct RegisterSet {
  std::array<uint16_t, reg_slot_count> value{};
  uint16_t present = 0;  // bit per slot

  bool has(RegSlot s) const { return present >> s & 1; }
};

struct RamByte {
  uint32_t address;  // linear, below 100000h
  uint8_t value;
};

struct TestCase {
  std::string name;
  std::vector<uint8_t> bytes;
  RegisterSet initial;
  RegisterSet final;  // only the registers the instruction changed
  std::vector<RamByte> initial_ram;
  std::vector<RamByte> final_ram;
  std::string hash;
  int64_t number = -1;

  // The register after the instruction: the final value where listed, else the initial one.
  uint16_t final_value(RegSlot s) const { return final.has(s) ? final.value[s] : initial.value[s]; }
  // A RAM byte of the initial state; bytes not listed are 0, as in a fresh machine.
  uint8_t initial_byte(uint32_t address) const;
  uint16_t initial_word(uint32_t address) const {
    return static_cast<uint16_t>(initial_byte(address) | initial_byte(address + 1) << 8);
  }
};

// What metadata.json says of one opcode, or of one reg field of a group opcode.
struct OpcodeInfo {
  bool known = false;
  std::string status;  // "normal", "alias", "undefined", "prefix", "fpu", ...
  // Flags bits the hardware defines for the instruction; the others are left undefined.
  uint16_t flags_mask = 0xFFFF;
};

struct Metadata {
  bool loaded = false;
  std::string cpu;  // the processor the tests were captured on, as "cpu" names it
  std::array<OpcodeInfo, 256> opcode{};
  std::array<bool, 256> has_reg_table{};
  std::array<std::array<OpcodeInfo, 8>, 256> reg{};

  // The entry for an opcode, by the reg field of its ModRM byte for a group opcode.
  const OpcodeInfo& lookup(uint8_t opcode, uint8_t reg_field) const;
};

// Reads a file as it is, or through gzip when it is compressed.
std::string read_file(const std::string& path);

// Parse errors and missing fields throw JsonError.
std::vector<TestCase> parse_tests(const std::string& text);
Metadata parse_metadata(const std::string& text);

}  // namespace tty86::conformance
