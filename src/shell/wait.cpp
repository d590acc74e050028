// The waiting loops and the frame step. See wait.h.
#include "shell/wait.h"

#include <cstring>
#include <iterator>

#include "core/bind.h"
#include "core/callbacks.h"
#include "core/expr.h"
#include "core/gamestate.h"
#include "core/interp.h"
#include "core/upcalls.h"
#include "core/variables.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "shell/settings.h"
#include "shell/timer.h"
#include "shell/upcalls.h"
#include "ui/buttons.h"
#include "ui/input.h"
#include "ui/upcalls.h"
#include "ui/window.h"

namespace shell {

namespace {

// Rounds of pending menu saves and loads one click poll carries out at most
// (a request that keeps renewing itself must not hang the poll).
constexpr int kMaxSaveLoadRounds = 64;

struct State {
  int player_waits = 0;        // PlayerWait guards held
  PlayerWait::Scope player{};  // the innermost one's deadline (0 = none) and where it was taken
  int nested = 0;              // frame-step work in progress (waits inside it are not the guard's)
  // What player_wait_enter replaced, newest last (a loop nests a few at most).
  PlayerWait::Scope entered[16]{};
  int entered_count = 0;
  int next_timeout = 0;        // ms for the next wait_click, 0 = none
  bool rclick_disabled = false;
  int rclick_inside = 0;
  bool in_frame_step = false;
};

State S;

const Upcalls& up() { return upcalls(); }
void audio_tick() { up().audio_tick(); }
void voice_start_pending() { up().voice_start_pending(); }
bool skip_active() { return core::upcalls().skip_active(); }
bool auto_active() { return up().auto_active(); }
bool is_read() { return core::upcalls().is_read(); }
bool skip_state() { return skip_active() || is_read(); }
void mark_read() { core::upcalls().mark_read(); }
void saveload_refresh() { ui::upcalls().saveload_refresh(); }
bool rclick_blocked() { return S.rclick_disabled || S.rclick_inside != 0; }

int32_t abs_diff(uint32_t a, uint32_t b) {
  int32_t d = int32_t(a - b);
  return d < 0 ? -d : d;
}

// ---- Opcodes ----

void op_rclick_disable() {
  if (rclick_set_disabled(true)) saveload_refresh();  // unchanged: refresh anyway
}
void op_rclick_enable() {
  if (!rclick_set_disabled(false)) saveload_refresh();
}
void op_wait(int32_t ms) {
  voice_start_pending();
  if (skip_state()) {
    poll_click_interrupt(false);
    return;
  }
  wait_ms(ms);
  mark_read();
}

// A script loop calling this once per iteration runs at most one iteration per ms.
void op_frame_limit(core::Name name, int32_t ms) {
  uint32_t t = uint32_t(core::var_get_current(name));
  frame_step(true);
  uint32_t now = clock_tick();
  for (;;) {
    if (poll_click_interrupt(false) || core::unwinding()) break;
    ui::PumpMessages();
    now = clock_tick();
    int32_t passed = abs_diff(now, t);
    if (passed >= ms) break;
    // Sleep until the next message or the end of the frame instead of spinning.
    int32_t left = ms - passed;
    plat::wait_message(uint32_t(left < 5 ? left : 5));
  }
  core::var_set_current(name, int32_t(now));
}

}  // namespace

// ---- Frame step -------------------------------------------------------------------

namespace {

// Ticks a waiting-for-input loop may sleep: 1 while anything animates or the
// capture clock runs, else up to the next script timer or the deadline.
int quiet_ticks(uint32_t deadline) {
  if (capture_clock_active()) return 1;
  if (up().animating()) return 1;
  uint32_t now = engine_clock();
  int32_t ms = 100;  // audio streaming is serviced at least this often
  int32_t to_deadline = int32_t(deadline - now);
  if (to_deadline < ms) ms = to_deadline;
  uint32_t due;
  if (script_timers_next_due(&due) && int32_t(due - now) < ms) ms = int32_t(due - now);
  return ms > 5 ? ms / 5 : 1;
}

void frame_step_ticks(bool with_hotkeys, int ticks);

// Work a wait does for others between its sleeps: the waits inside it are not
// the enclosing PlayerWait's own.
struct NestedWork {
  NestedWork() { ++S.nested; }
  ~NestedWork() { --S.nested; }
  NestedWork(const NestedWork&) = delete;
  NestedWork& operator=(const NestedWork&) = delete;
};

}  // namespace

void frame_step(bool with_hotkeys) { frame_step_ticks(with_hotkeys, 1); }

void frame_step_until(bool with_hotkeys, uint32_t deadline) {
  frame_step_ticks(with_hotkeys, S.in_frame_step ? 1 : quiet_ticks(deadline));
}

void frame_step_nonblocking(bool with_hotkeys) { frame_step_ticks(with_hotkeys, 0); }

namespace {

void frame_step_ticks(bool with_hotkeys, int ticks) {
  if (S.in_frame_step) {
    // A wait nested inside the step (a script timer callback that waits):
    // the step's work is skipped, but the loop still sleeps instead of spinning.
    tick_sleep(1);
    return;
  }
  S.in_frame_step = true;
  if (with_hotkeys) audio_tick();
  tick_sleep(ticks);
  NestedWork work;
  up().sprite_step();
  clock_tick();
  script_timers_run();
  up().effect_poll();
  up().voice_poll();
  S.in_frame_step = false;
  if (!with_hotkeys) return;
  ui::buttons_hotkeys();
  if (rclick_blocked()) return;
  if (ui::upcalls().menu_load()) return;  // a saved game was loaded: unwinding
  if (rclick_blocked()) return;
  ui::upcalls().menu_save();
  if (rclick_blocked()) return;
  if (!core::top_right_handler() && VButtonClicked(ui::VBUTTON_RIGHT)) {
    rclick_callback();
    // The press that opened the callback must not open it again.
    ui::ResetVButtons();
  }
}

}  // namespace

// ---- Click interrupts ------------------------------------------------------------------

namespace {

// One press of a button: counted in the top frame; its handler, when set,
// is taken (handlers are one-shot). True when the handler was taken.
bool take_click(size_t clicks, size_t handler) {
  uint8_t* f = core::top_frame();
  core::gs::wr32(f + clicks, core::gs::rd32(f + clicks) + 1);
  const int32_t h = core::gs::rd32(f + handler);
  if (!h) return false;
  core::set_pc(h);
  core::gs::wr32(f + handler, 0);
  return true;
}

}  // namespace

bool poll_click_interrupt(bool may_stop_skip) {
  // Each query consumes the press it reports.
  const bool left = ui::VButtonTakeInterrupt(ui::VBUTTON_LEFT);
  const bool right = ui::VButtonTakeInterrupt(ui::VBUTTON_RIGHT);
  const bool middle = ui::VButtonTakeInterrupt(ui::VBUTTON_MIDDLE);
  const bool any = left || right || middle;
  if (core::skip_next_file()[0] && any) {
    core::take_skip_jump();
    return true;
  }
  namespace gs = core::gs;
  if (right && take_click(gs::kFrameRightClicks, gs::kFrameRightHandler)) return true;
  if (left && take_click(gs::kFrameLeftClicks, gs::kFrameLeftHandler)) return true;
  if (may_stop_skip) {
    if (any) {
      core::upcalls().leave_modes();
      ui::VButtonRelease(ui::VBUTTON_LEFT);
      ui::VButtonRelease(ui::VBUTTON_RIGHT);
      ui::VButtonRelease(ui::VBUTTON_MIDDLE);
      return true;
    }
    // Every pending save, then every pending load, until neither is left
    // (a save or load may itself leave another one pending).
    const ui::Upcalls& u = ui::upcalls();
    NestedWork work;
    for (int n = 0; n < kMaxSaveLoadRounds && !core::unwinding(); ++n) {
      u.menu_save();
      u.menu_load();
      if (!u.menu_saveload_pending()) break;
    }
  }
  return false;
}

// ---- Waits ----------------------------------------------------------------------------

void wait_ms(int ms) {
  uint32_t start = engine_clock();
  const bool skip0 = skip_active(), auto0 = auto_active();
  int remaining = ms;
  while (remaining > 0) {
    int slice = remaining < 100 ? remaining : 100;
    if (slice >= 10) audio_tick();
    while (abs_diff(clock_tick(), start) < slice) {
      if (skip_active() != skip0 || auto_active() != auto0 || is_read()) return;
      frame_step_until(false, start + uint32_t(slice));
      if (poll_click_interrupt(true) || core::unwinding()) return;
    }
    start += uint32_t(slice);
    remaining -= slice;
  }
}

int wait_click() {
  audio_tick();
  voice_start_pending();
  const int timeout = S.next_timeout;
  S.next_timeout = 0;
  if (auto_active()) {
    wait_auto();
    if (!poll_click_interrupt(false)) ui::ResetVButtons();
    return 0;
  }
  const uint32_t start = engine_clock();
  int result = 0, remembered = 0;
  PlayerWait waiting(timeout > 0 ? start + uint32_t(timeout) + 1 : 0);
  for (;;) {
    if (timeout > 0 && abs_diff(clock_tick(), start) > timeout) {
      MORLIN_LOG(plat::LOG_TIMER, "click wait timed out after %d ms", timeout);
      core::upcalls().console_close();
      core::upcalls().leave_modes();
      core::set_unwinding(true);
      result = 0;
      break;
    }
    if (skip_state() || auto_active() || poll_click_interrupt(false)) {
      result = 0;
      break;
    }
    if (VButtonClicked(ui::VBUTTON_LEFT)) {
      result = core::top_left_handler() ? 0 : 1;
      break;
    }
    if (VButtonClickPending(ui::VBUTTON_RIGHT)) {
      if (core::top_right_handler()) {
        VButtonClicked(ui::VBUTTON_RIGHT);
        result = 0;
        break;
      }
      if (rclick_blocked()) {
        VButtonClicked(ui::VBUTTON_RIGHT);
        result = 2;
        break;
      }
      // The frame step below calls "$cb_rclick" for this press.
      remembered = 2;
    }
    frame_step_until(true, timeout > 0 ? start + uint32_t(timeout) + 1 : engine_clock() + 100);
    if (core::unwinding()) {
      mark_read();
      ui::ResetVButtons();
      return remembered;
    }
  }
  mark_read();
  ui::ResetVButtons();
  MORLIN_LOG(plat::LOG_TIMER, "click wait ended: %d (input from %s)", result, ui::InputSource() ? "mouse" : "keyboard");
  return result;
}

void wait_auto() {
  const uint32_t t0 = engine_clock();
  const bool voiced = up().voice_wait();
  if (core::unwinding() || !auto_active()) return;
  const int spd = auto_speed();
  if (voiced) {
    wait_ms(spd * 800 / 100);
    if (!auto_active()) return;
    if (abs_diff(engine_clock(), t0) >= 2000) return;
    wait_ms(spd * 1000 / 100);
    return;
  }
  if (moji_speed() != 0) {
    wait_ms(spd * 1800 / 100);
    return;
  }
  int n = up().chars_since_auto();
  int d = n * spd * 55 / 100;
  if (d <= 200) d = 200;
  else if (d > 9999) d = 10000;
  wait_ms(d);
}

void wait_release() {
  if (skip_active()) return;
  voice_start_pending();
  PlayerWait waiting;   // a key or button still held: only the player lets go
  while (ui::AnyInputHeld() && !core::unwinding()) {
    frame_step_until(false, engine_clock() + 100);
    if (skip_active()) return;
  }
  ui::ResetVButtons();
}

void wait_set_timeout(int ms) { S.next_timeout = ms > 0 ? ms : 0; }
int wait_timeout() { return S.next_timeout; }

void wait_reset() { S = State(); }

void wait_register_opcodes() {
  core::bind<&rclick_callback>(core::Op::RCLICK_CALLBACK);
  core::bind<&op_rclick_disable>(core::Op::RCLICK_DISABLE);
  core::bind<&op_rclick_enable>(core::Op::RCLICK_ENABLE);
  core::bind<&rclick_reset>(core::Op::RCLICK_RESET);
  core::bind<&wait_click>(core::Op::WAIT_CLICK);
  core::bind<&wait_release>(core::Op::WAIT_RELEASE);
  core::bind<&op_wait>(core::Op::WAIT);
  core::bind<&wait_set_timeout>(core::Op::WAIT_TIMEOUT);
  core::bind<&op_frame_limit>(core::Op::FRAME_LIMIT);
  core::bind_builtin<&wait_click>(core::Bi::wait_click_value);
}

// ---- Right-click callback switches -------------------------------------------------------------

bool rclick_disabled() { return S.rclick_disabled; }

bool rclick_set_disabled(bool on) {
  bool old = S.rclick_disabled;
  S.rclick_disabled = on;
  if (old != on) saveload_refresh();
  return old;
}

int rclick_inside() { return S.rclick_inside; }

void rclick_inside_enter() {
  ++S.rclick_inside;
  saveload_refresh();
}

void rclick_inside_leave() {
  if (S.rclick_inside > 0) --S.rclick_inside;
  saveload_refresh();
}

void rclick_reset() {
  S.rclick_disabled = false;
  S.rclick_inside = 0;
}

void rclick_callback() {
  rclick_inside_enter();
  core::call_script_callback("$cb_rclick", 1);
  rclick_inside_leave();
}

PlayerWait::PlayerWait(uint32_t deadline) : previous(S.player) {
  ++S.player_waits;
  S.player = Scope{deadline, core::callbacks_running(), S.nested};
}

PlayerWait::~PlayerWait() {
  --S.player_waits;
  S.player = previous;
}

void player_wait_enter(uint32_t deadline) {
  if (S.entered_count < int(std::size(S.entered))) S.entered[S.entered_count] = S.player;
  ++S.entered_count;
  ++S.player_waits;
  S.player = PlayerWait::Scope{deadline, core::callbacks_running(), S.nested};
}

void player_wait_leave() {
  if (S.entered_count == 0) return;
  --S.entered_count;
  --S.player_waits;
  if (S.entered_count < int(std::size(S.entered))) S.player = S.entered[S.entered_count];
}

bool player_waiting(uint32_t* deadline) {
  if (deadline) *deadline = S.player.deadline;
  return S.player_waits > 0;
}

bool player_wait_unending() {
  if (S.player_waits == 0 || S.player.deadline != 0) return false;
  if (S.player.nested != S.nested || S.player.callbacks != core::callbacks_running()) return false;
  if (core::unwinding() || auto_active() || skip_state()) return false;
  uint32_t due;
  return !script_timers_next_due(&due);
}

}  // namespace shell
