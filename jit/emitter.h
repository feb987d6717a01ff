// The host code of one translated run, written instruction by instruction by the emitters of
// each family (jit/emit_*.cpp) through the helpers here.
//
// Conventions of the host code: rbx holds the Machine, r12 the distance from a guest byte in
// `mem` to its mark in the code map; rax, rcx, rdx and r9 are free within one guest
// instruction, and so are rsi, rdi, r8, r10, r11, rbp and r15 in one whose emitter keeps no
// copies of registers (below). Guest registers live in the Machine and, within a run, in
// those copies; ip and segments stay in the Machine. The guest's CF, PF,
// ZF, SF and OF are either in the host's own flags (after a host instruction that set them
// as the guest instruction does) or in m.translated_flags; AF, TF, IF and DF stay in their
// bytes, since no translated instruction changes AF.
#pragma once

#include <xbyak/xbyak.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <iterator>

#include "bios/bios.h"
#include "jit/decode.h"
#include "machine/machine.h"

namespace tty86::jit {

// How translated code is entered and left: enter() (written once at the start of the code
// buffer) saves the host registers, sets rbx, r12, r13 (the instructions the runs may still
// run) and r14 (the epoch the runs' bytes must have been checked in), and jumps to a run's
// body. Runs pass straight on to one another where a link has been made; every way back goes
// through the common exit, with edx = 1 when a store reached translated bytes and r15 = the
// address of a jump that may be linked to the run at the new CS:IP (0 for none).
struct Exit {
  uint64_t left_and_written;  // r13 in the low half, edx in the high half
  uint8_t* link_site;
};
// The runs last entered by the run loop, by CS:IP, for the exits whose target is known only
// when they run (RET, indirect and far transfers) to go straight on to.
struct Recent {
  uint32_t key;  // CS << 16 | IP; see empty_recent() for none
  const uint8_t* body;
};
inline constexpr unsigned recent_bits = 12;
constexpr uint32_t recent_key(uint16_t cs, uint16_t ip) { return uint32_t{cs} << 16 | ip; }
// The entry at `index` that holds no run: its key is that of a CS:IP whose entry is another
// (any key may be looked up, FFFF:FFFF included, but only in the entry of its own index).
constexpr Recent empty_recent(uint32_t index) { return Recent{index ^ 1, nullptr}; }

using Enter = Exit (*)(Machine* m, intptr_t map_distance, const uint8_t* body, uint32_t budget,
                       uint32_t epoch);

// The flags as translated code keeps them: OF in the low byte, CF, PF, ZF and SF in the high
// byte where LAHF puts them. CF beside PF and ZF beside SF are each moved as one word: every
// call from translated code into the machine converts them both ways.
static_assert(offsetof(Machine, PF) == offsetof(Machine, CF) + 1);
static_assert(offsetof(Machine, SF) == offsetof(Machine, ZF) + 1);
struct FlagPairs {
  std::array<uint16_t, 256> cf_pf, zf_sf;  // by the high byte of translated_flags
};
inline constexpr FlagPairs flag_pairs = [] {
  FlagPairs p{};
  for (unsigned h = 0; h < 256; ++h) {
    p.cf_pf[h] = static_cast<uint16_t>((h & 1) | ((h >> 2) & 1) << 8);
    p.zf_sf[h] = static_cast<uint16_t>(((h >> 6) & 1) | ((h >> 7) & 1) << 8);
  }
  return p;
}();

inline void flags_to_translated(Machine& m) {
  unsigned cf_pf = load_word(&m.CF), zf_sf = load_word(&m.ZF);
  unsigned high = ((cf_pf | cf_pf >> 6) & 0x05) | ((zf_sf << 6 | zf_sf >> 1) & 0xC0) | 2;
  m.translated_flags = static_cast<uint16_t>(high << 8 | m.OF);
}

inline void flags_from_translated(Machine& m) {
  unsigned high = m.translated_flags >> 8;
  store_word(&m.CF, flag_pairs.cf_pf[high]);
  store_word(&m.ZF, flag_pairs.zf_sf[high]);
  m.OF = m.translated_flags & 1;
}

// The native service behind interrupt n's vector, from translated code, with the flags in
// m.translated_flags and ip past the instruction: nonzero when the run loop must look at the
// machine before anything runs on (the service may have written translated code, halted or
// failed).
uint32_t translated_interrupt(Machine* m, uint32_t n);
// The same for the divide error (n = 0): with the start-up vector 0000:0000 the run ends with
// the divide error's own line.
uint32_t translated_divide_error(Machine* m, uint32_t n);
// Keeps a failure thrown in a call from translated code, for run_translated() to raise again
// once the translated code has returned.
void keep_failure(Machine& m, std::exception_ptr failure);
// Before a port access from translated code: chain_steps_before() (jit/jit.h) from `left`, the
// instructions the budget holds after the one that makes it.
void note_chain_left(Machine& m, uint32_t left);
// Whether the bytes from SS:SP up to SS:old_sp, which a push or an interrupt frame wrote, hold
// code that has been translated.
bool pushed_into_code(const Machine& m, uint16_t old_sp);
// Whether the `length` bytes from linear address `linear` hold code that has been translated.
bool range_holds_code(const Machine& m, uint32_t linear, uint32_t length);
// Whether memory that a native service of this reach may write holds translated code.
bool reach_holds_code(const Machine& m, ServiceReach reach);

using Xbyak::Address;
using Xbyak::RegExp;

// What an emitter wrote for an instruction: nothing (it does not translate it), code after
// which the run goes on, or code that ends the run.
enum class Emitted { none, goes_on, ends_run };

struct Emitter : Xbyak::CodeGenerator {
  Emitter(uint8_t* at, size_t room) : Xbyak::CodeGenerator(room, at) {}

