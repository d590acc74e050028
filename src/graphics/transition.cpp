// Screen transitions (see transition.h): the timing, skipping and reporting
// around the kernels of trans_kernels.h, the picture-shown flag, and the
// picture opcodes with their callbacks.
#include "graphics/transition.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/bind.h"
#include "core/callbacks.h"
#include "core/gamestate.h"
#include "core/interp.h"
#include "core/strpool.h"
#include "core/upcalls.h"
#include "data/env.h"
#include "graphics/display.h"
#include "graphics/graphics_local.h"
#include "graphics/picture.h"
#include "graphics/sprite_compose.h"
#include "graphics/trans_kernels.h"
#include "graphics/upcalls.h"
#include "shell/timer.h"
#include "shell/upcalls.h"
#include "shell/wait.h"
#include "ui/input.h"
#include "ui/window.h"

namespace gfx {

// pic_back's operands: the name, read where the opcode's two bytes end, so
// that the handler knows where the opcode starts.
struct OpcodeName {
  const char* text;
  int32_t opcode_pc;
};

}  // namespace gfx

namespace core::bind_detail {
template <>
struct Operand<gfx::OpcodeName> {
  static constexpr char letter = 's';
  char buf[kStringOperand];
  int32_t at = 0;
  void fetch() {
    at = current_pc() - 2;
    fetch_string(buf, sizeof buf);
  }
  gfx::OpcodeName get() const { return gfx::OpcodeName{buf, at}; }
};
}  // namespace core::bind_detail

