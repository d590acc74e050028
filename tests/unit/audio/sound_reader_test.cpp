// Whole-file reads in 32 KB pieces: the abort poll runs before each piece,
// and a file shorter than asked fails.
#include <gtest/gtest.h>

#include "audio/sound_reader.h"
#include "audio/wav.h"

using namespace audio;

namespace {

// Counts the poll calls. The lambda below captures nothing, so it shares the count as a global,
// and each counted read needs it set to zero first.
int g_polls = 0;
bool abort_on_third() { return ++g_polls == 3; }

TEST(SoundReader, ReadInPieces) {
  std::vector<uint8_t> data(100000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13);
  std::vector<uint8_t> out(data.size());
  SoundReader r;
  reader_open_memory(&r, data.data(), data.size());
  g_polls = 0;
  // This poll counts but never aborts, because the count is positive after the increment. Three
  // full pieces make 98304 bytes and a fourth carries the remaining 1696.
  EXPECT_EQ(read_in_pieces(&r, out.data(), out.size(), [] { return ++g_polls < 0; }), ReadResult::Ok);
  EXPECT_EQ(g_polls, 4) << "100000 bytes are four pieces of at most 32768";
  EXPECT_EQ(out, data);
  reader_seek(&r, 0);
  g_polls = 0;
  EXPECT_EQ(read_in_pieces(&r, out.data(), out.size(), abort_on_third), ReadResult::Aborted);
  EXPECT_EQ(reader_tell(&r), 65536u) << "two pieces read before the abort";
  reader_seek(&r, 50000);
  // Only 50000 bytes remain after the seek, so asking for 60000 fails. A null poll means the read
  // cannot be aborted.
  EXPECT_EQ(read_in_pieces(&r, out.data(), 60000, nullptr), ReadResult::Failed);
  EXPECT_FALSE(reader_seek(&r, 100001));
  // An aborted whole-file load gives no sound.
  std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 4, 0, 0, 0, 1, 2, 3, 4};
  reader_open_memory(&r, wav.data(), wav.size());
  // The bytes above hold no format chunk, so the load depends on this format being passed in.
  WaveFormat f = pcm_format(1, 8000, 8);
  Pcm pcm;
  EXPECT_EQ(wav_load(&r, &f, [] { return true; }, &pcm), ReadResult::Aborted);
  EXPECT_TRUE(pcm.data.empty());
  EXPECT_EQ(wav_load(&r, &f, nullptr, &pcm), ReadResult::Ok);
  EXPECT_EQ(pcm.data.size(), 4u);
}

}  // namespace
