// tty86-debug as its users run it: each option on a guest, with what it prints, writes to its
// trace and how the run ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace tty86::testing {
namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Compares `got` line by line with the file `name` beside the guest sources.
void expect_lines_of_file(const std::string& got, const std::string& name) {
  std::vector<std::string> want =
      lines_of(read_text(std::string(TTY86_GUEST_SOURCE_DIR) + "/" + name));
  std::vector<std::string> lines = lines_of(got);
  ASSERT_FALSE(want.empty()) << name;
  for (size_t i = 0; i < std::max(want.size(), lines.size()); ++i) {
    EXPECT_EQ(i < lines.size() ? lines[i] : "(no line)", i < want.size() ? want[i] : "(no line)")
        << name << " line " << i + 1;
  }
}

std::string repeated(const std::string& line, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += line;
  return out;
}

// The dump of a guest spinning in `jmp 0x7c06` after printing "x" with AX = 0E78h.
// `spins` jumps to itself ("N" where the count depends on the host's speed).
std::string spin_dump(const std::string& spins) {
  return "ax=0e78 bx=0000 cx=0000 dx=0000 sp=0000 bp=0000 si=0000 di=0000\n"
         "ds=0000 es=0000 ss=0000 cs=0000 ip=7c06 flags=f202 [if]\n"
         "last 32 instructions:\n" +
         repeated("  0000:7c06  ebfe           jmp 0x7c06\n", 32) +
         "last 1 transfers of control:\n" + "  0000:7c06 -> 0000:7c06 (" + spins + " times)\n" +
         "bytes at 0000:7c06: eb fe 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n";
}

// "SOURCE/" and "GUESTS/" in an expected text stand for the directories, as in the arguments.
std::string in_build(std::string text) {
  for (auto [mark, dir] : {std::pair<std::string, std::string>{"SOURCE/", TTY86_GUEST_SOURCE_DIR},
                           {"GUESTS/", TTY86_GUEST_DIR}}) {
    for (size_t at; (at = text.find(mark)) != std::string::npos;) {
      text.replace(at, mark.size(), dir + "/");
    }
  }
  return text;
}

// A count that depends on the host's speed, "(N times)" where the expected text has it so.
std::string normalised(const std::string& got, const std::string& want) {
  if (want.find("(N times)") == std::string::npos) return got;
  return std::regex_replace(got, std::regex("\\([0-9]+ times\\)"), "(N times)");
}

struct DebugCase {
  const char* behaviour;
  const char* guest;
  // "TRACE" stands for the trace file, "GUESTS/" for the built guests, "SOURCE/" for their sources
  std::vector<std::string> args;
  std::string out;
  std::string err;  // "FILE:name" compares line by line with tests/guests/name
  int exit_status;
  std::string trace;  // the whole trace file, or "FILE:name"
  std::string input = "";
};

