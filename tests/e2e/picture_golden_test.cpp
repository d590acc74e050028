// Pictures end to end: PNG sources converted by morlin-img to ED8, EDT,
// EDT_DIFF (and JPEG made here), drawn by small titles through the real
// morlin command (headless); the exit screenshot must equal the source
// picture pixel for pixel. Also morlin-img's way back to PNG.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/support.h"
#include "graphics/picture.h"
#include "img_encode.h"

namespace {

// Expected pixels are worked out in memory and compared with what the command line tools and the
// engine produce from the same sources. In the drawing tests a source goes through png() and
// img(), or straight into the title folder if it is a JPEG, and is also painted into a Screen.
// run_and_compare() then compiles a start script, runs the title and checks the screenshot against
// that Screen. Pictures must be in the title folder before that call, because the script loads
// them during the run. The round-trip and demo tests do their own comparing.
constexpr int W = 64, H = 48;
// Must give the same size as W and H: run_and_compare() asserts the screenshot's size, and Screen
// indexes its pixels with W.
const char* kEnv = "SCREEN_WIDTH 64\r\nSCREEN_HEIGHT 48\r\n";

// A picture with flat areas, gradients and detail (limit: number of colours, for ED8).
imgenc::Rgba picture(int w, int h, int seed, int limit = 0) {
  imgenc::Rgba img;
  img.width = w;
  img.height = h;
  img.rgba.resize(size_t(w) * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = &img.rgba[(size_t(y) * w + x) * 4];
      // Blocks of 8 x 6 pixels; a third of them, on diagonals, get one flat colour, and seed
      // shifts which ones.
      bool flat = ((x / 8 + y / 6 + seed) % 3) == 0;
      int r = flat ? 200 : x * 4 + seed * 20, g = flat ? 60 : y * 5, b = flat ? 90 : ((x * y + seed) & 63) * 3;
      // Any nonzero limit switches this on; its value is not used as a count. Red and green keep 4
      // levels each and blue 2 (it is at most 189), so at most 32 colours remain, well within a
      // 256-colour palette. The flat colour 200, 60, 90 becomes 192, 0, 0.
      if (limit) {
        r = (r / 64) * 64;
        g = (g / 64) * 64;
        b = (b / 128) * 128;
      }
      // Red can pass 255 (x = 63 with seed 3 gives 312) and wraps here to 56.
      p[0] = uint8_t(r);
      p[1] = uint8_t(g);
      p[2] = uint8_t(b);
      p[3] = 255;
    }
  return img;
}

// Gives 0xRRGGBB without alpha, the form in which screenshot pixels are compared.
uint32_t px(const imgenc::Rgba& img, int x, int y) {
  const uint8_t* p = &img.rgba[(size_t(y) * img.width + x) * 4];
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// A file that cannot be opened gives an empty vector, which DebianSampleJpeg takes as "not
// installed".
std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  std::string d = s.str();
  return std::vector<uint8_t>(d.begin(), d.end());
}

std::vector<uint8_t> make_jpeg(const imgenc::Rgba& img, bool progressive) {
  return imgenc::jpeg_encode(img, {.progressive = progressive, .quality = 92});
}

// Expected screen: black, with what the test paints in.
struct Screen {
  std::vector<uint32_t> px = std::vector<uint32_t>(size_t(W) * H, 0);
  uint32_t& at(int x, int y) { return px[size_t(y) * W + x]; }
  void put(const imgenc::Rgba& img, int ox, int oy) {
    for (int y = 0; y < img.height; y++)
      for (int x = 0; x < img.width; x++) {
        int sx = x + ox, sy = y + oy;
        // Clips to the screen, so offsets may be negative: a 20 x 14 picture at (50, -4) shows its
        // columns 0 to 13 and rows 4 to 13. Pixels with alpha below 128 leave what was painted
        // before. The copy needs ::px because the member px hides the function.
        if (sx >= 0 && sy >= 0 && sx < W && sy < H && img.rgba[(size_t(y) * img.width + x) * 4 + 3] >= 128)
          at(sx, sy) = ::px(img, x, y);
      }
  }
};

struct PictureE2E : ::testing::Test {
  e2e::TempDir dir;
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (e2e::tool_path("morlin-img").empty() || e2e::tool_path("morlinc").empty()) GTEST_SKIP() << "morlin-img or morlinc not built";
  }
  std::string title() { return dir / "title"; }
  // morlin-img with arguments; the output must name both sizes.
  void img(const std::vector<std::string>& args) {
    e2e::RunResult r = e2e::run_tool("morlin-img", args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("bytes (PNG "), std::string::npos) << r.out;
  }
  void png(const std::string& name, const imgenc::Rgba& img) {
    std::string err;
    std::filesystem::create_directories(dir / "src");
    ASSERT_TRUE(imgenc::png_write(dir / ("src/" + name), img, &err)) << err;
  }
  // Runs a title whose $main is body; compares the exit screenshot with want.
  void run_and_compare(const std::string& body, Screen& want) {
    std::string err = e2e::make_title(title(), {{"start", "function $main() {\n" + body + "\n  EXIT;\n}\n"}}, kEnv);
    ASSERT_EQ(err, "");
    e2e::RunResult r = e2e::run_morlin(dir / "home", {"--headless", "--screenshot-exit", dir / "shot.png", title()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    e2e::Image shot;
    ASSERT_TRUE(e2e::read_png(dir / "shot.png", &shot)) << r.err;
    ASSERT_EQ(shot.width, W);
    ASSERT_EQ(shot.height, H);
    // Counts every differing pixel, but only the first 8 are reported one by one, so a wholly
    // wrong picture does not flood the log.
    int bad = 0;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++)
        if (shot.pixel(x, y) != want.at(x, y) && bad++ < 8)
          ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << std::hex << shot.pixel(x, y) << " want " << want.at(x, y);
    EXPECT_EQ(bad, 0);
  }
};

TEST_F(PictureE2E, EdtEd8AndDiffDrawTheirSourcePixels) {
  // next starts as a copy of bg and then differs only in the green of columns 30 to 59, rows 10 to
  // 29. small is made with the colour limit so that to-ed8 can take it.
  imgenc::Rgba bg = picture(W, H, 1), small = picture(20, 14, 2, 1), next = bg;
  for (int y = 10; y < 30; y++)
    for (int x = 30; x < 60; x++) next.rgba[(size_t(y) * W + x) * 4 + 1] = uint8_t(x * 3);
  png("bg.png", bg);
  png("small.png", small);
  png("next.png", next);
  std::filesystem::create_directories(title());
  img({"to-edt", dir / "src/bg.png", title() + "/BG.EDT"});
  img({"to-ed8", dir / "src/small.png", title() + "/SMALL.ED8"});
  // The difference is made against the converted BG.EDT, so that file has to be written first.
  img({"to-diff", dir / "src/next.png", title() + "/BG.EDT", title() + "/NEXT.EDT"});
  Screen want;
  want.put(next, 0, 0);
  want.put(small, 50, -4);
  // The script's own checks are turned into pixels: a wrong width or colour type paints a white
  // box in the top left corner, where the expected picture is not white, and the comparison fails.
  run_and_compare(R"(
  pic_load(0, "NEXT", -1, -1);
  pic_load(0, "SMALL", 50, -4);
  _w = image_len_x("SMALL");
  _t = image_is_truecolor("NEXT");
  if (_w != 20 || _t != 1) grp_boxfill(0, 0, 0, 4, 4, rgb(255, 255, 255));)",
                  want);
}

