// Volumes (see volume.h). Not built yet: nothing changes.
#include "audio/volume.h"

namespace audio {

void voice_set_volume(int) {}
void se_set_volume(int) {}
void master_save_startup() {}
int master_get() { return 1000; }
void master_enable() {}
void master_disable() {}
void master_set(int) {}
void master_restore() {}
void volume_reset() {}

}  // namespace audio
