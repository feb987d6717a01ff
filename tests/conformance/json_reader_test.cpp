// The JSON reader that the conformance runner reads the suite with.
#include "json_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "suite.h"
#include "support/case_names.h"

namespace tty86::conformance {
namespace {

using tty86::testing::case_name;

void skip_document(const std::string& text) {
  JsonReader in(text);
  in.skip_value();
  in.expect_end();
}

// A document of the suite's JSON, named by what it holds.
struct Document {
  const char* name;
  const char* json;
};

void PrintTo(const Document& d, std::ostream* os) { *os << d.json; }

class WellFormedDocuments : public ::testing::TestWithParam<Document> {};

TEST_P(WellFormedDocuments, AreSkippedWhole) { EXPECT_NO_THROW(skip_document(GetParam().json)); }

INSTANTIATE_TEST_SUITE_P(
    Json, WellFormedDocuments,
    ::testing::Values(Document{"EmptyObject", "{}"}, Document{"EmptyArray", "[]"},
                      Document{"WhitespaceAround", " \n\t[ ] \r\n"}, Document{"Zero", "0"},
                      Document{"MinusZero", "-0"}, Document{"FractionAndExponent", "12.5e-3"},
                      Document{"ExponentWithPlus", "1E+9"}, Document{"EmptyString", "\"\""},
                      Document{"True", "true"}, Document{"Null", "null"},
                      Document{"ArrayOfEachKind", "[1,-2,3.25,\"a\",true,false,null]"},
                      Document{"NestedWithEscapes",
                               "{\"a\":{\"b\":[[],[{}],{\"c\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"}]}}"},
                      Document{"UnicodeEscapes", "[\"\\u00e9\\ud83d\\ude00\"]"}),
    case_name);

class MalformedDocuments : public ::testing::TestWithParam<Document> {};

TEST_P(MalformedDocuments, AreRejected) { EXPECT_THROW(skip_document(GetParam().json), JsonError); }

INSTANTIATE_TEST_SUITE_P(
    Json, MalformedDocuments,
    ::testing::Values(
        Document{"Empty", ""}, Document{"TrailingCommaInArray", "[1,]"},
        Document{"LeadingCommaInArray", "[,1]"}, Document{"TrailingCommaInObject", "{\"a\":1,}"},
        Document{"MissingComma", "[1 2]"}, Document{"MissingColon", "{\"a\" 1}"},
        Document{"NumberAsKey", "{1:2}"}, Document{"LeadingZero", "01"},
        Document{"NoDigitAfterPoint", "1."}, Document{"LoneMinus", "-"},
        Document{"NoDigitBeforePoint", ".5"}, Document{"NoExponentDigits", "1e"},
        Document{"UnclosedArray", "["}, Document{"UnopenedArray", "]"},
        Document{"UnclosedObject", "{"}, Document{"UnclosedString", "\"abc"},
        Document{"ControlCharacterInString", "\"a\x01\""}, Document{"UnknownEscape", "\"\\x\""},
        Document{"ShortUnicodeEscape", "\"\\u12\""}, Document{"LoneHighSurrogate", "\"\\ud800\""},
        Document{"LoneLowSurrogate", "\"\\udc00\""}, Document{"CutTrue", "tru"},
        Document{"CutNull", "nul"}, Document{"ExtraCloser", "{\"a\":1}}"},
        Document{"TextAfterTheValue", "[1]x"}, Document{"TwoValues", "[1][2]"}),
    case_name);

struct StringCase {
  const char* name;
  const char* json;
  const char* text;  // UTF-8
};

void PrintTo(const StringCase& c, std::ostream* os) { *os << c.json; }

class StringEscapes : public ::testing::TestWithParam<StringCase> {};

