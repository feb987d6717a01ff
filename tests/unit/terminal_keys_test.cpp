// The keys a terminal's bytes and a script's bytes become, as the words the PC's keyboard
// buffer receives (scan code high, ASCII low).
#include "host/terminal_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/pc_keys.h"
#include "support/case_names.h"

namespace tty86::testing {
namespace {

// The bytes decoded as the host decodes them, the rest of a sequence too long for a key
// dropped as it comes.
// The word the keyboard BIOS queues for a key of read_key().
uint16_t word_of(int key) {
  // A key with the flag already carries its whole word in the low 16 bits. Any other is a
  // character, and its scan code is looked up by its low seven bits: 'a' is 0x61 and becomes
  // 0x1E61.
  if (key & pc_key_flag) return static_cast<uint16_t>(key & 0xFFFF);
  return static_cast<uint16_t>(scan_code_table[key & 0x7F] << 8 | (key & 0xFF));
}

struct Decoded {
  std::vector<uint16_t> words;
  size_t waiting = 0;  // bytes left that wait for the rest of a sequence
};

// Runs the decoder over the text until it is used up or the decoder asks for more. The erase
// argument is the character the terminal sends for Backspace; more_may_come tells whether an
// unfinished sequence may still be completed, which decides between waiting and settling for what
// is there.
Decoded decode_all(const std::string& text, int erase, bool more_may_come) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  Decoded out;
  std::span<const uint8_t> rest(bytes);
  // Declared outside the loop because dropping an overlong sequence can go on over several rounds.
  OverlongSequence overlong;
  while (!rest.empty()) {
    // A count of 0 means nothing is being dropped, and the bytes go to the decoder. After a drop
    // the loop condition is tested again, since the text may have ended with the sequence.
    if (size_t n = overlong.drop(rest)) {
      rest = rest.subspan(n);
      continue;
    }
    DecodedKey d = decode_terminal_key(rest, erase, more_may_come);
    // The decoder has given up on a sequence too long for a key. From the next round on, drop()
    // takes the remainder, which would otherwise be read as typed digits and letters.
    if (d.cut) overlong.active = true;
    // Length 0 means that nothing was consumed. Without leaving the loop here the same bytes would
    // be decoded for ever.
    if (d.length == 0) {
      out.waiting = rest.size();
      break;
    }
    // subspan() past the end is undefined, so a length that is too large is reported first. It is
    // EXPECT because ASSERT works only in a function that returns void.
    EXPECT_LE(d.length, rest.size());
    // A sequence may be consumed and still give no key, such as a paste mark or a character
    // without a CP437 byte.
    if (d.key != no_key) out.words.push_back(word_of(d.key));
    rest = rest.subspan(d.length);
  }
  return out;
}

struct TerminalCase {
  const char* name;
  std::string bytes;
  std::vector<uint16_t> words;
  // Last and with a default, so that only a case about the erase character has to name it.
  int erase = 0x7F;
};

// GoogleTest finds this by the argument's type and prints the name in place of the raw control
// bytes.
void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

class TerminalBytes : public ::testing::TestWithParam<TerminalCase> {};

// With nothing more to come, no byte may be left waiting: an unfinished sequence has to become
// keys or be dropped. A lone Esc becomes 0x011B, while ESC [ 1;5 gives no key at all.
TEST_P(TerminalBytes, BecomeThePcKeys) {
  const TerminalCase& c = GetParam();
  Decoded d = decode_all(c.bytes, c.erase, /*more_may_come=*/false);
  EXPECT_EQ(d.words, c.words);
  EXPECT_EQ(d.waiting, 0u);
}

// A modifier parameter is 1 plus a sum of Shift 1, Alt 2, Ctrl 4 and Meta 8, so 7 is Ctrl and Alt,
// and the Alt word wins. Some literals are split in two because a hex escape takes every hex digit
// after it: ESC followed by "1" in one literal would be a single number. The NUL case builds its
// string by count, as a plain literal would end at the NUL and come out empty.
INSTANTIATE_TEST_SUITE_P(
    Keys, TerminalBytes,
    ::testing::Values(
        // Characters, the erase character and Enter.
        TerminalCase{"Letter", "a", {0x1E61}}, TerminalCase{"Enter", "\r", {0x1C0D}},
        TerminalCase{"EraseCharacterIsBackspace", "\x7F", {0x0E08}},
        TerminalCase{"CtrlHIsBackspaceToo", "\x08", {0x0E08}},
        TerminalCase{"DelWhereCtrlHErasesIsCtrlBackspace", "\x7F", {0x0E7F}, 0x08},
        TerminalCase{"CtrlAtIsCtrl2", std::string(1, '\0'), {0x0300}},
        // Cursor and editing keys, in the CSI, SS3, VT220 and rxvt forms.
        TerminalCase{"UpCsi", "\x1B[A", {0x4800}}, TerminalCase{"UpSs3", "\x1BOA", {0x4800}},
        TerminalCase{"Down", "\x1B[B", {0x5000}}, TerminalCase{"Right", "\x1B[C", {0x4D00}},
        TerminalCase{"Left", "\x1BOD", {0x4B00}}, TerminalCase{"HomeCsi", "\x1B[H", {0x4700}},
        TerminalCase{"HomeVt220", "\x1B[1~", {0x4700}},
        TerminalCase{"HomeRxvt", "\x1B[7~", {0x4700}}, TerminalCase{"EndSs3", "\x1BOF", {0x4F00}},
        TerminalCase{"EndVt220", "\x1B[4~", {0x4F00}}, TerminalCase{"Insert", "\x1B[2~", {0x5200}},
        TerminalCase{"Delete", "\x1B[3~", {0x5300}}, TerminalCase{"PageUp", "\x1B[5~", {0x4900}},
        TerminalCase{"PageDown", "\x1B[6~", {0x5100}}, TerminalCase{"ShiftTab", "\x1B[Z", {0x0F00}},
        // Function keys.
        TerminalCase{"F1Ss3", "\x1BOP", {0x3B00}}, TerminalCase{"F4Ss3", "\x1BOS", {0x3E00}},
        TerminalCase{"F1Vt220", "\x1B[11~", {0x3B00}}, TerminalCase{"F5", "\x1B[15~", {0x3F00}},
        TerminalCase{"F6", "\x1B[17~", {0x4000}}, TerminalCase{"F10", "\x1B[21~", {0x4400}},
        TerminalCase{"F11", "\x1B[23~", {0x8500}}, TerminalCase{"F12", "\x1B[24~", {0x8600}},
        TerminalCase{"F1LinuxConsole", "\x1B[[A", {0x3B00}},
        TerminalCase{"F5LinuxConsole", "\x1B[[E", {0x3F00}},
        // Modifier parameters: Shift 2, Alt 3, Ctrl 5, Ctrl+Alt 7, Meta 9.
        TerminalCase{"ShiftUpIsUp", "\x1B[1;2A", {0x4800}},
        TerminalCase{"CtrlUp", "\x1B[1;5A", {0x8D00}}, TerminalCase{"AltUp", "\x1B[1;3A", {0x9800}},
        TerminalCase{"CtrlAltUpIsAltUp", "\x1B[1;7A", {0x9800}},
        TerminalCase{"MetaUpIsAltUp", "\x1B[1;9A", {0x9800}},
        TerminalCase{"CtrlLeft", "\x1B[1;5D", {0x7300}},
        TerminalCase{"CtrlRight", "\x1B[1;5C", {0x7400}},
        TerminalCase{"CtrlHome", "\x1B[1;5H", {0x7700}},
        TerminalCase{"CtrlEnd", "\x1B[1;5F", {0x7500}},
        TerminalCase{"CtrlPageUp", "\x1B[5;5~", {0x8400}},
        TerminalCase{"CtrlPageDown", "\x1B[6;5~", {0x7600}},
        TerminalCase{"AltDelete", "\x1B[3;3~", {0xA300}},
        TerminalCase{"ShiftF1", "\x1B[1;2P", {0x5400}},
        TerminalCase{"ShiftF1OldXterm", "\x1BO2P", {0x5400}},
        TerminalCase{"CtrlF1", "\x1B[1;5P", {0x5E00}}, TerminalCase{"AltF1", "\x1B[1;3P", {0x6800}},
        TerminalCase{"ShiftF5", "\x1B[15;2~", {0x5800}},
        TerminalCase{"CtrlF10", "\x1B[21;5~", {0x6700}},
        TerminalCase{"AltF12", "\x1B[24;3~", {0x8C00}},
        TerminalCase{"ShiftUpRxvt", "\x1B[a", {0x4800}},
        TerminalCase{"CtrlUpRxvt", "\x1BOa", {0x8D00}},
        TerminalCase{"CtrlDeleteRxvt", "\x1B[3^", {0x9300}},
        TerminalCase{"ShiftInsertRxvtIsInsert", "\x1B[2$", {0x5200}},
        TerminalCase{"CtrlShiftF1Rxvt", "\x1B[11@", {0x5E00}},
        // Esc alone, and Esc as the terminal's Alt prefix.
        TerminalCase{"LoneEsc", "\x1B", {0x011B}}, TerminalCase{"AltLetter", "\x1Bx", {0x2D00}},
        TerminalCase{"AltShiftLetter", "\x1BX", {0x2D00}},
        TerminalCase{"AltDigit1",
                     "\x1B"
                     "1",
                     {0x7800}},
        TerminalCase{"AltDigit0",
                     "\x1B"
                     "0",
                     {0x8100}},
        TerminalCase{"AltEquals", "\x1B=", {0x8300}},
        TerminalCase{"AltSemicolon", "\x1B;", {0x2700}},
        TerminalCase{"AltSpace", "\x1B ", {0x3920}}, TerminalCase{"AltTab", "\x1B\t", {0xA500}},
        TerminalCase{"AltEnter", "\x1B\r", {0x1C00}},
        TerminalCase{"AltBackspace", "\x1B\x7F", {0x0E00}},
        TerminalCase{"AltEsc", "\x1B\x1B", {0x0100}},
        TerminalCase{"AltUpByEscPrefix", "\x1B\x1B[A", {0x9800}},
        TerminalCase{"AltLeftBracketWhenNothingFollows", "\x1B[", {0x1A00}},
        TerminalCase{"AltOWhenNothingFollows", "\x1BO", {0x1800}},
        TerminalCase{"EscBeforeAUtf8Character", "\x1B\xC3\xA9", {0x011B, 0x0082}},
        // UTF-8: the CP437 byte with scan code 00h, as Alt and the keypad give it.
        TerminalCase{"Utf8EAcute", "\xC3\xA9", {0x0082}},
        TerminalCase{"Utf8BulletOperator", "\xE2\x88\x99", {0x00F9}},
        TerminalCase{"Utf8Smiley", "\xE2\x98\xBA", {0x0001}},
        TerminalCase{"Utf8NoBreakSpace", "\xC2\xA0", {0x00FF}},
        TerminalCase{"Utf8EuroHasNoByte", "\xE2\x82\xAC", {}},
        TerminalCase{"Utf8EmojiHasNoByte", "\xF0\x9F\x98\x80", {}},
        TerminalCase{"InvalidByteDropped",
                     "\xFF"
                     "a",
                     {0x1E61}},
        TerminalCase{"OverlongFormDropped", "\xE0\x80\xAF", {}},
        TerminalCase{"BrokenCharacterKeepsTheNextKey",
                     "\xC3"
                     "a",
                     {0x1E61}},
        TerminalCase{"CutCharacterDropped", "\xE2\x88", {}},
        // Sequences the PC has no key for are dropped whole, and what follows is kept.
        TerminalCase{"UnknownNumberedKey", "\x1B[99~x", {0x2D78}},
        TerminalCase{"BracketedPasteMark", "\x1B[200~", {}},
        TerminalCase{"PrivateReport", "\x1B[?1;2c", {}}, TerminalCase{"FocusReport", "\x1B[I", {}},
        TerminalCase{"CutSequenceDropped", "\x1B[1;5", {}},
        TerminalCase{"KeysAroundASequence", "a\x1B[Ab", {0x1E61, 0x4800, 0x3062}},
        TerminalCase{"TwoSequences", "\x1B[B\x1BOP", {0x5000, 0x3B00}},
        // ESC [ 1;1;...;A of 4,002 bytes: none of it becomes keys, and what follows is a key.
        TerminalCase{"OverlongSequenceDroppedWhole",
                     "\x1B[" +
                         [] {
                           std::string p;
                           // 1,999 pairs make 3,998 bytes of valid parameters, so nothing before
                           // the final A ends the sequence.
                           for (int i = 0; i < 1999; ++i) p += "1;";
                           return p;
                         }() +
                         "A" + "b",
                     {0x3062}},
        TerminalCase{"OverlongSequenceEndsBeforeAByteNoSequenceHolds",
                     "\x1B[" + std::string(40, '1') + "\r",
                     {0x1C0D}},
        TerminalCase{"OverlongAltSequenceDroppedWhole",
                     "\x1B\x1B[" + std::string(60, '2') + "~x",
                     {0x2D78}}),
    case_name);

// Each case is the beginning of something longer, cut where the bytes so far do not settle which
// key it is.
struct WaitingCase {
  const char* name;
  std::string bytes;
};

void PrintTo(const WaitingCase& c, std::ostream* os) { *os << c.name; }

class UnfinishedSequence : public ::testing::TestWithParam<WaitingCase> {};

// No word and every byte still waiting means that the decoder consumed nothing, so the caller can
// append what it reads next and decode the whole from the start.
TEST_P(UnfinishedSequence, WaitsForTheRestWhileMoreMayCome) {
  Decoded d = decode_all(GetParam().bytes, 0x7F, /*more_may_come=*/true);
  EXPECT_TRUE(d.words.empty());
  EXPECT_EQ(d.waiting, GetParam().bytes.size());
}

// Six of these strings are also in the table above, where no more may come and the outcome
// differs: ESC alone gives Esc, ESC [ gives Alt and the bracket, ESC O gives Alt+O, ESC ESC gives
// Alt+Esc, and the cut parameters and the cut character give nothing.
INSTANTIATE_TEST_SUITE_P(Keys, UnfinishedSequence,
                         ::testing::Values(WaitingCase{"Esc", "\x1B"}, WaitingCase{"Csi", "\x1B["},
                                           WaitingCase{"Ss3", "\x1BO"},
                                           WaitingCase{"CsiWithParameters", "\x1B[1;5"},
                                           WaitingCase{"LinuxConsole", "\x1B[["},
                                           WaitingCase{"EscEsc", "\x1B\x1B"},
                                           WaitingCase{"AltPrefixedCsi", "\x1B\x1B["},
                                           WaitingCase{"Utf8Character", "\xE2\x88"}),
                         case_name);

// The text is 42 bytes long and has no final byte. A decoder without a limit would leave all 42
// waiting for an end that never comes; fewer than 32 shows that it gave up and let the rest be
// dropped.
TEST(TerminalKeys, AnEndlessSequenceIsDroppedAndDoesNotWaitForever) {
  std::string bytes = "\x1B[" + std::string(40, '1');
  Decoded d = decode_all(bytes, 0x7F, /*more_may_come=*/true);
  EXPECT_LT(d.waiting, 32u);
}

struct ScriptCase {
  const char* name;
  std::string bytes;
  std::vector<uint16_t> words;
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class ScriptBytes : public ::testing::TestWithParam<ScriptCase> {};

// A script goes through key_of() one byte at a time, with no look ahead and no escape sequences.
TEST_P(ScriptBytes, BecomeKeysWithLineFeedAsEnter) {
  // One object for the whole text: it has to remember a carriage return to know that the line feed
  // after it belongs to the same Enter.
  ScriptKeys script;
  std::vector<uint16_t> words;
  for (char c : GetParam().bytes) {
    // char may be signed, and a byte from 0x80 up would then arrive as a negative number without
    // the cast.
    int key = script.key_of(static_cast<uint8_t>(c));
    // The line feed of a CR LF pair gives no key: "a\r\nb" is four bytes but three words.
    if (key != no_key) words.push_back(word_of(key));
  }
  EXPECT_EQ(words, GetParam().words);
}

// Only a line feed straight after a carriage return is swallowed, so CR CR LF is two Enters and LF
// CR is two as well. The bytes that are the Up key from a terminal stay Esc, [ and A here, and
// 0x7F keeps its own code, 0x0E7F, where a terminal with the default erase character gives
// Backspace, 0x0E08.
INSTANTIATE_TEST_SUITE_P(
    Keys, ScriptBytes,
    ::testing::Values(ScriptCase{"LineFeed", "ls\n", {0x266C, 0x1F73, 0x1C0D}},
                      ScriptCase{"CarriageReturn", "ls\r", {0x266C, 0x1F73, 0x1C0D}},
                      ScriptCase{"CrLfIsOneEnter", "a\r\nb", {0x1E61, 0x1C0D, 0x3062}},
                      ScriptCase{"TwoLineFeeds", "\n\n", {0x1C0D, 0x1C0D}},
                      ScriptCase{"LfCrIsTwo", "\n\r", {0x1C0D, 0x1C0D}},
                      ScriptCase{"CrCrLfIsTwo", "\r\r\n", {0x1C0D, 0x1C0D}},
                      ScriptCase{"CrLfCrLf", "\r\n\r\n", {0x1C0D, 0x1C0D}},
                      ScriptCase{"EscapeBytesStayBytes", "\x1B[A", {0x011B, 0x1A5B, 0x1E41}},
                      ScriptCase{"DelStaysDel", "\x7F", {0x0E7F}}),
    case_name);

}  // namespace
}  // namespace tty86::testing
