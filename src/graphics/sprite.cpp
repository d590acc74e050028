// Sprites, the engine side (see sprite.h): the opcodes fetch their operands
// and call the compositor, scale times by the effect speed, call the
// scenario's draw and move-end callbacks around the compositor's tick, and
// keep voice_kuchipaku_sync's lip-sync state.
#include "graphics/sprite.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/callbacks.h"
#include "core/interp.h"
#include "graphics/display.h"
#include "graphics/graphics_local.h"
#include "graphics/pageops.h"
#include "graphics/sprite_compose.h"
#include "shell/timer.h"
#include "shell/upcalls.h"
#include "shell/wait.h"

namespace gfx {

namespace {

struct LipSync {
  bool set = false;   // voice_kuchipaku_sync has named a sprite
  int sprite = 0;
  int frame[4] = {};
};

struct State {
  bool in_tick = false;   // between the two halves of the compositor's tick
  TickResult tick;        // reused by every tick (no allocation while nothing changes)
  LipSync lip;
};

State S;

// A script time scaled by the effect speed: time * s / 100.
int scaled(int time) {
  const int64_t d = int64_t(time) * shell::effect_speed() / 100;
  return int(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX));
}

// sprite_wait's test. A hidden sprite's move does not advance (the tick
// passes over hidden sprites), so waiting for it would never end: only
// visible moves, and arrivals whose callback is still due, are waited for.
bool move_pending(int n) {
  for (int i = 0; i < compose_count(); i++) {
    const Sprite* sp = compose_at(i);
    if (n != -1 && sp->number != n) continue;
    if (sp->moving == 2 || (sp->moving == 1 && sp->shown == 1)) return true;
  }
  return false;
}

void start_lipsync(int n, const int* levels, int f0, int f1, int f2, int f3) {
  AnimItem items[SPRITE_ANIM_ITEMS];
  int start = 0;
  const int k = compose_lipsync_items(levels, f0, f1, f2, f3, items, &start);
  if (k > 0) compose_animate_from(n, items, k, start, true, shell::engine_clock());
}

// ---- Opcodes that read lists ----

// sprite_animate_define: int n, then (frame, duration) pairs up to the
// frame -9999. A damaged list without its end stops where the code stops
// advancing (or after the items a sprite can hold and as many again).
void op_sprite_animate_define() {
  const int n = core::fetch_int();
  int frames[SPRITE_ANIM_ITEMS], durations[SPRITE_ANIM_ITEMS];
  int count = 0;
  int32_t last = core::current_pc();
  for (int k = 0; k < 65536; k++) {
    const int f = core::fetch_int();
    const int d = core::fetch_int();
    if (count < SPRITE_ANIM_ITEMS) {
      frames[count] = f;
      durations[count] = d;
      count++;
    }
    if (f == SPRITE_FRAME_LOOP || core::unwinding() || core::current_pc() <= last) break;
    last = core::current_pc();
  }
  if (core::interp_stopped()) return;
  sprite_animate_define(n, frames, durations, count);
}

}  // namespace

// ---- The change notice and recomposition ----

void notify_page_change(int page, int x, int y, int w, int h) { compose_notify_page_change(page, GRect{x, y, w, h}); }

bool recompose(int page, const GRect* r, bool restore) { return compose_recompose(page, r, restore); }

void restore_under_sprites() {
  for (int i = 0; i < compose_count(); i++) {
    const Sprite* sp = compose_at(i);
    if (sp->shown == 1) restore_background(PAGE_SCREEN, GRect{sp->x, sp->y, sp->w, sp->h});
  }
}

void draw_all_sprites() { compose_recompose(PAGE_SCREEN, nullptr, false); }

// ---- The tick ----

void sprite_tick(bool force, const GRect* r) {
  const uint32_t now = shell::engine_clock();
  if (!compose_tick_begin(now, force)) return;
  S.in_tick = true;
  // The callbacks may change the table: the compositor hands out a copy.
  char names[SPRITE_DRAW_CALLBACKS][SPRITE_DRAW_CALLBACK_CHARS + 1];
  const int count = compose_draw_callback_names(names);
  for (int i = 0; i < count && !core::unwinding(); i++) core::call_script_callback(names[i], 1, {int32_t(now)});
  compose_tick_end(now, r, &S.tick);
  S.in_tick = false;
  if (S.tick.arrivals.empty()) return;
  // A move-end callback may wait, and a nested tick reuses S.tick.
  const std::vector<TickArrival> arrivals = std::move(S.tick.arrivals);
  S.tick.arrivals.clear();
  for (const TickArrival& a : arrivals) {
    if (core::unwinding()) break;
    core::call_script_callback(a.callback.c_str(), 1, {a.number, a.x, a.y});
  }
}

// Draw callbacks are the title's own animations: they want every tick too.
bool sprites_animating() {
  char names[SPRITE_DRAW_CALLBACKS][SPRITE_DRAW_CALLBACK_CHARS + 1];
  return compose_active() || compose_draw_callback_names(names) > 0;
}

