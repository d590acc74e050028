// Music (see music.h). Not built yet: nothing plays.
#include "audio/music.h"

namespace audio {

void bgm_play(const char*) {}
void bgm_stop() {}
void music_gm_reset() {}
void music_apply_setting(int) {}
void bgm_set_volume(int) {}
void music_reset() {}
void music_register_opcodes() {}

}  // namespace audio
