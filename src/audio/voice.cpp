// Voices and effects (see voice.h). Not built yet: nothing plays.
#include "audio/voice.h"

namespace audio {

void voice_request(const char*) {}
void voice_start_pending() {}
void voice_stop() {}
bool voice_poll() { return false; }
bool voice_wait() { return false; }
void se_play(const char*, int) {}
void se2_play(const char*, int) {}
void se_stop() {}
void se2_stop() {}
bool se_poll() { return false; }
bool se2_poll() { return false; }
void se_wait() {}
void se2_wait() {}
void sound_stop_all() {}
void voice_category_from_line(const char*) {}
void voice_category_reset() {}
void voice_set_alternate(bool) {}
bool voice_animating() { return false; }
void effects_init() {}
void effects_reset() {}
void voice_reset() {}
void voice_register_opcodes() {}

}  // namespace audio
