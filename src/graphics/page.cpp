// Pages and video buffers: tables, default palette, drawing target, palette
// matching and the 0x15xx page opcodes.
#include "graphics/page.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/bind.h"
#include "core/expr.h"
#include "core/interp.h"
#include "data/env.h"
#include "graphics/blit.h"
#include "graphics/display.h"
#include "graphics/graphics_local.h"
#include "graphics/pageops.h"
#include "graphics/picture.h"
#include "platform/platform.h"
#include "services/messages.h"
#include "services/msgbox.h"
#include "services/shutdown.h"

namespace gfx {

namespace {

constexpr int HEADER_SIZE = 40;
constexpr int PALETTE_SIZE = 1024;

// The tables share one slot index: header_mem[i] and pixel_mem[i] own the memory that vbs[i] only
// points into. The cache and target pointers refer to records inside vbs, which never move.
struct State {
  VideoBuffer vbs[MAX_VIDEO_BUFFER];
  std::unique_ptr<uint8_t[]> header_mem[MAX_VIDEO_BUFFER];
  std::unique_ptr<uint8_t[]> pixel_mem[MAX_VIDEO_BUFFER];
  VideoBuffer* cache[4];
  int cache_next;
  VideoBuffer* target;
  Page pages[MAX_PAGE];
  uint32_t next_bitmap;
  // nearest_palette_index's memory of the last call.
  const uint8_t* near_palette;
  // A copy is needed since comparing the pointer alone would miss entries rewritten in place.
  uint8_t near_entries[1024];   // the palette's contents at that call
  int32_t near_colour;
  int near_result;
  bool near_valid;
  bool ready;   // the tables were reset once
};

State S;

VideoBuffer free_buffer_template() {
  VideoBuffer vb{};
  vb.id = VB_FREE_ID;
  vb.width = 640;
  vb.height = 480;
  vb.stride = 1920;
  return vb;
}

Page free_page_template() {
  Page p{};
  p.number = -1;
  return p;
}

// Frees the memory and forgets the target directly, without telling the display, so callers that
// may have live buffers run release_all_video_buffers first. next_bitmap is left alone; only
// page_reset restarts it.
void reset_tables() {
  for (int i = 0; i < MAX_VIDEO_BUFFER; i++) {
    S.vbs[i] = free_buffer_template();
    S.header_mem[i].reset();
    S.pixel_mem[i].reset();
  }
  for (auto& p : S.pages) p = free_page_template();
  for (auto& c : S.cache) c = nullptr;
  S.cache_next = 0;
  S.target = nullptr;
  S.near_valid = false;
}

// A zero-initialised page record would pass for page 0, because free records are marked by -1. The
// entry points therefore call this before they touch the tables.
void ensure_ready() {
  if (S.ready) return;
  // Set before the reset, so the work is done once even if something below came back here.
  S.ready = true;
  reset_tables();
}

void write_le16(uint8_t* p, int v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void write_le32(uint8_t* p, int32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(uint32_t(v) >> (8 * i));
}

int slot_of(const VideoBuffer* vb) { return int(vb - S.vbs); }

}  // namespace

// ---- Video buffers ----

void write_default_palette(uint8_t* pal) {
  // 6 blues, 6 reds and 7 greens make 252 entries, with index = blue + 6 * red + 36 * green in
  // level numbers. Index 100 is blue level 4, red level 4 and green level 2, stored as 204, 84,
  // 204.
  static const uint8_t L6[6] = {0, 51, 102, 153, 204, 255};
  static const uint8_t L7[7] = {0, 42, 84, 126, 168, 210, 255};
  for (int i = 0; i < 252; i++) {
    pal[4 * i + 0] = L6[i % 6];
    pal[4 * i + 1] = L7[(i / 36) % 7];
    pal[4 * i + 2] = L6[(i / 6) % 6];
    pal[4 * i + 3] = 0;
  }
  for (int i = 252; i < 255; i++) {
    pal[4 * i + 0] = pal[4 * i + 1] = pal[4 * i + 2] = 254;
    pal[4 * i + 3] = 0;
  }
  pal[4 * 255 + 0] = pal[4 * 255 + 1] = pal[4 * 255 + 2] = 255;
  pal[4 * 255 + 3] = 0;
}

// Replaces a buffer that already has this id, so an id names one record at most. Releasing first
// also frees that slot before the search for an empty one. A full table ends in an error box and
// system_exit.
int32_t create_video_buffer(int width, int height, int32_t id, int is_8bit) {
  ensure_ready();
  release_video_buffer(id);
  VideoBuffer* vb = nullptr;
  for (auto& v : S.vbs) {
    if (v.id == VB_FREE_ID) { vb = &v; break; }
  }
  if (!vb) {
    svc::MsgBoxError(svc::msg(svc::Msg::video_buffer_overflow));
    svc::system_exit(-1);
  }
  // Sizes the engine never asks for stay usable as empty surfaces.
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  int slot = slot_of(vb);
  vb->id = id;
  vb->is_display = vb->is_target = 0;
  vb->is_8bit = is_8bit ? 1 : 0;
  vb->width = width;
  vb->height = height;
  vb->stride = stride_for(width, vb->is_8bit);
  // An 8-bit buffer keeps its palette directly behind the header in the same allocation, so the
  // palette pointer is valid only as long as header_mem holds it.
  size_t hsize = vb->is_8bit ? HEADER_SIZE + PALETTE_SIZE : HEADER_SIZE;
  S.header_mem[slot].reset(new uint8_t[hsize]());
  vb->header = S.header_mem[slot].get();
  vb->palette = vb->is_8bit ? vb->header + HEADER_SIZE : nullptr;
  if (vb->palette) write_default_palette(vb->palette);
  uint8_t* h = vb->header;
  write_le32(h + 0, 40);
  write_le32(h + 4, width);
  // A negative height in a Windows bitmap header means that rows run from top to bottom.
  write_le32(h + 8, -height);
  write_le16(h + 12, 1);
  write_le16(h + 14, vb->is_8bit ? 8 : 24);
  vb->palette_changed = 1;
  size_t bytes = size_t(vb->stride) * size_t(height);
  // At least one row of slack so a zero-sized surface still has memory.
  S.pixel_mem[slot].reset(new uint8_t[bytes + 16]);
  vb->pixels = S.pixel_mem[slot].get();
  // In an 8-bit buffer 0xFF selects entry 255, which the default palette makes white; a 24-bit
  // buffer starts black.
  memset(vb->pixels, vb->is_8bit ? 0xFF : 0x00, bytes + 16);
  vb->bitmap = ++S.next_bitmap;
  // Zero is skipped when the counter wraps, so a buffer in use has a non-zero bitmap number.
  if (S.next_bitmap == 0) vb->bitmap = S.next_bitmap = 1;
  return id;
}

// The target and display references are dropped while the record is still intact, and only then is
// its memory freed. Unknown ids are ignored.
void release_video_buffer(int32_t id) {
  ensure_ready();
  if (id == VB_FREE_ID) return;
  VideoBuffer* vb = find_video_buffer(id);
  if (!vb) return;
  if (vb == S.target) S.target = nullptr;
  if (vb->is_display) display_forget(vb);
  int slot = slot_of(vb);
  S.header_mem[slot].reset();
  S.pixel_mem[slot].reset();
  *vb = free_buffer_template();
}

void release_all_video_buffers() {
  ensure_ready();
  for (auto& v : S.vbs)
    if (v.id != VB_FREE_ID) release_video_buffer(v.id);
}

// Tries four recently found records before scanning the table. Cached pointers may outlive a
// release, as slots are reused; comparing the id on each hit rejects those that now hold something
// else.
VideoBuffer* find_video_buffer(int32_t id) {
  ensure_ready();
  for (VideoBuffer* c : S.cache)
    if (c && c->id == id) return c;
  for (auto& v : S.vbs) {
    if (v.id == id) {
      S.cache[S.cache_next] = &v;
      // The four entries are replaced in turn; the mask wraps 3 back to 0.
      S.cache_next = (S.cache_next + 1) & 3;
      return &v;
    }
  }
  return nullptr;
}

VideoBuffer* video_buffer_slot(int index) {
  ensure_ready();
  if (index < 0 || index >= MAX_VIDEO_BUFFER) return nullptr;
  return &S.vbs[index];
}

// ---- Drawing target ----

int select_target(int32_t id) {
  VideoBuffer* vb = find_video_buffer(id);
  if (!vb) return 1;
  if (vb == S.target) return 0;
  if (S.target) S.target->is_target = 0;
  S.target = vb;
  vb->is_target = 1;
  return 0;
}

VideoBuffer* target_buffer() {
  ensure_ready();
  return S.target;
}

int32_t target_id() {
  ensure_ready();
  return S.target ? S.target->id : VB_FREE_ID;
}

void clear_target() {
  ensure_ready();
  if (S.target) S.target->is_target = 0;
  S.target = nullptr;
}

// ---- Pages ----

Page* find_page(int number) {
  ensure_ready();
  if (number == -1) return nullptr;   // -1 marks free records, not a page
  for (auto& p : S.pages)
    if (p.number == number) return &p;
  return nullptr;
}

VideoBuffer* page_buffer(int number) { return page_ref(number).vb; }

// A page and its video buffer are linked only by number: the buffer's id equals the page number.
// Without a page record the buffer is not looked up, so both pointers stay null.
PageRef page_ref(int number) {
  PageRef r;
  r.page = find_page(number);
  if (r.page) r.vb = find_video_buffer(number);
  return r;
}

// Sums up the three optional effects, each switched off by -1, in one flag. Call it after changing
// one of those fields.
void refresh_page_attributes(Page* p) {
  p->has_attributes = (p->transparent != -1 || p->half_key != -1 || p->multiply_page != -1) ? 1 : 0;
}

void release_page(int number) {
  Page* p = find_page(number);
  if (!p) return;
  release_video_buffer(number);
  *p = free_page_template();
  // Multiply links are stored as page numbers, so they are cut here; otherwise a page created
  // later under the same number would be picked up by them.
  for (auto& q : S.pages)
    if (q.number != -1 && q.multiply_page == number) q.multiply_page = -1;
}

// An existing page of this number is released first, which also removes other pages' multiply
// links to it. Returns false, with a script error reported, when no record is free.
bool create_page(int number, int width, int height, int truecolour) {
  ensure_ready();
  release_page(number);
  Page* p = nullptr;
  for (auto& q : S.pages) {
    if (q.number == -1) { p = &q; break; }
  }
  if (!p) {
    gfx_error(svc::Msg::page_table_full);
    return false;
  }
  p->number = number;
  p->origin_x = p->origin_y = 0;
  p->has_attributes = 0;
  p->transparent = p->half_key = p->multiply_page = -1;
  p->is_8bit = truecolour ? 0 : 1;
  create_video_buffer(width, height, number, p->is_8bit);
  return true;
}

void page_release_temporary() {
  ensure_ready();
  // release_page resets records in place and moves none, so releasing during the loop skips no
  // page.
  for (auto& p : S.pages)
    if (p.number >= PAGE_TEMPORARY_FIRST) release_page(p.number);
}

// The fill runs between lock_updates and unlock_updates, and the change is reported only after
// unlocking. A page that does not exist is ignored.
void page_fill(int page, int32_t colour) {
  VideoBuffer* vb = page_buffer(page);
  if (!vb) return;
  lock_updates();
  GRect r{0, 0, vb->width, vb->height};
  blit_fill(vb, r, colour);
  unlock_updates();
  report_change(vb, &r);
}

// ---- Palettes ----

int nearest_palette_index(const uint8_t* pal, int32_t colour) {
  if (colour_is_palette(colour)) return colour & 0xFF;
  // The same palette memory may have been rewritten since (a picture's palette,
  // palette_copy): the answer is reused only while the entries are unchanged.
  if (S.near_valid && S.near_colour == colour && S.near_palette == pal && memcmp(S.near_entries, pal, 1024) == 0)
    return S.near_result;
  // Red sits in the low byte of a colour, whereas palette entries start with blue.
  int r = colour & 0xFF, gr = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  int best = 0, best_d = 1 << 30;
  int d_of[256];
  for (int i = 0; i < 256; i++) {
    const uint8_t* e = pal + 4 * i;
    int db = std::abs(e[0] - b), dg = std::abs(e[1] - gr), dr = std::abs(e[2] - r);
    int d = db > dg ? db : dg;
    if (dr > d) d = dr;
    d_of[i] = d;
    if (d < best_d) { best_d = d; best = i; }
  }
  // A distance of 0 is an exact match, so the first such entry stands and no tie needs breaking.
  if (best_d != 0) {
    int best_sum = 1 << 30;
    for (int i = 0; i < 256; i++) {
      if (d_of[i] != best_d) continue;
      const uint8_t* e = pal + 4 * i;
      int sum = std::abs(e[0] - b) + std::abs(e[1] - gr) + std::abs(e[2] - r);
      if (sum < best_sum) { best_sum = sum; best = i; }
    }
  }
  S.near_valid = true;
  S.near_colour = colour;
  S.near_palette = pal;
  memcpy(S.near_entries, pal, 1024);
  S.near_result = best;
  return best;
}

// ---- Start-up ----

void page_system_init() {
  ensure_ready();
  release_all_video_buffers();
  reset_tables();
  int w = display_screen_width(), h = display_screen_height();
  create_page(PAGE_SCREEN, w, h, 1);
  create_page(PAGE_TRANSITION, w, h, 1);
  set_scroll_offset(0, 0);
  select_target(PAGE_SCREEN);
  select_display(PAGE_SCREEN);
}

void page_reset() {
  ensure_ready();
  release_all_video_buffers();
  reset_tables();
  gfx_clear_last_error();
  // Bitmap numbers start again from 1, unlike after page_system_init.
  S.next_bitmap = 0;
  display_reset();
  blit_use_reference(false);
}

// The frame borrows the buffer's pixel and palette memory, so it must not be used after that
// buffer is released or created anew. A null buffer gives a default frame.
plat::Frame buffer_frame(const VideoBuffer* vb) {
  plat::Frame f;
  if (!vb) return f;
  f.pixels = vb->pixels;
  f.width = vb->width;
  f.height = vb->height;
  f.stride = vb->stride;
  f.bpp = vb->is_8bit ? 8 : 24;
  f.palette = vb->palette;
  return f;
}

// ---- Page opcodes (operands already fetched) ----

void page_create(int page, int w, int h, int truecolour) {
  if (page == 0) { gfx_error(svc::Msg::page_create_zero); return; }
  if (w == 0 || h == 0) { gfx_error(svc::Msg::page_create_empty); return; }
  create_page(page, w, h, truecolour);
}

void page_release(int page) {
  if (page == 0) { gfx_error(svc::Msg::page_release_zero); return; }
  // Pages 1 to 9 are left in place without an error; release_page itself has no such limit.
  if (page >= 1 && page <= 9) return;
  release_page(page);
}

void page_set_transparencyi(int page, int colour) {
  Page* p = find_page(page);
  if (!p) { gfx_error(svc::Msg::transparency_no_page); return; }
  // Ignored without an error on a true-colour page.
  if (!p->is_8bit) return;
  p->transparent = colour;
  p->has_attributes = 1;
}

void page_set_halftransparencyi(int page, int key, int tint, int percent) {
  Page* p = find_page(page);
  if (!p) { gfx_error(svc::Msg::halftransparency_no_page); return; }
  p->half_key = key;
  p->half_tint = tint;
  p->half_percent = percent;
  refresh_page_attributes(p);
}

// Both pages must exist and the multiply page must be 8-bit; otherwise an error is reported and
// the old link is kept. The link is a page number, which release_page resets when that page goes.
void page_set_antidata(int page, int mul) {
  Page* p = find_page(page);
  if (!p) { gfx_error(svc::Msg::antidata_no_base); return; }
  Page* m = find_page(mul);
  if (!m) { gfx_error(svc::Msg::antidata_no_multiply); return; }
  if (!m->is_8bit) { gfx_error(svc::Msg::antidata_not_8bit); return; }
  p->multiply_page = mul;
  refresh_page_attributes(p);
}

// Creates a page from a picture file; returns the page's buffer or nullptr.
static VideoBuffer* create_from_file(int page, const char* name) {
  int w = 0, h = 0;
  bool truecolour = true;
  if (!picture_size(name, &w, &h, &truecolour)) {
    MORLIN_LOG(plat::LOG_GFX, "page_create_file: picture %s cannot be read",
               plat::sjis_to_utf8(name).c_str());
    // An unreadable picture still produces a page, of size 0 by 0, so later calls find the page
    // number.
    w = h = 0;
  }
  if (page == 0) { gfx_error(svc::Msg::page_create_file_zero); return nullptr; }
  if (!create_page(page, w, h, truecolour ? 1 : 0)) return nullptr;
  // draw_image is given no page, so the new page is made the target first. It remains the target
  // afterwards.
  select_target(page);
  if (w > 0 && h > 0) draw_image(name, 0, 0);
  return page_buffer(page);
}

void page_create_file(int page, const char* name) { create_from_file(page, name); }

void page_create_file_contrast(int page, const char* name, int contrast) {
  VideoBuffer* vb = create_from_file(page, name);
  // A contrast of 0 would map each value to itself. True-colour pages are left as loaded.
  if (!vb || !vb->is_8bit || contrast == 0) return;
  uint8_t table[256];
  page_contrast_table(contrast, table);
  for (int y = 0; y < vb->height; y++) {
    uint8_t* row = vb_row(vb, y);
    // Pixels here are palette indices, so the table remaps indices and leaves the palette
    // unchanged.
    for (int x = 0; x < vb->width; x++) row[x] = table[row[x]];
  }
}

int page_len_x(int page) {
  VideoBuffer* vb = page_buffer(page);
  if (!vb) { gfx_error(svc::Msg::page_len_x_no_page); return 0; }
  return vb->width;
}

int page_len_y(int page) {
  VideoBuffer* vb = page_buffer(page);
  if (!vb) { gfx_error(svc::Msg::page_len_y_no_page); return 0; }
  return vb->height;
}

// Returns 0 for no page, 1 for true colour and 2 for 8-bit.
int page_check(int page) {
  Page* p = find_page(page);
  if (!p) return 0;
  return p->is_8bit ? 2 : 1;
}

// Bit 24 marks the value as a palette index, above the three colour bytes: index 5 becomes
// 0x01000005.
int32_t palette_color(int32_t index) { return index | 0x01000000; }

// Scales the distance from 128 by (c + 128) / 128 and clamps to 0..255. With c = 64, 192 becomes
// 96 + 128 = 224, and 0 becomes -192 + 128 = -64, stored as 0.
void page_contrast_table(int c, uint8_t table[256]) {
  for (int i = 0; i < 256; i++) {
    int v = (c + 128) * (i - 128) / 128 + 128;   // C++ division truncates toward zero
    table[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

// Returns the first of 16 consecutive unused page numbers, starting at a multiple of 16. Nothing
// is reserved: until a page is created in the block, a later call may return it again.
int page_free_number() {
  for (;;) {
    int r = std::rand() & 0x7FFFFFFF;
    // The start lies between 0x7800000 and 0x78270F0, which fits an int.
    int n = ((r % 10000) + 0x780000) * 16;
    bool used = false;
    for (int i = 0; i < 16 && !used; i++) used = find_page(n + i) != nullptr;
    if (!used) return n;
  }
}

// bind connects opcodes that act on pages, while bind_builtin connects the functions that return a
// value.
void page_register_opcodes() {
  core::bind<&page_create>(core::Op::page_create);
  core::bind<&page_release>(core::Op::page_release);
  core::bind<&page_set_transparencyi>(core::Op::page_set_transparencyi);
  core::bind<&page_set_halftransparencyi>(core::Op::page_set_halftransparencyi);
  core::bind<&page_set_antidata>(core::Op::page_set_antidata);
  core::bind<&page_create_file>(core::Op::page_create_file);
  core::bind<&page_create_file_contrast>(core::Op::page_create_file_contrast);
  core::bind_builtin<&page_len_x>(core::Bi::page_len_x);
  core::bind_builtin<&page_len_y>(core::Bi::page_len_y);
  core::bind_builtin<&page_free_number>(core::Bi::page_free_number);
  core::bind_builtin<&page_check>(core::Bi::page_check);
  core::bind_builtin<&colour_rgb>(core::Bi::rgb);
  core::bind_builtin<&palette_color>(core::Bi::palette_color);
}

}  // namespace gfx
