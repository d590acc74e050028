// Ogg Vorbis: whole-file decoding against oggdec (when installed), the
// sample conversion, chained files, and the streaming decoder (looping
// seamlessly, ending, reading an archive member).
#include <gtest/gtest.h>

#include "audio/vorbis.h"
#include "audio/wav.h"
#include "audio_fixture.h"
#include "data/archive.h"
#include "data/datafile.h"
#include "ogg_encode.h"
#include "unit/data/pak_fixture.h"

using namespace audio;

namespace {

// The last test fills the stream table and closes none of its streams, so resetting before and
// after each test keeps one test's open streams from taking slots in another.
struct VorbisTest : ::testing::Test {
  void SetUp() override { vorbis_reset(); }
  void TearDown() override { vorbis_reset(); }
};

// With the right channel at a third of the left, swapped or duplicated channels show up as wrong
// samples.
std::vector<int16_t> tone(int channels, long rate, size_t frames) {
  std::vector<int16_t> s = afx::sine(channels, uint32_t(rate), 440, 15000, frames);
  if (channels == 2)
    for (size_t i = 0; i < frames; ++i) s[2 * i + 1] = int16_t(s[2 * i + 1] / 3);   // channels differ
  return s;
}

// The scale is 32767 and the fraction is dropped toward zero: 0.5 gives 16383.5 and becomes 16383,
// and -0.5 becomes -16383. Clamping uses the full 16-bit range, so -1.5 reaches -32768 although
// -1.0 stops at -32767. NaN needs its own case, since converting it to an integer is undefined in
// C++.
TEST(VorbisSample, TruncatesAndSaturates) {
  struct Case {
    float in;
    int16_t out;
  } cases[] = {{1.0f, 32767}, {-1.0f, -32767}, {1.5f, 32767}, {-1.5f, -32768}, {0.5f, 16383},
               {-0.5f, -16383}, {0.0f, 0}, {std::nanf(""), 0}};
  for (const Case& c : cases) EXPECT_EQ(vorbis_sample(c.in), c.out) << c.in;
}

TEST_F(VorbisTest, WholeFileMatchesOggdec) {
  std::vector<uint8_t> ogg = afx::ogg_encode(2, 44100, tone(2, 44100, 44100));
  ASSERT_FALSE(ogg.empty());
  Pcm pcm;
  ASSERT_TRUE(ogg_decode_memory(ogg.data(), ogg.size(), &pcm));
  EXPECT_EQ(pcm.format.channels, 2);
  EXPECT_EQ(pcm.format.rate, 44100u);
  EXPECT_EQ(pcm.format.bits, 16);
  EXPECT_EQ(pcm.data.size(), 44100u * 4) << "every frame, no more";
  // The skip comes after the format and length checks, so those still run on a machine without the
  // reference decoder.
  if (!afx::have_program("oggdec")) GTEST_SKIP() << "oggdec is not installed: no reference decoder";
  afx::TempFolder dir;
  ASSERT_TRUE(afx::write_bytes(dir / "a.ogg", ogg));
  ASSERT_TRUE(afx::run("oggdec -Q -b 16 -o '" + (dir / "ref.wav") + "' '" + (dir / "a.ogg") + "'"));
  std::vector<uint8_t> r = afx::read_bytes(dir / "ref.wav");
  Pcm ref;
  ASSERT_TRUE(wav_load_memory(r.data(), r.size(), nullptr, &ref));
  ASSERT_EQ(ref.data.size(), pcm.data.size());
  // oggdec rounds s * 32768; ours truncates s * 32767: at most 2 apart.
  std::vector<int16_t> x = afx::samples_s16(pcm.data), y = afx::samples_s16(ref.data);
  // The scales differ by at most 1 at full level, truncation loses less than 1 and rounding adds
  // at most 0.5. The gap stays below 2.5, which for whole numbers means 2.
  for (size_t i = 0; i < x.size(); ++i) ASSERT_LE(std::abs(x[i] - y[i]), 2) << "sample " << i;
}

TEST_F(VorbisTest, ChainedFiles) {
  std::vector<uint8_t> a = afx::ogg_encode(1, 22050, tone(1, 22050, 10000), 1);
  std::vector<uint8_t> b = afx::ogg_encode(1, 22050, tone(1, 22050, 5000), 2);
  std::vector<uint8_t> other = afx::ogg_encode(2, 44100, tone(2, 44100, 5000), 3);
  std::vector<uint8_t> chain = a;
  chain.insert(chain.end(), b.begin(), b.end());
  Pcm pcm;
  ASSERT_TRUE(ogg_decode_memory(chain.data(), chain.size(), &pcm));
  EXPECT_EQ(pcm.data.size(), 15000u * 2) << "both logical streams, in order";
  chain = a;
  chain.insert(chain.end(), other.begin(), other.end());
  // The call still succeeds when the second link does not match: it keeps the 10000 mono frames
  // before it, 20000 bytes, and replaces what the earlier decode left in pcm.
  ASSERT_TRUE(ogg_decode_memory(chain.data(), chain.size(), &pcm));
  EXPECT_EQ(pcm.data.size(), 10000u * 2) << "a link in another format ends the sound";
  std::vector<uint8_t> junk(5000, 0x5A);
  EXPECT_FALSE(ogg_decode_memory(junk.data(), junk.size(), &pcm));
  EXPECT_FALSE(ogg_decode_memory(a.data(), 200, &pcm)) << "headers cut short";
}

TEST_F(VorbisTest, StreamingLoopsSeamlesslyAndEnds) {
  std::vector<uint8_t> ogg = afx::ogg_encode(2, 44100, tone(2, 44100, 30000));
  Pcm whole;
  ASSERT_TRUE(ogg_decode_memory(ogg.data(), ogg.size(), &whole));
  ASSERT_EQ(whole.data.size(), 30000u * 4);
  for (bool loop : {true, false}) {
    SoundReader r;
    reader_open_memory(&r, ogg.data(), ogg.size());
    OggFile f = ogg_file_open(&r, loop);
    ASSERT_NE(f, 0);
    WaveFormat fmt = ogg_file_format(f);
    EXPECT_EQ(fmt.channels, 2);
    EXPECT_EQ(fmt.block_align, 4);
    std::vector<uint8_t> got, chunk;
    // Odd-sized requests (66150 is what the music stream asks) across the end.
    for (int i = 0; i < 3; ++i) {
      // A stereo frame is 4 bytes, so 66150 holds 16537 whole frames, or 66148 bytes. The sound
      // has 120000 bytes, so the second read crosses its end. Without looping that read returns
      // the last 53852 bytes and the third returns none.
      size_t n = ogg_file_read(f, 66150, &chunk);
      got.insert(got.end(), chunk.begin(), chunk.end());
      if (loop) {
        EXPECT_EQ(n, 66148u) << "whole frames of the request";
      }
    }
    if (loop) {
      ASSERT_EQ(got.size(), 3u * 66148);
      // A looping stream also reports that it has ended once it has passed the end, although it
      // goes on delivering data.
      EXPECT_TRUE(ogg_file_ended(f));
      for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], whole.data[i % whole.data.size()]) << "byte " << i;
    } else {
      EXPECT_EQ(got, whole.data) << "once, then nothing";
      EXPECT_EQ(ogg_file_read(f, 1000, &chunk), 0u);
    }
    ogg_file_close(f);
  }
}

