// The 5 ms tick (the multimedia timer): up to 16 callbacks run on the tick
// thread every 5 ms unless the busy counter is held. The joystick poll and
// the tick counter use it; everything that waits lives in shell/timer.h.
#pragma once

#include <cstdint>

namespace svc {

using TimerCallback = void (*)();
enum { TIMER_CALLBACK_SLOTS = 16 };

// Starts the tick (engine start-up) and registers its shutdown procedure. A
// tick that cannot be had shows "タイマーの所得に失敗しました" and ends the
// program (code 1). The tick thread runs only while a callback is registered.
int timer_init();
void timer_shutdown();
// Clears the table and the counters (tests start fresh). Does not stop a running tick.
void tick_reset();

int CreateVCallBack(TimerCallback fn);   // 0, or 2 when full ("CreateVCallBack OverFlow!!")
void timer_remove(TimerCallback fn);
int timer_callback_count();
uint32_t tick_count();
// One dispatch of the tick (what the tick thread runs every 5 ms).
void timer_dispatch();

}  // namespace svc