  // Where the common exit is, and the run's own record: the CS it is translated in, its first
  // ip, and the epoch word its body compares with r14 (in the code buffer, which it reads
  // relative to its own address).
  const uint8_t* common_exit = nullptr;
  uint16_t run_cs = 0;
  uint16_t run_ip = 0;
  // The lowest and highest ip (in run_cs) that its exits to known targets lead to.
  uint16_t lowest_target = 0xFFFF;
  uint16_t highest_target = 0;
  const uint32_t* checked = nullptr;
  const Recent* recent = nullptr;
  Xbyak::Label count_word;

  // The instructions of the run before the current one, and of them those whose emitters keep
  // copies of registers.
  uint32_t done = 0;
  uint32_t done_keeping_copies = 0;
  const Decoded* insn = nullptr;
  // Whether the guest's flags are in the host's flags (else in m.translated_flags), and
  // whether m.translated_flags holds them too (they were loaded from there and not changed).
  bool flags_in_host = false;
  bool flags_in_memory = true;
  // Or in ax, as m.translated_flags holds them, between a loop's back edge and its ways out
  // (hold_flags()); nothing may use rax meanwhile.
  bool flags_in_ax = false;

  // The exits taken when a store reaches translated bytes, written after the run's code:
  // of the run's count, `executed` instructions ran.
  struct WrittenExit {
    Xbyak::Label label;
    uint16_t next_ip;
    uint32_t executed;
    bool flags_unsaved;
    bool dirty[8];
  };
  std::deque<WrittenExit> written_exits;  // a deque: the labels must not move

  // Guest state in the Machine. A register's word there (its home) is out of date while its
  // copy is dirty (below): reg16(), reg8() and reg_of() store such a copy home first, so that
  // what they address holds the register's value; home16() addresses the word as it is.
  static constexpr int regs_at = static_cast<int>(offsetof(Machine, regs));
  Address home16(unsigned r) { return word[rbx + regs_at + 2 * static_cast<int>(r)]; }
  Address reg16(unsigned r) {
    store_copy(r);
    return home16(r);
  }
  Address reg8(unsigned r) {
    store_copy(r & 3);
    return byte[rbx + regs_at + static_cast<int>(((r & 3) << 1) | ((r >> 2) & 1))];
  }
  Address reg_of(unsigned r, bool is_word) { return is_word ? reg16(r) : reg8(r); }
  Address ip_field() { return word[rbx + static_cast<int>(offsetof(Machine, ip))]; }
  static int seg_at(unsigned s) {
    return static_cast<int>(offsetof(Machine, seg) + s * sizeof(SegReg));
  }
  Address seg_base(unsigned s) {
    return qword[rbx + seg_at(s) + static_cast<int>(offsetof(SegReg, base))];
  }
  Address seg_selector(unsigned s) {
    return word[rbx + seg_at(s) + static_cast<int>(offsetof(SegReg, selector))];
  }
  // The byte of one flag, by its offset in the Machine: flag(offsetof(Machine, DF)).
  Address flag(size_t at) { return byte[rbx + static_cast<int>(at)]; }
  Address saved_flags() {
    return word[rbx + static_cast<int>(offsetof(Machine, translated_flags))];
  }

