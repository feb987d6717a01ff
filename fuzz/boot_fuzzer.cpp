// Fuzzes a whole boot: the input is a small header (register seeds, how fast the clock runs,
// how often it is polled, key codes) followed by the image, whose first sector is booted. The
// machine runs until the stop test, a failure line or the step budget, whichever comes first.
//
// Header, 32 bytes (all zero: the program's own start-up, with a clock that never moves):
//   0-15   AX CX DX BX SP BP SI DI, little-endian
//   16     milliseconds the clock advances at each reading
//   17     poll interval 2^(16 - (b mod 16)) instructions
//   18     step budget 2^(17 - (b mod 8)) instructions
//   19     bit 0: run hot code translated to host code, as tty86 does
//   20-31  key codes for the keyboard services
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bios/bios.h"
#include "fuzz/fuzz_host.h"
#include "jit/jit.h"
#include "run/run_loop.h"

namespace {

using namespace tty86;

constexpr size_t header_size = 32;
constexpr size_t key_bytes = 12;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto machine = std::make_unique<Machine>();
  static fuzz::FuzzImage image;
  Machine& m = *machine;
  fuzz::FuzzHost host;
  fuzz::InputReader in(data, size);

  uint16_t seeds[8];
  for (uint16_t& r : seeds) r = in.word();
  host.clock_step = in.byte();
  unsigned poll_shift = in.byte() & 15;
  uint64_t step_budget = uint64_t{1} << (17 - (in.byte() & 7));
  bool translated = in.byte() & 1;
  size_t got = 0;
  host.keys = in.take(key_bytes, got);
  host.key_count = got;
  size_t image_size = 0;
  const uint8_t* image_bytes = in.rest(image_size);
  if (size < header_size) image_size = 0;

  host.image = image.load(image_bytes, image_size);
  init_machine(m, &host);
  std::unique_ptr<Translations, void (*)(Translations*)> translations(
      translated ? create_translations(m) : nullptr, destroy_translations);
  load_boot_sector(m);
  for (unsigned r = 0; r < 8; ++r) m.regs[r] = seeds[r];

  RunState state = start_run(m);
  state.pacing.poll_interval = int32_t{1} << (16 - poll_shift);
  state.poll_countdown = state.pacing.poll_interval;
  try {
    run_steps(m, state, step_budget);
  } catch (const fuzz::RunFailed&) {
  }
  fuzz::check_machine(m);
  m.translations = nullptr;
  return 0;
}
