// The cache of translated runs and the loop that runs them: looks up the run at CS:IP by its
// linear address, translates code that has run often enough (the hot count, higher where
// translations do not pay back), checks a run's bytes before it
// runs after anything else may have written memory, and interprets what has no translation.
#include <sys/mman.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <cpuid.h>
#endif
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define VALGRIND_DISCARD_TRANSLATIONS(at, length) ((void)(at), (void)(length))
#endif

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "bios/bios.h"
#include "cpu/cpu.h"
#include "cpu/opcode_map.h"
#include "jit/code_writes.h"
#include "jit/emitter.h"
#include "jit/jit.h"

namespace tty86 {

namespace jit {
namespace {

using FamilyEmitter = Emitted (*)(Emitter&, Decoded&);

// Each family's emitter, as the opcode map names them; each is given only what the rows give
// its family (an emitter may still decline, writing nothing, as ENTER's does for a nesting
// level above 1).
constexpr FamilyEmitter emitter_of(Family f) {
  switch (f) {
    case Family::none: return nullptr;
    case Family::arith: return emit_arith;
    case Family::move: return emit_move;
    case Family::stack: return emit_stack;
    case Family::control: return emit_control;
    case Family::shift: return emit_shift;
    case Family::string: return emit_string;
    case Family::processor_control: return emit_processor_control;
    case Family::ports: return emit_ports;
    case Family::muldiv: return emit_muldiv;
  }
  return nullptr;
}

// Every family the map names has its emitter.
constexpr bool every_family_has_an_emitter() {
  for (const auto& by_reg : opcode_facts) {
    for (const Facts& f : by_reg) {
      if (f.family != Family::none && emitter_of(f.family) == nullptr) return false;
    }
  }
  return true;
}
static_assert(every_family_has_an_emitter());

// The instruction's host code, by its family, or by a call of the interpreter where the
// analysis found no family that translates it, or its family's emitter declines it (writing
// nothing, as ENTER's does for a nesting level above 1).
Emitted emit_instruction(Emitter& e, Decoded& d) {
  const Facts& facts = d.facts();
  if (!d.interpreted) {
    e.use_copies = facts.keeps_copies;
    if (e.use_copies) ++e.done_keeping_copies;
    if (!e.use_copies) e.forget_copies();
    size_t before = e.getSize();
    Emitted r = emitter_of(facts.family)(e, d);
    if (!e.use_copies) e.forget_copies();
    if (r != Emitted::none) return r;
    // An emitter that declines must do so before it writes anything.
    if (e.getSize() != before) throw std::logic_error("an emitter declined after writing code");
    if (e.use_copies) --e.done_keeping_copies;
  }
  e.use_copies = false;
  e.forget_copies();
  Emitted r = emit_interpreted(e, d);
  e.forget_copies();
  return r;
}

// A run serves every code segment that reaches its bytes at the same linear address and holds
// all of its reach: its bytes and the targets of its exits to known ips, rounded out to whole
// pages (within the segment it was translated in). In such a segment no ip it computes wraps,
// and each of those exits leads to the same linear address. Its code writes no ip as a constant
// (Emitter::ip_into()); a jump from one run to another is made only where the other serves
// every segment the first does (or through a check of CS, see link()).
struct Run {
  const uint8_t* body;
  uint32_t linear;
  uint16_t count;  // instructions
  // The epoch in which its bytes were last found as translated: a word in the code buffer
  // (write view), which its body compares with r14 through its own address.
  uint32_t* checked;
  uint16_t translated_cs;
  uint16_t lowest_cs, highest_cs;  // the code segments it serves
  std::vector<uint8_t> bytes;
  bool serves(uint16_t cs) const { return cs >= lowest_cs && cs <= highest_cs; }
};

struct Entry {
  uint32_t linear;
  uint8_t runs;      // times interpreted here before being translated
  uint8_t rewrites;  // times its translation was found changed
  Run* run;
};

}  // namespace
}  // namespace jit

using namespace jit;

struct Translations {
  // The code buffer, mapped twice: the emitters write through `code`, and the host runs the
  // same bytes at `code + run_distance`, a view that is never writable. Code is written as if
  // it ran where it is written: every jump in it is relative, and lands as far away in either.
  uint8_t* code = nullptr;
  intptr_t run_distance = 0;
  size_t code_used = 0;
  Enter enter = nullptr;  // at the start of `code`, with the common exit after it (run view)
  const uint8_t* common_exit = nullptr;  // (write view)
  // The runs' epoch words (Run::checked), in pages of their own after the common exit: a word
  // in the buffer is read by a run's first instruction as it stands, where one in the heap
  // needs its address loaded first; no code shares their pages, whose stores would make the
  // host look at the code it runs again. The next one free.
  uint32_t* checked_words = nullptr;
  uint32_t checked_used = 0;
  uint8_t* code_map = nullptr;  // 1 for each byte of memory that a translation was made from
  // 1 for each 4 KiB page of memory that holds such a byte; whether video memory holds one.
  std::array<uint8_t, (memory_size >> 12) + 1> code_pages{};
  bool video_holds_code = false;
  Entry* entries = nullptr;
  Recent* recent = nullptr;
  std::deque<Run> runs;  // in the order of their code in the buffer
  uint32_t flushes = 0;
  // How much code is translated: the part of the buffer in use before a flush, and the times
  // code is interpreted before it is translated; both as translations pay back (weigh()).
  size_t code_limit = 0;
  uint8_t hot = 0;
  // Since the window began (weigh()): guest instructions translated, run translated and run.
  uint64_t translated = 0, ran_translated = 0, steps = 0;
  // Since the last flush: guest instructions translated and run translated.
  uint64_t translated_since_flush = 0, ran_since_flush = 0;
  unsigned calm_shift = 0;  // how much longer a window without translations is, after pressure
  // Counts the times memory may have been written outside translated code, and stores from
  // translated code into marked bytes: a run whose `checked` is behind is compared again.
  uint32_t epoch = 1;
  intptr_t map_distance = 0;
  std::exception_ptr failure;     // thrown in a call from translated code, raised again here
  std::vector<Decoded> analysed;  // the run being translated, kept for its room
  // The steps of the chain run_translated() is running, and of them those run before the
  // last interpreted instruction or port access of translated code (chain_steps_before()).
  uint32_t chain_steps = 0;
  uint32_t chain_ran = 0;
};

namespace jit {

// Whether the bytes from SS:SP up to SS:old_sp, which a push or frame wrote, hold code that
// has been translated.
bool pushed_into_code(const Machine& m, uint16_t old_sp) {
  const Translations& t = *m.translations;
  uint16_t written = static_cast<uint16_t>(old_sp - m.regs[SP]);
  if (written == 0) return false;
  // A longer move of SP (ENTER with a large frame) is taken as having written anything.
  if (written > 64) return true;
  const uint8_t* marks = t.code_map + (m.seg[SS].base - m.mem) + m.regs[SP];
  for (unsigned i = 0; i < written; ++i) {
    if (marks[i] != 0) return true;
  }
  return false;
}

void keep_failure(Machine& m, std::exception_ptr failure) { m.translations->failure = failure; }

void note_chain_left(Machine& m, uint32_t left) {
  Translations& t = *m.translations;
  t.chain_ran = t.chain_steps - left - 1;
}

bool range_holds_code(const Machine& m, uint32_t linear, uint32_t length) {
  const Translations& t = *m.translations;
  for (uint32_t page = linear >> 12; page <= (linear + length - 1) >> 12; ++page) {
    if (t.code_pages[page] == 0) continue;
    uint32_t from = std::max(linear, page << 12);
    uint32_t to = std::min(linear + length, (page + 1) << 12);
    const uint8_t* marks = t.code_map + from;
    if (std::find_if(marks, marks + (to - from), [](uint8_t b) { return b != 0; }) !=
        marks + (to - from)) {
      return true;
    }
  }
  return false;
}

bool reach_holds_code(const Machine& m, ServiceReach reach) {
  const Translations& t = *m.translations;
  if (reach == ServiceReach::anywhere || t.code_pages[0] != 0) return true;
  return reach == ServiceReach::low_memory_and_video && t.video_holds_code;
}

}  // namespace jit

namespace {

constexpr size_t code_size = size_t{32} << 20;
// Bytes of the code map past the end of memory: a word store at the last byte, and the eight
// bytes an interrupt frame's check reads.
constexpr size_t code_map_padding = 16;
constexpr size_t code_room_per_run = size_t{64} << 10;
// Epoch words for this many runs between flushes, in their own pages.
constexpr uint32_t checked_words = uint32_t{1} << 18;
constexpr size_t host_page = 4096;
constexpr unsigned entry_bits = 15;
constexpr uint32_t longest_run = 64;
// A run is translated when it is about to be interpreted this many times, and left to the
// interpreter for good once its translation has been found changed this many times (code
// that rewrites itself as it runs).
constexpr uint8_t hot_runs = 8;
// Translation pays back when each instruction translated runs this many times translated (a
// translation costs about as much host time as interpreting the instruction 150 times, and a
// translated instruction saves two thirds of an interpreted one). Code run fewer times than
// that, from a working set that outgrows the buffer or that the program moves through, is
// left to the interpreter for longer: the hot count doubles in each window in which the
// translations did not pay back, up to most_hot, and halves again in one in which they paid
// back well, or that saw few translations for calm_window << calm_shift instructions.
constexpr uint64_t pays_back = 256;
constexpr uint64_t pays_well = 1024;
constexpr uint8_t most_hot = 255;
constexpr uint64_t window_translated = 1u << 15;
constexpr uint64_t calm_window = uint64_t{1} << 26;
constexpr unsigned longest_calm_shift = 4;
// The buffer starts this small and doubles, up to code_size, at each flush that comes after
// the translations since the last one paid back; pages no longer in use go back to the host.
constexpr size_t first_code_limit = size_t{4} << 20;
constexpr uint8_t rewrite_limit = 4;
// Code that rewrites itself is interpreted in chains of this many steps: long enough to run at
// the interpreter's own speed, short enough that the runs around it are soon back in use.
constexpr uint32_t rewritten_chain = 32;
// The hot count from which code with no translation is interpreted in such chains.
constexpr uint8_t pressed_hot = 64;
// Marks an entry whose first instruction is not translated at all.
constexpr uint8_t untranslated = 0xFF;

Entry& entry_of(Translations& t, uint32_t linear) {
  Entry& e = t.entries[(linear * 0x9E3779B1u) >> (32 - entry_bits)];
  if (e.linear != linear) e = Entry{linear, 0, 0, nullptr};
  return e;
}

// The run at CS:IP that may run there now, or null.
Run* run_at(Entry& e, uint16_t cs) {
  return e.run != nullptr && e.run->serves(cs) ? e.run : nullptr;
}

// Rounds a run's reach out to whole pages: runs in one page serve the same segments, and links
// between them need no check.
constexpr uint32_t reach_page = 0x1000;

// After code was written at `at` (write view), for a host that translates the code it runs
// on its own (valgrind): the bytes it runs there changed, though no write reached that view.
// Nothing on a processor, where the two views are the same memory.
void ran_view_changed(const Translations& t, const uint8_t* at, size_t length) {
  VALGRIND_DISCARD_TRANSLATIONS(at + t.run_distance, length);
}

// enter() and the common exit (jit/emitter.h), at the start of the code buffer.
void write_entry_and_exit(Translations& t) {
  using namespace Xbyak::util;
  Xbyak::CodeGenerator g(code_room_per_run, t.code);
  // Six pushes and eight bytes after the return address leave the stack aligned as a call
  // expects it.
  g.push(rbx);
  g.push(rbp);
  g.push(r12);
  g.push(r13);
  g.push(r14);
  g.push(r15);
  g.sub(rsp, 8);
  g.mov(rbx, rdi);
  g.mov(r12, rsi);
  g.mov(r13d, ecx);
  g.mov(r14d, r8d);
  g.jmp(rdx);
  g.align(16);
  t.common_exit = g.getCurr();
  g.mov(eax, r13d);
  g.shl(rdx, 32);
  g.or_(rax, rdx);
  g.mov(rdx, r15);
  g.add(rsp, 8);
  g.pop(r15);
  g.pop(r14);
  g.pop(r13);
  g.pop(r12);
  g.pop(rbp);
  g.pop(rbx);
  g.ret();
  t.enter = reinterpret_cast<Enter>(const_cast<uint8_t*>(g.getCode() + t.run_distance));
  ran_view_changed(t, t.code, g.getSize());
  size_t words_at = (g.getSize() + host_page - 1) & ~(host_page - 1);
  t.checked_words = reinterpret_cast<uint32_t*>(t.code + words_at);
  t.checked_used = 0;
  t.code_used = words_at + ((checked_words * sizeof(uint32_t) + host_page - 1) & ~(host_page - 1));
}

void forget_recent(Translations& t) {
  for (uint32_t i = 0; i < (1u << recent_bits); ++i) t.recent[i] = empty_recent(i);
}

void flush(Translations& t) {
  if (t.ran_since_flush >= t.translated_since_flush * pays_back) {
    t.code_limit = std::min(code_size, t.code_limit * 2);
  }
  t.translated_since_flush = t.ran_since_flush = 0;
  // The pages of the buffer go back to the host, in both views; they come back zeroed as they
  // are written again.
  madvise(t.code, t.code_used, MADV_REMOVE);
  forget_recent(t);
  std::memset(t.entries, 0xFF, sizeof(Entry) << entry_bits);
  for (size_t i = 0; i < (size_t{1} << entry_bits); ++i) t.entries[i].run = nullptr;
  std::memset(t.code_map, 0, memory_size + code_map_padding);
  t.code_pages.fill(0);
  t.video_holds_code = false;
  t.runs.clear();
  t.code_used = 0;
  ++t.flushes;
  ++t.epoch;
  write_entry_and_exit(t);
}

// The target of a jump by a short displacement (Jcc, LOOP, JCXZ, JMP short).
uint16_t short_target(const Decoded& d) {
  return static_cast<uint16_t>(d.next_ip() + static_cast<int8_t>(d.byte_at(d.operands_end)));
}

// Whether the run's last instruction is a jump back to its first (at `first`).
bool jumps_back(const std::vector<Decoded>& run, uint16_t first) {
  if (run.empty() || run.back().interpreted) return false;
  const Decoded& d = run.back();
  uint8_t op = d.opcode;
  if ((op >= 0x70 && op <= 0x7F) || (op >= 0xE0 && op <= 0xE3) || op == 0xEB) {
    return short_target(d) == first;
  }
  return op == 0xE9 && static_cast<uint16_t>(
                           d.next_ip() + static_cast<int16_t>(d.word_at(d.operands_end))) == first;
}

// Whether translated code of this instruction may leave the run (or call the machine, which
// sees the flags) anywhere: all but the arithmetic, moves, shifts, multiplies and single
// string instructions that store nothing in memory.
bool may_leave_run(const Decoded& d) {
  const Facts& f = d.facts();
  if (d.interpreted || d.repeat != 0) return true;
  if (f.family != Family::arith && f.family != Family::move && f.family != Family::shift &&
      f.family != Family::muldiv && f.family != Family::string) {
    return true;
  }
  Writes w = f.writes;
  return w != Writes::nothing && (w != Writes::operand || !d.has_modrm || d.mod != 3);
}

// The analysis of a run before it is emitted: its instructions decoded, from CS:IP up to
// max_count of them, the first that a run cannot hold (HLT, a load of SS or CS, a transfer no
// family translates), or the end of the straight run (a transfer: an INT goes on, as the native
// service behind it runs in place, and so do STI and POPF, after which the run leaves only when
// a request waits, and a conditional jump, past which the run goes on where it is not taken),
// and what passes between them found from the map's columns: the flags each
// reads and writes, and which of them use the registers through their copies in host
// registers: the number of those, and whether the run's first instructions write every
// result flag before any reads one or may leave. What no family translates, repeated
// instructions among them, runs through a call of the interpreter. The last bytes of a
// segment are left to the run loop, whose interpreter knows how an instruction there wraps.
struct Analysis {
  uint32_t keeping = 0;
  bool flags_dead_at_start = false;
};
Analysis analyse_run(const Machine& m, uint32_t max_count, std::vector<Decoded>& run) {
  run.clear();
  uint16_t at = m.ip;
  while (run.size() < max_count && at <= 0xFFF0) {
    Decoded& d = run.emplace_back();
    if (!decode(m.seg[CS].base + at, at, d)) {
      run.pop_back();
      break;
    }
    uint8_t next = d.modrm_byte();
    d.interpreted = (d.repeat != 0 && !family_translates_repeated(d.opcode, next)) ||
                    !family_translates(d.opcode, next);
    if (d.interpreted && !runs_within_run(d.opcode, next)) {
      run.pop_back();
      break;
    }
    at = d.next_ip();
    // A conditional jump leaves the run only where it is taken: the run goes on after it,
    // unless it jumps back to the run's start, which makes the run a loop.
    if (d.opcode >= 0x70 && d.opcode <= 0x7F && !d.interpreted && short_target(d) != m.ip) {
      d.falls_through = true;
      continue;
    }
    if (ends_straight_run(d.opcode, next) && !runs_within_run(d.opcode, next)) break;
  }
  if (!run.empty()) run.back().falls_through = false;
  // In a loop, a conditional jump to one of the last few instructions (none of them a jump
  // but the last) runs them on its taken way too, and loops, rather than leaving.
  if (jumps_back(run, m.ip)) {
    constexpr size_t side_most = 4;
    for (size_t i = 0; i < run.size(); ++i) {
      Decoded& d = run[i];
      if (!d.falls_through) continue;
      uint16_t target = short_target(d);
      for (size_t j = std::max(i + 1, run.size() - std::min(run.size(), side_most)); j < run.size();
           ++j) {
        if (run[j].ip != target) continue;
        bool plain = true;
        for (size_t k = j; k + 1 < run.size(); ++k) {
          plain = plain && !run[k].interpreted && !run[k].falls_through;
        }
        if (plain) d.side_from = static_cast<int>(j);
      }
    }
  }
  // The flags an instruction leaves are unseen where the instructions after it write them
  // before any reads them, and none of those instructions, nor this one, can leave the run
  // in between: the run leaves with all the flags as they are (after a store that reaches
  // translated code, a call of the machine, a transfer, or at its end). Found backward from
  // the end, where every flag is seen.
  uint16_t seen = flag_bit::result;
  for (size_t i = run.size(); i-- > 0;) {
    const Decoded& d = run[i];
    const Facts& f = d.facts();
    // A repeated instruction writes no flag when CX = 0.
    uint16_t writes = d.repeat != 0 ? uint16_t{0} : f.writes_flags;
    bool leaves = i + 1 == run.size() || may_leave_run(d);
    run[i].flags_unseen = leaves ? 0 : static_cast<uint16_t>(flag_bit::result & ~seen);
    run[i].overflow_unseen = (run[i].flags_unseen & flag_bit::OF) != 0;
    // What is seen before this instruction: what it reads, and what it leaves as it was.
    seen = static_cast<uint16_t>(f.reads | ((leaves ? flag_bit::result : seen) & ~writes));
  }
  Analysis a;
  for (const Decoded& d : run) a.keeping += !d.interpreted && d.facts().keeps_copies;
  a.flags_dead_at_start = (seen & flag_bit::result) == 0;
  return a;
}

// Writes the host code of the analysed run into `e`; returns the offset after it, or 0 when
// its first instruction is not translated.
uint16_t write_run(Emitter& e, const Machine& m, std::vector<Decoded>& run) {
  e.run_insns = run.data();
  e.emit_one = emit_instruction;
  e.body_start();
  auto body = [&] {
    uint16_t at = m.ip;
    for (Decoded& d : run) {
      e.insn = &d;
      Emitted r = emit_instruction(e, d);
      if (r == Emitted::none) break;
      e.note_copies_used();
      at = d.next_ip();
      ++e.done;
      if (r == Emitted::ends_run) return at;
    }
    if (e.done != 0) e.exit_to(at);
    return at;
  };
  uint16_t at = body();
  if (e.done == 0) return 0;
  e.run_count = e.done;
  if (e.split_on_df) {
    // Written the same way again for DF = 1: its emitters must take the same instructions.
    e.second_body();
    if (body() != at || e.done != e.run_count) {
      e.split_on_df = false;
      return 0;
    }
  }
  e.body_end();
  e.ready();
  return at;
}

// Whether a loop is worth writing for each value of DF (Emitter::split_on_df): it has a string
// instruction, and none of its instructions may change DF. An interrupt (INT, a divide error)
// does not count: it leaves the run for a guest handler, and the next run tests DF again, and
// a native service, which the run calls in place, leaves DF alone.
bool worth_split_on_df(const std::vector<Decoded>& run) {
  bool strings = false;
  for (const Decoded& d : run) {
    const Facts& f = d.facts();
    if (d.interpreted || (f.writes_flags & flag_bit::DF) != 0) return false;
    strings = strings || f.family == Family::string;
  }
  return strings;
}

// Runs with at least this many instructions that keep copies of registers keep them.
constexpr uint32_t runs_worth_copies = 8;

// The segments a run serves: those whose 64 KiB hold its reach, from `lowest` to `highest` (ips
// in `cs`, the segment it is translated in) rounded out to pages within `cs`, and within the
// 64 KiB of `also` (the segment of the run it replaces) where those hold the reach too, so that
// code run through two segments in turn is not translated for each in turn.
void set_served(Run& run, uint16_t cs, uint16_t lowest, uint16_t highest, const Run* also) {
  uint32_t base = uint32_t{cs} * 16;
  uint32_t low = std::max(base, (base + lowest) & ~(reach_page - 1));
  uint32_t high = std::min(base + 0xFFFF, ((base + highest) | (reach_page - 1)));
  if (also != nullptr) {
    uint32_t other = uint32_t{also->translated_cs} * 16;
    if (other <= base + lowest && other + 0xFFFF >= base + highest) {
      low = std::max(low, other);
      high = std::min(high, other + 0xFFFF);
    }
  }
  // CS * 16 <= low and CS * 16 + FFFFh >= high.
  run.lowest_cs = static_cast<uint16_t>(high <= 0xFFFF ? 0 : (high - 0xFFFF + 15) / 16);
  run.highest_cs = static_cast<uint16_t>(std::min<uint32_t>(low / 16, 0xFFFF));
}

Run* translate(Translations& t, Machine& m, uint32_t max_count, const Run* replaced = nullptr) {
  if (t.code_limit - t.code_used < code_room_per_run || t.checked_used == checked_words) {
    flush(t);
    replaced = nullptr;
  }
  uint16_t cs = m.seg[CS].selector, first = m.ip;
  uint32_t linear = uint32_t{cs} * 16 + first;
  Run& run = t.runs.emplace_back();
  run.checked = t.checked_words + t.checked_used;
  try {
    auto emitter = [&](bool copies) {
      auto e = std::make_unique<Emitter>(t.code + t.code_used, t.code_limit - t.code_used);
      e->common_exit = t.common_exit;
      e->run_cs = cs;
      e->run_ip = first;
      e->checked = run.checked;
      e->recent = t.recent;
      e->copies_allowed = copies;
      return e;
    };
    // Written with copies when the analysis finds enough instructions that keep them, and
    // written again over it without them should an emitter end the run before enough of them.
    // A loop keeps copies from a single instruction that keeps them: they stay in host
    // registers for all its turns.
    Analysis analysis = analyse_run(m, max_count, t.analysed);
    uint32_t keeping = analysis.keeping;
    bool loops = jumps_back(t.analysed, first);
    uint32_t worth = loops ? 1 : runs_worth_copies;
    std::unique_ptr<Emitter> e = emitter(keeping >= worth);
    uint16_t at = write_run(*e, m, t.analysed);
    if (e->copies_allowed && e->done_keeping_copies < worth) {
      e = emitter(false);
      at = write_run(*e, m, t.analysed);
    }
    // A loop is written again, its copies loaded before it, once the first writing has found
    // which they are.
    if (at != 0 && loops) {
      uint8_t used = e->copies_used, written = e->copies_written;
      bool copies = e->copies_allowed;
      auto write_loop = [&](bool split) {
        e = emitter(copies);
        e->loops = true;
        e->looped_copies = used;
        e->looped_writes = written;
        e->flags_dead_at_head = analysis.flags_dead_at_start;
        e->split_on_df = split;
        return write_run(*e, m, t.analysed);
      };
      bool split = worth_split_on_df(t.analysed);
      at = write_loop(split);
      if (at == 0 && split) at = write_loop(false);
      if (at != 0 && e->done != t.analysed.size()) {
        // Ended before its jump back: no way of a conditional jump may loop.
        for (Decoded& d : t.analysed) d.side_from = -1;
        at = write_loop(false);
      }
    }
    if (at == 0) {
      t.runs.pop_back();
      return nullptr;
    }
    uint32_t length = static_cast<uint16_t>(at - first);
    run.body = e->getCode() + t.run_distance;
    run.linear = linear;
    run.count = static_cast<uint16_t>(e->done);
    *run.checked = t.epoch;
    ++t.checked_used;
    run.translated_cs = cs;
    set_served(run, cs, std::min(first, e->lowest_target),
               std::max(static_cast<uint16_t>(at - 1), e->highest_target), replaced);
    run.bytes.assign(m.mem + linear, m.mem + linear + length);
    std::memset(t.code_map + linear, 1, length);
    for (uint32_t page = linear >> 12; page <= (linear + length - 1) >> 12; ++page) {
      t.code_pages[page] = 1;
      if (page >= (0xA0000 >> 12) && page < (0xC0000 >> 12)) t.video_holds_code = true;
    }
    ran_view_changed(t, e->getCode(), e->getSize());
    t.code_used += (e->getSize() + 15) & ~size_t{15};
    t.translated += run.count;
    t.translated_since_flush += run.count;
    return &run;
  } catch (const Xbyak::Error&) {
    flush(t);
    return nullptr;
  }
}

// Whether the run's bytes are still those it was translated from, compared once per epoch.
bool still_translated(Translations& t, Machine& m, Run& run) {
  if (*run.checked == t.epoch) return true;
  if (std::memcmp(m.mem + run.linear, run.bytes.data(), run.bytes.size()) != 0) return false;
  *run.checked = t.epoch;
  return true;
}

// The run whose code holds `at` (run view): the last one whose body starts at or before it.
const Run* run_holding(const Translations& t, const uint8_t* at) {
  auto after = std::upper_bound(t.runs.begin(), t.runs.end(), at,
                                [](const uint8_t* a, const Run& r) { return a < r.body; });
  return after == t.runs.begin() ? nullptr : &*(after - 1);
}

// Points the jump at `site` (an exit of some run, to the CS:IP the machine is now at, in the
// run view) at the run of code there, when it has one that could run now: written through the
// write view, as far from the run's body there as the two are apart in the run view. Where
// that run serves fewer segments than the one the site is in, the jump goes through a check
// of CS first, which leads on to the site's own way back for the others.
void link(Translations& t, Machine& m, uint8_t* site) {
  uint16_t cs = m.seg[CS].selector;
  Run* to = run_at(entry_of(t, uint32_t{cs} * 16 + m.ip), cs);
  if (to == nullptr || *to->checked != t.epoch) return;
  const Run* from = run_holding(t, site);
  if (from == nullptr) return;
  const uint8_t* target = to->body;
  if (to->lowest_cs > from->lowest_cs || to->highest_cs < from->highest_cs) {
    constexpr size_t check_room = 32;
    if (t.code_limit - t.code_used < check_room) return;
    using namespace Xbyak::util;
    Xbyak::CodeGenerator c(check_room, t.code + t.code_used);
    c.movzx(eax, word[rbx + static_cast<int>(offsetof(Machine, seg) + CS * sizeof(SegReg) +
                                             offsetof(SegReg, selector))]);
    c.sub(eax, to->lowest_cs);
    c.cmp(eax, to->highest_cs - to->lowest_cs);
    Xbyak::Label other;
    c.ja(other);
    c.jmp(to->body - t.run_distance, Xbyak::CodeGenerator::T_NEAR);
    // The site is a five-byte jump to its own way back, which follows it.
    c.L(other);
    c.jmp(site + 5 - t.run_distance, Xbyak::CodeGenerator::T_NEAR);
    ran_view_changed(t, c.getCode(), c.getSize());
    target = c.getCode() + t.run_distance;
    t.code_used += (c.getSize() + 15) & ~size_t{15};
  }
  Xbyak::CodeGenerator g(8, site - t.run_distance);
  g.jmp(target - t.run_distance, Xbyak::CodeGenerator::T_NEAR);
  ran_view_changed(t, g.getCode(), g.getSize());
}

// Runs translated code from `run` on, as far as its links go, with the flags in
// m.translated_flags; returns the instructions run.
uint32_t run_code(Translations& t, Machine& m, const Run& run, uint32_t budget) {
  Exit x = t.enter(&m, t.map_distance, run.body, budget, t.epoch);
  if (t.failure) {
    flags_from_translated(m);
    std::rethrow_exception(std::exchange(t.failure, nullptr));
  }
  auto left = static_cast<uint32_t>(x.left_and_written);
  t.ran_translated += budget - left;
  t.ran_since_flush += budget - left;
  if ((x.left_and_written >> 32) != 0) {
    ++t.epoch;
  } else if (x.link_site != nullptr) {
    link(t, m, x.link_site);
  }
  return budget - left;
}

// At the end of a window (window_translated instructions translated, or a calm window run):
// the hot count raised where the window's translations did not pay back, lowered again where
// they paid back well or where few were made for a long while.
void weigh(Translations& t) {
  if (t.translated >= window_translated) {
    if (t.ran_translated < t.translated * pays_back) {
      if (t.hot < most_hot) t.hot = static_cast<uint8_t>(std::min<unsigned>(most_hot, t.hot * 2u));
      t.calm_shift = std::min(longest_calm_shift, t.calm_shift + 1);
    } else if (t.ran_translated >= t.translated * pays_well) {
      t.hot = std::max(hot_runs, static_cast<uint8_t>(t.hot / 2));
      t.calm_shift = 0;
    }
  } else if (t.steps >= calm_window << t.calm_shift) {
    t.hot = std::max(hot_runs, static_cast<uint8_t>(t.hot / 2));
  } else {
    return;
  }
  t.translated = t.ran_translated = t.steps = 0;
}

// After a step, interpreted or translated, whether the chain ends as execute_chain() would end
// it: a translated run may also have entered a native service, or set IF with its IRET.
bool chain_ends(const Machine& m) {
  return at_native_vector(m) || m.halted || (m.IF & m.request_waiting) || m.string_work >= 0x10000;
}

}  // namespace

namespace {

// The two views of a new code buffer, in one shared memory object: written at `write`, run at
// `run`; null where the host refuses either (a kernel that allows no executable mapping of
// memory that a process can also write, by any address).
struct CodeViews {
  uint8_t* write = nullptr;
  uint8_t* run = nullptr;
};

CodeViews map_code_views() {
  CodeViews v;
  int fd = memfd_create("tty86-code", MFD_CLOEXEC);
  if (fd < 0) return v;
  void* write = MAP_FAILED;
  void* run = MAP_FAILED;
  if (ftruncate(fd, static_cast<off_t>(code_size)) == 0) {
    write = mmap(nullptr, code_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE, fd, 0);
    run = mmap(nullptr, code_size, PROT_READ | PROT_EXEC, MAP_SHARED | MAP_NORESERVE, fd, 0);
  }
  close(fd);
  if (write == MAP_FAILED || run == MAP_FAILED) {
    if (write != MAP_FAILED) munmap(write, code_size);
    if (run != MAP_FAILED) munmap(run, code_size);
    return v;
  }
  v.write = static_cast<uint8_t*>(write);
  v.run = static_cast<uint8_t*>(run);
  return v;
}

}  // namespace

Translations* create_translations(Machine& m, const char** why_not) {
  auto refuse = [&](const char* why) -> Translations* {
    if (why_not != nullptr) *why_not = why;
    return nullptr;
  };
#if defined(__x86_64__)
  // LAHF and SAHF in 64-bit mode: CPUID 80000001h, ECX bit 0 (absent on the first x86-64s).
  unsigned a, b, c, d;
  if (!__get_cpuid(0x80000001, &a, &b, &c, &d) || (c & 1) == 0) {
    return refuse("this processor has no LAHF and SAHF in 64-bit mode");
  }
  // Translated code reads CS's selector with the top two bytes of its base (Emitter).
  if (((reinterpret_cast<uintptr_t>(m.mem) + memory_size) >> 48) != 0) {
    return refuse("the machine's memory is above the lowest 256 TiB of addresses");
  }
  CodeViews views = map_code_views();
  if (views.write == nullptr) {
    return refuse("the host allows no memory that is run as code and written by another view");
  }
  auto* t = new Translations;
  t->code = views.write;
  t->code_limit = first_code_limit;
  t->hot = hot_runs;
  t->run_distance = views.run - views.write;
  // Both are left to the kernel's zero pages until a translation writes them.
  t->code_map = static_cast<uint8_t*>(std::calloc(memory_size + code_map_padding, 1));
  t->entries = static_cast<Entry*>(std::calloc(size_t{1} << entry_bits, sizeof(Entry)));
  for (size_t i = 0; i < (size_t{1} << entry_bits); ++i) t->entries[i].linear = UINT32_MAX;
  t->recent = static_cast<Recent*>(std::calloc(size_t{1} << recent_bits, sizeof(Recent)));
  forget_recent(*t);
  t->map_distance = reinterpret_cast<intptr_t>(t->code_map) - reinterpret_cast<intptr_t>(m.mem);
  write_entry_and_exit(*t);
  m.translations = t;
  return t;
#else
  (void)m;
  return refuse("translated code is x86-64 code");
#endif
}

void destroy_translations(Translations* t) {
  if (t == nullptr) return;
  munmap(t->code, code_size);
  munmap(t->code + t->run_distance, code_size);
  std::free(t->code_map);
  std::free(t->entries);
  std::free(t->recent);
  delete t;
}

uint32_t run_translated(Machine& m, uint32_t steps, bool untouched) {
  Translations& t = *m.translations;
  // The run loop, the BIOS and interrupt entries may have written memory since the last call.
  if (!untouched) ++t.epoch;
  uint32_t ran = 0;
  bool translated_flags = false;
  t.chain_steps = steps;
  while (ran < steps) {
    uint16_t cs = m.seg[CS].selector;
    uint32_t linear = uint32_t{cs} * 16 + m.ip;
    Entry& e = entry_of(t, linear);
    Run* run = run_at(e, cs);
    if (run == nullptr && e.rewrites < rewrite_limit && ++e.runs >= t.hot) {
      // Translated for this segment, in place of a run that serves others.
      uint32_t flushes = t.flushes;
      run = translate(t, m, longest_run, e.run);
      if (t.flushes != flushes) e = Entry{linear, 0, 0, nullptr};
      e.run = run;
      e.runs = 0;
      if (run == nullptr) e.rewrites = untranslated;
    }
    if (run != nullptr && run->count <= steps - ran) {
      Recent& r = t.recent[m.ip & ((1u << recent_bits) - 1)];
      if (!still_translated(t, m, *run)) {
        if (r.body == run->body) r = empty_recent(m.ip & ((1u << recent_bits) - 1));
        e.run = nullptr;
        e.runs = 0;
        ++e.rewrites;
        continue;
      }
      r = Recent{recent_key(cs, m.ip), run->body};
      if (!translated_flags) flags_to_translated(m);
      translated_flags = true;
      ran += run_code(t, m, *run, steps - ran);
      if (chain_ends(m)) break;
      continue;
    }
    if (translated_flags) flags_from_translated(m);
    translated_flags = false;
    if (e.rewrites == rewrite_limit || (t.hot >= pressed_hot && run == nullptr)) {
      // Written by itself as it runs, or, under pressure, code that has not paid to translate:
      // a chain of interpreted steps, whose stores are not looked at, in place of single steps
      // that each look an entry up.
      t.chain_ran = ran;
      ran += execute_chain(m, std::min(steps - ran, rewritten_chain));
      ++t.epoch;
      if (chain_ends(m)) break;
      continue;
    }
    // Runs compare their bytes again only after a store into translated code.
    WriteShape shape = write_shape_at(m);
    WriteStart start = write_start(m, shape);
    t.chain_ran = ran;
    ran += execute_chain(m, 1);
    if (wrote_code(m, shape, start)) ++t.epoch;
    if (chain_ends(m)) break;
  }
  if (translated_flags) flags_from_translated(m);
  t.chain_ran = 0;
  t.steps += ran;
  weigh(t);
  return ran;
}

uint32_t run_one_translation(Machine& m, uint32_t steps) {
  Translations& t = *m.translations;
  ++t.epoch;
  t.chain_steps = steps;
  Entry& e = entry_of(t, uint32_t{m.seg[CS].selector} * 16 + m.ip);
  e.run = translate(t, m, steps, e.run);
  if (e.run == nullptr) return execute_chain(m, 1);
  flags_to_translated(m);
  uint32_t ran = run_code(t, m, *e.run, steps);
  flags_from_translated(m);
  t.chain_ran = 0;
  return ran;
}

bool has_translation(const Machine& m) {
  const Translations& t = *m.translations;
  uint16_t cs = m.seg[CS].selector;
  uint32_t linear = uint32_t{cs} * 16 + m.ip;
  const Entry& e = t.entries[(linear * 0x9E3779B1u) >> (32 - entry_bits)];
  return e.linear == linear && e.run != nullptr && e.run->serves(cs);
}

uint32_t chain_steps_before(const Machine& m) {
  return m.translations != nullptr ? m.translations->chain_ran : 0;
}

InRun instruction_in_run(const Machine& m) {
  std::array<uint8_t, 4096> scratch;
  Emitter e(scratch.data(), scratch.size());
  e.common_exit = scratch.data();
  std::vector<Decoded> run;
  analyse_run(m, 1, run);
  if (run.empty()) return InRun::not_held;
  e.insn = &run[0];
  if (run[0].interpreted) return InRun::interpreted;
  if (emitter_of(run[0].facts().family)(e, run[0]) != Emitted::none) return InRun::translated;
  return InRun::interpreted;
}

bool instruction_translated(const Machine& m) { return instruction_in_run(m) != InRun::not_held; }

}  // namespace tty86
