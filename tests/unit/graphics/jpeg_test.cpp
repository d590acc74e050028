// JPEG decoding: baseline, progressive and greyscale files (made here with
// libjpeg, and real ones from Debian packages when installed), blue-green-red
// order, the row limit, damaged files.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <csetjmp>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "graphics/jpeg.h"
#include "picture_fixtures.h"

namespace {

// Fills a gradient without sharp edges, so lossy JPEG coding changes each value just a little. At
// 67 x 41 red runs from 40 to 197, green from 60 to 177 and blue from 200 down to 102. Red and
// blue lie 160 apart in the top left corner, so a swapped channel order can't pass as coding loss.
imgenc::Rgba smooth(int w, int h) {
  imgenc::Rgba img;
  img.width = w;
  img.height = h;
  img.rgba.resize(size_t(w) * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* d = &img.rgba[(size_t(y) * w + x) * 4];
      d[0] = uint8_t(40 + x * 160 / w);
      d[1] = uint8_t(60 + y * 120 / h);
      d[2] = uint8_t(200 - (x + y) * 100 / (w + h));
      d[3] = 255;
    }
  return img;
}

TEST(JpegDecode, BaselineProgressiveAndGreyDeliverBlueGreenRed) {
  imgenc::Rgba src = smooth(67, 41);
  struct Case { picfix::JpegOptions o; const char* what; };
  // The first two options are progressive and grey, in that order. Baseline alone sets the third,
  // and the other cases leave it at its default.
  const Case cases[] = {{{false, false, 95}, "baseline"}, {{true, false}, "progressive"}, {{false, true}, "grey"},
                        {{true, true}, "progressive grey"}};
  for (const Case& c : cases) {
    auto f = picfix::make_jpeg(src, c.o);
    gfx::PictureInfo info;
    ASSERT_TRUE(jpeg_probe(f.data(), f.size(), &info)) << c.what;
    EXPECT_EQ(info.width, 67);
    EXPECT_EQ(info.height, 41);
    gfx::DecodedImage img;
    ASSERT_TRUE(jpeg_decode(f.data(), f.size(), &img)) << c.what;
    EXPECT_EQ(img.error, "") << c.what;
    EXPECT_EQ(img.is_8bit, 0);
    // Rows are padded to a multiple of four bytes: 67 * 3 = 201, which rounds up to 204.
    EXPECT_EQ(img.stride, (67 * 3 + 3) & ~3);
    EXPECT_EQ(img.valid, 67 * 41);
    // A grey file still decodes to a 24-bit picture, with three equal channels. The expected level
    // is the source's green byte, with 8 allowed for coding loss.
    if (c.o.grey) {
      for (int y = 0; y < 41; y++)
        for (int x = 0; x < 67; x++) {
          uint8_t rgb[3];
          picfix::rgb_at(img, x, y, rgb);
          ASSERT_EQ(rgb[0], rgb[1]);
          ASSERT_EQ(rgb[1], rgb[2]);
          ASSERT_NEAR(rgb[1], src.rgba[(size_t(y) * 67 + x) * 4 + 1], 8) << c.what;
        }
    } else {
      EXPECT_EQ(picfix::differing(img, src, 12), 0) << c.what;
    }
  }
}

TEST(JpegDecode, RowLimitStopsEarly) {
  auto f = picfix::make_jpeg(smooth(32, 64), {});
  gfx::DecodedImage img;
  ASSERT_TRUE(jpeg_decode(f.data(), f.size(), &img, 10));
  // valid counts pixels, not bytes or rows: 10 rows of 32 give 320. The height stays that of the
  // whole picture.
  EXPECT_EQ(img.valid, 32 * 10);
  EXPECT_EQ(img.height, 64);
}

TEST(JpegDecode, DamagedFilesEndOnlyThatPicture) {
  auto f = picfix::make_jpeg(picfix::make(48, 48, picfix::NOISE), {true, false, 80});
  // Every prefix, and a few corruptions: no crash, no read beyond the bytes.
  for (size_t len = 0; len < f.size(); len += 7) {
    // Lengths go up in steps of 7 from 0, so the first call gets an empty buffer, whose data() may
    // be null. The return value is ignored, because a cut file may still give a partial picture.
    std::vector<uint8_t> cut(f.begin(), f.begin() + long(len));
    gfx::DecodedImage img;
    jpeg_decode(cut.data(), cut.size(), &img);
    EXPECT_LE(img.valid, 48 * 48);
  }
  // The fixed seed repeats the same damage on each run.
  std::mt19937 rng(5);
  for (int k = 0; k < 100; k++) {
    auto g = f;
    // Indices run from 2 to size - 1, so the first two bytes stay intact and the damage lands
    // behind them.
    for (int j = 0; j < 3; j++) g[2 + rng() % (g.size() - 2)] = uint8_t(rng());
    gfx::DecodedImage img;
    jpeg_decode(g.data(), g.size(), &img);
  }
  const uint8_t junk[] = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02, 0x11, 0x22};
  gfx::DecodedImage img;
  EXPECT_FALSE(jpeg_decode(junk, sizeof junk, &img));
  EXPECT_NE(img.error, "");
  gfx::PictureInfo info;
  EXPECT_FALSE(jpeg_probe(junk, sizeof junk, &info));
}