class DebugRun : public ::testing::TestWithParam<DebugCase> {
 protected:
  std::string dir;
  DebugRun() {
    char tmpl[] = "/tmp/tty86-debug-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~DebugRun() override { std::filesystem::remove_all(dir); }
};

TEST_P(DebugRun, PrintsTracesAndEndsAsExpected) {
  const DebugCase& c = GetParam();
  std::string image = dir + "/guest.img";
  std::filesystem::copy_file(std::string(TTY86_GUEST_DIR) + "/" + c.guest + ".img", image);
  std::string trace = dir + "/trace";
  std::vector<std::string> argv{TTY86_DEBUG_BINARY};
  for (std::string a : c.args) {
    if (a == "TRACE") a = trace;
    if (a.rfind("GUESTS/", 0) == 0) a = std::string(TTY86_GUEST_DIR) + a.substr(6);
    if (a.rfind("SOURCE/", 0) == 0) a = std::string(TTY86_GUEST_SOURCE_DIR) + a.substr(6);
    argv.push_back(a);
  }
  argv.push_back(image);
  ProcessResult r = run_process(argv, c.input);
  EXPECT_EQ(r.out, c.out);
  if (c.err.rfind("FILE:", 0) == 0) {
    expect_lines_of_file(r.err, c.err.substr(5));
  } else {
    EXPECT_EQ(normalised(r.err, c.err), in_build(c.err));
  }
  EXPECT_EQ(r.exit_status, c.exit_status);
  if (c.trace.rfind("FILE:", 0) == 0) {
    expect_lines_of_file(read_text(trace), c.trace.substr(5));
  } else if (!c.trace.empty()) {
    EXPECT_EQ(read_text(trace), c.trace);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Options, DebugRun,
    ::testing::Values(
        DebugCase{"WithoutOptionsRunsAsTty86", "debug_exit", {}, "ok", "", 0, ""},
        DebugCase{"ExitPortEndsWithTheByteWritten",
                  "debug_exit",
                  {"--exit-port", "0xf4"},
                  "ok",
                  "",
                  3,
                  ""},
        DebugCase{"StepLimitEndsWith124AndTheDump",
                  "debug_spin",
                  {"--interpret", "--max-steps", "100"},
                  "x",
                  "0000:7c06 step limit reached (--max-steps 100)\n" + spin_dump("96"),
                  124,
                  ""},
        // Code that has run often enough runs translated, as in tty86, where no step is
        // watched: the record notes where translated code began and how much of it ran.
        DebugCase{"HotCodeRunsTranslatedAndTheDumpSaysWhere",
                  "debug_spin",
                  {"--max-steps", "100"},
                  "x",
                  "0000:7c06 step limit reached (--max-steps 100)\n"
                  "ax=0e78 bx=0000 cx=0000 dx=0000 sp=0000 bp=0000 si=0000 di=0000\n"
                  "ds=0000 es=0000 ss=0000 cs=0000 ip=7c06 flags=f202 [if]\n"
                  "last 12 instructions:\n"
                  "  0000:7c00  b078           mov al, 0x78\n"
                  "  0000:7c02  b40e           mov ah, 0xe\n"
                  "  0000:7c04  cd10           int 0x10\n" +
                      repeated("  0000:7c06  ebfe           jmp 0x7c06\n", 8) +
                      "  0000:7c06  ebfe           jmp 0x7c06  ; translated code: 89 instructions "
                      "from here\n"
                      "last 1 transfers of control:\n"
                      "  0000:7c06 -> 0000:7c06 (8 times)\n"
                      "bytes at 0000:7c06: eb fe 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n",
                  124,
                  ""},
        DebugCase{"TimeLimitEndsWith124AndTheDump",
                  "debug_spin",
                  {"--interpret", "--max-seconds", "0.2"},
                  "x",
                  "0000:7c06 time limit reached (--max-seconds 0.2)\n" + spin_dump("N"),
                  124,
                  ""},
        DebugCase{"UnprovidedOpcodeLineIsFollowedByTheDump",
                  "debug_bad",
                  {},
                  "",
                  "0000:7c05 0f0102 not implemented\n"
                  "ax=1234 bx=1234 cx=0000 dx=0000 sp=0000 bp=0000 si=0000 di=0000\n"
                  "ds=0000 es=0000 ss=0000 cs=0000 ip=7c05 flags=f202 [if]\n"
                  "last 3 instructions:\n"
                  "  0000:7c00  b83412         mov ax, 0x1234\n"
                  "  0000:7c03  89c3           mov bx, ax\n"
                  "  0000:7c05  0f0102         sgdt [bp + si]  ; not provided\n"
                  "bytes at 0000:7c05: 0f 01 02 00 00 00 00 00 00 00 00 00 00 00 00 00\n",
                  1,
                  ""},
        DebugCase{"ServiceTraceHasEachCallWithItsInputsAndResults",
                  "debug_exit",
                  {"--trace", "TRACE", "--trace-services"},
                  "ok",
                  "",
                  0,
                  "int 10 ah=0e al=6f ->\n"
                  "int 10 ah=0e al=6b ->\n"
                  "int 13 ah=02 al=01 ch=00 cl=02 dh=00 dl=00 es:bx=0000:7e00 -> cf=0 ah=00 "
                  "al=01\n"},
        DebugCase{"TraceWindowFromALabelHasItsCountOfInstructions",
                  "debug_exit",
                  {"--symbols", "GUESTS/debug_exit.map", "--trace", "TRACE", "--trace-from",
                   "print", "--trace-count", "8"},
                  "ok",
                  "",
                  0,
                  "FILE:debug_exit.trace"},
        DebugCase{
            "DebuggerTakesEachCommandFamilyFromAFile",
            "debug_exit",
            {"--symbols", "GUESTS/debug_exit.map", "--commands", "SOURCE/debug_exit.commands"},
            "Bk",
            "FILE:debug_exit.session",
            0,
            ""},
        DebugCase{"LabelPlusNPastTheEndOfMemoryIsNoAddress",
                  "debug_exit",
                  {"--symbols", "SOURCE/debug_exit.labels", "--commands",
                   "SOURCE/debug_past_memory.commands"},
                  "",
                  "stopped at the start\n"
                  "start:\n"
                  "=> 0000:7c00  be287c         mov si, 0x7c28\n"
                  "(tty86-debug) # A label whose +N lies past the end of memory is no address.\n"
                  "(tty86-debug) watch top+ffff\n"
                  "SOURCE/debug_past_memory.commands:2: top+ffff lies past the end of memory\n",
                  2,
                  ""},
        DebugCase{"PlainLabelListNamesTheTraceStart",
                  "debug_exit",
                  {"--symbols", "SOURCE/debug_exit.labels", "--trace", "TRACE", "--trace-from",
                   "print", "--trace-count", "1"},
                  "ok",
                  "",
                  0,
                  "print:\n0000:7c1c  ac             lodsb                         ; ax=006f "
                  "si=7c29\n"},
        // A tick every 1000 instructions: 333 trips of the 3-instruction loop between two;
        // the calendar from the epoch, 2024-03-07 15:05:09 UTC; the key typed ahead is
        // there at the first poll.
        DebugCase{"VirtualClockCountsTheSameTicksTimeAndKeysOnEveryRun",
                  "debug_clock",
                  {"--virtual-clock=1000", "--epoch", "1709823909"},
                  "ticks 014d time 150509 date 20240307 key 0001 q",
                  "",
                  0,
                  "",
                  "q"},
        // Its hot loops run translated; interpreted, every count is the same.
        DebugCase{"VirtualClockCountsTheSameInterpretedAsTranslated",
                  "debug_clock",
                  {"--interpret", "--virtual-clock=1000", "--epoch", "1709823909"},
                  "ticks 014d time 150509 date 20240307 key 0001 q",
                  "",
                  0,
                  "",
                  "q"},
        // Each HLT moves the virtual clock on to the next tick at once, instead of sleeping.
        DebugCase{"VirtualClockMovesOnToTheNextTickInAHalt",
                  "debug_halt",
                  {"--virtual-clock"},
                  "5",
                  "",
                  0,
                  ""},
        // The guest writes video memory itself; its key goes through the teletype.
        DebugCase{"ScreenDumpHoldsTheFinalTextScreen",
                  "screen_direct",
                  {"--screen-dump", "TRACE"},
                  "boot\r\nz",
                  "",
                  0,
                  "boot\nz\nDirect    \u2554\u263a\n" + std::string(22, '\n'),
                  "z"},
        DebugCase{
            "VersionIsPrinted", "debug_exit", {"--version"}, "tty86-debug 0.1.0\n", "", 0, ""},
        DebugCase{"UnknownOptionIsAUsageError",
                  "debug_exit",
                  {"--frobnicate"},
                  "",
                  std::string(TTY86_DEBUG_BINARY) + ": unrecognized option '--frobnicate'\n" +
                      "usage: " + TTY86_DEBUG_BINARY + " [options] fdimage\n",
                  1,
                  ""}),
    [](const ::testing::TestParamInfo<DebugCase>& info) { return info.param.behaviour; });

TEST_F(DebugRun, HelpFitsEightyColumnsAndNamesTheManual) {
  for (const char* option : {"--help", "-h", "--he"}) {
    ProcessResult r = run_process({TTY86_DEBUG_BINARY, option}, "");
    EXPECT_EQ(r.exit_status, 0) << option;
    EXPECT_NE(r.out.find("man tty86-debug (docs/tty86-debug.1 in the source tree)"),
              std::string::npos)
        << r.out;
    for (const std::string& line : lines_of(r.out)) EXPECT_LE(line.size(), 80u) << line;
  }
}

// With standard output closed, the trace file is not opened on its number: the output of a
// guest that prints for a while goes nowhere, and the trace holds the trace alone.
TEST_F(DebugRun, TraceFileIsNeverTheClosedStandardOutput) {
  std::string image = dir + "/guest.img";
  std::filesystem::copy_file(std::string(TTY86_GUEST_DIR) + "/endless.img", image);
  std::string trace = dir + "/trace";
  ProcessResult r = run_process(
      {TTY86_DEBUG_BINARY, "--max-steps", "300000", "--trace", trace, "--trace-services", image},
      "", 20, false, [] { close(STDOUT_FILENO); });
  EXPECT_EQ(r.exit_status, 124) << r.err;
  std::string text = read_text(trace);
  EXPECT_EQ(text.substr(0, 22), "int 10 ah=0e al=30 ->\n");
  EXPECT_EQ(text.find("0123"), std::string::npos) << "guest output in the trace";
}

}  // namespace
}  // namespace tty86::testing
