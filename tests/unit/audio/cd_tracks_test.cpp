// CD audio from track files: where they are found (either folder, any case),
// their lengths, playing once and looping through the mixer, and a missing
// track.
#include <gtest/gtest.h>

#include <sndfile.h>

#include "audio/cd_tracks.h"
#include "audio/mixer.h"
#include "audio_fixture.h"

using namespace audio;

namespace {

// Plays numbered track files through the mixer and compares the rendered samples with what was
// written to disk. The fixture fills a folder with a WAV ramp as track 2, a FLAC sine as track 3
// and an undecodable track 5, then hands it to cd_set_folder. Rendering frames is what moves the
// playback on. The CD code and the mixer keep their state outside the fixture, so both are reset
// before and after each test.
bool write_flac(const std::string& path, int channels, int rate, const std::vector<int16_t>& s) {
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = rate;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  bool ok = sf_writef_short(f, s.data(), sf_count_t(s.size() / size_t(channels))) == sf_count_t(s.size() / size_t(channels));
  // The file is closed even after a short write, as sf_close comes first in the condition.
  return sf_close(f) == 0 && ok;
}

struct CdTest : ::testing::Test {
  afx::TempFolder dir;
  std::vector<int16_t> two;
  void SetUp() override {
    mixer_reset();
    cd_reset();
    two.resize(4410);
    // The largest value is 4409 * 7 = 30863, which still fits 16 bits, and no two samples are
    // equal.
    for (size_t i = 0; i < two.size(); ++i) two[i] = int16_t(i * 7);
    afx::run("mkdir -p '" + (dir / "CD") + "'");
    ASSERT_TRUE(afx::write_bytes(dir / "CD/TRACK02.WAV", afx::wav_s16(1, 44100, two)));
    ASSERT_TRUE(write_flac(dir / "track03.FLAC", 2, 22050, afx::sine(2, 22050, 300, 10000, 22050)));
    ASSERT_TRUE(afx::write_bytes(dir / "Track05.ogg", {'n', 'o', 't', ' ', 'o', 'g', 'g'}));
    cd_set_folder(dir.path);
  }
  void TearDown() override {
    cd_reset();
    mixer_reset();
  }
};

TEST_F(CdTest, TrackFilesAndLengths) {
  EXPECT_EQ(cd_track_path(2), dir / "CD/TRACK02.WAV");
  EXPECT_EQ(cd_track_path(3), dir / "track03.FLAC");
  EXPECT_EQ(cd_track_path(4), "");
  EXPECT_EQ(cd_track_path(0), "");
  EXPECT_EQ(cd_track_path(100), "");
  EXPECT_EQ(cd_track_length_ms(2), 100);
  EXPECT_EQ(cd_track_length_ms(3), 1000);
  EXPECT_EQ(cd_track_length_ms(4), -1);
  EXPECT_EQ(cd_track_length_ms(5), -1) << "a file that does not decode";
  EXPECT_TRUE(cd_media_present());
  afx::TempFolder empty;
  cd_set_folder(empty.path);
  EXPECT_FALSE(cd_media_present());
}

TEST_F(CdTest, PlaysOnceOrLoopingAndSkipsMissingTracks) {
  ASSERT_TRUE(cd_play(2, false));
  EXPECT_EQ(cd_current_track(), 2);
  // 590 frames more than the track has, to show the silence after it.
  std::vector<int16_t> out = afx::render(5000);
  for (size_t i = 0; i < two.size(); ++i) ASSERT_EQ(out[2 * i], two[i]) << i;
  EXPECT_EQ(afx::first_sound(out, two.size()), -1);
  EXPECT_FALSE(cd_is_playing());
  EXPECT_FALSE(mixer_is_playing(cd_buffer()));

  ASSERT_TRUE(cd_play(3, true));
  // 2.5 seconds of a track of one second: two full laps and half of the third, hence the position
  // near 500 ms.
  out = afx::render(44100 * 5 / 2);
  EXPECT_TRUE(cd_is_playing());
  EXPECT_NEAR(afx::rms(out, 1, 44100 * 2, 44100 * 5 / 2), 10000 / std::sqrt(2.0), 150.0) << "into the third lap";
  EXPECT_NEAR(double(cd_position_ms()), 500.0, 30.0);
  cd_stop();
  EXPECT_FALSE(cd_is_playing());
  EXPECT_EQ(afx::first_sound(afx::render(1000)), -1);

  EXPECT_FALSE(cd_play(4, false)) << "missing: skipped";
  EXPECT_FALSE(cd_play(5, false)) << "undecodable: skipped";
  EXPECT_EQ(cd_current_track(), 0);
  EXPECT_EQ(mixer_playing_count(), 0);
}

}  // namespace
