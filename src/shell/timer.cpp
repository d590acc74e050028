// The 5 ms tick, the busy counter, tick waits, clocks and script timers.
// See timer.h and busy.h.
#include "shell/timer.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/callbacks.h"
#include "core/expr.h"
#include "core/opcode_table.h"
#include "core/interp.h"
#include "core/shutdown.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "platform/textconv.h"
#include "shell/busy.h"
#include "shell/wait.h"
#include "ui/msgbox.h"
#include "ui/window.h"

void (*hook_capture_frame)() = nullptr;

namespace {

// Shared with the tick thread: the callback table (under its mutex), the
// busy counter and the tick counter.
std::mutex g_table_mutex;
TimerCallback g_slots[TIMER_CALLBACK_SLOTS] = {};
std::atomic<int> g_busy{-1};
std::atomic<bool> g_busy_flag{false};
std::atomic<uint32_t> g_ticks{0};
std::atomic<bool> g_in_dispatch{false};

// Main thread only.
struct TimerState {
  bool running = false;         // timer_init succeeded
  bool tick_on = false;         // the platform tick is running
  uint32_t capture_start = 0;   // 0 = no capture
  uint32_t capture_frames = 0;
  uint32_t capture_calls = 0;
  int capture_accum = 0;
  ScriptTimer timers[SCRIPT_TIMER_SLOTS] = {};
  bool timers_running = false;
  int auto_spd = 100;
  int effect_spd = 100;
  bool effect_lock = false;
};

TimerState t;

int32_t abs_diff(uint32_t a, uint32_t b) {
  int32_t d = int32_t(a - b);
  return d < 0 ? -d : d;
}

void timer_dispatch_tick() { timer_dispatch(); }

void copy_name(char* out, const char* name) {
  std::memset(out, 0, 28);
  if (name) std::strncpy(out, name, 27);
}

// Opcodes.
void op_timer_callback() {
  int32_t base = fetch_int();
  int32_t interval = fetch_int();
  char name[256];
  fetch_string(name, sizeof name);
  timer_callback(base, interval, name);
}

void op_timer_callback_remove() {
  char name[256];
  fetch_string(name, sizeof name);
  timer_callback_remove(name);
}

int32_t builtin_timer_ms() { return int32_t(engine_clock()); }

}  // namespace

// ---- Busy counter ------------------------------------------------------------------

void busy_enter() {
  if (g_busy.fetch_add(1) + 1 == 0) g_busy_flag = true;
}

void busy_leave() {
  if (g_busy.fetch_sub(1) - 1 == -1) g_busy_flag = false;
}

bool busy_flag() { return g_busy_flag; }

// ---- Start and stop -------------------------------------------------------------------

int timer_init() {
  {
    std::lock_guard<std::mutex> lock(g_table_mutex);
    std::memset(g_slots, 0, sizeof g_slots);
  }
  if (!plat::tick_start(5, timer_dispatch_tick)) {
    MsgBoxError(plat::utf8_to_sjis("タイマーの所得に失敗しました").c_str());
    system_exit(1);
  }
  t.running = true;
  t.tick_on = true;
  // An empty table needs no tick: the tick thread is started again by the
  // first callback, so an idle engine does not wake 200 times a second.
  if (timer_callback_count() == 0) {
    plat::tick_stop();
    t.tick_on = false;
  }
  AddSystemEnd(timer_shutdown);
  return 0;
}

void timer_shutdown() {
  if (t.tick_on) plat::tick_stop();
  t.running = false;
  t.tick_on = false;
}

void timer_reset() {
  {
    std::lock_guard<std::mutex> lock(g_table_mutex);
    std::memset(g_slots, 0, sizeof g_slots);
  }
  g_busy = -1;
  g_busy_flag = false;
  g_ticks = 0;
  g_in_dispatch = false;
  bool running = t.running;
  t = TimerState();
  t.running = running;
  hook_capture_frame = nullptr;
}

