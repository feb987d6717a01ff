// Guest programs run by the real tty86 binary: what they print for the keys they are given,
// how the run ends, and what the image file holds afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/process.h"

namespace tty86::testing {
namespace {

using namespace std::string_literals;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test runs its guest on a copy of the image, so writes never reach the built one.
class Guest : public ::testing::Test {
 protected:
  std::string dir;
  Guest() {
    char tmpl[] = "/tmp/tty86-guest-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~Guest() override { std::filesystem::remove_all(dir); }
  std::string image(const std::string& name) {
    std::string copy = dir + "/" + name + ".img";
    std::filesystem::copy_file(std::string(TTY86_GUEST_DIR) + "/" + name + ".img", copy);
    return copy;
  }
};

struct GuestCase {
  const char* behaviour;
  const char* guest;
  std::string input;
  std::string out;
  std::string err;
  int exit_status;
};
void PrintTo(const GuestCase& c, std::ostream* os) { *os << c.behaviour; }

class GuestRun : public Guest, public ::testing::WithParamInterface<GuestCase> {};

TEST_P(GuestRun, PrintsExactlyAndEndsAsExpected) {
  const GuestCase& c = GetParam();
  ProcessResult r = run_tty86({image(c.guest)}, c.input);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.exit_status, c.exit_status);
  EXPECT_EQ(r.signal, 0);
}

// More than the 15 keys the ring holds, and more than a terminal's line: every one arrives.
const std::string typed_ahead = "print 111\rprint 222\rprint 333\rrun\r0123456789abcdefghij.";

INSTANTIATE_TEST_SUITE_P(
    Guests, GuestRun,
    ::testing::Values(
        GuestCase{"TeletypeBytesGoOutUninterpretedAndFillTheScreen", "teletype", "",
                  "A\r\n\b\a\0\xff\x1bz"s
                  "\x04\x01"
                  "z\x07"
                  "\x03P"
                  "\x34\0"s
                  "\x21\0"s
                  "\x80\x02",
                  "", 0},
        GuestCase{"TwoStageLoaderReadsPastTheTrackIntoHighMemory", "loader", "",
                  "boot\r\nstage 2 at 2000:0000 in three sectors\r\n", "", 0},
        GuestCase{"PipedKeysAreReadWaitingAndThenPolled", "keys", "ab\r\x03\x1a.xyq",
                  "a\x1e"
                  "b\x30"
                  "\r\x1c"
                  "\x03\x2e"
                  "\x1a\x2c"
                  ".\x34"
                  "x\x2dx\x2d"
                  "y\x15y\x15"
                  "q\x10q\x10",
                  "", 0},
        GuestCase{"CodesThatAreNoKeysAreDropped", "keys", "\x80\xe0H\0;.q"s,
                  "H\x23"
                  ";\x27"
                  ".\x34"
                  "q\x10q\x10",
                  "", 0},
        GuestCase{"PipedLineFeedIsEnterAndCrLfIsOneEnter", "keys", "a\nb\r\n\n.q",
                  "a\x1e"
                  "\r\x1c"
                  "b\x30"
                  "\r\x1c"
                  "\r\x1c"
                  ".\x34"
                  "q\x10q\x10",
                  "", 0},
        GuestCase{"WaitingForAKeyAfterTheInputHasEndedEndsTheRun", "keys", "ab",
                  "a\x1e"
                  "b\x30",
                  "0000:7c04 int 16,00 end of input\n", 1},
        GuestCase{"GuestOwnInt09hAfterTheInputHasEndedEndsTheRun", "int09", "hi", "hi",
                  "0000:7c04 int 09,42 end of input\n", 1},
        GuestCase{"KeysTypedAheadOfABusyGuestAllArrive", "typeahead", typed_ahead, typed_ahead, "",
                  0},
        GuestCase{"MovSsHoldsTheTickOffUntilMovSpHasRun", "movss", "", "ok", "", 0},
        GuestCase{"HandlersChainToTheStartUpVectorsWithJmpFar", "jmpchain", "", "jc", "", 0},
        GuestCase{"HltWithInterruptsDisabledEndsTheRun", "clihlt", "", "",
                  "0000:7c01 halted with interrupts disabled\n", 1},
        GuestCase{"HltWithInterruptsEnabledSleepsUntilTheNextTick", "stihlt", "", "h", "", 0},
        GuestCase{"ZeroFilledBootSectorRunsOffTheEndOfSegmentZero", "zeros", "", "",
                  "0000:fffe ran off the end of segment 0\n", 1},
        GuestCase{"GuestUserTickHandlerRunsOncePerTickAfterTheCountMoved", "usertick", "",
                  "\5\0\5\0\1\0"s, "", 0},
        GuestCase{"GuestDiskHandlerChainsToTheServiceWithPushfAndCallFar", "hook13", "",
                  "*sector two\r\n*cs", "", 0},
        GuestCase{"The80186InstructionsRunAsBootSectorsUseThem", "i186", "",
                  "ABCDE\r\nFGHIJ\r\nKLMNO\r\n"
                  "x1"
                  "41"
                  "TTTTp",
                  "", 0},
        GuestCase{"BoundOutsideItsBoundsEndsTheRunAtTheBoundWithStartUpVectors", "boundfail", "",
                  "", "0000:7c03 int 05,00 not implemented\n", 1},
        // Stores into code about to run, into an immediate, into a branch's target each trip,
        // and a sector read over a routine that ran: each runs as changed.
        GuestCase{"CodeRunsAsItWasLastWrittenByStoresAndSectorReads", "selfmod", "", "1Bcab12", "",
                  0},
        // The same, where the code has first run a few hundred times, so that any cache of
        // decoded or translated code holds it when it changes; the counts say which version
        // ran on which trip.
        GuestCase{"HotCodeRunsAsChangedByAStoreIntoItsNextInstruction", "hotnext", "",
                  "012B 02BD 02BD 03E8 012B 02BD ", "", 0},
        GuestCase{"HotCodeAddsTheImmediateItStoredOnEveryTrip", "hotimm", "", "A314 A313 ", "", 0},
        GuestCase{"HotLoopsGoWhereTheirRewrittenBranchesNowPoint", "hotbranch", "",
                  "012B 02BD 012C 03E8 ", "", 0},
        GuestCase{"HotCodeRunsAsSectorReadsOverItLeftIt", "hotdisk", "", "012B 02BD 018F 0259 ", "",
                  0},
        GuestCase{"HotCodeInScreenMemoryRunsAsVideoServicesRewriteIt", "hotvideo", "",
                  "01F3 00C8 012D ", "", 0},
        GuestCase{"HotCodeInGraphicsMemoryRunsAsVideoServicesRewriteIt", "hotgraphics", "",
                  "01F3 00C8 012D ", "", 0},
        GuestCase{"HotCodeRunsAsRepeatedStringInstructionsRewriteIt", "hotstring", "",
                  "012B 02BD 018F 0259 07D4 0257 0191 ", "", 0},
        GuestCase{"HotCodeRunsAsPushesCallsAndInterruptFramesRewriteIt", "hotstack", "",
                  "03E8 06A5 01F5 012D ", "", 0},
        GuestCase{"HotCodeRunsAsPatchedThroughAnotherSegmentAlias", "hotalias", "",
                  "012B 02BD 018F 0259 03E7 03E9 ", "", 0},
        GuestCase{"HotCodeRunsAsChangedByStoresThatStartBeforeIt", "hotstraddle", "",
                  "02BD 012B 02BD 018F 0259 01F5 0257 0191 ", "", 0},
        GuestCase{"UnprovidedServiceNamesTheAddressPastTheInt", "unimplemented", "", "",
                  "0000:7c52 int 18,88 not implemented\n", 1},
        // The BIOS takes interrupts inside its services whatever the caller's IF.
        GuestCase{"ProgramWithInterruptsDisabledSeesTheTickCountMove", "clitick", "", "T", "", 0},
        GuestCase{"ProgramWithInterruptsDisabledSeesTheKeyItPollsFor", "clikey", "k", "k", "", 0},
        GuestCase{"TimedWaitLastsItsMicrosecondsByTheTickCount", "timedwait", "", "W0", "", 0},
        GuestCase{"ProbedSystemSerialAndPrinterServicesAnswerAsOnAPcWithout", "noports", "",
                  "8600 c0000 n8620 c8600 c4F1E c8000 n8000 n0141 n0100 n", "", 0},
        GuestCase{"TimerCountChangesAndRetraceWaitsEnd", "timerport", "", "PV", "", 0},
        GuestCase{"IdlePromptEndsTheRunWhenTheInputHasEnded", "idleprompt", "ab", "A>ab",
                  "0000:7c10 int 16,01 end of input\n", 1},
        // Command lines typed ahead, more keys than the ring holds, read as DOS reads them:
        // polls with an idle call between them that returns at once, HLTs, or (after
        // "count") works between polls.
        GuestCase{"DosPromptRunsTypedAheadCommandsWhateverItsIdleCall", "dosprompt",
                  "ver\rfoo\rhlt\rvex\br\rcount\rver\rexit\r",
                  "A>ver\r\r\nTTY-DOS version 1.0\r\n"
                  "A>foo\r\r\nBad command or file name\r\n"
                  "A>hlt\r\r\n"
                  "A>vex\b \br\r\r\nTTY-DOS version 1.0\r\n"
                  "A>count\r\r\n"
                  "A>ver\r\r\nTTY-DOS version 1.0\r\n"
                  "A>exit\r\r\n",
                  "", 0},
        GuestCase{"KeysPipedToAReadingLoopArriveWholeAndAtOnce", "keyloop",
                  std::string(199, 'k') + ".", std::string(199, 'k') + ".F", "", 0},
        GuestCase{"IntThroughAnUnsetVectorNamesTheInterrupt", "int21", "", "",
                  "0000:7c18 int 21,4c not implemented\n", 1},
        GuestCase{"DivideByZeroThroughTheStartUpVectorIsADivideError", "divzero", "", "",
                  "0000:7c07 divide error\n", 1}),
    [](const ::testing::TestParamInfo<GuestCase>& info) { return info.param.behaviour; });

// A guest that does nothing but wait for a key sleeps on the host between ticks; a key that
// comes still reaches it.
TEST_F(Guest, IdlePromptLeavesTheHostCpuIdle) {
  ProcessResult r = run_process({TTY86_BINARY, image("idleprompt")}, "", 3, false, {}, true);
  EXPECT_EQ(r.out, "A>");
  EXPECT_EQ(r.signal, SIGKILL) << "still waiting for a key when killed";
  EXPECT_LT(r.cpu_seconds, 0.15) << "over 5% of a host CPU in 3 s";
}

TEST_F(Guest, GlyphBytesGoToAPipeAsTheyAreWhateverTheLocale) {
  // A UTF-8 locale changes what a terminal is sent, never what a pipe or a file receives.
  setenv("LC_ALL", "C.UTF-8", 1);
  ProcessResult r = run_tty86({image("glyphs")}, "q");
  unsetenv("LC_ALL");
  EXPECT_EQ(r.out, "A\x01\x09\x1b\x7f\x80\xb0\xf9\xff\x07\x08\r\n");
  EXPECT_EQ(r.exit_status, 0);
}

TEST_F(Guest, DisketteOfAnImageSizeIsReportedAndReadToItsLastSector) {
  struct {
    size_t size;
    std::string out;  // BL CL, CH DH, the table's first word, the last sector's first bytes
  } const formats[] = {{368640, "\x01\x09\x27\x01\xdf\x02LAST"s},
                       {1474560, "\x04\x12\x4f\x01\xdf\x02LAST"s},
                       {163840, "\x01\x08\x27\x00\xdf\x02LAST"s}};
  for (const auto& f : formats) {
    std::string path = image("geometry");
    std::string bytes = read_file(path);
    bytes.resize(f.size, '\0');
    bytes.replace(f.size - 512, 4, "LAST");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ProcessResult r = run_tty86({path});
    EXPECT_EQ(r.out, f.out) << f.size;
    EXPECT_EQ(r.exit_status, 0) << f.size;
    std::filesystem::remove(path);
  }
}

TEST_F(Guest, VectorRewrittenBetweenCliAndStiNeverCrashesInManyRuns) {
  std::string path = image("cliguard");
  for (int run = 0; run < 4; ++run) {
    ProcessResult r = run_tty86({path});
    EXPECT_EQ(r.out, "ok") << "run " << run << ": " << r.err;
    EXPECT_EQ(r.exit_status, 0) << "run " << run;
  }
}

// About a second of real time: the guest's 1Ch clock ends the run while INT 16h still waits
// for a key, on an input that stays open.
TEST_F(Guest, TicksGoOnWhileInt16hWaitsForAKey) {
  ProcessResult r = run_process({TTY86_BINARY, image("keywait")}, "", 20, false, {}, true);
  EXPECT_EQ(r.out, "w");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.signal, 0);
}

constexpr size_t data_offset = (2 * 36 + 18 + 18 - 1) * 512;

TEST_F(Guest, WrittenSectorsAreReadBackByTheNextRun) {
  std::string path = image("diskwrite");
  std::string before = read_file(path);

  ProcessResult first = run_tty86({path}, "q");
  EXPECT_EQ(first.out, "a-first a-second w");
  EXPECT_EQ(first.exit_status, 0);
  std::string after = read_file(path);
  std::string expected = before;
  expected[data_offset] = 'b';
  expected[data_offset + 512] = 'b';
  EXPECT_EQ(after, expected) << "only the two counted letters change";

  ProcessResult second = run_tty86({path}, "q");
  EXPECT_EQ(second.out, "b-first b-second w");
  EXPECT_EQ(second.exit_status, 0);
}

TEST_F(Guest, WrittenSectorIsInTheImageWhenTheProcessIsKilledAfterwards) {
  std::string path = image("diskwrite");
  // With an input that stays open and brings nothing, the guest polls for 'q' for ever, until
  // the run is killed.
  ProcessResult r = run_process({TTY86_BINARY, path}, "", 1.5, false, {}, true);
  EXPECT_EQ(r.out, "a-first a-second w");
  EXPECT_EQ(r.err, "") << "a guest that only polls keeps running while more input can come";
  EXPECT_EQ(r.signal, SIGKILL);
  std::string after = read_file(path);
  ASSERT_GT(after.size(), data_offset + 512);
  EXPECT_EQ(after.substr(data_offset, 8), "b-first ");
  EXPECT_EQ(after.substr(data_offset + 512, 9), "b-second ");
}

// What the flood guest prints before it waits for a key.
constexpr size_t flood_bytes = 131072;

uint8_t bcd(int v) { return static_cast<uint8_t>(v / 10 * 16 + v % 10); }

// What the clock guest prints for the local time t.
std::string clock_bytes(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  int year = tm.tm_year;
  return std::string{static_cast<char>(bcd(tm.tm_hour)),      static_cast<char>(bcd(tm.tm_min)),
                     static_cast<char>(bcd(tm.tm_sec)),       static_cast<char>(tm.tm_isdst == 1),
                     static_cast<char>(bcd(year / 100 + 19)), static_cast<char>(bcd(year % 100)),
                     static_cast<char>(bcd(tm.tm_mon + 1)),   static_cast<char>(bcd(tm.tm_mday))};
}

TEST_F(Guest, RealTimeClockReportsTheHostsLocalTimeAndDate) {
  std::string path = image("clock");
  std::time_t before = std::time(nullptr);
  ProcessResult r = run_tty86({path});
  std::time_t after = std::time(nullptr);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  ASSERT_EQ(r.out.size(), 13u);
  bool matched = false;
  for (std::time_t t = before; t <= after && !matched; ++t) {
    matched = r.out.substr(0, 8) == clock_bytes(t);
  }
  EXPECT_TRUE(matched) << "the time and date of no second during the run";
  // The tick count read before the first clock poll: no midnight, no ticks.
  EXPECT_EQ(r.out.substr(8), "\0\0\0\0\0"s);
}

// Runs a guest with standard output on `out_fd` and SIGPIPE at its default action or ignored,
// as the caller may leave it; returns the wait status and standard error.
std::pair<int, std::string> run_with_stdout(const std::string& image, int out_fd,
                                            bool sigpipe_ignored = false) {
  int err[2];
  if (pipe(err) != 0) return {-1, ""};
  pid_t pid = fork();
  if (pid == 0) {
    int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, 0);
    dup2(out_fd, 1);
    dup2(err[1], 2);
    signal(SIGPIPE, sigpipe_ignored ? SIG_IGN : SIG_DFL);
    execl(TTY86_BINARY, TTY86_BINARY, image.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<size_t>(n));
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {status, text};
}

TEST_F(Guest, FullOutputEndsTheRunWithALineNamingTheError) {
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  auto [status, err] = run_with_stdout(image("teletype"), full);
  close(full);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(err, "can not write: standard output: No space left on device\n");
}

// A guest that prints without end, into a pipe whose reader takes ten bytes and leaves: the
// run ends at once and quietly, with status 141, whether SIGPIPE was left at its default
// action or ignored.
TEST_F(Guest, OutputWhoseReaderLeavesEndsTheRunQuietlyWithStatus141) {
  std::string path = image("endless");
  for (bool ignored : {false, true}) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    std::string first;
    pid_t reader = fork();
    if (reader == 0) {
      close(pipe_fds[1]);
      char buf[10];
      size_t got = 0;
      while (got < sizeof buf) {
        ssize_t n = read(pipe_fds[0], buf + got, sizeof buf - got);
        if (n <= 0) _exit(2);
        got += static_cast<size_t>(n);
      }
      _exit(std::string(buf, 10) == "0123456789" ? 0 : 3);
    }
    close(pipe_fds[0]);
    auto [status, err] = run_with_stdout(path, pipe_fds[1], ignored);
    close(pipe_fds[1]);
    int reader_status = 0;
    waitpid(reader, &reader_status, 0);
    EXPECT_TRUE(WIFEXITED(reader_status) && WEXITSTATUS(reader_status) == 0) << reader_status;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 141)
        << status << (ignored ? " with SIGPIPE ignored" : " with SIGPIPE at its default");
    EXPECT_EQ(err, "");
  }
}