TEST_F(VorbisTest, StreamsFromAnArchiveMemberAndTheTableIsFixed) {
  pakfix::TempTitle title;
  res::datafile_reset();
  res::archive_reset();
  std::vector<uint8_t> ogg = afx::ogg_encode(1, 22050, tone(1, 22050, 8000));
  // The text member listed ahead of the song makes a reader that ignores the member's offset or
  // size fail.
  pakfix::write_file("BGM.PAK", pakfix::build(res::PAK_AD, {{"AAA.TXT", std::string(777, 'x')},
                                                      {"SONG.OGG", std::string(ogg.begin(), ogg.end())}}));
  res::register_archive("BGM.PAK");
  Pcm whole;
  ASSERT_TRUE(ogg_decode_memory(ogg.data(), ogg.size(), &whole));
  OggFile files[kMaxOggFiles];
  // Each reader goes out of scope at the end of its pass, yet files[0] is read later, so an open
  // stream must not depend on the caller's reader object. The lower-case name also has to find the
  // upper-case member.
  for (OggFile& f : files) {
    SoundReader r;
    ASSERT_TRUE(reader_open_data_file(&r, "song.ogg"));
    EXPECT_EQ(reader_size(&r), ogg.size()) << "the member alone";
    f = ogg_file_open(&r, false);
    ASSERT_NE(f, 0);
  }
  SoundReader extra;
  ASSERT_TRUE(reader_open_data_file(&extra, "song.ogg"));
  EXPECT_EQ(ogg_file_open(&extra, false), 0) << "all streams open";
  std::vector<uint8_t> got;
  // The request is far above the 16000 decoded bytes, so one read must return the whole sound and
  // stop there, even with the other streams open on the same member.
  EXPECT_EQ(ogg_file_read(files[0], 1u << 20, &got), whole.data.size());
  EXPECT_EQ(got, whole.data);
  res::archive_reset();
  res::datafile_reset();
}

}  // namespace
