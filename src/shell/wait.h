// The waiting loops: the frame step every waiting loop runs, the timed wait,
// the click wait (with its one-shot timeout), the auto-mode pacing, the
// release wait, the frame limiter and the right-click callback switches.
//
// Steps owned by modules that may not be linked yet are hooks: null means
// "nothing to do" (or the default answer given at each hook).
#pragma once

#include <cstdint>

namespace shell {

// ---- Frame step ----
void frame_step(bool with_hotkeys);
// The same step for loops that only wait for input until deadline (engine
// clock): while nothing animates it sleeps until the next message, script
// timer or the deadline (at most 100 ms) instead of 5 ms.
void frame_step_until(bool with_hotkeys, uint32_t deadline);

// ---- Script waits ----
void wait_ms(int ms);
int wait_click();           // 0 none, 1 left, 2 right
void wait_auto();
void wait_release();
void wait_set_timeout(int ms);   // WAIT_TIMEOUT: for the next wait_click only
int wait_timeout();
void wait_reset();               // clears the timeout and the right-click switches (tests)
void wait_register_opcodes();    // also called by timer_register_opcodes

// ---- Right-click callback switches ----
bool rclick_disabled();
// Sets the disabled flag and returns the previous value (callbacks and menus
// set it for their duration and restore it).
bool rclick_set_disabled(bool on);
int rclick_inside();
void rclick_inside_enter();
void rclick_inside_leave();
void rclick_reset();             // RCLICK_RESET: both cleared, no refresh
void rclick_callback();          // "$cb_rclick" with the inside counter raised

// ---- Hooks filled by their owners ----
extern void (*hook_audio_tick)();            // service the sound layer
extern void (*hook_sprite_step)();           // sprite animation step
extern void (*hook_effect_poll)();           // primary effect poll
extern void (*hook_voice_poll)();            // voice poll
extern void (*hook_voice_start_pending)();   // start the pending voice
extern bool (*hook_voice_wait)();            // wait for the voice to end; true when it waited
extern void (*hook_screen_hotkeys)();        // screen-button hot keys
extern bool (*hook_menu_load)();             // pending menu load; true when a saved game was loaded
extern void (*hook_menu_save)();             // pending menu save
extern void (*hook_saveload_refresh)();      // save/load command state changed
extern bool (*hook_skip_active)();           // F9 skip mode (false)
extern bool (*hook_auto_active)();           // F8 auto mode (false)
extern bool (*hook_is_read)();               // current text read and read-skip effective (false)
extern void (*hook_mark_read)();             // mark the current message read
extern void (*hook_leave_modes)();           // leave skip and auto modes with their callbacks
extern void (*hook_console_end)();           // "$cb_console_off" and "$cb_console_break" when the console is on
extern int (*hook_moji_speed)();             // MojiSpd (0 = instant)
extern int (*hook_chars_since_auto)();       // characters output since the last auto wait (read resets)
// True while something needs a frame step every 5 ms (sprites moving,
// effects, lip-sync). Null: assumed whenever a sprite, effect or voice hook is set.
extern bool (*hook_animating)();
// Top frame click handlers (0 = none).
extern bool (*hook_top_left_handler)();
extern bool (*hook_top_right_handler)();

}  // namespace shell