  // The flags, moved between the host's flags and m.translated_flags (low byte OF, high byte
  // as LAHF leaves it). Both use rax.
  void flags_to_host() {
    if (flags_in_host) return;
    if (flags_in_ax) flags_to_memory();
    movzx(eax, saved_flags());
    add(al, 0x7F);  // 1 + 7Fh overflows: OF
    sahf();
    flags_in_host = true;
  }
  void flags_to_memory() {
    exit_flags();
    flags_in_host = false;
    flags_in_memory = true;
    flags_in_ax = false;
  }
  // The code of flags_to_memory() on a path of its own (an exit), leaving the state of the
  // main path alone.
  void write_flags_to_memory() {
    lahf();
    seto(al);
    mov(saved_flags(), ax);
  }
  void exit_flags() {
    if (flags_in_ax) {
      mov(saved_flags(), ax);
    } else if (flags_in_host && !flags_in_memory) {
      write_flags_to_memory();
    }
  }
  // At the back edge of a loop whose turns write every flag before they read one or may
  // leave (`flags_dead_at_head`), the flags go into ax, and into their word only on the ways
  // that leave: the way that loops needs them nowhere. Elsewhere, into their word.
  bool flags_dead_at_head = false;
  void hold_flags() {
    if (flags_in_ax) return;
    if (flags_dead_at_head && flags_in_host && !flags_in_memory) {
      lahf();
      seto(al);
      flags_in_host = false;
      flags_in_ax = true;
      return;
    }
    flags_to_memory();
  }
  // After a host instruction that set the guest's flags as the guest instruction does.
  void flags_set() {
    flags_in_host = true;
    flags_in_memory = false;
    flags_in_ax = false;
  }
  // After code that left the guest's flags in m.translated_flags itself.
  void flags_stored() {
    flags_in_host = false;
    flags_in_memory = true;
    flags_in_ax = false;
  }

