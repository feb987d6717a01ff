// The one record of the guest PC and the operations that every part of the emulator shares:
// segment loads, the stack, the FLAGS word and interrupt delivery, which hands a native vector
// to the BIOS's dispatcher (bios/bios.h).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tty86 {

struct Host;
struct DisketteFormat;
struct Translations;

static_assert(std::endian::native == std::endian::little,
              "byte registers and guest words assume a little-endian host");

// General registers and segment registers in their 8086 encoding order.
enum Reg : uint8_t { AX, CX, DX, BX, SP, BP, SI, DI };
enum ByteReg : uint8_t { AL, CL, DL, BL, AH, CH, DH, BH };
enum Seg : uint8_t { ES, CS, SS, DS };

// A segment register: the selector the guest sees and the start of its 64 KiB window in `mem`.
// Both change together, only through load_segment().
struct SegReg {
  uint8_t* base;
  uint16_t selector;
};

// 1 MiB plus the 64 KiB above it: FFFF:FFFF is linear 10FFEFh, and the 16 bytes past it keep
// the few bytes of any access that starts at a segment offset of FFFFh inside the array.
inline constexpr uint32_t memory_size = 0x110000;
inline constexpr uint32_t port_count = 0x10000;

// What the BIOS keeps beside the text screen in video memory: whether the guest uses the
// screen (then it is shown on the host), when the last frame was shown, and the active page as
// the BIOS's own teletype writes left it, which tells the guest's own writes from those.
// In a graphics mode, the frame last shown and video memory as it was then, so that an
// unchanged screen is not drawn again.
struct ScreenWatch {
  bool in_use;
  bool shown;  // a frame has been shown since the guest began to use the screen
  int32_t last_frame;
  uint8_t bios_copy[4000];
  bool graphics_shown;          // the last frame shown was a graphics mode's
  uint8_t graphics_mode_shown;  // ... this one
  uint8_t pixels[640 * 200];    // colour numbers into `palette`, row by row
  uint32_t palette[256];        // 0xRRGGBB
  uint8_t video_copy[0x10000];
};

// Channel 0 of the timer chip (devices/timer_chip.cpp): a count latched by the control word,
// and which of its bytes port 40h gives next.
struct TimerChip {
  uint16_t latch;
  uint8_t latched;
  uint8_t high_next;
};

// INT 15h AH = 86h under way: the host clock's time at which it ends.
struct TimedWait {
  int64_t until_us;
  uint8_t active;
};

// Where the frame of the last request that entered a guest handler lies on the stack: while it
// is there, the handler has not returned, and a native service it calls takes no request on
// top of it.
struct RequestFrame {
  uint16_t ss, sp;
  uint8_t live;
};

// What INT 16h AH = 01h saw at the last poll that found no key, to tell a guest that waits for
// a key and does nothing else (then it sleeps on the host) from one that works between polls.
struct KeyPolls {
  uint32_t quiet;     // polls in a row with nothing done between them
  uint32_t activity;  // `Machine::activity` at the last poll
  uint64_t screen;    // a hash of video memory at the last poll
  uint16_t regs[8];
  uint16_t seg[4];
  uint16_t ip;
  int64_t at_us;      // the host clock at the last poll
  uint8_t slept;      // the poll under way has slept: it now returns to the guest
  uint8_t requested;  // the call under way has had a typed key brought in
  int64_t show_from_us;  // the host clock from which a poll may write the output out again
};

// The VGA's colour table (devices/vga_dac.cpp): 256 colours of red, green and blue in 6 bits
// each, the index the next write (3C8h) or read (3C7h) of 3C9h goes to, and which of the three
// components comes next.
struct VgaDac {
  uint8_t colours[256][3];
  uint8_t write_index, read_index;
  uint8_t component;  // 0 red, 1 green, 2 blue
  uint8_t reading;    // 3C7h was written last: 3C9h reads go on from read_index
};

