// Sound output: the two output backends on our own mixer, the 30 sound
// slots that voices and effects play, the load-abort poll, the capture
// hooks, SOUND_ON / SOUND_OFF and the audio tick every long loop calls.
//
// Backends, chosen by the UseDS setting when the output opens:
// - DirectSound: every slot becomes its own mixer buffer on its first play,
//   with its volume in hundredths of a decibel; any number sound at once.
// - waveOut: one voice only; playing a slot stops whatever played, and
//   volumes are not applied.
// Both feed the same platform sound device, opened once at start-up, which
// MIDI and CD audio (devices of their own in the original) also sound
// through, so SOUND_OFF silences the slots and the BGM stream but not them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/pcm.h"
#include "audio/sound_reader.h"

namespace audio {

// Engine start-up (devices and mixer): the platform sound device, MIDI and
// the CD track folder; their shutdown procedures. A device the host has
// already opened (pulling mixer_pull itself) is used as it is.
void sound_init();
// Once after engine_init: the slot table cleared and the sound layer ready
// when an output backend is open. 0 on success, nonzero when already done
// or no backend is open.
int sound_system_init();
// The sound layer is ready (sound_system_init succeeded).
bool sound_available();
// Installs the engine's load-abort poll (after sound_system_init).
void install_load_abort_poll();
// The poll in use while a sound file is read (the no-op poll until installed).
AbortPoll load_abort_poll();

void sound_on();    // SOUND_ON: opens the output, applies the stored volumes with USEVOLUME
void sound_off();   // SOUND_OFF
bool sound_output_open();
// True while the DirectSound backend is the open output (sound_is_directsound).
bool sound_is_directsound();
// UseDS in effect: the backend sound_on tries first (the choice for the
// next start is the settings store's pending one).
bool sound_use_ds();
void sound_set_use_ds(bool on);

// Services the sound layer: refills the BGM stream and checks CD looping,
// at most every 200 ms. Waits, effects and dialogs call it.
void audio_tick();

// ---- The 30 sound slots ----
constexpr int kSoundSlots = 30;
struct SoundSlot;
// The first free slot with the name's ".ogg", else ".wav" file loaded;
// nullptr when none is free, the file is missing (reported as a script
// error) or the load failed or was aborted.
SoundSlot* sound_load(const char* name_sjis);
// The same without the load-abort poll (music and voices).
SoundSlot* sound_load_uninterruptible(const char* name_sjis);
void sound_play(SoundSlot* slot);
void sound_play_loop(SoundSlot* slot);
void sound_stop(SoundSlot* slot);
void sound_free(SoundSlot* slot);
void sound_set_volume(SoundSlot* slot, int volume);   // hundredths of a dB
bool sound_is_playing(const SoundSlot* slot);
// A slot's PCM while it is still raw (before its first play on DirectSound):
// voices read it for the mouth shapes, the capture mode rescales it.
struct SlotPcm {
  const WaveFormat* format = nullptr;
  uint8_t* data = nullptr;
  size_t bytes = 0;
};
bool sound_slot_pcm(SoundSlot* slot, SlotPcm* out);
// Slots in use (tests).
int sound_slots_used();

// ---- Capture mode (the video capture) ----
// While on, sounds load as 44.1 kHz 16-bit stereo and every buffer made
// keeps a copy that ds_mix_for_capture mixes by hand, frame by frame.
void sound_set_capture_mode(bool on);
bool sound_capture_mode();
// Adds the next `count` frames of every playing captured buffer into out
// (interleaved 16-bit stereo, zeroed by the caller), saturating.
void ds_mix_for_capture(int16_t* out, int count);

void sound_reset();
void sound_register_opcodes();

}  // namespace audio