  // The effective address of the current instruction's memory form: the offset in ecx, or in
  // the copy of its one register (which the instruction must not write before it is done with
  // the address), or a constant for a direct address; the segment's base in rdx. Uses rax.
  // Returns where the operand is.
  RegExp memory_operand();
  // The offset of the current instruction's memory form (not a direct address) before it
  // wraps at 64 KiB: its base and index registers, their copies or loaded into rcx and rax,
  // plus the displacement.
  RegExp offset_sum();
  // The segment a memory form or a string source reads from: the override, else `fallback`.
  unsigned segment_or(unsigned fallback) const {
    return insn->segment != no_override ? insn->segment : fallback;
  }
  // Where the r/m operand is: a guest register, or memory (its address computed now, with
  // memory_operand()).
  struct Place {
    bool memory;
    RegExp at;
  };
  Place rm_place() {
    if (insn->mod == 3) return {false, RegExp()};
    return {true, memory_operand()};
  }
  Address at_place(const Place& p, bool is_word) {
    if (!p.memory) return reg_of(insn->rm, is_word);
    return is_word ? word[p.at] : byte[p.at];
  }
  // Copies of guest registers in host registers, kept as a run goes. A register written
  // through its copy is stored home only when the run leaves (or calls into the machine, or
  // an instruction that does not keep copies reads the Machine's registers): a loop then
  // carries its registers in host registers rather than through a store and a load each
  // time. SP has none. Only the instructions whose emitters keep the copies (keeps_copies())
  // use them; before any other instruction they are stored home and forgotten, as it may
  // write a register in the Machine, or use their host registers for its own.
  static constexpr int copy_of[8] = {6 /* rsi */, 7 /* rdi */, 8,           10,
                                     -1 /* SP */, 11,          5 /* rbp */, 15};
  bool use_copies = false;
  // Whether this run keeps copies at all: a copy costs a load, and a store when it was
  // written, which only a register used more than once wins back.
  bool copies_allowed = false;
  // A valid copy holds the register's value; a dirty one holds it alone (dirty implies valid).
  bool copy_valid[8] = {};
  bool copy_dirty[8] = {};
  // Stores a dirty copy home; it stays dirty, as this may be a path of its own (an exit)
  // beside the main one.
  void store_copy(unsigned r) {
    if (copy_dirty[r]) mov(home16(r), copy16(r));
  }
  // Every dirty copy stored home: before leaving the run or calling into the machine.
  void store_copies() {
    for (unsigned r = 0; r < 8; ++r) store_copy(r);
  }
  // The same on the main path: the copies stay valid, and are clean.
  void copies_home() {
    store_copies();
    for (bool& d : copy_dirty) d = false;
  }
  bool any_dirty() const {
    for (bool d : copy_dirty) {
      if (d) return true;
    }
    return false;
  }
  void forget_copies() {
    store_copies();
    for (unsigned r = 0; r < 8; ++r) copy_valid[r] = copy_dirty[r] = false;
  }
  bool has_copy(unsigned r) const { return use_copies && copies_allowed && copy_of[r] >= 0; }
  static Xbyak::Reg32 copy32(unsigned r) { return Xbyak::Reg32(copy_of[r]); }
  static Xbyak::Reg16 copy16(unsigned r) { return Xbyak::Reg16(copy_of[r]); }
  // The low byte of the copy of AX, CX, DX or BX.
  static Xbyak::Reg8 copy8(unsigned r) { return Xbyak::Reg8(copy_of[r], true); }
  // The copy of r, loaded from the Machine first where it is not yet valid.
  void ensure_copy(unsigned r) {
    if (copy_valid[r]) return;
    movzx(copy32(r), home16(r));
    copy_valid[r] = true;
  }
  // Guest register r (a word) zero-extended into `into`.
  void load16(const Xbyak::Reg32& into, unsigned r) {
    if (!has_copy(r)) {
      movzx(into, reg16(r));
      return;
    }
    ensure_copy(r);
    mov(into, copy32(r));
  }
  // Guest register r of that width zero-extended into the 32 bits of `into` (a register of
  // rax-rdx named at the width used after, or for a word another register's copy): a write of all
  // 32 bits waits for nothing that wrote the register before, where a 16-bit one would wait to
  // merge with it.
  void load_reg(const Xbyak::Reg& into, unsigned r, bool is_word) {
    const Xbyak::Reg32 whole(into.getIdx());
    if (is_word && has_copy(r)) {
      ensure_copy(r);
      mov(whole, copy32(r));
    } else if (!is_word && r < 4 && has_copy(r)) {
      ensure_copy(r);
      movzx(whole, copy8(r));
    } else {
      movzx(whole, reg_of(r, is_word));
    }
  }
  // Guest word register r as a 64-bit base or index of an address: its copy where it has
  // one (its upper half is 0), else its word loaded into `scratch`.
  Xbyak::Reg64 address_reg(unsigned r, const Xbyak::Reg64& scratch) {
    if (has_copy(r)) {
      ensure_copy(r);
      return Xbyak::Reg64(copy_of[r]);
    }
    movzx(Xbyak::Reg32(scratch.getIdx()), reg16(r));
    return scratch;
  }
  // Guest register r of that width as a source operand: a word register's copy where it has
  // one, else the register loaded into `scratch` as load_reg() loads it.
  Xbyak::Reg source_reg(unsigned r, bool is_word, const Xbyak::Reg& scratch) {
    if (is_word && has_copy(r)) {
      ensure_copy(r);
      return copy16(r);
    }
    load_reg(scratch, r, is_word);
    return scratch;
  }
  // The r/m operand of that width, the same way.
  void load_place(const Xbyak::Reg& into, const Place& p, bool is_word) {
    if (p.memory) {
      movzx(Xbyak::Reg32(into.getIdx()), at_place(p, is_word));
    } else {
      load_reg(into, insn->rm, is_word);
    }
  }
  // Runs op(operand) on guest register r read as it stands (CMP, TEST): its copy where it has
  // one, else the register in the Machine.
  template <class Op>
  void with_register(unsigned r, bool is_word, Op&& op) {
    if (is_word && has_copy(r)) {
      ensure_copy(r);
      op(copy16(r));
    } else if (!is_word && r < 4 && has_copy(r)) {
      ensure_copy(r);
      op(copy8(r));
    } else {
      op(reg_of(r, is_word));
    }
  }
  template <class Op>
  void with_place(const Place& p, bool is_word, Op&& op) {
    if (p.memory) {
      op(at_place(p, is_word));
    } else {
      with_register(insn->rm, is_word, op);
    }
  }
  // Guest register r = the zero-extended word in `value`.
  void set16(unsigned r, const Xbyak::Reg32& value) {
    if (has_copy(r)) {
      mov(copy32(r), value);
      copy_valid[r] = copy_dirty[r] = true;
      return;
    }
    mov(home16(r), Xbyak::Reg16(value.getIdx()));
  }