void timer_register_opcodes() {
  opcode_bind(0x2103, op_timer_callback);
  opcode_bind(0x2104, op_timer_callback_remove);
  builtin_bind(0x2101, builtin_timer_ms);
  wait_register_opcodes();
}

// ---- Tick callbacks -----------------------------------------------------------------------

int CreateVCallBack(TimerCallback fn) {
  bool added = false;
  {
    std::lock_guard<std::mutex> lock(g_table_mutex);
    for (TimerCallback& slot : g_slots) {
      if (slot == fn) return 0;
      if (!slot) {
        slot = fn;
        added = true;
        break;
      }
    }
  }
  if (!added) {
    MsgBoxError("CreateVCallBack OverFlow!!");
    return 2;
  }
  if (t.running && !t.tick_on) {
    t.tick_on = true;
    plat::tick_start(5, timer_dispatch_tick);
  }
  return 0;
}

void timer_remove(TimerCallback fn) {
  std::lock_guard<std::mutex> lock(g_table_mutex);
  int n = 0;
  for (int i = 0; i < TIMER_CALLBACK_SLOTS; ++i)
    if (g_slots[i] && g_slots[i] != fn) g_slots[n++] = g_slots[i];
  for (; n < TIMER_CALLBACK_SLOTS; ++n) g_slots[n] = nullptr;
}

int timer_callback_count() {
  std::lock_guard<std::mutex> lock(g_table_mutex);
  int n = 0;
  while (n < TIMER_CALLBACK_SLOTS && g_slots[n]) ++n;
  return n;
}

uint32_t tick_count() { return g_ticks; }

void timer_dispatch() {
  if (g_busy_flag) return;
  if (g_in_dispatch.exchange(true)) return;
  ++g_ticks;
  busy_enter();
  TimerCallback copy[TIMER_CALLBACK_SLOTS];
  {
    std::lock_guard<std::mutex> lock(g_table_mutex);
    std::memcpy(copy, g_slots, sizeof copy);
  }
  for (TimerCallback fn : copy) {
    if (!fn) break;
    fn();
  }
  busy_leave();
  g_in_dispatch = false;
}

// ---- Tick waits -------------------------------------------------------------------------------
//
// The main thread sleeps in the platform's message wait with a timeout instead
// of counting ticks: the same wake-ups (a message, or every 4 ticks for the
// idle procedures) without a tick callback or a window timer.


void tick_wait(int n) {
  if (n <= 0) {
    PumpMessages();
    return;
  }
  if (n - 4 >= 0) RunIdleProcs();
  const uint32_t start = plat::ticks_ms();
  const uint32_t total = uint32_t(n) * 5;
  uint32_t next_idle = 20;
  for (;;) {
    uint32_t elapsed = plat::ticks_ms() - start;
    if (elapsed >= total) break;
    uint32_t target = next_idle < total ? next_idle : total;
    uint32_t until = target > elapsed ? target - elapsed : 1;
    PumpOneMessageWithin(until);
    elapsed = plat::ticks_ms() - start;
    if (elapsed >= next_idle && elapsed < total) {
      RunIdleProcs();
      next_idle = elapsed + 20;
    }
  }
}

