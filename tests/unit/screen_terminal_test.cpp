// The screen guests run by the real tty86 binary on a pseudo-terminal, with what it sends
// replayed through a model of the terminal: the colours, glyphs and cursor drawn, a smaller
// terminal and a resize, and the normal screen back, with the last frame printed, on every
// way out. The same guests in-process show the model's cells, cursor and data area, and to a
// pipe they write only their teletype bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "bios/screen.h"
#include "run/run_loop.h"
#include "support/ansi_terminal.h"
#include "support/case_names.h"
#include "support/machine_fixture.h"
#include "support/process.h"

namespace tty86::testing {
namespace {

std::string guest_image(const std::string& name) {
  return std::string(TTY86_GUEST_DIR) + "/" + name + ".img";
}

// tty86 on a fresh pseudo-terminal of the given size that is its controlling terminal.
class PtyRun {
 public:
  AnsiTerminal terminal{25, 80};
  std::string output;

  PtyRun(const std::string& image, unsigned short rows, unsigned short columns) {
    // Each run boots a copy: the image is locked while a run has it open.
    char tmpl[] = "/tmp/tty86-screen-XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::string copy = dir_ + "/guest.img";
    std::filesystem::copy_file(image, copy);
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master_);
    unlockpt(master_);
    std::string slave_name = ptsname(master_);
    resize(rows, columns);
    // Held open here as well, so that the output stays readable after the child has ended.
    slave_ = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    tcgetattr(slave_, &before_);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      int tty = open(slave_name.c_str(), O_RDWR);  // becomes the controlling terminal
      for (int fd = 0; fd < 3; ++fd) dup2(tty, fd);
      execl(TTY86_BINARY, TTY86_BINARY, copy.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~PtyRun() {
    if (status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    close(slave_);
    std::filesystem::remove_all(dir_);
  }

  void resize(unsigned short rows, unsigned short columns) {
    winsize ws{rows, columns, 0, 0};
    ioctl(master_, TIOCSWINSZ, &ws);
  }
  void signal(int sig) { kill(pid_, sig); }
  void type(const std::string& keys) {
    [[maybe_unused]] ssize_t n = write(master_, keys.data(), keys.size());
  }

  // Reads what tty86 sends into the terminal model until `done` holds; false when it does not
  // within the time a slow machine could need.
  bool read_until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      read_some(50);
    }
    return true;
  }

  // The exit status once the run has ended, with everything it sent read.
  int wait() {
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    status_ = status;
    while (read_some(100)) {
    }
    return status;
  }

  bool settings_restored() {
    termios now;
    tcgetattr(slave_, &now);
    return now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag &&
           now.c_lflag == before_.c_lflag;
  }

  // The screen is on view: the alternate screen shows `text` at `row`.
  std::function<bool()> shows(unsigned row, const std::string& text) {
    return [this, row, text] {
      return terminal.alternate() && terminal.row_text(row).find(text) != std::string::npos;
    };
  }

 private:
  bool read_some(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    std::string bytes(buf, static_cast<size_t>(n));
    output += bytes;
    terminal.feed(bytes);
    return true;
  }

