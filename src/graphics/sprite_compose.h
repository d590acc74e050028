// The sprite compositor: the sprite table (384 records in drawing order:
// later records cover earlier ones), the draw-callback names, the 16x16
// dirty-cell map over the screen, and the recomposition of screen areas from
// the background page and the visible sprites. Moves, translucency fades and
// frame animations advance in the tick, which recomposes only the cells they
// touched and reports them as changed.
//
// Nothing here fetches operands or calls the scenario: the engine side scales
// times by the effect speed before it calls in, calls the draw callbacks
// between the two halves of the tick, and calls the move-end callbacks the
// tick hands back. Errors are the script errors of the sprite opcodes, with
// their texts; a function that reports one returns false.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/page.h"

namespace gfx {

constexpr int SPRITE_MAX = 384;
constexpr int SPRITE_ANIM_ITEMS = 128;
constexpr int SPRITE_CALLBACK_CHARS = 347;
constexpr int SPRITE_DRAW_CALLBACKS = 16;
constexpr int SPRITE_DRAW_CALLBACK_CHARS = 27;
constexpr int SPRITE_GRID = 16;              // the dirty-cell map is 16 x 16 cells
constexpr int SPRITE_FRAME_LOOP = -9999;     // ends every animation: back to item 0
constexpr int SPRITE_FRAME_BASE = -9998;     // the source position given at creation
constexpr int32_t SPRITE_HOLD_MS = 9999999;  // a frame held for good

struct AnimItem {
  int16_t frame;
  int32_t duration;   // milliseconds
};

// One sprite (fields in the engine's record order; times are clock values).
struct Sprite {
  int number = -1;          // -1: free record
  int shown = 0;            // visible exactly when 1
  int page = 0;             // data page
  int src_x = 0, src_y = 0; // current cell in the data page
  int w = 0, h = 0;
  int x = 0, y = 0;         // screen position
  int base_x = 0, base_y = 0;
  int level = 0;            // 0 opaque .. 254; 255 and above not drawn
  int moving = 0;           // 0 still, 1 moving, 2 arrived (callback pending)
  uint32_t move_start = 0;
  uint32_t move_end = 0;    // the duration until the first tick, then the end time
  int from_x = 0, from_y = 0, to_x = 0, to_y = 0;
  int fading = 0;           // as moving, for the level
  uint32_t fade_start = 0, fade_end = 0;
  int from_level = 0, to_level = 0;
  int animating = 0;
  uint32_t next_time = 0;   // when the current frame started
  int frame_index = 0;
  int anchored = 0;         // 1: the next frame starts at next_time + duration, 0: now
  AnimItem items[SPRITE_ANIM_ITEMS] = {};
  char callback[SPRITE_CALLBACK_CHARS + 1] = {};   // called when a move ends ("" = none)
  // Whether the first tick of the move / fade has run (a clock of 0 is a
  // valid start time, so move_start cannot tell).
  bool move_started = false, fade_started = false;
};

// The engine's sprites_reset: all records free, the draw-callback table
// empty, the tick state forgotten.
void sprite_compose_reset();

// ---- Lookups ----
const Sprite* compose_find(int n);            // nullptr when no such sprite
int compose_count();                          // used records (they come first)
const Sprite* compose_at(int index);          // table order; nullptr past the used records
int compose_check(int n);                     // sprite_check: 0 none, 1 visible, 2 hidden
bool compose_moving(int n);                   // sprite_wait's test; n = -1: any sprite
// True while a tick has work: a visible sprite moving, fading or animating
// (the wait loops keep their 5 ms frame step while it is).
bool compose_active();
bool compose_get_pos(int n, int* x, int* y);  // sprite_get_x / _y (error when none)
int compose_free_number();                    // sprites n .. n+15 do not exist

// ---- Recomposition ----
// recompose: the area of dst (whole screen when r is null) is restored from
// the background page (when restore) and every visible sprite overlapping it
// is drawn over it in table order; the area is reported as changed. Nothing
// while the script's update bracket is open; while the tick calls the draw
// callbacks the area is only marked for the tick. True when a sprite was drawn.
bool compose_recompose(int dst_page, const GRect* r, bool restore);
// notify_page_change: page 0 goes to the window; a change of another page is
// recomposed on the screen wherever a visible sprite shows that part of it.
void compose_notify_page_change(int page, GRect r);

// ---- Records ----
bool compose_create(int n, int page, int sx, int sy, int w, int h);   // w, h = -1: to the page's edge
bool compose_release(int n);
bool compose_off(int n);                      // n = -1: every sprite
bool compose_on(int n);                       // n = -1: every sprite
// Move to (x, y) over duration ms (already scaled by the effect speed);
// 0 places the sprite at once. Clears the move-end callback.
bool compose_move(int n, int x, int y, int duration);
// sprite_tl_set: fade the level to `level` over duration ms (scaled); 0 sets it.
bool compose_fade(int n, int level, int duration);
bool compose_priority_above(int n, int m);   // sprite_priority_set: just after m; m = -1: top
bool compose_priority_below(int n, int m);   // _below: just before m; m = -1: bottom
// sprite_set_callback: stores the move-end callback. Returns 1 when the
// caller must call it now with (n, x, y) (a name and no move running), 0
// when stored, -1 on error.
int compose_set_callback(int n, const char* name);

// ---- Animations ----
// sprite_animate_define: items in script order, ended by (-9999, duration)
// (added when missing; at most 128 items are kept). Starts at once.
bool compose_animate(int n, const AnimItem* items, int count, uint32_t now);
// Starts an item list at item `start` with the anchored flag given (the
// lip-sync shapes). False, silently, when there is no sprite n.
bool compose_animate_from(int n, const AnimItem* items, int count, int start, bool anchored, uint32_t now);
// Mouth items from loudness levels (0, 1, 2 per 125 ms block, ended by -1).
// f3 >= 0 (voice_kuchipaku_sync): one item per level (at most 125), f0 for
// 125 ms, f3 held; f3 < 0 (voice_kuchipaku): at most 126 level items, f0
// held. Both end with -9999. *start is the held item (start there with
// anchored = 1). Returns the item count, 0 for an empty level list.
int compose_lipsync_items(const int* levels, int f0, int f1, int f2, int f3, AnimItem out[SPRITE_ANIM_ITEMS],
                          int* start);

// ---- Draw callbacks (names the tick has called with the clock) ----
bool compose_draw_callback_add(const char* name);
void compose_draw_callback_remove(const char* name);
// Copies the names in table order (the callbacks may change the table).
int compose_draw_callback_names(char out[SPRITE_DRAW_CALLBACKS][SPRITE_DRAW_CALLBACK_CHARS + 1]);

// ---- The tick ----
// First half: false when a tick is running or (unless forced) no more than
// 11 ms passed since the last one. Otherwise the tick has started: the
// caller now calls every draw callback with the clock (recompositions they
// ask for are only marked), then compose_tick_end.
bool compose_tick_begin(uint32_t now, bool force);
struct TickArrival {
  int number, x, y;
  std::string callback;
};
struct TickResult {
  std::vector<GRect> changed;         // recomposed and reported screen areas
  std::vector<TickArrival> arrivals;  // moves that ended with a callback to call with (number, x, y)
};
// Second half: advances moves, fades and animations, marks mark (when
// given), recomposes the marked cells and ends the tick. The caller then
// calls the arrivals' callbacks.
void compose_tick_end(uint32_t now, const GRect* mark, TickResult* out);
uint32_t compose_tick_count();

}  // namespace gfx
