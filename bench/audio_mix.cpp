// Mixing speed: 32 playing sounds of mixed formats and rates (44.1 kHz
// 16-bit stereo, 22.05 kHz 16-bit mono, 11.025 kHz 8-bit mono, 48 kHz 16-bit
// stereo; each its own volume) into 44.1 kHz 16-bit stereo, by our mixer and
// by SDL_mixer with the same sounds on 32 channels. Both convert a sound to
// the output rate when it is loaded, so both sides measure the mix alone.
// Each iteration mixes one second of output on each side in turn; the pair
// ratios (SDL_mixer time / ours) are printed at the end as median, min and
// max, with our cost as a share of one core (goal: under 1%).
//
// A second case changes every sound's frequency while it plays (real-time
// rate conversion through libsamplerate on all 32), against the same
// SDL_mixer mix; it shows what that costs, not a goal.
//
// SDL_mixer mixes in its audio callback; this program defines
// SDL_OpenAudioDevice itself (the executable exports it, so SDL_mixer's call
// lands here), keeps the callback and calls it directly.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "audio/pcm.h"
#include "pair_ratios.h"

namespace {

SDL_AudioCallback g_sdl_callback = nullptr;
void* g_sdl_userdata = nullptr;

constexpr int kSounds = 32;
constexpr int kBlock = 1024;        // frames per pull, about a device buffer
constexpr int kPulls = 44100 / kBlock + 1;

struct Sound {
  int channels, rate, bits;
  std::vector<uint8_t> pcm;
};

// Noise-like tones so nothing is silent or constant.
std::vector<Sound> make_sounds() {
  const int kinds[4][3] = {{2, 44100, 16}, {1, 22050, 16}, {1, 11025, 8}, {2, 48000, 16}};
  std::vector<Sound> v;
  uint32_t seed = 12345;
  for (int i = 0; i < kSounds; ++i) {
    Sound s{kinds[i % 4][0], kinds[i % 4][1], kinds[i % 4][2], {}};
    size_t frames = size_t(s.rate) * (2 + i % 3);   // 2 to 4 seconds, all looping
    for (size_t f = 0; f < frames; ++f)
      for (int c = 0; c < s.channels; ++c) {
        seed = seed * 1664525u + 1013904223u;
        double v = 6000 * std::sin(double(f) * (0.01 + 0.001 * i)) + double(int(seed >> 20) - 2048);
        if (s.bits == 8) {
          s.pcm.push_back(uint8_t(128 + int(v) / 256));
        } else {
          int16_t x = int16_t(v);
          s.pcm.push_back(uint8_t(x));
          s.pcm.push_back(uint8_t(uint16_t(x) >> 8));
        }
      }
    v.push_back(std::move(s));
  }
  return v;
}

std::vector<uint8_t> wav_file(const Sound& s) {
  audio::WaveFormat f = audio::pcm_format(s.channels, uint32_t(s.rate), s.bits);
  std::vector<uint8_t> w = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
  w.insert(w.end(), f.raw.begin(), f.raw.begin() + 16);
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  uint32_t n = uint32_t(s.pcm.size());
  for (int i = 0; i < 4; ++i) w.push_back(uint8_t(n >> (8 * i)));
  w.insert(w.end(), s.pcm.begin(), s.pcm.end());
  uint32_t riff = uint32_t(w.size() - 8);
  for (int i = 0; i < 4; ++i) w[4 + size_t(i)] = uint8_t(riff >> (8 * i));
  return w;
}

struct Sides {
  std::vector<audio::BufferId> ours;
  std::vector<Mix_Chunk*> theirs;
  bool ok = false;
};

Sides& sides() {
  static Sides s = [] {
    Sides x;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, kBlock) != 0 || !g_sdl_callback) {
      std::fprintf(stderr, "SDL_mixer did not open: %s\n", Mix_GetError());
      return x;
    }
    Mix_AllocateChannels(kSounds);
    std::vector<Sound> sounds = make_sounds();
    for (int i = 0; i < kSounds; ++i) {
      const Sound& s = sounds[size_t(i)];
      int32_t volume = -100 * (i % 20);    // 0 to -19 dB
      audio::BufferId b = audio::mixer_create(audio::pcm_format(s.channels, uint32_t(s.rate), s.bits), s.pcm.data(),
                                              s.pcm.size());
      audio::mixer_set_volume(b, volume);
      audio::mixer_play(b, true);
      x.ours.push_back(b);
      std::vector<uint8_t> w = wav_file(s);
      Mix_Chunk* c = Mix_LoadWAV_RW(SDL_RWFromConstMem(w.data(), int(w.size())), 1);
      if (!c) {
        std::fprintf(stderr, "SDL_mixer cannot load sound %d: %s\n", i, Mix_GetError());
        return x;
      }
      Mix_VolumeChunk(c, int(std::lround(MIX_MAX_VOLUME * std::pow(10.0, volume / 2000.0))));
      Mix_PlayChannel(i, c, -1);
      x.theirs.push_back(c);
    }
    x.ok = true;
    return x;
  }();
  return s;
}