// Standard output and input handed over with O_NONBLOCK set: a full pipe is waited on, not a
// lost byte, and a key not yet typed is waited for, not the end of input.
TEST_F(Guest, NonBlockingOutputLosesNothingAndNonBlockingInputWaitsForTheKey) {
  int out[2], in[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(in), 0);
  fcntl(out[1], F_SETFL, O_NONBLOCK);
  fcntl(out[1], F_SETPIPE_SZ, 4096);  // far less than one batch: the pipe is full at once
  fcntl(in[0], F_SETFL, O_NONBLOCK);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    execl(TTY86_BINARY, TTY86_BINARY, image("flood").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  // The key comes once the whole output has been read, when the guest has long found the
  // input empty.
  std::string got;
  char buf[65536];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) {
    got.append(buf, static_cast<size_t>(n));
    if (got.size() == flood_bytes) {
      ASSERT_EQ(write(in[1], "k", 1), 1);
      close(in[1]);
    }
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(got.size(), flood_bytes + 1);
  for (size_t i = 0; i < flood_bytes; ++i) {
    if (got[i] != static_cast<char>('a' + i % 26)) {
      ADD_FAILURE() << "byte " << i << " lost or out of order";
      break;
    }
  }
  EXPECT_EQ(got.back(), 'k');
}

}  // namespace
}  // namespace tty86::testing
