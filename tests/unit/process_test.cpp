// The tty86 program as its users run it: command line, image opening and exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/process.h"

namespace tty86::testing {
namespace {

class Program : public ::testing::Test {
 protected:
  std::string dir;
  Program() {
    char tmpl[] = "/tmp/tty86-test-XXXXXX";
    dir = mkdtemp(tmpl);
    chmod(dir.c_str(), 0755);
  }
  ~Program() override { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string image(const std::string& name, const std::string& bytes) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

TEST_F(Program, WrongArgumentCountPrintsUsage) {
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"a", "b"}}) {
    ProcessResult r = run_tty86(args);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, std::string("usage: ") + TTY86_BINARY + " fdimage\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(Program, MissingImageCannotBeOpened) {
  std::string path = dir + "/no such.img";
  ProcessResult r = run_tty86({path});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "can not open: " + path + "\n");
}

TEST_F(Program, ReadOnlyImageCannotBeOpenedForUpdate) {
  std::string path = image("ro.img", std::string(512, '\0'));
  chmod(path.c_str(), 0444);
  ProcessResult r = run_process({TTY86_BINARY, path}, "", 20,
                                /*drop_root=*/true);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "can not open: " + path + "\n");
}

TEST_F(Program, ShortImageBootsWithZerosAfterIt) {
  // 100 bytes: an unprovided opcode first, so the run ends at once with its line.
  std::string bytes(100, '\x90');
  bytes[0] = '\x0F';
  bytes[1] = '\x01';
  bytes[2] = '\x02';
  ProcessResult r = run_tty86({image("short.img", bytes)});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "0000:7c00 0f0102 not implemented\n");
}

TEST_F(Program, FarJumpToZeroZeroEndsTheRunWithStatusZero) {
  std::string bytes = {'\xEA', 0, 0, 0, 0};
  bytes.resize(512);
  ProcessResult r = run_tty86({image("stop.img", bytes)});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace tty86::testing