// ---- Lip-sync ----

bool sprite_lipsync_start(int n, const int* levels, int f0, int f1, int f2) {
  if (!compose_find(n)) {
    gfx_error(svc::Msg::voice_kuchipaku_no_page);
    return false;
  }
  start_lipsync(n, levels, f0, f1, f2, -1);
  return true;
}

void sprite_lipsync_set(int n, int f0, int f1, int f2, int f3) {
  S.lip.set = true;
  S.lip.sprite = n;
  S.lip.frame[0] = f0;
  S.lip.frame[1] = f1;
  S.lip.frame[2] = f2;
  S.lip.frame[3] = f3;
}

void sprite_lipsync_voice_started(const int* levels) {
  if (!S.lip.set || !levels || levels[0] == -1) return;
  if (!compose_find(S.lip.sprite)) {
    gfx_error(svc::Msg::voice_kuchipaku_no_page);
    return;
  }
  const int* f = S.lip.frame;
  // The held frame must be >= 0 to select the synced form of the items.
  start_lipsync(S.lip.sprite, levels, f[0], f[1], f[2], std::max(f[3], 0));
}

// ---- Opcodes ----

void sprite_animate_define(int n, const int* frames, const int* durations, int count) {
  AnimItem items[SPRITE_ANIM_ITEMS];
  count = std::clamp(count, 0, SPRITE_ANIM_ITEMS);
  for (int i = 0; i < count; i++) items[i] = AnimItem{int16_t(frames[i]), durations[i]};
  compose_animate(n, items, count, shell::engine_clock());
}

void sprite_sprite_move(int n, int x, int y, int time) { compose_move(n, x, y, scaled(time)); }

void sprite_tl_set(int n, int level, int time) { compose_fade(n, level, scaled(time)); }

void sprite_wait(int n) {
  // Inside the tick (a draw callback) no move can advance until it returns.
  if (S.in_tick) return;
  while (move_pending(n)) {
    shell::frame_step(false);
    // A wait inside a script timer's callback runs within the frame step,
    // whose nested steps skip the sprites: tick here (a no-op otherwise,
    // as the step has just ticked).
    sprite_tick(false, nullptr);
    if (shell::poll_click_interrupt(false) || core::unwinding()) break;
    shell::upcalls().audio_tick();
  }
  flush_display();
}

void sprite_set_callback(int n, const char* name_sjis) {
  if (compose_set_callback(n, name_sjis) != 1) return;
  const Sprite* sp = compose_find(n);
  core::call_script_callback(name_sjis, 1, {n, sp->x, sp->y});
}

void grp_update_region(int page, int x, int y, int w, int h) {
  GRect r{x, y, w, h};
  if (page > 9) notify_page_change(page, x, y, w, h);
  else if (page >= 1) compose_recompose(page, &r, true);
  else if (page == 0) sprite_tick(true, &r);
}

int sprite_get_x(int n) {
  int x = 0, y = 0;
  compose_get_pos(n, &x, &y);
  return x;
}

int sprite_get_y(int n) {
  int x = 0, y = 0;
  compose_get_pos(n, &x, &y);
  return y;
}

// ---- Start-up, reset, binding ----

void sprites_init() { sprites_reset(); }

void sprites_reset() {
  sprite_compose_reset();
  S.in_tick = false;
  S.tick = TickResult{};
  S.lip = LipSync{};
}

namespace {
void nothing() {}
}  // namespace

void sprite_register_opcodes() {
  using core::Op;
  using core::Bi;
  core::bind<&nothing>(Op::NOP_1601);
  core::bind<&nothing>(Op::NOP_1602);
  core::bind<&compose_off>(Op::sprite_off);
  core::bind<&compose_on>(Op::sprite_on);
  core::bind<&compose_create>(Op::sprite_create);
  core::bind<&compose_release>(Op::sprite_release);
  core::bind_raw(Op::sprite_animate_define, op_sprite_animate_define);
  core::bind<&sprite_sprite_move>(Op::sprite_sprite_move);
  core::bind<&sprite_wait>(Op::sprite_wait);
  core::bind<&sprite_set_callback>(Op::sprite_set_callback);
  core::bind<&compose_priority_above>(Op::sprite_priority_set);
  core::bind<&compose_priority_below>(Op::sprite_priority_set_below);
  core::bind<&sprite_tl_set>(Op::sprite_tl_set);
  core::bind<&compose_draw_callback_add>(Op::sprite_draw_callback);
  core::bind<&compose_draw_callback_remove>(Op::sprite_draw_callback_off);
  core::bind<&grp_update_region>(Op::grp_update_region);
  core::bind_builtin<&compose_free_number>(Bi::sprite_free_number);
  core::bind_builtin<&sprite_get_x>(Bi::sprite_get_x);
  core::bind_builtin<&sprite_get_y>(Bi::sprite_get_y);
  core::bind_builtin<&compose_check>(Bi::sprite_check);
}

}  // namespace gfx