  // Guest register r = a word constant.
  void set16_to(unsigned r, uint16_t value) {
    if (has_copy(r)) {
      mov(copy32(r), value);
      copy_valid[r] = copy_dirty[r] = true;
      return;
    }
    mov(home16(r), value);
  }

  // Runs op(destination) on guest register r, or on the place: a byte register is changed
  // in its copy's low byte (AL-BL), else within the word that holds it (through cx, so op
  // must not use rcx, nor a register that needs a REX prefix beside CH, nor one beside a
  // copy's low byte that needs none: AH-DH), so that a word read of that register soon after
  // (MOV BL, AL then JMP [BX+...]) forwards from the word store instead of waiting for a byte
  // store to reach the cache. MOV and MOVZX leave the host's flags as op set them.
  // `sets`: op writes the whole register or byte without reading it (a MOV). A byte changed in
  // place (an ADD to AL) is changed as a byte where the run keeps no copies: the merge costs
  // two instructions, and a loop that reads the word straight after such a change is rare.
  template <class Op>
  void to_register(unsigned r, bool is_word, Op&& op, bool sets = false) {
    if (!is_word && !sets && !copies_allowed) {
      op(reg8(r));
      return;
    }
    if (is_word) {
      if (!has_copy(r)) {
        op(reg16(r));
        return;
      }
      if (sets) {
        // Written whole: through cx (which no caller's op reads), so that the copy is
        // written in 32 bits, without waiting for what it held.
        op(cx);
        movzx(copy32(r), cx);
        copy_valid[r] = true;
      } else {
        ensure_copy(r);
        op(copy16(r));
      }
      copy_dirty[r] = true;
      return;
    }
    unsigned word = r & 3;
    if (r < 4 && has_copy(word)) {
      // AL-BL in their copies' low bytes, which the host names (AH-BH it does not).
      ensure_copy(word);
      op(copy8(word));
      copy_dirty[word] = true;
      return;
    }
    load16(ecx, word);
    if (r < 4) {
      op(cl);
    } else {
      op(ch);
    }
    set16(word, ecx);
  }
  template <class Op>
  void to_place(const Place& p, bool is_word, Op&& op, bool sets = false) {
    if (p.memory) {
      op(at_place(p, is_word));
    } else {
      to_register(insn->rm, is_word, op, sets);
    }
  }
  // check_store() for a place in memory.
  void check_place(const Place& p, bool is_word) {
    if (p.memory) check_store(p.at, is_word ? 2 : 1);
  }
  // An immediate of that width as the assembler takes it: sign-extended for an operation,
  // as it stands (zero-extended) for MOV.
  static uint32_t immediate(uint32_t v, bool is_word) {
    int32_t x = is_word ? static_cast<int16_t>(v) : static_cast<int8_t>(v);
    return static_cast<uint32_t>(x);
  }
  static uint32_t plain_immediate(uint32_t v, bool is_word) {
    return is_word ? static_cast<uint16_t>(v) : static_cast<uint8_t>(v);
  }
  // The accumulator of that width, and a second scratch register.
  static Xbyak::Reg acc(bool is_word) {
    if (is_word) return Xbyak::util::ax;
    return Xbyak::util::al;
  }

