// What the shell (timers, waits and the frame step, the menu bar) asks of the
// layers above it (graphics, audio, text, persist). The wiring
// (src/app/engine.cpp) fills the table once at start-up; every entry starts
// as a do-nothing default, so callers never test for null. Read marks, the
// skip state and the console come from core's table; save and load from
// ui's.
#pragma once

#include "services/upcalls.h"

namespace shell {

struct Upcalls {
  void (*audio_tick)() = [] {};                 // audio: service the sound layer
  void (*sprite_step)() = [] {};                // graphics: one sprite animation step
  void (*effect_poll)() = [] {};                // audio: primary effect poll
  void (*voice_poll)() = [] {};                 // audio: voice poll (and the lip-sync step)
  void (*voice_start_pending)() = [] {};        // audio: start the pending voice
  bool (*voice_wait)() = [] { return false; };  // audio: wait for the voice to end; true when it waited
  // graphics and audio: something needs a frame step every 5 ms (sprites
  // moving, effects, lip-sync); waits for input sleep longer otherwise.
  bool (*animating)() = [] { return false; };
  bool (*auto_active)() = [] { return false; }; // persist: F8 auto mode
  int (*chars_since_auto)() = [] { return 0; }; // text: characters output since the last auto wait
  void (*capture_frame)() = [] {};              // every captured frame while the capture clock runs
  // The menu bar's commands that act above the shell (modes, save and load,
  // volumes); true when the command was handled.
  bool (*menu_command)(int id) = [](int) { return false; };
};

inline void set_upcalls(const Upcalls& table) { svc::UpcallTable<Upcalls>::table = table; }
inline const Upcalls& upcalls() { return svc::UpcallTable<Upcalls>::table; }

}  // namespace shell
