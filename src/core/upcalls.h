// What the core (interpreter, callbacks, script cache) asks of the layers
// above it. The wiring (src/app/engine.cpp) fills the table once at
// start-up; every entry starts as a do-nothing default, so callers never test
// for null. Layers between core and persist use these entries too instead of
// defining their own (read marks, skip state, console close).
#pragma once

#include <cstdint>

#include "services/upcalls.h"

namespace core {

struct Upcalls {
  // text: reveal the accumulated text (before every opcode except the text opcodes).
  void (*reveal_flush)(bool wait) = [](bool) {};
  // persist (read flags and modes):
  void (*mark_read)() = [] {};                  // mark the top frame's position read
  bool (*skip_active)() = [] { return false; }; // F9 skip mode
  bool (*is_read)() = [] { return false; };     // the current text is read and read-skip is effective
  void (*leave_modes)() = [] {};                // leave skip and auto modes, delivering their callbacks
  void (*deliver_mode_changes)() = [] {};       // pending F5/F8/F9 changes, after each script callback
  void (*script_loaded)(const char* file_name, int32_t size) = [](const char*, int32_t) {};
  // persist (save/load commands) and shell (right-click switch), around every
  // script callback: enter returns what leave restores.
  uint32_t (*callback_enter)() = [] { return uint32_t(0); };
  void (*callback_leave)(uint32_t state) = [](uint32_t) {};
  // persist: the load-game run once the runner sees a pending restore
  // (engine reset, snapshot back, $cb_prepare_restore / $hook_restore, music, console).
  void (*restore_game)() = [] {};
  // persist and shell: before the program ends (EXIT, Cancel in an error
  // report): record the normal end and, when asked, write the system data
  // and the read flags.
  void (*before_exit)(bool write_data) = [](bool) {};
  void (*console_close)() = [] {};              // text: RESTART and the click-wait time-out
  void (*engine_reset)() = [] {};               // app: ENGINE_RESET, and before a saved game is restored
  void (*idle_pump)() = [] {};                  // ui: one pump step every few thousand opcodes
};

inline void set_upcalls(const Upcalls& table) { svc::UpcallTable<Upcalls>::table = table; }
inline const Upcalls& upcalls() { return svc::UpcallTable<Upcalls>::table; }

}  // namespace core
