// tty86-debug driven by a commands file, as a CI job drives it: waits for the guest's text,
// keys typed, checks, and the exit status of each way the run ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace tty86::testing {
namespace {

// One run of the debugger over a commands file: the guest, the options, the script and standard
// input go in; the exit status, report lines and guest output are compared. The test writes the
// files and starts the program as a separate process, so a row depends on behaviour seen from
// outside, not on the debugger's classes.
struct CommandsCase {
  const char* behaviour;
  const char* guest;
  std::vector<std::string> options;
  std::string commands;  // the file's text; "COMMANDS" in a line stands for its path
  int exit_status;
  // Lines that standard error holds, in this order (each whole, "COMMANDS" for the path).
  std::vector<std::string> err_lines;
  std::string out = "";  // the guest's output, exactly
  std::string input = "";
};
void PrintTo(const CommandsCase& c, std::ostream* os) { *os << c.behaviour; }

// Gives each case a directory of its own for the image and the commands file, so that cases run
// side by side do not meet.
class CommandsRun : public ::testing::TestWithParam<CommandsCase> {
 protected:
  std::string dir;
  CommandsRun() {
    // mkdtemp writes the chosen name over the six X's, so this must be a writable array; a pointer
    // to the literal would not do.
    char tmpl[] = "/tmp/tty86-commands-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~CommandsRun() override { std::filesystem::remove_all(dir); }
};

// Puts the real path in for each "COMMANDS", 8 characters long, and searches from the start again
// after each one. The loop ends because the path put in does not hold that word in capitals: it is
// /tmp/tty86-commands-, six chosen characters, and /test.commands.
std::string with_path(std::string text, const std::string& path) {
  for (size_t at; (at = text.find("COMMANDS")) != std::string::npos;) text.replace(at, 8, path);
  return text;
}

// Runs one script from start to end. A wrong status prints standard error, where a refused command
// shows its reason; the report lines are then looked for in order, and the guest's output, on its
// own stream, must match to the byte.
TEST_P(CommandsRun, EndsWithItsStatusAndLines) {
  const CommandsCase& c = GetParam();
  std::string image = dir + "/guest.img";
  // The debugger gets a copy, so that a case neither changes the built image nor competes for it
  // with another test.
  std::filesystem::copy_file(std::string(TTY86_GUEST_DIR) + "/" + c.guest + ".img", image);
  std::string commands = dir + "/test.commands";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the debugger is started to read it.
  std::ofstream(commands) << c.commands;
  std::vector<std::string> argv{TTY86_DEBUG_BINARY, "--commands", commands};
  for (std::string o : c.options) {
    // Drops the six letters and keeps the slash: SOURCE/debug_exit.labels becomes the source
    // directory followed by /debug_exit.labels.
    if (o.rfind("SOURCE/", 0) == 0) o = std::string(TTY86_GUEST_SOURCE_DIR) + o.substr(6);
    argv.push_back(o);
  }
  argv.push_back(image);
  ProcessResult r = run_process(argv, c.input);
  EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
  // Where the search for the next line starts. It moves past each match, so a line listed twice
  // has to be there twice; after a miss it stays, and the lines that follow are still checked.
  size_t at = 0;
  for (const std::string& line : c.err_lines) {
    // The newline makes the match reach the end of a line: "2: linear 07c1d, 1 hit" would
    // otherwise also be found in a line that goes on after "hit".
    std::string want = with_path(line, commands) + "\n";
    size_t found = r.err.find(want, at);
    EXPECT_NE(found, std::string::npos) << "no line \"" << line << "\" (in order) in:\n" << r.err;
    if (found != std::string::npos) at = found + want.size();
  }
  EXPECT_EQ(r.out, c.out);
}

// The statuses: quit gives its own number, or 0 without one; 1 is a file that cannot be written, 2
// a refused command, 3 a failed wait or expect, 5 a stop with no commands left. A script that ends
// without quit lets the guest go on. The word 1234 set at 7e02 is stored low byte first, hence 12
// at 7e03, and ds:si+1 is 7c28 + 1 once the first step has loaded SI. The breakpoint at print+1 is
// disabled during the first continue, so it has 0 hits until it is enabled.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandsRun,
    ::testing::Values(
        // The worked example of the manual: wait for the prompt, type a command, expect its
        // answer on the screen, quit 0.
        CommandsCase{"WaitTypeExpectAndQuitZeroPasses",
                     "ci_shell",
                     {"--virtual-clock"},
                     "wait-output A>\n"
                     "type ver{Enter}\n"
                     "wait-output \"TTY-DOS 1.0\\r\\n\"\n"
                     "wait-screen A> 5\n"
                     "expect-screen 1 \"TTY-DOS 1.0  \"\n"
                     "quit 0\n",
                     0,
                     {"(tty86-debug) quit 0"},
                     "A>ver\r\nTTY-DOS 1.0\r\n"},
        CommandsCase{"QuitWithAStatusEndsWithIt", "debug_exit", {}, "quit 7\n", 7, {}},
        // Standard input has ended, but a command may still type: the guest's wait stops.
        CommandsCase{"GuestWaitingForAKeyStopsForTheNextCommand",
                     "ci_shell",
                     {},
                     "continue\ntype exit{Enter}\ncontinue\n",
                     0,
                     {"the guest waits for a key, and standard input has ended",
                      "=> 0000:0016  (native service 16h)", "(tty86-debug) type exit{Enter}"},
                     "A>exit\r\n"},
        CommandsCase{"NamedKeysAreTypedAsThePcSendsThem",
                     "ci_shell",
                     {"--virtual-clock"},
                     "type \"{F1}{Up}{Alt+X}{Esc}a{Backspace}\\x62{Enter}exit{Enter}\"\n",
                     0,
                     {},
                     "A>[003B ][0048 ][002D ][Esc]a\b \bb\r\nBad command or file name\r\n"
                     "A>exit\r\n"},
        CommandsCase{"TypedKeysComeBeforeStandardInput",
                     "ci_shell",
                     {},
                     "type ver{Enter}\n",
                     0,
                     {},
                     "A>ver\r\nTTY-DOS 1.0\r\nA>exit\r\n",
                     "exit\n"},
        CommandsCase{"WaitThatTimesOutFailsWithStatusThree",
                     "ci_shell",
                     {"--virtual-clock"},
                     "wait-output C> 2\nquit 0\n",
                     3,
                     {"COMMANDS:1: wait-output: \"C>\" not seen in 2 s"},
                     "A>"},
        CommandsCase{"ExpectOfARegisterThatFailsEndsWithStatusThree",
                     "debug_exit",
                     {},
                     "step 1\nexpect si 7c28\nexpect ax 1234\nquit 0\n",
                     3,
                     {"COMMANDS:3: expected ax 1234, found 0000"}},
        CommandsCase{"ExpectOfMemoryAndTheScreenPassAfterSet",
                     "ci_shell",
                     {"--virtual-clock"},
                     "set byte 7e00 5a\nset word ds:7e02 1234\nexpect byte 7e00 5a\n"
                     "expect word 7e02 1234\nexpect byte 7e03 12\nwait-screen A>\n"
                     "expect-screen 0 A>\nquit\n",
                     0,
                     {},
                     "A>"},
        CommandsCase{"ExpectScreenThatFailsNamesBothRows",
                     "ci_shell",
                     {"--virtual-clock"},
                     "wait-output A>\nexpect-screen 0 C>\n",
                     3,
                     {"COMMANDS:2: expected row 0 \"C>\", found \"A>\""},
                     "A>"},
        CommandsCase{"BreakpointAfterTheFileEndsEndsWithStatusFive",
                     "debug_exit",
                     {"--symbols", "SOURCE/debug_exit.labels"},
                     "break print\n",
                     5,
                     {"breakpoint 1: linear 07c1c print", "=> 0000:7c1c  ac             lodsb",
                      "no more commands: the run ends with status 5"}},
        CommandsCase{"EndOfTheFileGoesOnAsAfterContinue", "debug_exit", {}, "regs\n", 0, {}, "ok"},
        CommandsCase{"UnknownCommandEndsWithStatusTwo",
                     "debug_exit",
                     {},
                     "# a comment\n\nfrobnicate\nquit 0\n",
                     2,
                     {"COMMANDS:3: unknown command: frobnicate (help lists them)"}},
        CommandsCase{"NegativeStepCountIsRefused",
                     "debug_exit",
                     {},
                     "step -1\n",
                     2,
                     {"COMMANDS:1: not a count in decimal: -1"}},
        CommandsCase{"ValueTooLargeForAWordIsRefused",
                     "debug_exit",
                     {},
                     "set ax 12345\n",
                     2,
                     {"COMMANDS:1: 12345 does not fit 16 bits (ax)"}},
        CommandsCase{"ValueTooLargeForAByteIsRefused",
                     "debug_exit",
                     {},
                     "set al 1ff\n",
                     2,
                     {"COMMANDS:1: 1ff does not fit 8 bits (al)"}},
        CommandsCase{"UnknownRegisterIsNamed",
                     "debug_exit",
                     {},
                     "set zz 1\n",
                     2,
                     {"COMMANDS:1: no register zz"}},
        CommandsCase{"OpenQuoteIsRefused",
                     "debug_exit",
                     {},
                     "type \"abc\n",
                     2,
                     {"COMMANDS:1: no closing quote"}},
        CommandsCase{"UnknownKeyNameIsRefused",
                     "debug_exit",
                     {},
                     "type {F13}\n",
                     2,
                     {"COMMANDS:1: no such key: {F13}"}},
        CommandsCase{"RegisterAddressesShowMemoryAtThem",
                     "debug_exit",
                     {},
                     "step\nx si 3\nx ds:si+1 2\nset di 7c28\nx es:di 1\nquit\n",
                     0,
                     {"(tty86-debug) x si 3",
                      "0000:7c28  6f 6b 00                                         |ok.|",
                      "0000:7c29  6b 00                                            |k.|",
                      "0000:7c28  6f                                               |o|"}},
        CommandsCase{
            "TemporaryAndDisabledBreakpointsWithHitCounts",
            "debug_exit",
            {"--symbols", "SOURCE/debug_exit.labels"},
            "tbreak print\nbreak print+1\ndisable 2\ncontinue\ninfo\nenable 2\n"
            "continue\ninfo\nquit\n",
            0,
            {"temporary breakpoint 1: linear 07c1c print", "2: linear 07c1d, 0 hits, disabled",
             "breakpoint 2: linear 07c1d", "2: linear 07c1d, 1 hit"},
            ""},
        CommandsCase{"Int3ThroughTheStartUpVectorIsABreakpoint",
                     "int3",
                     {"--int3-breaks"},
                     "continue\nregs\ncontinue\n",
                     0,
                     {"INT 3 at 0000:7c06", "=> 0000:7c07  b062           mov al, 0x62",
                      "ds=0000 es=0000 ss=0000 cs=0000 ip=7c07 flags=f202 [if]"},
                     "ab"},
        CommandsCase{"Int3WithNoCommandsEndsWithStatusFive",
                     "int3",
                     {"--int3-breaks"},
                     "",
                     5,
                     {"INT 3 at 0000:7c06", "no more commands: the run ends with status 5"},
                     "a"},
        CommandsCase{"ScreenCommandPrintsTheTextScreen",
                     "ci_shell",
                     {"--virtual-clock"},
                     "wait-output A>\nscreen\nquit\n",
                     0,
                     {"(tty86-debug) screen", "A>", "(tty86-debug) quit"},
                     "A>"},
        CommandsCase{"ScreenToAFileThatCannotBeWrittenEndsWithStatusOne",
                     "debug_exit",
                     {},
                     "screen /dev/full\n",
                     1,
                     {"can not write: /dev/full: No space left on device"}}),
    [](const ::testing::TestParamInfo<CommandsCase>& info) { return info.param.behaviour; });

struct RefusalCase {
  const char* behaviour;
  std::vector<std::string> options;
  // A part of standard error, not the whole: other reports may stand around it, such as the dump
  // when the step limit is reached.
  std::string err;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.behaviour; }

class FileRefusal : public ::testing::TestWithParam<RefusalCase> {};

// A file of the run that cannot be opened, read or written is said, with status 1.
TEST_P(FileRefusal, IsSaidWithStatusOne) {
  const RefusalCase& c = GetParam();
  std::vector<std::string> argv{TTY86_DEBUG_BINARY};
  argv.insert(argv.end(), c.options.begin(), c.options.end());
  // A copy of the image: the built one may be in use by another test, which locks it.
  char tmpl[] = "/tmp/tty86-refusal-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  // This guest loops for ever after its first output, so the rows that must get as far as writing
  // a file set --max-steps; otherwise the run would not end.
  std::filesystem::copy_file(std::string(TTY86_GUEST_DIR) + "/debug_spin.img", dir + "/g.img");
  argv.push_back(dir + "/g.img");
  ProcessResult r = run_process(argv, "");
  // Done before the checks, so the directory goes whether they pass or not; there is no fixture to
  // clean up here.
  std::filesystem::remove_all(dir);
  // 1 and not 124, the status of a run stopped by --max-steps: a failed write of the trace or the
  // screen dump outranks the step limit.
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
}

// /dev/full can be opened but fails on writing with "No space left on device", so its rows reach
// the failures that come after a successful open. The directory / exists, so its two rows tell a
// wrong kind of file from a missing one.
INSTANTIATE_TEST_SUITE_P(
    Files, FileRefusal,
    ::testing::Values(RefusalCase{"CommandsThatAreADirectory",
                                  {"--commands", "/"},
                                  "can not open: /: Is a directory\n"},
                      RefusalCase{"SymbolsThatAreADirectory",
                                  {"--symbols", "/"},
                                  "can not open: /: Is a directory\n"},
                      RefusalCase{"CommandsThatDoNotExist",
                                  {"--commands", "/nonexistent/c"},
                                  "can not open: /nonexistent/c: No such file or directory\n"},
                      RefusalCase{"TraceOnAFullDevice",
                                  {"--trace", "/dev/full", "--max-steps", "100000"},
                                  "can not write: /dev/full: No space left on device\n"},
                      RefusalCase{"ScreenDumpOnAFullDevice",
                                  {"--screen-dump", "/dev/full", "--max-steps", "1000"},
                                  "can not write: /dev/full: No space left on device\n"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.behaviour; });

// The guest's bytes before a stop are out before its report: on one pipe, "x" comes first.
TEST(DebuggerOrder, GuestBytesComeBeforeTheStopReport) {
  std::string labels = std::string(TTY86_GUEST_DIR) + "/debug_exit.map";
  char tmpl[] = "/tmp/tty86-order-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string commands = dir + "/c";
  std::ofstream(commands) << "break print.done\ncontinue\nquit\n";
  std::filesystem::copy_file(std::string(TTY86_GUEST_DIR) + "/debug_exit.img", dir + "/g.img");
  // The shell joins standard error to standard output, as run_process otherwise returns the two
  // apart and their order could not be seen. $0 is the debugger and $@ its arguments, so no path
  // has to be quoted into the script, and exec puts the debugger in the shell's place, so the exit
  // status is its own.
  ProcessResult r = run_process({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", TTY86_DEBUG_BINARY,
                                 "--symbols", labels, "--commands", commands, dir + "/g.img"},
                                "");
  std::filesystem::remove_all(dir);
  EXPECT_EQ(r.exit_status, 0);
  size_t ok = r.out.find("ok");
  // Three report lines in a row: the stop, the label, and the start of the current instruction;
  // the instruction itself is left out, so the match does not depend on its disassembly.
  size_t report = r.out.find("breakpoint 1: linear 07c27 print.done\nprint.done:\n=> ");
  // Both must be found first: npos is the largest size_t, so a missing report would let the
  // comparison below pass.
  ASSERT_NE(ok, std::string::npos) << r.out;
  ASSERT_NE(report, std::string::npos) << r.out;
  EXPECT_LT(ok, report) << r.out;
}

}  // namespace
}  // namespace tty86::testing
