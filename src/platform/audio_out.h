// The sound device: the engine's mixer hands it 44.1 kHz 16-bit stereo
// samples through a pull callback.
//
// SDL backend: the callback runs on SDL's audio thread, one device buffer at
// a time; the buffer is small enough that a sound started by the engine is
// heard within 30 ms (audio_open reports its size and the latency).
// Headless backend: there is no device; the callback runs on the main thread
// whenever the virtual clock advances, for exactly the frames of the time
// passed (frame n is virtual time n / 44.1 ms), so a run's sound is
// deterministic. With Options::audio_out the whole run's sound, silence
// included while no device is open, is written to that WAV file.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

constexpr int kAudioRate = 44100;
constexpr int kAudioChannels = 2;

// Fills `frames` interleaved stereo frames of signed 16-bit samples.
using AudioPull = void (*)(int16_t* out, int frames, void* ctx);

struct AudioInfo {
  int rate = kAudioRate;
  int channels = kAudioChannels;
  int buffer_frames = 0;   // frames per device buffer (per pull on the SDL thread)
  int latency_ms = 0;      // from a new sound to the speaker: the buffers queued ahead of it
  std::string driver;      // "headless", or the SDL audio driver's name
};

// Opens the device and starts pulling. False with a reason in *error (no
// sound device); the engine then runs without sound. Opening again while
// open fails.
bool audio_open(AudioPull pull, void* ctx, AudioInfo* info, std::string* error);
// Stops pulling (no callback runs after it returns) and closes the device.
void audio_close();
bool audio_is_open();

}  // namespace plat
