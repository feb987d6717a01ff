// The cache of translated runs and the loop that runs them: looks up the run at CS:IP by its
// linear address, translates code that has run hot_runs times, checks a run's bytes before it
// runs after anything else may have written memory, and interprets what has no translation.
#include <sys/mman.h>
#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "cpu/cpu.h"
#include "jit/emitter.h"
#include "jit/jit.h"

namespace tty86 {

namespace jit {
namespace {

using Family = Emitted (*)(Emitter&, Decoded&);

Emitted group_ff(Emitter& e, Decoded& d) {
  if (d.reg <= 1) return emit_arith(e, d);
  if (d.reg <= 5) return emit_control(e, d);
  return emit_stack(e, d);
}

Emitted not_translated(Emitter&, Decoded&) { return Emitted::none; }

// The family that translates each opcode, in the order of the opcode map; the family's
// emitter declines the forms it leaves to the interpreter.
constexpr std::array<Family, 256> family_of = [] {
  std::array<Family, 256> f{};
  auto set = [&](unsigned first, unsigned last, Family family) {
    for (unsigned op = first; op <= last; ++op) f[op] = family;
  };
  set(0x00, 0xFF, not_translated);
  for (unsigned row = 0; row < 0x40; row += 8) set(row, row + 5, emit_arith);  // ADD ... CMP
  set(0x06, 0x07, emit_stack);                                                 // PUSH/POP ES
  set(0x0E, 0x0E, emit_stack);                                                 // PUSH CS
  set(0x16, 0x17, emit_stack);                                                 // PUSH/POP SS
  set(0x1E, 0x1F, emit_stack);                                                 // PUSH/POP DS
  set(0x40, 0x4F, emit_arith);                                                 // INC, DEC
  set(0x50, 0x5F, emit_stack);                                                 // PUSH, POP
  set(0x68, 0x68, emit_stack);                                                 // PUSH imm16
  set(0x6A, 0x6A, emit_stack);                                                 // PUSH imm8
  set(0x70, 0x7F, emit_control);                                               // Jcc
  set(0x80, 0x81, emit_arith);                                                 // ALU imm
  set(0x83, 0x85, emit_arith);                                                 // ALU imm, TEST
  set(0x86, 0x8E, emit_move);                                                  // XCHG, MOV, LEA
  set(0x8F, 0x8F, emit_stack);                                                 // POP r/m
  set(0x90, 0x97, emit_move);                                                  // NOP, XCHG
  set(0x98, 0x99, emit_arith);                                                 // CBW, CWD
  set(0x9A, 0x9A, emit_control);                                               // CALL far
  set(0xA0, 0xA3, emit_move);                                                  // MOV moffs
  set(0xA4, 0xA7, emit_string);                                                // MOVS, CMPS
  set(0xA8, 0xA9, emit_arith);                                                 // TEST acc
  set(0xAA, 0xAF, emit_string);                                                // STOS ... SCAS
  set(0xB0, 0xBF, emit_move);                                                  // MOV imm
  set(0xC2, 0xC3, emit_control);                                               // RET
  set(0xC4, 0xC7, emit_move);                                                  // LES, LDS, MOV
  set(0xC9, 0xC9, emit_stack);                                                 // LEAVE
  set(0xCA, 0xCB, emit_control);                                               // RETF
  set(0xD0, 0xD1, emit_shift);                                                 // shifts by 1
  set(0xD7, 0xD7, emit_move);                                                  // XLAT
  set(0xE0, 0xE3, emit_control);                                               // LOOP, JCXZ
  set(0xE8, 0xEB, emit_control);                                               // CALL, JMP
  set(0xF5, 0xF5, emit_processor_control);                                     // CMC
  set(0xF6, 0xF7, emit_arith);                                                 // TEST NOT NEG
  set(0xF8, 0xFA, emit_processor_control);                                     // CLC STC CLI
  set(0xFC, 0xFD, emit_processor_control);                                     // CLD, STD
  set(0xFE, 0xFE, emit_arith);                                                 // INC, DEC
  set(0xFF, 0xFF, group_ff);
  return f;
}();

Emitted emit_instruction(Emitter& e, Decoded& d) {
  // A repeat prefix makes a string instruction the interpreter's bulk loop.
  if (d.repeat != 0) return Emitted::none;
  return family_of[d.opcode](e, d);
}

using RunCode = uint32_t (*)(Machine*, intptr_t);

struct Run {
  RunCode code;
  uint32_t linear;
  uint16_t cs;
  uint16_t count;    // instructions
  uint16_t last_ip;  // the offset of its last instruction
  uint32_t checked;  // the epoch in which its bytes were last found as translated
  std::vector<uint8_t> bytes;
};

struct Entry {
  uint32_t linear;
  uint16_t cs;
  uint8_t runs;      // times interpreted here before being translated
  uint8_t rewrites;  // times its translation was found changed
  Run* run;
};

}  // namespace
}  // namespace jit

using namespace jit;

struct Translations {
  uint8_t* code = nullptr;
  size_t code_used = 0;
  uint8_t* code_map = nullptr;  // 1 for each byte of memory that a translation was made from
  Entry* entries = nullptr;
  std::deque<Run> runs;
  // Counts the times memory may have been written outside translated code, and stores from
  // translated code into marked bytes: a run whose `checked` is behind is compared again.
  uint32_t epoch = 1;
  intptr_t map_distance = 0;
};

namespace {

constexpr size_t code_size = size_t{32} << 20;
constexpr size_t code_room_per_run = size_t{64} << 10;
constexpr unsigned entry_bits = 15;
constexpr uint32_t longest_run = 64;
// A run is translated when it is about to be interpreted this many times, and left to the
// interpreter for good once its translation has been found changed this many times (code
// that rewrites itself as it runs).
constexpr uint8_t hot_runs = 8;
constexpr uint8_t rewrite_limit = 4;

Entry& entry_of(Translations& t, uint32_t linear, uint16_t cs) {
  Entry& e = t.entries[(linear * 0x9E3779B1u) >> (32 - entry_bits)];
  if (e.linear != linear || e.cs != cs) e = Entry{linear, cs, 0, 0, nullptr};
  return e;
}

void flush(Translations& t) {
  std::memset(t.entries, 0xFF, sizeof(Entry) << entry_bits);
  for (size_t i = 0; i < (size_t{1} << entry_bits); ++i) t.entries[i].run = nullptr;
  std::memset(t.code_map, 0, memory_size + 2);
  t.runs.clear();
  t.code_used = 0;
  ++t.epoch;
}

Run* translate(Translations& t, Machine& m, uint32_t max_count) {
  if (code_size - t.code_used < code_room_per_run) flush(t);
  uint16_t cs = m.seg[CS].selector, first = m.ip;
  uint32_t linear = uint32_t{cs} * 16 + first;
  try {
    Emitter e(t.code + t.code_used, code_size - t.code_used);
    e.prologue();
    uint16_t at = first, last = first;
    bool ended = false;
    Decoded d;
    // The last bytes of a segment are left to the interpreter, which knows how an
    // instruction there wraps.
    while (e.done < max_count && at <= 0xFFF0) {
      if (!decode(m.seg[CS].base + at, at, d)) break;
      e.insn = &d;
      Emitted r = emit_instruction(e, d);
      if (r == Emitted::none) break;
      last = at;
      at = d.next_ip();
      ++e.done;
      if (r == Emitted::ends_run) {
        ended = true;
        break;
      }
    }
    if (e.done == 0) return nullptr;
    if (!ended) e.exit_to(at, e.done);
    e.written_exits_code();
    e.ready();
    uint32_t length = static_cast<uint16_t>(at - first);
    Run& run = t.runs.emplace_back();
    run.code = reinterpret_cast<RunCode>(const_cast<uint8_t*>(e.getCode()));
    run.linear = linear;
    run.cs = cs;
    run.count = static_cast<uint16_t>(e.done);
    run.last_ip = last;
    run.checked = t.epoch;
    run.bytes.assign(m.mem + linear, m.mem + linear + length);
    std::memset(t.code_map + linear, 1, length);
    t.code_used += (e.getSize() + 15) & ~size_t{15};
    return &run;
  } catch (const Xbyak::Error&) {
    flush(t);
    return nullptr;
  }
}

// The flags as translated code keeps them: OF in the low byte, CF, PF, ZF and SF in the high
// byte where LAHF puts them.
void flags_to_translated(Machine& m) {
  unsigned high = m.CF | m.PF << 2 | m.ZF << 6 | m.SF << 7 | 2;
  m.translated_flags = static_cast<uint16_t>(high << 8 | m.OF);
}

void flags_from_translated(Machine& m) {
  unsigned high = m.translated_flags >> 8;
  m.CF = high & 1;
  m.PF = (high >> 2) & 1;
  m.ZF = (high >> 6) & 1;
  m.SF = (high >> 7) & 1;
  m.OF = m.translated_flags & 1;
}

// Whether the run's bytes are still those it was translated from, compared once per epoch.
bool still_translated(Translations& t, Machine& m, Run& run) {
  if (run.checked == t.epoch) return true;
  if (std::memcmp(m.mem + run.linear, run.bytes.data(), run.bytes.size()) != 0) return false;
  run.checked = t.epoch;
  return true;
}

// Runs one translation whose flags are in m.translated_flags; returns the instructions run.
uint32_t run_code(Translations& t, Machine& m, const Run& run) {
  uint32_t r = run.code(&m, t.map_distance);
  if (r & code_written) {
    ++t.epoch;
    r &= ~code_written;
  }
  // A run that reached a native vector did so with its last instruction, a transfer.
  if (at_native_vector(m)) m.arrived_from = run.last_ip;
  return r;
}

// After an interpreted instruction, whether the chain ends as execute_chain() would end it.
bool interpreted_chain_ends(const Machine& m) {
  return at_native_vector(m) || m.halted || (m.IF & m.request_waiting) || m.string_work >= 0x10000;
}

}  // namespace

Translations* create_translations(Machine& m) {
#if defined(__x86_64__)
  // LAHF and SAHF in 64-bit mode: CPUID 80000001h, ECX bit 0 (absent on the first x86-64s).
  unsigned a, b, c, d;
  if (!__get_cpuid(0x80000001, &a, &b, &c, &d) || (c & 1) == 0) return nullptr;
  void* code = mmap(nullptr, code_size, PROT_READ | PROT_WRITE | PROT_EXEC,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (code == MAP_FAILED) return nullptr;
  auto* t = new Translations;
  t->code = static_cast<uint8_t*>(code);
  // Both are left to the kernel's zero pages until a translation writes them.
  t->code_map = static_cast<uint8_t*>(std::calloc(memory_size + 2, 1));
  t->entries = static_cast<Entry*>(std::calloc(size_t{1} << entry_bits, sizeof(Entry)));
  for (size_t i = 0; i < (size_t{1} << entry_bits); ++i) t->entries[i].linear = UINT32_MAX;
  t->map_distance = reinterpret_cast<intptr_t>(t->code_map) - reinterpret_cast<intptr_t>(m.mem);
  m.translations = t;
  return t;
#else
  (void)m;
  return nullptr;
#endif
}

void destroy_translations(Translations* t) {
  if (t == nullptr) return;
  munmap(t->code, code_size);
  std::free(t->code_map);
  std::free(t->entries);
  delete t;
}

uint32_t run_translated(Machine& m, uint32_t steps) {
  Translations& t = *m.translations;
  // The run loop, the BIOS and interrupt entries may have written memory since the last call.
  ++t.epoch;
  uint32_t ran = 0;
  bool translated_flags = false;
  while (ran < steps) {
    uint16_t cs = m.seg[CS].selector;
    uint32_t linear = uint32_t{cs} * 16 + m.ip;
    Entry& e = entry_of(t, linear, cs);
    if (e.run == nullptr && e.rewrites < rewrite_limit && ++e.runs >= hot_runs) {
      e.run = translate(t, m, longest_run);
      if (e.run == nullptr) e.rewrites = rewrite_limit;
    }
    if (e.run != nullptr && e.run->count <= steps - ran) {
      if (!still_translated(t, m, *e.run)) {
        e.run = nullptr;
        e.runs = 0;
        ++e.rewrites;
        continue;
      }
      if (!translated_flags) flags_to_translated(m);
      translated_flags = true;
      ran += run_code(t, m, *e.run);
      if (at_native_vector(m)) break;
      continue;
    }
    if (translated_flags) flags_from_translated(m);
    translated_flags = false;
    ran += execute_chain(m, 1);
    ++t.epoch;
    if (interpreted_chain_ends(m)) break;
  }
  if (translated_flags) flags_from_translated(m);
  return ran;
}

uint32_t run_one_translation(Machine& m, uint32_t steps) {
  Translations& t = *m.translations;
  ++t.epoch;
  Entry& e = entry_of(t, uint32_t{m.seg[CS].selector} * 16 + m.ip, m.seg[CS].selector);
  e.run = translate(t, m, steps);
  if (e.run == nullptr) return execute_chain(m, 1);
  flags_to_translated(m);
  uint32_t ran = run_code(t, m, *e.run);
  flags_from_translated(m);
  return ran;
}

bool instruction_translated(const Machine& m) {
  std::array<uint8_t, 4096> scratch;
  Emitter e(scratch.data(), scratch.size());
  Decoded d;
  if (m.ip > 0xFFF0 || !decode(m.seg[CS].base + m.ip, m.ip, d)) return false;
  e.insn = &d;
  return emit_instruction(e, d) != Emitted::none;
}

}  // namespace tty86
