// What audio (voices, effects, music) asks of the layers above it. The
// wiring (src/app/engine.cpp) fills the table once at start-up; every entry
// starts as a default, so callers never test for null.
#pragma once

#include "services/upcalls.h"

namespace audio {

// The sound codes of the message stream run by audio itself: what the
// message stream's msg_put does with them when no text layer takes them.
void sound_code_exec(const char* item_sjis);

struct Upcalls {
  // text: a click wait placed into the message (voice and effect waits
  // without a sound layer).
  void (*msg_pause)() = [] {};
  // text: a character of the current message has been drawn (a voice waits
  // for the first one).
  bool (*msg_output_started)() = [] { return true; };
  // text: a control code put into the message stream at the current output
  // point (the voice, effect and wait codes of VOICE_PLAY, SE_PLAY and the
  // waits); the stream records it in the history and executes it. Until a
  // text layer takes it, audio executes its own codes at once.
  void (*msg_put)(const char* item_sjis) = sound_code_exec;
  // persist: the save lock is set (a BGM name is then kept in the snapshot).
  bool (*save_locked)() = [] { return false; };
};

inline void set_upcalls(const Upcalls& table) { svc::UpcallTable<Upcalls>::table = table; }
inline const Upcalls& upcalls() { return svc::UpcallTable<Upcalls>::table; }

}  // namespace audio
