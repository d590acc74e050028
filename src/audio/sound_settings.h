// The user settings of the sound layer, read and written through the
// shell's settings store in the title's section (INISECTION of INIFILE):
//   UseDS         1     DirectSound output (with USE_DS in the environment)
//   Music         2     music setting 0-9
//   Voice         0     voice setting 0-4 (adjusted by VOICE)
//   Sound         0     0 effects on, 1 off (forced on without SOUNDFX)
//   VolControl    0     master volume control
//   VolumeMaster  1000  master volume 0-1000 (a gain on Morlin's own output)
//   VolCtrlOnTalk 0     lower the BGM by 8 dB while a voice plays
//   VolumeBGM, VolumeCV, VolumeSE  -500, 0, 0  (with USEVOLUME)
//   CDPLAYDRIVE   -1    the CD drive (CD audio comes from track files here)
//   InstModel     0     installation model (with CDDANEEDFULL)
//   SoundFont     ""    an SF2 soundfont to play MIDI with instead of TimGM6mb
// UseDS and Music read "0" and "2" in the store while the title runs, so a
// run that crashes leaves the sound on the safe side; the real values are
// written back when the run ends.
#pragma once

#include <cstddef>

namespace audio {

int audio_setting_get(const char* key, int default_value);
// A string setting into out (the default when it is not set).
void audio_setting_get_string(const char* key, const char* default_value, char* out, size_t size);
void audio_setting_put(const char* key, int value, bool flush = false);

// Engine start-up, after the shell's own settings, in the store's order:
// master volume control, voice and effect settings, UseDS and the sound
// output (sound_on), the music setting, the CD drive, the BGM ducking.
void sound_settings_load();
// The end of the run: UseDS (the pending choice) and Music (the applied setting).
void sound_settings_save();

void sound_settings_reset();

}  // namespace audio