TEST_F(PictureE2E, JpegIsDrawnAsLibjpegDecodesIt) {
  imgenc::Rgba src = picture(W, H, 3);
  std::filesystem::create_directories(title());
  auto jpg = make_jpeg(src, true);
  e2e::write_file(title() + "/PHOTO.JPG", jpg);
  gfx::DecodedImage dec;
  // JPEG loses detail, so the expected pixels come from decoding the same bytes, not from src.
  // Drawn at y = 10, the top ten rows stay black and the last ten rows of the picture are cut off.
  ASSERT_TRUE(jpeg_decode(jpg.data(), jpg.size(), &dec));
  Screen want;
  want.put(imgenc::decoded_to_rgba(dec), 0, 10);
  run_and_compare(R"(  pic_load(0, "PHOTO", 0, 10);)", want);
}

TEST_F(PictureE2E, DebianSampleJpeg) {
  const std::string sample = "/usr/share/doc/imagemagick-6-common/html/images/bluebells_clipped.jpg";
  auto jpg = read_bytes(sample);
  if (jpg.empty()) GTEST_SKIP() << "install imagemagick-6-doc for " << sample;
  std::filesystem::create_directories(title());
  e2e::write_file(title() + "/SAMPLE.JPG", jpg);
  gfx::DecodedImage dec;
  ASSERT_TRUE(jpeg_decode(jpg.data(), jpg.size(), &dec));
  Screen want;
  // The negative offsets put the picture's pixel (100, 60) in the screen's top left corner.
  want.put(imgenc::decoded_to_rgba(dec), -100, -60);
  run_and_compare(R"(  pic_load(0, "SAMPLE", -100, -60);)", want);
}

