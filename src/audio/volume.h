// Volumes: the voice and effect volumes, BGM ducking and the master volume
// (0..1000) of the mixer, restored at exit.
#pragma once

namespace audio {

void voice_set_volume(int volume);   // hundredths of a dB, 0 = unchanged
void se_set_volume(int volume);
// Start-up: keeps the master volume to restore at exit.
void master_save_startup();
int master_get();
void master_enable();
void master_disable();
void master_set(int volume);
void master_restore();

void volume_reset();

}  // namespace audio
