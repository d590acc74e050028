// What audio (voices, effects, music) asks of the layers above it. The
// wiring (src/app/engine.cpp) fills the table once at start-up; every entry
// starts as a default, so callers never test for null.
#pragma once

#include "services/upcalls.h"

namespace audio {

// A voice or effect code run by audio at once (MC_VOICE, MC_SE and MC_SE2
// with loop and name, the waits without): what the message stream does
// with them, for an engine without a text layer.
void sound_code_exec(int code, int loop, const char* name_sjis);

struct Upcalls {
  // text: a click wait placed into the message (voice and effect waits
  // without a sound layer).
  void (*msg_pause)() = [] {};
  // text: a character of the current message has been drawn (a voice waits
  // for the first one).
  bool (*msg_output_started)() = [] { return true; };
  // text: the voice and effect opcodes queue their control code (MC_VOICE,
  // MC_SE, MC_SE2 with loop and name; the waits without) into the message
  // stream at the current output point; the stream records it in the
  // history and executes it.
  void (*msg_put_code)(int code, int loop, const char* name_sjis) = sound_code_exec;
  // persist: the save lock is set (a BGM name is then kept in the snapshot).
  bool (*save_locked)() = [] { return false; };
};

inline void set_upcalls(const Upcalls& table) { svc::UpcallTable<Upcalls>::table = table; }
inline const Upcalls& upcalls() { return svc::UpcallTable<Upcalls>::table; }

}  // namespace audio