void tick_sleep(int n) {
  if (n <= 0) {
    PumpMessages();
    return;
  }
  if (n - 4 >= 0) RunIdleProcs();
  plat::Msg m;
  if (!PumpOneMessageWithin(uint32_t(n) * 5)) return;
  while (plat::peek_message(&m, false)) {
    if (m.message == plat::WM_QUIT && QuitInProgress()) break;
    PumpOneMessageWithin(0);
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
  if (t.capture_start == 0) return plat::ticks_ms();
  // 29.97 frames per second, truncated.
  return t.capture_start + uint32_t(uint64_t(t.capture_frames) * 100000u / 2997u);
}

namespace {
void capture_next_frame() {
  ++t.capture_frames;
  if (hook_capture_frame) hook_capture_frame();
}
}  // namespace

uint32_t clock_tick() {
  if (t.capture_start != 0 && ++t.capture_calls % 4 == 0) capture_next_frame();
  return engine_clock();
}

uint32_t clock_advance(int ms) {
  if (t.capture_start != 0) {
    t.capture_accum += ms;
    // accum > 1000 / 29.97
    if (int64_t(t.capture_accum) * 2997 > 100000) {
      capture_next_frame();
      t.capture_accum = 0;
    }
  }
  return engine_clock();
}

void capture_clock_start() {
  uint32_t now = plat::ticks_ms();
  t.capture_start = now ? now : 1;
  t.capture_frames = 0;
  t.capture_calls = 0;
  t.capture_accum = 0;
}

void capture_clock_stop() { t.capture_start = 0; }
bool capture_clock_active() { return t.capture_start != 0; }
uint32_t capture_frame_count() { return t.capture_frames; }

// ---- Script timers --------------------------------------------------------------------------------------

void timer_callback(int32_t base, int32_t interval, const char* name_sjis) {
  int32_t now = int32_t(engine_clock());
  if (abs_diff(uint32_t(base), uint32_t(now)) > 50) base = now;
  char name[28];
  copy_name(name, name_sjis);
  for (ScriptTimer& e : t.timers)
    if (e.interval != 0 && std::strncmp(e.name, name, 28) == 0) e = ScriptTimer{};
  for (ScriptTimer& e : t.timers) {
    if (e.interval == 0) {
      e.base = base ? base : 1;
      e.interval = interval;
      std::memcpy(e.name, name, 28);
      return;
    }
  }
  report_script_error(plat::utf8_to_sjis("timer_callback : コールバックの使用数が多すぎます。").c_str());
}

void timer_callback_remove(const char* name_sjis) {
  char name[28];
  copy_name(name, name_sjis);
  for (ScriptTimer& e : t.timers)
    if (e.interval != 0 && std::strncmp(e.name, name, 28) == 0) e = ScriptTimer{};
}

void script_timers_clear() {
  for (ScriptTimer& e : t.timers) e = ScriptTimer{};
}

void script_timers_run() {
  if (unwinding() || t.timers_running) return;
  t.timers_running = true;
  uint32_t now = engine_clock();
  ScriptTimer copy[SCRIPT_TIMER_SLOTS];
  std::memcpy(copy, t.timers, sizeof copy);
  for (int i = 0; i < SCRIPT_TIMER_SLOTS; ++i) {
    const ScriptTimer& e = copy[i];
    if (e.interval == 0 || e.interval >= abs_diff(now, uint32_t(e.base))) continue;
    if (unwinding()) break;
    // The live entry goes first: the callback may register itself again.
    if (t.timers[i].interval != 0 && std::strncmp(t.timers[i].name, e.name, 28) == 0) t.timers[i] = ScriptTimer{};
    MORLIN_LOG(plat::LOG_TIMER, "script timer %s at %u", e.name, now);
    call_script_callback(e.name, 1, {e.base + e.interval});
  }
  t.timers_running = false;
}

bool script_timers_next_due(uint32_t* at) {
  bool any = false;
  for (const ScriptTimer& e : t.timers) {
    if (e.interval == 0) continue;
    // Fires once interval < |now - base|.
    uint32_t due = uint32_t(e.base) + uint32_t(e.interval) + 1;
    if (!any || int32_t(due - *at) < 0) *at = due;
    any = true;
  }
  return any;
}

const ScriptTimer* script_timer_table() { return t.timers; }

// ---- Speeds ----------------------------------------------------------------------------------------------

void set_auto_speed(int percent) { t.auto_spd = percent; }
int auto_speed() { return t.auto_spd; }
void set_effect_speed_setting(int percent) { t.effect_spd = percent; }
void set_effect_speed_lock(bool on) { t.effect_lock = on; }

int effect_speed() {
  if (t.effect_lock) return 100;
  return t.effect_spd > 148 ? 149 : t.effect_spd;
}
