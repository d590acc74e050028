// Sound output (see sound.h). Not built yet: no output is opened.
#include "audio/sound.h"

#include "core/bind.h"

namespace audio {

namespace {
// The built-in sound_ready_flag is always 1.
int32_t sound_ready_flag() { return 1; }
}  // namespace

void sound_init() {}
int sound_system_init() { return 1; }
bool sound_available() { return false; }
void sound_on() {}
void sound_off() {}
void audio_tick() {}
SoundSlot* sound_load(const char*) { return nullptr; }
SoundSlot* sound_load_uninterruptible(const char*) { return nullptr; }
void sound_play(SoundSlot*) {}
void sound_play_loop(SoundSlot*) {}
void sound_stop(SoundSlot*) {}
void sound_free(SoundSlot*) {}
void sound_set_volume(SoundSlot*, int) {}
bool sound_is_playing(const SoundSlot*) { return false; }
void sound_reset() {}

void sound_register_opcodes() { core::bind_builtin<&sound_ready_flag>(core::Bi::sound_ready_flag); }

}  // namespace audio
