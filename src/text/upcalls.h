// What the text layer (message window, hero names) asks of the layer above
// it (persist). The wiring (src/app/engine.cpp) fills the table once at
// start-up; every entry starts as a do-nothing default.
#pragma once

#include "services/upcalls.h"

namespace txt {

struct Upcalls {
  // persist: the names registered by the name entry, into the game state and
  // the system data.
  void (*set_hero_names)(const char* family_sjis, const char* given_sjis) = [](const char*, const char*) {};
  // persist: a pause at text that was not read yet ends the F5 read-skip.
  void (*readskip_end)() = [] {};
};

inline void set_upcalls(const Upcalls& table) { svc::UpcallTable<Upcalls>::table = table; }
inline const Upcalls& upcalls() { return svc::UpcallTable<Upcalls>::table; }

}  // namespace txt
