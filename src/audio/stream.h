// The streamed background music of the DirectSound backend: a looping ring
// of 12 seconds (2116800 bytes) that is refilled chunk by chunk from a
// RIFF/WAVE file (PCM or Microsoft ADPCM) or an Ogg Vorbis file, keeping at
// most half of it queued ahead of the play position. Refills run after
// every message-pump step (an idle procedure, throttled to one room check
// per 100 ms) and from the audio tick.
#pragma once

#include <cstddef>
#include <cstdint>

namespace audio {

constexpr size_t kRingBytes = 2116800;
constexpr size_t kStreamChunk = 66150;

// With the DirectSound device: streaming allowed. 0, or 1 without a device.
int stream_enable();
void stream_disable();
bool stream_enabled();
// Starts the file (its extension says WAVE or Ogg Vorbis). 0 started,
// 1 not enabled, 2 the file cannot be streamed (missing, damaged, shorter
// than one chunk).
int stream_start(const char* name_sjis, bool loop);
// 0, or 1 when no stream was active.
int stream_stop();
bool stream_active();
// Stored; applied at once when a stream is active (hundredths of a dB).
void stream_set_volume(int volume);
int stream_volume();
// One chunk when there is room for it; true when a chunk was written.
// margin: chunks of room beyond 12 that must be free; throttle: at most one
// room check per 100 ms.
bool stream_fill(int margin, bool throttle);
// The audio tick's share: up to 6 chunks.
void stream_service();

void stream_reset();

}  // namespace audio