// The VGA's attribute controller (devices/attribute_controller.cpp): one port (3C0h) for an
// index and then its data, told apart by a flip-flop that a read of 3DAh sets back to the index.
struct AttributeController {
  uint8_t registers[0x15];  // 00h-0Fh the palette, 10h mode, 11h border, 12h planes, 14h select
  uint8_t index;            // with bit 5, the screen is on
  uint8_t data_next;        // the flip-flop: 1 when the next write of 3C0h is data
};

struct Machine {
  // The processor's. Hot state first: registers, ip, flags and segment windows share the first
  // cache lines.
  uint16_t regs[8];
  uint16_t ip;
  // The nine flags, one byte each, always 0 or 1.
  uint8_t CF, PF, AF, ZF, SF, TF, IF, DF, OF;
  // 1 while a timer or keyboard interrupt request waits for IF = 1 (ticks_due or key_due):
  // the instructions that can set IF end their chained step on IF AND this byte.
  uint8_t request_waiting;
  SegReg seg[4];
  // While translated code runs: OF in the low byte, CF, PF, ZF and SF in the high byte where
  // the host's LAHF puts them (jit/jit.h); the bytes above are written back before anything
  // else looks at them.
  uint16_t translated_flags;
  // Entry i is 1 when i has an even number of set bits.
  uint8_t parity_table[256];

  // Outside the record: the host (the clock, the console, the disk image) and the translator's
  // cache (jit/jit.h), or null: all interpreted.
  Host* host;
  Translations* translations;

  // The run loop's (run/requests.cpp): the interrupt requests of the timer and the keyboard,
  // which it takes between two instructions while IF = 1, and the states in which it must not
  // run the next instruction yet. None of it is looked at per instruction.
  uint32_t ticks_due;        // timer ticks fallen due and not yet taken
  uint8_t key_due;           // a keyboard interrupt requested and not yet taken
  uint8_t interrupt_shadow;  // STI, MOV SS or POP SS ran: one more instruction comes first
  uint8_t halted;            // HLT, or a native service waiting: nothing runs until an interrupt
  // Set by a native service that wrote guest memory beyond what service_reach() says (INT 10h
  // reading colours into ES:DX), so that translated code looks at its bytes again. Beside
  // `halted`, so that translated code tests both with one load.
  uint8_t service_wrote_memory;
  uint16_t arrived_from;  // ip of the instruction after which a chain reached a native vector
  uint32_t string_work;   // iterations of repeated string instructions, for the clock poll
  RequestFrame request_frame;

  // The BIOS's (bios/), beside what it keeps in the data area.
  const DisketteFormat* diskette;  // the format of the diskette in drive 0
  // Set while the timer service raises INT 1Ch, so that a vector 1Ch aimed back at the timer
  // service does not make the service raise itself without end.
  bool raising_user_tick;
  TimedWait timed_wait;
  KeyPolls key_polls;
  // Counts what a guest does that shows outside the processor (teletype output, disk
  // transfers), so that a poll can tell whether anything happened since the last.
  uint32_t activity;

  // The devices' (devices/ports.h): the plain port cells, and the devices behind some ports.
  uint8_t ports[port_count];
  TimerChip timer_chip;
  uint8_t display_toggle;  // bit 0 of the display status, which changes with each read
  VgaDac dac;
  AttributeController attributes;
  uint8_t cga_colour_select;  // port 3D9h: background (bits 0-3), intensity (4), palette (5)

  // Guest memory, and the text screen the BIOS keeps in it (bios/screen.h).
  uint8_t mem[memory_size];
  ScreenWatch screen;

  Machine() = default;
  Machine(const Machine&) = delete;  // segment bases point into this record's own `mem`
  Machine& operator=(const Machine&) = delete;
};

