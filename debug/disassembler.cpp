#include "debug/disassembler.h"

#include <algorithm>
#include <cstdio>
#include <regex>

#include "cpu/cpu.h"
#include "cpu/decode.h"

namespace tty86::debug {

namespace {

bool is_string(const std::string& mnemonic) {
  static const std::regex strings("(movs|cmps|stos|lods|scas|ins|outs)[bw]");
  return std::regex_match(mnemonic, strings);
}

bool is_branch(const std::string& mnemonic) {
  return mnemonic[0] == 'j' || mnemonic == "call" || mnemonic.rfind("loop", 0) == 0;
}

// Capstone's Intel syntax in NASM's words: no "ptr", the segment inside the brackets, "far"
// for indirect far transfers, and the string instructions without operands.
std::string to_nasm(std::string mnemonic, std::string ops) {
  static const std::regex ptr(" ptr");
  static const std::regex seg_outside("\\b([cdes]s):\\[");
  ops = std::regex_replace(ops, ptr, "");
  size_t space = mnemonic.rfind(' ');  // "rep movsw": the repeat prefix comes first
  std::string rep = space == std::string::npos ? "" : mnemonic.substr(0, space + 1);
  mnemonic = mnemonic.substr(space + 1);
  if (is_string(mnemonic)) {
    std::smatch m;
    static const std::regex source("\\b([ces]s):\\[si\\]");
    std::string prefix = std::regex_search(ops, m, source) ? m[1].str() + " " : "";
    ops.clear();
    mnemonic = prefix + mnemonic;
  }
  mnemonic = rep + mnemonic;
  ops = std::regex_replace(ops, seg_outside, "[$1:");
  if (mnemonic == "ljmp" || mnemonic == "lcall") {
    mnemonic = mnemonic.substr(1);
    if (ops.find('[') != std::string::npos) ops = "far " + ops;
  } else if (mnemonic == "pushaw" || mnemonic == "popaw") {
    mnemonic.pop_back();
  }
  return ops.empty() ? mnemonic : mnemonic + " " + ops;
}

}  // namespace

unsigned prefix_length(const uint8_t* code, size_t count) {
  return prefix_count(code, static_cast<unsigned>(std::min<size_t>(count, 15)));
}

std::string hex_bytes(const uint8_t* bytes, size_t count) {
  std::string out;
  char two[3];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    out += two;
  }
  return out;
}

Disassembler::Disassembler(const Symbols& symbols) : symbols_(symbols) {
  if (cs_open(CS_ARCH_X86, CS_MODE_16, &handle_) == CS_ERR_OK) insn_ = cs_malloc(handle_);
}

Disassembler::~Disassembler() {
  if (insn_ != nullptr) cs_free(insn_, 1);
  if (handle_ != 0) cs_close(&handle_);
}

Disassembler::Line Disassembler::decode(const uint8_t* bytes, size_t count, uint16_t cs,
                                        uint16_t ip) const {
  if (count > 16) count = 16;
  size_t n = prefix_length(bytes, count);
  bool provided = n < count && instruction_provided(bytes[n], n + 1 < count ? bytes[n + 1] : 0);

  const uint8_t* code = bytes;
  size_t size = count;
  uint64_t address = ip;
  Line line;
  if (insn_ != nullptr && cs_disasm_iter(handle_, &code, &size, &address, insn_)) {
    std::string mnemonic = insn_->mnemonic, ops = insn_->op_str;
    line.length = insn_->size;
    // What the machine runs is as long as its own decoder finds it.
    Instruction d;
    if (provided && decode_instruction(bytes, d, 15) && d.length <= count) line.length = d.length;
    if (is_branch(mnemonic) && ops.rfind("0x", 0) == 0 &&
        ops.find_first_of(" [:") == std::string::npos) {
      uint32_t target = static_cast<uint32_t>(std::strtoul(ops.c_str(), nullptr, 16)) & 0xFFFF;
      if (const std::string* label = label_at(symbols_, cs * 16u + target)) ops = *label;
    }
    line.text = to_nasm(mnemonic, ops);
  } else {
    char db[16];
    std::snprintf(db, sizeof db, "db 0x%02x", bytes[0]);
    line.text = db;
    line.length = 1;
  }
  if (!provided) line.text += "  ; not provided";
  return line;
}

}  // namespace tty86::debug
