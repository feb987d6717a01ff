// The debugger's arguments: addresses with registers, labels and segments, values in hex,
// counts in decimal, words with quotes and escapes, and named keys; each input with its result
// or the line that refuses it.
#include "debug/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/pc_keys.h"
#include "support/case_names.h"
#include "support/machine_fixture.h"

namespace tty86::testing {
namespace {

using debug::Address;

// One row of the address table: text goes to parse_address, which must give either the linear
// address, with its pair where has_pair is set, or the exact refusal. The number, word and key
// tables below have the same shape: a case struct, a PrintTo, and a test that looks at error to
// choose what to compare.
struct AddressCase {
  const char* name;
  std::string text;
  // The result: linear, and the pair when there is one; or the refusal.
  uint32_t linear = 0;
  bool has_pair = false;
  uint16_t segment = 0, offset = 0;
  // Empty means the text must be accepted. It comes last, so a refusal row has to fill the result
  // members with 0 and false to reach it.
  std::string error = "";
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the struct as raw bytes.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class AddressText : public MachineTest, public ::testing::WithParamInterface<AddressCase> {
 protected:
  debug::Symbols symbols;
  // Gives the registers values whose sums can be told apart: DS:SI is 10000h + 7C28h = 17C28h,
  // ES:DI is B8000h + 10h = B8010h. CS is not set here, so the row for ip rests on the fixture's
  // CS being 0.
  AddressText() {
    symbols.by_name["print"] = 0x7C1C;
    // The highest address the parser accepts, FFFF:FFFF = FFFF0h + FFFFh, so top+1 is the first
    // one refused.
    symbols.by_name["top"] = 0x10FFEF;
    m.regs[SI] = 0x7C28;
    m.regs[DI] = 0x0010;
    // Close to 64 KB so that bp+4 wraps: FFFEh + 4 = 10002h, kept as 0002h, which in SS 0900h is
    // linear 09002h.
    m.regs[BP] = 0xFFFE;
    load_segment(m, DS, 0x1000);
    load_segment(m, ES, 0xB800);
    load_segment(m, SS, 0x0900);
    m.ip = 0x7C05;
  }
};

TEST_P(AddressText, IsReadAsTheAddressOrRefused) {
  const AddressCase& c = GetParam();
  auto a = debug::parse_address(symbols, m, c.text);
  // A refusal row ends here, since there is no address to dereference below; the message is
  // compared whole.
  if (!c.error.empty()) {
    EXPECT_FALSE(a);
    EXPECT_EQ(a.error, c.error);
    return;
  }
  ASSERT_TRUE(a) << a.error;
  EXPECT_EQ(a->linear, c.linear);
  EXPECT_EQ(a->has_pair, c.has_pair);
  if (c.has_pair) {
    EXPECT_EQ(a->segment, c.segment);
    EXPECT_EQ(a->offset, c.offset);
  }
}

// Offsets in a pair wrap within 16 bits, and the term after a sign is hex: es:di-11 is 0010h - 11h
// = FFFFh, linear C7FFFh. A linear address or a label does not wrap but is refused beyond 10FFEFh.
INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressText,
    ::testing::Values(
        AddressCase{"LinearInHex", "7c00", 0x7C00}, AddressCase{"LinearWith0x", "0x7C00", 0x7C00},
        AddressCase{"LinearWithH", "7c00h", 0x7C00},
        AddressCase{"SegOffInHex", "b800:0010", 0xB8010, true, 0xB800, 0x0010},
        AddressCase{"RegistersOnBothSides", "ds:si", 0x17C28, true, 0x1000, 0x7C28},
        AddressCase{"RegisterPlusOffset", "es:di+4", 0xB8014, true, 0xB800, 0x0014},
        AddressCase{"RegisterMinusOffset", "es:di-11", 0xC7FFF, true, 0xB800, 0xFFFF},
        AddressCase{"RegisterAloneIsInDs", "si", 0x17C28, true, 0x1000, 0x7C28},
        AddressCase{"BpIsInSs", "bp+4", 0x09002, true, 0x0900, 0x0002},
        AddressCase{"IpIsInCs", "ip", 0x7C05, true, 0x0000, 0x7C05},
        AddressCase{"UpperCaseRegister", "DS:SI", 0x17C28, true, 0x1000, 0x7C28},
        AddressCase{"Label", "print", 0x7C1C}, AddressCase{"LabelPlusHex", "print+10", 0x7C2C},
        AddressCase{"LastByteOfMemory", "10ffef", 0x10FFEF},
        AddressCase{"PastTheEndOfMemory", "110000", 0, false, 0, 0,
                    "110000 lies past the end of memory"},
        AddressCase{"LabelPlusPastTheEnd", "top+1", 0, false, 0, 0,
                    "top+1 lies past the end of memory"},
        AddressCase{"UnknownName", "nowhere", 0, false, 0, 0,
                    "no label, register or address nowhere"},
        AddressCase{"ByteRegisterIsNoOffset", "ds:al", 0, false, 0, 0,
                    "not a register or an offset in hex: al"},
        AddressCase{"SegmentTooLarge", "10000:0", 0, false, 0, 0, "not a segment: 10000"},
        AddressCase{"NothingAfterTheSign", "si+", 0, false, 0, 0, "a sign without a term in si+"},
        AddressCase{"Empty", "", 0, false, 0, 0, "no address"}),
    case_name);

struct NumberCase {
  const char* name;
  std::string text;
  unsigned bits;  // for a value; 0: a count
  uint64_t result;
  std::string error = "";
};
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class NumberText : public ::testing::TestWithParam<NumberCase> {};

// Brings both parsers to one optional and one error string, so the checks at the end serve counts
// and values alike; bits picks the parser, and a count has no width to state.
TEST_P(NumberText, IsReadOrRefused) {
  const NumberCase& c = GetParam();
  std::optional<uint64_t> got;
  std::string error;
  if (c.bits == 0) {
    auto n = debug::parse_count(c.text);
    if (n) got = *n;
    error = n.error;
  } else {
    auto v = debug::parse_value(c.text, c.bits);
    if (v) got = *v;
    error = v.error;
  }
  if (c.error.empty()) {
    ASSERT_TRUE(got) << error;
    EXPECT_EQ(*got, c.result);
  } else {
    EXPECT_FALSE(got);
    EXPECT_EQ(error, c.error);
  }
}

// The edges of the widths: 1ff needs nine bits, 12345 needs seventeen, and 2 does not fit a
// one-bit flag. As a count 10 is ten, though as a value it would be sixteen.
INSTANTIATE_TEST_SUITE_P(
    Numbers, NumberText,
    ::testing::Values(NumberCase{"WordValueInHex", "ffff", 16, 0xFFFF},
                      NumberCase{"ValueWith0xAndH", "0x1ah", 8, 0x1A},
                      NumberCase{"WordValueTooLarge", "12345", 16, 0, "12345 does not fit 16 bits"},
                      NumberCase{"ByteValueTooLarge", "1ff", 8, 0, "1ff does not fit 8 bits"},
                      NumberCase{"FlagIsOneBit", "2", 1, 0, "2 does not fit 1 bits"},
                      NumberCase{"ValueNotHex", "12g", 16, 0, "not a value in hex: 12g"},
                      NumberCase{"CountInDecimal", "10", 0, 10},
                      NumberCase{"NegativeCount", "-1", 0, 0, "not a count in decimal: -1"},
                      NumberCase{"HexIsNoCount", "0x10", 0, 0, "not a count in decimal: 0x10"},
                      NumberCase{"ZeroCount", "0", 0, 0, "a count of 0"}),
    case_name);

struct WordsCase {
  const char* name;
  std::string line;
  std::vector<std::string> words;
  std::string error = "";
};
void PrintTo(const WordsCase& c, std::ostream* os) { *os << c.name; }

class CommandLine : public ::testing::TestWithParam<WordsCase> {};

TEST_P(CommandLine, SplitsIntoWords) {
  const WordsCase& c = GetParam();
  auto w = debug::split_words(c.line);
  if (!c.error.empty()) {
    EXPECT_EQ(w.error, c.error);
    return;
  }
  ASSERT_TRUE(w) << w.error;
  EXPECT_EQ(*w, c.words);
}

// Two layers of escapes meet here. The compiler takes off the first, so in the Escapes row
// split_words still sees backslashes, and must turn them into CR, LF, the letter A (41h), one
// backslash and one quote, all in a single word. An empty pair of quotes must give an empty word,
// not vanish, or the command would lose an argument.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLine,
    ::testing::Values(
        WordsCase{"Blanks", "  x \tsi  10 ", {"x", "si", "10"}},
        WordsCase{"QuotedKeepsBlanks", "wait-output \"A> \" 5", {"wait-output", "A> ", "5"}},
        WordsCase{"Escapes", "type a\\r\\n\\x41\\\\\\\"", {"type", "a\r\nA\\\""}},
        WordsCase{"EmptyQuoted", "expect-screen 3 \"\"", {"expect-screen", "3", ""}},
        WordsCase{"OpenQuote", "type \"abc", {}, "no closing quote"},
        WordsCase{"ShortHexEscape", "type \\x4", {}, "\\x needs two hex digits"},
        WordsCase{"UnknownEscape", "type \\q", {}, "unknown escape \\q"}),
    case_name);

struct KeysCase {
  const char* name;
  std::string text;
  std::vector<int> keys;
  std::string error = "";
};
void PrintTo(const KeysCase& c, std::ostream* os) { *os << c.name; }

class KeysText : public ::testing::TestWithParam<KeysCase> {};

TEST_P(KeysText, BecomesTheKeys) {
  const KeysCase& c = GetParam();
  auto k = debug::parse_keys(c.text);
  if (!c.error.empty()) {
    EXPECT_EQ(k.error, c.error);
    return;
  }
  ASSERT_TRUE(k) << k.error;
  EXPECT_EQ(*k, c.keys);
}

// Plain characters are their ASCII codes, and a control key is the low five bits of its letter: C
// is 43h, so Ctrl+C is 03h. A line feed becomes 0Dh, the code of Enter. F1 and f12 show that a
// name is taken in either case, and Alt+X gives the code built from a small x.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeysText,
    ::testing::Values(
        KeysCase{"Characters", "dir", {'d', 'i', 'r'}},
        KeysCase{"EnterEscTabBackspace", "{Enter}{Esc}{Tab}{Backspace}", {0x0D, 0x1B, 0x09, 0x08}},
        KeysCase{"LineFeedIsEnter", "a\n", {'a', 0x0D}},
        KeysCase{"FunctionAndCursorKeys",
                 "{F1}{f12}{Up}{PgDn}",
                 {extended_key(ExtendedKey::f1, no_modifier),
                  extended_key(ExtendedKey::f12, no_modifier),
                  extended_key(ExtendedKey::up, no_modifier),
                  extended_key(ExtendedKey::page_down, no_modifier)}},
        KeysCase{"CtrlLetterIsItsControlCode", "{Ctrl+C}", {0x03}},
        KeysCase{"AltLetter", "{Alt+X}", {alt_key('x')}},
        KeysCase{"ModifiedExtendedKey",
                 "{Shift+F5}{Ctrl+Up}",
                 {extended_key(ExtendedKey::f5, shift), extended_key(ExtendedKey::up, ctrl)}},
        KeysCase{"UnknownKey", "{Hyper}", {}, "no such key: {Hyper}"},
        KeysCase{"OpenBrace", "{Enter", {}, "no closing brace"}),
    case_name);

}  // namespace
}  // namespace tty86::testing
