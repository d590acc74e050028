// The sound device: forwards to the active backend and keeps the open state.
#include "platform/audio_out.h"

#include "platform/log.h"
#include "platform/platform_local.h"

namespace plat {

namespace {

// Puts one open flag in front of the active backend: opening is refused while it is set and
// closing does nothing while it is clear, so the device is not opened twice or closed unopened.
struct AudioOutState {
  bool open = false;
};

AudioOutState g_ao;

}  // namespace

bool audio_open(AudioPull pull, void* ctx, AudioInfo* info, std::string* error) {
  const Backend* b = active_backend();
  if (g_ao.open) {
    if (error) *error = "the sound device is already open";
    return false;
  }
  if (!pull) {
    if (error) *error = "no sample source";
    return false;
  }
  AudioInfo tmp;
  // Gives the backend and the log line a record to use when the caller passes null.
  AudioInfo* out = info ? info : &tmp;
  if (!b->audio_open(pull, ctx, out, error)) return false;
  // Set after the backend succeeds, so a failed open can be retried.
  g_ao.open = true;
  MORLIN_LOG(LOG_AUDIO, "sound device %s: %d Hz, %d channels, %d frames per buffer, about %d ms latency",
             out->driver.c_str(), out->rate, out->channels, out->buffer_frames, out->latency_ms);
  return true;
}

void audio_close() {
  if (!g_ao.open) return;
  active_backend()->audio_close();
  g_ao.open = false;
}

bool audio_is_open() { return g_ao.open; }

}  // namespace plat