TEST_F(PictureE2E, CharacterWithCompanionMultiplyFile) {
  imgenc::Rgba chr = picture(24, 30, 4);
  // Three vertical bands: clear, half covered and opaque, so each branch of the blend below is
  // used.
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 24; x++) chr.rgba[(size_t(y) * 24 + x) * 4 + 3] = uint8_t(x < 4 ? 0 : x < 8 ? 128 : 255);
  png("chr.png", chr);
  std::filesystem::create_directories(title());
  img({"to-edt", dir / "src/chr.png", title() + "/CHR.EDT", "--alpha", "multiply"});
  // The conversion writes the mask as a second file, named after the first with an underscore; the
  // script names only CHR.
  ASSERT_TRUE(e2e::file_exists(title() + "/CHR_.ED8"));
  Screen want;
  for (auto& p : want.px) p = 0x102030;
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 24; x++) {
      unsigned m = 255 - chr.rgba[(size_t(y) * 24 + x) * 4 + 3];
      uint32_t s = px(chr, x, y), out = 0;
      for (int sh = 0; sh <= 16; sh += 8) {
        unsigned t = (0x102030u >> sh) & 0xFF, v = (s >> sh) & 0xFF;
        // m is the inverted alpha: 255 shows the background t, 0 the picture v. For m = 127, t =
        // 16, v = 200 the result is (2032 + 25800) >> 8 = 108. The case m = 255 is needed because
        // the formula falls short there: t = 16, v = 0 would give 4080 >> 8 = 15.
        unsigned r = m == 0 ? v : m == 255 ? t : (m * t + (256 - m) * v) >> 8;
        out |= r << sh;
      }
      want.at(x + 20, y + 9) = out;
    }
  run_and_compare(R"(
  grp_boxfill(0, 0, 0, 64, 48, rgb(16, 32, 48));
  pic_load(0, "CHR", 20, 9);)",
                  want);
}

