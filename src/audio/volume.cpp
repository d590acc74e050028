// The master volume (see volume.h).
#include "audio/volume.h"

#include <algorithm>

#include "audio/mixer.h"
#include "services/shutdown.h"

namespace audio {

namespace {

// Keeps a wanted output level apart from the mixer's, which it changes only while enabled. The
// first save seeds both levels from the mixer and registers the restore for system end; later sets
// leave the startup level alone, so it can be put back.
struct State {
  bool enabled = false;
  bool saved = false;
  int startup = 1000;    // the level found at start-up, restored at exit
  int to_apply = 1000;
};

State S;

}  // namespace

void master_save_startup() {
  if (S.saved) return;
  S.saved = true;
  S.startup = S.to_apply = mixer_master_volume();
  svc::AddSystemEnd(master_restore);
}

int master_get() { return mixer_master_volume(); }

void master_enable() {
  S.enabled = true;
  mixer_set_master_volume(S.to_apply);
}

void master_disable() { S.enabled = false; }

void master_set(int volume) {
  S.to_apply = std::clamp(volume, 0, 1000);
  // While disabled the level is only remembered, and master_enable applies it.
  if (S.enabled) mixer_set_master_volume(S.to_apply);
}

void master_restore() {
  svc::DelSystemEnd(master_restore);
  if (S.enabled) mixer_set_master_volume(S.startup);
}

bool master_enabled() { return S.enabled; }

void volume_reset() {
  svc::DelSystemEnd(master_restore);
  S = State{};
}

}  // namespace audio
