// Builds the BIOS's character tables from the VGA console fonts of Debian's console-setup:
// PSF files whose Unicode tables name the glyph of each character. For each of the 256 CP437
// characters and each height (8, 14, 16 lines) the glyph is taken from the first font of that
// height that has the character (or a character that looks the same); one that no font of the
// height has is made from the 16-line glyph, which must exist.
//
// Usage: convert_font OUTPUT.cpp FONT...   (each FONT a .psf or .psf.gz of height 8, 14 or 16)
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host/cp437.h"

namespace {

struct Font {
  std::string path;
  unsigned height = 0;
  std::vector<std::vector<uint8_t>> glyphs;
  std::map<char32_t, unsigned> glyph_of;  // the first glyph each character is mapped to
};

std::vector<uint8_t> read_all(const std::string& path) {
  std::vector<uint8_t> data;
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) return data;
  uint8_t buffer[8192];
  for (int n; (n = gzread(f, buffer, sizeof buffer)) > 0;)
    data.insert(data.end(), buffer, buffer + n);
  gzclose(f);
  return data;
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

// PSF 1 (magic 36 04) with a table of UCS-2 entries, or PSF 2 (72 B5 4A 86) with UTF-8 entries;
// a glyph's entry ends with FFFFh (PSF 1) or FFh (PSF 2), sequences after FFFEh / FEh are skipped.
bool parse(Font& font, const std::vector<uint8_t>& d) {
  size_t glyph_bytes, count, start;
  bool unicode, v2 = false;
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    font.height = d[3];
    glyph_bytes = d[3];
    count = (d[2] & 1) ? 512 : 256;
    unicode = (d[2] & 2) != 0;
    start = 4;
  } else if (d.size() >= 32 && le32(d.data()) == 0x864AB572) {
    v2 = true;
    start = le32(d.data() + 8);
    count = le32(d.data() + 16);
    glyph_bytes = le32(d.data() + 20);
    font.height = le32(d.data() + 24);
    unicode = (le32(d.data() + 12) & 1) != 0;
    if (le32(d.data() + 28) != 8) return false;
  } else {
    return false;
  }
  if (!unicode || d.size() < start + count * glyph_bytes) return false;
  for (size_t i = 0; i < count; ++i) {
    auto at = d.begin() + static_cast<ptrdiff_t>(start + i * glyph_bytes);
    font.glyphs.emplace_back(at, at + static_cast<ptrdiff_t>(font.height));
  }
  size_t p = start + count * glyph_bytes;
  for (unsigned g = 0; g < count && p < d.size();) {
    if (!v2) {
      if (p + 2 > d.size()) break;
      char32_t u = d[p] | d[p + 1] << 8;
      p += 2;
      if (u == 0xFFFF) {
        ++g;
      } else if (u == 0xFFFE) {
        // A sequence follows up to the end of the entry: not a single character.
        while (p + 2 <= d.size() && (d[p] | d[p + 1] << 8) != 0xFFFF) p += 2;
      } else {
        font.glyph_of.emplace(u, g);
      }
      continue;
    }
    uint8_t b = d[p];
    if (b == 0xFF) {
      ++g;
      ++p;
    } else if (b == 0xFE) {
      while (p < d.size() && d[p] != 0xFF) ++p;
    } else {
      unsigned length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      char32_t u = length == 1 ? b : b & (0x7F >> length);
      for (unsigned k = 1; k < length && p + k < d.size(); ++k) u = u << 6 | (d[p + k] & 0x3F);
      font.glyph_of.emplace(u, g);
      p += length;
    }
  }
  return true;
}

// Characters whose glyphs look alike, tried when a font lacks the one CP437 names.
std::vector<char32_t> alike(char32_t u) {
  switch (u) {
    case 0x25BA: return {0x25BA, 0x25B6, 0x25B8};  // ► ▶ ▸
    case 0x25C4: return {0x25C4, 0x25C0, 0x25C2};  // ◄ ◀ ◂
    case 0x00A0: return {0x00A0, 0x0020};
    default: return {u};
  }
}

const std::vector<uint8_t>* find_glyph(const std::vector<Font>& fonts, unsigned height,
                                       char32_t u) {
  for (char32_t c : alike(u)) {
    for (const Font& f : fonts) {
      if (f.height != height) continue;
      auto it = f.glyph_of.find(c);
      if (it != f.glyph_of.end()) return &f.glyphs[it->second];
    }
  }
  return nullptr;
}

// A glyph of `height` lines made from a 16-line one: 14 lines without the top and bottom ones,
// 8 lines with each pair of lines merged.
std::vector<uint8_t> from_16_lines(const std::vector<uint8_t>& g, unsigned height) {
  std::vector<uint8_t> out(height);
  for (unsigned r = 0; r < height; ++r) {
    out[r] = height == 14 ? g[r + 1] : static_cast<uint8_t>(g[2 * r] | g[2 * r + 1]);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: convert_font OUTPUT.cpp FONT...\n");
    return 2;
  }
  std::vector<Font> fonts;
  for (int i = 2; i < argc; ++i) {
    Font f;
    f.path = argv[i];
    if (!parse(f, read_all(f.path))) {
      std::fprintf(stderr, "convert_font: %s: not a PSF font with a Unicode table\n", argv[i]);
      return 1;
    }
    fonts.push_back(std::move(f));
  }
  std::string out =
      "// Made by bios/font/convert_font.cpp from the VGA fonts of console-setup; do not edit.\n"
      "#include \"bios/font.h\"\n\nnamespace tty86 {\n";
  for (unsigned height : {8u, 14u, 16u}) {
    out += "\nconstinit const std::array<std::array<uint8_t, " + std::to_string(height) +
           ">, 256> font_8x" + std::to_string(height) + " = {{\n";
    for (unsigned c = 0; c < 256; ++c) {
      char32_t u = tty86::cp437_glyph(static_cast<uint8_t>(c));
      const std::vector<uint8_t>* g = find_glyph(fonts, height, u);
      std::vector<uint8_t> made;
      if (g == nullptr) {
        const std::vector<uint8_t>* g16 = find_glyph(fonts, 16, u);
        if (g16 == nullptr) {
          std::fprintf(stderr, "convert_font: no font has U+%04X (CP437 %02Xh)\n",
                       static_cast<unsigned>(u), c);
          return 1;
        }
        made = from_16_lines(*g16, height);
        g = &made;
      }
      out += "    {{";
      for (unsigned r = 0; r < height; ++r) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", (*g)[r]);
        out += hex;
        if (r + 1 < height) out += ", ";
      }
      char note[16];
      std::snprintf(note, sizeof note, "}},  // %02X\n", c);
      out += note;
    }
    out += "}};\n";
  }
  out += "\n}  // namespace tty86\n";
  std::FILE* f = std::fopen(argv[1], "w");
  if (f == nullptr || std::fputs(out.c_str(), f) < 0 || std::fclose(f) != 0) {
    std::fprintf(stderr, "convert_font: can not write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
