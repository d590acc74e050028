// The sprite compositor: records, their ordering, the tick that advances
// moves, fades and animations, and the recomposition of marked screen cells
// from the background page and the visible sprites.
#include "graphics/sprite_compose.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "graphics/blit.h"
#include "graphics/display.h"
#include "graphics/graphics_local.h"
#include "graphics/pageops.h"

namespace gfx {

namespace {

// The one state behind the module's functions. Records sit without gaps in table[0..used-1], and
// their order is the drawing order, so adding, removing and reordering must keep them packed. The
// two tick flags decide whether a recomposition draws at once or only marks cells, and dirty
// carries those marks from compose_tick_begin to compose_tick_end.
struct State {
  Sprite table[SPRITE_MAX];
  int used = 0;   // records 0 .. used-1 are in use, the rest free
  char draw_cb[SPRITE_DRAW_CALLBACKS][SPRITE_DRAW_CALLBACK_CHARS + 1] = {};
  bool dirty[SPRITE_GRID][SPRITE_GRID] = {};   // [row][column]
  bool in_tick = false;
  bool in_callbacks = false;   // the tick is calling the draw callbacks
  // Needed beside last_tick because 0 is a valid clock value: without it the first unforced tick
  // at a clock of 0 to 11 would be refused.
  bool ticked = false;
  uint32_t last_tick = 0;
  uint32_t ticks = 0;
};

State st;

// Stands for "everything": compose_recompose cuts it to the page's size, and mark limits it to the
// last cell.
const GRect WHOLE_SCREEN{0, 0, 9999, 9999};

int screen_w() { return display_screen_width(); }
int screen_h() { return display_screen_height(); }
// At least 1, because mark divides by the cell size and a screen under 16 pixels would give 0.
int cell_w() { return std::max(1, screen_w() / SPRITE_GRID); }
int cell_h() { return std::max(1, screen_h() / SPRITE_GRID); }

// Numbers are unique in the table, since compose_create reuses the record it finds. The index,
// like the pointer from find, holds only until a record is removed or moved.
int index_of(int n) {
  for (int i = 0; i < st.used; i++)
    if (st.table[i].number == n) return i;
  return -1;
}

Sprite* find(int n) {
  const int i = index_of(n);
  return i < 0 ? nullptr : &st.table[i];
}

GRect rect_of(const Sprite& sp) { return GRect{sp.x, sp.y, sp.w, sp.h}; }

// shown is a count and not a flag: 0 is hidden, 1 visible, and 2 after a second sprite_on is
// hidden again.
bool visible(const Sprite& sp) { return sp.shown == 1; }

// Closes the gap so that the drawing order of the others stays. The record after i is now at i, so
// a loop that removes must look at i again. The vacated last slot is reset, so a freed record
// keeps no old number.
void remove_at(int i) {
  for (int k = i; k + 1 < st.used; k++) st.table[k] = st.table[k + 1];
  st.table[st.used - 1] = Sprite{};
  st.used--;
}

// Moves record `from` to position `to` of the table as it is without it.
void move_record(int from, int to) {
  if (from == to) return;
  // A full copy, because the shift below overwrites position `from` in its first step.
  Sprite keep = st.table[from];
  if (from < to) {
    for (int k = from; k < to; k++) st.table[k] = st.table[k + 1];
  } else {
    for (int k = from; k > to; k--) st.table[k] = st.table[k - 1];
  }
  st.table[to] = keep;
}

// ---- The dirty-cell map ----

// Cells from (x div cw, y div ch) to ((x+w-1) div cw, (y+h-1) div ch),
// truncating toward zero, each limited to 0..15.
void mark(const GRect& r) {
  const int cw = cell_w(), ch = cell_h();
  auto lim = [](int64_t v) { return int(std::clamp<int64_t>(v, 0, SPRITE_GRID - 1)); };
  // With a 640 pixel wide screen a cell is 40 wide, so x = 30, w = 20 marks columns 0 (30 / 40)
  // and 1 (49 / 40). A rectangle wholly outside the screen is limited to the edge cells and marks
  // those, which costs a recomposition but changes no picture.
  const int i0 = lim(int64_t(r.x) / cw), i1 = lim((int64_t(r.x) + r.w - 1) / cw);
  const int j0 = lim(int64_t(r.y) / ch), j1 = lim((int64_t(r.y) + r.h - 1) / ch);
  if (int64_t(r.x) + r.w - 1 < r.x || int64_t(r.y) + r.h - 1 < r.y) return;   // empty
  for (int j = j0; j <= j1; j++)
    for (int i = i0; i <= i1; i++) st.dirty[j][i] = true;
}

// The screen area of cells i0..i1 in row j. The last cell of a row or column
// reaches the screen's edge, so screens whose size is not a multiple of 16
// are covered whole.
GRect cells_rect(int i0, int i1, int j) {
  const int cw = cell_w(), ch = cell_h();
  // On a 650 pixel wide screen cells are 40 wide and sixteen of them end at 640; the last one is
  // stretched to 650. mark puts pixels 640 to 649 in column 15 too, so the two functions agree.
  const int x0 = i0 * cw, x1 = i1 == SPRITE_GRID - 1 ? std::max(screen_w(), (i1 + 1) * cw) : (i1 + 1) * cw;
  const int y0 = j * ch, y1 = j == SPRITE_GRID - 1 ? std::max(screen_h(), (j + 1) * ch) : (j + 1) * ch;
  return GRect{x0, y0, x1 - x0, y1 - y0};
}

// ---- Drawing one sprite ----

VideoBuffer* multiply_buffer_of(const Page* p) {
  // A nullptr result means there is no usable multiply page: none is set, it does not exist, or it
  // is not 8-bit. draw_part then draws nothing for the source page, but passes the nullptr on for
  // the destination page.
  if (!p || p->multiply_page == -1) return nullptr;
  const Page* m = find_page(p->multiply_page);
  return m && m->is_8bit ? page_buffer(m->number) : nullptr;
}

// Draws the part ir (screen coordinates) of sp onto dst by its data page's
// attributes. False when the page's kind draws nothing.
bool draw_part(const Sprite& sp, const Page* pg, VideoBuffer* src, int dst_page, VideoBuffer* dst, const GRect& ir) {
  // Script numbers can be anywhere in int: the sums are taken wide.
  const GRect sr{clamp_coord(int64_t(sp.src_x) + ir.x - sp.x), clamp_coord(int64_t(sp.src_y) + ir.y - sp.y), ir.w,
                 ir.h};
  if (!pg->has_attributes) {
    // level runs opposite to the blit's last argument: level 100 passes 155. Negative levels count
    // as opaque.
    if (sp.level <= 0) blit_plain_copy(src, sr, dst, ir.x, ir.y);
    else blit_level_copy(src, sr, dst, ir.x, ir.y, 255 - sp.level);
    return true;
  }
  if (pg->multiply_page != -1) {
    VideoBuffer* mul = multiply_buffer_of(pg);
    if (!mul) return false;
    blit_multiply_copy(src, mul, sr, dst, ir.x, ir.y, std::max(sp.level, 0), multiply_buffer_of(find_page(dst_page)));
    return true;
  }
  if (pg->is_8bit) {
    // This copy takes no level, so such a page is drawn the same at any level below 255;
    // compose_fade therefore refuses it.
    keyed_copy(page_ref(sp.page), sr, page_ref(dst_page), ir.x, ir.y);
    return true;
  }
  return false;   // a 24-bit page with a key colour but no multiply page
}

// ---- Steps of the tick ----

// Returns whether the frame changed (it always does when a step is due).
bool animation_step(Sprite& sp, uint32_t now) {
  const AnimItem& cur = sp.items[std::clamp(sp.frame_index, 0, SPRITE_ANIM_ITEMS - 1)];
  // The difference is read as signed, so the test still works when the 32-bit clock wraps, and a
  // next_time ahead of now is simply not due.
  if (int64_t(int32_t(now - sp.next_time)) < cur.duration) return false;
  // Anchored frames keep to the original time grid: a 125 ms frame begun at 1000 and noticed at
  // 1130 gives 1125, so the next is due at 1250 and lateness does not add up. Otherwise it would
  // count from 1130. One call advances one item, so a late animation catches up over several
  // ticks.
  sp.next_time = sp.anchored ? sp.next_time + uint32_t(cur.duration) : now;
  sp.frame_index++;
  if (sp.frame_index >= SPRITE_ANIM_ITEMS) sp.frame_index = 0;
  int k = sp.items[sp.frame_index].frame;
  if (k == SPRITE_FRAME_LOOP) {
    sp.frame_index = 0;
    k = sp.items[0].frame;
  }
  // If item 0 is itself the end marker, k is still SPRITE_FRAME_LOOP here and neither branch runs,
  // which leaves the current cell as it was.
  if (k == SPRITE_FRAME_BASE) {
    sp.src_x = sp.base_x;
    sp.src_y = sp.base_y;
  } else if (k != SPRITE_FRAME_LOOP) {
    const VideoBuffer* vb = page_buffer(sp.page);
    // Frames are numbered along the rows of the data page, w by h each. A 400 wide page with w =
    // 100 has 4 per row, so frame 5 is at x = 100, y = h. The lower limit of 1 keeps the divisions
    // below defined.
    const int c = std::max(1, vb && sp.w > 0 ? vb->width / sp.w : 1);
    sp.src_x = clamp_coord(int64_t(sp.w) * (k % c));
    sp.src_y = clamp_coord(int64_t(sp.h) * (k / c));
  }
  return true;
}

// Position (or level) at the clock: e = now - start, D = end - start,
// value = e * (to - from) / D + from, done when D < e.
int ramp(uint32_t now, uint32_t start, uint32_t end, int from, int to, int* state) {
  int64_t e = int64_t(uint32_t(now - start));
  const int64_t d = int64_t(int32_t(end - start));
  // Strictly past the end: at e = d the value is already the target, but the state stays 1 and
  // turns 2 on a later tick. A negative duration also lands here and gives the target at once.
  // Halfway example: 100 to 200 over 1000 ms at e = 250 is 250 * 100 / 1000 + 100 = 125.
  if (d < e) {
    *state = 2;
    e = d;
  }
  if (d == 0) return to;
  return int(std::clamp<int64_t>(e * (int64_t(to) - from) / d + from, INT32_MIN, INT32_MAX));
}

bool move_step(Sprite& sp, uint32_t now) {
  // Until now move_end holds the duration, so the move is timed from the first tick that sees the
  // sprite visible and not from the call that asked for it. The flag must be set here, or the
  // clock would be added again on every tick.
  if (!sp.move_started) {
    sp.move_started = true;
    sp.move_start = now;
    sp.move_end = sp.move_end + now;
  }
  const int ox = sp.x, oy = sp.y;
  int state = sp.moving;
  sp.x = ramp(now, sp.move_start, sp.move_end, sp.from_x, sp.to_x, &state);
  sp.y = ramp(now, sp.move_start, sp.move_end, sp.from_y, sp.to_y, &state);
  sp.moving = state;
  return sp.x != ox || sp.y != oy;
}

// The same scheme as move_step, applied to the level: fade_end turns from a duration into an end
// time on the first step.
bool fade_step(Sprite& sp, uint32_t now) {
  if (!sp.fade_started) {
    sp.fade_started = true;
    sp.fade_start = now;
    sp.fade_end = sp.fade_end + now;
  }
  const int old = sp.level;
  int state = sp.fading;
  sp.level = ramp(now, sp.fade_start, sp.fade_end, sp.from_level, sp.to_level, &state);
  sp.fading = state;
  return sp.level != old;
}

// Recomposes two rectangles: their union when it is not larger than the
// two areas together, else each.
void recompose_pair(GRect a, GRect b) {
  const int64_t ua = int64_t(a.w) * a.h + int64_t(b.w) * b.h;
  const int64_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int64_t x1 = std::max(int64_t(a.x) + a.w, int64_t(b.x) + b.w);
  const int64_t y1 = std::max(int64_t(a.y) + a.h, int64_t(b.y) + b.h);
  // A 100 x 100 sprite moved 10 pixels sideways has a union of 11000 pixels against 20000, so one
  // pass does. Moved 300 pixels, the union is 40000 and two passes touch less.
  if ((x1 - x0) * (y1 - y0) <= ua) {
    GRect u{clamp_coord(x0), clamp_coord(y0), clamp_coord(x1 - x0), clamp_coord(y1 - y0)};
    compose_recompose(PAGE_SCREEN, &u, true);
    return;
  }
  compose_recompose(PAGE_SCREEN, &a, true);
  compose_recompose(PAGE_SCREEN, &b, true);
}

void recompose_sprite(const Sprite& sp) {
  GRect r = rect_of(sp);
  compose_recompose(PAGE_SCREEN, &r, true);
}

void copy_name(char* out, size_t cap, const char* name) {
  size_t n = name ? strnlen(name, cap - 1) : 0;
  memcpy(out, name, n);
  out[n] = 0;
}

// The item before the end marker, or -1 when the list holds nothing else. Starting there makes
// item 0 the first frame shown, see start_animation.
int last_real_item(const Sprite& sp) {
  int last = -1;
  for (int i = 0; i < SPRITE_ANIM_ITEMS && sp.items[i].frame != SPRITE_FRAME_LOOP; i++) last = i;
  return last;
}

// Stores an item list: at most 128 items, always ended by -9999.
void store_items(Sprite& sp, const AnimItem* items, int count) {
  int n = 0;
  // Stops one short of the array so that the end marker always has a slot; animation_step and
  // last_real_item depend on finding it.
  for (int i = 0; i < count && n < SPRITE_ANIM_ITEMS - 1; i++) {
    sp.items[n++] = items[i];
    if (items[i].frame == SPRITE_FRAME_LOOP) break;
  }
  if (n == 0 || sp.items[n - 1].frame != SPRITE_FRAME_LOOP) {
    if (count > n) MORLIN_LOG(plat::LOG_GFX, "sprite %d: animation cut to %d items", sp.number, SPRITE_ANIM_ITEMS);
    sp.items[n++] = AnimItem{int16_t(SPRITE_FRAME_LOOP), 0};
  }
  for (int i = n; i < SPRITE_ANIM_ITEMS; i++) sp.items[i] = AnimItem{};
}

void start_animation(Sprite& sp, int start, uint32_t now) {
  if (start < 0) {   // only the end marker: nothing to show
    sp.animating = 0;
    return;
  }
  sp.frame_index = start;
  // Dates the start item back by its own length, so the animation_step below finds it due and
  // moves on at once. From the last real item that step meets the end marker and wraps to item 0,
  // which begins at now.
  sp.next_time = now - uint32_t(sp.items[start].duration);
  sp.animating = 1;
  animation_step(sp, now);
  recompose_sprite(sp);
}

}  // namespace

void sprite_compose_reset() {
  for (auto& sp : st.table) sp = Sprite{};
  st.used = 0;
  memset(st.draw_cb, 0, sizeof st.draw_cb);
  memset(st.dirty, 0, sizeof st.dirty);
  st.in_tick = st.in_callbacks = st.ticked = false;
  st.last_tick = 0;
  st.ticks = 0;
}

// ---- Lookups ----

const Sprite* compose_find(int n) { return find(n); }
int compose_count() { return st.used; }
const Sprite* compose_at(int index) { return index >= 0 && index < st.used ? &st.table[index] : nullptr; }

int compose_check(int n) {
  const Sprite* sp = find(n);
  return !sp ? 0 : visible(*sp) ? 1 : 2;
}

bool compose_moving(int n) {
  for (int i = 0; i < st.used; i++)
    if ((n == -1 || st.table[i].number == n) && st.table[i].moving != 0) return true;
  return false;
}

bool compose_active() {
  for (int i = 0; i < st.used; i++) {
    const Sprite& sp = st.table[i];
    // The visible test matches compose_tick_end, which passes over hidden sprites: counting them
    // would keep the fast frame step running with nothing to do.
    if (visible(sp) && (sp.moving != 0 || sp.fading != 0 || sp.animating == 1)) return true;
  }
  return false;
}

bool compose_get_pos(int n, int* x, int* y) {
  const Sprite* sp = find(n);
  if (!sp) {
    gfx_error(svc::Msg::sprite_get_pos_no_page);
    *x = *y = 0;
    return false;
  }
  *x = sp->x;
  *y = sp->y;
  return true;
}

int compose_free_number() {
  for (;;) {
    const int r = std::rand() & 0x7FFFFFFF;
    // Gives multiples of 16 from 125829120 up, in 10000 separate blocks; r = 3 gives 125829168. At
    // most 384 records exist, so most blocks are free and the loop ends soon. Nothing is reserved:
    // the number counts as taken once a sprite is created with it.
    const int n = ((r % 10000) + 0x780000) * 16;
    bool used = false;
    for (int i = 0; i < 16 && !used; i++) used = index_of(n + i) >= 0;
    if (!used) return n;
  }
}

// ---- Recomposition ----

bool compose_recompose(int dst_page, const GRect* r, bool restore) {
  if (script_update_nesting() > 0) return false;
  const GRect rect = r ? *r : WHOLE_SCREEN;
  // A draw callback may change many sprites, so its requests are gathered in the cell map and
  // drawn together by compose_tick_end. The marks do not record dst_page or restore; the tick
  // recomposes the screen with its background.
  if (st.in_callbacks) {
    mark(rect);
    return false;
  }
  VideoBuffer* dst = page_buffer(dst_page);
  if (!dst) return false;
  const GRect area = rect_intersect(rect, GRect{0, 0, dst->width, dst->height});
  if (area.w <= 0) return false;
  bool drawn = false;
  lock_updates();   // one report for the whole area, below
  if (restore) restore_background(dst_page, area);
  for (int i = 0; i < st.used;) {
    const Sprite& sp = st.table[i];
    // Each sprite is cut to the area whose background was restored. Drawn beyond it, a translucent
    // sprite would be blended a second time over its own picture.
    const GRect ir = visible(sp) && sp.level < 255 ? rect_intersect(rect_of(sp), area) : GRect{};
    if (ir.w <= 0) {
      i++;
      continue;
    }
    const Page* pg = find_page(sp.page);
    VideoBuffer* src = pg ? page_buffer(sp.page) : nullptr;
    if (!src) {
      gfx_error(svc::Msg::sprite_data_page_gone);
      remove_at(i);
      // No i++ here, because remove_at has moved the next record to this index.
      continue;
    }
    drawn = draw_part(sp, pg, src, dst_page, dst, ir) || drawn;
    i++;
  }
  unlock_updates();
  if (restore || drawn) report_change(dst, &area);
  return drawn;
}

void compose_notify_page_change(int page, GRect r) {
  if (script_update_nesting() > 0) return;
  if (page == PAGE_SCREEN) {
    report_change(page_buffer(PAGE_SCREEN), &r);
    return;
  }
  // Collect first: recomposing can drop sprites and shift the table.
  GRect parts[SPRITE_MAX];
  int n = 0;
  for (int i = 0; i < st.used; i++) {
    const Sprite& sp = st.table[i];
    if (sp.page != page || !visible(sp)) continue;
    // The changed part of the page where this sprite shows it.
    const GRect on_screen{clamp_coord(int64_t(r.x) - sp.src_x + sp.x), clamp_coord(int64_t(r.y) - sp.src_y + sp.y),
                          r.w, r.h};
    // Cut to the sprite's own rectangle, as it may show just part of the change. A change at page
    // x = 110 for a sprite with src_x = 100 at screen x = 300 lands at 310.
    const GRect part = rect_intersect(on_screen, rect_of(sp));
    if (part.w > 0) parts[n++] = part;
  }
  for (int i = 0; i < n; i++) compose_recompose(PAGE_SCREEN, &parts[i], true);
}

// ---- Records ----

bool compose_create(int n, int page, int sx, int sy, int w, int h) {
  const VideoBuffer* vb = page_buffer(page);
  if (!vb) {
    gfx_error(svc::Msg::sprite_create_no_page);
    return false;
  }
  if (w == -1) w = clamp_coord(int64_t(vb->width) - sx);
  if (h == -1) h = clamp_coord(int64_t(vb->height) - sy);
  if (n == 0) {
    gfx_error(svc::Msg::sprite_create_zero);
    return false;
  }
  if (w == 0 || h == 0) {
    gfx_error(svc::Msg::sprite_create_empty);
    return false;
  }
  Sprite* sp = find(n);
  if (sp && visible(*sp)) {
    // Take the old picture off the screen first.
    sp->shown = 0;
    recompose_sprite(*sp);
    sp->shown = 1;
  }
  if (!sp) {
    if (st.used == SPRITE_MAX) {
      gfx_error(svc::Msg::sprite_table_full);
      return false;
    }
    sp = &st.table[st.used++];
    *sp = Sprite{};
    sp->shown = 1;
    // A new sprite waits just past the lower right corner, visible by its count but off the screen
    // until it is moved. An existing one keeps its position, level, count and place in the drawing
    // order.
    sp->x = screen_w();
    sp->y = screen_h();
  }
  sp->number = n;
  sp->page = page;
  sp->src_x = sp->base_x = sx;
  sp->src_y = sp->base_y = sy;
  sp->w = w;
  sp->h = h;
  if (visible(*sp)) recompose_sprite(*sp);
  return true;
}

bool compose_release(int n) {
  if (n == 0) {
    gfx_error(svc::Msg::sprite_release_zero);
    return false;
  }
  const int i = index_of(n);
  if (i < 0) return true;
  // Both values are taken before the removal, because afterwards index i holds another record or a
  // blank one.
  const bool was_visible = visible(st.table[i]);
  const GRect r = rect_of(st.table[i]);
  remove_at(i);
  if (was_visible) compose_recompose(PAGE_SCREEN, &r, true);
  return true;
}

namespace {

// A count change that shows or hides the sprite recomposes its rectangle.
// The engine's own rule covers showing by sprite_on and hiding by
// sprite_off; the other two ways (a second sprite_on hides, sprite_off
// after two sprite_on shows) are recomposed as well, so the screen always
// shows what the records say.
bool count_shown(int n, int delta, svc::Msg error) {
  Sprite* sp = find(n);
  if (!sp) {
    gfx_error(error);
    return false;
  }
  const bool before = visible(*sp);
  sp->shown += delta;
  if (visible(*sp) != before) recompose_sprite(*sp);
  return true;
}

}  // namespace

bool compose_off(int n) {
  if (n == -1) {
    GRect was[SPRITE_MAX];
    int k = 0;
    for (int i = 0; i < st.used; i++)
      if (visible(st.table[i])) was[k++] = rect_of(st.table[i]);
    // Every sprite visible now has count 1 and drops to 0, so bare background is right for all
    // these rectangles. Sprites falling from 2 to 1 become visible and are drawn by the last loop.
    for (int i = 0; i < k; i++) restore_background(PAGE_SCREEN, was[i]);
    for (int i = 0; i < st.used; i++) st.table[i].shown--;
    for (int i = 0; i < st.used; i++)
      if (visible(st.table[i])) recompose_sprite(st.table[i]);
    return true;
  }
  return count_shown(n, -1, svc::Msg::sprite_off_bad_number);
}

bool compose_on(int n) {
  if (n == -1) {
    bool was[SPRITE_MAX];
    for (int i = 0; i < st.used; i++) {
      was[i] = visible(st.table[i]);
      st.table[i].shown++;
    }
    // No restore is needed: after the increment the visible sprites are those that were at 0, so
    // none is on the screen yet. Those that went from 1 to 2 are wiped afterwards through their
    // rectangles.
    compose_recompose(PAGE_SCREEN, nullptr, false);
    GRect hidden[SPRITE_MAX];
    int k = 0;
    for (int i = 0; i < st.used; i++)
      if (was[i] && !visible(st.table[i])) hidden[k++] = rect_of(st.table[i]);
    for (int i = 0; i < k; i++) compose_recompose(PAGE_SCREEN, &hidden[i], true);
    return true;
  }
  return count_shown(n, 1, svc::Msg::sprite_on_bad_number);
}

bool compose_move(int n, int x, int y, int duration) {
  Sprite* sp = find(n);
  if (!sp) {
    gfx_error(svc::Msg::sprite_move_no_page);
    return false;
  }
  // Every move drops the stored callback, so a script has to set it after starting the move.
  sp->callback[0] = 0;
  if (duration != 0) {
    sp->from_x = sp->x;
    sp->from_y = sp->y;
    sp->to_x = x;
    sp->to_y = y;
    sp->move_start = 0;
    sp->move_end = uint32_t(duration);
    sp->move_started = false;
    sp->moving = 1;
    return true;
  }
  const GRect old = rect_of(*sp);
  sp->x = x;
  sp->y = y;
  sp->moving = 0;
  if (visible(*sp) && sp->level <= 254) recompose_pair(old, rect_of(*sp));
  return true;
}

bool compose_fade(int n, int level, int duration) {
  Sprite* sp = find(n);
  if (!sp) {
    gfx_error(svc::Msg::sprite_tl_no_page);
    return false;
  }
  const Page* pg = find_page(sp->page);
  if (pg && pg->has_attributes && pg->multiply_page == -1) {
    gfx_error(svc::Msg::sprite_tl_bad_page);
    return false;
  }
  if (duration != 0) {
    sp->from_level = sp->level;
    sp->to_level = level;
    sp->fade_start = 0;
    sp->fade_end = uint32_t(duration);
    sp->fade_started = false;
    sp->fading = 1;
    return true;
  }
  sp->level = level;
  sp->fading = 0;
  // Done for any level, since a sprite set to 255 or more must be wiped from the screen by the
  // same call.
  recompose_sprite(*sp);
  return true;
}

namespace {

bool priority_move(int n, int m, bool above) {
  const int from = index_of(n);
  if (from < 0 || (m != -1 && index_of(m) < 0)) {
    gfx_error(svc::Msg::sprite_priority_no_sprite);
    return false;
  }
  if (n == m) return true;
  // Place relative to m in the table as it is without n.
  int to;
  if (m == -1) {
    to = above ? st.used - 1 : 0;
  } else {
    int mi = index_of(m);
    // Taking n out shifts the records after it down by one. In A B C D, placing A above C gives
    // from = 0 and mi = 2, then 1, so to = 2 and the result is B C A D.
    if (mi > from) mi--;
    to = above ? mi + 1 : mi;
  }
  move_record(from, to);
  const Sprite& sp = st.table[to];
  // The others keep their order among themselves, so the picture can differ only inside this
  // sprite's rectangle.
  if (visible(sp) && sp.level <= 254) recompose_sprite(sp);
  return true;
}

}  // namespace

bool compose_priority_above(int n, int m) { return priority_move(n, m, true); }
bool compose_priority_below(int n, int m) { return priority_move(n, m, false); }

int compose_set_callback(int n, const char* name) {
  Sprite* sp = find(n);
  if (!sp) {
    gfx_error(svc::Msg::sprite_callback_no_sprite, n);
    return -1;
  }
  copy_name(sp->callback, sizeof sp->callback, name);
  // On a result of 1 the name stays in the record, but it is not called again by the tick: that
  // needs a finished move, and compose_move clears the name first.
  return sp->callback[0] && sp->moving == 0 ? 1 : 0;
}

// ---- Animations ----

bool compose_animate(int n, const AnimItem* items, int count, uint32_t now) {
  Sprite* sp = find(n);
  if (!sp) {
    gfx_error(svc::Msg::sprite_animate_no_page);
    return false;
  }
  store_items(*sp, items, count);
  start_animation(*sp, last_real_item(*sp), now);
  return true;
}

bool compose_animate_from(int n, const AnimItem* items, int count, int start, bool anchored, uint32_t now) {
  Sprite* sp = find(n);
  if (!sp) return false;
  store_items(*sp, items, count);
  sp->anchored = anchored ? 1 : 0;
  start_animation(*sp, std::min(start, last_real_item(*sp)), now);
  return true;
}

int compose_lipsync_items(const int* levels, int f0, int f1, int f2, int f3, AnimItem out[SPRITE_ANIM_ITEMS],
                          int* start) {
  *start = 0;
  if (!levels || levels[0] == -1) return 0;
  const bool sync = f3 >= 0;
  // Leaves room for the closing items within 128: 125 levels + f0 + f3 + marker, or 126 levels +
  // f0 + marker.
  const int most = sync ? 125 : 126;
  const int frame[3] = {f0, f1, f2};
  int n = 0;
  for (int i = 0; i < most && levels[i] != -1; i++)
    out[n++] = AnimItem{int16_t(frame[std::clamp(levels[i], 0, 2)]), 125};
  if (sync) out[n++] = AnimItem{int16_t(f0), 125};
  *start = n;
  out[n++] = AnimItem{int16_t(sync ? f3 : f0), SPRITE_HOLD_MS};
  out[n++] = AnimItem{int16_t(SPRITE_FRAME_LOOP), 0};
  return n;
}

// ---- Draw callbacks ----

bool compose_draw_callback_add(const char* name) {
  // Removing first keeps each name in the table once, and lets a name already there be added again
  // when all slots are taken.
  compose_draw_callback_remove(name);
  for (auto& e : st.draw_cb)
    if (!e[0]) {
      copy_name(e, sizeof e, name);
      return true;
    }
  gfx_error(svc::Msg::sprite_draw_callback_overflow);
  return false;
}

void compose_draw_callback_remove(const char* name) {
  char key[SPRITE_DRAW_CALLBACK_CHARS + 1];
  // The name is cut to the stored length before comparing, so one that was too long for the table
  // still matches its entry.
  copy_name(key, sizeof key, name);
  for (auto& e : st.draw_cb)
    if (e[0] && strcmp(e, key) == 0) e[0] = 0;
}

int compose_draw_callback_names(char out[SPRITE_DRAW_CALLBACKS][SPRITE_DRAW_CALLBACK_CHARS + 1]) {
  int n = 0;
  for (auto& e : st.draw_cb)
    if (e[0]) memcpy(out[n++], e, sizeof e);
  return n;
}

// ---- The tick ----

bool compose_tick_begin(uint32_t now, bool force) {
  if (st.in_tick) return false;
  // The unsigned difference stays right across a clock wrap. Forcing skips this interval but not
  // the in_tick test above, so a tick asked for from within a draw callback is refused.
  if (!force && st.ticked && uint32_t(now - st.last_tick) <= 11) return false;
  st.in_tick = true;
  st.ticked = true;
  st.ticks++;
  st.last_tick = now;
  // Cleared before the callbacks run, so that what they mark survives until compose_tick_end.
  memset(st.dirty, 0, sizeof st.dirty);
  st.in_callbacks = true;
  return true;
}

void compose_tick_end(uint32_t now, const GRect* mark_rect, TickResult* out) {
  if (out) {
    out->changed.clear();
    out->arrivals.clear();
  }
  if (!st.in_tick) return;
  // Must come before the recompositions below, which would otherwise only mark cells again.
  st.in_callbacks = false;
  for (int i = 0; i < st.used; i++) {
    Sprite& sp = st.table[i];
    if (!visible(sp) || !(sp.moving == 1 || sp.animating == 1 || sp.fading == 1)) continue;
    const GRect before = rect_of(sp);
    bool changed = false;
    if (sp.animating == 1) changed = animation_step(sp, now) || changed;
    if (sp.moving == 1) changed = move_step(sp, now) || changed;
    if (sp.fading == 1) changed = fade_step(sp, now) || changed;
    if (changed) {
      // Both places are marked: the old one to bring back what was behind the sprite, the new one
      // to show it.
      mark(before);
      mark(rect_of(sp));
    }
  }
  if (mark_rect) mark(*mark_rect);
  // Runs of marked cells, row by row: each run is one recomposition.
  for (int j = 0; j < SPRITE_GRID; j++)
    for (int i = 0; i < SPRITE_GRID;) {
      if (!st.dirty[j][i]) {
        i++;
        continue;
      }
      // Neighbouring cells in a row are joined, so marks in columns 3, 4 and 5 cost one
      // recomposition and one report.
      int e = i;
      while (e + 1 < SPRITE_GRID && st.dirty[j][e + 1]) e++;
      const GRect r = cells_rect(i, e, j);
      compose_recompose(PAGE_SCREEN, &r, true);
      if (out) out->changed.push_back(r);
      i = e + 1;
    }
  // Arrivals are collected only after the screen is up to date, and called by the caller once the
  // tick is over, so a callback may change the table or run a new tick. The name is copied before
  // it is cleared, which makes it a single call; with out null it is dropped.
  for (int i = 0; i < st.used; i++) {
    Sprite& sp = st.table[i];
    if (sp.fading == 2) sp.fading = 0;
    if (sp.moving != 2) continue;
    sp.moving = 0;
    if (sp.callback[0]) {
      if (out) out->arrivals.push_back(TickArrival{sp.number, sp.x, sp.y, sp.callback});
      sp.callback[0] = 0;
    }
  }
  st.in_tick = false;
}

uint32_t compose_tick_count() { return st.ticks; }

}  // namespace gfx
