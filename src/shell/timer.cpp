// Tick waits, clocks and script timers. See timer.h.
#include "shell/timer.h"

#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/bind.h"
#include "core/callbacks.h"
#include "core/expr.h"
#include "core/interp.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "platform/textconv.h"
#include "services/messages.h"
#include "services/msgbox.h"
#include "services/shutdown.h"
#include "shell/upcalls.h"
#include "shell/wait.h"
#include "ui/window.h"

namespace shell {

namespace {

// Main thread only.
struct State {
  uint32_t capture_start = 0;   // 0 = no capture
  uint32_t capture_frames = 0;
  // Counts clock_tick calls during a capture; every fourth one yields a frame.
  uint32_t capture_calls = 0;
  // Milliseconds passed to clock_advance since the last frame it captured; frames from clock_tick
  // leave this untouched.
  int capture_accum = 0;
  ScriptTimer timers[SCRIPT_TIMER_SLOTS] = {};
  bool timers_running = false;
  int auto_spd = 100;
  int effect_spd = 100;
  bool effect_lock = false;
};

State S;

// The subtraction wraps, so the distance holds across a counter wrap: 5 and 0xFFFFFFFB are 10
// apart.
int32_t abs_diff(uint32_t a, uint32_t b) {
  int32_t d = int32_t(a - b);
  return d < 0 ? -d : d;
}

void copy_name(char* out, const char* name) {
  // Zeroing all 28 bytes and copying at most 27 keeps the name terminated. Names that agree in
  // their first 27 bytes therefore count as the same timer.
  std::memset(out, 0, 28);
  if (name) std::strncpy(out, name, 27);
}


}  // namespace

void timer_reset() {
  S = State();
}

void timer_register_opcodes() {
  core::bind<&timer_callback>(core::Op::timer_callback);
  core::bind<&timer_callback_remove>(core::Op::timer_callback_remove);
  core::bind_builtin<&engine_clock>(core::Bi::timer_ms);
}

// ---- Tick waits -------------------------------------------------------------------------------
//
// The main thread sleeps in the platform's message wait with a timeout instead
// of counting ticks: the same wake-ups (a message, or every 4 ticks for the
// idle procedures) without a tick callback or a window timer.


void tick_wait(int n) {
  if (n <= 0) {
    ui::PumpMessages();
    return;
  }
  if (n - 4 >= 0) ui::RunIdleProcs();
  const uint32_t start = plat::ticks_ms();
  // With n = 10 the wait is 50 ms, with idle rounds due at about 20 and 40 ms. A message wakes the
  // loop but does not shorten the wait.
  const uint32_t total = uint32_t(n) * 5;
  uint32_t next_idle = 20;
  for (;;) {
    uint32_t elapsed = plat::ticks_ms() - start;
    if (elapsed >= total) break;
    uint32_t target = next_idle < total ? next_idle : total;
    // Idle procedures that ran past the next round leave the target behind the clock; 1 ms avoids
    // an unsigned underflow.
    uint32_t until = target > elapsed ? target - elapsed : 1;
    ui::PumpOneMessageWithin(until);
    elapsed = plat::ticks_ms() - start;
    if (elapsed >= next_idle && elapsed < total) {
      ui::RunIdleProcs();
      // Counted from the measured time, so late rounds are not made up: a round at 33 ms puts the
      // next at 53.
      next_idle = elapsed + 20;
    }
  }
}

void tick_sleep(int n) {
  if (n <= 0) {
    ui::PumpMessages();
    return;
  }
  if (n - 4 >= 0) ui::RunIdleProcs();
  // Nothing but the player can end this wait: the platform may stop a
  // headless run whose input has run out, or ask for one more look first.
  const bool look_again = player_wait_unending() && plat::wait_input(0);
  plat::Msg m;
  if (!ui::PumpOneMessageWithin(look_again ? 0 : uint32_t(n) * 5)) return;
  while (plat::peek_message(&m, false)) {
    if (m.message == plat::WM_QUIT && ui::QuitInProgress()) break;
    ui::PumpOneMessageWithin(0);
  }
}

void busy_wait_ms(int n) {
  uint32_t start = plat::ticks_ms();
  while (abs_diff(plat::ticks_ms(), start) < n) {
    // The headless clock only moves when someone sleeps.
    if (plat::is_headless()) plat::sleep_ms(1);
    else std::this_thread::yield();
  }
}

// ---- Clocks ------------------------------------------------------------------------------------------

uint32_t engine_clock() {
  if (S.capture_start == 0) return plat::ticks_ms();
  // 29.97 frames per second, truncated.
  return S.capture_start + uint32_t(uint64_t(S.capture_frames) * 100000u / 2997u);
}

namespace {
void capture_next_frame() {
  // Counted before the call-up, so engine_clock already shows the new frame's time there.
  ++S.capture_frames;
  upcalls().capture_frame();
}
}  // namespace

uint32_t clock_tick() {
  if (S.capture_start != 0 && ++S.capture_calls % 4 == 0) capture_next_frame();
  return engine_clock();
}

uint32_t clock_advance(int ms) {
  if (S.capture_start != 0) {
    S.capture_accum += ms;
    // accum > 1000 / 29.97
    if (int64_t(S.capture_accum) * 2997 > 100000) {
      capture_next_frame();
      S.capture_accum = 0;
    }
  }
  return engine_clock();
}

void capture_clock_start() {
  uint32_t now = plat::ticks_ms();
  // Zero means no capture, so a start at tick 0 is stored as 1.
  S.capture_start = now ? now : 1;
  S.capture_frames = 0;
  S.capture_calls = 0;
  S.capture_accum = 0;
}

void capture_clock_stop() { S.capture_start = 0; }
bool capture_clock_active() { return S.capture_start != 0; }
uint32_t capture_frame_count() { return S.capture_frames; }

// ---- Script timers --------------------------------------------------------------------------------------

void timer_callback(int32_t base, int32_t interval, const char* name_sjis) {
  int32_t now = int32_t(engine_clock());
  // A base within 50 ms of the clock is kept, so a slightly late callback does not shift the
  // period; one further off is replaced by the current time.
  if (abs_diff(uint32_t(base), uint32_t(now)) > 50) base = now;
  char name[28];
  copy_name(name, name_sjis);
  // Dropping the old entry first keeps a name to one slot and frees room for the new one.
  for (ScriptTimer& e : S.timers)
    if (e.interval != 0 && std::strncmp(e.name, name, 28) == 0) e = ScriptTimer{};
  for (ScriptTimer& e : S.timers) {
    // Interval 0 marks a free slot, so registering with interval 0 only removes the timer of that
    // name.
    if (e.interval == 0) {
      e.base = base ? base : 1;
      e.interval = interval;
      std::memcpy(e.name, name, 28);
      return;
    }
  }
  core::report_script_error(svc::msg(svc::Msg::script_timer_overflow));
}

void timer_callback_remove(const char* name_sjis) {
  char name[28];
  copy_name(name, name_sjis);
  for (ScriptTimer& e : S.timers)
    if (e.interval != 0 && std::strncmp(e.name, name, 28) == 0) e = ScriptTimer{};
}

void script_timers_clear() {
  for (ScriptTimer& e : S.timers) e = ScriptTimer{};
}

void script_timers_run() {
  if (core::unwinding() || S.timers_running) return;
  S.timers_running = true;
  uint32_t now = engine_clock();
  ScriptTimer copy[SCRIPT_TIMER_SLOTS];
  // Callbacks may change the live table, so the walk uses a copy; a timer they register waits for
  // a later run.
  std::memcpy(copy, S.timers, sizeof copy);
  for (int i = 0; i < SCRIPT_TIMER_SLOTS; ++i) {
    const ScriptTimer& e = copy[i];
    // The comparison is strict: base 1000 with interval 100 fires from 1101, not at 1100.
    if (e.interval == 0 || e.interval >= abs_diff(now, uint32_t(e.base))) continue;
    if (core::unwinding()) break;
    // The live entry goes first: the callback may register itself again.
    if (S.timers[i].interval != 0 && std::strncmp(S.timers[i].name, e.name, 28) == 0) S.timers[i] = ScriptTimer{};
    MORLIN_LOG(plat::LOG_TIMER, "script timer %s at %u", e.name, now);
    // The script receives the nominal time, not the current one: 1100 in a run at 1110.
    // Registering again with that as base keeps the period steady.
    core::call_script_callback(e.name, 1, {e.base + e.interval});
  }
  S.timers_running = false;
}

bool script_timers_next_due(uint32_t* at) {
  bool any = false;
  for (const ScriptTimer& e : S.timers) {
    if (e.interval == 0) continue;
    // Fires once interval < |now - base|.
    uint32_t due = uint32_t(e.base) + uint32_t(e.interval) + 1;
    // The signed difference orders times across a wrap, and testing any first avoids reading *at
    // before it is set.
    if (!any || int32_t(due - *at) < 0) *at = due;
    any = true;
  }
  return any;
}

const ScriptTimer* script_timer_table() { return S.timers; }

// ---- Speeds ----------------------------------------------------------------------------------------------

void set_auto_speed(int percent) { S.auto_spd = percent; }
int auto_speed() { return S.auto_spd; }
void set_effect_speed_setting(int percent) { S.effect_spd = percent; }
void set_effect_speed_lock(bool on) { S.effect_lock = on; }

int effect_speed() {
  // The lock leaves the stored setting alone, so it applies again once unlocked.
  if (S.effect_lock) return 100;
  return S.effect_spd > 148 ? 149 : S.effect_spd;
}

}  // namespace shell
