// MIDI through FluidSynth into the mixer: the file check, playing once and
// looping on the mixer's clock, stopping, the same samples on every run,
// and a missing soundfont (one message, silence, no crash).
#include <gtest/gtest.h>

#include "audio/midi_synth.h"
#include "audio/mixer.h"
#include "audio_fixture.h"
#include "platform/fs.h"

using namespace audio;

namespace {

using afx::midi_song;

TEST(MidiFile, CheckAndRepair) {
  std::vector<uint8_t> good = midi_song();
  // A damaged file the synthesizer's own reader never finishes: the track
  // ends in a data byte without a status and has no end-of-track event,
  // and the header promises two tracks.
  std::vector<uint8_t> looping = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 0x60, 'M', 'T', 'r', 'k', 0, 0, 0,
                                  0x13, 0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20, 0x00, 0xff, 0x03, 0x04, 's', 'o', 'n',
                                  'g', 0x00, 0x4d, 0x35, 0xff, 0x2f, 0x00};
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    bool ok, repaired;
  } cases[] = {{"a song", good, true, false},
               {"empty", {}, false, false},
               {"no header", std::vector<uint8_t>(good.begin() + 4, good.end()), false, false},
               {"a track cut short", std::vector<uint8_t>(good.begin(), good.end() - 3), true, true},
               {"format 3", good, false, false},
               {"a wrong track count", good, true, true},
               {"division 0", good, false, false},
               {"header length past the end", good, false, false},
               {"no events at all", std::vector<uint8_t>(good.begin(), good.begin() + 22), false, false},
               {"the file the synthesizer loops on", looping, true, true}};
  cases[4].file[9] = 3;
  cases[5].file[11] = 0;
  cases[6].file[13] = 0;
  cases[7].file[7] = 200;
  for (const Case& c : cases) {
    std::string why;
    std::vector<uint8_t> clean;
    ASSERT_EQ(midi_file_check(c.file.data(), c.file.size(), &why, &clean), c.ok) << c.what << ": " << why;
    if (!c.ok) continue;
    EXPECT_EQ(why.rfind("repaired: ", 0) == 0, c.repaired) << c.what << ": " << why;
    // What comes out is whole: checking it again changes nothing.
    std::string again;
    std::vector<uint8_t> clean2;
    EXPECT_TRUE(midi_file_check(clean.data(), clean.size(), &again, &clean2)) << c.what;
    EXPECT_EQ(again, "") << c.what;
    EXPECT_EQ(clean2, clean) << c.what;
  }
}

struct MidiTest : ::testing::Test {
  void SetUp() override {
    mixer_reset();
    midi_reset();
    if (!plat::is_file(kDefaultSoundfont)) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
    ASSERT_TRUE(midi_init());
  }
  void TearDown() override {
    midi_reset();
    mixer_reset();
  }
};

TEST_F(MidiTest, PlaysOnceOnTheMixerClockThenStopsByItself) {
  std::vector<uint8_t> s = midi_song();
  ASSERT_TRUE(midi_play_memory(s.data(), s.size(), false));
  EXPECT_TRUE(midi_is_playing());
  std::vector<int16_t> a = afx::render(44100 / 4);
  EXPECT_GT(afx::rms(a, 0, 0, 44100 / 4), 300.0) << "the note sounds";
  EXPECT_EQ(midi_position_ms(), 250u);
  afx::render(44100 * 3);
  EXPECT_FALSE(midi_is_playing()) << "the song ended";
  EXPECT_FALSE(mixer_is_playing(midi_buffer())) << "and its buffer stopped after the last note died away";
  // A fresh synthesizer renders the same song to the same samples: runs repeat exactly.
  midi_reset();
  mixer_reset();
  ASSERT_TRUE(midi_init());
  ASSERT_TRUE(midi_play_memory(s.data(), s.size(), false));
  std::vector<int16_t> b = afx::render(44100 / 4);
  EXPECT_EQ(a, b);
}

TEST_F(MidiTest, LoopsAndStops) {
  std::vector<uint8_t> s = midi_song(48);
  ASSERT_TRUE(midi_play_memory(s.data(), s.size(), true));
  std::vector<int16_t> out = afx::render(44100 * 2);
  EXPECT_TRUE(midi_is_playing());
  EXPECT_TRUE(midi_is_looping());
  EXPECT_GT(afx::rms(out, 0, 44100 * 3 / 2, 44100 * 2), 300.0) << "still sounding after many passes";
  midi_stop();
  EXPECT_FALSE(midi_is_playing());
  EXPECT_EQ(afx::first_sound(afx::render(4410)), -1) << "silent at once";
  std::vector<uint8_t> junk = {'M', 'T', 'h', 'd', 1, 2, 3};
  EXPECT_FALSE(midi_play_memory(junk.data(), junk.size(), false));
  EXPECT_FALSE(midi_play_file("no-such-song.mid", false));
}

TEST(MidiNoSoundfont, OneMessageThenSilence) {
  mixer_reset();
  midi_reset();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(midi_init("/nonexistent/none.sf2"));
  EXPECT_FALSE(midi_init("/nonexistent/none.sf2"));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("MIDI music is silent"), std::string::npos) << err;
  EXPECT_EQ(err.find("MIDI music is silent"), err.rfind("MIDI music is silent")) << "once: " << err;
  EXPECT_FALSE(midi_available());
  std::vector<uint8_t> s = midi_song();
  EXPECT_FALSE(midi_play_memory(s.data(), s.size(), false));
  EXPECT_FALSE(midi_is_playing());
  midi_stop();
  EXPECT_EQ(afx::first_sound(afx::render(4410)), -1);
  // A file that is not a soundfont is refused the same way.
  afx::TempFolder dir;
  ASSERT_TRUE(afx::write_bytes(dir / "bad.sf2", {'R', 'I', 'F', 'F', 0, 0, 0, 0}));
  EXPECT_FALSE(midi_init(dir / "bad.sf2"));
  midi_reset();
  mixer_reset();
}

}  // namespace
