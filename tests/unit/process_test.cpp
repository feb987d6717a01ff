// The tty86 program as its users run it: command line, image opening and exit statuses.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>

#include "support/process.h"

namespace tty86::testing {
namespace {

// Runs the built tty86 binary as a child process and checks what its caller sees: exit status,
// standard output and standard error. Each test gets its own temporary directory from the fixture,
// writes boot images there with image(), and hands their paths to the program. Most runs go
// through run_tty86; a shell or a plain fork and exec is used where a standard descriptor must be
// set up specially. The directory is removed with the fixture, so an image path is good only
// within its test.
class Program : public ::testing::Test {
 protected:
  std::string dir;
  Program() {
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
    char tmpl[] = "/tmp/tty86-test-XXXXXX";
    dir = mkdtemp(tmpl);
    chmod(dir.c_str(), 0755);
  }
  ~Program() override { std::system(("rm -rf '" + dir + "'").c_str()); }
  // The temporary stream is closed at the end of its statement, so the file is complete before a
  // child can open it. Zero bytes are kept, because the string's length is what counts.
  std::string image(const std::string& name, const std::string& bytes) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

// An empty err_before_usage means that the usage line stands alone. The name becomes part of the
// test's name, so it must be unique and hold only letters and digits.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  const char* err_before_usage;  // the line that comes before the usage line
};

class Usage : public Program, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(Usage, EndsWithTheUsageLineAndStatusOne) {
  ProcessResult r = run_tty86(GetParam().args);
  EXPECT_EQ(r.exit_status, 1);
  std::string usage = std::string("usage: ") + TTY86_BINARY + " fdimage\n";
  std::string before = GetParam().err_before_usage;
  // The parentheses build a std::string first, as two C strings can not be added. For "-x" the
  // whole text is the binary's path, ": unknown option -x", a newline, then the usage line.
  EXPECT_EQ(r.err, before.empty() ? usage : TTY86_BINARY + (": " + before + "\n") + usage);
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, Usage,
    ::testing::Values(
        UsageCase{"NoArgument", {}, ""}, UsageCase{"TwoImages", {"a", "b"}, ""},
        UsageCase{"OnlyTheEndOfOptions", {"--"}, ""},
        UsageCase{"UnknownShortOption", {"-x", "a.img"}, "unknown option -x"},
        UsageCase{"UnknownLongOption", {"a.img", "--verbose"}, "unknown option --verbose"},
        UsageCase{"AmbiguousOrUnknownAbbreviation", {"--x", "a.img"}, "unknown option --x"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Program, HelpPrintsUsageAndKeysOnStandardOutput) {
  for (const char* option : {"--help", "-h", "--he"}) {
    // The image named here is never created, so status 0 shows that help does not depend on
    // opening it.
    ProcessResult r = run_tty86({option, dir + "/not looked at.img"});
    EXPECT_EQ(r.exit_status, 0) << option;
    EXPECT_EQ(r.err, "") << option;
    std::string usage = std::string("usage: ") + TTY86_BINARY + " fdimage\n";
    EXPECT_EQ(r.out.substr(0, usage.size()), usage) << option;
    EXPECT_NE(r.out.find("Ctrl+\\ ends tty86"), std::string::npos) << option;
    EXPECT_NE(r.out.find("man tty86 (docs/tty86.1 in the source tree)"), std::string::npos)
        << option;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 80u) << line;
    }
  }
}

TEST_F(Program, VersionPrintsTheVersion) {
  for (const char* option : {"--version", "-V", "--vers"}) {
    ProcessResult r = run_tty86({option});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    // MatchesRegex must match the whole string, so any text before or after the version line fails
    // the test.
    EXPECT_TRUE(
        ::testing::Matches(::testing::MatchesRegex("tty86 [0-9]+\\.[0-9]+\\.[0-9]+\n"))(r.out))
        << r.out;
  }
}

// A lone '-' is an image's name, as GNU programs take it.
TEST_F(Program, ALoneDashIsTheImagesName) {
  ProcessResult r = run_tty86({"-"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "can not open: -: No such file or directory\n");
}

// An output that fails is said at once, not after the guest's later failure.
TEST_F(Program, OutputErrorIsSaidBeforeTheEndOfInput) {
  std::string bytes = {'\xB0', 'h', '\xB4', 0x0E, '\xCD', 0x10, '\x31', '\xC0', '\xCD', 0x16};
  bytes.resize(512);
  std::string path = image("hello.img", bytes);
  // The binary and the image reach the script as $0 and $1, so their paths need no quoting of
  // their own. With exec the shell is replaced, and the status is that of tty86 itself. Every
  // write to /dev/full fails with ENOSPC.
  ProcessResult r =
      run_process({"/bin/sh", "-c", "exec \"$0\" \"$1\" >/dev/full", TTY86_BINARY, path}, "");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "can not write: standard output: No space left on device\n");
}

TEST_F(Program, AfterTheEndOfOptionsANameWithADashIsTheImage) {
  std::string bytes = {'\xEA', 0, 0, 0, 0};
  bytes.resize(512);
  image("-stop.img", bytes);
  ProcessResult r = run_tty86({"--", dir + "/-stop.img"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  // No such file is needed: the message alone shows that the name was taken as an image and not as
  // an option.
  r = run_tty86({"--", "-missing.img"});
  EXPECT_EQ(r.err, "can not open: -missing.img: No such file or directory\n");
}

TEST_F(Program, MissingImageCannotBeOpenedAndTheLineSaysWhy) {
  std::string path = dir + "/no such.img";
  ProcessResult r = run_tty86({path});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "can not open: " + path + ": No such file or directory\n");
}

// The wait status of tty86 run on `image` with standard descriptor `closed` closed, standard
// input on /dev/null otherwise, and the other two on /dev/null.
int run_with_closed(int closed, const std::string& image) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
    close(null);
    // This must come last: the next file tty86 opens would get the lowest free number, which is
    // the very mix-up the test looks for.
    close(closed);
    execl(TTY86_BINARY, TTY86_BINARY, image.c_str(), static_cast<char*>(nullptr));
    // _exit keeps a child whose exec failed from running the parent's exit handlers, and no case
    // expects 127.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

struct ClosedDescriptor {
  const char* name;
  int fd;
  const char* guest;  // one that reads keys, prints, or ends with a failure line
  int exit_status;
};

// GoogleTest prints a parameter with this operator instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& os, const ClosedDescriptor& c) { return os << c.name; }

class ClosedStandardDescriptor : public Program,
                                 public ::testing::WithParamInterface<ClosedDescriptor> {};

// A closed standard descriptor is taken for /dev/null, never for the image: the guest's
// keys, teletype bytes and failure line go nowhere near its disk.
TEST_P(ClosedStandardDescriptor, LeavesTheImageAsItWas) {
  const ClosedDescriptor& c = GetParam();
  std::string built = std::string(TTY86_GUEST_DIR) + "/" + c.guest + ".img";
  std::ifstream in(built, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A guest file that can not be read gives an empty string, which the resize below would turn
  // into an image of zeros.
  ASSERT_FALSE(bytes.empty());
  bytes.resize(1474560);
  std::string path = image("copy.img", bytes);
  int status = run_with_closed(c.fd, path);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exit_status) << status;
  std::ifstream after(path, std::ios::binary);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of over a megabyte.
  // The padding is compared too, so a stray write after the guest's code is also found.
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(after), {}) == bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, ClosedStandardDescriptor,
    ::testing::Values(ClosedDescriptor{"InputReadsAsTheEndOfInput", 0, "console", 1},
                      ClosedDescriptor{"OutputGoesNowhere", 1, "teletype", 0},
                      ClosedDescriptor{"ErrorGoesNowhere", 2, "unimplemented", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Program, ShortImageBootsWithZerosAfterIt) {
  // 100 bytes: an unprovided opcode first, so the run ends at once with its line.
  std::string bytes(100, '\x90');
  // These three bytes return in the message as 0f0102, at the address where the image's first byte
  // is loaded.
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
