// The SDL sound path for real: SDL's disk audio driver writes what the
// device would play to a file, and the tone the probe played must be there,
// sample for sample, after the silence before it. The device buffer must be
// small enough for a sound to be heard within 30 ms.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "e2e/support.h"

TEST(AudioSdl, DiskDriverGetsTheMixedSamples) {
  std::string probe = e2e::tool_path("morlin_audio_probe");
  ASSERT_FALSE(probe.empty()) << "morlin_audio_probe is not built";
  e2e::TempDir dir;
  e2e::RunOptions o;
  o.env.emplace("SDL_VIDEODRIVER", "dummy");
  o.env.emplace("SDL_AUDIODRIVER", "disk");
  o.env.emplace("SDL_DISKAUDIOFILE", dir / "out.raw");
  o.timeout_ms = 20000;
  e2e::RunResult r = e2e::run(probe, {"600"}, o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  int frames = 0, latency = 0;
  char driver[64] = {};
  ASSERT_EQ(std::sscanf(r.out.c_str(), "audio %63s buffer %d latency %d", driver, &frames, &latency), 3) << r.out;
  EXPECT_STREQ(driver, "disk");
  EXPECT_GT(frames, 0);
  EXPECT_LT(latency, 30) << "buffer of " << frames << " frames";
  std::string raw = e2e::read_file(dir / "out.raw");
  ASSERT_GE(raw.size(), 8820u * 4) << "the device played less than the tone";
  auto sample = [&](size_t frame, int ch) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(raw.data()) + frame * 4 + size_t(ch) * 2;
    return int(int16_t(p[0] | p[1] << 8));
  };
  size_t first = 0, total = raw.size() / 4;
  while (first < total && sample(first, 0) == 0) ++first;
  ASSERT_LE(first + 8820, total) << "no tone in the device's output";
  for (size_t i = 0; i < 8820; ++i) {
    ASSERT_EQ(sample(first + i, 0), int(i + 1) * 3) << "frame " << i;
    ASSERT_EQ(sample(first + i, 1), int(i + 1) * 3) << "frame " << i;
  }
  for (size_t i = first + 8820; i < total; ++i) ASSERT_EQ(sample(i, 0), 0) << "after the tone, frame " << i;
}
