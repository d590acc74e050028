// The user settings of the sound layer. The shell's settings store reads and
// validates them at start-up (shell/settings.h); this module hands them to
// the sound modules in the store's order:
//   VolControl, VolumeMaster   the master volume (a gain on Morlin's own output)
//   Voice, Sound               the voice setting 0-4 and the effect switch
//   UseDS                      DirectSound output, then the output opens (sound_on)
//   Music                      the music setting 0-9, validated against the devices
//   CDPLAYDRIVE, VolCtrlOnTalk the CD drive (track files stand for the disc), BGM ducking
// and reads the few the sound layer reads later by name: VolumeBGM,
// VolumeCV, VolumeSE (sound_on with USEVOLUME), InstModel (the music
// setting's validation), SoundFont (an SF2 file to play MIDI with instead of
// TimGM6mb).
#pragma once

#include <cstddef>

namespace audio {

int audio_setting_get(const char* key, int default_value);
// A string setting into out (the default when it is not set).
void audio_setting_get_string(const char* key, const char* default_value, char* out, size_t size);

// Engine start-up, after the shell's settings_load.
void sound_settings_load();

}  // namespace audio
