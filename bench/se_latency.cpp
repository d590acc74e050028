// From SE_PLAY to the sound device: a script's SE_PLAY of a 22050 Hz effect
// file (loaded from disk on every play, as the engine does: the file read,
// the load-abort poll's pump and frame step, the conversion to 44.1 kHz) runs
// on the SDL backend's sound device, and the time until the device's
// callback hands the effect's first sample over is measured; beside it,
// SDL_mixer plays the same effect, loaded once beforehand, with the same
// buffer size. SDL's dummy driver has one device, so each side opens it
// for its turn of a pair and closes it after. The effect reaches the speaker at most
// one device buffer after its callback, so "to the speaker" adds one
// buffer. Goal: under 30 ms to the speaker.
//
// SDL's dummy audio driver (the default here; SDL_AUDIODRIVER chooses
// another) calls the callback at the pace a device would.
#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/engine.h"
#include "audio/mixer.h"
#include "audio/sound.h"
#include "audio/sound_settings.h"
#include "audio/voice.h"
#include "core/interp.h"
#include "core/script_cache.h"
#include "data/env.h"
#include "morlinc/compiler.h"
#include "pairs.h"
#include "platform/audio_out.h"
#include "platform/fs.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"
#include "unit/audio/audio_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// Set when a side starts its effect; the callback that first carries a
// sample of it records its time and clears it.
std::atomic<bool> g_armed{false};
std::atomic<int64_t> g_hit_ns{0};

int64_t now_ns() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

bool any_sound(const int16_t* s, size_t samples) {
  for (size_t i = 0; i < samples; ++i)
    if (s[i]) return true;
  return false;
}

void note_hit(const int16_t* s, size_t samples) {
  if (g_armed.load() && any_sound(s, samples)) {
    g_hit_ns = now_ns();
    g_armed = false;
  }
}

void ours_pull(int16_t* out, int frames, void* ctx) {
  audio::mixer_pull(out, frames, ctx);
  note_hit(out, size_t(frames) * 2);
}

void peer_postmix(void*, Uint8* stream, int len) { note_hit(reinterpret_cast<int16_t*>(stream), size_t(len) / 2); }

// Starts the effect with start(), waits for the callback that carries it;
// the milliseconds between, or -1 after a second without it.
template <class Start>
double latency_ms(Start start) {
  g_hit_ns = 0;
  g_armed = true;
  const int64_t t0 = now_ns();
  start();
  while (g_armed.load() && now_ns() - t0 < 1'000'000'000) std::this_thread::sleep_for(std::chrono::microseconds(100));
  return g_armed.exchange(false) ? -1.0 : double(g_hit_ns.load() - t0) / 1e6;
}

// A 60 ms falling blip at 22050 Hz mono, like the demo's click.
std::vector<uint8_t> click_wav() {
  std::vector<int16_t> s(22050 * 60 / 1000);
  for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(12000.0 * std::sin(double(i) * 0.6) * std::exp(-double(i) / 300.0));
  return afx::wav_s16(1, 22050, s);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = pairs::rounds_from_args(argc, argv, 41);
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  afx::TempFolder dir;
  if (!afx::write_bytes(dir / "CLICK.WAV", click_wav()) || !plat::set_current_dir(dir.path)) return 1;

  plat::Options po;
  std::string error;
  if (!plat::init(plat::sdl_backend(), po, &error)) {
    std::fprintf(stderr, "bench_se_latency: %s\n", error.c_str());
    return 1;
  }
  app::engine_reset_for_tests();
  plat::AudioInfo info;
  if (!plat::audio_open(ours_pull, nullptr, &info, &error)) {
    std::fprintf(stderr, "bench_se_latency: no sound device: %s\n", error.c_str());
    return 1;
  }
  const char env[] = "USE_DS 1\n";
  res::env_load_bytes(env, sizeof env - 1, true);
  app::engine_start_sound_for_tests();
  std::vector<uint8_t> image;
  if (!morlinc::compile_source("t.mrl", "function $main() { SE_PLAY(\"CLICK\", 0); }\n", &image, &error)) {
    std::fprintf(stderr, "bench_se_latency: %s\n", error.c_str());
    return 1;
  }
  core::script_cache_install("t.hgo", image.data(), image.size(), false);

  const int buffer_frames = info.buffer_frames;
  plat::audio_close();
  Mix_Chunk* chunk = nullptr;
  auto open_peer = [&] {
    if (Mix_OpenAudioDevice(44100, AUDIO_S16SYS, 2, buffer_frames, nullptr, 0) != 0) return false;
    if (!chunk) chunk = Mix_LoadWAV((dir / "CLICK.WAV").c_str());
    Mix_SetPostMix(peer_postmix, nullptr);
    return chunk != nullptr;
  };
  const double buffer_ms = 1000.0 * buffer_frames / info.rate;
  // After the device opened: a pause, then a start at a random point of
  // the device's buffer period, so that no side is measured at a lucky phase.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> phase_us(0, int(buffer_ms * 1000));
  auto quiet = [&] { std::this_thread::sleep_for(std::chrono::microseconds(100000 + phase_us(rng))); };
  std::vector<double> ours, peer, ratio;
  int missed = 0;
  for (int r = 0; r < rounds; ++r) {
    double a = 0, b = 0;
    auto run_ours = [&] {
      if (!plat::audio_open(ours_pull, nullptr, &info, &error)) return;
      quiet();
      a = latency_ms([] { core::run_script_file("t", false); });
      audio::sound_stop_all();
      plat::audio_close();
    };
    auto run_peer = [&] {
      if (!open_peer()) return;
      quiet();
      b = latency_ms([&] { Mix_PlayChannel(-1, chunk, 0); });
      Mix_HaltChannel(-1);
      Mix_CloseAudio();
    };
    if (r % 2 == 0) {
      run_ours();
      run_peer();
    } else {
      run_peer();
      run_ours();
    }
    if (a < 0 || b < 0) {
      ++missed;
      continue;
    }
    ours.push_back(a);
    peer.push_back(b);
    ratio.push_back(std::max(b, 0.01) / std::max(a, 0.01));
  }
  std::sort(ours.begin(), ours.end());
  std::printf("SE_PLAY to the device, SDL %s driver, %d-frame buffers (%.1f ms), %zu pairs%s\n",
              info.driver.c_str(), buffer_frames, buffer_ms, ours.size(), missed ? " (some missed)" : "");
  if (ours.empty()) return 1;
  std::printf("ours: to the callback median %.1f ms (min %.1f, max %.1f); to the speaker median %.1f ms, max %.1f ms\n",
              pairs::median(ours), ours.front(), ours.back(), pairs::median(ours) + buffer_ms, ours.back() + buffer_ms);
  std::printf("SDL_mixer (effect loaded beforehand): to the callback median %.1f ms\n", pairs::median(peer));
  std::sort(ratio.begin(), ratio.end());
  std::printf("SDL_mixer time / ours: median %.2f (min %.2f, max %.2f)\n", pairs::median(ratio), ratio.front(),
              ratio.back());
  if (chunk) Mix_FreeChunk(chunk);
  plat::shutdown();
  return 0;
}
