#include "suite.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "json_reader.h"

namespace tty86::conformance {

const char* const reg_slot_names[reg_slot_count] = {"ax", "bx", "cx", "dx", "sp", "bp", "si",
                                                    "di", "cs", "ds", "es", "ss", "ip", "flags"};

namespace {

int slot_of(const std::string& key) {
  for (int s = 0; s < reg_slot_count; ++s) {
    if (key == reg_slot_names[s]) return s;
  }
  return -1;
}

uint16_t read_word(JsonReader& in) {
  int64_t v = in.read_integer();
  if (v < 0 || v > 0xFFFF) in.error("register value out of range");
  return static_cast<uint16_t>(v);
}

void read_registers(JsonReader& in, RegisterSet& regs) {
  std::string key;
  in.begin_object();
  while (in.next_member(key)) {
    int s = slot_of(key);
    if (s < 0) {
      in.skip_value();
      continue;
    }
    regs.value[s] = read_word(in);
    regs.present |= static_cast<uint16_t>(1u << s);
  }
}

void read_ram(JsonReader& in, std::vector<RamByte>& ram) {
  in.begin_array();
  while (in.next_element()) {
    in.begin_array();
    if (!in.next_element()) in.error("RAM entry without an address");
    int64_t address = in.read_integer();
    if (!in.next_element()) in.error("RAM entry without a value");
    int64_t value = in.read_integer();
    if (in.next_element()) in.error("RAM entry with more than two numbers");
    if (address < 0 || address > 0xFFFFF) in.error("RAM address out of range");
    if (value < 0 || value > 0xFF) in.error("RAM value out of range");
    ram.push_back({static_cast<uint32_t>(address), static_cast<uint8_t>(value)});
  }
}

// {"regs": {...}, "ram": [[address, value], ...]}; other members (the bus queue, cycles) are
// not looked at.
void read_state(JsonReader& in, RegisterSet& regs, std::vector<RamByte>& ram) {
  std::string key;
  in.begin_object();
  while (in.next_member(key)) {
    if (key == "regs") {
      read_registers(in, regs);
    } else if (key == "ram") {
      read_ram(in, ram);
    } else {
      in.skip_value();
    }
  }
}

TestCase read_test(JsonReader& in) {
  TestCase t;
  std::string key;
  bool have_bytes = false, have_initial = false, have_final = false;
  in.begin_object();
  while (in.next_member(key)) {
    if (key == "name") {
      in.read_string(t.name);
    } else if (key == "bytes") {
      have_bytes = true;
      in.begin_array();
      while (in.next_element()) {
        int64_t b = in.read_integer();
        if (b < 0 || b > 0xFF) in.error("instruction byte out of range");
        t.bytes.push_back(static_cast<uint8_t>(b));
      }
    } else if (key == "initial") {
      have_initial = true;
      read_state(in, t.initial, t.initial_ram);
    } else if (key == "final") {
      have_final = true;
      read_state(in, t.final, t.final_ram);
    } else if (key == "test_hash" || key == "hash") {
      in.read_string(t.hash);
    } else if (key == "test_num" || key == "idx") {
      t.number = in.read_integer();
    } else {
      in.skip_value();
    }
  }
  if (!have_bytes || t.bytes.empty()) in.error("test without instruction bytes");
  if (!have_initial || !have_final) in.error("test without an initial or a final state");
  constexpr uint16_t all_slots = (1u << reg_slot_count) - 1;
  if (t.initial.present != all_slots) in.error("initial state does not give every register");
  return t;
}

void read_opcode_info(JsonReader& in, OpcodeInfo& info, bool* has_reg,
                      std::array<OpcodeInfo, 8>* reg) {
  std::string key, text;
  info.known = true;
  in.begin_object();
  while (in.next_member(key)) {
    if (key == "status") {
      in.read_string(info.status);
    } else if (key == "flags-mask") {
      int64_t v = in.read_integer();
      if (v < 0 || v > 0xFFFF) in.error("flags mask out of range");
      info.flags_mask = static_cast<uint16_t>(v);
    } else if (key == "reg" && reg != nullptr) {
      *has_reg = true;
      in.begin_object();
      while (in.next_member(text)) {
        if (text.size() != 1 || text[0] < '0' || text[0] > '7') in.error("bad reg field");
        read_opcode_info(in, (*reg)[text[0] - '0'], nullptr, nullptr);
      }
    } else {
      in.skip_value();
    }
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

uint8_t TestCase::initial_byte(uint32_t address) const {
  for (const RamByte& r : initial_ram) {
    if (r.address == address) return r.value;
  }
  return 0;
}

const OpcodeInfo& Metadata::lookup(uint8_t op, uint8_t reg_field) const {
  return has_reg_table[op] ? reg[op][reg_field & 7] : opcode[op];
}

std::string read_file(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) throw std::runtime_error(path + ": " + std::strerror(errno));
  gzbuffer(f, 1 << 17);
  std::string text;
  char chunk[1 << 16];
  for (;;) {
    int n = gzread(f, chunk, sizeof chunk);
    if (n < 0) {
      int code;
      std::string what = gzerror(f, &code);
      gzclose(f);
      throw std::runtime_error(path + ": " + what);
    }
    if (n == 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  gzclose(f);
  return text;
}

std::vector<TestCase> parse_tests(const std::string& text) {
  JsonReader in(text);
  std::vector<TestCase> tests;
  in.begin_array();
  while (in.next_element()) tests.push_back(read_test(in));
  in.expect_end();
  return tests;
}

Metadata parse_metadata(const std::string& text) {
  JsonReader in(text);
  Metadata meta;
  meta.loaded = true;
  std::string key, op;
  in.begin_object();
  while (in.next_member(key)) {
    if (key == "cpu") {
      in.read_string(meta.cpu);
      continue;
    }
    if (key != "opcodes") {
      in.skip_value();
      continue;
    }
    in.begin_object();
    while (in.next_member(op)) {
      int hi = op.size() == 2 ? hex_digit(op[0]) : -1;
      int lo = op.size() == 2 ? hex_digit(op[1]) : -1;
      if (hi < 0 || lo < 0) in.error("opcode key is not two hexadecimal digits");
      unsigned o = static_cast<unsigned>(hi << 4 | lo);
      read_opcode_info(in, meta.opcode[o], &meta.has_reg_table[o], &meta.reg[o]);
    }
  }
  in.expect_end();
  return meta;
}

}  // namespace tty86::conformance
