// Plays a sound through the SDL backend's sound device: opens the device
// with the mixer as its source, plays 0.2 s of a tone (a ramp of 1..8820
// scaled by 3, mono, 44.1 kHz) at once, waits argv[1] ms (default 600) of
// real time and closes. Prints
//   audio DRIVER buffer FRAMES latency MS
//   done
// With SDL_AUDIODRIVER=disk the device's samples land in SDL_DISKAUDIOFILE.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "platform/audio_out.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"

int main(int argc, char** argv) {
  uint32_t wait_ms = argc > 1 ? uint32_t(std::atoi(argv[1])) : 600;
  std::string err;
  if (!plat::init(plat::sdl_backend(), plat::Options{}, &err)) {
    std::fprintf(stderr, "audio_probe: %s\n", err.c_str());
    return 1;
  }
  plat::AudioInfo info;
  if (!plat::audio_open(audio::mixer_pull, nullptr, &info, &err)) {
    std::fprintf(stderr, "audio_probe: %s\n", err.c_str());
    return 1;
  }
  std::printf("audio %s buffer %d latency %d\n", info.driver.c_str(), info.buffer_frames, info.latency_ms);
  std::fflush(stdout);
  std::vector<uint8_t> pcm;
  for (int i = 1; i <= 8820; ++i) {
    int v = i * 3;
    pcm.push_back(uint8_t(v));
    pcm.push_back(uint8_t(v >> 8));
  }
  audio::BufferId b = audio::mixer_create(audio::pcm_format(1, 44100, 16), pcm.data(), pcm.size());
  audio::mixer_play(b, false);
  plat::sleep_ms(wait_ms);
  plat::audio_close();
  plat::shutdown();
  std::printf("done\n");
  return 0;
}