TEST_P(StringEscapes, DecodeToUtf8) {
  JsonReader in(GetParam().json);
  std::string out;
  in.read_string(out);
  EXPECT_EQ(out, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Json, StringEscapes,
    ::testing::Values(StringCase{"Plain", "\"plain\"", "plain"},
                      StringCase{"QuoteBackslashSlash", "\"a\\\"b\\\\c\\/d\"", "a\"b\\c/d"},
                      StringCase{"ControlEscapes", "\"\\n\\t\\r\\b\\f\"", "\n\t\r\b\f"},
                      StringCase{"TwoByteUnicode", "\"\\u0041\\u00e9\"", "A\xc3\xa9"},
                      StringCase{"ThreeByteUnicode", "\"\\u20ac\"", "\xe2\x82\xac"},
                      StringCase{"SurrogatePair", "\"\\ud83d\\ude00\"", "\xf0\x9f\x98\x80"}),
    case_name);

struct IntegerCase {
  const char* name;
  const char* json;
  bool valid;
  int64_t value;
};

void PrintTo(const IntegerCase& c, std::ostream* os) { *os << c.json; }

class Integers : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(Integers, ReadExactlyOrAreRejected) {
  JsonReader in(GetParam().json);
  if (GetParam().valid) {
    EXPECT_EQ(in.read_integer(), GetParam().value);
  } else {
    EXPECT_THROW(in.read_integer(), JsonError);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Json, Integers,
    ::testing::Values(IntegerCase{"Zero", "0", true, 0},
                      IntegerCase{"Positive", "1114095", true, 1114095},
                      IntegerCase{"Negative", "-42", true, -42},
                      IntegerCase{"Largest", "9223372036854775807", true, INT64_MAX},
                      IntegerCase{"Smallest", "-9223372036854775808", true, INT64_MIN},
                      IntegerCase{"TooLarge", "9223372036854775808", false, 0},
                      IntegerCase{"Fraction", "1.0", false, 0},
                      IntegerCase{"Exponent", "2e3", false, 0},
                      IntegerCase{"String", "\"7\"", false, 0}),
    case_name);

constexpr const char* one_test = R"([{
  "name": "mov ax, 1234h", "bytes": [184, 52, 18],
  "initial": {"regs": {"ax": 1, "bx": 2, "cx": 3, "dx": 4, "cs": 5, "ss": 6, "ds": 7, "es": 8,
                       "sp": 9, "bp": 10, "si": 11, "di": 12, "ip": 13, "flags": 61442},
              "ram": [[93, 184], [94, 52], [95, 18]], "queue": [[1, 2]]},
  "final": {"regs": {"ax": 4660, "ip": 16}, "ram": [[93, 184], [94, 52], [95, 18]]},
  "cycles": [[0, 93, "--", "CODE", null, false]],
  "test_hash": "ab", "test_num": 7
}])";

TEST(SuiteFiles, GiveEveryFieldOfATestAndSkipTheOthers) {
  std::vector<TestCase> tests = parse_tests(one_test);
  ASSERT_EQ(tests.size(), 1u);
  const TestCase& t = tests[0];
  EXPECT_EQ(t.name, "mov ax, 1234h");
  EXPECT_EQ(t.bytes, (std::vector<uint8_t>{0xB8, 0x34, 0x12}));
  EXPECT_EQ(t.initial.value[sp], 9);
  EXPECT_EQ(t.initial.value[flags], 0xF002);
  EXPECT_EQ(t.final_value(ax), 0x1234);
  EXPECT_EQ(t.final_value(bx), 2);  // unchanged registers are not listed in the final state
  EXPECT_FALSE(t.final.has(bx));
  ASSERT_EQ(t.initial_ram.size(), 3u);
  EXPECT_EQ(t.initial_ram[2].address, 95u);
  EXPECT_EQ(t.initial_ram[2].value, 18);
  EXPECT_EQ(t.initial_byte(94), 52);
  EXPECT_EQ(t.initial_byte(96), 0);  // not listed: zero
  EXPECT_EQ(t.hash, "ab");
  EXPECT_EQ(t.number, 7);
}

TEST(SuiteFiles, RejectATestWhoseInitialStateLacksARegister) {
  std::string text = one_test;
  text.replace(text.find("\"di\": 12, "), 10, "");
  EXPECT_THROW(parse_tests(text), JsonError);
}

TEST(SuiteFiles, RejectARamByteOutsideOneMebibyte) {
  std::string text = one_test;
  text.replace(text.find("[95, 18]"), 8, "[1048576, 18]");
  EXPECT_THROW(parse_tests(text), JsonError);
}

TEST(SuiteMetadata, GivesMasksPerOpcodeAndPerRegField) {
  Metadata meta = parse_metadata(R"({"version": "1.0.0", "opcodes": {
      "08": {"status": "normal", "flags": ".....a..", "flags-mask": 65519},
      "90": {"status": "normal"},
      "F6": {"reg": {"4": {"status": "normal", "flags-mask": 65323}, "1": {"status": "alias"}}}}})");
  EXPECT_EQ(meta.lookup(0x08, 3).flags_mask, 0xFFEF);  // the reg field plays no part
  EXPECT_EQ(meta.lookup(0x90, 0).flags_mask, 0xFFFF);
  EXPECT_EQ(meta.lookup(0xF6, 4).flags_mask, 65323);
  EXPECT_EQ(meta.lookup(0xF6, 1).status, "alias");
  EXPECT_FALSE(meta.lookup(0x00, 0).known);
}

}  // namespace
}  // namespace tty86::conformance
