// The mixer: buffers behave as DirectSound secondary buffers (volume in
// hundredths of a decibel, pan, frequency, loop, positions, notices), the
// single-voice mode, the master gain, and the vector kernels against the
// scalar ones.
#include <gtest/gtest.h>

#include <random>

#include "audio/mixer.h"
#include "audio_fixture.h"

using namespace audio;

namespace {

// Resets the mixer before and after each test. The tests reach it through free functions, so
// buffers, master volume and wave-out mode would otherwise carry over, and
// FixedTableAndStaleHandles can count to kMaxBuffers only from an empty table.
struct MixerTest : ::testing::Test {
  void SetUp() override { mixer_reset(); }
  void TearDown() override { mixer_reset(); }
};

TEST_F(MixerTest, KernelsMatchTheReferenceBitForBit) {
  // A fixed seed, so a mismatch comes back with the same samples and gains on the next run.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> s(-32768, 32767);
  std::uniform_real_distribution<float> gain(0.0f, 1.0f);
  for (int ch : {1, 2})
    for (size_t n : {0u, 1u, 3u, 4u, 5u, 17u, 512u}) {
      // The lengths include 0, where the source is empty, and 1, 3, 5 and 17, which leave a
      // remainder for a kernel that works in groups of four.
      std::vector<int16_t> src(n * ch);
      for (auto& x : src) x = int16_t(s(rng));
      // The mix fills two floats per frame whether the source is mono or stereo. The 8 extra
      // floats hold the same noise in both arrays, so a kernel that writes past frame n makes the
      // comparison fail.
      std::vector<float> a(2 * n + 8, 0.0f), b(2 * n + 8, 0.0f);
      for (auto& x : a) x = float(s(rng));
      b = a;
      float gl = gain(rng), gr = gain(rng);
      // Only the last argument differs between the two calls: it picks the kernel. Source, gains
      // and starting contents are equal, and the result must be equal to the last bit, not merely
      // close.
      mix_s16(a.data(), src.data(), n, ch, gl, gr, false);
      mix_s16(b.data(), src.data(), n, ch, gl, gr, true);
      ASSERT_EQ(a, b) << "channels " << ch << " frames " << n;
      // Large values saturate the same way.
      for (auto& x : a) x *= 3.0f;
      // Both calls read the same mixed array, so only the finishing step is compared here. Even a
      // starting value of 32767 with nothing mixed in becomes 32767 * 3 * 0.7, about 68811, far
      // outside 16 bits.
      std::vector<int16_t> oa(2 * n + 8), ob(2 * n + 8);
      mix_finish(a.data(), oa.data(), 2 * n + 8, 0.7f, false);
      mix_finish(a.data(), ob.data(), 2 * n + 8, 0.7f, true);
      ASSERT_EQ(oa, ob) << "finish, channels " << ch << " frames " << n;
    }
}

TEST_F(MixerTest, FullVolumePlaysTheSamplesUnchanged) {
  // The buffer has the mix rate, volume 0 and pan 0, so neither resampling nor gain may touch a
  // sample. 2000 frames are compared, and the 500 rendered after them must be silent.
  std::vector<int16_t> s = afx::sine(2, 44100, 441, 30000, 2000);
  BufferId b = afx::buffer_s16(2, 44100, s);
  ASSERT_NE(b, 0);
  ASSERT_TRUE(mixer_play(b, false));
  std::vector<int16_t> out = afx::render(2500);
  EXPECT_TRUE(std::equal(s.begin(), s.end(), out.begin()));
  EXPECT_EQ(afx::first_sound(out, 2000), -1) << "a play-once buffer ends after its samples";
  EXPECT_FALSE(mixer_is_playing(b));
}

TEST_F(MixerTest, MonoGoesToBothChannelsAndEightBitIsWidened) {
  // 8-bit samples are unsigned around 128 and widen as (x - 128) * 256: 255 gives 127 * 256 =
  // 32512, 0 gives -32768 and 192 gives 16384. Each value appears twice in the result, once per
  // channel.
  std::vector<uint8_t> eight = {128, 255, 0, 192};
  BufferId b = mixer_create(pcm_format(1, 44100, 8), eight.data(), eight.size());
  mixer_play(b, false);
  std::vector<int16_t> out = afx::render(4);
  std::vector<int16_t> want = {0, 0, 32512, 32512, -32768, -32768, 16384, 16384};
  EXPECT_EQ(out, want);
}

// Volume in hundredths of a decibel and pan, measured on a steady tone.
TEST_F(MixerTest, VolumeAndPanInHundredthsOfADecibel) {
  struct Case {
    int32_t volume, pan;
    double left_db, right_db;   // expected level change of each channel
  } cases[] = {
      {0, 0, 0, 0},         {-600, 0, -6, -6},   {-2500, 0, -25, -25},
      {0, 3000, -30, 0},    {0, -1200, 0, -12},  {-500, 800, -13, -5},
      {0, kPanRight, -200, 0},  // -10000 on a side: silent
  };
  // One second at 1000 Hz holds whole periods only, so its RMS is the amplitude over the square
  // root of 2, which is the reference level below.
  std::vector<int16_t> s = afx::sine(1, 44100, 1000, 20000, 44100);
  for (const Case& c : cases) {
    mixer_reset();
    BufferId b = afx::buffer_s16(1, 44100, s);
    mixer_set_volume(b, c.volume);
    // Pan takes level off the opposite side, on top of the volume. With volume -500 and pan 800
    // the left channel gets -500 - 800 = -1300, so -13 dB, and the right keeps -5 dB.
    mixer_set_pan(b, c.pan);
    mixer_play(b, false);
    std::vector<int16_t> out = afx::render(44100);
    double ref = 20000 / std::sqrt(2.0);
    double l = afx::rms(out, 0, 0, 44100), r = afx::rms(out, 1, 0, 44100);
    // A muted side has RMS 0, whose level in decibels is not finite, so -200 in the table only
    // marks the case and the samples themselves must be exactly zero.
    if (c.left_db < -100) EXPECT_EQ(l, 0.0);
    else EXPECT_NEAR(afx::db(l / ref), c.left_db, 0.05) << "volume " << c.volume << " pan " << c.pan;
    EXPECT_NEAR(afx::db(r / ref), c.right_db, 0.05) << "volume " << c.volume << " pan " << c.pan;
  }
  mixer_reset();
  BufferId b = afx::buffer_s16(1, 44100, s);
  mixer_set_volume(b, -20000);
  EXPECT_EQ(mixer_volume(b), kVolumeSilent) << "clamped";
  mixer_set_volume(b, 300);
  EXPECT_EQ(mixer_volume(b), 0) << "no gain above full volume";
  mixer_set_volume(b, kVolumeSilent);
  mixer_play(b, false);
  // first_sound gives -1 when it finds no sound, so the silent volume has to produce true zeros,
  // not a very faint tone.
  EXPECT_EQ(afx::first_sound(afx::render(1000)), -1);
}

TEST_F(MixerTest, LoopingWrapsWithoutAGapAndStopKeepsThePosition) {
  std::vector<int16_t> s = {100, 200, 300, 400, 500};
  BufferId b = afx::buffer_s16(1, 44100, s);
  mixer_play(b, true);
  // 12 frames over a 5-frame buffer are two full laps and two frames more, which leaves the play
  // position on frame 2.
  std::vector<int16_t> out = afx::render(12);
  for (size_t i = 0; i < 12; ++i) ASSERT_EQ(out[2 * i], s[i % 5]) << i;
  EXPECT_TRUE(mixer_is_looping(b));
  mixer_stop(b);
  uint32_t play = 0, write = 0;
  ASSERT_TRUE(mixer_position(b, &play, &write));
  // Positions are bytes: frame 2 of a 16-bit mono buffer is at byte 4.
  EXPECT_EQ(play, 2u * 2) << "frame 12 is frame 2 of the third lap";
  EXPECT_EQ(write, play);
  mixer_play(b, false);
  // Three frames are left from frame 2 on: 300, 400, 500. They land at out[0], out[2] and out[4],
  // since the output is stereo, and out[6] is the first frame after the end.
  out = afx::render(4);
  EXPECT_EQ(out[0], 300);
  EXPECT_EQ(out[4], 500);
  EXPECT_EQ(out[6], 0) << "played once from where it stopped";
  ASSERT_TRUE(mixer_position(b, &play, nullptr));
  EXPECT_EQ(play, 0u) << "a buffer that played to its end is back at 0";
  // The buffer is 10 bytes long, so valid offsets run from 0 to 9; an offset equal to the size is
  // already refused.
  EXPECT_TRUE(mixer_set_position(b, 6));
  EXPECT_FALSE(mixer_set_position(b, 10)) << "beyond the end";
}

TEST_F(MixerTest, RatesAndFrequencies) {
  // A 22050 Hz buffer lasts as long at the 44.1 kHz mix: twice the frames.
  std::vector<int16_t> s = afx::sine(1, 22050, 500, 16000, 22050);
  BufferId b = afx::buffer_s16(1, 22050, s);
  mixer_play(b, false);
  std::vector<int16_t> out = afx::render(50000);
  EXPECT_FALSE(mixer_is_playing(b));
  // Finds the last output frame with a non-zero left sample. 22050 source frames at half the mix
  // rate should reach about frame 44100.
  long last = -1;
  for (size_t i = 0; i < 50000; ++i)
    if (out[2 * i]) last = long(i);
  EXPECT_NEAR(last, 44100, 4);
  // The window keeps clear of the first and last frames, so only the steady tone is measured.
  EXPECT_NEAR(afx::rms(out, 0, 1000, 43000), 16000 / std::sqrt(2.0), 80.0);
  EXPECT_EQ(mixer_frequency(b), 22050u);
  EXPECT_EQ(mixer_size(b), 44100u) << "the size is in the buffer's own bytes";

  // Played at twice its rate it ends in half the time; the position is in its own bytes.
  mixer_set_frequency(b, 44100);
  EXPECT_EQ(mixer_frequency(b), 44100u);
  mixer_play(b, false);
  // At 44100 Hz one output frame consumes one source frame, so 11025 frames move the position by
  // 11025 * 2 = 22050 bytes, half of the buffer.
  out = afx::render(11025);
  uint32_t play = 0;
  mixer_position(b, &play, nullptr);
  EXPECT_NEAR(double(play), 22050.0, 600.0);
  out = afx::render(20000);
  EXPECT_FALSE(mixer_is_playing(b));
  mixer_set_frequency(b, 5);
  EXPECT_EQ(mixer_frequency(b), kFrequencyMin);
  // kFrequencyOriginal is a request to go back to the rate the buffer was created with, not a rate
  // itself.
  mixer_set_frequency(b, kFrequencyOriginal);
  EXPECT_EQ(mixer_frequency(b), 22050u);
}

TEST_F(MixerTest, StreamBuffersAreRefilledBehindThePlayPosition) {
  WaveFormat f = pcm_format(2, 44100, 16);
  // Asks for 16003 bytes. At 4 bytes a frame the last 3 cannot form a frame and are dropped,
  // leaving a ring of 4000 frames.
  BufferId b = mixer_create_stream(f, 4000 * 4 + 3);
  ASSERT_NE(b, 0);
  EXPECT_EQ(mixer_size(b), 16000u) << "whole frames";
  std::vector<uint8_t> chunk = afx::bytes_s16(afx::constant(2, 1000, 1234));
  ASSERT_TRUE(mixer_write(b, 0, chunk.data(), chunk.size()));
  mixer_play(b, true);
  std::vector<int16_t> out = afx::render(1500);
  EXPECT_EQ(out[0], 1234);
  EXPECT_EQ(out[2 * 999 + 1], 1234);
  EXPECT_EQ(out[2 * 1000], 0) << "silence until written";
  uint32_t play = 0;
  mixer_position(b, &play, nullptr);
  EXPECT_EQ(play, 1500u * 4);
  // A write across the end wraps to the start.
  std::vector<uint8_t> wrap = afx::bytes_s16(afx::constant(2, 200, -77));
  // Byte 15600 is ring frame 3900. The 800 bytes split into 400 up to the end, frames 3900 to
  // 3999, and 400 from the start, frames 0 to 99.
  ASSERT_TRUE(mixer_write(b, 16000 - 400, wrap.data(), wrap.size()));
  // Playback resumes at ring frame 1500, so output frame k shows ring frame (1500 + k) % 4000;
  // frame 2500 is therefore ring frame 0.
  out = afx::render(2600);
  EXPECT_EQ(out[2 * 2399], 0) << "ring frame 3899, not written";
  EXPECT_EQ(out[2 * 2400], -77) << "ring frame 3900, the first written";
  EXPECT_EQ(out[2 * 2499], -77);
  EXPECT_EQ(out[2 * 2500], -77) << "ring frame 0: the write wrapped";
  EXPECT_EQ(out[2 * 2599], -77);
  EXPECT_EQ(afx::render(1)[0], 1234) << "ring frame 100 keeps the first write";
  EXPECT_FALSE(mixer_write(afx::buffer_s16(1, 44100, {1}), 0, wrap.data(), 2)) << "static buffers are not written";
}

TEST_F(MixerTest, PositionNoticesAndTheStopNotice) {
  BufferId b = afx::buffer_s16(1, 44100, afx::constant(1, 1000, 1));
  // Offsets are bytes, and bit i of the taken mask stands for offs[i]. Byte 1000 is frame 500,
  // passed in the second block of 400 frames; byte 1998 is frame 999, the last one, so the third
  // block reports it together with the stop.
  uint32_t offs[] = {0, 1000, 1998, kNoticeStop};
  ASSERT_TRUE(mixer_set_notices(b, offs, 4));
  mixer_play(b, false);
  afx::render(400);
  EXPECT_EQ(mixer_take_notices(b), 0b0001u);
  afx::render(400);
  EXPECT_EQ(mixer_take_notices(b), 0b0010u);
  EXPECT_EQ(mixer_take_notices(b), 0u) << "taken";
  afx::render(400);
  EXPECT_EQ(mixer_take_notices(b), 0b1100u) << "the last frame and the stop";
  // The count alone must lead to the refusal, since the array holds only four entries.
  EXPECT_FALSE(mixer_set_notices(b, offs, kMaxNotices + 1));
}

TEST_F(MixerTest, WaveOutModePlaysOneSoundAtATimeWithoutControls) {
  mixer_set_wave_out(true);
  BufferId a = afx::buffer_s16(1, 44100, afx::constant(1, 100, 1000));
  BufferId b = afx::buffer_s16(1, 44100, afx::constant(1, 100, 2000));
  // The callback fills mono frames and returns how many it made. It returns the full n each time,
  // so this music does not run out during the test.
  BufferId music = mixer_create_source(44100, 1, [](void*, int16_t* o, size_t n) {
    for (size_t i = 0; i < n; ++i) o[i] = 5;
    return n;
  }, nullptr);
  mixer_set_volume(b, -2000);
  mixer_set_pan(b, kPanLeft);
  mixer_play(music, true);
  mixer_play(a, true);
  mixer_play(b, false);
  EXPECT_FALSE(mixer_is_playing(a)) << "the new sound stopped the old one";
  EXPECT_TRUE(mixer_is_playing(music)) << "music devices are not the wave device";
  std::vector<int16_t> out = afx::render(10);
  // The second sound's 2000 plus the music's 5; the first sound no longer adds its 1000.
  EXPECT_EQ(out[0], 2005);
  EXPECT_EQ(out[1], 2005) << "no volume or pan on the wave device";
  mixer_set_wave_out(false);
  // Only 10 of b's 100 frames have been played, so b is still sounding when a starts beside it. On
  // the right, a gives 1000, the music 5 and the panned b nothing.
  mixer_play(a, false);
  EXPECT_TRUE(mixer_is_playing(b)) << "several at once again";
  out = afx::render(1);
  EXPECT_EQ(out[1], 1005) << "b's controls apply again (pan left silences right)";
}

TEST_F(MixerTest, MasterVolumeAndSaturation) {
  BufferId a = afx::buffer_s16(1, 44100, afx::constant(1, 10, 30000));
  BufferId b = afx::buffer_s16(1, 44100, afx::constant(1, 10, 30000));
  mixer_play(a, false);
  mixer_play(b, false);
  std::vector<int16_t> out = afx::render(1);
  EXPECT_EQ(out[0], 32767) << "the sum saturates";
  mixer_set_master_volume(500);
  EXPECT_EQ(mixer_master_volume(), 500);
  out = afx::render(1);
  // The gain is applied to the sum before it is clipped: 60000 / 4 = 15000. Clipping first would
  // give about 8191.
  EXPECT_EQ(out[0], 15000) << "500 of 1000 is a quarter of the amplitude";
  mixer_set_master_volume(0);
  out = afx::render(1);
  EXPECT_EQ(out[0], 0);
}

TEST_F(MixerTest, FixedTableAndStaleHandles) {
  std::vector<BufferId> ids;
  for (int i = 0; i < kMaxBuffers; ++i) ids.push_back(afx::buffer_s16(1, 44100, {1, 2}));
  for (BufferId id : ids) ASSERT_NE(id, 0);
  EXPECT_EQ(afx::buffer_s16(1, 44100, {1, 2}), 0) << "table full";
  // This is the only free entry, so the next create has to take it. The new handle must still
  // differ from the old one, or a stale handle would act on someone else's buffer.
  mixer_free(ids[5]);
  BufferId again = afx::buffer_s16(1, 44100, {1, 2});
  EXPECT_NE(again, 0);
  EXPECT_NE(again, ids[5]);
  EXPECT_FALSE(mixer_play(ids[5], false)) << "a freed handle stays invalid";
  WaveFormat bad = pcm_format(3, 44100, 16);
  uint8_t z[12] = {};
  EXPECT_EQ(mixer_create(bad, z, sizeof z), 0);
  // An otherwise plausible mono format is refused for its tag: ADPCM has to be decoded before it
  // reaches the mixer.
  WaveFormat adpcm = pcm_format(1, 22050, 4);
  adpcm.tag = WAVE_FORMAT_ADPCM;
  EXPECT_EQ(mixer_create(adpcm, z, sizeof z), 0);
}

TEST_F(MixerTest, PrimaryFormatsInTheirOrder) {
  EXPECT_EQ(primary_format(0).rate, 44100u);
  EXPECT_EQ(primary_format(0).channels, 2);
  EXPECT_EQ(primary_format(1).rate, 22050u);
  EXPECT_EQ(primary_format(1).channels, 2);
  EXPECT_EQ(primary_format(2).channels, 1);
  // One channel with 2 bytes per frame means 16-bit samples.
  EXPECT_EQ(primary_format(2).block_align, 2);
  EXPECT_TRUE(mixer_set_primary_format(1));
  EXPECT_EQ(mixer_primary_format(), 1);
  // Only indexes 0 to 2 name a format, and the choice is stored by index, so the order of the
  // table matters.
  EXPECT_FALSE(mixer_set_primary_format(3));
}

}  // namespace
