// Sound output: the 30 sound slots, the output backend (our own mixer on the
// platform's audio output), the BGM stream and the audio tick every long
// loop calls. SOUND_OFF and SOUND_ON belong here (not bound yet); the
// built-in sound_ready_flag is bound.
#pragma once

namespace audio {

// Engine start-up: the output devices, the music devices and the mixer.
void sound_init();
// Once after engine_init: the slot table cleared and the sound layer ready
// when an output is open. 0 on success.
int sound_system_init();
// The sound layer is ready (sound_system_init succeeded).
bool sound_available();
void sound_on();    // SOUND_ON: opens the output, applies the stored volumes when USEVOLUME
void sound_off();   // SOUND_OFF
// Services the sound layer (stream refills, position notices); waits and
// effects call it.
void audio_tick();

// ---- The 30 sound slots (music and voices load without the load-abort poll) ----
struct SoundSlot;
// The first free slot with the name's ".ogg", else ".wav" file loaded;
// nullptr when none is free, the file is missing (reported) or the load failed.
SoundSlot* sound_load(const char* name_sjis);
SoundSlot* sound_load_uninterruptible(const char* name_sjis);
void sound_play(SoundSlot* slot);
void sound_play_loop(SoundSlot* slot);
void sound_stop(SoundSlot* slot);
void sound_free(SoundSlot* slot);
void sound_set_volume(SoundSlot* slot, int volume);   // hundredths of a dB
bool sound_is_playing(const SoundSlot* slot);

void sound_reset();
void sound_register_opcodes();

}  // namespace audio
