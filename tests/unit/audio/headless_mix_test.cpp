// Sound through the headless backend, read back from its --audio-out file:
// the mixer runs on the virtual clock, so a sound started at virtual time T
// starts at frame T * 44.1, and the file holds exactly the run's time.
#include <gtest/gtest.h>

#include "audio/mixer.h"
#include "audio/pcm.h"
#include "audio/wav.h"
#include "audio_fixture.h"
#include "platform/audio_out.h"
#include "platform/platform.h"

using namespace audio;

namespace {

// Plays sounds into the headless backend and checks the file it writes frame by frame. SetUp
// resets the mixer and opens the device with mixer_pull as its source, the tests move the virtual
// clock with sleep_ms, and finish() shuts the platform down before it reads the file. The samples
// are interleaved stereo, so frame n has its left sample at 2 * n and its right one at 2 * n + 1.
struct HeadlessMixTest : ::testing::Test {
  afx::TempFolder dir;
  std::string out = dir / "run.wav";

  void SetUp() override {
    mixer_reset();
    plat::Options o;
    o.audio_out = out;
    std::string err;
    ASSERT_TRUE(plat::init(plat::headless_backend(), o, &err)) << err;
    plat::AudioInfo info;
    ASSERT_TRUE(plat::audio_open(mixer_pull, nullptr, &info, &err)) << err;
    EXPECT_EQ(info.rate, 44100);
    EXPECT_EQ(info.channels, 2);
  }
  void TearDown() override {
    // After finish() this is a second shutdown, which plat::shutdown has to accept; a test that
    // stops at an ASSERT before finish() gets its only one here.
    plat::shutdown();
    mixer_reset();
  }

  // Ends the run and reads the file back (44.1 kHz 16-bit stereo).
  std::vector<int16_t> finish() {
    plat::shutdown();
    std::vector<uint8_t> bytes = afx::read_bytes(out);
    Pcm pcm;
    EXPECT_TRUE(wav_load_memory(bytes.data(), bytes.size(), nullptr, &pcm));
    EXPECT_EQ(pcm.format.rate, 44100u);
    EXPECT_EQ(pcm.format.channels, 2);
    EXPECT_EQ(pcm.format.bits, 16);
    return afx::samples_s16(pcm.data);
  }
};

TEST_F(HeadlessMixTest, ASoundStartedAtAVirtualTimeStartsAtThatSample) {
  BufferId b = afx::buffer_s16(1, 44100, afx::constant(1, 441, 1000));
  plat::sleep_ms(1003);
  mixer_play(b, false);
  // The fraction of a frame has to carry over: 1003 ms is 44232.3 frames and 497 ms is 21917.7,
  // which rounded down one by one would give 66149 instead of 66150.
  plat::sleep_ms(497);
  std::vector<int16_t> s = finish();
  ASSERT_EQ(s.size(), 66150u * 2) << "1500 ms of 44.1 kHz stereo";
  EXPECT_EQ(afx::first_sound(s), 44232) << "1003 ms * 44.1, rounded down";
  EXPECT_EQ(afx::first_sound(s, 44232 + 441), -1) << "441 frames, then silence";
}

TEST_F(HeadlessMixTest, ClosedDeviceIsSilenceAndTheMixWaitsForIt) {
  std::vector<int16_t> ramp(4410);
  // Starting at 1 keeps 0 out of the ramp, so a 0 in the file means silence.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(i + 1);
  BufferId b = afx::buffer_s16(1, 44100, ramp);
  mixer_play(b, true);
  plat::sleep_ms(50);                  // frames 0..2204 play ramp 1..2205
  plat::audio_close();
  plat::sleep_ms(20);                  // frames 2205..3086: no device, silence
  std::string err;
  ASSERT_TRUE(plat::audio_open(mixer_pull, nullptr, nullptr, &err)) << err;
  plat::sleep_ms(30);
  std::vector<int16_t> s = finish();
  ASSERT_EQ(s.size(), 4410u * 2);
  EXPECT_EQ(s[2 * 2204], 2205);
  EXPECT_EQ(s[2 * 2205], 0);
  EXPECT_EQ(s[2 * 3086], 0);
  EXPECT_EQ(s[2 * 3087], 2206) << "the sound goes on where the device stopped taking it";
}

TEST_F(HeadlessMixTest, VolumePanLoopingAndTheWaveDeviceInTheFile) {
  BufferId tone = afx::buffer_s16(1, 44100, afx::sine(1, 44100, 441, 20000, 100));  // whole periods
  mixer_set_volume(tone, -600);
  mixer_set_pan(tone, 1000);
  mixer_play(tone, true);
  plat::sleep_ms(1000);
  mixer_stop(tone);
  mixer_set_wave_out(true);
  // a would have 800 ms left when b ends, so silence there shows that it does not resume.
  BufferId a = afx::buffer_s16(1, 44100, afx::constant(1, 44100, 3000));
  BufferId b = afx::buffer_s16(1, 44100, afx::constant(1, 4410, 7000));
  mixer_play(a, false);
  plat::sleep_ms(100);
  mixer_play(b, false);
  plat::sleep_ms(200);
  std::vector<int16_t> s = finish();
  // The RMS of a sine is its amplitude over the root of 2; the 44100 measured frames hold 441
  // whole periods.
  double ref = 20000 / std::sqrt(2.0);
  EXPECT_NEAR(afx::db(afx::rms(s, 0, 0, 44100) / ref), -16.0, 0.05) << "-6 dB, and pan 1000 takes 10 dB off the left";
  EXPECT_NEAR(afx::db(afx::rms(s, 1, 0, 44100) / ref), -6.0, 0.05);
  EXPECT_EQ(s[2 * 44100], 3000);
  EXPECT_EQ(s[2 * 48509], 3000);
  EXPECT_EQ(s[2 * 48510], 7000) << "b replaces a at 1100 ms: one sound at a time";
  EXPECT_EQ(s[2 * 52919], 7000);
  EXPECT_EQ(s[2 * 52920], 0) << "a stays stopped after b ends";
}

}  // namespace
