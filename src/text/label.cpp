// Label text (see label.h).
#include "text/label.h"

#include <algorithm>
#include <cstdio>

#include "core/bind.h"
#include "graphics/display.h"
#include "graphics/page.h"
#include "graphics/sprite.h"
#include "text/font.h"
#include "text/message.h"

namespace txt {

namespace {

constexpr int RING_SIZE = 16;

struct Label {
  int face = -1;
  int height = 16;
  int width = 9;          // pitch + 1
  int line_height = 16;   // = height
  int pitch = 8;          // pixels per byte
  int32_t colour = 0xFFFFFF;
  int32_t shadow = -1;
  int page = 0;
  int x = 0, y = 0;
};

// font_changed starts true so that the first label makes its font. The ring slots start as default
// labels, which is what a pop without a push restores.
struct State {
  Label label;
  bool font_changed = true;
  bool font_antialias = false;   // anti-aliasing when the label's font was made
  Label ring[RING_SIZE];
  int ring_index = 0;
};

State S;

// Positions and sizes come from scripts as full 32-bit values, so sums and products are formed in
// 64 bits and brought back into range here.
int clamp_int(int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

void label_font(int32_t height, int32_t pitch, int32_t face) {
  // A pitch of -1 means half the height: height 24 gives pitch 12 and width 13. The font itself is
  // only made by the next label_text.
  if (pitch == -1) pitch = height / 2;
  Label& l = S.label;
  l.height = l.line_height = height;
  l.pitch = pitch;
  l.width = clamp_int(int64_t(pitch) + 1);
  l.face = face;
  S.font_changed = true;
}

void label_pos(int32_t page, int32_t x, int32_t y) {
  S.label.page = page;
  S.label.x = x;
  S.label.y = y;
}

void label_color(int32_t colour, int32_t shadow) {
  S.label.colour = colour;
  S.label.shadow = shadow;
}

void label_text_op(const char* text) { label_text(text); }

// LABEL_NUMBER: "%d", with a field width (zero-padded when asked) when digits is not 0.
void label_number(int32_t value, int32_t digits, int32_t zero_pad) {
  char text[64];
  // A negative width aligns left and switches zero padding off. Value 42 with digits 5 gives
  // "00042" when padded with zeros, and with digits -5 gives "42" followed by three spaces.
  if (digits != 0) {
    // A width the format could not hold is clamped: the label is a line of text.
    const int width = std::clamp(digits, -40, 40);
    std::snprintf(text, sizeof text, zero_pad ? "%0*d" : "%*d", width, value);
  } else {
    std::snprintf(text, sizeof text, "%d", value);
  }
  label_text(text);
}

void label_push() {
  // Saves font, colours, page and position together. The ring holds 16 labels, so a seventeenth
  // push without a pop overwrites the oldest.
  S.ring[S.ring_index] = S.label;
  S.ring_index = (S.ring_index + 1) % RING_SIZE;
}

void label_pop() {
  // Adding RING_SIZE - 1 steps back without a negative remainder: index 0 becomes 15.
  S.ring_index = (S.ring_index + RING_SIZE - 1) % RING_SIZE;
  S.label = S.ring[S.ring_index];
  S.font_changed = true;
}

}  // namespace

void label_text(std::string_view text) {
  const Label& l = S.label;
  // Switching anti-aliasing needs a new font too, since its sizes depend on that setting.
  if (S.font_changed || S.font_antialias != text_antialias()) {
    make_message_font(l.face, l.height, l.width, l.line_height, l.pitch);
    S.font_changed = false;
    S.font_antialias = text_antialias();
  }
  const gfx::Page* page = gfx::find_page(l.page);
  const gfx::VideoBuffer* vb = gfx::page_buffer(l.page);
  const int w = clamp_int(int64_t(text.size()) * l.pitch);
  const bool centre_x = l.x == LABEL_CENTRED;
  int x = l.x, y = l.y;
  // Centring is worked out at each draw from the current page: 10 bytes at pitch 8 on a page 640
  // wide start at (640 - 80) / 2 = 280. Without a buffer the position is 0.
  if (centre_x) x = vb ? clamp_int((int64_t(vb->width) - w) / 2) : 0;
  if (l.y == LABEL_CENTRED) y = vb ? clamp_int((int64_t(vb->height) - l.line_height) / 2) : 0;
  gfx::lock_updates();
  draw_message_run(l.page, text, x, y, w, l.line_height, l.colour, l.shadow);
  // The same run goes to the page's multiply page in colour 0, shadow included, so both pages
  // carry the text at the same place.
  if (page && page->multiply_page >= 0) draw_message_run(page->multiply_page, text, x, y, w, l.line_height, 0, 0);
  gfx::unlock_updates();
  gfx::notify_page_change(l.page, x, y, clamp_int(int64_t(w) + 2), l.line_height);
  // The pen moves on, so the next label continues on the same line. A centred x keeps its marker
  // and the next text is centred afresh.
  if (!centre_x) S.label.x = clamp_int(int64_t(l.x) + w);
  // The renderer's font is the label's now.
  msg_font_touched();
}

void label_font_touched() { S.font_changed = true; }

void label_reset() { S = State{}; }

void label_register_opcodes() {
  using core::Op;
  core::bind<&label_font>(Op::LABEL_FONT);
  core::bind<&label_pos>(Op::LABEL_POS);
  core::bind<&label_color>(Op::LABEL_COLOR);
  core::bind<&label_text_op>(Op::LABEL_TEXT);
  core::bind<&label_number>(Op::LABEL_NUMBER);
  core::bind<&label_push>(Op::LABEL_PUSH);
  core::bind<&label_pop>(Op::LABEL_POP);
}

}  // namespace txt
