// Engine time: the tick waits, the engine clock (wall clock or the
// video-capture clock), the script timer callbacks and the speed settings.
// The 5 ms tick itself and its callback table are services/tick.h.
#pragma once

#include <cstdint>

namespace shell {

enum { SCRIPT_TIMER_SLOTS = 16 };

// Clears the capture clock, the script timers and the speed settings (tests start fresh).
void timer_reset();
void timer_register_opcodes();

// ---- Tick waits ----
void tick_wait(int n);      // n ticks (n x 5 ms), idle procedures every 4 ticks
void tick_sleep(int n);     // until a message arrives or n ticks pass, then all pending messages
void busy_wait_ms(int n);   // spin on the clock (only for 2-5 ms around device calls)

// ---- Clocks ----
uint32_t engine_clock();
uint32_t clock_tick();
uint32_t clock_advance(int ms);
// Capture clock (the capture itself lives with the captures).
void capture_clock_start();
void capture_clock_stop();
bool capture_clock_active();
uint32_t capture_frame_count();
// (Every captured frame calls the shell's capture_frame call-up.)

// ---- Script timers ----
struct ScriptTimer { int32_t base; int32_t interval; char name[28]; };
void timer_callback(int32_t base, int32_t interval, const char* name_sjis);
void timer_callback_remove(const char* name_sjis);
void script_timers_clear();
void script_timers_run();
// Earliest engine-clock time at which a script timer fires; false when none is set.
bool script_timers_next_due(uint32_t* at);
const ScriptTimer* script_timer_table();  // SCRIPT_TIMER_SLOTS entries

// ---- Speeds (AutoSpd, EffectSpd from the settings store) ----
void set_auto_speed(int percent);
int auto_speed();
void set_effect_speed_setting(int percent);
void set_effect_speed_lock(bool on);     // EFFECT_SPEED_LOCK_ON / _OFF
int effect_speed();                       // 100 while locked, else EffectSpd capped at 149

}  // namespace shell
