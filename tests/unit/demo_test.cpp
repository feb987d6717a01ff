// The demo disk booted by the real tty86 binary, with its commands typed on standard input:
// what each command prints, the line editor, the note that survives the next boot, and how
// the run ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "support/process.h"

namespace tty86::testing {
namespace {

using namespace std::string_literals;

constexpr long sector_size = 512;
// The note lives in the last sector of track 0: cylinder 0, head 0, sector 18.
constexpr long note_offset = 17 * sector_size;

const std::string boot_lines =
    "Booting the tty86 demo disk\r\n"
    "tty86 demo disk. Type help for the commands.\r\n";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Each test boots its own copy of the demo disk, so the built image never changes.
class Demo : public ::testing::Test {
 protected:
  std::string dir;
  std::string disk;
  Demo() {
    char tmpl[] = "/tmp/tty86-demo-XXXXXX";
    dir = mkdtemp(tmpl);
    disk = dir + "/demo.img";
    std::filesystem::copy_file(TTY86_DEMO_IMAGE, disk);
  }
  ~Demo() override { std::filesystem::remove_all(dir); }
  ProcessResult boot(const std::string& keys) { return run_tty86({disk}, keys); }
};

// One session: the keys typed and everything the demo prints after its two boot lines.
struct Session {
  const char* behaviour;
  std::string keys;
  std::string screen;
};
void PrintTo(const Session& s, std::ostream* os) { *os << s.behaviour; }

class DemoSession : public Demo, public ::testing::WithParamInterface<Session> {};

TEST_P(DemoSession, PrintsExactlyAndExitsWithStatus0) {
  const Session& s = GetParam();
  ProcessResult r = boot(s.keys);
  EXPECT_EQ(r.out, boot_lines + s.screen);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, DemoSession,
    ::testing::Values(
        Session{"MemShowsMemorySizeAndEquipmentWord", "mem\rexit\r",
                "> mem\r\nmemory: 640 KiB\r\nequipment word: 0021h\r\n> exit\r\nbye\r\n"},
        Session{"DiskShowsTheGeometryOfA144MbDiskette", "disk\rexit\r",
                "> disk\r\n"
                "drive 0: 80 cylinders, 2 heads, 18 sectors per track, drive type 04h\r\n"
                "disk type: 01h\r\n"
                "> exit\r\nbye\r\n"},
        Session{"NoteIsReadBackByShow", "note hello, world\rshow\rexit\r",
                "> note hello, world\r\nnote saved\r\n> show\r\nhello, world\r\n"
                "> exit\r\nbye\r\n"},
        Session{"ShowOnAFreshDiskFindsNoNote", "show\rexit\r",
                "> show\r\nno note saved\r\n> exit\r\nbye\r\n"},
        Session{"NoteWithoutTextShowsItsUsage", "note\rnote   \rexit\r",
                "> note\r\nusage: note TEXT\r\n> note   \r\nusage: note TEXT\r\n"
                "> exit\r\nbye\r\n"},
        Session{"KeysShowsAsciiAndScanCodeUntilEsc",
                "keys\raA1\r\x08\x1b"
                "exit\r",
                "> keys\r\npress keys to see their codes; Esc ends\r\n"
                "ascii 61h 'a' scan 1Eh\r\n"
                "ascii 41h 'A' scan 1Eh\r\n"
                "ascii 31h '1' scan 02h\r\n"
                "ascii 0Dh     scan 1Ch\r\n"
                "ascii 08h     scan 0Eh\r\n"
                "ascii 1Bh     scan 01h\r\n"
                "> exit\r\nbye\r\n"},
        Session{"KeysShowsTheBytesOfACursorKeysEscapeSequence",
                "keys\r\x1b[A\x1b"
                "exit\r",
                "> keys\r\npress keys to see their codes; Esc ends\r\n"
                "ascii 1Bh     scan 01h\r\n"
                "ascii 5Bh '[' scan 1Ah\r\n"
                "ascii 41h 'A' scan 1Eh\r\n"
                "ascii 1Bh     scan 01h\r\n"
                "> exit\r\nbye\r\n"},
        Session{"UnknownCommandIsNamed", "reboot now\rexit\r",
                "> reboot now\r\nunknown command: reboot (type help)\r\n> exit\r\nbye\r\n"},
        Session{"CommandNamesIgnoreCase", "MeM\rexit\r",
                "> MeM\r\nmemory: 640 KiB\r\nequipment word: 0021h\r\n> exit\r\nbye\r\n"},
        Session{"CommandIsAWholeWord", "memo\rexit\r",
                "> memo\r\nunknown command: memo (type help)\r\n> exit\r\nbye\r\n"},
        Session{"ExitIgnoresTheKeysAfterIt", "exit\rmem\r", "> exit\r\nbye\r\n"}),
    [](const auto& info) { return info.param.behaviour; });

INSTANTIATE_TEST_SUITE_P(
    LineEditor, DemoSession,
    ::testing::Values(
        Session{"BackspaceRubsOutTheLastCharacter", "mex\bm\rexit\r",
                "> mex\b \bm\r\nmemory: 640 KiB\r\nequipment word: 0021h\r\n> exit\r\nbye\r\n"},
        Session{"DeleteActsAsBackspace", "mx\x7f\x7f\x7fmem\rexit\r",
                "> mx\b \b\b \bmem\r\nmemory: 640 KiB\r\nequipment word: 0021h\r\n"
                "> exit\r\nbye\r\n"},
        Session{"BackspaceOnAnEmptyLineDoesNothing", "\b\bexit\r", "> exit\r\nbye\r\n"},
        Session{"LineFeedEndsALine", "mem\nexit\n",
                "> mem\r\nmemory: 640 KiB\r\nequipment word: 0021h\r\n> exit\r\nbye\r\n"},
        Session{"CarriageReturnLineFeedIsOneEnter", "show\r\nexit\r\n",
                "> show\r\nno note saved\r\n> exit\r\nbye\r\n"},
        Session{"EmptyLinesPromptAgain", "\r\n\n  \rexit\r",
                "> \r\n> \r\n>   \r\n> exit\r\nbye\r\n"},
        Session{"OtherControlKeysAreIgnored", "e\x01x\x03i\x1bt\r", "> exit\r\nbye\r\n"},
        Session{"EscapeSequencesOfCursorKeysAreSkipped", "\x1b[Dme\x1b[1;5Cm\r\x1bOAexit\r",
                "> mem\r\nmemory: 640 KiB\r\nequipment word: 0021h\r\n> exit\r\nbye\r\n"},
        Session{"LineStopsAt72Characters", std::string(80, 'z') + "\rexit\r",
                "> " + std::string(72, 'z') + "\r\nunknown command: " + std::string(72, 'z') +
                    " (type help)\r\n> exit\r\nbye\r\n"}),
    [](const auto& info) { return info.param.behaviour; });

TEST_F(Demo, HelpListsCommandsThatAllRun) {
  ProcessResult r = boot("help\rexit\r");
  ASSERT_EQ(r.exit_status, 0);
  std::vector<std::string> names;
  std::regex entry("\r\n([a-z]+) +[^\r]*");
  for (std::sregex_iterator i(r.out.begin(), r.out.end(), entry), end; i != end; ++i) {
    names.push_back((*i)[1]);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"help", "mem", "disk", "time", "date", "uptime",
                                             "clock", "note", "show", "keys", "exit"}));
  for (const std::string& name : names) {
    // Esc ends keys and clock, and at the prompt it is ignored.
    ProcessResult run = boot(name + " x\r\x1b" + "exit\r");
    EXPECT_EQ(run.exit_status, 0) << name;
    EXPECT_EQ(run.out.find("unknown command"), std::string::npos) << name;
  }
}

