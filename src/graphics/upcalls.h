// What graphics (transitions, sprites) asks of the layers above it. The
// wiring (src/app/engine.cpp) fills the table once at start-up; every entry
// starts as a do-nothing default. The skip state and read marks come from
// core's table, the audio tick from the shell's.
#pragma once

#include "services/upcalls.h"

namespace gfx {

struct Upcalls {
  // persist: a save point (false when none may be taken now) and the
  // automatic save (pic_back's picture-change save).
  bool (*save_point)() = [] { return false; };
  void (*auto_save)() = [] {};
};

inline void set_upcalls(const Upcalls& table) { svc::UpcallTable<Upcalls>::table = table; }
inline const Upcalls& upcalls() { return svc::UpcallTable<Upcalls>::table; }

}  // namespace gfx