// Real files from Debian packages: our decode equals a stock libjpeg RGB decode with red and blue swapped.
TEST(JpegDecode, DebianSampleFiles) {
  struct Sample { const char* path; const char* what; int w, h; };
  const Sample samples[] = {
      {"/usr/share/doc/imagemagick-6-common/html/images/bluebells_clipped.jpg", "baseline 4:2:0", 384, 288},
      {"/usr/share/doc/imagemagick-6-common/html/images/wizard.jpg", "progressive", 265, 352},
      {"/usr/share/doc/imagemagick-6-common/html/images/objects.jpg", "greyscale", 256, 171},
      {"/usr/share/desktop-base/joy-theme/login/sddm-preview.jpg", "progressive preview", 900, 506},
  };
  int found = 0;
  for (const Sample& s : samples) {
    std::ifstream in(s.path, std::ios::binary);
    // A sample that isn't installed is passed over. The test is skipped at the end if none was
    // found.
    if (!in) continue;
    found++;
    std::ostringstream ss;
    ss << in.rdbuf();
    std::string d = ss.str();
    std::vector<uint8_t> f(d.begin(), d.end());
    gfx::DecodedImage img;
    ASSERT_TRUE(jpeg_decode(f.data(), f.size(), &img)) << s.what << ": " << img.error;
    EXPECT_EQ(img.width, s.w) << s.what;
    EXPECT_EQ(img.height, s.h) << s.what;
    EXPECT_EQ(img.valid, int64_t(s.w) * s.h) << s.what;
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    // The standard error handler ends the process on a fatal error, so the reference decode runs
    // after jpeg_decode has accepted the same bytes.
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, f.data(), (unsigned long)f.size());
    jpeg_read_header(&c, TRUE);
    // The output colour space has to be set after the header is read, which fills in the default,
    // and before decompression starts.
    c.out_color_space = JCS_RGB;
    jpeg_start_decompress(&c);
    std::vector<uint8_t> row(size_t(c.output_width) * 3);
    int bad = 0;
    while (c.output_scanline < c.output_height) {
      // The row number is taken before the read, because jpeg_read_scanlines advances
      // output_scanline.
      int y = int(c.output_scanline);
      JSAMPROW rp = row.data();
      jpeg_read_scanlines(&c, &rp, 1);
      const uint8_t* o = img.pixels.data() + size_t(y) * img.stride;
      for (int x = 0; x < s.w; x++)
        if (o[3 * x] != row[3 * x + 2] || o[3 * x + 1] != row[3 * x + 1] || o[3 * x + 2] != row[3 * x]) bad++;
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    EXPECT_EQ(bad, 0) << s.what;
  }
  if (found == 0) GTEST_SKIP() << "no sample JPEGs: install imagemagick-6-doc and desktop-base";
}

}  // namespace