TEST_F(PictureE2E, MorlinImgConvertsBackToPng) {
  imgenc::Rgba a = picture(33, 21, 5), b = picture(33, 21, 5, 1);
  // Every seventh pixel becomes clear, to be carried through the ED8 by "--alpha index".
  for (int i = 0; i < 33 * 21; i += 7) b.rgba[size_t(i) * 4 + 3] = 0;
  png("a.png", a);
  png("b.png", b);
  img({"to-edt", dir / "src/a.png", dir / "A.EDT"});
  img({"to-ed8", dir / "src/b.png", dir / "B.ED8", "--alpha", "index"});
  img({"to-png", dir / "A.EDT", dir / "a2.png"});
  img({"to-png", dir / "B.ED8", dir / "b2.png"});
  for (auto [src, out] : {std::pair{&a, "a2.png"}, std::pair{&b, "b2.png"}}) {
    imgenc::Rgba back;
    std::string err;
    ASSERT_TRUE(imgenc::png_read(dir / out, &back, &err)) << err;
    ASSERT_EQ(back.width, src->width);
    ASSERT_EQ(back.height, src->height);
    for (size_t i = 0; i < size_t(33 * 21); i++) {
      // For a clear pixel only the clearness has to survive; its colour is not compared.
      bool clear = src->rgba[4 * i + 3] < 128;
      ASSERT_EQ(back.rgba[4 * i + 3] < 128, clear) << out << " " << i;
      if (!clear) {
        ASSERT_EQ(std::memcmp(&back.rgba[4 * i], &src->rgba[4 * i], 3), 0) << out << " " << i;
      }
    }
  }
  // Too many colours for ED8 is an error with a clear message.
  e2e::RunResult r = e2e::run_tool("morlin-img", {"to-ed8", dir / "src/a.png", dir / "X.ED8"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("256"), std::string::npos) << r.err;
}

// The demo title's pictures (converted by morlin-img during the build) as its
// "pictures" script shows them: the 8-bit ICON over the JPEG room.
TEST_F(PictureE2E, DemoTitlePictures) {
  const std::string demo = e2e::binary_dir() + "/demo/title";
  if (!e2e::file_exists(demo + "/MORLIN.PAK") || !e2e::file_exists(demo + "/BG02.JPG"))
    GTEST_SKIP() << "the demo title is not built";
  // Works on a copy, since start.hgo is replaced below by a script that shows only the pictures
  // and exits; the built demo stays as it was.
  std::filesystem::copy(demo, title(), std::filesystem::copy_options::recursive);
  e2e::write_file(dir / "start.mrl", "function $main() {\n  CALL_FILE(\"pictures\");\n  EXIT;\n}\n");
  e2e::RunResult c = e2e::run_tool("morlinc", {"-o", title() + "/start.hgo", dir / "start.mrl"});
  ASSERT_EQ(c.exit_code, 0) << c.err;
  e2e::RunResult r = e2e::run_morlin(dir / "home", {"--headless", "--screenshot-exit", dir / "shot.png", title()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  e2e::Image shot;
  ASSERT_TRUE(e2e::read_png(dir / "shot.png", &shot));
  imgenc::Rgba icon;
  std::string err;
  ASSERT_TRUE(imgenc::png_read(e2e::source_dir() + "/demo/pictures/icon8.png", &icon, &err)) << err;
  auto jpg = read_bytes(title() + "/BG02.JPG");
  gfx::DecodedImage room;
  ASSERT_TRUE(jpeg_decode(jpg.data(), jpg.size(), &room));
  imgenc::Rgba bg = imgenc::decoded_to_rgba(room);
  int bad = 0;
  for (int y = 0; y < icon.height; y++)
    for (int x = 0; x < icon.width; x++) {
      if (shot.pixel(16 + x, 16 + y) != px(icon, x, y)) bad++;                      // drawn through its palette
      // The second icon stands 8 pixels to the right of the first and must show the same colours.
      if (shot.pixel(16 + icon.width + 8 + x, 16 + y) != px(icon, x, y)) bad++;     // from the 8-bit page
    }
  // Only this lower right part of the room is compared, at equal coordinates, so the JPEG has to
  // be drawn at (0, 0).
  for (int y = 400; y < 480; y++)
    for (int x = 420; x < 640; x++)
      if (shot.pixel(x, y) != px(bg, x, y)) bad++;
  EXPECT_EQ(bad, 0);
}

}  // namespace
