// The master volume: a gain (0..1000) on Morlin's own mixed output. The
// original sets the system's speaker volume while the player allows it and
// restores it at exit; here nothing outside Morlin is ever changed, so the
// same settings (VolControl, VolumeMaster) drive the output gain instead.
// The BGM, voice and effect balance volumes are bgm_set_volume (music.h),
// voice_set_volume and se_set_volume (voice.h).
#pragma once

namespace audio {

// Start-up: keeps the master volume to restore at exit.
void master_save_startup();
int master_get();
void master_enable();
void master_disable();
void master_set(int volume);
void master_restore();
bool master_enabled();

void volume_reset();

}  // namespace audio
