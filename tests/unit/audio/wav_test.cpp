// WAVE files: the chunk walk on good and damaged files, Microsoft ADPCM
// (hand-computed blocks, and a file encoded and decoded by sox when it is
// installed), and the conversion to the capture format.
#include <gtest/gtest.h>

#include "audio/wav.h"
#include "audio_fixture.h"
#if defined(MORLIN_HAVE_AVCODEC)
#include "reference/avcodec_adpcm.h"
#endif

using namespace audio;

namespace {

using afx::Chunk;

std::vector<uint8_t> pcm16_fmt() { return pcm_format(1, 22050, 16).raw; }

// The standard seven coefficient pairs.
const int kCoefs[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};

WaveFormat adpcm_format(int channels, int block_align, int coef_count = 7, int samples_per_block = -1) {
  std::vector<uint8_t> raw;
  int spb = samples_per_block >= 0 ? samples_per_block : (block_align - 7 * channels) * 2 / channels + 2;
  afx::put16(&raw, WAVE_FORMAT_ADPCM);
  afx::put16(&raw, uint32_t(channels));
  afx::put32(&raw, 22050);
  afx::put32(&raw, 11155);
  afx::put16(&raw, uint32_t(block_align));
  afx::put16(&raw, 4);
  afx::put16(&raw, 4 + 4 * uint32_t(coef_count));
  afx::put16(&raw, uint32_t(spb));
  afx::put16(&raw, uint32_t(coef_count));
  for (int i = 0; i < coef_count; ++i) {
    afx::put16(&raw, uint16_t(int16_t(kCoefs[i % 7][0])));
    afx::put16(&raw, uint16_t(int16_t(kCoefs[i % 7][1])));
  }
  return wave_format_from_bytes(raw.data(), raw.size());
}

// A mono block header: predictor, delta, newer sample, older sample.
std::vector<uint8_t> mono_block(int pred, int delta, int s1, int s2, std::vector<uint8_t> codes) {
  std::vector<uint8_t> b = {uint8_t(pred)};
  afx::put16(&b, uint16_t(int16_t(delta)));
  afx::put16(&b, uint16_t(int16_t(s1)));
  afx::put16(&b, uint16_t(int16_t(s2)));
  b.insert(b.end(), codes.begin(), codes.end());
  return b;
}

TEST(WavWalk, GoodAndDamagedFiles) {
  std::vector<uint8_t> data = {1, 0, 2, 0, 3, 0};
  WaveFormat earlier = pcm_format(2, 11025, 8);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const WaveFormat* current;
    bool loads;
    uint32_t rate;          // of the result, when it loads
    size_t bytes;
  } cases[] = {
      {"plain", afx::riff({{"fmt ", pcm16_fmt()}, {"data", data}}), nullptr, true, 22050, 6},
      {"a chunk between fmt and data", afx::riff({{"fmt ", pcm16_fmt()}, {"LIST", {1, 2, 3, 4}}, {"data", data}}),
       nullptr, true, 22050, 6},
      {"an odd chunk with its pad byte", afx::riff({{"fmt ", pcm16_fmt()}, {"junk", {9, 9, 9}}, {"data", data}}),
       nullptr, true, 22050, 6},
      {"an odd chunk without its pad byte",
       afx::riff({{"fmt ", pcm16_fmt()}, {"junk", {9, 9, 9}}, {"data", data}}, false), nullptr, true, 22050, 6},
      {"no format chunk: the earlier sound's format", afx::riff({{"data", data}}), &earlier, true, 11025, 6},
      {"no format chunk and none earlier", afx::riff({{"data", data}}), nullptr, false, 0, 0},
      {"data longer than the file", afx::riff({{"fmt ", pcm16_fmt()}, {"data", data, 1000}}), nullptr, false, 0, 0},
      {"format chunk longer than the file", afx::riff({{"fmt ", pcm16_fmt(), 4000}}), nullptr, false, 0, 0},
      {"no data chunk", afx::riff({{"fmt ", pcm16_fmt()}}), nullptr, false, 0, 0},
      {"shorter than a RIFF header", {'R', 'I', 'F', 'F', 0}, nullptr, false, 0, 0},
      {"empty data", afx::riff({{"fmt ", pcm16_fmt()}, {"data", {}}}), nullptr, true, 22050, 0},
  };
  for (const Case& c : cases) {
    Pcm pcm;
    bool ok = wav_load_memory(c.file.data(), c.file.size(), c.current, &pcm);
    EXPECT_EQ(ok, c.loads) << c.what;
    if (!ok || !c.loads) continue;
    EXPECT_EQ(pcm.format.rate, c.rate) << c.what;
    EXPECT_EQ(pcm.data.size(), c.bytes) << c.what;
  }
  // Other format tags come back unchanged; the mixer refuses them.
  std::vector<uint8_t> fl = pcm_format(1, 44100, 16).raw;
  fl[0] = 3;
  std::vector<uint8_t> file = afx::riff({{"fmt ", fl}, {"data", data}});
  Pcm pcm;
  ASSERT_TRUE(wav_load_memory(file.data(), file.size(), nullptr, &pcm));
  EXPECT_EQ(pcm.format.tag, 3);
  EXPECT_EQ(mixer_create(pcm.format, pcm.data.data(), pcm.data.size()), 0);
}

