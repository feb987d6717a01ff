// tty86-steps fdimage: boots the image in-process as tty86 does, but with a clock that never
// moves, and counts the steps of the run loop until the guest reaches 0000:0000. The guest's
// output goes to standard output and the count, "instructions: N", to standard error. The
// bench driver checks the instruction count that each workload states against this one.
//
// With no tick delivered, a step is exactly one execute_instruction() call, so the loop below
// is the run loop without its clock poll.
#include <chrono>
#include <cstdio>
#include <memory>

#include "bench/bench_host.h"
#include "bios/bios.h"
#include "cpu/cpu.h"
#include "machine/machine.h"

int main(int argc, char** argv) {
  using namespace tty86;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s fdimage\n", argv[0]);
    return 2;
  }
  bench::FrozenClockHost host;
  if (const char* why = host.open_image(argv[1])) {
    std::fprintf(stderr, "can not open: %s: %s\n", argv[1], why);
    return 2;
  }
  auto m = std::make_unique<Machine>();
  init_machine(*m, &host);
  load_boot_sector(*m);

  auto start = std::chrono::steady_clock::now();
  uint64_t steps = 0;
  host.steps = &steps;
  while (m->ip != 0 || m->seg[CS].selector != 0) {
    execute_instruction(*m);
    ++steps;
  }
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::fprintf(stderr, "instructions: %llu\nseconds: %.6f\n",
               static_cast<unsigned long long>(steps), elapsed.count());
  return 0;
}
