// The host of the tty86 program: the process's monotonic clock, standard input as the
// keyboard, standard output as the teletype, the local calendar time, the image file, and exit
// on failure. Standard input, output and error are open from the start (on /dev/null when
// the caller closed one), so that no file of the run can take their place.
// From begin_run() on it holds the console: a terminal on standard input is in key-at-a-time
// mode, and its settings come back on every way out (see host/console.h).
//
// Teletype bytes are written in batches: collected, and written out with one call at each
// clock poll, when a millisecond has passed since the last time (tested at least every 64
// bytes), before any wait for a key, when the batch is full, and on every way out. Bytes to a
// pipe or a file go out as the guest wrote them, and the BIOS stores them straight into the
// batch through the teletype room, up to the next test.
// When standard output fails, the run ends: quietly with exit status 141 when its reader has
// gone (EPIPE), as a filter that SIGPIPE ends; with the line "can not write: standard output:
// REASON" and status 1 for any other error. A non-blocking standard input or output is waited
// on, never taken for the end of input or a lost byte.
//
// When standard output is a terminal and the guest uses the text screen, the screen is drawn
// there in place of the teletype bytes, on the terminal's alternate screen, which every way
// out leaves, with the screen printed as text; a graphics mode's frames are drawn there too
// (host/terminal_graphics.h), and nothing is printed for them on the way out.
#pragma once

#include <signal.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host.h"
#include "host/image_file.h"
#include "host/output_batch.h"
#include "host/terminal_graphics.h"
#include "host/terminal_keys.h"
#include "host/terminal_screen.h"

namespace tty86 {

// A standard descriptor that the caller closed is opened again on /dev/null: reads give the
// end of input, writes go nowhere, and no file opened later is given its number. A program
// calls it before it opens any file; the host's constructor calls it too.
void open_standard_descriptors();

class PosixHost final : public Host {
 public:
  PosixHost();
  ~PosixHost() override;
  PosixHost(const PosixHost&) = delete;
  PosixHost& operator=(const PosixHost&) = delete;
  int32_t clock_ms() override;
  int64_t clock_us() override;
  bool key_waiting() override;
  int read_key() override;
  bool input_ended() override;
  bool wait_until(int32_t deadline_ms, bool or_key) override;
  void write_byte(uint8_t byte) override;
  void show_screen(const TextScreen& screen) override;
  void show_graphics(const GraphicsScreen& frame) override;
  void begin_run() override;
  int end_run(int status) override;
  // Writes out the collected teletype bytes now; ends the run when standard output fails.
  void flush_output() override;
  CalendarTime local_time() override;
  const char* open_image(const char* path) override;
  Transfer read_image(uint64_t offset, uint8_t* to, size_t length) override;
  Transfer write_image(uint64_t offset, const uint8_t* from, size_t length) override;
  [[noreturn]] void fail(const char* line) override;
  // A debugger's stop: a drawn screen is left for the normal one (without printing it), and
  // drawn again whole by resume_screen().
  void pause_screen();
  void resume_screen();

 private:
  // Reads what standard input holds, waiting up to timeout_ms (-1: as long as it takes) for
  // something to come; false when nothing came.
  bool read_input(int timeout_ms);
  // The next key from the input, waiting for it or not; -3 when there is none yet.
  int next_key(bool wait);

  // Adds a teletype byte to the batch, writing the batch out when its oldest byte may have
  // waited a millisecond; ends the run when standard output fails.
  void put_output(uint8_t byte) {
    if (--bytes_to_age_test_ == 0) [[unlikely]]
      return put_output_after_age_test(byte);
    add_output(byte);
  }
  void add_output(uint8_t byte) {
    if (int error = output_.add(byte)) [[unlikely]]
      end_by_output_error(error);
  }
  // Tests the batch's age, and adds the byte.
  void put_output_after_age_test(uint8_t byte);
  // Reads the clock, and writes the batch out when it may be too old.
  void test_batch_age();
  // The teletype byte when standard output is a terminal.
  void write_to_terminal(uint8_t byte);
  // Writes out the collected teletype bytes at host time `now`; ends the run when standard
  // output fails.
  void flush_output(int64_t now);
  [[noreturn]] void end_by_output_error(int error);

  // Draws what `draw` appends to the frame: the screen changes with the way out held off, and
  // the frame goes out with the teletype bytes' writes.
  template <class Draw>
  void draw_frame(Draw draw);
  // The first frame: the teletype's text stays on the normal screen, the frames go to the
  // alternate one.
  void start_drawing();
  // How graphics frames are drawn: TTY86_GRAPHICS (blocks or sixel), else sixel where the
  // terminal's answer to the Primary Device Attributes query names it (4), else blocks.
  void choose_graphics();
  // After a resize of the terminal or a stop and continue, draws the screen again whole.
  void redraw_if_needed();
  // Draws the text screen or the graphics frame again whole, at the terminal's size.
  void redraw_whole_screen();
  // The way-out actions of the drawn screen: left on every way out, drawn again after a stop.
  static void leave_screen(void* host, int signal);
  static void resume_screen(void* host);

  int64_t start_ns_;
  int64_t last_flush_ns_ = 0;  // when the batch was last written out
  // The batch's age is tested at least once in every so many bytes.
  static constexpr int bytes_between_age_tests = 64;
  int bytes_to_age_test_ = bytes_between_age_tests;  // ... on the way to a terminal
  OutputBatch output_{teletype_room};
  ImageFile image_;
  int pending_ = -3;  // a key found by key_waiting(), end_of_input, or -3 for none
  // Input bytes that are not keys yet: a terminal's sequence may come in pieces.
  std::array<uint8_t, 64> input_{};
  size_t input_length_ = 0;
  bool input_ended_ = false;
  int64_t incomplete_since_ns_ = -1;   // when the bytes waiting began to wait for the rest
  bool terminal_input_ = false;        // standard input is a terminal in key mode
  int erase_ = -1;                     // its erase character
  size_t typed_with_enter_as_lf_ = 0;  // input bytes still to come that were typed before
                                       // key mode, with Enter as LF
  OverlongSequence overlong_;          // the rest of a sequence that was too long for a key
  ScriptKeys script_;                  // keys from a pipe or a file
  bool terminal_output_ = false;       // standard output is a terminal
  bool glyph_output_ = false;          // ... that shows UTF-8
  bool mid_line_ = false;              // the guest's last byte there was not a line feed
  bool drawing_ = false;               // ... shows the text screen, which the guest uses
  volatile sig_atomic_t resumed_ = 0;  // the screen was left for a stop, and the run goes on
  TerminalScreen screen_;
  TerminalGraphics graphics_;
  bool graphics_chosen_ = false;
  bool showing_graphics_ = false;  // the last frame drawn was a graphics mode's
  std::string frame_;
};

}  // namespace tty86
