// The 5 ms tick and its callback table (see tick.h).
#include "services/tick.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/platform.h"
#include "services/busy.h"
#include "services/messages.h"
#include "services/msgbox.h"
#include "services/shutdown.h"

namespace svc {

namespace {

// The table is shared with the tick thread (under its mutex), as are the
// tick counter and the re-entry flag; running and tick_on are main-thread only.
struct State {
  std::mutex table_mutex;
  TimerCallback slots[TIMER_CALLBACK_SLOTS] = {};
  std::atomic<uint32_t> ticks{0};
  std::atomic<bool> in_dispatch{false};
  bool running = false;   // timer_init succeeded
  bool tick_on = false;   // the platform tick is running
};

State S;

void dispatch_tick() { timer_dispatch(); }

}  // namespace

int timer_init() {
  {
    std::lock_guard<std::mutex> lock(S.table_mutex);
    std::memset(S.slots, 0, sizeof S.slots);
  }
  if (!plat::tick_start(5, dispatch_tick)) {
    MsgBoxError(msg(Msg::timer_failed));
    system_exit(1);
  }
  S.running = true;
  S.tick_on = true;
  // An empty table needs no tick: the tick thread is started again by the
  // first callback, so an idle engine does not wake 200 times a second.
  if (timer_callback_count() == 0) {
    plat::tick_stop();
    S.tick_on = false;
  }
  AddSystemEnd(timer_shutdown);
  return 0;
}

void timer_shutdown() {
  if (S.tick_on) plat::tick_stop();
  S.running = false;
  S.tick_on = false;
}

void tick_reset() {
  {
    std::lock_guard<std::mutex> lock(S.table_mutex);
    std::memset(S.slots, 0, sizeof S.slots);
  }
  S.ticks = 0;
  S.in_dispatch = false;
}

int CreateVCallBack(TimerCallback fn) {
  bool added = false;
  {
    std::lock_guard<std::mutex> lock(S.table_mutex);
    for (TimerCallback& slot : S.slots) {
      if (slot == fn) return 0;
      if (!slot) {
        slot = fn;
        added = true;
        break;
      }
    }
  }
  if (!added) {
    MsgBoxError(msg(Msg::tick_callback_overflow));
    return 2;
  }
  if (S.running && !S.tick_on) {
    S.tick_on = true;
    plat::tick_start(5, dispatch_tick);
  }
  return 0;
}

void timer_remove(TimerCallback fn) {
  std::lock_guard<std::mutex> lock(S.table_mutex);
  int n = 0;
  for (int i = 0; i < TIMER_CALLBACK_SLOTS; ++i)
    if (S.slots[i] && S.slots[i] != fn) S.slots[n++] = S.slots[i];
  for (; n < TIMER_CALLBACK_SLOTS; ++n) S.slots[n] = nullptr;
}

int timer_callback_count() {
  std::lock_guard<std::mutex> lock(S.table_mutex);
  int n = 0;
  while (n < TIMER_CALLBACK_SLOTS && S.slots[n]) ++n;
  return n;
}

uint32_t tick_count() { return S.ticks; }

void timer_dispatch() {
  if (busy_flag()) return;
  if (S.in_dispatch.exchange(true)) return;
  ++S.ticks;
  busy_enter();
  TimerCallback copy[TIMER_CALLBACK_SLOTS];
  {
    std::lock_guard<std::mutex> lock(S.table_mutex);
    std::memcpy(copy, S.slots, sizeof copy);
  }
  for (TimerCallback fn : copy) {
    if (!fn) break;
    fn();
  }
  busy_leave();
  S.in_dispatch = false;
}

}  // namespace svc
