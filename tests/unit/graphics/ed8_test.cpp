// ED8 decoding: the bit reader, the bit-stream and CX codings, padding,
// transparency, and damaged files.
#include <gtest/gtest.h>

#include "graphics/ed8.h"
#include "picture_fixtures.h"

namespace {

// Bits in stream order into 32-bit little-endian words.
std::vector<uint8_t> pack_bits(const std::vector<int>& bits) {
  // Rounds up to whole 32-bit words: 33 bits take 8 bytes, and the unused bits stay 0. Stream bit
  // i is bit i % 8 of byte i / 8, lowest first, so setting bits 0 and 9 gives the bytes 01 02.
  std::vector<uint8_t> out((bits.size() + 31) / 32 * 4, 0);
  for (size_t i = 0; i < bits.size(); i++)
    if (bits[i]) out[i / 8] |= uint8_t(1 << (i % 8));
  return out;
}
// push(bits, 5, 3) appends 1, 0, 1. Only the order within a value is highest first; pack_bits
// still fills each byte from its lowest bit.
void push(std::vector<int>& bits, uint32_t v, int k) {   // most significant bit first
  for (int i = k - 1; i >= 0; i--) bits.push_back((v >> i) & 1);
}

// Builds a file by hand: header, palette of three bytes per colour in the order blue, green, red,
// then the extra bytes, then the packed stream. The parameters are written unchecked, so a test
// can also ask for headers that a decoder must refuse.
std::vector<uint8_t> ed8_file(int w, int h, const std::vector<uint8_t>& packed, int mode = 0, int extra = 0,
                              int transparent = 0, int coding = 256, int colours = 4) {
  std::vector<uint8_t> f(gfx::ED8_HEADER_SIZE, 0);
  std::memcpy(f.data(), gfx::ED8_MAGIC, 10);
  // Stores the low 16 bits, low byte first, so a negative value keeps its two's complement form:
  // -3 becomes FD FF.
  auto p16 = [&](size_t at, int v) { f[at] = uint8_t(v); f[at + 1] = uint8_t(v >> 8); };
  p16(10, coding);
  p16(12, mode);
  p16(14, w);
  p16(16, h);
  p16(18, colours);
  p16(20, extra);
  uint32_t n = uint32_t(packed.size());
  for (int i = 0; i < 4; i++) f[22 + i] = uint8_t(n >> (8 * i));
  for (int i = 0; i < colours; i++) {
    f.push_back(uint8_t(10 * i));
    f.push_back(uint8_t(20 * i));
    f.push_back(uint8_t(30 * i));
  }
  // Only the first extra byte carries meaning here, the transparent index; the rest pad the block
  // to the length given in the header.
  for (int i = 0; i < extra; i++) f.push_back(i == 0 ? uint8_t(transparent) : 0);
  f.insert(f.end(), packed.begin(), packed.end());
  return f;
}

// Drops the padding at the end of each row, so the result can be compared with a plain width x
// height list.
std::vector<uint8_t> indices_of(const gfx::DecodedImage& img) {
  std::vector<uint8_t> v;
  for (int y = 0; y < img.height; y++)
    for (int x = 0; x < img.width; x++) v.push_back(img.pixels[size_t(y) * img.stride + x]);
  return v;
}

// The bit stream decoded one read at a time, the plain way, for comparison
// with the decoders. Returns the number of indices it can vouch for.
int64_t reference_unpack(const uint8_t* bits, size_t n, int w, int h, uint8_t* out) {
  // Each entry is {dx, dy} from the current pixel to the source of the copy. Code 4 is one right
  // and one up, which in a picture 40 wide is 1 - 40 = -39 pixels.
  static const int D[14][2] = {{-1, 0}, {0, -1}, {-2, 0}, {-1, -1}, {1, -1}, {0, -2}, {-2, -1},
                               {2, -1}, {-2, -2}, {-1, -2}, {1, -2}, {2, -2}, {0, -3}, {-1, -3}};
  int64_t total = int64_t(w) * h;
  gfx::BitReader br(bits, n);
  // Reads a copy code of 2 to 5 bits: 0x gives codes 0 and 1, 10xx gives 2 to 5, and 11xxx gives 6
  // to 13. The result therefore always lies within the 14 entries of D.
  auto code = [&] {
    if (br.read_bit() == 0) return int(br.read_bit());
    return br.read_bit() ? int(br.read_bits(3)) + 6 : int(br.read_bits(2)) + 2;
  };
  // The first pixel is a bare literal without a flag bit, since there is nothing before it to
  // copy.
  out[0] = uint8_t(br.read_bits(8));
  if (br.overrun) return 0;
  int64_t pos = 1;
  while (pos < total) {
    // A 0 flag opens a run of copies and a 1 flag goes straight to the literal below. The end of a
    // run falls through to that literal as well, so no flag is read between them.
    if (br.read_bit() == 0) {
      int c = code();
      for (;;) {
        int prev = c;
        // A gamma value of 0 means one pixel for codes 0 and 1 and two pixels for the longer
        // codes.
        int64_t len = int64_t(br.read_gamma()) + 1 + (c >= 2);
        int64_t d = D[c][0] + int64_t(D[c][1]) * w;
        // In very narrow pictures an entry can point at the pixel itself or ahead of it: with w =
        // 1, code 4 gives 1 - 1 = 0. Such a copy stops the decoding just like one that starts
        // before the first pixel.
        if (br.overrun || d >= 0 || pos + d < 0) return pos;
        // The copy must go one pixel at a time from the front, because source and target may
        // overlap: code 0 with length 5 repeats the previous pixel five times. A length that runs
        // past the picture is cut at its end.
        for (int64_t i = 0; i < len && pos < total; i++, pos++) out[pos] = out[pos + d];
        // A full picture returns before the next code is read, so a stream that ends right here
        // does not count as overrun.
        if (pos >= total) return pos;
        c = code();
        if (br.overrun) return pos;
        // The same code twice in a row marks the end of the run. Nothing is lost by this, as two
        // copies with the same offset can be written as one longer copy.
        if (c == prev) break;
      }
    }
    uint8_t v = uint8_t(br.read_bits(8));
    if (br.overrun) return pos;
    out[pos++] = v;
  }
  return pos;
}

TEST(Ed8Decode, MatchesThePlainDecodingOnRandomPicturesAndStreams) {
  enum Source { ENCODED, DAMAGED, RANDOM };
  // The fixed seed makes each failure repeatable; the trace below names the source, the round and
  // the size.
  std::mt19937 rng(5);
  for (Source source : {ENCODED, DAMAGED, RANDOM})
    for (int round = 0; round < 100; round++) {
      // Odd rounds are wide enough for the fast decoder in their bulk; the others take the plain one.
      int w = round % 2 ? gfx::ED8_FAST_MIN_WIDTH + int(rng() % 300) : 1 + int(rng() % 40);
      int h = 1 + int(rng() % 60);
      std::vector<uint8_t> bits;
      if (source == RANDOM) {
        // Biased towards long runs of ones (long length codes) or zeros (copies).
        bits.resize(rng() % (size_t(w) * h + 64));
        for (auto& b : bits) b = uint8_t(rng() % 4 == 0 ? 0xFF : rng() % 4 == 0 ? 0 : rng());
      } else {
        // Few colours give many copies, many colours literals.
        imgenc::Rgba src = picfix::make(w, h, picfix::kPatterns[round % 5], 2 + int(rng() % 255), uint32_t(round));
        imgenc::Indexed ix;
        std::string err;
        ASSERT_TRUE(imgenc::to_indexed(src, false, &ix, &err)) << err;
        auto f = imgenc::ed8_encode(ix);
        // The stream follows the header and the palette directly. No extra bytes lie between them,
        // as the picture is indexed without transparency, and palette.size() already counts bytes,
        // three per colour.
        bits.assign(f.begin() + ptrdiff_t(gfx::ED8_HEADER_SIZE + ix.palette.size()), f.end());
        if (source == DAMAGED)
          for (int j = 0; j < 3 && !bits.empty(); j++) bits[rng() % bits.size()] ^= uint8_t(1 << (rng() % 8));
      }
      size_t total = size_t(w) * h;
      std::vector<uint8_t> want(total, 0), fast(total, 0), exact(total, 0);
      int64_t n = reference_unpack(bits.data(), bits.size(), w, h, want.data());
      std::string why;
      SCOPED_TRACE(testing::Message() << "source " << source << " round " << round << ", " << w << "x" << h);
      ASSERT_EQ(gfx::ed8_unpack(bits.data(), bits.size(), w, h, 256, fast.data(), &why), n);
      // The message must be empty exactly when the whole picture was decoded, so a caller can rely
      // on either the count or the text.
      EXPECT_EQ(why.empty(), n == int64_t(total)) << why;
      ASSERT_EQ(gfx::ed8_unpack_exact(bits.data(), bits.size(), w, h, 256, exact.data(), &why), n);
      // Only the first n pixels are compared. What a decoder leaves behind the point where it
      // stopped is not part of the result.
      ASSERT_EQ(std::memcmp(fast.data(), want.data(), size_t(n)), 0);
      ASSERT_EQ(std::memcmp(exact.data(), want.data(), size_t(n)), 0);
    }
}

TEST(Ed8BitReader, BitsAreMostSignificantFirstAndGammaCodes) {
  // A gamma code is k ones, a zero and then k more bits, with the value 2^k - 1 plus those bits.
  // For 6 that is 1 1 0 1 1: k = 2, and 3 + 3 = 6. The codes below use k = 0, 1, 2 and 3.
  std::vector<int> bits;
  push(bits, 0xA5, 8);
  bits.insert(bits.end(), {0});              // gamma 0
  bits.insert(bits.end(), {1, 0, 1});        // gamma 2
  bits.insert(bits.end(), {1, 1, 0, 1, 1});  // gamma 6
  bits.insert(bits.end(), {1, 1, 1, 0, 0, 0, 0});  // gamma 7
  push(bits, 0x12345, 20);                   // crosses the first word
  auto bytes = pack_bits(bits);
  gfx::BitReader br(bytes.data(), bytes.size());
  EXPECT_EQ(br.read_bits(8), 0xA5u);
  EXPECT_EQ(br.read_gamma(), 0u);
  EXPECT_EQ(br.read_gamma(), 2u);
  EXPECT_EQ(br.read_gamma(), 6u);
  EXPECT_EQ(br.read_gamma(), 7u);
  EXPECT_EQ(br.read_bits(20), 0x12345u);
  // 8 + 1 + 3 + 5 + 7 + 20 = 44 of the 64 packed bits have been read. The two reads below ask for
  // 64 more with only 20 left, so the flag must be set after them.
  EXPECT_FALSE(br.overrun);
  br.read_bits(32);
  br.read_bits(32);
  EXPECT_TRUE(br.overrun);
}

TEST(Ed8Expand, PaletteExpansionWritesExactlyThePixelsAsked) {
  std::mt19937 rng(3);
  uint8_t palette[1024];
  for (auto& b : palette) b = uint8_t(rng());
  for (int round = 0; round < 200; round++) {
    int n = int(rng() % 70);
    // -1 can't equal a byte, so it means that no index is transparent.
    int transparent = round % 3 == 0 ? int(rng() % 256) : -1;
    std::vector<uint8_t> idx(static_cast<size_t>(n));
    for (auto& i : idx) i = uint8_t(round % 4 == 0 ? rng() % 3 : rng());   // some rounds mostly transparent
    // The buffer starts as 0xEE with 32 spare bytes behind the last pixel. A write past 3 * n, or
    // one to a transparent pixel, shows up as a changed byte. The lengths 0 to 69 take in many
    // different remainders for a decoder that works in blocks.
    std::vector<uint8_t> got(size_t(3 * n) + 32, 0xEE), want = got;
    for (int i = 0; i < n; i++)
      if (idx[size_t(i)] != transparent) std::memcpy(&want[size_t(3 * i)], palette + 4 * idx[size_t(i)], 3);
    gfx::ed8_expand_bgr(idx.data(), n, palette, transparent, got.data());
    ASSERT_EQ(got, want) << "round " << round << ", " << n << " pixels";
  }
}

TEST(Ed8Decode, CopyRunsEndWithTheRepeatedCodeAndRowsArePadded) {
  // 2 x 3: first 7; copy code 0 (len 1); code 1 (one row up, len 2); code 1
  // again ends the run and a literal 9 follows; then flag 1 and literal 3.
  std::vector<int> bits;
  push(bits, 7, 8);
  bits.insert(bits.end(), {0, 0, 0, 0});      // copy, code 0, gamma 0
  bits.insert(bits.end(), {0, 1, 1, 0, 0});   // code 1, gamma 1
  bits.insert(bits.end(), {0, 1});            // code 1 again: run over
  // This literal has no flag bit because it ends the run of copies. The 3 after it stands outside
  // any run and needs its flag.
  push(bits, 9, 8);
  bits.push_back(1);
  push(bits, 3, 8);
  auto f = ed8_file(2, 3, pack_bits(bits));
  gfx::DecodedImage img;
  ASSERT_TRUE(gfx::ed8_decode(f.data(), f.size(), &img));
  EXPECT_EQ(img.error, "");
  EXPECT_EQ(img.valid, 6);
  // Rows are padded to a multiple of four bytes, so two pixels take 4, and the padding must be
  // zero.
  EXPECT_EQ(img.stride, 4);
  EXPECT_EQ(indices_of(img), (std::vector<uint8_t>{7, 7, 7, 7, 9, 3}));
  for (int y = 0; y < 3; y++) EXPECT_EQ(img.pixels[size_t(y) * 4 + 2], 0) << "padding";
}

TEST(Ed8Decode, CopyBeforeTheStartStopsTheImage) {
  std::vector<int> bits;
  push(bits, 1, 8);
  bits.insert(bits.end(), {0, 0, 1, 0});   // code 1 at position 1 of a 2-wide image: before the start
  // Spare bits, so that the reader doesn't run out and the stop can only come from the bad copy.
  // Its source would be pixel 1 - 2 = -1.
  push(bits, 0, 32);
  auto f = ed8_file(2, 2, pack_bits(bits));
  gfx::DecodedImage img;
  // Damage in the stream is not a refusal: the call succeeds, valid counts the good pixels and
  // error says that something went wrong.
  ASSERT_TRUE(gfx::ed8_decode(f.data(), f.size(), &img));
  EXPECT_EQ(img.valid, 1);
  EXPECT_NE(img.error, "");
}

TEST(Ed8Decode, HeaderFieldsDecideTransparencyAndPalette) {
  struct Case { int mode, extra; int transparent; bool drawable; };
  // Mode 1 gives a transparent index only with four extra bytes; with 0 or 3 the picture is opaque
  // but still drawable. Modes 2 and 7 decode without failure and are marked as not drawable.
  const Case cases[] = {
      {0, 0, -1, true}, {1, 4, 2, true}, {1, 0, -1, true}, {1, 3, -1, true}, {2, 4, -1, false}, {7, 0, -1, false},
  };
  for (const Case& c : cases) {
    std::vector<int> bits;
    push(bits, 2, 8);
    bits.push_back(1);
    push(bits, 1, 8);
    auto f = ed8_file(2, 1, pack_bits(bits), c.mode, c.extra, 2);
    gfx::DecodedImage img;
    ASSERT_TRUE(gfx::ed8_decode(f.data(), f.size(), &img)) << c.mode << "/" << c.extra;
    EXPECT_EQ(img.transparent, c.transparent) << c.mode << "/" << c.extra;
    EXPECT_EQ(img.drawable, c.drawable) << c.mode << "/" << c.extra;
    // The decoded palette has four bytes per entry: blue, green, red and a zero. The file holds
    // 30, 60, 90 for entry 3, so red is at offset 2. The file has four colours, so entry 4 must
    // come out black.
    EXPECT_EQ(img.palette[4 * 3 + 2], 90);    // entry 3: red 90
    EXPECT_EQ(img.palette[4 * 4 + 2], 0);     // beyond n: black
    EXPECT_EQ(img.palette[4 * 3 + 3], 0);
  }
}

TEST(Ed8Decode, RefusesImpossibleHeaders) {
  struct Case { int w, h, colours; };
  // Zero and negative sizes, colour counts outside the palette, and a picture of 32767 x 32767,
  // over a thousand million pixels, that is refused although each side alone fits its field.
  const Case cases[] = {{0, 4, 4}, {-3, 4, 4}, {4, -1, 4}, {4, 4, 300}, {4, 4, -2}, {32767, 32767, 4}};
  for (const Case& c : cases) {
    // The helper builds the palette from the count it is given, so a negative count is passed as 0
    // and the real value is patched into the header afterwards. For 300 the file does hold 300
    // entries, so it is not refused for being short.
    auto f = ed8_file(c.w, c.h, std::vector<uint8_t>(8, 0), 0, 0, 0, 256, c.colours < 0 ? 0 : c.colours);
    f[18] = uint8_t(c.colours);
    f[19] = uint8_t(c.colours >> 8);
    gfx::DecodedImage img;
    EXPECT_FALSE(gfx::ed8_decode(f.data(), f.size(), &img)) << c.w << "x" << c.h << " n=" << c.colours;
    EXPECT_NE(img.error, "");
  }
  // Five bytes are less than a header, so the length has to be checked before any field is read.
  const uint8_t junk[] = {'.', '8', 'B', 'i', 't'};
  gfx::DecodedImage img;
  EXPECT_FALSE(gfx::ed8_decode(junk, sizeof junk, &img));
}

TEST(Ed8RoundTrip, EncoderOutputDecodesToTheSourcePixels) {
  struct Case { int w, h; picfix::Pattern p; imgenc::Ed8Coding coding; };
  const Case cases[] = {
      {1, 1, picfix::FLAT, imgenc::Ed8Coding::BitStream},   {3, 2, picfix::NOISE, imgenc::Ed8Coding::BitStream},
      {7, 5, picfix::STRIPES, imgenc::Ed8Coding::BitStream}, {64, 48, picfix::BLOCKS, imgenc::Ed8Coding::BitStream},
      {61, 40, picfix::NOISE, imgenc::Ed8Coding::BitStream}, {300, 200, picfix::GRADIENT, imgenc::Ed8Coding::BitStream},
      {3, 2, picfix::NOISE, imgenc::Ed8Coding::Containers},  {130, 170, picfix::BLOCKS, imgenc::Ed8Coding::Containers},
      {301, 99, picfix::NOISE, imgenc::Ed8Coding::Containers},
  };
  for (const Case& c : cases) {
    // The limit of 200 colours lets even the noise pattern fit a palette of 256, so that
    // to_indexed accepts it.
    imgenc::Rgba src = picfix::make(c.w, c.h, c.p, 200);
    imgenc::Indexed ix;
    std::string err;
    ASSERT_TRUE(imgenc::to_indexed(src, false, &ix, &err)) << err;
    auto f = imgenc::ed8_encode(ix, c.coding);
    gfx::DecodedImage img;
    ASSERT_TRUE(gfx::ed8_decode(f.data(), f.size(), &img));
    EXPECT_EQ(img.error, "") << c.w << "x" << c.h;
    EXPECT_EQ(img.valid, int64_t(c.w) * c.h);
    EXPECT_EQ(picfix::differing(img, src), 0) << c.w << "x" << c.h << " pattern " << c.p;
    // Comparing the indices as well catches a wrong index that happens to have the same colour as
    // the right one.
    EXPECT_EQ(indices_of(img), ix.indices);
  }
}

TEST(Ed8RoundTrip, FlatAndBlockPicturesCompress) {
  for (auto p : {picfix::FLAT, picfix::BLOCKS}) {
    imgenc::Rgba src = picfix::make(320, 240, p, 64);
    imgenc::Indexed ix;
    std::string err;
    ASSERT_TRUE(imgenc::to_indexed(src, false, &ix, &err));
    // The limit is 19200 bytes, a quarter of the 76800 that one byte per pixel would take, and it
    // includes header and palette.
    EXPECT_LT(imgenc::ed8_encode(ix).size(), size_t(320 * 240 / 4)) << "pattern " << p;
  }
}

TEST(Ed8RoundTrip, AlphaBecomesTheTransparentIndex) {
  imgenc::Rgba src = picfix::make(9, 7, picfix::BLOCKS, 50);
  // Clears the alpha of pixels 0, 4, 8 up to 60, counted row by row through the 9 x 7 picture.
  for (size_t i = 0; i < 63; i += 4) src.rgba[4 * i + 3] = 0;
  imgenc::Indexed ix;
  std::string err;
  ASSERT_TRUE(imgenc::to_indexed(src, true, &ix, &err));
  auto f = imgenc::ed8_encode(ix);
  gfx::DecodedImage img;
  ASSERT_TRUE(gfx::ed8_decode(f.data(), f.size(), &img));
  ASSERT_GE(img.transparent, 0);
  for (int i = 0; i < 63; i++) {
    bool clear = img.pixels[size_t(i / 9) * img.stride + i % 9] == img.transparent;
    // This checks both directions: a cleared pixel must have the transparent index, and an opaque
    // one must never be given it.
    EXPECT_EQ(clear, i % 4 == 0) << i;
  }
}

TEST(Ed8RoundTrip, QuantisedPicturesKeepTheirColours) {
  // Few colours: the exact palette, flat or dithered.
  imgenc::Rgba few = picfix::make(40, 30, picfix::BLOCKS, 100);
  for (auto how : {imgenc::Quantise::Flat, imgenc::Quantise::Dithered}) {
    imgenc::Indexed ix;
    imgenc::quantise(few, how, &ix);
    auto f = imgenc::ed8_encode(ix);
    gfx::DecodedImage img;
    ASSERT_TRUE(gfx::ed8_decode(f.data(), f.size(), &img));
    EXPECT_EQ(picfix::differing(img, few), 0);
  }
  // A gradient of 64k colours: 256 at most, each pixel near its own colour
  // (flat), and the mean of a block nearer still when dithered.
  const int w = 256, h = 64;
  imgenc::Rgba grad = picfix::make(w, h, picfix::GRADIENT);
  double block_error[2] = {0, 0};
  for (int k = 0; k < 2; k++) {
    imgenc::Indexed ix;
    imgenc::quantise(grad, k ? imgenc::Quantise::Dithered : imgenc::Quantise::Flat, &ix);
    ASSERT_LE(ix.palette.size(), 3u * 256);
    auto f = imgenc::ed8_encode(ix);
    gfx::DecodedImage img;
    ASSERT_TRUE(gfx::ed8_decode(f.data(), f.size(), &img));
    ASSERT_EQ(img.valid, int64_t(w) * h);
    // Only the flat result is held to the limit of 24 for each pixel. Dithering may move single
    // pixels further away to bring the mean of their neighbourhood closer.
    if (k == 0) {
      EXPECT_EQ(picfix::differing(img, grad, 24), 0);
    }
    for (int by = 0; by < h; by += 8)
      for (int bx = 0; bx < w; bx += 8)
        for (int c = 0; c < 3; c++) {
          int got = 0, want = 0;
          for (int y = by; y < by + 8; y++)
            for (int x = bx; x < bx + 8; x++) {
              uint8_t p[3];
              picfix::rgb_at(img, x, y, p);
              got += p[c];
              want += grad.rgba[(size_t(y) * w + x) * 4 + c];
            }
          // The sums over the 64 pixels are subtracted before the absolute value is taken, so
          // errors in opposite directions cancel within a block. Adding up the error of each pixel
          // would count against dithering.
          block_error[k] += std::abs(got - want) / 64.0;
        }
  }
  EXPECT_LT(block_error[1], block_error[0]);
}

TEST(Ed8RoundTrip, TooManyColoursAreRefused) {
  imgenc::Rgba src = picfix::make(40, 40, picfix::NOISE);
  imgenc::Indexed ix;
  std::string err;
  EXPECT_FALSE(imgenc::to_indexed(src, false, &ix, &err));
  // The message has to name the limit, so that the user learns why the picture was refused.
  EXPECT_NE(err.find("256"), std::string::npos);
}

// Every prefix and many corruptions of a valid file decode without reading
// out of bounds, and what is reported valid matches the source.
TEST(Ed8Damage, TruncatedAndCorruptFilesDecodeAsFarAsValid) {
  for (auto coding : {imgenc::Ed8Coding::BitStream, imgenc::Ed8Coding::Containers}) {
    imgenc::Rgba src = picfix::make(37, 23, picfix::BLOCKS, 90);
    imgenc::Indexed ix;
    std::string err;
    ASSERT_TRUE(imgenc::to_indexed(src, false, &ix, &err));
    auto f = imgenc::ed8_encode(ix, coding);
    for (size_t len = 0; len < f.size(); len++) {
      gfx::DecodedImage img;
      bool ok = gfx::ed8_decode(f.data(), len, &img);
      // A prefix that is refused has no pixels to compare. The others must give a correct
      // beginning of the picture, however short.
      if (!ok) continue;
      EXPECT_LE(img.valid, 37 * 23);
      auto got = indices_of(img);
      for (int64_t i = 0; i < img.valid; i++) ASSERT_EQ(got[size_t(i)], ix.indices[size_t(i)]) << len << " " << i;
      if (len + 4 <= f.size()) {   // the last word may end in padding bits
        EXPECT_LT(img.valid, 37 * 23) << len;
      }
    }
    std::mt19937 rng(7);
    for (int k = 0; k < 300; k++) {
      auto g = f;
      // The header is left alone so that the size stays 37 x 23 and the limit below holds. The
      // mask runs from 1 to 255, so each step really changes its byte; palette bytes can be hit as
      // well as the stream.
      for (int j = 0; j < 4; j++) g[gfx::ED8_HEADER_SIZE + rng() % (g.size() - gfx::ED8_HEADER_SIZE)] ^= uint8_t(1 + rng() % 255);
      gfx::DecodedImage img;
      gfx::ed8_decode(g.data(), g.size(), &img);
      EXPECT_LE(img.valid, 37 * 23);
    }
  }
}

}  // namespace
