// The waiting loops: the frame step every waiting loop runs, the click
// interrupt poll, the timed wait, the click wait (with its one-shot
// timeout), the auto-mode pacing, the release wait, the frame limiter and
// the right-click callback switches. What the steps need of the layers above
// (sprites, sound, modes, read marks, save and load) comes through the
// call-up tables of shell, ui and core.
#pragma once

#include <cstdint>

namespace shell {

// ---- Frame step ----
void frame_step(bool with_hotkeys);
// The same step for loops that only wait for input until deadline (engine
// clock): while nothing animates it sleeps until the next message, script
// timer or the deadline (at most 100 ms) instead of 5 ms.
void frame_step_until(bool with_hotkeys, uint32_t deadline);
// The step's work with a non-blocking pump in place of its sleep (the
// load-abort poll between the pieces of a sound file).
void frame_step_nonblocking(bool with_hotkeys);

// Called by every waiting loop; true means stop waiting now. Takes the click
// handlers and the armed skip jump of the top frame; with may_stop_skip a
// click leaves the skip and auto modes, and pending menu saves and loads are
// carried out.
bool poll_click_interrupt(bool may_stop_skip);

// ---- Script waits ----
void wait_ms(int ms);
int wait_click();           // 0 none, 1 left, 2 right
void wait_auto();
void wait_release();
void wait_set_timeout(int ms);   // WAIT_TIMEOUT: for the next wait_click only
int wait_timeout();
void wait_reset();               // clears the timeout and the right-click switches (tests)
void wait_register_opcodes();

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

// ---- Waits only a player can end ----
// Held by every loop that waits for what only a player could give (a click or
// key wait, a menu, the slot grid, a text-entry dialog), for the loop's
// duration, with the loop's deadline on the engine clock (0: none). Nests.
//
// The stop rule: when the loop of the innermost guard sleeps (tick_sleep,
// and so every frame step) with no deadline, no script timer set, neither
// auto nor skip mode on and the interpreter not unwinding, nothing but the
// player can end it, and it sleeps through plat::wait_input, which stops a
// headless run whose input script has no more. A wait nested inside the
// loop's work (a callback, the frame step's sprite, timer and save/load
// work) is not the guard's own: it sleeps as usual.
struct PlayerWait {
  explicit PlayerWait(uint32_t deadline = 0);
  ~PlayerWait();
  PlayerWait(const PlayerWait&) = delete;
  PlayerWait& operator=(const PlayerWait&) = delete;
  struct Scope { uint32_t deadline; int callbacks; int nested; };
  Scope previous;
};
// The guard as two calls, for the loops of the layers below (ui's call-up
// table): enter takes a guard, leave drops the newest one taken by enter.
void player_wait_enter(uint32_t deadline);
void player_wait_leave();
// True while a PlayerWait is held; *deadline (when given) gets the innermost one's.
bool player_waiting(uint32_t* deadline = nullptr);
// True when the innermost guard's loop is the one sleeping now and nothing
// but the player could end its wait (the stop rule above).
bool player_wait_unending();

}  // namespace shell