TEST_F(Demo, NoteSurvivesTheNextBoot) {
  ASSERT_EQ(boot("note buy milk\rexit\r").exit_status, 0);
  ProcessResult r = boot("show\rexit\r");
  EXPECT_EQ(r.out, boot_lines + "> show\r\nbuy milk\r\n> exit\r\nbye\r\n");
  EXPECT_EQ(r.exit_status, 0);
}

TEST_F(Demo, NoteWritesTheNoteSectorAndNothingElse) {
  std::string before = read_file(disk);
  ASSERT_EQ(boot("note first\rnote second\rexit\r").exit_status, 0);
  std::string after = read_file(disk);
  ASSERT_EQ(after.size(), before.size());
  std::string note = "NOTEsecond"s + std::string(sector_size - 10, '\0');
  EXPECT_EQ(after.substr(note_offset, sector_size), note);
  EXPECT_EQ(after.substr(0, note_offset), before.substr(0, note_offset));
  EXPECT_EQ(after.substr(note_offset + sector_size), before.substr(note_offset + sector_size));
}

// Seconds since midnight of a local time.
int seconds_of_day(const std::tm& t) { return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec; }

std::tm local_now() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

TEST_F(Demo, TimeIsTheHostsLocalTime) {
  std::tm before = local_now();
  ProcessResult r = boot("time\rexit\r");
  std::tm after = local_now();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      r.out, m,
      std::regex("> time\r\n([0-9]{2}):([0-9]{2}):([0-9]{2})( \\(daylight saving time\\))?"
                 "\r\n> exit\r\nbye\r\n$")))
      << r.out;
  int shown = std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]);
  int from = seconds_of_day(before), to = seconds_of_day(after);
  if (to >= from) {
    EXPECT_TRUE(from <= shown && shown <= to) << m[0];
  } else {  // the run crossed midnight
    EXPECT_TRUE(shown >= from || shown <= to) << m[0];
  }
  EXPECT_EQ(m[4].matched, before.tm_isdst > 0 && after.tm_isdst > 0) << m[0];
}

