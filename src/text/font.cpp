// Text rendering on the platform's font service. Glyphs are kept as runs of
// set pixels per row, so drawing a character is a few short fills; each font
// (template, size, weight) keeps its own table of them, and switching the
// message font between sizes keeps the glyphs of both.
#include "text/font.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "services/shutdown.h"
#include "graphics/blit.h"
#include "graphics/display.h"
#include "graphics/page.h"
#include "graphics/pageops.h"
#include "platform/font.h"
#include "platform/log.h"
#include "platform/textconv.h"

namespace txt {

namespace {

// "ＭＳ ゴシック", "ＭＳ 明朝"
constexpr char FACE_GOTHIC[] = "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e";
constexpr char FACE_MINCHO[] = "\x82\x6c\x82\x72 \x96\xbe\x92\xa9";

constexpr FontTemplate TEMPLATES[FONT_TEMPLATES] = {
    {FACE_GOTHIC, 16, 700}, {FACE_MINCHO, 16, 700}, {"Terminal", 18, 700},
    {"System", 18, 700},    {FACE_GOTHIC, 16, 400}, {FACE_MINCHO, 16, 400},
};
// Message face number -> template: faces 2 and 3 are the bold Gothic and
// Mincho again, never Terminal or System.
constexpr int FACE_TEMPLATE[6] = {0, 1, 0, 1, 4, 5};

constexpr int SYSTEM_PITCH = 8;
constexpr int SYSTEM_CELL_HEIGHT = 20;
constexpr int SYSTEM_TEXT_DROP = (20 - 16) / 2;

constexpr int MAX_CACHED_FONTS = 8;
constexpr int MAX_GLYPHS_PER_FONT = 2048;   // a full table is emptied and filled again

// 0x5C is the yen sign in the Japanese system fonts these titles were made with.
constexpr char32_t YEN_SIGN = 0x00A5;
// A two-byte character the converter rejects shows the code page's default
// character, as the system's own conversion does; a rejected single byte
// (0x80, 0xA0, 0xFD-0xFF, a lead byte at the end) shows nothing.
constexpr char32_t DEFAULT_CHAR = 0x30FB;   // ・

struct Span {
  int16_t x, len;   // from the glyph's left edge
};

struct CachedGlyph {
  int16_t left = 0, top = 0;
  int32_t rows = 0;
  uint32_t row_base = 0;   // rows + 1 entries of FontSlot::row_start
};

struct FontKey {
  plat::FontFamily family = plat::FontFamily::Gothic;
  int height = 0, width = 0, weight = 0;
  bool operator==(const FontKey&) const = default;
};

struct FontSlot {
  bool used = false;
  FontKey key;
  plat::FontId id = 0;
  uint64_t last_use = 0;
  // Glyph index + 1 by character code (a byte, or lead << 8 | trail); 0 = not cached.
  std::vector<uint16_t> lookup;
  std::vector<CachedGlyph> glyphs;
  std::vector<uint32_t> row_start;   // offsets into spans
  std::vector<Span> spans;
};

struct State {
  bool paths_tried = false;
  FontFiles files;
  std::string paths[2];          // by family; empty when missing
  std::string path_error;
  bool shutdown_registered = false;

  MessageFont msg{0, 16, 0, 20, 8};
  int system_template = 0;
  bool antialias = false;
  // Font objects in use (-1 = create on first use).
  int msg_slot = -1;
  int sys_slot = -1;
  uint64_t font_generation = 1;   // bumped whenever the message font changes

  FontSlot fonts[MAX_CACHED_FONTS];
  uint64_t use_clock = 0;

  // The anti-aliasing caches.
  int aa_height = -1;
  uint32_t aa_bitmaps[3] = {0, 0, 0};   // pages 2, 3, 4 as created here
  bool aa_text_valid = false;
  std::string aa_text;
  uint64_t aa_text_generation = 0;
  int aa_text_width = 0;
  bool aa_colour_valid = false;
  int32_t aa_colour = 0;