TEST(Adpcm, HandComputedBlocks) {
  // Predictor 0 (256, 0), delta 16, history 100 then 50.
  //   code 1:  100 + 16 = 116, delta 230 * 16 / 256 = 14 -> 16 (the minimum)
  //   code 15: 116 - 16 = 100
  //   code 7:  100 + 7 * 16 = 212, delta 614 * 16 / 256 = 38
  //   code 8:  212 - 8 * 38 = -92, delta 768 * 38 / 256 = 114
  WaveFormat f = adpcm_format(1, 7 + 2);
  std::vector<uint8_t> block = mono_block(0, 16, 100, 50, {0x1F, 0x78});
  std::vector<uint8_t> out;
  ASSERT_EQ(adpcm_decode(f, block.data(), block.size(), 16, &out), 6u * 2);
  EXPECT_EQ(afx::samples_s16(out), (std::vector<int16_t>{50, 100, 116, 100, 212, -92}));

  // The prediction divides toward zero: 240 * -1 / 256 is 0, not -1.
  f = adpcm_format(1, 7 + 1);
  block = mono_block(4, 16, -1, 0, {0x00});
  ASSERT_EQ(adpcm_decode(f, block.data(), block.size(), 16, &out), 4u * 2);
  EXPECT_EQ(afx::samples_s16(out), (std::vector<int16_t>{0, -1, 0, 0}));

  // Saturation, and 8-bit output as the high byte + 128.
  block = mono_block(0, 30000, 30000, 0, {0x77});
  ASSERT_EQ(adpcm_decode(f, block.data(), block.size(), 16, &out), 8u);
  EXPECT_EQ(afx::samples_s16(out)[2], 32767);
  ASSERT_EQ(adpcm_decode(f, block.data(), block.size(), 8, &out), 4u);
  EXPECT_EQ(out, (std::vector<uint8_t>{128, 245, 255, 255}));

  // Stereo: both headers interleaved, high nibble left, low nibble right.
  f = adpcm_format(2, 14 + 1);
  std::vector<uint8_t> st = {0, 0};
  for (int v : {16, 16, 10, 20, 5, 6}) afx::put16(&st, uint16_t(int16_t(v)));
  st.push_back(0x1F);
  ASSERT_EQ(adpcm_decode(f, st.data(), st.size(), 16, &out), 3u * 2 * 2);
  EXPECT_EQ(afx::samples_s16(out), (std::vector<int16_t>{5, 6, 10, 20, 26, 4}));
}

TEST(Adpcm, DamagedData) {
  WaveFormat f = adpcm_format(1, 7 + 4);
  std::vector<uint8_t> two = mono_block(0, 16, 1, 2, {0x11, 0x11, 0x11, 0x11});
  std::vector<uint8_t> bad = mono_block(7, 16, 1, 2, {0x11, 0x11, 0x11, 0x11});
  two.insert(two.end(), bad.begin(), bad.end());
  std::vector<uint8_t> out;
  EXPECT_EQ(adpcm_decode(f, two.data(), two.size(), 16, &out), 0u) << "a predictor beyond the table fails it all";
  EXPECT_TRUE(out.empty());

  // A last block cut short decodes as far as it goes; less than a header is dropped.
  std::vector<uint8_t> cut = mono_block(0, 16, 1, 2, {0x11, 0x11, 0x11, 0x11});
  std::vector<uint8_t> tail = mono_block(0, 16, 3, 4, {0x11});
  cut.insert(cut.end(), tail.begin(), tail.end());
  ASSERT_EQ(adpcm_decode(f, cut.data(), cut.size(), 16, &out), (10u + 4u) * 2);
  EXPECT_EQ(afx::samples_s16(out)[10], 4);
  cut.resize(11 + 5);
  EXPECT_EQ(adpcm_decode(f, cut.data(), cut.size(), 16, &out), 10u * 2);

  // A lying samples-per-block count is held to what a block holds.
  WaveFormat lying = adpcm_format(1, 7 + 4, 7, 5000);
  EXPECT_EQ(adpcm_decode(lying, cut.data(), 11, 16, &out), 10u * 2);
  // Fewer coefficient bytes than declared: only the pairs present count.
  WaveFormat shortc = adpcm_format(1, 7 + 4, 2);
  shortc.raw[20] = 7;
  EXPECT_EQ(adpcm_decode(shortc, bad.data(), bad.size(), 16, &out), 0u);
  WaveFormat none = adpcm_format(1, 7 + 4, 0);
  EXPECT_EQ(adpcm_decode(none, two.data(), 11, 16, &out), 0u);
  WaveFormat tiny = adpcm_format(2, 10);
  EXPECT_EQ(adpcm_decode(tiny, two.data(), two.size(), 16, &out), 0u) << "a block smaller than its header";
  // The poll aborts after a block.
  EXPECT_EQ(adpcm_decode(f, cut.data(), 11, 16, &out, [] { return true; }), 0u);
}

