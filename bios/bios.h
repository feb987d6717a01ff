// The native BIOS: one routine per service number, run on the guest registers by
// bios_service() when an interrupt reaches a vector of segment 0 and offset below 32.
#pragma once

#include <array>
#include <cstdint>

#include "host/pc_keys.h"
#include "machine/machine.h"

namespace tty86 {

using ServiceRoutine = void (*)(Machine&);

// The guest memory a native service may write, besides the registers: the first 4 KiB (the
// vectors and the data area), those and video memory (A0000h-BFFFFh), or anything (a disk
// read's buffer, a frame pushed to wait for a key, a guest handler of the user tick). A
// service that writes beyond its reach once in a while says so in m.service_wrote_memory.
enum class ServiceReach : uint8_t { low_memory, low_memory_and_video, anywhere };

// The registers a function of a service reads and writes, as --trace-services names them
// ("ah al es:bx", "cf ah al"), for AH = `ah`, or for any AH when `ah` is -1.
struct ServiceTrace {
  int ah;
  const char* inputs;
  const char* outputs;
};

// Everything the emulator knows of one service number: its routine (null: none, the run ends
// with the unimplemented-service line), the memory it may write, whether it looks at or sets
// a flag (CF or ZF of its result, or the FLAGS word of a frame it pushes; always true is
// safe), and its functions' registers for the trace, the first that matches holding (none:
// the trace shows the general registers).
struct ServiceRow {
  ServiceRoutine routine;
  ServiceReach reach;
  bool uses_flags;
  const ServiceTrace* trace;
  unsigned trace_count;
};

// Runs native service `number` (0-31) on the guest registers, or ends the run with the
// unimplemented-service line when it has no routine. The one way into a native service.
void bios_service(Machine& m, uint8_t number);

// Ends the run with "%04x:%04x int %02x,%02x not implemented" for a service number or
// sub-function that has no routine (CS, IP, the number and AH as they stand).
[[noreturn]] void unimplemented_service(Machine& m, uint8_t number);

// INT 08h: one timer tick; advances the tick count and raises INT 1Ch.
void timer_tick_service(Machine& m);
// INT 09h: takes one code from the host console into the keyboard ring, when it has room.
void keyboard_interrupt_service(Machine& m);
// INT 10h: the text screen (bios/screen.h) and teletype output.
void video_service(Machine& m);
// INT 11h: the equipment word, from the BIOS data area.
void equipment_service(Machine& m);
// INT 12h: conventional memory size in KiB, from the BIOS data area.
void memory_size_service(Machine& m);
// INT 13h: the one diskette, drive 0, backed by the image file.
void disk_service(Machine& m);
// INT 14h: the serial ports, of which there are none: every function times out.
void serial_service(Machine& m);
// INT 15h: the timed wait (AH = 86h), no extended memory (88h), the keyboard intercept (4Fh);
// every other function is refused with CF = 1 and AH = 86h.
void system_service(Machine& m);
// INT 17h: the printers, of which there are none: every function times out.
void printer_service(Machine& m);
// INT 16h: read (AH = 00h, 10h) or test (AH = 01h, 11h) the keyboard ring, or the shift flags
// (AH = 02h, 12h), which say that no shift key is down; the typematic rate (03h), a key stored
// as if typed (05h), the functions provided (09h) and the keyboard ID (0Ah). A read that finds
// the ring empty and no key typed, and a guest that does nothing but poll, wait in the service
// (wait_in_native_service) while ticks go on.
void keyboard_service(Machine& m);
// INT 1Ah: the tick count and the real-time clock.
void clock_service(Machine& m);
// INT 1Ch: the user timer hook, empty until the guest replaces its vector.
void user_tick_service(Machine& m);

// The keyboard ring in the BIOS data area: head and tail words hold offsets from
// 0x400 of 16 two-byte slots at 0x41E-0x43D (ASCII code, then scan code).
inline constexpr uint32_t key_ring = 0x41A;
inline constexpr uint32_t key_ring_head = key_ring;
inline constexpr uint32_t key_ring_tail = key_ring + 2;

// The slot after p, wrapping from 0x3C to 0x1E; any p the guest stored maps into the ring.
constexpr uint16_t key_ring_next(uint16_t p) {
  return static_cast<uint16_t>(((p - 0x1C) & 0x1F) + 0x1E);
}

// Requests the keyboard interrupt when a key waits in the host's input and the ring has room
// for it, so that typed keys reach the ring as fast as the guest takes them.
void request_typed_key(Machine& m);

// Whether the keyboard ring holds 15 keys, so that no further key fits.
bool key_ring_full(const Machine& m);

// Appends host key c to the keyboard ring: a key the console translated (pc_key) as it is, a
// host code through scan_code_table. Codes 00h and 80h-FFh, and any key while the ring is full,
// are dropped without a trace.
void enqueue_key(Machine& m, int c);

// A standard PC diskette format: the image size that stands for it, its geometry, the drive
// type that INT 13h AH = 08h reports in BL, and the gap lengths of its parameter table.
struct DisketteFormat {
  uint32_t size;
  uint8_t cylinders, heads, sectors;
  uint8_t drive_type;
  uint8_t gap, format_gap;
};

// 160, 180, 320, 360 and 720 KB, 1.2, 1.44 and 2.88 MB.
extern const std::array<DisketteFormat, 8> diskette_formats;
// The format of an image of any other size: 1.44 MB.
extern const DisketteFormat& default_diskette;

// The format whose size the image has exactly, else the default.
const DisketteFormat& diskette_format_of_image(Host& host);

// Puts a diskette of `format` into drive 0: the disk service follows its geometry, and its
// parameter table lies at F000:EFC7, where vector 1Eh points, as in a PC's ROM.
void insert_diskette(Machine& m, const DisketteFormat& format);
inline constexpr uint16_t diskette_parameters_segment = 0xF000;
inline constexpr uint16_t diskette_parameters_offset = 0xEFC7;
inline constexpr uint32_t diskette_parameters_linear =
    uint32_t{diskette_parameters_segment} * 16 + diskette_parameters_offset;
inline constexpr size_t diskette_parameters_size = 11;

// The status of the last diskette call, which INT 13h AH = 01h returns.
inline constexpr uint32_t diskette_status = 0x441;

// What the BIOS's start leaves in memory: the native vectors 00h-1Fh (0000:00nn), the
// equipment word and memory size, the diskette and its parameter table, the text screen and
// the empty keyboard ring.
void start_bios(Machine& m);

// The machine as the run finds it at the boot sector: powered on, and the BIOS started.
inline void init_machine(Machine& m, Host* host) {
  power_on(m, host);
  start_bios(m);
}

// The equipment word at 0410h and the memory size at 0413h, as a PC's BIOS leaves them: one
// diskette drive and a colour 80x25 display (0021h), 640 KiB.
void init_equipment(Machine& m);
inline constexpr uint32_t equipment_word = 0x410;
inline constexpr uint32_t memory_size_word = 0x413;

// The tick count: ticks within the hour at 0x46C, hours since midnight at 0x46E, and the
// flag at 0x470 set when the count has passed midnight.
inline constexpr uint32_t tick_count = 0x46C;
inline constexpr uint32_t midnight_flag = 0x470;

// Packed BCD of v: tens in the high nibble, units in the low one, truncated to a byte.
constexpr uint8_t to_bcd(int v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

}  // namespace tty86