  // After a store of `width` bytes (1 or 2) at `at`: when those bytes are marked as code, the
  // run ends right after this instruction, at its next ip. Clobbers rax and rcx, not the host's
  // flags.
  void check_store(const RegExp& at, unsigned width);
  // The same for an instruction that ends the run anyway (a call's push): a store into code
  // sets r8d to 1, and the instruction's exit then goes back rather than on to another run.
  // written_none() first.
  void written_none() { mov(r8d, 0); }
  void note_store(const RegExp& at, unsigned width);
  // At the end of an instruction that noted its stores (one whose stores come before its last
  // step): leaves the run as check_store() does when one reached code.
  void check_noted();

  // The stack: SP moved by -2 and the value of the 16-bit register `value` stored there
  // (checked as check_store() does, or noted as note_store() does when `ends_run`), or the word
  // at SS:SP loaded into `into` (a 32-bit register) and SP moved by +2. Use rax, rcx, rdx.
  void push16(const Xbyak::Reg16& value, bool ends_run = false);
  void pop16(const Xbyak::Reg32& into);
  // An interrupt's frame of FLAGS, CS and IP pushed (noted as note_store() does), and popped
  // back into three registers; the host's flags are clobbered.
  void push_frame(const Xbyak::Reg16& flags, const Xbyak::Reg16& cs, const Xbyak::Reg16& ip);
  void pop_frame(const Xbyak::Reg32& ip, const Xbyak::Reg32& cs, const Xbyak::Reg32& flags);

  // Loads segment register s with the selector in the low 16 bits of `selector` (a 64-bit
  // register, clobbered).
  void load_segment_from(unsigned s, const Xbyak::Reg64& selector);