  TextStats stats;
};

State S;

// ---- Fonts ----

void resolve_paths() {
  if (S.paths_tried) return;
  S.paths_tried = true;
  S.path_error.clear();
  for (int f = 0; f < 2; f++) {
    auto family = f ? plat::FontFamily::Mincho : plat::FontFamily::Gothic;
    std::string err;
    if (!plat::font_find(family, f ? S.files.mincho : S.files.gothic, &S.paths[f], &err)) {
      S.paths[f].clear();
      if (!S.path_error.empty()) S.path_error += "; ";
      S.path_error += err;
    }
  }
  if (!S.path_error.empty()) MORLIN_LOG(plat::LOG_TEXT, "fonts: %s", S.path_error.c_str());
}

void clear_glyphs(FontSlot& f) {
  std::fill(f.lookup.begin(), f.lookup.end(), uint16_t(0));
  f.glyphs.clear();
  f.row_start.clear();
  f.spans.clear();
}

void drop_font(FontSlot& f) {
  if (f.id) plat::font_release(f.id);
  f = FontSlot{};
}

// The cached font for a key, created when missing (-1 when it cannot be).
int font_slot(const FontKey& key) {
  S.use_clock++;
  for (int i = 0; i < MAX_CACHED_FONTS; i++)
    if (S.fonts[i].used && S.fonts[i].key == key) {
      S.fonts[i].last_use = S.use_clock;
      return S.fonts[i].id ? i : -1;
    }
  // The least recently used slot that is neither of the two fonts in use.
  int victim = -1;
  for (int i = 0; i < MAX_CACHED_FONTS; i++) {
    if (i == S.msg_slot || i == S.sys_slot) continue;
    if (!S.fonts[i].used) { victim = i; break; }
    if (victim < 0 || S.fonts[i].last_use < S.fonts[victim].last_use) victim = i;
  }
  FontSlot& f = S.fonts[victim];
  drop_font(f);
  f.used = true;
  f.key = key;
  f.last_use = S.use_clock;
  resolve_paths();
  const std::string& path = S.paths[key.family == plat::FontFamily::Mincho ? 1 : 0];
  if (path.empty()) return -1;   // remembered as a slot without a font: no retry per run
  std::string err;
  f.id = plat::font_create(plat::FontSpec{path, key.height, key.width, key.weight}, &err);
  if (!f.id) {
    plat::log_once(plat::LOG_TEXT, uint32_t(key.height) * 4096u + uint32_t(key.width), "font %s at %d x %d: %s",
                   path.c_str(), key.height, key.width, err.c_str());
    return -1;
  }
  f.lookup.assign(65536, 0);
  return victim;
}

FontKey key_for(int template_index, int height, int width) {
  const FontTemplate& t = TEMPLATES[template_index];
  return FontKey{plat::font_family_of(t.face_sjis), height, width, t.weight};
}

int message_face_template(int face) {
  if (face < 0 || face > 5) face = S.system_template;
  return FACE_TEMPLATE[face];
}

FontSlot* message_font_slot() {
  if (S.msg_slot < 0) S.msg_slot = font_slot(key_for(message_face_template(S.msg.face), S.msg.height, S.msg.width));
  return S.msg_slot >= 0 ? &S.fonts[S.msg_slot] : nullptr;
}

FontSlot* system_font_slot() {
  if (S.sys_slot < 0) {
    const FontTemplate& t = TEMPLATES[S.system_template];
    S.sys_slot = font_slot(key_for(S.system_template, t.height, 0));
  }
  return S.sys_slot >= 0 ? &S.fonts[S.sys_slot] : nullptr;
}

// Both font objects are made again on next use.
void forget_font_objects() {
  S.msg_slot = -1;
  S.sys_slot = -1;
}

// ---- Glyphs ----

char32_t code_point(uint32_t code) {
  char bytes[2];
  std::string_view one;
  if (code > 0xFF) {
    bytes[0] = char(code >> 8);
    bytes[1] = char(code & 0xFF);
    one = std::string_view(bytes, 2);
  } else {
    if (code == 0x5C) return YEN_SIGN;
    bytes[0] = char(code);
    one = std::string_view(bytes, 1);
  }
  char32_t cp = 0;
  if (plat::sjis_decode_char(one, &cp)) return cp;
  return code > 0xFF ? DEFAULT_CHAR : 0;
}

const CachedGlyph* glyph(FontSlot& f, uint32_t code) {
  uint16_t slot = f.lookup[code];
  if (slot) return &f.glyphs[slot - 1];
  S.stats.glyph_misses++;
  if (f.glyphs.size() >= MAX_GLYPHS_PER_FONT) clear_glyphs(f);
  CachedGlyph g;
  g.row_base = uint32_t(f.row_start.size());
  char32_t cp = code_point(code);
  plat::Glyph bm;
  if (cp && plat::font_glyph(f.id, cp, plat::GlyphMode::Mono, &bm) && bm.present && bm.width > 0 && bm.rows > 0 &&
      bm.width < 32768) {
    g.left = int16_t(std::clamp(bm.left, -32768, 32767));
    g.top = int16_t(std::clamp(bm.top, -32768, 32767));
    g.rows = bm.rows;
    for (int y = 0; y < bm.rows; y++) {
      f.row_start.push_back(uint32_t(f.spans.size()));
      const uint8_t* row = bm.coverage.data() + size_t(y) * bm.width;
      for (int x = 0; x < bm.width;) {
        if (!row[x]) { x++; continue; }
        int x0 = x;
        while (x < bm.width && row[x]) x++;
        f.spans.push_back(Span{int16_t(x0), int16_t(x - x0)});
      }
    }
  }
  f.row_start.push_back(uint32_t(f.spans.size()));
  f.glyphs.push_back(g);
  f.lookup[code] = uint16_t(f.glyphs.size());
  return &f.glyphs.back();
}

// The ink of one draw: a palette index on 8-bit buffers, the colour's bytes on 24-bit ones.
struct Ink {
  uint8_t index;
  uint8_t b, g, r;
};

Ink ink_for(gfx::VideoBuffer* vb, int32_t colour) {
  Ink ink{};
  if (vb->is_8bit) {
    ink.index = uint8_t(gfx::nearest_palette_index(vb->palette, colour));
  } else {
    ink.r = uint8_t(colour);
    ink.g = uint8_t(colour >> 8);
    ink.b = uint8_t(colour >> 16);
  }
  return ink;
}

void fill_span(gfx::VideoBuffer* vb, uint8_t* row, int x0, int n, const Ink& ink) {
  if (vb->is_8bit) {
    std::memset(row + x0, ink.index, size_t(n));
    return;
  }
  uint8_t* p = row + 3 * x0;
  for (int i = 0; i < n; i++, p += 3) {
    p[0] = ink.b;
    p[1] = ink.g;
    p[2] = ink.r;
  }
}

void draw_glyph(gfx::VideoBuffer* vb, const FontSlot& f, const CachedGlyph& g, int64_t gx, int64_t gy, const Ink& ink) {
  const int64_t top = gy + g.top;
  const int64_t left = gx + g.left;
  if (top >= vb->height || top + g.rows <= 0 || left >= vb->width) return;
  const int r0 = top < 0 ? int(-top) : 0;
  const int r1 = int(std::min<int64_t>(g.rows, vb->height - top));
  for (int r = r0; r < r1; r++) {
    uint8_t* row = gfx::vb_row(vb, int(top + r));
    const uint32_t s0 = f.row_start[g.row_base + r], s1 = f.row_start[g.row_base + r + 1];
    for (uint32_t s = s0; s < s1; s++) {
      int64_t x0 = left + f.spans[s].x, x1 = x0 + f.spans[s].len;
      if (x0 < 0) x0 = 0;
      if (x1 > vb->width) x1 = vb->width;
      if (x1 > x0) fill_span(vb, row, int(x0), int(x1 - x0), ink);
    }
  }
}

// Draws every character of text with the pen starting at (x, y), each byte
// advancing it by pitch (no clipping but the buffer's edges).
void render(gfx::VideoBuffer* vb, FontSlot* f, std::string_view text, int64_t x, int64_t y, int pitch, int32_t colour) {
  if (!f) return;
  const Ink ink = ink_for(vb, colour);
  int64_t pen = x;
  for (size_t i = 0; i < text.size();) {
    const uint8_t c = uint8_t(text[i]);
    uint32_t code = c;
    size_t n = 1;
    if (plat::sjis_lead(c) && i + 1 < text.size()) {
      code = uint32_t(c) << 8 | uint8_t(text[i + 1]);
      n = 2;
    }
    const CachedGlyph* g = glyph(*f, code);
    if (g->rows) draw_glyph(vb, *f, *g, pen, y, ink);
    pen += int64_t(n) * pitch;
    i += n;
  }
}

int clamp_int(int64_t v) {
  constexpr int64_t LIM = int64_t(1) << 29;   // sums of two such values stay inside int
  return int(std::clamp(v, -LIM, LIM));
}

// The cell of a text, fill, shadow, text, then the change report.
void draw_cell_text(FontSlot* f, std::string_view text, int x, int y, int pitch, int cell_h, int drop,
                    int shadow_dx, int shadow_dy, int32_t colour, int32_t shadow, int32_t fill) {
  gfx::VideoBuffer* vb = gfx::target_buffer();
  if (!vb) return;
  if (vb->is_8bit) vb->palette_changed = 0;   // the palette is read afresh by every draw
  gfx::GRect cell{x, y, clamp_int(int64_t(text.size()) * pitch + 2), cell_h};
  gfx::lock_updates();
  if (fill != gfx::COLOUR_NONE) gfx::blit_fill(vb, cell, fill);
  if (shadow != gfx::COLOUR_NONE) {
    render(vb, f, text, int64_t(x) + shadow_dx, int64_t(y) + drop + shadow_dy, pitch, shadow);
    cell.w = clamp_int(int64_t(cell.w) + shadow_dx);
    cell.h = clamp_int(int64_t(cell.h) + shadow_dy);
  }
  render(vb, f, text, x, int64_t(y) + drop, pitch, colour);
  gfx::unlock_updates();
  gfx::report_change(vb, &cell);
}

// ---- Anti-aliasing ----

void write_grey_ramp(gfx::VideoBuffer* vb) {
  for (int i = 0; i < 256; i++) {
    uint8_t* e = vb->palette + 4 * i;
    e[0] = e[1] = e[2] = uint8_t(i);
    e[3] = 0;
  }
  mark_palette_changed(vb, false);
}

bool aa_pages_current() {
  for (int i = 0; i < 3; i++) {
    gfx::VideoBuffer* vb = gfx::page_buffer(PAGE_AA_CANVAS + i);
    if (!vb || vb->bitmap != S.aa_bitmaps[i]) return false;
  }
  return true;
}

bool make_aa_pages(int h) {
  const int sw = gfx::display_screen_width();
  S.aa_height = -1;
  if (!gfx::create_page(PAGE_AA_CANVAS, 4 * sw, 4 * h, 0) || !gfx::create_page(PAGE_AA_MASK, sw, h, 0) ||
      !gfx::create_page(PAGE_AA_COLOUR, sw, h, 1))
    return false;
  write_grey_ramp(gfx::page_buffer(PAGE_AA_CANVAS));
  write_grey_ramp(gfx::page_buffer(PAGE_AA_MASK));
  gfx::Page* colour = gfx::find_page(PAGE_AA_COLOUR);
  colour->multiply_page = PAGE_AA_MASK;
  gfx::refresh_page_attributes(colour);
  for (int i = 0; i < 3; i++) S.aa_bitmaps[i] = gfx::page_buffer(PAGE_AA_CANVAS + i)->bitmap;
  S.aa_height = h;
  S.aa_colour_valid = false;
  S.aa_text_valid = false;
  return true;
}

// 4x4 blocks of the canvas into mask bytes: the four centre samples count
// twice, the twelve border samples once, the sum divided by 20. White (255)
// is no ink, 0 full ink.
void filter_canvas(const gfx::VideoBuffer* canvas, gfx::VideoBuffer* mask, int w, int h) {
  w = std::min({w, mask->width, canvas->width / 4});
  h = std::min({h, mask->height, canvas->height / 4});
  for (int i = 0; i < h; i++) {
    const uint8_t* r0 = gfx::vb_row(canvas, 4 * i);
    const uint8_t* r1 = r0 + canvas->stride;
    const uint8_t* r2 = r1 + canvas->stride;
    const uint8_t* r3 = r2 + canvas->stride;
    uint8_t* out = gfx::vb_row(mask, i);
    for (int j = 0; j < w; j++) {
      const int k = 4 * j;
      uint32_t a, b, c, d;
      std::memcpy(&a, r0 + k, 4);
      std::memcpy(&b, r1 + k, 4);
      std::memcpy(&c, r2 + k, 4);
      std::memcpy(&d, r3 + k, 4);
      if ((a & b & c & d) == 0xFFFFFFFFu) {   // the common case: no ink in the block
        out[j] = 255;
        continue;
      }
      const int border = r0[k] + r0[k + 1] + r0[k + 2] + r0[k + 3] + r3[k] + r3[k + 1] + r3[k + 2] + r3[k + 3] +
                         r1[k] + r1[k + 3] + r2[k] + r2[k + 3];
      const int centre = r1[k + 1] + r1[k + 2] + r2[k + 1] + r2[k + 2];
      out[j] = uint8_t((border + 2 * centre) / 20);
    }
  }
}

}  // namespace

// ---- Interfaces ----

const FontTemplate& font_template(int index) { return TEMPLATES[std::clamp(index, 0, FONT_TEMPLATES - 1)]; }

bool text_init(const FontFiles& files, std::string* error) {
  for (auto& f : S.fonts) drop_font(f);
  S.files = files;
  S.paths_tried = false;
  resolve_paths();
  select_system_font(0);
  if (!S.shutdown_registered) {
    svc::AddSystemEnd([] {
      for (auto& f : S.fonts) drop_font(f);
      forget_font_objects();
      plat::font_shutdown();
    });
    S.shutdown_registered = true;
  }
  if (!S.path_error.empty()) {
    if (error) *error = S.path_error;
    return false;
  }
  return true;
}

void set_message_font(int face, int height, int width, int line_pitch, int char_pitch) {
  S.msg = MessageFont{face, height, width, line_pitch, char_pitch};
  forget_font_objects();
  S.font_generation++;
}

MessageFont message_font() { return S.msg; }

void select_system_font(int template_index) {
  S.system_template = std::clamp(template_index, 0, FONT_TEMPLATES - 1);
  forget_font_objects();
  S.font_generation++;
}

int default_font_face() { return S.system_template; }

void text_set_antialias(bool on) { S.antialias = on; }
bool text_antialias() { return S.antialias; }

void draw_text(std::string_view text, int x, int y, int32_t colour, int32_t shadow, int32_t fill) {
  const int lp = S.msg.line_pitch;
  draw_cell_text(message_font_slot(), text, x, y, S.msg.char_pitch, lp, 0, lp / 9, lp / 14, colour, shadow, fill);
}

void draw_text_system(std::string_view text, int x, int y, int32_t colour, int32_t shadow, int32_t fill) {
  draw_cell_text(system_font_slot(), text, x, y, SYSTEM_PITCH, SYSTEM_CELL_HEIGHT, SYSTEM_TEXT_DROP, 1, 1, colour,
                 shadow, fill);
}

void draw_text_aa(int page, std::string_view text, int x, int y, int w, int h, int32_t colour) {
  if (colour == gfx::COLOUR_NONE) return;
  if (h <= 0 || w <= 0 || h > MAX_AA_LINE_HEIGHT || !gfx::page_buffer(page)) return;
  // 1. The work pages for this line height.
  if ((h != S.aa_height || !aa_pages_current()) && !make_aa_pages(h)) return;
  w = std::min(w, gfx::display_screen_width());
  // 2. The coverage mask, only when the text (or the font it is drawn in) changed.
  if (!S.aa_text_valid || S.aa_text != text || S.aa_text_generation != S.font_generation || S.aa_text_width != w) {
    S.aa_text_valid = true;
    S.aa_text.assign(text);
    S.aa_text_generation = S.font_generation;
    S.aa_text_width = w;
    gfx::select_target(PAGE_AA_CANVAS);
    gfx::VideoBuffer* canvas = gfx::page_buffer(PAGE_AA_CANVAS);
    gfx::blit_fill(canvas, gfx::GRect{0, 0, 4 * w, canvas->height}, gfx::colour_rgb(255, 255, 255));
    // Four passes half an output pixel apart thicken the strokes.
    static constexpr int OFFSETS[4][2] = {{0, 0}, {2, 2}, {0, 2}, {2, 0}};
    for (const auto& o : OFFSETS) draw_text(text, o[0], o[1], 0, gfx::COLOUR_NONE, gfx::COLOUR_NONE);
    filter_canvas(canvas, gfx::page_buffer(PAGE_AA_MASK), w, h);
    S.stats.aa_filters++;
  }
  // 3. The colour layer, only when the colour changed.
  if (!S.aa_colour_valid || S.aa_colour != colour) {
    S.aa_colour_valid = true;
    S.aa_colour = colour;
    gfx::VideoBuffer* layer = gfx::page_buffer(PAGE_AA_COLOUR);
    gfx::lock_updates();
    gfx::blit_fill(layer, gfx::GRect{0, 0, layer->width, layer->height}, colour);
    gfx::unlock_updates();
    S.stats.aa_colour_fills++;
  }
  // 4. The colour through the mask: 0 = the colour, 255 = the page unchanged.
  gfx::multiply_copy(gfx::page_ref(PAGE_AA_COLOUR), gfx::GRect{0, 0, w, h}, gfx::page_ref(page), x, y, 0);
}

void draw_message_run(int page, std::string_view text, int x, int y, int w, int h, int32_t colour, int32_t shadow) {
  if (S.antialias) {
    const gfx::Page* p = gfx::find_page(page);
    if (!p || p->is_8bit) return;
    draw_text_aa(page, text, clamp_int(int64_t(x) + h / 9), clamp_int(int64_t(y) + h / 14), w, h, shadow);
    draw_text_aa(page, text, x, y, w, h, colour);
    return;
  }
  if (gfx::select_target(page) != 0) return;
  draw_text(text, x, y, colour, shadow, gfx::COLOUR_NONE);
}

TextStats text_stats() { return S.stats; }

void font_reset() {
  for (auto& f : S.fonts) drop_font(f);
  const bool registered = S.shutdown_registered;
  S = State{};
  S.shutdown_registered = registered;
}

}  // namespace txt