// A file encoded by sox. Its decode is compared with libavcodec's, bit for
// bit, and with sox's own: sox rounds the prediction down where the
// published algorithm (and libavcodec) divides toward zero, so its samples
// drift from ours by a few steps, never by more than the rounding explains.
TEST(Adpcm, RealFileAgainstReferenceDecoders) {
  if (!afx::have_program("sox")) GTEST_SKIP() << "sox is not installed: no ADPCM encoder and reference decoder";
  afx::TempFolder dir;
  for (int ch : {1, 2}) {
    std::vector<int16_t> s = afx::sine(ch, 22050, 330, 12000, 30000);
    for (size_t i = 0; i < s.size(); i += 7) s[i] = int16_t(s[i] / 2 + int(i % 97) * 40);   // not too regular
    std::string src = dir / "src.wav", enc = dir / "adpcm.wav", ref = dir / "ref.wav";
    ASSERT_TRUE(afx::write_bytes(src, afx::wav_s16(ch, 22050, s)));
    ASSERT_TRUE(afx::run("sox '" + src + "' -e ms-adpcm '" + enc + "'"));
    ASSERT_TRUE(afx::run("sox '" + enc + "' -e signed-integer -b 16 '" + ref + "'"));
    std::vector<uint8_t> a = afx::read_bytes(enc), r = afx::read_bytes(ref);
    Pcm ours, theirs;
    ASSERT_TRUE(wav_load_memory(a.data(), a.size(), nullptr, &ours));
    ASSERT_TRUE(wav_load_memory(r.data(), r.size(), nullptr, &theirs));
    EXPECT_EQ(ours.format.channels, ch);
    EXPECT_EQ(ours.format.bits, 16);
    ASSERT_EQ(ours.data.size(), theirs.data.size()) << "channels " << ch;
    std::vector<int16_t> x = afx::samples_s16(ours.data), y = afx::samples_s16(theirs.data);
    double err = 0, sig = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      ASSERT_LE(std::abs(x[i] - y[i]), 32) << "sample " << i << ", channels " << ch;
      err += double(x[i] - y[i]) * (x[i] - y[i]);
      sig += double(y[i]) * y[i];
    }
    EXPECT_LT(afx::db(std::sqrt(err / sig)), -50.0) << "channels " << ch;
#if defined(MORLIN_HAVE_AVCODEC)
    WavInfo info;
    SoundReader rd;
    reader_open_memory(&rd, a.data(), a.size());
    ASSERT_TRUE(wav_walk(&rd, &info, nullptr));
    avref::AdpcmDecoder av;
    ASSERT_TRUE(av.open(ch, 22050, info.format.block_align, info.format.raw.data() + 18, info.format.raw.size() - 18));
    std::vector<int16_t> z;
    ASSERT_TRUE(av.decode(a.data() + info.data_offset, info.data_size, &z));
    ASSERT_LE(z.size(), x.size());
    EXPECT_TRUE(std::equal(z.begin(), z.end(), x.begin())) << "libavcodec differs, channels " << ch;
#endif
  }
}

TEST(Convert, ToTheCaptureFormat) {
  // 8-bit mono 22050 Hz becomes 16-bit stereo 44100 Hz of the same tone.
  std::vector<uint8_t> eight(22050);
  for (size_t i = 0; i < eight.size(); ++i)
    eight[i] = uint8_t(128 + std::lround(100 * std::sin(2 * M_PI * 440 * double(i) / 22050)));
  std::vector<uint8_t> out;
  ASSERT_EQ(pcm_convert(pcm_format(1, 22050, 8), eight.data(), eight.size(), capture_format(), &out), 44100u * 4);
  std::vector<int16_t> s = afx::samples_s16(out);
  EXPECT_NEAR(afx::rms(s, 0, 1000, 43000), 100 * 256 / std::sqrt(2.0), 200.0);
  EXPECT_EQ(s[2 * 5000], s[2 * 5000 + 1]);
  // ADPCM straight to the capture format.
  WaveFormat f = adpcm_format(1, 7 + 2);
  std::vector<uint8_t> block = mono_block(0, 16, 100, 50, {0x1F, 0x78});
  EXPECT_GT(pcm_convert(f, block.data(), block.size(), capture_format(), &out), 0u);
  WaveFormat mp3 = pcm_format(1, 22050, 16);
  mp3.tag = 0x55;
  EXPECT_EQ(pcm_convert(mp3, block.data(), block.size(), capture_format(), &out), 0u) << "no converter for it";
}

}  // namespace