  // Ends the run with ip set to `ip`, a target in the same CS, and the flags saved: by a jump
  // that the run loop can link to the run there. `noted`: unless note_store() saw a store into
  // code. `early`: from the middle of the run, whose instructions after this one are given
  // back to the budget. The main path's state is left as it was.
  void exit_to(uint16_t ip, bool noted = false, bool early = false);
  // Ends the run at a target known only as it runs: the new ip in esi, in this CS or (far) in
  // the CS just loaded, or CS:IP already in the Machine. On to the run last entered there, else
  // back to the run loop, which looks the next run up.
  enum class Target { near_in_esi, far_in_esi, in_machine };
  void exit_dynamic(Target target, bool noted = false);
  // The ip, in the CS the run runs in, of the byte at `ip` in run_cs, into r: a run serves
  // every CS that reaches its bytes at the same linear address (jit/translate.cpp), so no ip
  // is written into its code. The low half of the machine's address plus the byte's linear
  // address, less the low half of CS's base, leaves the offset in the low 16 bits.
  void ip_into(const Xbyak::Reg32& r, uint16_t ip) {
    lea(r, ptr[rbx + static_cast<int>(offsetof(Machine, mem) + uint32_t{run_cs} * 16 + ip)]);
    sub(r, dword[rbx + seg_at(CS) + static_cast<int>(offsetof(SegReg, base))]);
  }
  // Both change the host's flags. ip = the ip of the byte at `ip` in run_cs, through eax.
  void set_ip(uint16_t ip) {
    ip_into(Xbyak::util::eax, ip);
    mov(ip_field(), Xbyak::util::ax);
  }
  // m.arrived_from = this instruction's ip, for an exit that may reach a native vector; uses
  // eax.
  void mark_arrival() {
    ip_into(Xbyak::util::eax, insn->ip);
    mov(word[rbx + static_cast<int>(offsetof(Machine, arrived_from))], Xbyak::util::ax);
  }
  // Back to the run loop, with ip and the flags already stored (`written`: as after a store
  // into translated code).
  void exit_back(bool written = false) {
    store_copies();
    back_to_run_loop(written);
  }
  // The instructions the budget holds after this one, into r (the run charged its whole count
  // on its way in): for a clock that counts them (note_chain_left()). The host's flags are
  // clobbered.
  void left_after_this(const Xbyak::Reg32& r) {
    mov(r, r13d);
    add(r, dword[rip + count_word]);
    sub(r, count_with_this());
  }
  // Before an exit in the middle of the run: gives back to the budget the instructions after
  // this one, which the run charged on its way in. The host's flags are clobbered.
  void refund_rest_of_run() {
    add(r13d, dword[rip + count_word]);
    sub(r13d, count_with_this());
  }
  // A run whose last instruction jumps back to its first loops within itself: the jump goes
  // straight to the code after its entry checks (its bytes were checked on the way in, and
  // anything that writes them leaves the run), charging the budget again. The registers the
  // run keeps copies of (`looped_copies`, bit r for register r) are loaded once before it and
  // stay in host registers across its turns; each turn starts with the flags in
  // m.translated_flags, these copies valid, and those the loop writes (`looped_writes`) dirty.
  bool loops = false;
  uint8_t looped_copies = 0, looped_writes = 0;
  // A loop whose instructions cannot change DF is written twice, for each value of DF, and
  // the code before the loop picks the one for DF as it is: the string instructions in it
  // then step their index registers by a constant. `known_df` is the value the body being
  // written is for (-1: none, DF is read as the code runs).
  bool split_on_df = false;
  int known_df = -1;
  // After the run's first body (for DF = 0): the state before it put back, on to the body for
  // DF = 1.
  void second_body();
  // The step by the known DF, in bytes: -1 or -2 where DF = 1, else 1 or 2.
  int known_step(bool is_word) const {
    int width = is_word ? 2 : 1;
    return known_df != 0 ? -width : width;
  }
  // The index register in `index` (its low 32 bits in `low`) moved by one element of the
  // string instruction being written, up or down as DF says, without touching the host's
  // flags and without its wrap at 64 KiB (the caller's MOVZX); `scratch` is free to use.
  // The step itself, 1 - 2 DF elements, into `into` (for a loop of its own).
  void df_step(const Xbyak::Reg32& into, bool is_word) {
    int width = is_word ? 2 : 1;
    if (known_df >= 0) {
      mov(into, static_cast<uint32_t>(known_step(is_word)));
      return;
    }
    const Xbyak::Reg64 whole(into.getIdx());
    movzx(into, flag(offsetof(Machine, DF)));
    not_(into);
    lea(into, ptr[whole * (2 * width) + 3 * width]);
  }
  void step_by_df(const Xbyak::Reg32& low, const Xbyak::Reg64& index, bool is_word,
                  const Xbyak::Reg64& scratch) {
    int width = is_word ? 2 : 1;
    if (known_df >= 0) {
      lea(low, ptr[index + known_step(is_word)]);
      return;
    }
    // 1 - 2 DF is 2 NOT DF + 3, and twice that for words.
    movzx(Xbyak::Reg32(scratch.getIdx()), flag(offsetof(Machine, DF)));
    not_(Xbyak::Reg32(scratch.getIdx()));
    lea(low, ptr[index + scratch * (2 * width) + 3 * width]);
  }
  // The registers whose copies were valid, and dirty, after some instruction: looped_copies
  // and looped_writes for the run's next writing.
  uint8_t copies_used = 0, copies_written = 0;
  void note_copies_used() {
    for (unsigned r = 0; r < 8; ++r) {
      if (copy_valid[r]) copies_used |= static_cast<uint8_t>(1u << r);
      if (copy_dirty[r]) copies_written |= static_cast<uint8_t>(1u << r);
    }
  }
  // The analysed run, and the emitter of one of its instructions, for a conditional jump that
  // writes the instructions of its taken way (Decoded::side_from) a second time on that way.
  Decoded* run_insns = nullptr;
  Emitted (*emit_one)(Emitter&, Decoded&) = nullptr;
  bool on_side_way = false;
  // The state of the code being written at a point, to write a second way from it and go on
  // with the first.
  struct State {
    bool flags_in_host, flags_in_memory, flags_in_ax, use_copies;
    bool valid[8], dirty[8];
    uint32_t done, done_keeping_copies;
    const Decoded* insn;
  };
  State state() const {
    State s{flags_in_host, flags_in_memory,     flags_in_ax, use_copies, {}, {},
            done,          done_keeping_copies, insn};
    std::copy(std::begin(copy_valid), std::end(copy_valid), s.valid);
    std::copy(std::begin(copy_dirty), std::end(copy_dirty), s.dirty);
    return s;
  }
  void restore(const State& s) {
    flags_in_host = s.flags_in_host;
    flags_in_memory = s.flags_in_memory;
    flags_in_ax = s.flags_in_ax;
    use_copies = s.use_copies;
    std::copy(std::begin(s.valid), std::end(s.valid), copy_valid);
    std::copy(std::begin(s.dirty), std::end(s.dirty), copy_dirty);
    done = s.done;
    done_keeping_copies = s.done_keeping_copies;
    insn = s.insn;
  }
  // The exit of the run to the known ip `ip` in this CS: the jump back to its start where
  // the run loops, else exit_to(ip).
  void jump_to(uint16_t ip);
  // The run's first code, the epoch and budget checks (and where it loops, the loads of its
  // copies); its last, the exits after stores into code and the word of run_count.
  void body_start();
  void body_end();
  // The instructions the run has: what it charges to the budget.
  uint32_t run_count = 0;
  // The ip after a short or near displacement, counted from the next instruction.
  uint16_t relative_target(int displacement) const {
    return static_cast<uint16_t>(insn->next_ip() + displacement);
  }

