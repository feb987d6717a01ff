// Code page 437: the glyph and the UTF-8 of every byte, and the way back from a typed
// character.
#include "host/cp437.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cuchar>
#include <string>

#include "support/case_names.h"

namespace tty86::testing {
namespace {

std::string utf8_of(uint8_t b) {
  const Utf8Glyph& g = cp437_utf8(b);
  return std::string(g.bytes.data(), g.length);
}

struct GlyphCase {
  const char* name;
  uint8_t byte;
  char32_t code_point;
  const char* utf8;
};

void PrintTo(const GlyphCase& c, std::ostream* os) { *os << c.name; }

class Glyph : public ::testing::TestWithParam<GlyphCase> {};

TEST_P(Glyph, IsThePcSymbolInUnicodeAndUtf8) {
  const GlyphCase& c = GetParam();
  EXPECT_EQ(cp437_glyph(c.byte), c.code_point);
  EXPECT_EQ(utf8_of(c.byte), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Cp437, Glyph,
    ::testing::Values(GlyphCase{"BlankCell00", 0x00, U' ', " "},
                      GlyphCase{"Smiley01", 0x01, U'\u263A', "\xE2\x98\xBA"},
                      GlyphCase{"Bullet07", 0x07, U'\u2022', "\xE2\x80\xA2"},
                      GlyphCase{"Escape1BIsLeftArrow", 0x1B, U'\u2190', "\xE2\x86\x90"},
                      GlyphCase{"Down1F", 0x1F, U'\u25BC', "\xE2\x96\xBC"},
                      GlyphCase{"AsciiA", 0x41, U'A', "A"}, GlyphCase{"Tilde7E", 0x7E, U'~', "~"},
                      GlyphCase{"House7F", 0x7F, U'\u2302', "\xE2\x8C\x82"},
                      GlyphCase{"CCedilla80", 0x80, U'\u00C7', "\xC3\x87"},
                      GlyphCase{"Peseta9E", 0x9E, U'\u20A7', "\xE2\x82\xA7"},
                      GlyphCase{"LightShadeB0", 0xB0, U'\u2591', "\xE2\x96\x91"},
                      GlyphCase{"DoubleCornerC9", 0xC9, U'\u2554', "\xE2\x95\x94"},
                      GlyphCase{"FullBlockDB", 0xDB, U'\u2588', "\xE2\x96\x88"},
                      GlyphCase{"SharpSE1", 0xE1, U'\u00DF', "\xC3\x9F"},
                      GlyphCase{"BulletOperatorF9", 0xF9, U'\u2219', "\xE2\x88\x99"},
                      GlyphCase{"NoBreakSpaceFF", 0xFF, U'\u00A0', "\xC2\xA0"}),
    case_name);

// An independent decoder, the C library's, reads every glyph's UTF-8 back as its code point.
TEST(Cp437Table, EveryGlyphsUtf8DecodesToItsCodePoint) {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (utf8 == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  locale_t old = uselocale(utf8);
  for (int b = 0; b < 256; ++b) {
    std::string s = utf8_of(static_cast<uint8_t>(b));
    std::mbstate_t state{};
    char32_t cp = 0;
    size_t n = std::mbrtoc32(&cp, s.data(), s.size(), &state);
    EXPECT_EQ(n, s.size()) << b;
    EXPECT_EQ(cp, cp437_glyph(static_cast<uint8_t>(b))) << b;
  }
  uselocale(old);
  freelocale(utf8);
}

TEST(Cp437Table, EveryByteButTheBlankCellComesBackFromItsGlyph) {
  for (int b = 1; b < 256; ++b) {
    EXPECT_EQ(cp437_from_unicode(cp437_glyph(static_cast<uint8_t>(b))), b) << b;
  }
  EXPECT_EQ(cp437_from_unicode(U' '), 0x20);
}

TEST(Cp437Table, AsciiIsItselfAndCharactersWithoutAGlyphHaveNoByte) {
  EXPECT_EQ(cp437_from_unicode(U'\0'), 0x00);
  EXPECT_EQ(cp437_from_unicode(U'\x1B'), 0x1B);
  EXPECT_EQ(cp437_from_unicode(U'a'), 0x61);
  EXPECT_EQ(cp437_from_unicode(U'\x7F'), 0x7F);
  EXPECT_EQ(cp437_from_unicode(U'\u20AC'), -1);  // €
  EXPECT_EQ(cp437_from_unicode(U'\u00E3'), -1);  // ã
  EXPECT_EQ(cp437_from_unicode(U'\U0001F600'), -1);
}

}  // namespace
}  // namespace tty86::testing
