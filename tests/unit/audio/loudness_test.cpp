// Mouth shapes from a voice: a WAV file of quiet, loud and middling windows
// of 125 ms, the draws between the bounds, the 128-window limit and the
// voice length.
#include <gtest/gtest.h>

#include "audio/loudness.h"
#include "audio/wav.h"
#include "audio_fixture.h"

using namespace audio;

namespace {

// A voice at 22050 Hz whose windows (2756 frames each) have the given peak-to-peak.
std::vector<int16_t> voice(const std::vector<int>& p2p, int channels = 1) {
  const size_t w = 22050 * 125 / 1000;
  std::vector<int16_t> s;
  for (int a : p2p)
    for (size_t i = 0; i < w; ++i)
      for (int c = 0; c < channels; ++c) {
        // A square wave from +a/2 to -a/2, only on the last channel for stereo.
        int v = (c == channels - 1) ? ((i & 1) ? a / 2 : -(a - a / 2)) : 0;
        s.push_back(int16_t(v));
      }
  return s;
}

int g_draws[] = {0, 3, 6, 1, 4};   // % 7 picks 0, 1, 2, 0, 1
int g_next = 0;
int scripted_draw() { return g_draws[g_next++ % 5]; }

TEST(Loudness, LevelsFromAWavFile) {
  std::vector<int> p2p = {5499, 5500, 40000, 40001, 20000, 20000, 20000, 100, 60000};
  std::vector<uint8_t> file = afx::wav_s16(1, 22050, voice(p2p));
  // The last half window does not count.
  std::vector<int16_t> half(1378, 30000);
  Pcm pcm;
  ASSERT_TRUE(wav_load_memory(file.data(), file.size(), nullptr, &pcm));
  std::vector<uint8_t> extra = afx::bytes_s16(half);
  pcm.data.insert(pcm.data.end(), extra.begin(), extra.end());
  g_next = 0;
  int levels[kMaxMouthLevels + 1];
  int n = loudness_levels(pcm.format, pcm.data.data(), pcm.data.size(), scripted_draw, levels);
  ASSERT_EQ(n, 9);
  // 5499 closed; 5500 draws 0 (as before: again), then 1; 40000 draws 2;
  // 40001 open; 20000 draws 0, 1, 0; 100 closed; 60000 open.
  std::vector<int> got(levels, levels + n + 1);
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 2, 0, 1, 0, 0, 2, -1}));
}

TEST(Loudness, FirstMiddlingWindowIsHalfOpenAndStereoCountsEveryChannel) {
  int levels[kMaxMouthLevels + 1];
  std::vector<uint8_t> b = afx::bytes_s16(voice({20000, 3000}, 2));
  EXPECT_EQ(loudness_levels(pcm_format(2, 22050, 16), b.data(), b.size(), nullptr, levels), 2);
  EXPECT_EQ(levels[0], 1);
  EXPECT_EQ(levels[1], 0);
  EXPECT_EQ(levels[2], -1);
  // 8-bit samples count as 16-bit ones: 128 +- 100 is 51200 peak to peak.
  std::vector<uint8_t> eight(2756);
  for (size_t i = 0; i < eight.size(); ++i) eight[i] = (i & 1) ? 228 : 28;
  EXPECT_EQ(loudness_levels(pcm_format(1, 22050, 8), eight.data(), eight.size(), nullptr, levels), 1);
  EXPECT_EQ(levels[0], 2);
}

TEST(Loudness, TwentySecondsGiveAHundredAndTwentyEightLevels) {
  std::vector<uint8_t> b = afx::bytes_s16(afx::sine(1, 22050, 200, 25000, 22050 * 20));
  int levels[kMaxMouthLevels + 1];
  EXPECT_EQ(loudness_levels(pcm_format(1, 22050, 16), b.data(), b.size(), nullptr, levels), 128);
  EXPECT_EQ(levels[127], 2);
  EXPECT_EQ(levels[128], -1);
  EXPECT_EQ(voice_length_ms(pcm_format(1, 22050, 16), b.size()), 20000);
  EXPECT_EQ(voice_length_ms(pcm_format(2, 44100, 16), 44100 * 4 + 3), 1000) << "whole frames";
  EXPECT_EQ(loudness_levels(pcm_format(1, 22050, 16), b.data(), 100, nullptr, levels), 0);
  EXPECT_EQ(levels[0], -1);
}

}  // namespace
