// A fresh machine as start-up leaves it (no image), with helpers to place bytes, set
// registers, run one instruction and read the machine back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bios/bios.h"
#include "cpu/cpu.h"
#include "machine/machine.h"
#include "run/run_loop.h"
#include "support/fake_host.h"

namespace tty86::testing {

class MachineTest : public ::testing::Test {
 protected:
  std::unique_ptr<Machine> owner_ = std::make_unique<Machine>();
  Machine& m = *owner_;
  FakeHost host;

  MachineTest() { init_machine(m, &host); }

  // Bytes at a linear address.
  void put(uint32_t linear, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) m.mem[linear++] = b;
  }
  // Bytes at CS:IP, the next instruction.
  void code(const std::vector<uint8_t>& bytes) {
    put(uint32_t{m.seg[CS].selector} * 16 + m.ip, bytes);
  }
  void put_word(uint32_t linear, uint16_t v) { store_word(m.mem + linear, v); }
  uint16_t word_at(uint32_t linear) const { return load_word(m.mem + linear); }
  uint32_t linear(unsigned s, uint16_t offset) const {
    return uint32_t{m.seg[s].selector} * 16 + offset;
  }
  void set_vector(uint8_t n, uint16_t segment, uint16_t offset) {
    put_word(4u * n, offset);
    put_word(4u * n + 2, segment);
  }

  void step() { execute_instruction(m); }

  // One step of the run loop: the instruction and what the loop does after it, such as
  // entering the native service whose vector value the instruction reached. No clock poll
  // comes within the first 65536 steps.
  void run_step() {
    RunState state = start_run(m);
    run_steps(m, state, 1);
  }

  // Runs one instruction, or one step of the run loop, that must end the run; returns the
  // failure line.
  std::string failure_of_step(bool in_run_loop = false) {
    try {
      in_run_loop ? run_step() : step();
    } catch (const GuestFailure& f) {
      return f.what();
    }
    ADD_FAILURE() << "the instruction did not end the run";
    return {};
  }
  std::string failure_of_run_step() { return failure_of_step(true); }
};

}  // namespace tty86::testing
