// Fuzz target: text drawing and line breaking on arbitrary Shift-JIS bytes.
// The first bytes choose the message font (face, sizes and pitches, some of
// them zero or negative), anti-aliasing, the target page (24- or 8-bit), the
// position and the colours; the rest is the text, drawn as a run, with the
// system font, and laid out through the line-breaking rules into a window
// whose runs are drawn the same way. Nothing may crash or read or write
// outside a page.
#include <algorithm>
#include <cstddef>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/engine.h"
#include "graphics/display.h"
#include "graphics/page.h"
#include "platform/platform.h"
#include "text/font.h"
#include "text/linebreak.h"
#include "ui/window.h"

namespace {

constexpr int SW = 160, SH = 64;

bool setup() {
  std::string error;
  if (!plat::init(plat::headless_backend(), plat::Options{}, &error)) return false;
  ui::window_reset();
  ui::window_set_geometry(SW, SH);
  plat::window_create(SW, SH, "");
  plat::set_window_proc(ui::MainWndProc);
  app::engine_reset_for_tests();
  gfx::display_set_screen_size(SW, SH);
  gfx::page_system_init();
  gfx::create_page(20, SW, SH, 1);
  gfx::create_page(21, SW, SH, 0);
  txt::text_init(txt::FontFiles{}, &error);   // without the fonts the paths run with no glyphs
  return true;
}

struct Window {
  int page;
  int y;
  int line_pitch;
  int32_t colour, shadow;
};

void draw_run(void* ctx, txt::LayoutState* st, std::string_view run) {
  auto* w = static_cast<Window*>(ctx);
  const int width = int(run.size()) * st->char_pitch;
  txt::draw_message_run(w->page, run, st->x, w->y, width, w->line_pitch, w->colour, w->shadow);
  st->x = int(std::clamp<int64_t>(int64_t(st->x) + width, INT32_MIN / 2, INT32_MAX / 2));
}
void newline(void* ctx, txt::LayoutState* st) {
  auto* w = static_cast<Window*>(ctx);
  w->y = (w->y > SH || w->y < -SH) ? 0 : w->y + w->line_pitch;
  st->x = st->left;
  txt::set_last_char(st, "");
}
void macro(void*, txt::LayoutState*, int index, std::string* replacement) {
  *replacement = std::string(size_t(index % 18), '\x82');   // lead bytes without trail bytes
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = setup();
  if (!ready || size < 12) return 0;
  const uint8_t* p = data;
  const int face = int8_t(p[0]) % 8;
  const bool aa = p[1] & 1, eight_bit = p[1] & 2, shadow_on = p[1] & 4;
  int height = int(p[2] % 72) - 6;
  int width = int(p[3] % 40) - 2;
  int line_pitch = int(p[4] % 90) - 5;
  int char_pitch = int8_t(p[5]) / 4;
  // Mostly near the page, sometimes near the ends of int.
  const int x = int(int8_t(p[6])) * ((p[6] & 1) ? 16777216 : 2);
  const int y = int(int8_t(p[7])) * ((p[7] & 1) ? 16777216 : 1);
  const int32_t colour = (p[8] & 0x80) ? int32_t(0x01000000 | p[9]) : int32_t(p[9]) * 0x010101;
  const int32_t shadow = shadow_on ? int32_t(p[10]) << 8 : -1;
  const int window_width = p[11];
  std::string_view text(reinterpret_cast<const char*>(p + 12), std::min<size_t>(size - 12, 400));

  txt::text_set_antialias(aa);
  const int scale = aa ? 4 : 1;
  txt::set_message_font(face, height * scale, width * scale, line_pitch * scale, char_pitch * scale);
  const int page = eight_bit ? 21 : 20;
  gfx::select_target(page);
  txt::draw_message_run(page, text, x, y, int(text.size()) * char_pitch, line_pitch, colour, shadow);
  txt::select_system_font(p[0] % 6);
  txt::draw_text_system(text.substr(0, 64), x, y, colour, shadow, (p[1] & 8) ? colour : -1);

  // The layout with keywords cut from the text itself.
  std::vector<std::string> keywords;
  for (size_t i = 0; i + 3 <= text.size() && keywords.size() < 4; i += 7) keywords.emplace_back(text.substr(i, 1 + i % 3));
  txt::LayoutConfig cfg;
  cfg.autocrlf = p[1] & 16;
  cfg.not_kaigyou = p[1] & 32;
  cfg.autoenterspc = !(p[1] & 64);
  cfg.autodelkakko = p[1] & 128;
  cfg.autodelkakko2 = p[0] & 1;
  cfg.spaceindent = p[0] & 2;
  txt::LayoutState st;
  st.left = x;
  st.width = window_width;
  st.x = x;
  st.char_pitch = char_pitch;
  Window w{page, y, line_pitch, colour, shadow};
  txt::LayoutHost host{&w, draw_run, newline, macro, keywords};
  txt::layout_item(text, cfg, &st, host);
  if (txt::end_of_line_breaks(&st, cfg)) newline(&w, &st);
  txt::layout_item(txt::skip_indent_spaces(text), cfg, &st, host);
  return 0;
}