// AL CL DL BL are the low bytes of AX CX DX BX; AH CH DH BH their high bytes.
inline uint8_t& byte_reg(Machine& m, unsigned r) {
  return reinterpret_cast<uint8_t*>(m.regs)[((r & 3) << 1) | ((r >> 2) & 1)];
}

// Little-endian, unaligned guest words; a word at offset FFFFh takes its high byte from the
// next linear byte, not from offset 0 of the segment.
inline uint16_t load_word(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void store_word(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

inline void load_segment(Machine& m, unsigned s, uint16_t selector) {
  m.seg[s].selector = selector;
  m.seg[s].base = m.mem + uint32_t{selector} * 16;
}

inline void push_word(Machine& m, uint16_t value) {
  m.regs[SP] = static_cast<uint16_t>(m.regs[SP] - 2);
  store_word(m.seg[SS].base + m.regs[SP], value);
}

inline uint16_t pop_word(Machine& m) {
  uint16_t value = load_word(m.seg[SS].base + m.regs[SP]);
  m.regs[SP] = static_cast<uint16_t>(m.regs[SP] + 2);
  return value;
}

// The FLAGS word exists only while it is pushed, popped or copied; bits 1 and 12-15 read as 1.
// The flags CF to DF are eight bytes in a row (OF follows them), so both directions move them
// as one 64-bit word: packing gathers the low bit of each byte into one byte with a multiply
// (the eight partial products land on distinct bits, so nothing carries) and spreads that
// byte to the FLAGS positions through a table; unpacking looks the bytes up by the FLAGS bits.
namespace flag_word {

static_assert(offsetof(Machine, DF) == offsetof(Machine, CF) + 7 &&
              offsetof(Machine, OF) == offsetof(Machine, CF) + 8);

// FLAGS bit of CF, PF, AF, ZF, SF, TF, IF, DF: bit i of the gathered byte is flag i.
inline constexpr unsigned position[8] = {0, 2, 4, 6, 7, 8, 9, 10};

inline constexpr std::array<uint16_t, 256> spread = [] {
  std::array<uint16_t, 256> t{};
  for (unsigned g = 0; g < 256; ++g) {
    for (unsigned i = 0; i < 8; ++i) t[g] |= static_cast<uint16_t>(((g >> i) & 1) << position[i]);
  }
  return t;
}();

// The bytes CF to SF from FLAGS bits 0-7, and TF, IF, DF from bits 8-10.
inline constexpr std::array<uint64_t, 256> low_bytes = [] {
  std::array<uint64_t, 256> t{};
  for (unsigned w = 0; w < 256; ++w) {
    for (unsigned i = 0; i < 5; ++i) t[w] |= uint64_t{(w >> position[i]) & 1} << (8 * i);
  }
  return t;
}();
inline constexpr std::array<uint64_t, 8> high_bytes = [] {
  std::array<uint64_t, 8> t{};
  for (unsigned w = 0; w < 8; ++w) {
    for (unsigned i = 5; i < 8; ++i) t[w] |= uint64_t{(w >> (position[i] - 8)) & 1} << (8 * i);
  }
  return t;
}();

inline const uint8_t* bytes(const Machine& m) {
  return reinterpret_cast<const uint8_t*>(&m) + offsetof(Machine, CF);
}

}  // namespace flag_word

inline uint16_t pack_flags(const Machine& m) {
  uint64_t v;
  std::memcpy(&v, flag_word::bytes(m), 8);
  auto gathered = static_cast<uint8_t>((v * 0x0102040810204080) >> 56);
  return static_cast<uint16_t>(0xF002 | flag_word::spread[gathered] | m.OF << 11);
}

inline void unpack_flags(Machine& m, uint16_t w) {
  uint64_t v = flag_word::low_bytes[w & 0xFF] | flag_word::high_bytes[(w >> 8) & 7];
  std::memcpy(reinterpret_cast<uint8_t*>(&m) + offsetof(Machine, CF), &v, 8);
  m.OF = (w >> 11) & 1;
}

// The frame an interrupt pushes and IRET pops: FLAGS, then CS, then IP.
inline void push_interrupt_frame(Machine& m) {
  push_word(m, pack_flags(m));
  push_word(m, m.seg[CS].selector);
  push_word(m, m.ip);
}

inline void pop_interrupt_frame(Machine& m) {
  m.ip = pop_word(m);
  load_segment(m, CS, pop_word(m));
  unpack_flags(m, pop_word(m));
}

// A vector or far pointer of segment 0 and offset below 32 names a native service (the
// offset) rather than guest code: the start-up vectors 00h-1Fh hold exactly such values.
constexpr bool is_native_vector(uint16_t segment, uint16_t offset) {
  return segment == 0 && offset < 32;
}

// Whether CS:IP is a native vector value: 0000:0000 is the stop, and 0000:0001-001F are the
// entry points of the native services, as if the BIOS's code lay there. No guest instruction
// runs at such an address; the run loop takes over (enter_native_vector).
inline bool at_native_vector(const Machine& m) {
  return is_native_vector(m.seg[CS].selector, m.ip);
}

// The stop test: a guest ends the run by transferring control to 0000:0000.
inline bool at_stop(const Machine& m) { return m.ip == 0 && m.seg[CS].selector == 0; }

// Whether a timer or keyboard interrupt request waits.
inline void update_request_waiting(Machine& m) {
  m.request_waiting = m.ticks_due != 0 || m.key_due != 0;
}

// Builds the zero machine of power-on: registers, memory and ports 0, the parity table, all
// segments at 0, ip = 7C00h, IF = 1 (the other flags 0), no request waiting and the devices at
// rest. The BIOS then fills in its vectors and data area (start_bios(), bios/bios.h, which
// init_machine() does both); the boot sector is loaded by load_boot_sector().
void power_on(Machine& m, Host* host);

// Reads the first 512 bytes of the host's image into linear 7C00h; a shorter or unreadable
// image leaves zeros.
void load_boot_sector(Machine& m);

// Delivers interrupt n: a vector of segment 0 and offset below 32 runs the native service of
// that offset at once; any other vector is entered as on the 8086 (FLAGS, CS, IP pushed).
void raise_interrupt(Machine& m, uint8_t n);

// The divide error of DIV and IDIV: interrupt 0, or with vector 0 still the start-up 0000:0000
// the end of the run with "CCCC:IIII divide error", IIII past the instruction as the 8086 pushes
// it.
void raise_divide_error(Machine& m);

// CS:IP has reached a native service's entry 0000:00nn (1-1Fh) by a transfer of control: a
// far JMP, CALL or RET, an IRET, or any other. Service nn runs as its ROM handler would:
// the frame of IP, CS and FLAGS on the stack (what an interrupt pushes, or what PUSHF + CALL
// FAR pushes when a guest handler chains on) is popped and the service runs on the guest
// registers, returning its results to the code the frame returns to.
void enter_native_vector(Machine& m);

// Called by bios_service() before a native service runs. A PC's BIOS runs its services with
// interrupts enabled whatever the caller's IF: when a timer or keyboard request waits, the
// guest is left at the service's entry as in wait_in_native_service() (with IF = 1), so that
// the run loop takes the request first, through its vector, and then enters the service again
// with the caller's frame. Returns whether it did; not while the guest handler of an earlier
// request is still under way, so that handler is never entered on top of itself.
bool let_requests_in(Machine& m, uint8_t service);

// Called by a native service that has to wait (for a key): the guest is left at the
// service's entry 0000:00nn with a frame pushed as an interrupt pushes it, with IF = 1 (a
// BIOS waits with interrupts on) and halted, so the run loop takes timer and keyboard
// interrupts while it waits and then enters the service again from the top.
void wait_in_native_service(Machine& m, uint8_t service);

}  // namespace tty86
