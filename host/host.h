// The host layer: everything the emulator asks of the outside world (elapsed time, the console,
// calendar time, the disk image, and how a failure ends the run) goes through one Host, so
// tests can replace it. None of it is called per instruction: the run loop reads the clock once
// per poll.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace tty86 {

// The broken-down local time the real-time clock service reports.
struct CalendarTime {
  int year;    // full year, e.g. 2024
  int month;   // 1-12
  int day;     // 1-31
  int hour;    // 0-23
  int minute;  // 0-59
  int second;  // 0-60 (a leap second reads 60)
  int dst;     // > 0 daylight-saving time in force, 0 not, < 0 unknown
};

inline constexpr int end_of_input = -1;

// What one positioned transfer on the disk image did, as one host call reports it: `moved`
// bytes (fewer than asked when a read reaches the end of the image or the host took only part
// of a write), or nothing and the host's errno in `error`.
struct Transfer {
  size_t moved;
  int error;  // 0, or the errno of a failure that moved nothing
};

// The PC's text screen as it stands: `rows` rows of `columns` cells, each a CP437 character
// byte followed by an attribute byte (foreground colour in bits 0-3, background in bits 4-6,
// blink in bit 7), and the cursor.
struct TextScreen {
  const uint8_t* cells;
  unsigned columns;
  unsigned rows;
  unsigned cursor_row;
  unsigned cursor_column;
  bool cursor_visible;  // shown, and inside the screen
};

// A graphics mode's frame as it stands: `width` x `height` pixels row by row, each a number into
// `palette`, whose colours are 0xRRGGBB.
struct GraphicsScreen {
  const uint8_t* pixels;
  unsigned width;
  unsigned height;
  const uint32_t* palette;  // 256 colours
};

// The bytes the PC's teletype acts on rather than draws: bell, backspace, line feed, return.
constexpr bool teletype_control(uint8_t byte) {
  return byte < 14 && ((1u << 0x07 | 1u << 0x08 | 1u << 0x0A | 1u << 0x0D) >> byte & 1) != 0;
}

// The bytes a terminal would take as commands but the teletype does not act on: the C0 controls
// but those four, DEL and the C1 controls 80h-9Fh.
constexpr bool is_terminal_control(uint8_t byte) {
  return (byte < 0x20 && !teletype_control(byte)) || (byte >= 0x7F && byte < 0xA0);
}

// Where a host takes teletype bytes without a call: while `next` is below `limit`, a byte is
// stored at `next`, which moves past it. The host makes the room (none at first) and takes it
// back; its signal handlers may read `next`.
struct TeletypeRoom {
  uint8_t* volatile next = nullptr;
  uint8_t* limit = nullptr;
};

struct Host {
  virtual ~Host() = default;
  // Milliseconds of elapsed (wall) time since the host started; never goes backwards.
  virtual int32_t clock_ms() = 0;
  // Microseconds of the same clock, for the devices that programs time short waits by (the
  // timer chip's count, the display's retrace).
  virtual int64_t clock_us() { return int64_t{clock_ms()} * 1000; }
  // Whether a key code is waiting, without taking it and without waiting.
  virtual bool key_waiting() = 0;
  // One key code 0-255, waiting for it; end_of_input when no key can ever come.
  virtual int read_key() = 0;
  // Whether the input has ended: no key code waits and none can ever come.
  virtual bool input_ended() = 0;
  // Sleeps until the clock reads deadline_ms or later or, when or_key is set, until a key code
  // is waiting, whichever comes first; returns at once when that holds already. Returns
  // whether a key code is waiting. After the end of the input it sleeps to the deadline. The
  // processor's HLT and the key wait of INT 16h sleep here; a host with a virtual clock may
  // move its clock on to the deadline.
  virtual bool wait_until(int32_t deadline_ms, bool or_key) = 0;
  // One teletype byte to the console. The host may collect bytes and write them out later:
  // at the latest at flush_output(), before a wait, and at end_run().
  virtual void write_byte(uint8_t byte) = 0;
  // A teletype byte as the BIOS writes it: into the room while it has some, else to
  // write_byte().
  void put_teletype(uint8_t byte) {
    uint8_t* next = teletype_room.next;
    if (next < teletype_room.limit) {
      *next = byte;
      teletype_room.next = next + 1;
      return;
    }
    write_byte(byte);
  }
  TeletypeRoom teletype_room;
  // The text screen, once the guest uses it, at most a few tens of times a second. A console
  // that can draw it shows it from then on in place of the teletype bytes; the others (a
  // pipe, a file) ignore it and keep the teletype bytes.
  virtual void show_screen(const TextScreen&) {}
  // The same for a graphics mode's frame; a text screen shown later takes its place again.
  virtual void show_graphics(const GraphicsScreen&) {}
  // The run is about to start: from now on the console is the guest's (a terminal on standard
  // input delivers one key at a time). Until then it is the user's, for --help and the like.
  virtual void begin_run() {}
  // The run has ended with exit status `status`: the host writes out what it still holds and
  // gives the console back. Returns the exit status of the program, which is `status` unless
  // that last output fails.
  virtual int end_run(int status) { return status; }
  // Writes out the teletype bytes collected so far, as before a wait (a debugger's stop).
  virtual void flush_output() {}
  // The current local calendar time.
  virtual CalendarTime local_time() = 0;
  // Opens the disk image at `path` for the run: for update, or for reading alone when it
  // cannot be written (a write-protected diskette). Null when it is open, else why not: the
  // end of the can-not-open line ("No such file or directory", "in use by another program").
  virtual const char* open_image(const char* path) = 0;
  // One transfer of up to `length` bytes between the image, from byte `offset`, and memory.
  // A write to an image that was opened for reading alone fails with EROFS.
  virtual Transfer read_image(uint64_t offset, uint8_t* to, size_t length) = 0;
  virtual Transfer write_image(uint64_t offset, const uint8_t* from, size_t length) = 0;
  // Writes one failure line to standard error and ends the run with status 1. Tests replace
  // this with a hook that throws, so a failure can be observed without ending the process.
  [[noreturn]] virtual void fail(const char* line) = 0;
};

// Formats a failure line and hands it to host.fail().
[[noreturn]] void fail(Host& host, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace tty86