double seconds_of(void (*fn)(int16_t*), int16_t* out) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kPulls; ++i) fn(out);
  benchmark::DoNotOptimize(out[0]);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void ours(int16_t* out) { audio::mixer_render(out, kBlock); }
void theirs(int16_t* out) { g_sdl_callback(g_sdl_userdata, reinterpret_cast<Uint8*>(out), kBlock * 4); }

struct Result {
  std::vector<double> ratios;
  double best_ours = 1e9;
};
Result g_fixed, g_varying;

void run(benchmark::State& state, Result* r, bool vary) {
  Sides& s = sides();
  if (!s.ok) {
    state.SkipWithError("SDL_mixer is not usable");
    return;
  }
  for (int i = 0; i < kSounds; ++i)
    audio::mixer_set_frequency(s.ours[size_t(i)], vary ? uint32_t(20000 + 700 * i) : audio::kFrequencyOriginal);
  std::vector<int16_t> out(kBlock * 2);
  for (auto _ : state) {
    double a = seconds_of(ours, out.data());
    double b = seconds_of(theirs, out.data());
    r->ratios.push_back(b / a);
    r->best_ours = std::min(r->best_ours, a);
  }
  // kPulls * kBlock frames are a little over one second of sound.
  double audio_s = double(kPulls) * kBlock / 44100.0;
  state.counters["core_%"] = 100.0 * r->best_ours / audio_s;
}

void BM_Mix32(benchmark::State& state) { run(state, &g_fixed, false); }
void BM_Mix32FrequencyChanged(benchmark::State& state) { run(state, &g_varying, true); }
BENCHMARK(BM_Mix32)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Mix32FrequencyChanged)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void report(const char* what, const Result& r) {
  char extra[64];
  double audio_s = double(kPulls) * kBlock / 44100.0;
  std::snprintf(extra, sizeof extra, "; ours %.3f%% of a core", 100.0 * r.best_ours / audio_s);
  bench::print_ratios(what, "SDL_mixer", r.ratios, extra);
}

}  // namespace

// SDL_mixer opens its device through this: the callback is kept, no device is opened.
extern "C" SDL_AudioDeviceID SDL_OpenAudioDevice(const char*, int, const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
                                                 int) {
  g_sdl_callback = desired->callback;
  g_sdl_userdata = desired->userdata;
  if (obtained) {
    *obtained = *desired;
    obtained->silence = 0;
    obtained->size = uint32_t(desired->samples) * uint32_t(desired->channels) * 2;
  }
  return 4242;   // no such device: SDL's lock and pause calls on it do nothing
}

int main(int argc, char** argv) {
  if (!bench::run_benchmarks(argc, argv)) return 1;
  report("32 sounds, mixed formats and rates", g_fixed);
  report("32 sounds, every frequency changed (real-time rate conversion)", g_varying);
  return 0;
}