  // The instructions counted so far, and this one.
  uint32_t count_with_this() const { return done + 1; }

 private:
  void back_to_run_loop(bool written);
  // The code-map marks of the `width` bytes at `at` into ecx; uses rax.
  void load_marks(const RegExp& at, unsigned width);
  // A written exit taken when ecx is not 0.
  void leave_when_ecx_is_set();
  Xbyak::Label stale_exit, low_budget, written_out, df_set_body;
  Xbyak::Label loop_heads[2];  // by known_df, 0 where DF is not known
  State at_split{};
  Xbyak::Label& loop_head() { return loop_heads[known_df > 0 ? 1 : 0]; }
};

// One emitter per family: each writes the host code of the instruction it is given (whose
// length the decoder found) and says whether the run goes on after it (Emitted, above); for
// an instruction it does not translate it writes nothing and returns none.

Emitted emit_arith(Emitter& e, Decoded& d);
Emitted emit_move(Emitter& e, Decoded& d);
Emitted emit_stack(Emitter& e, Decoded& d);
Emitted emit_control(Emitter& e, Decoded& d);
Emitted emit_shift(Emitter& e, Decoded& d);
Emitted emit_string(Emitter& e, Decoded& d);
Emitted emit_processor_control(Emitter& e, Decoded& d);
Emitted emit_ports(Emitter& e, Decoded& d);
Emitted emit_muldiv(Emitter& e, Decoded& d);

// The guest's FLAGS word into eax, from m.translated_flags and the bytes of AF, TF, IF and DF,
// as pack_flags() builds it (uses rcx and rdx); and the word in r9d spread into
// m.translated_flags and the flag bytes, as unpack_flags() spreads it (uses rax, rcx and rdx).
void pack_flags_into_eax(Emitter& e);
void unpack_flags_from_r9(Emitter& e);
// Any instruction the map lets a run hold (runs_within_run()) that no family translates: a call
// of the interpreter for it, from within the run (jit/emit_interpreted.cpp).
Emitted emit_interpreted(Emitter& e, Decoded& d);

// Interrupt n raised by the current instruction, with ip past it, entered as INT n enters it:
// a guest handler's frame pushed, which ends the run, or the native service behind the vector
// called through native_entry (translated_interrupt, translated_divide_error), after which the
// host code falls through with the flags in m.translated_flags, unless the run had to end.
using NativeEntry = uint32_t (*)(Machine* m, uint32_t n);
void interrupt_entry(Emitter& e, unsigned n, NativeEntry native_entry);

}  // namespace tty86::jit