  std::string dir_;
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  termios before_{};
};

// The row screen_direct writes into video memory: a word, then two glyphs in other cells. A
// frame may be drawn between its stores, so a test waits for the whole row.
const std::string direct_row = "Direct    \u2554\u263a";

bool exited_with(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

TEST(ScreenOnATerminal, BiosGuestIsDrawnWithItsColoursAndCursor) {
  PtyRun run(guest_image("screen_bios"), 25, 80);
  ASSERT_TRUE(run.read_until(run.shows(6, "strtt"))) << run.output;
  AnsiTerminal& t = run.terminal;
  EXPECT_EQ(t.row_text(0), "boot");
  EXPECT_EQ(t.row_text(4), "     XXX");
  EXPECT_EQ(t.cell(4, 5).fg, 15);
  EXPECT_EQ(t.cell(4, 5).bg, 1);
  EXPECT_EQ(t.cell(6, 0).fg, 10) << "light green";
  EXPECT_EQ(t.cell(6, 3).fg, 7) << "the teletype keeps the cell's attribute";
  EXPECT_EQ(t.cell(10, 0).bg, 2);
  EXPECT_EQ(t.cell(12, 9).bg, 2);
  EXPECT_EQ(t.cell(12, 10).bg, 0);
  EXPECT_EQ(t.cursor_row(), 6u);
  EXPECT_EQ(t.cursor_column(), 5u);
  EXPECT_TRUE(t.cursor_visible());
  EXPECT_TRUE(t.unknown().empty()) << t.unknown().front();

  run.type("q");
  EXPECT_TRUE(exited_with(run.wait(), 0));
  EXPECT_FALSE(t.alternate());
  EXPECT_TRUE(t.cursor_visible());
  // The teletype line from before the screen was used, then the last frame as text.
  EXPECT_EQ(t.row_text(0), "boot");
  EXPECT_EQ(t.row_text(1), "boot");
  EXPECT_EQ(t.row_text(5), "     XXX");
  EXPECT_EQ(t.row_text(7), "strttq");
  EXPECT_EQ(t.cursor_row(), 8u);
  EXPECT_TRUE(run.settings_restored());
}

TEST(ScreenOnATerminal, GuestsOwnVideoMemoryWritesAreDrawnWithCp437Glyphs) {
  PtyRun run(guest_image("screen_direct"), 25, 80);
  AnsiTerminal& t = run.terminal;
  // The frame may come in pieces: it is whole once the cursor has left the last cell drawn.
  auto shows_row = run.shows(2, direct_row);
  ASSERT_TRUE(run.read_until([&] { return shows_row() && t.cursor_row() == 1; })) << run.output;
  EXPECT_EQ(t.row_text(2), direct_row);
  EXPECT_EQ(t.cell(2, 0).fg, 11);
  EXPECT_EQ(t.cell(2, 0).bg, 4);
  EXPECT_EQ(t.cell(2, 10).fg, 9);
  EXPECT_TRUE(t.cell(2, 10).blink);
  EXPECT_EQ(t.cursor_row(), 1u);
  EXPECT_EQ(t.cursor_column(), 0u);
  run.type("q");
  EXPECT_TRUE(exited_with(run.wait(), 0));
  EXPECT_FALSE(t.alternate());
  EXPECT_EQ(t.row_text(3), direct_row);
}

TEST(ScreenOnATerminal, FailureLineComesAfterTheNormalScreenIsBack) {
  PtyRun run(guest_image("screen_direct"), 25, 80);
  ASSERT_TRUE(run.read_until(run.shows(2, direct_row))) << run.output;
  run.type("f");
  EXPECT_TRUE(exited_with(run.wait(), 1));
  AnsiTerminal& t = run.terminal;
  EXPECT_FALSE(t.alternate());
  EXPECT_EQ(t.row_text(2), "f");
  EXPECT_EQ(t.row_text(3), direct_row);
  EXPECT_NE(t.row_text(4).find("int 18,88 not implemented"), std::string::npos) << t.row_text(4);
  EXPECT_TRUE(run.settings_restored());
}

TEST(ScreenOnATerminal, SignalThatEndsTheRunLeavesTheScreenFirst) {
  for (int sig : {SIGTERM, SIGQUIT}) {
    SCOPED_TRACE(sig);
    PtyRun run(guest_image("screen_direct"), 25, 80);
    ASSERT_TRUE(run.read_until(run.shows(2, direct_row))) << run.output;
    run.type("l");
    ASSERT_TRUE(run.read_until(run.shows(1, "l")));
    run.signal(sig);
    int status = run.wait();
    EXPECT_TRUE(sig == SIGQUIT ? exited_with(status, 128 + SIGQUIT)
                               : WIFSIGNALED(status) && WTERMSIG(status) == sig)
        << status;
    EXPECT_FALSE(run.terminal.alternate());
    EXPECT_EQ(run.terminal.row_text(3), direct_row);
    EXPECT_TRUE(run.settings_restored());
  }
}

TEST(ScreenOnATerminal, StopLeavesTheScreenAndTheRunGoesOnDrawingItAgain) {
  PtyRun run(guest_image("screen_direct"), 25, 80);
  ASSERT_TRUE(run.read_until(run.shows(2, direct_row))) << run.output;
  size_t before = run.output.size();
  run.signal(SIGTSTP);
  // A SIGCONT sent along with it would take the stop back before it is seen.
  ASSERT_TRUE(
      run.read_until([&] { return run.output.find("\x1b[?1049l", before) != std::string::npos; }));
  run.signal(SIGCONT);
  ASSERT_TRUE(run.read_until([&] {
    return run.terminal.alternate() && run.terminal.row_text(2).find("Direct") == 0;
  })) << run.output.substr(before);
  run.type("q");
  EXPECT_TRUE(exited_with(run.wait(), 0));
  EXPECT_FALSE(run.terminal.alternate());
}

TEST(ScreenOnATerminal, SmallerTerminalShowsTheTopLeftWithANoteAndAResizeDrawsItAll) {
  PtyRun run(guest_image("screen_bios"), 20, 60);
  ASSERT_TRUE(run.read_until(run.shows(6, "strtt"))) << run.output;
  AnsiTerminal& t = run.terminal;
  ASSERT_TRUE(run.read_until([&] { return t.row_text(19).find("60x20") != std::string::npos; }));
  EXPECT_EQ(t.row_text(19).substr(0, 6), "tty86:");
  EXPECT_EQ(t.row_text(20), "") << "nothing below the terminal's last line";
  EXPECT_EQ(t.cell(12, 60).bg, -1) << "nothing right of the terminal's last column";

  run.resize(25, 80);
  ASSERT_TRUE(run.read_until([&] { return t.cell(12, 60).bg == 0; })) << "drawn again whole";
  EXPECT_EQ(t.row_text(19), "");
  EXPECT_EQ(t.row_text(4), "     XXX");
  run.type("q");
  EXPECT_TRUE(exited_with(run.wait(), 0));
}

TEST(ScreenOnATerminal, TeletypeOnlyGuestKeepsTheFlowingOutput) {
  PtyRun run(guest_image("teletype"), 25, 80);
  EXPECT_TRUE(exited_with(run.wait(), 0));
  EXPECT_EQ(run.output.find("\x1b["), std::string::npos) << "no alternate screen, no drawing";
  EXPECT_EQ(run.output.substr(0, 3), "A\r\n");
}

struct PipedCase {
  const char* name;  // the guest
  const char* keys;
  const char* out;
};

class ScreenToAPipe : public ::testing::TestWithParam<PipedCase> {};

TEST_P(ScreenToAPipe, WritesOnlyTheTeletypeBytes) {
  const PipedCase& c = GetParam();
  char tmpl[] = "/tmp/tty86-screen-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string copy = dir + "/guest.img";
  std::filesystem::copy_file(guest_image(c.name), copy);
  ProcessResult r = run_tty86({copy}, c.keys);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(Guests, ScreenToAPipe,
                         ::testing::Values(PipedCase{"screen_bios", "q", "boot\r\nttq"},
                                           PipedCase{"screen_direct", "q", "boot\r\nq"}),
                         case_name);

// The guests run in-process on a test host: the model behind the drawing.
class ScreenGuest : public MachineTest {
 protected:
  void boot(const std::string& name, const std::string& keys) {
    std::ifstream in(guest_image(name), std::ios::binary);
    std::string image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GE(image.size(), 512u);
    std::copy(image.begin(), image.begin() + 512, m.mem + 0x7C00);
    for (char k : keys) host.keys.push_back(k);
    RunState state = start_run(m);
    ASSERT_TRUE(run_steps(m, state, 100000));
  }
  uint16_t cell(unsigned row, unsigned column) const {
    return word_at(0xB8000 + (row * 80 + column) * 2);
  }
};

TEST_F(ScreenGuest, BiosGuestLeavesItsCellsCursorAndDataArea) {
  boot("screen_bios", "q");
  EXPECT_EQ(cell(0, 0), 0x0700 | 'b');
  EXPECT_EQ(cell(4, 5), 0x4F00 | 'X');
  EXPECT_EQ(cell(4, 7), 0x4F00 | 'X');
  EXPECT_EQ(cell(4, 8), 0x0720);
  EXPECT_EQ(cell(6, 0), 0x0A00 | 's');
  EXPECT_EQ(cell(6, 3), 0x0700 | 't');
  EXPECT_EQ(cell(6, 5), 0x0700 | 'q');
  EXPECT_EQ(cell(11, 4), 0x2020);
  EXPECT_EQ(cell(13, 0), 0x0720);
  EXPECT_EQ(word_at(0x450), 0x0606) << "row 6, column 6";
  EXPECT_EQ(m.mem[0x462], 0);
  EXPECT_EQ(m.mem[0x449], 3);
  EXPECT_EQ(host.output, "boot\r\nttq");
  ASSERT_FALSE(host.screens.empty());
  EXPECT_EQ(host.screens.back().cursor_column, 5u) << "shown last before the key wait";
}

TEST_F(ScreenGuest, DirectGuestLeavesItsCellsAndTheTeletypeCursor) {
  boot("screen_direct", "q");
  EXPECT_EQ(cell(2, 0), 0x1E00 | 'D');
  EXPECT_EQ(cell(2, 5), 0x1E00 | 't');
  EXPECT_EQ(cell(2, 10), 0x8CC9);
  EXPECT_EQ(cell(2, 11), 0x8C01);
  EXPECT_EQ(cell(1, 0), 0x0700 | 'q');
  EXPECT_EQ(word_at(0x450), 0x0101);
  EXPECT_EQ(host.output, "boot\r\nq");
  EXPECT_FALSE(host.screens.empty());
}

}  // namespace
}  // namespace tty86::testing