namespace gfx {

namespace {

constexpr int32_t BLACK = 0x000000, WHITE = 0xFFFFFF;

struct State {
  bool picture_shown = false;
  bool pressed = false;          // the press hook saw a press during a timed effect
  uint32_t step_clock = 0;       // pattern transitions: the end of the last wait
  int save_on_pic_back = -1;     // SAVEONPICBACK, read on first use
  ChangeList changes;
};

State S;

int32_t abs_diff(uint32_t a, uint32_t b) {
  const int32_t d = int32_t(a - b);
  return d < 0 ? -d : d;
}

bool skip_mode() { return core::upcalls().skip_active(); }
// A skip state: skip mode, or read text being skipped.
bool skip_state() { return core::upcalls().skip_active() || core::upcalls().is_read(); }
void audio_tick() { shell::upcalls().audio_tick(); }
void mark_read() { core::upcalls().mark_read(); }

void report(const ChangeList& ch) {
  const VideoBuffer* vb = page_buffer(PAGE_SCREEN);
  for (int i = 0; i < ch.count; i++) report_change(vb, &ch.rect[i]);
}

// The source copied whole onto the screen page at the same place.
void copy_whole(int src_page) {
  VideoBuffer* s = page_buffer(src_page);
  VideoBuffer* d = page_buffer(PAGE_SCREEN);
  if (!s || !d) return;
  Surface src = surface_of(s), dst = surface_of(d);
  S.changes.clear();
  lock_updates();
  trans_copy(src, dst, GRect{0, 0, s->width, s->height}, &S.changes);
  unlock_updates();
  report(S.changes);
}

// ---- Waits ----

// The pattern wait: pump (with the audio tick) until base * s / 100 ms have
// passed since the last step, then the step clock moves on.
void pattern_wait(int base, int s) {
  const int ms = int(int64_t(base) * s / 100);
  for (;;) {
    audio_tick();
    ui::PumpMessages();
    const uint32_t now = shell::clock_tick();
    const int32_t passed = abs_diff(now, S.step_clock);
    if (passed >= ms) {
      S.step_clock = now;
      return;
    }
    ui::PumpOneMessageWithin(uint32_t(ms - passed));
  }
}

// The dissolves' pause: the engine clock advances at least ms (not scaled),
// counted by clock_advance so that a capture gets its frames.
void clock_min_wait(int ms) {
  const uint32_t start = shell::engine_clock();
  for (;;) {
    audio_tick();
    ui::PumpMessages();
    if (abs_diff(shell::clock_advance(ms), start) >= ms) break;
    shell::tick_sleep(1);
  }
  S.step_clock = shell::engine_clock();
}

// Between the steps of a pattern: skip mode, or a left or right click.
bool pattern_skip_requested() {
  return skip_mode() || ui::ClickedButtons(1 | 2) != 0 || ui::VButtonClickPending(ui::VBUTTON_LEFT) ||
         ui::VButtonClickPending(ui::VBUTTON_RIGHT);
}

// Timed effects end on a press of any mouse button (or its keys): the hook
// takes the press, so it ends the effect and nothing else.
int press_hook(int id, int) {
  if (id != ui::VBUTTON_LEFT && id != ui::VBUTTON_RIGHT && id != ui::VBUTTON_MIDDLE) return 0;
  S.pressed = true;
  return 1;
}

// Runs a timed effect: frame(elapsed ms) draws the picture for that time and
// returns false once the effect is at its end. Every frame is shown before
// the next; a press or skip mode ends the loop. True when cut short.
template <typename Frame>
bool run_timed(Frame&& frame) {
  S.pressed = false;
  ui::AddVButtonPressHook(press_hook);
  const uint32_t start = shell::engine_clock();
  bool cut = false;
  for (;;) {
    audio_tick();
    ui::PumpMessages();
    if (S.pressed || skip_mode()) {
      cut = true;
      break;
    }
    if (!frame(uint32_t(abs_diff(shell::clock_tick(), start)))) break;
    flush_display();
    shell::tick_sleep(1);
  }
  ui::DelVButtonPressHook(press_hook);
  return cut;
}

// The rate of a timed effect from a script value at effect speed s: value *
// 100 / s (rounded toward zero, kept inside int).
int64_t per_speed(int value, int s) { return int64_t(value) * 100 / s; }

int rate_limit(int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

void black_or_white_out(int type, bool white);

}  // namespace

// ---- The effects ----

bool pattern_transition(int type) {
  VideoBuffer* s = page_buffer(PAGE_TRANSITION);
  VideoBuffer* d = page_buffer(PAGE_SCREEN);
  if (!s || !d) return false;
  const int speed = shell::effect_speed();
  uint32_t random16[16];
  for (uint32_t& v : random16) v = uint32_t(std::rand());   // the standard generator, as the tile order uses
  const PatternPlan plan = trans_pattern_plan(type, speed, s->width, s->height, random16);
  Surface src = surface_of(s), dst = surface_of(d);
  S.step_clock = shell::engine_clock();
  for (int k = 0; k < plan.steps; k++) {
    S.changes.clear();
    lock_updates();
    trans_pattern_render(plan, k, src, dst, &S.changes);
    unlock_updates();
    report(S.changes);
    const PatternStep step = trans_pattern_step(plan, k);
    if (step.flush) flush_display();
    if (step.clock_min) clock_min_wait(step.clock_min);
    if (step.wait_base) pattern_wait(step.wait_base, speed);
    if (step.skip_test && k + 1 < plan.steps && pattern_skip_requested()) {
      copy_whole(PAGE_TRANSITION);
      ui::ResetVButtons();
      return true;
    }
  }
  return false;
}

bool crossfade(int src_page, GRect r, int rate) {
  VideoBuffer* s = page_buffer(src_page);
  VideoBuffer* d = page_buffer(PAGE_SCREEN);
  if (!s || !d) return false;
  Surface src = surface_of(s), dst = surface_of(d);
  Crossfade cf;
  S.changes.clear();
  // The screen page is 24-bit; a rate of 0 (or an 8-bit screen, which the
  // engine never makes) shows the source at once.
  if (rate == 0 || !trans_crossfade_begin(&cf, src, r, dst, r.x, r.y, &S.changes)) {
    lock_updates();
    trans_copy(src, dst, r, &S.changes);
    unlock_updates();
    report(S.changes);
    return false;
  }
  report(S.changes);
  int shown = 0;
  const bool cut = run_timed([&](uint32_t elapsed) {
    const int m = trans_timed_level(elapsed, rate, 256);
    if (m >= 256) return false;
    if (m != shown) {
      shown = m;
      S.changes.clear();
      trans_crossfade_render(cf, m, src, dst, &S.changes);
      report(S.changes);
    }
    return true;
  });
  S.changes.clear();
  trans_crossfade_finish(cf, src, dst, &S.changes);
  report(S.changes);
  return cut;
}

bool fade(GRect r, int rate, bool white) {
  VideoBuffer* d = page_buffer(PAGE_SCREEN);
  if (!d) return false;
  Surface dst = surface_of(d);
  Fade f;
  if (!trans_fade_begin(&f, dst, r, white)) return false;
  S.changes.clear();
  if (rate == 0) {
    trans_fade_finish(f, dst, &S.changes);
    report(S.changes);
    return false;
  }
  const bool cut = run_timed([&](uint32_t elapsed) {
    const int t = trans_timed_level(elapsed, rate, 255);
    if (t > 254) return false;
    if (t != f.level) {
      S.changes.clear();
      trans_fade_render(f, t, dst, &S.changes);
      report(S.changes);
    }
    return true;
  });
  S.changes.clear();
  trans_fade_finish(f, dst, &S.changes);
  report(S.changes);
  return cut;
}

bool rule_transition(int src_page, int mask_page, int rate, int softness) {
  VideoBuffer* s = page_buffer(src_page);
  VideoBuffer* k = page_buffer(mask_page);
  VideoBuffer* d = page_buffer(PAGE_SCREEN);
  if (!s || !d) return false;
  Surface src = surface_of(s), dst = surface_of(d);
  Rule ru;
  // Without an 8-bit mask page there is nothing to drive the rule by: the
  // new picture is shown at once.
  if (!k || !trans_rule_begin(&ru, rate, softness, src, surface_of(k), dst)) {
    copy_whole(src_page);
    return false;
  }
  const Surface mask = surface_of(k);
  int shown = -1;
  const bool cut = run_timed([&](uint32_t elapsed) {
    const int t = trans_rule_level(ru, elapsed);
    if (t != shown) {
      shown = t;
      S.changes.clear();
      trans_rule_render(ru, t, src, mask, dst, &S.changes);
      report(S.changes);
    }
    return t != ru.o;
  });
  if (cut) copy_whole(src_page);
  else flush_display();
  return cut;
}

// ---- Opcodes ----

void grp_trans(int type) {
  const int s = shell::effect_speed();
  if (type >= 0) {
    pattern_transition(type);
    S.picture_shown = true;
    return;
  }
  int rate = s == 0 ? 255 : rate_limit(per_speed(type, s) * -1);
  if (rate == 0) rate = 1;
  const VideoBuffer* src = page_buffer(PAGE_TRANSITION);
  if (src) crossfade(PAGE_TRANSITION, GRect{0, 0, src->width, src->height}, rate);
}

namespace {

// grp_black_out and grp_white_out: pages 11 and 12 cleared, then the screen
// brought to the colour with the visible sprites kept over it.
void black_or_white_out(int type, bool white) {
  const int32_t colour = white ? WHITE : BLACK;
  S.picture_shown = false;
  lock_updates();
  if (find_page(PAGE_BACKGROUND)) page_fill(PAGE_BACKGROUND, colour);
  if (find_page(12)) page_fill(12, colour);
  unlock_updates();
  const int s = shell::effect_speed();
  // The screen at once: the colour, then the sprites over it.
  auto at_once = [&] {
    page_fill(PAGE_SCREEN, colour);
    compose_recompose(PAGE_SCREEN, nullptr, false);
  };
  if (type >= 0) {
    page_fill(PAGE_TRANSITION, colour);
    compose_recompose(PAGE_TRANSITION, nullptr, false);
    pattern_transition(type);
  } else if (s == 0) {
    at_once();
  } else {
    int b = rate_limit(per_speed(type, s));
    if (b == 0) b = -1;
    if (b < -254) {
      at_once();
    } else {
      page_fill(PAGE_TRANSITION, colour);
      const VideoBuffer* screen = page_buffer(PAGE_SCREEN);
      const GRect all = screen ? GRect{0, 0, screen->width, screen->height} : GRect{};
      if (compose_recompose(PAGE_TRANSITION, nullptr, false)) crossfade(PAGE_TRANSITION, all, -b);
      else fade(all, -b, white);
    }
  }
  S.picture_shown = true;
}

}  // namespace

void grp_black_out(int type) { black_or_white_out(type, false); }
void grp_white_out(int type) { black_or_white_out(type, true); }

void grp_rule_trans(int mask_page, int speed, int softness) {
  const int s = shell::effect_speed();
  if (s > 0 && s != 1) {
    rule_transition(PAGE_TRANSITION, mask_page, rate_limit(per_speed(speed, s)), rate_limit(per_speed(softness, s)));
    S.picture_shown = true;
    return;
  }
  copy_whole(PAGE_TRANSITION);
}

void transition_random() {
  pattern_transition(std::rand() % 12);
  S.picture_shown = true;
}

bool picture_shown() { return S.picture_shown; }

namespace {

// Calls a picture callback with the name as a temporary string, x and y.
void call_with_name(const char* callback, const char* name_sjis, int x, int y) {
  const int number = core::temp_string_register(name_sjis);
  core::call_script_callback(callback, 1, {core::temp_string_handle(number), x, y});
  core::temp_string_release(number);
}

}  // namespace

void pic_black_out(int speed) {
  if (skip_state()) speed = -255;
  ui::PumpMessages();
  core::call_script_callback("$cb_black_out", 1, {speed});
  mark_read();
}

void pic_white_out(int speed) {
  if (skip_state()) speed = -255;
  ui::PumpMessages();
  core::call_script_callback("$cb_white_out", 1, {speed});
  mark_read();
}

void pic_trans(int speed) {
  if (skip_state() || shell::effect_speed() == 0) speed = -255;
  ui::PumpMessages();
  audio_tick();
  core::call_script_callback("$cb_trans", 1, {speed});
  mark_read();
  shell::poll_click_interrupt(false);
  S.picture_shown = true;
}

void pic_wipe(int speed) {
  ui::PumpMessages();
  core::call_script_callback("$cb_pic_wipe", 1, {speed});
  mark_read();
  S.picture_shown = true;
}

void pic_top(const char* name_sjis, int x, int y) {
  ui::PumpMessages();
  call_with_name("$cb_pic_top", name_sjis, x, y);
  // (The CG gallery's seen mark for the picture belongs here once the gallery exists.)
  mark_read();
}

void pic_back(const char* name_sjis, int x, int y, int32_t opcode_pc) {
  ui::PumpMessages();
  S.picture_shown = false;
  if (S.save_on_pic_back < 0) S.save_on_pic_back = res::env_int_default("SAVEONPICBACK", 1);
  if (S.save_on_pic_back && companion_name(name_sjis).empty() && upcalls().save_point()) {
    // A load repeats this opcode, so the restored game shows its picture.
    namespace gs = core::gs;
    uint8_t* frame = gs::snapshot() + (core::top_frame() - gs::live());
    gs::wr32(frame + gs::kFramePc, opcode_pc);
    upcalls().auto_save();
  }
  call_with_name("$cb_pic_back", name_sjis, x, y);
  // (The CG gallery's seen mark for the picture belongs here once the gallery exists.)
}

namespace {

void op_pic_back(OpcodeName name, int x, int y) { pic_back(name.text, x, y, name.opcode_pc); }
void effect_speed_lock_on() { shell::set_effect_speed_lock(true); }
void effect_speed_lock_off() { shell::set_effect_speed_lock(false); }

}  // namespace

void transition_reset() { S = State{}; }

void transition_register_opcodes() {
  using core::Op;
  core::bind<&pic_black_out>(Op::pic_black_out);
  core::bind<&pic_white_out>(Op::pic_white_out);
  core::bind<&pic_trans>(Op::pic_trans);
  core::bind<&pic_wipe>(Op::pic_wipe);
  core::bind<&pic_top>(Op::pic_top);
  core::bind<&op_pic_back>(Op::pic_back);
  core::bind<&grp_trans>(Op::grp_trans);
  core::bind<&grp_black_out>(Op::grp_black_out);
  core::bind<&grp_white_out>(Op::grp_white_out);
  core::bind<&grp_rule_trans>(Op::grp_rule_trans);
  core::bind<&effect_speed_lock_on>(Op::EFFECT_SPEED_LOCK_ON);
  core::bind<&effect_speed_lock_off>(Op::EFFECT_SPEED_LOCK_OFF);
}

}  // namespace gfx
