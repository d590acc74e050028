// Picture loading: name resolution and JPG_PRIORITY, size and type queries,
// drawing ED8/EDT/EDT_DIFF/JPEG into pages with clipping, palettes,
// transparent indices, multiply pages and companion multiply files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "data/datafile.h"
#include "data/env.h"
#include "gfx_fixture.h"
#include "graphics/ed8.h"
#include "graphics/edt.h"
#include "graphics/picture.h"
#include "picture_fixtures.h"

namespace {

// Generated pictures are encoded to files in a private temporary directory, loaded back by name
// through the gfx calls, and the resulting page pixels are compared with the generated ones. SetUp
// makes that directory the working directory, so bare names such as "CG01" resolve there, and
// resets the data file, environment and picture state, which are global. A typical test runs make,
// then edt_of or ed8_of, then write, then pic_load, and lets page_vs count the mismatches. Files
// have to be written before the first call that resolves their name, because a missing picture can
// end the process.
struct Picture : GfxFixture {
  std::filesystem::path dir, old;
  void SetUp() override {
    GfxFixture::SetUp();
    static int seq = 0;
    // The process id separates test programs running at the same time, and the static counter
    // separates the tests inside one process.
    dir = std::filesystem::temp_directory_path() / ("morlin_pic_" + std::to_string(::getpid()) + "_" + std::to_string(seq++));
    // A crashed run whose process id has come round again could have left files here, and they
    // would change what names resolve to.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    res::datafile_reset();
    res::env_reset();
    gfx::picture_reset();
  }
  void TearDown() override {
    gfx::picture_reset();
    res::env_reset();
    res::datafile_reset();
    // The working directory is left before it is deleted, since some platforms refuse to remove a
    // directory that is in use.
    std::filesystem::current_path(old);
    // With an error_code the removal reports failure instead of throwing, so the base TearDown
    // below still runs.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    GfxFixture::TearDown();
  }
  void write(const std::string& name, const std::vector<uint8_t>& data) {
    // The stream is local, so it is flushed and closed on return and the file is complete before a
    // test loads it.
    std::ofstream f(dir / name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  }
  void env(const char* text) { res::env_load_bytes(text, std::strlen(text), true); }

  static std::vector<uint8_t> edt_of(const imgenc::Rgba& img) {
    auto bgr = imgenc::rgba_to_bgr(img);
    return imgenc::edt_encode(bgr.data(), img.width, img.height);
  }
  static std::vector<uint8_t> ed8_of(const imgenc::Rgba& img, bool alpha_index = false) {
    imgenc::Indexed ix;
    std::string err;
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns one.
    EXPECT_TRUE(imgenc::to_indexed(img, alpha_index, &ix, &err)) << err;
    return imgenc::ed8_encode(ix);
  }
  // Page pixel (r, g, b) against picture pixel (x - ox, y - oy); count differences.
  static int64_t page_vs(int page, const imgenc::Rgba& img, int ox, int oy, int tolerance = 0) {
    gfx::VideoBuffer* vb = gfx::page_buffer(page);
    int64_t bad = 0;
    for (int y = 0; y < vb->height; y++)
      for (int x = 0; x < vb->width; x++) {
        int ix = x - ox, iy = y - oy;
        // Page pixels outside the picture are skipped, so clipped parts do not count. A picture
        // wholly off the page therefore gives 0 as well, which is why tests also probe single
        // pixels.
        if (ix < 0 || iy < 0 || ix >= img.width || iy >= img.height) continue;
        const uint8_t* p = px(page, x, y);
        const uint8_t* s = &img.rgba[(size_t(iy) * img.width + ix) * 4];
        // Page bytes are in b, g, r order and the reference is in r, g, b, a order, hence p[2]
        // against s[0].
        if (std::abs(p[2] - s[0]) > tolerance || std::abs(p[1] - s[1]) > tolerance || std::abs(p[0] - s[2]) > tolerance) bad++;
      }
    return bad;
  }
};

TEST_F(Picture, PagesCreatedFromFilesAndTheContrastCurve) {
  imgenc::Indexed ix;
  ix.width = 4;
  ix.height = 3;
  for (int i = 0; i < 12; ++i) ix.indices.push_back(uint8_t(i * 20));
  // A grey ramp: index i has the colour (i, i, i). The 12 indices above run 0, 20, ... 220.
  for (int i = 0; i < 256; ++i) ix.palette.insert(ix.palette.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
  write("PAL.ED8", imgenc::ed8_encode(ix));
  write("BG.EDT", edt_of(picfix::make(4, 3, picfix::GRADIENT)));
  gfx::page_create_file(50, "BG");
  EXPECT_EQ(gfx::page_check(50), 1);
  EXPECT_EQ(gfx::page_len_x(50), 4);
  EXPECT_EQ(gfx::page_len_y(50), 3);
  EXPECT_EQ(gfx::target_id(), 50);
  gfx::page_create_file_contrast(51, "PAL", 64);
  EXPECT_EQ(gfx::page_check(51), 2);
  uint8_t t[256];
  // The expected curve is applied to the stored index bytes. Pixel (1, 2) is i = 2 * 4 + 1 = 9
  // with index 180, so the page must hold t[180].
  gfx::page_contrast_table(64, t);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 4; x++) EXPECT_EQ(*px(51, x, y), t[ix.indices[size_t(y * 4 + x)]]) << x << "," << y;
  // A 24-bit picture is never remapped.
  gfx::page_create_file(52, "BG");
  const std::vector<uint8_t> plain = snapshot(52);
  gfx::page_create_file_contrast(53, "BG", 64);
  EXPECT_EQ(snapshot(53), plain);
}

TEST_F(Picture, PageZeroFromAFileIsAnError) {
  // The picture is resolved and read first, then page 0 is refused.
  write("BG.EDT", edt_of(picfix::make(4, 3, picfix::GRADIENT)));
  for (bool contrast : {false, true}) {
    // Cleared on each pass, so the message left by the first call cannot satisfy the check on the
    // second.
    gfx::gfx_clear_last_error();
    if (contrast) gfx::page_create_file_contrast(0, "BG", 5);
    else gfx::page_create_file(0, "BG");
    EXPECT_EQ(last_error(), sj("page_create_file:ページ０を作成してます！"));
    // Page 0 still has the screen's width and not the picture's 4, so the refusal left it in
    // place.
    EXPECT_EQ(gfx::page_len_x(0), SW);
  }
}

TEST_F(Picture, ResolutionPrefersEdtUnlessJpgPriority) {
  imgenc::Rgba img = picfix::make(8, 4, picfix::GRADIENT);
  write("CG01.EDT", edt_of(img));
  write("CG01.JPG", picfix::make_jpeg(img, {}));
  write("CG02.ED8", ed8_of(picfix::make(8, 4, picfix::BLOCKS, 30)));
  write("CG02.JPG", picfix::make_jpeg(img, {}));
  EXPECT_EQ(gfx::resolve_image_name("CG01"), "CG01.EDT");
  // A leading quote mark is not part of the name that is looked up.
  EXPECT_EQ(gfx::resolve_image_name("\"CG02"), "CG02.ED8");
  EXPECT_TRUE(gfx::image_is_truecolour("CG01"));
  // An explicit extension is tried first; the type query ignores it.
  EXPECT_EQ(gfx::resolve_image_name("CG02.JPG"), "CG02.JPG");
  EXPECT_FALSE(gfx::image_is_truecolour("CG02.JPG"));
  // Both names were resolved above without the setting, so the picture state is reset before they
  // are asked for again under JPG_PRIORITY.
  gfx::picture_reset();
  env("JPG_PRIORITY 1\n");
  EXPECT_EQ(gfx::resolve_image_name("CG01"), "CG01.JPG");
  EXPECT_TRUE(gfx::image_is_truecolour("CG02"));
}

TEST_F(Picture, SizeQueriesReadHeaders) {
  write("A.ED8", ed8_of(picfix::make(13, 7, picfix::BLOCKS, 20)));
  write("B.EDT", edt_of(picfix::make(21, 9, picfix::NOISE)));
  write("C.JPG", picfix::make_jpeg(picfix::make(30, 17, picfix::GRADIENT), {true, false, 90}));
  // Forty bytes without a valid header: the size queries answer 0 by 0 and do not fail.
  write("D.EDT", std::vector<uint8_t>(40, 'x'));
  struct Case { const char* name; int w, h; };
  for (const Case& c : {Case{"A", 13, 7}, Case{"B", 21, 9}, Case{"C", 30, 17}, Case{"D", 0, 0}}) {
    EXPECT_EQ(gfx::image_width(c.name), c.w) << c.name;
    EXPECT_EQ(gfx::image_height(c.name), c.h) << c.name;
  }
}

TEST_F(Picture, Ed8DrawnAtNegativeXSkipsItsFirstColumns) {
  imgenc::Rgba img = picfix::make(30, 10, picfix::BLOCKS, 40);
  write("P.ED8", ed8_of(img));
  ASSERT_TRUE(gfx::pic_load(0, "P", -10, 5));
  // Picture columns 10 to 29 land on page columns 0 to 19, which makes column 20 the first one to
  // the right of it.
  EXPECT_EQ(page_vs(0, img, -10, 5), 0);
  EXPECT_EQ(px(0, 20, 5)[0], 0) << "right of the picture stays black";
  EXPECT_EQ(px(0, 0, 4)[0], 0) << "above the picture stays black";
}

TEST_F(Picture, PicLoadAtMinusOneDrawsAtTheOrigin) {
  imgenc::Rgba img = picfix::make(20, 12, picfix::NOISE);
  write("Q.EDT", edt_of(img));
  // The pair -1, -1 stands for the origin and not for an offset of one pixel. With noise, a
  // picture shifted by one would show up as many differences.
  ASSERT_TRUE(gfx::pic_load(0, "Q", -1, -1));
  EXPECT_EQ(page_vs(0, img, 0, 0), 0);
  EXPECT_EQ(px(0, 20, 0)[0], 0);
}

TEST_F(Picture, MissingPageIsAScriptError) {
  write("Q.EDT", edt_of(picfix::make(4, 4, picfix::NOISE)));
  EXPECT_FALSE(gfx::pic_load(77, "Q", 0, 0));
  EXPECT_EQ(last_error(), sj("Page[77]が存在しません"));
  gfx::gfx_clear_last_error();
  // Only Q.EDT was written and no Q.SAL, yet the error expected is still the one about the page.
  EXPECT_FALSE(gfx::sal_load(78, "Q", 0, 0));
  EXPECT_EQ(last_error(), sj("Page[78]が存在しません"));
}

TEST_F(Picture, Ed8IntoAnEightBitPageCopiesIndicesAndPalette) {
  imgenc::Rgba img = picfix::make(10, 6, picfix::BLOCKS, 12);
  // Alpha 0 on each third pixel; with alpha_index set, ed8_of turns these into index 255, which
  // the loop below expects.
  for (int i = 0; i < 60; i += 3) img.rgba[size_t(i) * 4 + 3] = 0;
  write("IX.ED8", ed8_of(img, true));
  gfx::create_page(20, 16, 8, 0);
  // The pointer is taken before the load and used after it, so the load has to draw into the
  // existing buffer.
  gfx::VideoBuffer* vb = gfx::page_buffer(20);
  ASSERT_TRUE(gfx::pic_load(20, "IX", 2, 1));
  gfx::DecodedImage dec;
  std::ifstream f(dir / "IX.ED8", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // Decoding the file directly gives the reference indices, since the encoder chooses the palette
  // order. The unqualified call is found through its gfx::DecodedImage argument.
  ASSERT_TRUE(ed8_decode(bytes.data(), bytes.size(), &dec));
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 10; x++) {
      uint8_t want = (y * 10 + x) % 3 == 0 ? 255 : dec.pixels[size_t(y) * dec.stride + x];
      ASSERT_EQ(px(20, x + 2, y + 1)[0], want) << x << "," << y;
    }
  EXPECT_EQ(std::memcmp(vb->palette, dec.palette, 1024), 0);
  EXPECT_EQ(vb->palette[4 * 255], 0) << "the black tail replaces the default palette too";
}

TEST_F(Picture, TransparentEd8ClearsTheMultiplyPageUnderItsPixels) {
  imgenc::Rgba img = picfix::make(6, 4, picfix::BLOCKS, 5);
  img.rgba[3] = 0;   // pixel (0, 0) transparent
  write("T.ED8", ed8_of(img, true));
  gfx::create_page(30, 10, 10, 1);
  gfx::create_page(31, 10, 10, 0);
  // 200 differs from the 0 that drawing leaves, so touched and untouched pixels can be told apart.
  std::memset(gfx::page_buffer(31)->pixels, 200, size_t(gfx::page_buffer(31)->stride) * 10);
  // The field is set directly, so the page's attributes have to be refreshed before they take the
  // multiply page into account.
  gfx::find_page(30)->multiply_page = 31;
  refresh_page_attributes(gfx::find_page(30));
  ASSERT_TRUE(gfx::pic_load(30, "T", 1, 1));
  EXPECT_EQ(px(31, 1, 1)[0], 200) << "under the transparent pixel";
  EXPECT_EQ(px(31, 2, 1)[0], 0);
  // The 6 by 4 picture at (1, 1) covers columns 1 to 6 and rows 1 to 4: this is its last pixel,
  // and (7, 4) is the first one past it.
  EXPECT_EQ(px(31, 6, 4)[0], 0);
  EXPECT_EQ(px(31, 7, 4)[0], 200) << "outside the picture";
}

TEST_F(Picture, EdtIsNotDrawnIntoAnEightBitPage) {
  write("E.EDT", edt_of(picfix::make(4, 4, picfix::NOISE)));
  gfx::create_page(21, 8, 8, 0);
  auto before = snapshot(21);
  // The return value is left unchecked; what is fixed here is that the page's bytes stay the same.
  gfx::pic_load(21, "E", 0, 0);
  EXPECT_EQ(snapshot(21), before);
}

TEST_F(Picture, DiffOfADiffIsDrawnOverItsBases) {
  imgenc::Rgba base = picfix::make(24, 16, picfix::GRADIENT);
  imgenc::Rgba mid = base, top = base;
  // The two changes do not overlap: red in row 3 separates MID from BASE, and blue in column 20,
  // rows 5 to 11, separates TOP from MID. Losing any link of the chain leaves wrong pixels.
  for (int x = 0; x < 10; x++) mid.rgba[(size_t(3) * 24 + x) * 4] = 7;
  top = mid;
  for (int y = 5; y < 12; y++) top.rgba[(size_t(y) * 24 + 20) * 4 + 2] = 99;
  auto bb = imgenc::rgba_to_bgr(base), mb = imgenc::rgba_to_bgr(mid), tb = imgenc::rgba_to_bgr(top);
  std::string err;
  write("BASE.EDT", imgenc::edt_encode(bb.data(), 24, 16));
  write("MID.EDT", imgenc::edt_diff_encode(mb.data(), bb.data(), 24, 16, "BASE", &err));
  write("TOP.EDT", imgenc::edt_diff_encode(tb.data(), mb.data(), 24, 16, "MID", &err));
  ASSERT_TRUE(gfx::pic_load(0, "TOP", 3, 2));
  EXPECT_EQ(page_vs(0, top, 3, 2), 0);
}

TEST_F(Picture, DiffNamingItselfStopsAtTheDepthLimit) {
  imgenc::Rgba a = picfix::make(8, 8, picfix::NOISE), b = picfix::make(8, 8, picfix::NOISE, 1 << 24, 9);
  auto ab = imgenc::rgba_to_bgr(a), bb = imgenc::rgba_to_bgr(b);
  std::string err;
  // The file names itself as its base, so following bases never reaches a full picture and only a
  // limit on the depth ends the load.
  write("LOOP.EDT", imgenc::edt_diff_encode(bb.data(), ab.data(), 8, 8, "LOOP", &err));
  gfx::pic_load(0, "LOOP", 0, 0);   // must return
  SUCCEED();
}

TEST_F(Picture, JpegIsPlacedAndClippedByRows) {
  imgenc::Rgba img = picfix::make(40, 40, picfix::GRADIENT);
  write("J.JPG", picfix::make_jpeg(img, {false, false, 100}));
  gfx::DecodedImage dec;
  std::ifstream f(dir / "J.JPG", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(jpeg_decode(bytes.data(), bytes.size(), &dec));
  // JPEG is lossy even at quality 100, so the reference is the decoded file and not the generated
  // picture.
  imgenc::Rgba ref = imgenc::decoded_to_rgba(dec);
  ASSERT_TRUE(gfx::pic_load(0, "J", 10, 20));
  EXPECT_EQ(page_vs(0, ref, 10, 20), 0);
  EXPECT_EQ(px(0, 10, 19)[1], 0);
  gfx::page_fill(0, 0);
  // Rows 0 to 19 fall above the page, and picture row 20 lands on page row 0.
  ASSERT_TRUE(gfx::pic_load(0, "J", 0, -20));
  EXPECT_EQ(page_vs(0, ref, 0, -20), 0);
}

TEST_F(Picture, CompanionMultiplyFileBlendsThePicture) {
  imgenc::Rgba img = picfix::make(8, 6, picfix::NOISE);
  // Alpha cycles through opaque, clear and two intermediate values cut to a byte: i = 2 gives 74,
  // i = 7 gives 259, stored as 3.
  for (int i = 0; i < 48; i++) img.rgba[size_t(i) * 4 + 3] = uint8_t(i % 4 == 0 ? 255 : i % 4 == 1 ? 0 : 37 * i);
  write("CHR.EDT", edt_of(img));
  write("CHR_.ED8", imgenc::multiply_encode(img));
  EXPECT_EQ(gfx::companion_name("CHR"), "CHR_.ED8");
  gfx::page_fill(0, gfx::colour_rgb(10, 20, 30));
  ASSERT_TRUE(gfx::pic_load(0, "CHR", 2, 3));
  for (int i = 0; i < 48; i++) {
    int x = i % 8, y = i / 8;
    unsigned m = 255 - img.rgba[size_t(i) * 4 + 3];
    const uint8_t* s = &img.rgba[size_t(i) * 4];
    const uint8_t bg[3] = {30, 20, 10};   // b, g, r
    const uint8_t* p = px(0, x + 2, y + 3);
    for (int k = 0; k < 3; k++) {
      unsigned src = s[2 - k];
      // For i = 2, m = 255 - 74 = 181; over blue 30 a source of 200 gives (181 * 30 + 75 * 200) >>
      // 8 = 79. Level 255 needs its own case, because the formula would turn 30 over a source of 0
      // into 29.
      unsigned want = m == 0 ? src : m == 255 ? bg[k] : (m * bg[k] + (256 - m) * src) >> 8;
      ASSERT_EQ(p[k], want) << i << " channel " << k;
    }
  }
  // The load uses temporary buffers for the picture and its multiply levels, and both have to be
  // gone when it returns.
  EXPECT_EQ(gfx::find_video_buffer(gfx::VB_TEMP_PICTURE), nullptr);
  EXPECT_EQ(gfx::find_video_buffer(gfx::VB_TEMP_MULTIPLY), nullptr);
}

TEST_F(Picture, CompanionOfAnotherSizeIsLeftOut) {
  imgenc::Rgba img = picfix::make(8, 6, picfix::NOISE);
  write("CHR.EDT", edt_of(img));
  write("CHR_.ED8", imgenc::multiply_encode(picfix::make(4, 4, picfix::FLAT)));
  // The companion is 4 by 4 and the picture 8 by 6, so the picture is drawn opaque, as if it had
  // no companion.
  ASSERT_TRUE(gfx::pic_load(0, "CHR", 1, 1));
  EXPECT_EQ(page_vs(0, img, 1, 1), 0);
}

TEST_F(Picture, DamagedPictureIsDrawnAsFarAsValid) {
  imgenc::Rgba img = picfix::make(16, 16, picfix::NOISE);
  auto f = edt_of(img);
  // The header stays whole and half of the body is cut, so the size is known but the pixel data
  // runs out.
  f.resize(gfx::EDT_HEADER_SIZE + (f.size() - gfx::EDT_HEADER_SIZE) / 2);   // literals lost
  write("HALF.EDT", f);
  gfx::page_fill(0, gfx::colour_rgb(1, 2, 3));
  gfx::pic_load(0, "HALF", 0, 0);
  EXPECT_EQ(px(0, 15, 15)[2], 1) << "the undecoded end is left alone";
  EXPECT_EQ(px(0, 0, 0)[2], img.rgba[0]);
}

TEST_F(Picture, SalLoadUsesTheSalFile) {
  imgenc::Rgba img = picfix::make(5, 5, picfix::BLOCKS, 9);
  write("S.SAL", ed8_of(img));
  // The name says ED8 but only S.SAL exists, so the extension has to be replaced. The file's
  // content is ordinary ED8 data.
  ASSERT_TRUE(gfx::sal_load(0, "S.ED8", 1, 1));
  EXPECT_EQ(page_vs(0, img, 1, 1), 0);
}

TEST_F(Picture, MissingPictureEndsWithCodeOneWhenNotRetried) {
  // EXPECT_EXIT runs the call in a child process, so its exit does not end the test program.
  EXPECT_EXIT(gfx::resolve_image_name("NOWHERE"), ::testing::ExitedWithCode(1), "");
}

}  // namespace
