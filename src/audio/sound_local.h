// Inside the sound output: the DirectSound-style buffers that the slots and
// the BGM stream (stream.cpp) share. A buffer is a mixer buffer plus what
// the capture mode keeps of it; handles are the mixer's, so a buffer freed
// by SOUND_OFF is simply no longer valid for whoever still holds it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/mixer.h"
#include "audio/pcm.h"

namespace audio {

// True while the DirectSound backend's device exists (between ds_init and ds_release_all).
bool ds_ready();
// A buffer of linear PCM (copied); 0 on failure or without a device.
BufferId ds_create_buffer(const uint8_t* pcm, size_t bytes, const WaveFormat& format);
// A ring the caller writes into (the BGM stream), filled with silence.
BufferId ds_create_ring(const WaveFormat& format, size_t bytes);
void ds_play(BufferId b, bool loop);
void ds_stop(BufferId b);            // stops and rewinds
bool ds_is_playing(BufferId b);
void ds_set_volume(BufferId b, int volume);
void ds_free_buffer(BufferId b);
// The next ds_play leaves that buffer out of the capture mix (the
// keep-alive buffer and the stream ring).
void ds_exclude_next_play();

}  // namespace audio
