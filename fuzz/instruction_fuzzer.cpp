// Fuzzes one execute_instruction() from a machine state taken from the input: registers, ip,
// the four segment selectors, the FLAGS word, the bytes at CS:ip and a window of bytes at every
// place an operand can point to (each r/m base and SP, in DS, SS and ES), so that each opcode,
// ModRM form and prefix run is reached within a few mutations.
//
// Input:
//   0-15   AX CX DX BX SP BP SI DI, little-endian
//   16-17  ip
//   18-25  ES CS SS DS selectors
//   26-27  FLAGS word
//   28     bit 0: run the step as the run loop does, through execute_chain(), else through
//          execute_instruction(); bit 1: run it both ways, on two machines, and trap when
//          they end differently (the chained step runs the copy of the handler compiled
//          for the ModRM form, the lone instruction the generic copy); bits 1 and 2: the
//          second way is the instruction's translation to host code, where it has one
//   29-31  key codes for the keyboard services
//   32-47  the instruction bytes at CS:ip
//   48-79  the operand window
//   80-    the disk image
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bios/bios.h"
#include "cpu/cpu.h"
#include "fuzz/fuzz_host.h"
#include "jit/jit.h"

namespace {

using namespace tty86;

constexpr size_t code_window = 16;
constexpr size_t operand_window = 32;
constexpr uint32_t low_memory = 0x500;  // interrupt vectors and BIOS data area
// The most one INT 13h transfer can reach past ES:BX: 255 sectors.
constexpr uint32_t disk_reach = 255 * 512;

struct Range {
  uint32_t begin, end;
};

// Everything one instruction can write: the windows of the four segments it started with (a
// segment load takes effect only after the instruction's stores), what the disk service can
// read into at ES:BX, and low memory.
struct Touched {
  Range ranges[6];
  void record(const Machine& m, const uint16_t selectors[4]) {
    for (unsigned s = 0; s < 4; ++s) {
      uint32_t base = uint32_t{selectors[s]} * 16;
      ranges[s] = {base, std::min<uint32_t>(base + 0x10000 + operand_window, memory_size)};
    }
    uint32_t es = uint32_t{selectors[ES]} * 16;
    ranges[4] = {es, std::min<uint32_t>(es + m.regs[BX] + disk_reach, memory_size)};
    ranges[5] = {0, low_memory};
  }
};

// The start-up machine, made once; each input changes it and is then undone. Start-up leaves
// more than low memory set (the text screen's blank cells, the diskette parameter table), so
// what an input touched is put back from a copy of the whole start-up memory; the devices
// (the port cells, the timer chip's byte order and latch, the DAC's index, the attribute
// controller's flip-flop) from a copy of their start-up state, so that no input reads what an
// earlier one left in them.
constexpr size_t devices_at = offsetof(Machine, ports);
constexpr size_t devices_size = offsetof(Machine, mem) - devices_at;

struct Pristine {
  std::unique_ptr<Machine> machine = std::make_unique<Machine>();
  std::unique_ptr<uint8_t[]> initial = std::make_unique<uint8_t[]>(memory_size);
  uint8_t initial_devices[devices_size];
  fuzz::FuzzHost host;
  fuzz::FuzzImage image;
  Pristine() {
    init_machine(*machine, &host);
    std::memcpy(initial.get(), machine->mem, memory_size);
    std::memcpy(initial_devices, reinterpret_cast<uint8_t*>(machine.get()) + devices_at,
                devices_size);
  }
  ~Pristine() { destroy_translations(machine->translations); }
  void restore(const Touched& t) {
    Machine& m = *machine;
    for (const Range& r : t.ranges)
      std::memcpy(m.mem + r.begin, initial.get() + r.begin, r.end - r.begin);
    std::memcpy(reinterpret_cast<uint8_t*>(&m) + devices_at, initial_devices, devices_size);
  }
  // Whether restore() left all of memory as start-up made it.
  bool memory_is_pristine() const {
    return std::memcmp(machine->mem, initial.get(), memory_size) == 0;
  }
};

constexpr int lone_path = 0, chained_path = 1, translated_path = 2;

void place(Machine& m, uint32_t linear, const uint8_t* bytes, size_t n) {
  if (linear >= memory_size) return;
  std::memcpy(m.mem + linear, bytes, std::min<size_t>(n, memory_size - linear));
}

// What a step left behind, beyond memory.
struct Outcome {
  uint16_t regs[8];
  uint16_t ip;
  uint16_t selectors[4];
  uint16_t flags;
  bool failed;
  uint64_t output_bytes;
  bool operator==(const Outcome&) const = default;
};

// Builds the input's machine state on `pristine`, runs one step and checks what every run
// must leave standing. The machine is left as the step left it; `touched` says where.
Outcome run_input(Pristine& pristine, const uint8_t* data, size_t size, int path,
                  Touched& touched) {
  Machine& m = *pristine.machine;
  fuzz::FuzzHost& host = pristine.host;
  fuzz::InputReader in(data, size);

  uint16_t regs[8];
  for (uint16_t& r : regs) r = in.word();
  uint16_t ip = in.word();
  uint16_t selectors[4];
  for (uint16_t& s : selectors) s = in.word();
  uint16_t flags = in.word();
  size_t got = 0;
  host = fuzz::FuzzHost{};
  host.clock_step = 55;
  in.byte();  // the path, chosen by the caller
  host.keys = in.take(3, got);
  host.key_count = got;
  size_t code_size = 0, window_size = 0, image_size = 0;
  const uint8_t* code = in.take(code_window, code_size);
  const uint8_t* window = in.take(operand_window, window_size);
  const uint8_t* image = in.rest(image_size);

  std::memcpy(m.regs, regs, sizeof regs);
  for (unsigned s = 0; s < 4; ++s) load_segment(m, s, selectors[s]);
  unpack_flags(m, flags);
  m.ip = ip;
  host.image = pristine.image.load(image, image_size);

  const uint16_t* r = m.regs;
  const uint16_t offsets[] = {static_cast<uint16_t>(r[BX] + r[SI]),
                              static_cast<uint16_t>(r[BX] + r[DI]),
                              static_cast<uint16_t>(r[BP] + r[SI]),
                              static_cast<uint16_t>(r[BP] + r[DI]),
                              r[SI],
                              r[DI],
                              r[BP],
                              r[BX],
                              r[SP]};
  for (unsigned s : {ES, SS, DS}) {
    for (uint16_t offset : offsets) {
      place(m, uint32_t{selectors[s]} * 16 + offset, window, window_size);
    }
  }
  place(m, uint32_t{selectors[CS]} * 16 + ip, code, code_size);

  touched.record(m, selectors);
  bool failed = false;
  try {
    if (path == translated_path) {
      if (m.translations == nullptr) create_translations(m);
      if (m.translations != nullptr && instruction_translated(m)) {
        run_one_translation(m, 1);
      } else {
        execute_chain(m, 1);
      }
    } else if (path == chained_path) {
      execute_chain(m, 1);
    } else {
      execute_instruction(m, 0, nullptr);
    }
  } catch (const fuzz::RunFailed&) {
    failed = true;
  }
  fuzz::check_machine(m);

  Outcome o{};
  std::memcpy(o.regs, m.regs, sizeof o.regs);
  o.ip = m.ip;
  for (unsigned s = 0; s < 4; ++s) o.selectors[s] = m.seg[s].selector;
  o.flags = pack_flags(m);
  o.failed = failed;
  o.output_bytes = host.output_bytes;
  return o;
}

// Undoes the step; now and then checks that nothing was written outside every window the
// instruction could reach.
void restore(Pristine& pristine, const Touched& touched, uint64_t runs) {
  pristine.restore(touched);
  if ((fuzz::full_checks || runs % 4096 == 0) && !pristine.memory_is_pristine()) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Pristine first, second;
  static uint64_t runs = 0;
  ++runs;
  uint8_t path_bits = size > 28 ? data[28] : 0;
  Touched touched;
  if ((path_bits & 2) == 0) {
    run_input(first, data, size, path_bits & 1 ? chained_path : lone_path, touched);
    restore(first, touched, runs);
    return 0;
  }
  Touched touched_too;
  Outcome lone = run_input(first, data, size, lone_path, touched);
  Outcome chained =
      run_input(second, data, size, path_bits & 4 ? translated_path : chained_path, touched_too);
  if (!(lone == chained)) __builtin_trap();
  // Both started from the same memory and could reach the same places.
  for (const Range& r : touched.ranges) {
    if (std::memcmp(first.machine->mem + r.begin, second.machine->mem + r.begin, r.end - r.begin) !=
        0) {
      __builtin_trap();
    }
  }
  if (std::memcmp(reinterpret_cast<const uint8_t*>(first.machine.get()) + devices_at,
                  reinterpret_cast<const uint8_t*>(second.machine.get()) + devices_at,
                  devices_size) != 0) {
    __builtin_trap();
  }
  restore(first, touched, runs);
  restore(second, touched_too, runs);
  return 0;
}
