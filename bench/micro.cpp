// Micro-benchmarks of single instruction forms: what one step of the run loop costs for one
// form at a time, so that dispatch, operand decoding and the handler's own work can be told
// apart. Items per second are guest instructions per second.
//
// Each case fills the whole 64 KiB code segment at 1000:0000 with copies of one short
// sequence and the rest with NOPs: ip wraps from FFFFh to 0 and the stream never ends. Every
// sequence leaves ip at the next copy whatever the flags (a conditional jump or LOOP has a
// displacement of 0), and any register it moves only wanders about its own segment. Data
// segments: DS 2000h, ES 3000h, SS 4000h; a guest interrupt handler at 5000:0000.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/bench_host.h"
#include "bios/bios.h"
#include "bios/service_table.h"
#include "cpu/cpu.h"
#include "machine/machine.h"
#include "run/run_loop.h"

namespace tty86::bench {
namespace {

constexpr uint16_t code_segment = 0x1000;
constexpr uint16_t handler_segment = 0x5000;
constexpr uint8_t guest_vector = 0x60;

struct Case {
  const char* name;
  std::vector<uint8_t> sequence;
  unsigned instructions;  // in one copy of the sequence
  uint64_t bytes;         // string bytes that one copy moves, compares or stores
  void (*setup)(Machine&);
  uint8_t needs_service;  // a native service the sequence calls, 0 for none
};

void carry_set(Machine& m) { m.CF = 1; }
void carry_clear(Machine& m) { m.CF = 0; }
void count_one(Machine& m) { m.regs[CX] = 1; }

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"nop", {0x90}, 1, 0, nullptr, 0},
      {"mov_r16_imm16", {0xB8, 0x34, 0x12}, 1, 0, nullptr, 0},
      {"mov_r16_r16", {0x89, 0xD8}, 1, 0, nullptr, 0},
      {"add_r16_r16", {0x01, 0xD8}, 1, 0, nullptr, 0},
      {"xor_r8_r8", {0x30, 0xC3}, 1, 0, nullptr, 0},
      {"xor_r16_imm16", {0x81, 0xF2, 0xB8, 0xED}, 1, 0, nullptr, 0},
      {"add_r16_imm8", {0x83, 0xC6, 0x02}, 1, 0, nullptr, 0},
      {"inc_r16", {0x45}, 1, 0, nullptr, 0},
      {"dec_r8", {0xFE, 0xCC}, 1, 0, nullptr, 0},
      {"shr_r16_1", {0xD1, 0xEA}, 1, 0, nullptr, 0},
      {"rcr_r16_1", {0xD1, 0xDB}, 1, 0, nullptr, 0},
      {"rol_r16_imm8", {0xC1, 0xC6, 0x04}, 1, 0, nullptr, 0},
      {"jnc_taken", {0x73, 0x00}, 1, 0, carry_clear, 0},
      {"jnc_not_taken", {0x73, 0x00}, 1, 0, carry_set, 0},
      {"jmp_short", {0xEB, 0x00}, 1, 0, nullptr, 0},
      {"loop_taken", {0xE2, 0x00}, 1, 0, nullptr, 0},
      {"loop_not_taken", {0xE2, 0x00, 0x41}, 2, 0, count_one, 0},  // LOOP, INC CX
      {"lodsb", {0xAC}, 1, 0, nullptr, 0},
      {"stosw", {0xAB}, 1, 0, nullptr, 0},
      {"mov_r16_m16_bx_si_d8", {0x8B, 0x40, 0x02}, 1, 0, nullptr, 0},
      {"add_m16_r16_bp_di_d16", {0x01, 0x83, 0x04, 0x01}, 1, 0, nullptr, 0},
      {"cmp_m8_imm8_di_d8", {0x80, 0x7D, 0x40, 0x80}, 1, 0, nullptr, 0},
      {"mov_ax_direct", {0xA1, 0x00, 0x10}, 1, 0, nullptr, 0},
      {"mov_r16_m16_es_override", {0x26, 0x8B, 0x07}, 1, 0, nullptr, 0},
      {"push_pop", {0x50, 0x58}, 2, 0, nullptr, 0},
      // CALL +2; JMP +1; RET: the call lands on the RET, which returns to the JMP.
      {"call_ret_jmp", {0xE8, 0x02, 0x00, 0xEB, 0x01, 0xC3}, 3, 0, nullptr, 0},
      {"enter_leave", {0xC8, 0x04, 0x00, 0x00, 0xC9}, 2, 0, nullptr, 0},
      {"int_guest_iret", {0xCD, guest_vector}, 2, 0, nullptr, 0},
      {"int_1a_native", {0xB4, 0x00, 0xCD, 0x1A}, 2, 0, nullptr, 0x1A},
      // XOR SI, SI; XOR DI, DI; MOV CX, n; then the repeated instruction over 64 KiB.
      {"rep_movsw_64k",
       {0x31, 0xF6, 0x31, 0xFF, 0xB9, 0x00, 0x80, 0xF3, 0xA5},
       4,
       0x10000,
       nullptr,
       0},
      {"rep_stosw_64k",
       {0x31, 0xF6, 0x31, 0xFF, 0xB9, 0x00, 0x80, 0xF3, 0xAB},
       4,
       0x10000,
       nullptr,
       0},
      {"repe_cmpsb_64k",
       {0x31, 0xF6, 0x31, 0xFF, 0xB9, 0xFF, 0xFF, 0xF3, 0xA6},
       4,
       0xFFFF,
       nullptr,
       0},
  };
  return table;
}

void run_case(benchmark::State& state, const Case& c) {
  if (c.needs_service != 0 && service_rows[c.needs_service].routine == nullptr) {
    state.SkipWithError("the native service is not there yet");
    return;
  }
  FrozenClockHost host;
  auto owner = std::make_unique<Machine>();
  Machine& m = *owner;
  init_machine(m, &host);
  load_segment(m, CS, code_segment);
  load_segment(m, DS, 0x2000);
  load_segment(m, ES, 0x3000);
  load_segment(m, SS, 0x4000);
  m.ip = 0;
  uint8_t* code = m.seg[CS].base;
  const size_t copies = 0x10000 / c.sequence.size();
  for (size_t i = 0; i < 0x10000; ++i)
    code[i] = i < copies * c.sequence.size() ? c.sequence[i % c.sequence.size()] : 0x90;
  store_word(m.mem + 4u * guest_vector, 0x0000);
  store_word(m.mem + 4u * guest_vector + 2, handler_segment);
  m.mem[uint32_t{handler_segment} * 16] = 0xCF;  // IRET
  if (c.setup != nullptr) c.setup(m);

  // Whole copies per batch, so that every batch runs the same instructions.
  const uint64_t batch = c.bytes != 0 ? c.instructions : 4096 / c.instructions * c.instructions;
  RunState run = start_run(m);
  for (auto _ : state) run_steps(m, run, batch);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * batch));
  if (c.bytes != 0)
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * batch / c.instructions * c.bytes));
}

}  // namespace
}  // namespace tty86::bench

int main(int argc, char** argv) {
  for (const tty86::bench::Case& c : tty86::bench::cases())
    benchmark::RegisterBenchmark(c.name, tty86::bench::run_case, c);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
