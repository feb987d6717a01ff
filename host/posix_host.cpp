#include "host/posix_host.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/console.h"
#include "host/cp437.h"
#include "host/terminal_keys.h"

namespace tty86 {

namespace {

constexpr int nothing_yet = -3;  // no key has come yet (key_waiting)
// How long an Esc waits for the rest of a sequence before it is a key of its own.
constexpr int64_t escape_wait_ns = 50'000'000;

int64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// Whether the user's locale writes characters as UTF-8.
bool locale_is_utf8() {
  locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) return false;
  const char* codeset = nl_langinfo_l(CODESET, user);
  bool utf8 =
      codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
  freelocale(user);
  return utf8;
}

// The terminal's size, or 80 x 25 when it does not say.
void size_screen(TerminalScreen& screen, TerminalGraphics& graphics) {
  winsize ws{};
  unsigned rows = max_screen_rows, columns = max_screen_columns;
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    columns = ws.ws_col;
  }
  screen.set_size(rows, columns);
  graphics.set_size(rows, columns);
}

}  // namespace

void open_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is this one: the ones below it are open.
    if (::open("/dev/null", O_RDWR) != fd) std::_Exit(1);
  }
}

PosixHost::PosixHost() : start_ns_(monotonic_ns()) {
  open_standard_descriptors();
  add_way_out({OutputBatch::flush_on_way_out, nullptr, &output_});
}

PosixHost::~PosixHost() {
  leave_console();
  remove_way_out(&output_);
  remove_way_out(this);
}

void PosixHost::begin_run() {
  take_console();
  terminal_input_ = console_is_terminal();
  erase_ = console_erase_char();
  typed_with_enter_as_lf_ = console_typed_with_enter_as_lf();
  terminal_output_ = isatty(STDOUT_FILENO) == 1;
  // A terminal takes every byte through write_byte().
  if (terminal_output_) output_.close_room();
  glyph_output_ = terminal_output_ && locale_is_utf8();
}

int PosixHost::end_run(int status) {
  flush_output(monotonic_ns());
  leave_console();
  return status;
}

void PosixHost::test_batch_age() {
  // Every byte in the batch came after the last flush: once that is a millisecond ago, the
  // batch goes out.
  int64_t now = monotonic_ns();
  if (now - last_flush_ns_ >= 1000000) flush_output(now);
}

void PosixHost::put_output_after_age_test(uint8_t byte) {
  bytes_to_age_test_ = bytes_between_age_tests;
  test_batch_age();
  add_output(byte);
}

void PosixHost::flush_output() { flush_output(monotonic_ns()); }

void PosixHost::flush_output(int64_t now) {
  if (int error = output_.flush()) end_by_output_error(error);
  last_flush_ns_ = now;
}

void PosixHost::end_by_output_error(int error) {
  leave_console();
  // The reader has gone: the end of a filter, without a word.
  if (error == EPIPE) std::exit(128 + SIGPIPE);
  std::fprintf(stderr, "can not write: standard output: %s\n", std::strerror(error));
  std::exit(1);
}

int32_t PosixHost::clock_ms() {
  int64_t now = monotonic_ns();
  flush_output(now);
  return static_cast<int32_t>((now - start_ns_) / 1000000);
}

int64_t PosixHost::clock_us() { return (monotonic_ns() - start_ns_) / 1000; }

