// EDT decoding: the predictive codes, copies, EDT_DIFF, damaged files.
#include <gtest/gtest.h>

#include <algorithm>

#include "graphics/ed8.h"
#include "graphics/edt.h"
#include "picture_fixtures.h"

namespace {

std::vector<uint8_t> pack_bits(const std::vector<int>& bits) {
  std::vector<uint8_t> out((bits.size() + 31) / 32 * 4, 0);
  for (size_t i = 0; i < bits.size(); i++)
    if (bits[i]) out[i / 8] |= uint8_t(1 << (i % 8));
  return out;
}
void push(std::vector<int>& bits, uint32_t v, int k) {
  for (int i = k - 1; i >= 0; i--) bits.push_back((v >> i) & 1);
}

// Builds a file from its two parts: the bit stream with the codes, and behind it the literal
// pixels of three bytes each. The header holds the byte length of both, at 26 and 30, because the
// decoder finds the literals only by skipping the bit stream.
std::vector<uint8_t> edt_file(int w, int h, const std::vector<uint8_t>& bits, const std::vector<uint8_t>& lits) {
  std::vector<uint8_t> f(gfx::EDT_HEADER_SIZE, 0);
  std::memcpy(f.data(), gfx::EDT_MAGIC, 10);
  f[14] = uint8_t(w); f[15] = uint8_t(w >> 8);
  f[16] = uint8_t(h); f[17] = uint8_t(h >> 8);
  for (int i = 0; i < 4; i++) {
    f[26 + i] = uint8_t(bits.size() >> (8 * i));
    f[30 + i] = uint8_t(lits.size() >> (8 * i));
  }
  f.insert(f.end(), bits.begin(), bits.end());
  f.insert(f.end(), lits.begin(), lits.end());
  return f;
}

const uint8_t* px(const gfx::DecodedImage& img, int x, int y) { return img.pixels.data() + size_t(y) * img.stride + 3 * x; }

// The bit stream decoded one read at a time, the plain way, for comparison
// with the decoder. Stops where the decoder must stop and returns that pixel count.
int64_t reference_unpack(const uint8_t* bits, size_t nbits, const uint8_t* lits, size_t nlits, int w, int h,
                         uint8_t* out) {
  int64_t total = int64_t(w) * h;
  gfx::BitReader br(bits, nbits);
  // The first pixel comes from the literals without any code, so with fewer than three literal
  // bytes not even that one is valid.
  if (total <= 0 || nlits < 3) return 0;
  int64_t D[32];
  // Codes 0 to 27 cover the four rows above, seven columns each, from dx -3 to +3. Code 3 is dx 0,
  // dy -4, and code 24 is the pixel right above. Codes 28 to 31 are the pixels 4 to 1 to the left.
  for (int i = 0; i < 28; i++) D[i] = (i % 7 - 3) + int64_t(i / 7 - 4) * w;
  for (int i = 28; i < 32; i++) D[i] = i - 32;
  // The references for prediction: above, above left, above right and two rows above. The left
  // neighbour has a shorter code of its own and is not in the table.
  const int64_t R[4] = {-int64_t(w), -int64_t(w) - 1, -int64_t(w) + 1, -2 * int64_t(w)};
  static const int kDelta[4] = {-1, 1, -2, 2};
  // Literals are used in whole pixels only, so one or two stray bytes at the end are ignored. The
  // first pixel has taken three bytes already.
  size_t li = 3, lend = nlits / 3 * 3;
  std::memcpy(out, lits, 3);
  int64_t pos = 1;
  while (pos < total) {
    uint8_t* o = out + 3 * pos;
    if (br.read_bit() == 0) {
      if (li == lend || br.overrun) return pos;
      std::memcpy(o, lits + li, 3);
      li += 3;
      pos++;
    } else if (br.read_bit() == 0) {
      int64_t d = D[br.read_bits(5)];
      int64_t n = int64_t(br.read_gamma()) + 1;
      // In narrow pictures an offset can point forward: with w = 1, code 27 gives 3 - 1 = 2. Such
      // a copy is rejected like one that starts before the first pixel.
      if (br.overrun || d >= 0 || pos + d < 0) return pos;
      n = std::min(n, total - pos);
      // Goes byte by byte from the front, so a source that overlaps its target repeats: with d =
      // -1 the previous pixel fills the whole length.
      for (int64_t k = 0; k < 3 * n; k++) o[k] = o[k + 3 * d];
      pos += n;
    } else {
      int64_t r = br.read_bit() == 0 ? -1 : R[br.read_bits(2)];
      // With w = 1 the reference above right is -1 + 1 = 0, the pixel itself, and must stop the
      // decoding too.
      if (r >= 0 || pos + r < 0) return pos;
      for (int k = 0; k < 3; k++) {
        // Holding the base at 2 to 253 keeps every delta from -2 to +2 inside a byte, so nothing
        // wraps. The cost is that a base of 0 or 255 is not kept: with delta 0 it becomes 2 or
        // 253.
        int base = std::clamp(int(o[3 * r + k]), 2, 253);
        o[k] = uint8_t(base + (br.read_bit() ? kDelta[br.read_bits(2)] : 0));
      }
      // The bits of all three channels are read before this test. A pixel built from bits past the
      // end has been written to out by now, but it isn't counted.
      if (br.overrun) return pos;
      pos++;
    }
  }
  return pos;
}

TEST(EdtDecode, MatchesThePlainDecodingOnRandomPicturesAndStreams) {
  std::mt19937 rng(7);
  for (int round = 0; round < 240; round++) {
    // Both decoders: narrow pictures take the exact one, wider ones the vector moves.
    int w = round < 120 ? 1 + int(rng() % 90) : gfx::EDT_FAST_MIN_WIDTH + int(rng() % 200), h = 1 + int(rng() % 40);
    // The rounds take turns in threes: clean encoder output, encoder output with up to three
    // flipped bits, and random streams.
    std::vector<uint8_t> f;
    if (round % 3 != 2) {
      // Encoder output, sometimes with a few bits flipped.
      imgenc::Rgba src = picfix::make(w, h, picfix::kPatterns[round % 5], 1 << (rng() % 24), int(rng() % 100));
      auto bgr = imgenc::rgba_to_bgr(src);
      f = imgenc::edt_encode(bgr.data(), w, h);
      if (round % 3 == 1)
        for (int j = 0; j < 3; j++) f[gfx::EDT_HEADER_SIZE + rng() % (f.size() - gfx::EDT_HEADER_SIZE)] ^= uint8_t(1 << (rng() % 8));
    } else {
      // Random streams, biased towards copies and runs of ones (long gamma codes).
      size_t scale = round < 120 ? 1 : 20;
      std::vector<uint8_t> bits(rng() % (200 * scale)), lits(rng() % (120 * scale));
      for (auto& b : bits) b = uint8_t(rng() % 3 == 0 ? 0xFF : rng());
      for (auto& b : lits) b = uint8_t(rng());
      f = edt_file(w, h, bits, lits);
    }
    const uint8_t* bits = f.data() + gfx::EDT_HEADER_SIZE;
    // The length is read back from the header, so one line serves encoder output and handmade
    // files. The top byte is widened before the shift, since shifting it as an int could reach the
    // sign bit.
    size_t nb = f[26] | (f[27] << 8) | (f[28] << 16) | (size_t(f[29]) << 24);
    std::vector<uint8_t> want(size_t(w) * h * 3, 0);
    int64_t want_valid = reference_unpack(bits, nb, bits + nb, f.size() - gfx::EDT_HEADER_SIZE - nb, w, h, want.data());
    gfx::DecodedImage img;
    ASSERT_TRUE(edt_decode(f.data(), f.size(), &img));
    ASSERT_EQ(img.valid, want_valid) << "round " << round;
    EXPECT_EQ(img.error.empty(), want_valid == int64_t(w) * h) << "round " << round;
    for (int64_t i = 0; i < want_valid; i++)
      ASSERT_EQ(std::memcmp(px(img, int(i % w), int(i / w)), &want[size_t(i) * 3], 3), 0) << "round " << round << " pixel " << i;
    // The exact decoder is run on every picture, wide ones too. It writes rows without padding, so
    // its output can be compared in one piece, while the decoded image has to be compared through
    // px.
    std::vector<uint8_t> exact(want.size());
    std::string why;
    ASSERT_EQ(gfx::edt_unpack_exact(bits, nb, bits + nb, f.size() - gfx::EDT_HEADER_SIZE - nb, w, h, exact.data(), &why), want_valid)
        << "round " << round;
    ASSERT_EQ(std::memcmp(exact.data(), want.data(), size_t(want_valid) * 3), 0) << "round " << round;
  }
}

TEST(EdtDecode, EveryCodeOfTheBitStream) {
  // 3 x 2. Pixel 0 literal (1, 128, 254); pixel 1 from the previous one with
  // deltas 0, +2, -1 (the base held at 2..253); pixel 2 a literal; pixel 3
  // from "above" (pixel 0) with deltas -2, 0, +1; pixels 4-5 a copy of two
  // pixels from dx -4... here D[31] (dx -1) repeats pixel 3 twice.
  std::vector<int> b;
  b.insert(b.end(), {1, 1, 0});
  // A delta is a single 0 for none, or a 1 and a two-bit index into -1, +1, -2, +2. Here 0 is
  // none, 1 1 1 is +2 and 1 0 0 is -1.
  b.insert(b.end(), {0, 1, 1, 1, 1, 0, 0});   // deltas 0, +2, -1
  b.push_back(0);                              // literal
  b.insert(b.end(), {1, 1, 1});
  push(b, 0, 2);                               // above
  b.insert(b.end(), {1, 1, 0, 0, 1, 0, 1});    // deltas -2, 0, +1
  b.insert(b.end(), {1, 0});
  push(b, 31, 5);                              // dx -1
  b.insert(b.end(), {1, 0, 0});                // gamma 1: two pixels
  // Two literal pixels: the first is pixel 0, which has no code, and the second is used by the
  // literal code for pixel 2.
  std::vector<uint8_t> lits = {1, 128, 254, 9, 8, 7};
  auto f = edt_file(3, 2, pack_bits(b), lits);
  gfx::DecodedImage img;
  ASSERT_TRUE(edt_decode(f.data(), f.size(), &img));
  EXPECT_EQ(img.error, "");
  EXPECT_EQ(img.valid, 6);
  // Three pixels take 9 bytes, padded to the next multiple of four.
  EXPECT_EQ(img.stride, 12);
  auto eq = [&](int x, int y, int b0, int b1, int b2) {
    const uint8_t* p = px(img, x, y);
    EXPECT_EQ(p[0], b0) << x << "," << y;
    EXPECT_EQ(p[1], b1) << x << "," << y;
    EXPECT_EQ(p[2], b2) << x << "," << y;
  };
  eq(0, 0, 1, 128, 254);
  eq(1, 0, 2, 130, 252);     // clamp(1)=2 +0, 128+2, clamp(254)=253 -1
  eq(2, 0, 9, 8, 7);
  eq(0, 1, 0, 128, 254);     // above = (1,128,254): 2-2, 128, 253+1
  eq(1, 1, 0, 128, 254);
  eq(2, 1, 0, 128, 254);
}

TEST(EdtDecode, ReferencesOutsideThePictureStop) {
  std::vector<int> b;
  b.insert(b.end(), {1, 1, 1});
  // Two rows up from pixel 1 of a picture 4 wide is 1 - 8 = -7.
  push(b, 3, 2);   // two rows above: nothing there
  b.insert(b.end(), {0, 0, 0});
  auto f = edt_file(4, 4, pack_bits(b), {1, 2, 3});
  gfx::DecodedImage img;
  ASSERT_TRUE(edt_decode(f.data(), f.size(), &img));
  EXPECT_EQ(img.valid, 1);
  EXPECT_NE(img.error, "");
  // A copy from a row above the first.
  b.clear();
  b.insert(b.end(), {1, 0});
  // Copy code 3 is four rows straight up, here 1 - 16 = -15. Its gamma bit follows, so the bad
  // source is what ends the decoding.
  push(b, 3, 5);
  b.push_back(0);
  f = edt_file(4, 4, pack_bits(b), {1, 2, 3});
  // The image from the first part is used again, so the decoder must set valid anew and not build
  // on the old count.
  ASSERT_TRUE(edt_decode(f.data(), f.size(), &img));
  EXPECT_EQ(img.valid, 1);
}

TEST(EdtRoundTrip, EncoderOutputDecodesToTheSourcePixels) {
  struct Case { int w, h; picfix::Pattern p; };
  // The 1 x 1 picture has no codes at all, only its first literal. The widths 5, 33 and 99 give
  // rows that need padding.
  const Case cases[] = {{1, 1, picfix::NOISE}, {5, 3, picfix::NOISE}, {2, 9, picfix::GRADIENT},
                        {64, 48, picfix::GRADIENT}, {99, 31, picfix::BLOCKS}, {160, 120, picfix::STRIPES},
                        {33, 33, picfix::NOISE}, {640, 8, picfix::FLAT}};
  for (const Case& c : cases) {
    imgenc::Rgba src = picfix::make(c.w, c.h, c.p);
    auto bgr = imgenc::rgba_to_bgr(src);
    auto f = imgenc::edt_encode(bgr.data(), c.w, c.h);
    gfx::DecodedImage img;
    ASSERT_TRUE(edt_decode(f.data(), f.size(), &img));
    EXPECT_EQ(img.error, "");
    EXPECT_EQ(img.valid, int64_t(c.w) * c.h);
    EXPECT_EQ(picfix::differing(img, src), 0) << c.w << "x" << c.h << " pattern " << c.p;
  }
}

TEST(EdtRoundTrip, SmoothPicturesUsePredictionAndCopies) {
  // A gradient has no repeats: only predicted pixels make it smaller than literals.
  imgenc::Rgba grad = picfix::make(256, 64, picfix::GRADIENT);
  auto bgr = imgenc::rgba_to_bgr(grad);
  auto f = imgenc::edt_encode(bgr.data(), 256, 64);
  // Reads the length of the literal part from the header. The limit below is three quarters of the
  // 49152 bytes of the picture, so at least a quarter of the pixels must come from prediction or
  // copies.
  uint32_t lits = uint32_t(f[30] | (f[31] << 8) | (f[32] << 16) | (f[33] << 24));
  EXPECT_LT(lits, 256u * 64 * 3 / 4);
  EXPECT_LT(f.size(), bgr.size() / 2);
  imgenc::Rgba blocks = picfix::make(256, 64, picfix::BLOCKS);
  bgr = imgenc::rgba_to_bgr(blocks);
  EXPECT_LT(imgenc::edt_encode(bgr.data(), 256, 64).size(), bgr.size() / 8);
}

TEST(EdtDiff, DiffStoresOnlyChangesAndOverlaysItsBase) {
  imgenc::Rgba base = picfix::make(40, 30, picfix::NOISE, 1 << 24, 3);
  imgenc::Rgba next = base;
  for (int y = 10; y < 20; y++)
    for (int x = 5; x < 25; x++) next.rgba[(size_t(y) * 40 + x) * 4 + 1] ^= 0x55;
  // The exclusive or changes the green of every pixel in a 20 x 10 area, 200 of the 1200 pixels.
  // That is one sixth of the picture, so a file under a third of its size shows that the unchanged
  // part is stored cheaply.
  auto bb = imgenc::rgba_to_bgr(base), nb = imgenc::rgba_to_bgr(next);
  std::string err;
  auto f = imgenc::edt_diff_encode(nb.data(), bb.data(), 40, 30, "BASE01", &err);
  ASSERT_FALSE(f.empty()) << err;
  gfx::PictureInfo info;
  // The probe has to come first: it supplies the name of the base picture and the key that
  // edt_apply_diff needs.
  ASSERT_TRUE(edt_probe(f.data(), f.size(), &info));
  EXPECT_TRUE(info.is_diff);
  EXPECT_EQ(info.diff_base, "BASE01");
  EXPECT_LT(f.size(), bb.size() / 3);
  auto bf = imgenc::edt_encode(bb.data(), 40, 30);
  gfx::DecodedImage b, d;
  ASSERT_TRUE(edt_decode(bf.data(), bf.size(), &b));
  ASSERT_TRUE(edt_decode(f.data(), f.size(), &d));
  // The overlay is written into the decoded base itself, so b must then equal the changed picture,
  // including the pixels outside the area.
  ASSERT_TRUE(edt_apply_diff(&b, d, info.diff_key));
  EXPECT_EQ(picfix::differing(b, next), 0);
}

TEST(EdtDamage, TruncatedAndCorruptFilesDecodeAsFarAsValid) {
  imgenc::Rgba src = picfix::make(29, 17, picfix::GRADIENT);
  auto bgr = imgenc::rgba_to_bgr(src);
  auto f = imgenc::edt_encode(bgr.data(), 29, 17);
  for (size_t len = 0; len < f.size(); len++) {
    gfx::DecodedImage img;
    if (!edt_decode(f.data(), len, &img)) continue;
    EXPECT_LE(img.valid, 29 * 17);
    for (int64_t i = 0; i < img.valid; i++) {
      const uint8_t* p = px(img, int(i % 29), int(i / 29));
      // Whatever a shortened file reports as valid must be right. Stopping early is allowed, a
      // wrong pixel is not.
      ASSERT_EQ(std::memcmp(p, &bgr[size_t(i) * 3], 3), 0) << len << " " << i;
    }
  }
  std::mt19937 rng(11);
  for (int k = 0; k < 300; k++) {
    auto g = f;
    // The header can be hit here as well, so width and height may change. The limit below is
    // therefore taken from the decoded image and not from 29 x 17, and is widened to 64 bits
    // before multiplying.
    for (int j = 0; j < 4; j++) g[rng() % g.size()] ^= uint8_t(1 + rng() % 255);
    gfx::DecodedImage img;
    edt_decode(g.data(), g.size(), &img);
    EXPECT_LE(img.valid, int64_t(img.width) * img.height);
  }
  // Stream lengths far beyond the file.
  auto g = f;
  // The bit stream now claims 4294967295 bytes. The decoder has to keep to the bytes it was given,
  // and it reports this as an error text, not as a refusal.
  g[26] = g[27] = g[28] = g[29] = 0xFF;
  gfx::DecodedImage img;
  EXPECT_TRUE(edt_decode(g.data(), g.size(), &img));
  EXPECT_NE(img.error, "");
}

}  // namespace
