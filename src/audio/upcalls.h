// What audio (voices and effects) asks of the text layer above it. The wiring
// (src/app/engine.cpp) fills the table once at start-up; every entry starts
// as a do-nothing default.
#pragma once

#include "services/upcalls.h"

namespace audio {

struct Upcalls {
  // text: a click wait placed into the message (voice and effect waits
  // without a sound layer).
  void (*msg_pause)() = [] {};
  // text: a character of the current message has been drawn (a voice waits
  // for the first one).
  bool (*msg_output_started)() = [] { return true; };
  // text: the voice and effect opcodes queue their control code (MC_VOICE,
  // MC_SE, MC_SE2 with loop and name; the waits without) into the message stream.
  void (*msg_put_code)(int code, int loop, const char* name_sjis) = [](int, int, const char*) {};
};

inline void set_upcalls(const Upcalls& table) { svc::UpcallTable<Upcalls>::table = table; }
inline const Upcalls& upcalls() { return svc::UpcallTable<Upcalls>::table; }

}  // namespace audio