bool PosixHost::read_input(int timeout_ms) {
  if (input_ended_ || input_length_ == input_.size()) return true;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  int ready = ::poll(&p, 1, timeout_ms);
  if (ready < 0) redraw_if_needed();  // a resize or a continue ends the wait
  if (ready <= 0) return false;
  ssize_t n = ::read(STDIN_FILENO, input_.data() + input_length_, input_.size() - input_length_);
  if (n > 0) {
    // Enter typed ahead, before the terminal was in key mode, came as LF: it is Enter still.
    for (ssize_t i = 0; i < n && typed_with_enter_as_lf_ > 0; ++i, --typed_with_enter_as_lf_) {
      uint8_t& b = input_[input_length_ + static_cast<size_t>(i)];
      if (b == 0x0A) b = 0x0D;
    }
    input_length_ += static_cast<size_t>(n);
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  input_ended_ = true;
  return true;
}

int PosixHost::next_key(bool wait) {
  read_input(0);
  for (;;) {
    if (input_length_ > 0) {
      DecodedKey d{1, no_key};
      if (size_t rest = overlong_.drop({input_.data(), input_length_}); rest > 0) {
        d.length = rest;  // the rest of a sequence too long for a key
      } else if (terminal_input_) {
        bool more_may_come =
            !input_ended_ &&
            (incomplete_since_ns_ < 0 || monotonic_ns() - incomplete_since_ns_ < escape_wait_ns);
        d = decode_terminal_key({input_.data(), input_length_}, erase_, more_may_come);
      } else {
        d.key = script_.key_of(input_[0]);
      }
      if (d.cut) overlong_.active = true;
      if (d.length > 0) {
        input_length_ -= d.length;
        std::copy(input_.begin() + static_cast<ptrdiff_t>(d.length),
                  input_.begin() + static_cast<ptrdiff_t>(d.length + input_length_),
                  input_.begin());
        incomplete_since_ns_ = -1;
        if (d.key != no_key) return d.key;
        continue;
      }
      // The start of a sequence: the rest has a moment to come.
      if (incomplete_since_ns_ < 0) incomplete_since_ns_ = monotonic_ns();
    }
    if (input_ended_) return end_of_input;
    int timeout_ms = -1;
    if (!wait) {
      timeout_ms = 0;
    } else if (input_length_ > 0) {
      int64_t left = escape_wait_ns - (monotonic_ns() - incomplete_since_ns_);
      timeout_ms = left > 0 ? static_cast<int>((left + 999'999) / 1'000'000) : 0;
    }
    if (!read_input(timeout_ms) && !wait) return nothing_yet;
  }
}

bool PosixHost::key_waiting() {
  if (pending_ == nothing_yet) pending_ = next_key(false);
  return pending_ >= 0;
}

int PosixHost::read_key() {
  // What the guest wrote before it waits is on the screen while it waits.
  if (pending_ == nothing_yet) flush_output(monotonic_ns());
  int key = pending_ != nothing_yet ? pending_ : next_key(true);
  pending_ = key == end_of_input ? end_of_input : nothing_yet;
  return key;
}

bool PosixHost::input_ended() {
  key_waiting();
  return pending_ == end_of_input;
}

// The input is watched while a key can still come; otherwise the wait is a plain sleep. What
// the guest wrote before it waits is on the screen while it waits.
bool PosixHost::wait_until(int32_t deadline_ms, bool or_key) {
  flush_output(monotonic_ns());
  for (;;) {
    if (or_key && key_waiting()) return true;
    auto left = static_cast<int32_t>(static_cast<uint32_t>(deadline_ms) -
                                     static_cast<uint32_t>(clock_ms()));
    if (left <= 0) return false;
    if (or_key && pending_ != end_of_input) {
      read_input(left);
    } else {
      ::poll(nullptr, 0, left);
    }
  }
}

// A pipe or a file takes the bytes as they are, and never a drawn screen: they come here only
// when the room has run out (the next age test is due, or a flush took the room back), and
// the room opens again up to the next test.
void PosixHost::write_byte(uint8_t byte) {
  if (terminal_output_) return write_to_terminal(byte);
  test_batch_age();
  add_output(byte);
  output_.open_room(bytes_between_age_tests - 1);
}

// While the screen is drawn the byte is in it, and only the bell goes to the terminal.
void PosixHost::write_to_terminal(uint8_t byte) {
  if (drawing_ && byte != 0x07) return;
  mid_line_ = byte != 0x0A;
  // A UTF-8 terminal shows what a PC screen would: the CP437 glyph of every byte the teletype
  // does not act on. A terminal of another character set shows the others as they are, but a
  // control byte (ESC above all) would command the terminal itself, which stays the user's:
  // it is '?' there.
  if (glyph_output_ && (byte >= 0x7F || (byte < 0x20 && !teletype_control(byte)))) {
    const Utf8Glyph& glyph = cp437_utf8(byte);
    for (uint8_t i = 0; i < glyph.length; ++i) put_output(static_cast<uint8_t>(glyph.bytes[i]));
  } else if (is_terminal_control(byte)) {
    put_output('?');
  } else {
    put_output(byte);
  }
}

template <class Draw>
void PosixHost::draw_frame(Draw draw) {
  hold_way_out();
  frame_.clear();
  draw();
  release_way_out();
  for (char byte : frame_) {
    if (int error = output_.add(static_cast<uint8_t>(byte))) end_by_output_error(error);
  }
  flush_output(monotonic_ns());
}

void PosixHost::start_drawing() {
  if (drawing_) return;
  // What the teletype wrote until now stays on the normal screen.
  flush_output(monotonic_ns());
  drawing_ = true;
  watch_terminal_size();
  size_screen(screen_, graphics_);
  screen_.set_output(glyph_output_, !mid_line_);
  // The text printed on the way out ends its last line.
  mid_line_ = false;
  frame_.reserve(1 << 16);
  add_way_out({leave_screen, resume_screen, this});
}

void PosixHost::show_screen(const TextScreen& screen) {
  if (!terminal_output_) return;
  start_drawing();
  draw_frame([&] {
    if (take_resize() || resumed_ || showing_graphics_) {
      resumed_ = 0;
      size_screen(screen_, graphics_);
    }
    showing_graphics_ = false;
    screen_.draw(screen, frame_);
  });
}

void PosixHost::show_graphics(const GraphicsScreen& frame) {
  if (!terminal_output_) return;
  choose_graphics();
  start_drawing();
  draw_frame([&] {
    if (take_resize() || resumed_ || !showing_graphics_) {
      resumed_ = 0;
      size_screen(screen_, graphics_);
      screen_.cover(frame_);
    }
    showing_graphics_ = true;
    graphics_.draw(frame, frame_);
  });
}

void PosixHost::choose_graphics() {
  if (graphics_chosen_) return;
  graphics_chosen_ = true;
  const char* colour = std::getenv("COLORTERM");
  bool truecolor = colour != nullptr &&
                   (std::strcmp(colour, "truecolor") == 0 || std::strcmp(colour, "24bit") == 0);
  const char* chosen = std::getenv("TTY86_GRAPHICS");
  if (chosen != nullptr && std::strcmp(chosen, "sixel") == 0) {
    return graphics_.set_method(TerminalGraphics::Method::sixel, truecolor);
  }
  if ((chosen != nullptr && std::strcmp(chosen, "blocks") == 0) || !terminal_input_) {
    return graphics_.set_method(TerminalGraphics::Method::blocks, truecolor);
  }
  // Asked once; the answer, ESC [ ? Pn ; Pn ... c, comes on the input among the keys and is
  // taken out of it. A terminal that does not answer within the wait is taken to draw blocks.
  flush_output(monotonic_ns());
  static constexpr char query[] = "\x1b[c";
  write_output_now(query, sizeof query - 1);
  bool sixel = false;
  int64_t deadline = monotonic_ns() + 200'000'000;
  for (bool found = false; !found;) {
    for (size_t i = 0; i + 2 < input_length_ && !found; ++i) {
      if (input_[i] != 0x1B || input_[i + 1] != '[' || input_[i + 2] != '?') continue;
      size_t end = i + 3;
      while (end < input_length_ && (std::isdigit(input_[end]) || input_[end] == ';')) ++end;
      if (end == input_length_) break;  // the rest is still to come
      if (input_[end] != 'c') continue;
      found = true;
      unsigned value = 0;
      for (size_t p = i + 3; p <= end; ++p) {
        if (p == end || input_[p] == ';') {
          sixel = sixel || value == 4;
          value = 0;
        } else {
          value = value * 10 + static_cast<unsigned>(input_[p] - '0');
        }
      }
      std::copy(input_.begin() + static_cast<ptrdiff_t>(end + 1),
                input_.begin() + static_cast<ptrdiff_t>(input_length_),
                input_.begin() + static_cast<ptrdiff_t>(i));
      input_length_ -= end + 1 - i;
    }
    int64_t left = deadline - monotonic_ns();
    if (found || left <= 0 || input_ended_) break;
    read_input(static_cast<int>((left + 999'999) / 1'000'000));
  }
  graphics_.set_method(sixel ? TerminalGraphics::Method::sixel : TerminalGraphics::Method::blocks,
                       truecolor);
}

void PosixHost::redraw_whole_screen() {
  draw_frame([this] {
    resumed_ = 0;
    size_screen(screen_, graphics_);
    if (showing_graphics_) {
      screen_.cover(frame_);
      graphics_.redraw(frame_);
    } else {
      screen_.redraw(frame_);
    }
  });
}

void PosixHost::redraw_if_needed() {
  if (!drawing_ || !(take_resize() || resumed_)) return;
  redraw_whole_screen();
}

void PosixHost::pause_screen() {
  if (!drawing_) return;
  flush_output(monotonic_ns());
  char text[TerminalScreen::leave_size];
  write_output_now(text, screen_.leave(text, /*with_text=*/false));
}

void PosixHost::resume_screen() {
  if (!drawing_) return;
  redraw_whole_screen();
}

void PosixHost::leave_screen(void* host, int) {
  char text[TerminalScreen::leave_size];
  write_output_now(text, static_cast<PosixHost*>(host)->screen_.leave(text));
}

void PosixHost::resume_screen(void* host) { static_cast<PosixHost*>(host)->resumed_ = 1; }

CalendarTime PosixHost::local_time() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return CalendarTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                      t.tm_min,         t.tm_sec,     t.tm_isdst};
}

const char* PosixHost::open_image(const char* path) { return image_.open(path); }

Transfer PosixHost::read_image(uint64_t offset, uint8_t* to, size_t length) {
  return image_.read(offset, to, length);
}

Transfer PosixHost::write_image(uint64_t offset, const uint8_t* from, size_t length) {
  return image_.write(offset, from, length);
}

void PosixHost::fail(const char* line) {
  // The guest's output first, then the line, for the user's terminal as it was, not for the
  // guest's raw one, on a line of its own there. An output that fails is what is said: it
  // failed first.
  if (int error = output_.flush()) end_by_output_error(error);
  leave_console();
  if (mid_line_ && isatty(STDERR_FILENO) == 1) std::fputc('\n', stderr);
  std::fputs(line, stderr);
  std::exit(1);
}

}  // namespace tty86
