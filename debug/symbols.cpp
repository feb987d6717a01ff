/*
 * Fills the two label maps of a Symbols from a file, and turns text the user typed into addresses.
 * load_symbols reads the file into lines, then hands them to read_map or parses them itself, by
 * what the first line with text says; both ways store through add. parse_address tries a label
 * first and a hex number after that, so the labels have to be loaded before an address that uses
 * them is parsed. Errors go back to the caller as text or as an empty result.
 */
#include "debug/symbols.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace tty86::debug {

namespace {
constexpr uint32_t highest_address = 0x10FFEF;  // FFFF:FFFF
}  // namespace

std::FILE* open_to_read(const std::string& path, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  struct stat st {};
  // fopen can open a directory for reading, and only the first read would then fail. errno is set
  // after fclose, which may change it.
  if (f != nullptr && fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    f = nullptr;
    errno = EISDIR;
  }
  if (f == nullptr) error = "can not open: " + path + ": " + std::strerror(errno);
  return f;
}

std::optional<uint32_t> parse_hex(const std::string& text, uint32_t max) {
  std::string t = text;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
  if (!t.empty() && (t.back() == 'h' || t.back() == 'H')) t.pop_back();
  // Eight hex digits fit in 32 bits, so neither strtoul nor the cast below can lose any. A lone
  // "h" is empty by now and ends here.
  if (t.empty() || t.size() > 8) return std::nullopt;
  char* end = nullptr;
  unsigned long v = std::strtoul(t.c_str(), &end, 16);
  // A character that is left over rejects the whole text: "12g" is no number, not 12.
  if (*end != '\0' || v > max) return std::nullopt;
  return static_cast<uint32_t>(v);
}

namespace {

std::optional<Address> parse_number(const std::string& text) {
  size_t colon = text.find(':');
  if (colon != std::string::npos) {
    auto seg = parse_hex(text.substr(0, colon), 0xFFFF);
    auto off = parse_hex(text.substr(colon + 1), 0xFFFF);
    if (!seg || !off) return std::nullopt;
    // 1234:0010 gives 12340 + 10 = 12350 hex, and keeps the pair for an exact match.
    return Address{*seg * 16 + *off, true, static_cast<uint16_t>(*seg),
                   static_cast<uint16_t>(*off)};
  }
  auto lin = parse_hex(text, highest_address);
  if (!lin) return std::nullopt;
  return Address{*lin, false, 0, 0};
}

void add(Symbols& s, const std::string& name, uint32_t linear) {
  // emplace keeps an entry that is there, while the assignment below replaces it: a name given
  // twice means its last address.
  s.by_address.emplace(linear, name);  // the first label of an address names it
  s.by_name[name] = linear;
}

// The symbol tables of a NASM map: after "-- Symbols", each section's "Real Virtual Name"
// rows. Values of "No Section" (EQU constants) are no addresses and are left out.
void read_map(Symbols& s, const std::vector<std::string>& lines, uint32_t base) {
  bool in_symbols = false, in_rows = false;
  for (const std::string& line : lines) {
    if (line.rfind("-- Symbols", 0) == 0) in_symbols = true;
    if (!in_symbols) continue;
    if (line.rfind("----", 0) == 0) in_rows = false;
    std::istringstream words(line);
    std::string real, virt, name, extra;
    words >> real >> virt >> name;
    if (real == "Real" && virt == "Virtual") {
      in_rows = true;
      continue;
    }
    // A row has exactly three words; blank and other lines are passed over without an error.
    if (!in_rows || name.empty() || (words >> extra)) continue;
    // With @1000 a virtual address of 0100 becomes 10000 + 0100 = 10100 hex.
    if (auto v = parse_hex(virt, highest_address)) add(s, name, base + *v);
  }
}

}  // namespace

std::string load_symbols(Symbols& s, const std::string& file_at_segment) {
  std::string path = file_at_segment;
  uint32_t base = 0;
  size_t at = file_at_segment.rfind('@');
  if (at != std::string::npos) {
    auto seg = parse_hex(file_at_segment.substr(at + 1), 0xFFFF);
    if (!seg) return "invalid segment in --symbols " + file_at_segment;
    base = *seg * 16;
    path = file_at_segment.substr(0, at);
  }
  std::string error;
  std::FILE* in = open_to_read(path, error);
  if (in == nullptr) return error;
  std::vector<std::string> lines;
  std::string line;
  for (int c; (c = std::fgetc(in)) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  bool read = !std::ferror(in);
  std::fclose(in);
  if (!read) return "can not read: " + path + ": " + std::strerror(errno);
  // A last line without a newline still counts.
  if (!line.empty()) lines.push_back(line);
  for (const std::string& line : lines) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (line.find("NASM Map file") != std::string::npos) {
      read_map(s, lines, base);
      return "";
    }
    break;
  }
  for (size_t number = 1; number <= lines.size(); ++number) {
    std::string line = lines[number - 1];
    size_t cut = line.find_first_of(";#");
    if (cut != std::string::npos) line.resize(cut);
    std::istringstream words(line);
    std::string name, eq, value, extra;
    words >> name >> eq >> value;
    if (name.empty()) continue;
    auto addr = parse_number(value);
    // Words are split at blanks, so "start = 7c00" passes and "start=7c00" is an error. Labels of
    // the lines before the bad one stay added.
    if (eq != "=" || !addr || (words >> extra))
      return path + ":" + std::to_string(number) + ": not a 'label = address' line";
    // A SEG:OFF is already complete and ignores @SEG: with @1000, "20" means 10020 hex but
    // "2000:20" means 20020.
    add(s, name, addr->has_pair ? addr->linear : base + addr->linear);
  }
  return "";
}

const std::string* label_at(const Symbols& s, uint32_t linear) {
  auto it = s.by_address.find(linear);
  return it == s.by_address.end() ? nullptr : &it->second;
}

std::optional<Address> parse_address(const Symbols& s, const std::string& text) {
  std::string name = text;
  uint32_t plus = 0;
  size_t p = text.find('+');
  if (p != std::string::npos && p > 0) {
    auto n = parse_hex(text.substr(p + 1), 0xFFFF);
    if (!n) return std::nullopt;
    name = text.substr(0, p);
    plus = *n;
  }
  auto it = s.by_name.find(name);
  // Labels win over numbers: a label named "add" hides the hex address add.
  if (it != s.by_name.end()) {
    // A label at SEG, or one with +N, may lie past the end of memory: no address of the machine.
    if (it->second + plus > highest_address) return std::nullopt;
    return Address{it->second + plus, false, 0, 0};
  }
  // +N needs a known label before it: "7c00+10" is no address, even though 7c00 alone is one.
  if (plus != 0) return std::nullopt;
  return parse_number(text);
}

}  // namespace tty86::debug
