// What the window, input and menu layer asks of the layers above it (shell,
// graphics, persist). The wiring (src/app/engine.cpp) fills the table once
// at start-up; every entry starts as a do-nothing default, so callers never
// test for null. Shell uses the save/load entries too (its frame step).
#pragma once

#include "platform/platform.h"
#include "services/upcalls.h"

namespace ui {

struct Upcalls {
  // shell: one frame step (menu idle steps, the double-click probe), and the
  // tick sleep of the release waits.
  void (*frame_step)(bool with_hotkeys) = [](bool) {};
  void (*tick_sleep)(int ticks) = [](int ticks) { plat::sleep_ms(uint32_t(ticks > 0 ? ticks : 0) * 5); };
  // shell: the engine clock (ms) the menus, gestures and grid time themselves by.
  uint32_t (*engine_clock)() = [] { return plat::ticks_ms(); };
  // graphics: what the window paints and how its update region wraps.
  int (*display_paint_mode)() = [] { return 0; };   // 0 the displayed page, 1 white, 2 black
  bool (*display_frame)(plat::Frame* out) = [](plat::Frame*) { return false; };
  bool (*display_scroll)(int* sx, int* sy) = [](int*, int*) { return false; };   // true while wrapping
  // graphics: grp_swap, the slot grid's highlight exchange between two pages.
  void (*page_swap)(int a, int ax, int ay, int w, int h, int b, int bx, int by) = [](int, int, int, int, int, int, int,
                                                                                      int) {};
  // shell: the right-click callback switches (menus and callbacks set them).
  bool (*rclick_disabled)() = [] { return false; };
  bool (*rclick_set_disabled)(bool on) = [](bool) { return false; };   // returns the previous value
  void (*rclick_callback)() = [] {};           // "$cb_rclick" with the inside counter raised
  // persist: save and load from the menu bar and the command keys.
  void (*menu_save)() = [] {};                 // a pending menu save
  bool (*menu_load)() = [] { return false; };  // a pending menu load; true when a saved game was loaded
  bool (*menu_saveload_pending)() = [] { return false; };
  void (*saveload_refresh)() = [] {};          // the save/load command state changed
  void (*saveload_request)(uint32_t code) = [](uint32_t) {};   // a command key asked for a save or load
  // shell: the marker of a wait only the player can end (shell::PlayerWait),
  // for the loops of this layer; deadline on the engine clock, 0 = none.
  void (*player_wait_enter)(uint32_t deadline) = [](uint32_t) {};
  void (*player_wait_leave)() = [] {};
};

// Holds the shell's player-wait marker for a loop of this layer.
struct PlayerWaitScope {
  explicit PlayerWaitScope(uint32_t deadline = 0);
  ~PlayerWaitScope();
  PlayerWaitScope(const PlayerWaitScope&) = delete;
  PlayerWaitScope& operator=(const PlayerWaitScope&) = delete;
};

inline void set_upcalls(const Upcalls& table) { svc::UpcallTable<Upcalls>::table = table; }
inline const Upcalls& upcalls() { return svc::UpcallTable<Upcalls>::table; }

inline PlayerWaitScope::PlayerWaitScope(uint32_t deadline) { upcalls().player_wait_enter(deadline); }
inline PlayerWaitScope::~PlayerWaitScope() { upcalls().player_wait_leave(); }

}  // namespace ui
