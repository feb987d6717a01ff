// tty86-conformance DIR_OR_FILE...: runs the single-step tests of the 8086 suite, or of the
// 80186 additions, on the processor. Each test is loaded into a fresh machine, one instruction
// is executed, and every register, the flags (some as this machine's own rules in rules.cpp set
// them) and every listed RAM byte are compared. The metadata.json beside the tests says which
// set they are, and so which rules apply.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bios/bios.h"
#include "cpu/cpu.h"
#include "host/host.h"
#include "jit/jit.h"
#include "machine/machine.h"
#include "rules.h"
#include "suite.h"

namespace tty86::conformance {

namespace {

namespace fs = std::filesystem;

struct GuestFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Nothing waits and nothing is shown; a failure (an opcode or a service this machine does not
// provide) ends the test instead of the process.
class TestHost : public Host {
 public:
  int32_t clock_ms() override { return 0; }
  bool key_waiting() override { return false; }
  int read_key() override { return end_of_input; }
  bool input_ended() override { return true; }
  bool wait_until(int32_t, bool) override { return false; }
  void write_byte(uint8_t) override {}
  CalendarTime local_time() override { return {1980, 1, 1, 0, 0, 0, 0}; }
  // No disk: the native services are not what the suite compares.
  const char* open_image(const char*) override { return "no disk in the conformance runner"; }
  Transfer read_image(uint64_t, uint8_t*, size_t) override { return {0, ENXIO}; }
  Transfer write_image(uint64_t, const uint8_t*, size_t) override { return {0, ENXIO}; }
  [[noreturn]] void fail(const char* line) override { throw GuestFailure(line); }
};

const char* const flag_names[16] = {"CF", "bit1", "PF", "bit3", "AF",    "bit5",  "ZF",    "SF",
                                    "TF", "IF",   "DF", "OF",   "bit12", "bit13", "bit14", "bit15"};

uint16_t register_of(const Machine& m, RegSlot s) {
  switch (s) {
    case ax: return m.regs[AX];
    case bx: return m.regs[BX];
    case cx: return m.regs[CX];
    case dx: return m.regs[DX];
    case sp: return m.regs[SP];
    case bp: return m.regs[BP];
    case si: return m.regs[SI];
    case di: return m.regs[DI];
    case cs: return m.seg[CS].selector;
    case ds: return m.seg[DS].selector;
    case es: return m.seg[ES].selector;
    case ss: return m.seg[SS].selector;
    case ip: return m.ip;
    case flags: return pack_flags(m);
  }
  return 0;
}

void appendf(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string* out, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (!out->empty()) out->append("; ");
  out->append(text);
}

// How a test's instruction is run.
enum class Path { lone, chained, translated };

class Runner {
 public:
  Runner() : owner_(std::make_unique<Machine>()), m(*owner_) {
    init_machine(m, &host_);
    // A fresh machine for the tests: every byte the test does not list is 0, the interrupt
    // vectors included.
    std::memset(m.mem, 0, sizeof m.mem);
    translations_ = create_translations(m);
  }
  ~Runner() { destroy_translations(translations_); }

  struct FileResult {
    int passed = 0, failed = 0, skipped = 0;
    std::vector<int> skipped_by_rule;  // by row of the set's rule table
    std::vector<std::string> shown;    // descriptions of the first failures
  };

  FileResult run_file(const std::vector<TestCase>& tests, const Metadata& meta, TestSet set,
                      size_t show) {
    FileResult result = run_tests(tests, meta, set, show, false);
    if (memory_is_clean()) return result;
    // Some test wrote a byte that no test lists: run the file again and look after each test.
    std::memset(m.mem, 0, sizeof m.mem);
    return run_tests(tests, meta, set, show, true);
  }

 private:
  FileResult run_tests(const std::vector<TestCase>& tests, const Metadata& meta, TestSet set,
                       size_t show, bool look_for_stray_writes) {
    FileResult result;
    result.skipped_by_rule.resize(rules(set).size());
    for (const TestCase& t : tests) {
      Verdict v = judge(t, meta);
      if (v.skipped_by >= 0) {
        ++result.skipped;
        ++result.skipped_by_rule[v.skipped_by];
        continue;
      }
      // Each test runs as a lone instruction, as a one-step chain of the run loop, whose
      // handlers are compiled for the instruction's ModRM form, and, where the instruction is
      // one that is translated, as a translated run of one instruction.
      bool ok = true;
      std::string description;
      for (Path path : {Path::lone, Path::chained, Path::translated}) {
        std::string found;
        bool path_ok = run_one(t, v, path, look_for_stray_writes,
                               ok && result.shown.size() < show ? &found : nullptr);
        constexpr const char* named[] = {"", "(chained step) ", "(translated) "};
        if (!path_ok && ok) description = named[static_cast<int>(path)] + found;
        ok = ok && path_ok;
      }
      if (ok) {
        ++result.passed;
        continue;
      }
      ++result.failed;
      if (result.shown.size() < show) result.shown.push_back(headline(t) + description);
    }
    return result;
  }

  // Runs test t once on a freshly loaded machine; describes a difference into *description.
  bool run_one(const TestCase& t, const Verdict& v, Path path, bool look_for_stray_writes,
               std::string* description) {
    load(t, v);
    if (path == Path::translated && (translations_ == nullptr || !instruction_translated(m))) {
      clear(t, v);
      return true;
    }
    std::string ended;
    try {
      if (path == Path::translated) {
        run_one_translation(m, 1);
      } else if (path == Path::chained) {
        execute_chain(m, 1);
      } else {
        execute_instruction(m);
      }
    } catch (const GuestFailure& f) {
      ended = f.what();
      if (!ended.empty() && ended.back() == '\n') ended.pop_back();
    }
    bool ok = ended.empty() && matches(t, v, nullptr);
    if (description != nullptr) {
      if (!ended.empty()) *description = "ended the run: " + ended;
      if (!ok && ended.empty()) matches(t, v, description);
    }
    clear(t, v);
    if (look_for_stray_writes) {
      uint32_t address;
      if (!memory_is_clean(&address)) {
        ok = false;
        if (description != nullptr) {
          appendf(description, "[%05x] %02x written, not listed", address, m.mem[address]);
        }
        std::memset(m.mem, 0, sizeof m.mem);
      }
    }
    return ok;
  }

  static uint32_t here(const TestCase& t, uint32_t address, const Verdict& v) {
    return v.relocate ? address_here(t, address, v.segments) : address;
  }

  void load(const TestCase& t, const Verdict& v) {
    const auto& r = t.initial.value;
    m.regs[AX] = r[ax];
    m.regs[BX] = r[bx];
    m.regs[CX] = r[cx];
    m.regs[DX] = r[dx];
    m.regs[SP] = r[sp];
    m.regs[BP] = r[bp];
    m.regs[SI] = r[si];
    m.regs[DI] = r[di];
    load_segment(m, ES, r[es]);
    load_segment(m, CS, r[cs]);
    load_segment(m, SS, r[ss]);
    load_segment(m, DS, r[ds]);
    m.ip = r[ip];
    unpack_flags(m, r[flags]);
    // Otherwise the port cells are left as earlier tests' OUTs wrote them: only IN and INS read
    // them, and the 8086 set's IN tests are skipped.
    if (v.unanswered_ports) std::memset(m.ports, 0xFF, sizeof m.ports);
    for (const RamByte& b : t.initial_ram) m.mem[here(t, b.address, v)] = b.value;
  }

  void clear(const TestCase& t, const Verdict& v) {
    for (const RamByte& b : t.initial_ram) m.mem[here(t, b.address, v)] = 0;
    for (const RamByte& b : t.final_ram) m.mem[here(t, b.address, v)] = 0;
  }

  // Compares the machine with the final state; describes the differences when `diff` is given.
  bool matches(const TestCase& t, const Verdict& v, std::string* diff) {
    bool ok = true;
    for (int i = 0; i < flags; ++i) {
      RegSlot s = static_cast<RegSlot>(i);
      uint16_t got = register_of(m, s), want = t.final_value(s);
      if (got == want) continue;
      ok = false;
      if (diff) appendf(diff, "%s %04x (expected %04x)", reg_slot_names[s], got, want);
    }
    for (unsigned s = 0; s < 4; ++s) {
      if (m.seg[s].base == m.mem + uint32_t{m.seg[s].selector} * 16) continue;
      ok = false;
      if (diff) appendf(diff, "segment register %u: base does not match its selector", s);
    }
    uint16_t got = pack_flags(m), want = v.expected_flags(t.final_value(flags));
    uint16_t differ = (got ^ want) & v.flags_mask;
    if (differ != 0) {
      ok = false;
      if (diff) {
        std::string names;
        for (int bit = 0; bit < 16; ++bit) {
          if ((differ >> bit & 1) == 0) continue;
          names += std::string(names.empty() ? "" : " ") + flag_names[bit];
          if (v.own_mask >> bit & 1) names += " (this machine's rule)";
        }
        appendf(diff, "flags %04x (expected %04x, differ in %s)", got, want, names.c_str());
      }
    }
    for (const RamByte& b : t.final_ram) {
      uint32_t a = here(t, b.address, v);
      uint8_t want = b.address == v.pushed_flags_high_byte ? b.value | 0xF0 : b.value;
      if (m.mem[a] == want) continue;
      ok = false;
      if (diff) appendf(diff, "[%05x] %02x (expected %02x)", a, m.mem[a], want);
    }
    return ok;
  }

  bool memory_is_clean(uint32_t* first_dirty = nullptr) const {
    const uint8_t* p = m.mem;
    const uint8_t* end = m.mem + memory_size;
    const uint8_t* dirty = std::find_if(p, end, [](uint8_t b) { return b != 0; });
    if (dirty == end) return true;
    if (first_dirty) *first_dirty = static_cast<uint32_t>(dirty - p);
    return false;
  }

  static std::string headline(const TestCase& t) {
    std::string line = "  test " + std::to_string(t.number) + " \"" + t.name + "\" (";
    char hex[4];
    for (size_t i = 0; i < t.bytes.size(); ++i) {
      std::snprintf(hex, sizeof hex, i ? " %02x" : "%02x", t.bytes[i]);
      line += hex;
    }
    return line + ") " + t.hash + ": ";
  }

  TestHost host_;
  std::unique_ptr<Machine> owner_;
  Translations* translations_ = nullptr;
  Machine& m;
};

bool is_test_file(const fs::path& p) {
  std::string name = p.filename().string();
  auto ends_with = [&](const char* suffix) {
    size_t n = std::strlen(suffix);
    return name.size() > n && name.compare(name.size() - n, n, suffix) == 0;
  };
  if (name == "metadata.json" || name == "metadata.json.gz") return false;
  return ends_with(".json") || ends_with(".json.gz");
}

// The files named on the command line, a directory standing for its test files by name.
std::vector<fs::path> collect(int argc, char** argv, int first) {
  std::vector<fs::path> files;
  for (int i = first; i < argc; ++i) {
    fs::path p = argv[i];
    if (!fs::is_directory(p)) {
      files.push_back(p);
      continue;
    }
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(p)) {
      if (e.is_regular_file() && is_test_file(e.path())) found.push_back(e.path());
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

// metadata.json beside the test file (upstream keeps it in the same directory).
const Metadata& metadata_for(const fs::path& file, std::map<fs::path, Metadata>& cache) {
  fs::path dir = file.parent_path();
  auto found = cache.find(dir);
  if (found != cache.end()) return found->second;
  Metadata meta;
  for (const char* name : {"metadata.json", "metadata.json.gz"}) {
    fs::path p = dir / name;
    if (!fs::exists(p)) continue;
    meta = parse_metadata(read_file(p.string()));
    break;
  }
  if (!meta.loaded) {
    std::printf("%s: no metadata.json, so flags left undefined by the 8086 are compared\n",
                dir.string().c_str());
  }
  return cache.emplace(dir, std::move(meta)).first->second;
}

int run(int argc, char** argv) {
  int first = 1;
  size_t show = 5;
  if (argc > 2 && std::strcmp(argv[1], "--failures") == 0) {
    show = std::strtoul(argv[2], nullptr, 10);
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: %s [--failures N] DIR_OR_FILE...\n", argv[0]);
    return 2;
  }

  Runner runner;
  std::map<fs::path, Metadata> metadata;
  // Skips by row of each set's rule table, for the sets that ran.
  std::map<TestSet, std::vector<int>> skipped_by_rule;
  long passed = 0, failed = 0, skipped = 0;
  bool unreadable = false;
  for (const fs::path& file : collect(argc, argv, first)) {
    Runner::FileResult r;
    TestSet set;
    try {
      const Metadata& meta = metadata_for(file, metadata);
      std::optional<TestSet> named = test_set_of(meta);
      if (!named) {
        throw std::runtime_error("metadata.json names the processor \"" + meta.cpu +
                                 "\", for which there are no rules");
      }
      set = *named;
      r = runner.run_file(parse_tests(read_file(file.string())), meta, set, show);
    } catch (const std::exception& e) {
      std::printf("%s: not read: %s\n", file.string().c_str(), e.what());
      unreadable = true;
      continue;
    }
    std::printf("%s: %d passed, %d failed, %d skipped\n", file.string().c_str(), r.passed, r.failed,
                r.skipped);
    for (const std::string& line : r.shown) std::printf("%s\n", line.c_str());
    passed += r.passed;
    failed += r.failed;
    skipped += r.skipped;
    std::vector<int>& counts = skipped_by_rule[set];
    counts.resize(rules(set).size());
    for (size_t i = 0; i < counts.size(); ++i) counts[i] += r.skipped_by_rule[i];
  }

  for (const auto& [set, counts] : skipped_by_rule) {
    if (skipped_by_rule.size() > 1) std::printf("the %s set:\n", name_of(set));
    for (size_t i = 0; i < counts.size(); ++i) {
      if (rules(set)[i].kind != RuleKind::skip) continue;
      std::printf("skipped %d: %s\n", counts[i], rules(set)[i].reason);
    }
  }
  std::printf("%ld passed, %ld failed, %ld skipped\n", passed, failed, skipped);
  return failed > 0 || unreadable ? 1 : 0;
}

}  // namespace

}  // namespace tty86::conformance

int main(int argc, char** argv) { return tty86::conformance::run(argc, argv); }
