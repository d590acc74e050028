// Text rendering: the message font and the system font with their templates,
// fixed-pitch drawing of Shift-JIS text into the drawing target with an
// optional drop shadow and cell fill, the anti-aliased path (text drawn four
// times at four times the size on page 2, filtered 4x4 into the coverage mask
// on page 3, the colour layer on page 4 copied through that mask), and the
// glyph cache that makes repeated characters cost no rasterisation.
//
// Every byte of text advances the pen by the font's pitch, so a two-byte
// character takes two cells whatever the glyph's own width. Glyphs come
// from the platform's font service (IPA Gothic / IPA Mincho by default).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace txt {

// The anti-aliasing work pages.
constexpr int PAGE_AA_CANVAS = 2;   // 8-bit grey, 4 x screen width by 4 x line height
constexpr int PAGE_AA_MASK = 3;     // 8-bit grey, screen width by line height: the coverage mask
constexpr int PAGE_AA_COLOUR = 4;   // 24-bit, filled with the text colour; its multiply page is page 3
constexpr int MAX_AA_LINE_HEIGHT = 2048;   // taller anti-aliased runs are not drawn

// Font templates: 0 G-bold, 1 M-bold, 2 T-bold, 3 S-bold, 4 G-normal, 5 M-normal.
constexpr int FONT_TEMPLATES = 6;
struct FontTemplate {
  const char* face_sjis;   // "ＭＳ ゴシック", "ＭＳ 明朝", "Terminal", "System"
  int height;
  int weight;
};
const FontTemplate& font_template(int index);   // index clamped to 0..5

// Font files named by the settings; an empty name means the installed IPA font.
struct FontFiles {
  std::string gothic;
  std::string mincho;
};

// Finds both font files, selects system font template 0 and registers the
// shutdown procedure that releases the fonts. False (with *error naming the
// missing Debian package or the unreadable file) when a font is missing;
// text is then drawn without glyphs.
bool text_init(const FontFiles& files, std::string* error);

// The message font: face 0-5 (0 G-bold, 1 M-bold, 2 G-bold, 3 M-bold,
// 4 G-normal, 5 M-normal; any other value is the default face), cell height,
// width (0 = the face's natural width), line pitch and char pitch in pixels.
// The caller passes the sizes already multiplied by 4 when anti-aliasing is on.
void set_message_font(int face, int height, int width, int line_pitch, int char_pitch);
struct MessageFont {
  int face, height, width, line_pitch, char_pitch;
};
MessageFont message_font();

// The system font by template (the `Font` setting, 0-5). The same number is
// the default message face.
void select_system_font(int template_index);
int default_font_face();

// The `UseAntiAlias` setting (its default is the environment key ANTI_USE).
void text_set_antialias(bool on);
bool text_antialias();

// Draws with the message font on the drawing target: the cell is (x, y,
// len * char pitch + 2, line pitch). fill != -1 fills the cell first;
// shadow != -1 draws the text at (x + line pitch / 9, y + line pitch / 14) in
// the shadow colour and widens the reported rectangle by that offset. Screen
// updates are held during the draw; the rectangle is reported afterwards.
void draw_text(std::string_view text, int x, int y, int32_t colour, int32_t shadow, int32_t fill);
// The same with the system font: pitch 8, cell height 20, text 2 pixels down,
// shadow offset (1, 1).
void draw_text_system(std::string_view text, int x, int y, int32_t colour, int32_t shadow, int32_t fill);
// The anti-aliased path with the message font at four times the size: the
// run's w x h pixels (w = bytes * char pitch, h = line pitch, both unscaled)
// copied into page at (x, y) through the coverage mask. Nothing when colour is -1.
void draw_text_aa(int page, std::string_view text, int x, int y, int w, int h, int32_t colour);
// One run of the message window or a label. Anti-aliasing on: nothing on an
// 8-bit page, else the shadow through draw_text_aa at (x + h / 9, y + h / 14)
// and the text at (x, y). Off: the page becomes the drawing target and
// draw_text (text, x, y, colour, shadow, -1). The caller starts the pending
// voice afterwards.
void draw_message_run(int page, std::string_view text, int x, int y, int w, int h, int32_t colour, int32_t shadow);

// Counters for tests and the benchmark.
struct TextStats {
  uint64_t aa_filters = 0;        // 4x4 down-filters run (text or font changed)
  uint64_t aa_colour_fills = 0;   // colour layer refills (colour changed)
  uint64_t glyph_misses = 0;      // characters looked up that were not cached
};
TextStats text_stats();

// Forgets the fonts, the caches and the settings (tests start fresh).
void font_reset();

}  // namespace txt