TEST_F(Demo, DateIsTheHostsLocalDate) {
  std::tm before = local_now();
  ProcessResult r = boot("date\rexit\r");
  std::tm after = local_now();
  char first[16], last[16];
  std::strftime(first, sizeof first, "%Y-%m-%d", &before);
  std::strftime(last, sizeof last, "%Y-%m-%d", &after);
  std::string tail = "> exit\r\nbye\r\n";
  std::string shown = r.out.substr(0, r.out.size() - tail.size());
  EXPECT_TRUE(shown == boot_lines + "> date\r\n" + first + "\r\n" ||
              shown == boot_lines + "> date\r\n" + last + "\r\n")
      << r.out;
}

// What uptime prints for a tick count: tty86 makes 65536 ticks one hour.
struct Uptime {
  long seconds;
  long ticks;
};

Uptime parse_uptime(const std::string& out) {
  std::smatch m;
  if (!std::regex_search(out, m, std::regex("\r\nuptime: ([0-9]+) s, ([0-9]+) ticks\r\n"))) {
    return {-1, -1};
  }
  return {std::stol(m[1]), std::stol(m[2])};
}

TEST_F(Demo, UptimeCountsTheTicksSinceStart) {
  auto start = std::chrono::steady_clock::now();
  ProcessResult r = boot("uptime\rexit\r");
  long elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
  Uptime u = parse_uptime(r.out);
  ASSERT_GE(u.ticks, 0) << r.out;
  EXPECT_LE(u.ticks, elapsed_ms / 54 + 1);
  EXPECT_EQ(u.seconds, u.ticks * 225 / 4096);
  EXPECT_EQ(r.exit_status, 0);
}

TEST_F(Demo, UptimeOfHoursOfTicksInSeconds) {
  // A boot sector that sets the tick count to 5 hours and 32768 ticks (INT 1Ah AH = 01h),
  // then loads and starts the demo's second stage as the demo's own boot sector does.
  std::string boot_sector =
      "\xb4\x01"                // mov ah, 01h
      "\xb9\x05\x00"            // mov cx, 0005h
      "\xba\x00\x80"            // mov dx, 8000h
      "\xcd\x1a"                // int 1Ah
      "\xb8\x08\x02"            // mov ax, 0208h: read 8 sectors
      "\xb9\x02\x00"            // mov cx, 0002h: cylinder 0, sector 2
      "\x31\xd2"                // xor dx, dx: head 0, drive 0
      "\xbb\x00\x7e"            // mov bx, 7E00h
      "\xcd\x13"                // int 13h
      "\xea\x02\x7e\x00\x00"s;  // jmp 0000:7E02
  std::string image = read_file(disk);
  image.replace(0, boot_sector.size(), boot_sector);
  write_file(disk, image);

  auto start = std::chrono::steady_clock::now();
  ProcessResult r = boot("uptime\rexit\r");
  long elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
  Uptime u = parse_uptime(r.out);
  long set = 5 * 65536 + 32768;
  ASSERT_GE(u.ticks, set) << r.out;
  EXPECT_LE(u.ticks, set + elapsed_ms / 54 + 1);
  EXPECT_EQ(u.seconds, 5 * 3600 + (u.ticks - 5 * 65536) * 225 / 4096);
  EXPECT_EQ(r.exit_status, 0);
}

TEST_F(Demo, ClockShowsTheTimeUntilAKeyAndPutsVector1CBack) {
  // Each clock chains to the vector that it found. Had one left its hook in place, the next
  // would chain the hook to itself, and the one after that would never see a tick end.
  ProcessResult r = boot("clock\rxclock\ryclock\rzexit\r");
  std::string once =
      "> clock\r\nthe time, each second; press a key to stop\r\n"
      "(\r[0-9]{2}:[0-9]{2}:[0-9]{2})+\r\nthe INT 1Ch hook saw [0-9]+ ticks\r\n";
  EXPECT_TRUE(
      std::regex_match(r.out, std::regex(boot_lines + once + once + once + "> exit\r\nbye\r\n")))
      << r.out;
  EXPECT_EQ(r.exit_status, 0);
}

TEST_F(Demo, EndOfInputAtThePromptEndsWithStatus1) {
  ProcessResult r = boot("mem\r");
  EXPECT_EQ(r.out, boot_lines + "> mem\r\nmemory: 640 KiB\r\nequipment word: 0021h\r\n> ");
  EXPECT_TRUE(std::regex_match(r.err, std::regex("0000:7e[0-9a-f]{2} int 16,00 end of input\n")))
      << r.err;
  EXPECT_EQ(r.exit_status, 1);
}

TEST_F(Demo, BootSectorAloneReportsTheMissingSecondStage) {
  write_file(disk, read_file(disk).substr(0, sector_size));
  ProcessResult r = boot("");
  EXPECT_EQ(r.out, "Booting the tty86 demo disk\r\nboot: no second stage on this disk\r\n");
  // INT 18h, the PC's "no bootable disk", is not provided: the run ends there.
  EXPECT_TRUE(std::regex_match(r.err, std::regex("0000:7c[0-9a-f]{2} int 18,0e not implemented\n")))
      << r.err;
  EXPECT_EQ(r.exit_status, 1);
}

}  // namespace
}  // namespace tty86::testing
