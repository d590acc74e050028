// The font service: what the engine's text renderer asks of the host's font
// engine. Face names of the engine's font templates map to the IPA fonts
// (found through fontconfig, or a font file named by a setting); a font is
// made at a cell height, a character width and a weight, like a logical font;
// one character at a time is rasterised into a 1-bit or grey coverage bitmap
// placed relative to the top-left of its cell.
//
// Only this service (src/platform/font.cpp) includes FreeType and fontconfig.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The two families every face name of the engine maps to.
enum class FontFamily { Gothic, Mincho };

// "ＭＳ 明朝" (and any name containing "明朝" or "Mincho") is Mincho; every
// other face ("ＭＳ ゴシック", "Terminal", "System") is Gothic. Shift-JIS.
FontFamily font_family_of(std::string_view face_sjis);

// The Debian package that provides a family ("fonts-ipafont-gothic" / "fonts-ipafont-mincho").
const char* font_package(FontFamily family);

// Finds the font file of a family. A non-empty `file` (named by a setting) is
// taken as it is and must be a font FreeType can open; otherwise fontconfig
// must know IPAGothic / IPAMincho. On failure *error says what is missing and
// which package installs it.
bool font_find(FontFamily family, const std::string& file, std::string* path, std::string* error);

// A font at one size, as a logical font describes it.
struct FontSpec {
  std::string path;   // from font_find
  int height = 16;    // > 0: cell height in pixels (ascent + descent); < 0: em height -height
  int width = 0;      // average width of a half-width character in pixels; 0 = the face's own
  int weight = 400;   // 700 and above is bold (the outlines are emboldened)
};

using FontId = int;   // 0 = no font
constexpr int MAX_FONTS = 32;
constexpr int MAX_FONT_PIXELS = 2048;   // largest cell height or width accepted

// 0 on failure (*error says why): unreadable file, a size out of range, or
// all MAX_FONTS in use.
FontId font_create(const FontSpec& spec, std::string* error);
void font_release(FontId font);

struct FontMetrics {
  int height = 0;      // cell height: ascent + descent
  int ascent = 0;      // cell top to baseline
  int descent = 0;
  int ave_width = 0;   // half-width character width
};
FontMetrics font_metrics(FontId font);

enum class GlyphMode { Mono, Grey };

// One rasterised character. The bitmap's top-left pixel lies at (left, top)
// from the top-left of the character's cell.
struct Glyph {
  bool present = false;   // false: the face has no glyph for the character (nothing to draw)
  int left = 0, top = 0;
  int width = 0, rows = 0;
  int advance = 0;        // the face's own advance in pixels (the engine uses its pitch instead)
  std::vector<uint8_t> coverage;   // width * rows bytes, row by row: 0 = none .. 255 = full (Mono: 0 or 255)
};

// Rasterises a Unicode character. False only for an invalid font id.
bool font_glyph(FontId font, char32_t code, GlyphMode mode, Glyph* out);

// Number of characters rasterised since start (glyph caches are tested with it).
uint64_t font_rasterised_count();

// Releases every font and the font engine (tests and the shutdown procedure).
void font_shutdown();

}  // namespace plat
