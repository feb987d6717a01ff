// Pictures of the screen: tty86-debug --screen-dump FILE.png after guests that draw known
// patterns in each graphics mode and in text, decoded and compared pixel by pixel with what the
// screen must show; the same run gives the same file.
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bios/font.h"
#include "support/process.h"

namespace tty86::testing {
namespace {

// The 16 colours of the CGA and of text attributes.
constexpr uint32_t cga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                              0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                              0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// A 6-bit DAC level as 8 bits.
constexpr uint32_t level(uint32_t v) { return v << 2 | v >> 4; }

struct Decoded {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint32_t at(unsigned x, unsigned y) const {
    const uint8_t* p = &rgb[(size_t{y} * width + x) * 3];
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
};

Decoded decode(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Decoded d;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << path << ": " << image.message;
    return d;
  }
  image.format = PNG_FORMAT_RGB;
  d.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, d.rgb.data(), 0, nullptr)) {
    ADD_FAILURE() << path << ": " << image.message;
    return d;
  }
  d.width = image.width;
  d.height = image.height;
  return d;
}

std::string file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class ScreenPicture : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    char tmpl[] = "/tmp/tty86-picture-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override {
    for (const char* name : {"a.png", "b.png", "screen.txt", "guest.img", "commands"}) {
      unlink((dir + "/" + name).c_str());
    }
    rmdir(dir.c_str());
  }
  // A copy of the guest's image, which a run holds locked, so that tests run side by side.
  std::string image(const std::string& guest) {
    std::string copy = dir + "/guest.img";
    std::ofstream(copy, std::ios::binary)
        << file_bytes(std::string(TTY86_GUEST_DIR) + "/" + guest + ".img");
    return copy;
  }
  // The picture the guest leaves, from a run under the virtual clock.
  Decoded dump(const std::string& guest, const std::string& name = "a.png") {
    std::string path = dir + "/" + name;
    ProcessResult r = run_process(
        {TTY86_DEBUG_BINARY, "--virtual-clock", "--screen-dump", path, image(guest)}, "");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return decode(path);
  }
  // Every pixel of `d` against `want`; the first few that differ are named.
  static void expect_pixels(const Decoded& d, unsigned width, unsigned height,
                            const std::function<uint32_t(unsigned, unsigned)>& want) {
    ASSERT_EQ(d.width, width);
    ASSERT_EQ(d.height, height);
    int reported = 0;
    for (unsigned y = 0; y < height; ++y) {
      for (unsigned x = 0; x < width; ++x) {
        if (d.at(x, y) != want(x, y) && reported++ < 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << d.at(x, y)
                        << " instead of " << want(x, y);
        }
      }
    }
  }
  // Whether dot x, y of the 8x8 cell at row, column shows character c.
  static bool dot_8x8(uint8_t c, unsigned row, unsigned column, unsigned x, unsigned y) {
    if (x / 8 != column || y / 8 != row) return false;
    return (font_8x8[c][y % 8] >> (7 - x % 8) & 1) != 0;
  }
};

TEST_F(ScreenPicture, Mode13hShowsItsBytesThroughTheStandardAndTheGuestsDacColours) {
  Decoded d = dump("picture13");
  expect_pixels(d, 320, 200, [](unsigned x, unsigned y) -> uint32_t {
    if (y >= 192 && x < 8) return dot_8x8('T', 24, 0, x, y) ? cga[15] : cga[0];
    if (x < 160) return cga[x / 10];
    uint32_t k = y / 13;
    return level(4 * k) << 16 | level(63 - 4 * k) << 8 | level(32);
  });
}

TEST_F(ScreenPicture, Mode04hShowsTheInterleavedRowsInTheStartUpPalette) {
  Decoded d = dump("picture04");
  constexpr uint32_t palette[4] = {0x000000, 0x55FFFF, 0xFF55FF, 0xFFFFFF};
  expect_pixels(d, 320, 200, [&](unsigned x, unsigned y) -> uint32_t {
    if (x < 8 && y < 8) return dot_8x8('C', 0, 0, x, y) ? palette[2] : palette[0];
    return palette[(x / 16 + y / 20) % 4];
  });
}

TEST_F(ScreenPicture, Mode06hIs640By200InTheForegroundOfPort3D9h) {
  Decoded d = dump("picture06");
  expect_pixels(d, 640, 200, [](unsigned x, unsigned y) -> uint32_t {
    bool dot = y % 2 == 0 ? x % 2 == 0 : x % 8 >= 4;
    return dot ? cga[14] : cga[0];
  });
}

TEST_F(ScreenPicture, TextIs720By400In9By16CellsWithoutTheCursor) {
  Decoded d = dump("picture_text");
  expect_pixels(d, 720, 400, [](unsigned x, unsigned y) -> uint32_t {
    unsigned row = y / 16, column = x / 9, dx = x % 9, dy = y % 16;
    uint8_t ch = ' ', attribute = 0x07;
    if (row == 0 && column < 2) {
      ch = column == 0 ? 'H' : 'i';
      attribute = 0x1E;
    } else if (row == 1 && column < 2) {
      ch = 0xC4;
      attribute = 0x4F;
    }
    // Line characters carry their 8th column into the 9th.
    bool dot = dx < 8 ? (font_8x16[ch][dy] >> (7 - dx) & 1) != 0
                      : ch == 0xC4 && (font_8x16[ch][dy] & 1) != 0;
    return dot ? cga[attribute & 15] : cga[attribute >> 4];
  });
}

TEST_F(ScreenPicture, TheSameRunGivesTheSameFileAndTxtKeepsTheTextDump) {
  dump("picture13", "a.png");
  dump("picture13", "b.png");
  std::string a = file_bytes(dir + "/a.png");
  EXPECT_GT(a.size(), 100u);
  EXPECT_EQ(a, file_bytes(dir + "/b.png"));
  std::string text = dir + "/screen.txt";
  ProcessResult r = run_process(
      {TTY86_DEBUG_BINARY, "--virtual-clock", "--screen-dump", text, image("picture_text")}, "");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(file_bytes(text).substr(0, 10), "Hi\n\u2500\u2500\n");
  // In a graphics mode, the characters the BIOS drew, found by their dots.
  r = run_process(
      {TTY86_DEBUG_BINARY, "--virtual-clock", "--screen-dump", text, TTY86_MANDELBROT_IMAGE},
      "\x1b");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(file_bytes(text).substr(0, 37), "tty86: the Mandelbrot set in mode 13h");
}

TEST_F(ScreenPicture, DebuggerScreenCommandWritesAPictureForAPngName) {
  std::string commands = dir + "/commands";
  std::ofstream(commands) << "wait-output A>\nscreen " << dir << "/a.png\nquit\n";
  ProcessResult r = run_process(
      {TTY86_DEBUG_BINARY, "--virtual-clock", "--commands", commands, image("ci_shell")}, "");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  Decoded d = decode(dir + "/a.png");
  ASSERT_EQ(d.width, 720u);
  ASSERT_EQ(d.height, 400u);
  for (unsigned y = 0; y < 16; ++y) {
    for (unsigned x = 0; x < 8; ++x) {
      bool dot = (font_8x16['A'][y] >> (7 - x) & 1) != 0;
      ASSERT_EQ(d.at(x, y), dot ? cga[0x07] : cga[0x00]) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace tty86::testing
