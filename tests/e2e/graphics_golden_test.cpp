// Golden pictures: small titles draw with fills, gradients, blends, keyed,
// level, scaled, rotated and plain copies through the real morlin command
// (headless); the exit screenshot must equal, pixel for pixel, the picture
// the test computes from the drawing rules.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e/support.h"

namespace {

constexpr int W = 64, H = 48;

struct Canvas {
  std::vector<uint32_t> px = std::vector<uint32_t>(size_t(W) * H, 0);   // 0xRRGGBB
  uint32_t& at(int x, int y) { return px[size_t(y) * W + x]; }
  void fill(int x0, int y0, int w, int h, uint32_t c) {
    for (int y = y0; y < y0 + h; y++)
      for (int x = x0; x < x0 + w; x++)
        if (x >= 0 && y >= 0 && x < W && y < H) at(x, y) = c;
  }
};

uint32_t rgb(int r, int g, int b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }
int R(uint32_t c) { return int(c >> 16) & 0xFF; }
int G(uint32_t c) { return int(c >> 8) & 0xFF; }
int B(uint32_t c) { return int(c) & 0xFF; }

// Runs a title whose start script's $main is body (followed by EXIT) and reads its exit screenshot.
bool run_title(const std::string& body, e2e::Image* shot, std::string* why) {
  e2e::TempDir dir;
  e2e::write_file(dir / "src/init.mrl", "function $main() {\n}\nfunction $cb_init() {\n}\n");
  e2e::write_file(dir / "src/start.mrl", "function $main() {\n" + body + "\n  EXIT;\n}\n");
  e2e::write_file(dir / "title/MORLIN.ENV", "SCREEN_WIDTH 64\r\nSCREEN_HEIGHT 48\r\n");
  for (const char* name : {"init", "start"}) {
    e2e::RunResult r = e2e::run_tool("morlinc", {"-o", dir / ("title/" + std::string(name) + ".hgo"),
                                                 dir / ("src/" + std::string(name) + ".mrl")});
    if (!r.started) { *why = "morlinc is not built"; return false; }
    if (r.exit_code != 0) { *why = "morlinc: " + r.err; return false; }
  }
  e2e::RunResult r = e2e::run_morlin(dir / "home", {"--headless", "--screenshot-exit", dir / "shot.png", dir / "title"});
  if (r.exit_code != 0) { *why = "morlin exit " + std::to_string(r.exit_code) + ": " + r.err; return false; }
  if (!e2e::read_png(dir / "shot.png", shot)) { *why = "no screenshot: " + r.err; return false; }
  return true;
}

void expect_same(const e2e::Image& shot, Canvas& want) {
  ASSERT_EQ(shot.width, W);
  ASSERT_EQ(shot.height, H);
  int bad = 0;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++)
      if (shot.pixel(x, y) != want.at(x, y) && bad++ < 8)
        ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << std::hex << shot.pixel(x, y) << " want "
                      << want.at(x, y);
  EXPECT_EQ(bad, 0);
}

// Runs the title and compares its exit screenshot with want (skipped without morlinc).
void expect_title_shows(const std::string& body, Canvas& want) {
  e2e::Image shot;
  std::string why;
  if (!run_title(body, &shot, &why)) {
    if (why == "morlinc is not built") GTEST_SKIP() << why;
    FAIL() << why;
  }
  expect_same(shot, want);
}

TEST(GraphicsGolden, FillsBlendsAndCopies) {
  const std::string body = R"(
  grp_boxfill(0, 0, 0, 64, 48, rgb(10, 20, 30));
  grp_gradationV(0, 0, 0, 16, 16, rgb(0, 0, 0), rgb(255, 128, 64));
  grp_boxfill_blend(0, 16, 0, 16, 16, rgb(200, 100, 50), 25);
  page_create(20, 8, 8, 0);
  grp_boxfill(20, 0, 0, 8, 8, rgb(255, 0, 0));
  grp_boxfill(20, 2, 2, 4, 4, palette_color(0));
  page_set_transparencyi(20, rgb(0, 0, 0));
  grp_extcopy(20, 0, 0, 8, 8, 0, 32, 0);
  page_create(21, 8, 8, 1);
  grp_boxfill(21, 0, 0, 8, 8, rgb(0, 255, 0));
  grp_boxfill(21, 0, 0, 4, 4, rgb(0, 0, 255));
  grp_extcopy_level(21, 0, 0, 8, 8, 0, 48, 0, 128);
  grp_modify_copy(21, 0, 0, 8, 8, 0, 0, 16, 16, 16);
  grp_rotate_copy_center(21, 400, 400, 0, 16, 16, 8, 8, 1800, 1000, 1000, 1000, 1000, 0);
  grpcopy(0, 0, 0, 16, 16, 0, 32, 32);
  grp_swap(0, 48, 40, 8, 8, 21, 0, 0);
)";
  e2e::Image shot;
  std::string why;
  if (!run_title(body, &shot, &why)) {
    if (why == "morlinc is not built") GTEST_SKIP() << why;
    FAIL() << why;
  }

  Canvas c;
  const uint32_t bg = rgb(10, 20, 30);
  c.fill(0, 0, W, H, bg);
  // Gradient: channel = (k * bottom + (h - k) * top) / h.
  for (int k = 0; k < 16; k++) c.fill(0, k, 16, 1, rgb(k * 255 / 16, k * 128 / 16, k * 64 / 16));
  // Blend keeping 25 % of the old pixel.
  const int keep = 25 * 65536 / 100, mix = 75 * 65536 / 100;
  auto blend = [&](int old, int col) { return (keep * old + mix * col) >> 16; };
  c.fill(16, 0, 16, 16, rgb(blend(10, 200), blend(20, 100), blend(30, 50)));
  // Red frame with a transparent centre.
  c.fill(32, 0, 8, 8, rgb(255, 0, 0));
  c.fill(34, 2, 4, 4, bg);
  // Page 21: blue top-left quarter on green.
  auto src21 = [](int x, int y) { return x < 4 && y < 4 ? rgb(0, 0, 255) : rgb(0, 255, 0); };
  // Level 128: byte = (src * (256 - c) + dst * c) >> 8 with c = (255 - 128) * 256 / 255.
  const int lc = (255 - 128) * 256 / 255;
  auto mixb = [&](int s, int d) { return (s * (256 - lc) + d * lc) >> 8; };
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      uint32_t s = src21(x, y);
      c.at(48 + x, y) = rgb(mixb(R(s), R(bg)), mixb(G(s), G(bg)), mixb(B(s), B(bg)));
    }
  // Twice the size.
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) c.at(x, 16 + y) = src21(x / 2, y / 2);
  // Half a turn about the centre: (i, j) shows (8 - i, 8 - j); column and row 0 stay.
  for (int j = 1; j < 8; j++)
    for (int i = 1; i < 8; i++) c.at(16 + i, 16 + j) = src21(8 - i, 8 - j);
  // Plain copy of the gradient block.
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) c.at(32 + x, 32 + y) = c.at(x, y);
  // Swap: page 21's corner (blue) lands on the screen.
  c.fill(48, 40, 4, 4, rgb(0, 0, 255));
  c.fill(52, 40, 4, 8, rgb(0, 255, 0));
  c.fill(48, 44, 4, 4, rgb(0, 255, 0));
  c.fill(56, 40, 8, 8, bg);
  expect_same(shot, c);
}

TEST(GraphicsGolden, PalettePagesAndMultiplyData) {
  // An 8-bit picture through its palette, then a picture drawn through
  // per-pixel levels of a multiply page.
  const std::string body = R"(
  grp_boxfill(0, 0, 0, 64, 48, rgb(0, 0, 200));
  page_create(30, 16, 16, 0);
  grp_boxfill(30, 0, 0, 16, 16, rgb(255, 255, 0));
  grp_boxfill(30, 0, 8, 16, 8, rgb(0, 255, 255));
  grpcopy(30, 0, 0, 16, 16, 0, 0, 0);
  page_create(31, 16, 16, 1);
  grp_boxfill(31, 0, 0, 16, 16, rgb(240, 0, 0));
  page_create(32, 16, 16, 0);
  grp_boxfill(32, 0, 0, 16, 16, palette_color(0));
  grp_boxfill(32, 8, 0, 8, 16, palette_color(255));
  grp_boxfill(32, 0, 8, 8, 8, palette_color(128));
  page_set_antidata(31, 32);
  grp_extcopy(31, 0, 0, 16, 16, 0, 20, 0);
  grp_extcopy_level(31, 0, 0, 16, 16, 0, 40, 0, 100);
  grp_scroll(0, 0, 0);
)";
  e2e::Image shot;
  std::string why;
  if (!run_title(body, &shot, &why)) {
    if (why == "morlinc is not built") GTEST_SKIP() << why;
    FAIL() << why;
  }
  Canvas c;
  const uint32_t bg = rgb(0, 0, 200);
  c.fill(0, 0, W, H, bg);
  // Default palette: yellow and cyan exist exactly.
  c.fill(0, 0, 16, 8, rgb(255, 255, 0));
  c.fill(0, 8, 16, 8, rgb(0, 255, 255));
  auto through = [&](int x0, int e) {
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) {
        int lv = x >= 8 ? 255 : y >= 8 ? 128 : 0;
        uint32_t d = c.at(x0 + x, y), s = rgb(240, 0, 0);
        auto one = [&](int dv, int sv) {
          if (e == 0) return lv == 255 ? dv : lv == 0 ? sv : (lv * dv + (256 - lv) * sv) >> 8;
          int k = lv + std::min(e + 1, 255);
          return k > 255 ? dv : (k * dv + (256 - k) * sv) >> 8;
        };
        c.at(x0 + x, y) = rgb(one(R(d), R(s)), one(G(d), G(s)), one(B(d), B(s)));
      }
  };
  through(20, 0);
  through(40, 100);
  expect_same(shot, c);
}

}  // namespace

namespace {

// Writes an RGB picture (0xRRGGBB per pixel) as PNG.
bool write_png(const std::string& path, int w, int h, const std::function<uint32_t(int, int)>& f) {
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint32_t c = f(x, y);
      uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
      p[0] = uint8_t(c >> 16);
      p[1] = uint8_t(c >> 8);
      p[2] = uint8_t(c);
    }
  png_image img;
  memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = uint32_t(w);
  img.height = uint32_t(h);
  img.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&img, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

}  // namespace

// Pages created from ED8 and EDT files (converted by morlin-img) hold the
// picture exactly; copies and a scaled copy of them reach the screen.
TEST(GraphicsGolden, PagesFromPictureFiles) {
  if (e2e::tool_path("morlin-img").empty() || e2e::tool_path("morlinc").empty())
    GTEST_SKIP() << "morlin-img or morlinc is not built";
  auto pic = [](int x, int y) { return (x / 4 + y / 3) % 3 == 0 ? rgb(255, 0, 0) : (x + y) % 2 ? rgb(0, 80, 160) : rgb(250, 250, 10); };
  auto bgp = [](int x, int y) { return rgb(x * 15, y * 20, 255 - x * y); };
  e2e::TempDir dir;
  ASSERT_TRUE(write_png(dir / "pic.png", 16, 12, pic));
  ASSERT_TRUE(write_png(dir / "bg.png", 16, 12, bgp));
  e2e::write_file(dir / "title/MORLIN.ENV", "SCREEN_WIDTH 64\r\nSCREEN_HEIGHT 48\r\n");
  e2e::RunResult r = e2e::run_tool("morlin-img", {"to-ed8", dir / "pic.png", dir / "title/PIC.ED8"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = e2e::run_tool("morlin-img", {"to-edt", dir / "bg.png", dir / "title/BG.EDT"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  e2e::write_file(dir / "src/init.mrl", "function $main() {\n}\nfunction $cb_init() {\n}\n");
  e2e::write_file(dir / "src/start.mrl", R"(
function $main() {
  page_create_file(20, "PIC");
  page_create_file(21, "BG");
  grp_boxfill(0, 0, 0, 64, 48, rgb(1, 2, 3));
  grpcopy(20, 0, 0, 16, 12, 0, 0, 0);
  grpcopy(21, 0, 0, 16, 12, 0, 20, 0);
  grp_modify_copy(21, 0, 0, 16, 12, 0, 0, 16, 32, 24);
  if (page_check(20) != 2 || page_check(21) != 1 || page_len_x(20) != 16 || page_len_y(21) != 12)
    grp_boxfill(0, 63, 47, 1, 1, rgb(255, 255, 255));
  EXIT;
}
)");
  for (const char* name : {"init", "start"}) {
    r = e2e::run_tool("morlinc", {"-o", dir / ("title/" + std::string(name) + ".hgo"), dir / ("src/" + std::string(name) + ".mrl")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  r = e2e::run_morlin(dir / "home", {"--headless", "--screenshot-exit", dir / "shot.png", dir / "title"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  e2e::Image shot;
  ASSERT_TRUE(e2e::read_png(dir / "shot.png", &shot));
  Canvas c;
  c.fill(0, 0, W, H, rgb(1, 2, 3));
  for (int y = 0; y < 12; y++)
    for (int x = 0; x < 16; x++) {
      c.at(x, y) = pic(x, y);
      c.at(20 + x, y) = bgp(x, y);
    }
  for (int y = 0; y < 24; y++)
    for (int x = 0; x < 32; x++) c.at(x, 16 + y) = bgp(x / 2, y / 2);
  expect_same(shot, c);
}

// Scrolling the display (page -1) moves the shown picture and wraps it around;
// scrolling page 0 moves its pixels and fills the uncovered strip from page 11.
TEST(GraphicsGolden, ScrollsWrapAndRecompose) {
  const std::string body = R"(
  grp_boxfill(0, 0, 0, 64, 48, rgb(0, 0, 255));
  grp_boxfill(0, 0, 0, 8, 48, rgb(255, 0, 0));
  grp_boxfill(0, 0, 40, 64, 8, rgb(0, 255, 0));
  page_create(11, 64, 48, 1);
  grp_boxfill(11, 0, 0, 64, 48, rgb(9, 9, 9));
  grp_scroll(0, 0, -4);
  grp_scroll(-1, 8, 0);
)";
  e2e::Image shot;
  std::string why;
  if (!run_title(body, &shot, &why)) {
    if (why == "morlinc is not built") GTEST_SKIP() << why;
    FAIL() << why;
  }
  Canvas page;
  page.fill(0, 0, W, H, rgb(0, 0, 255));
  page.fill(0, 0, 8, H, rgb(255, 0, 0));
  page.fill(0, 36, W, 8, rgb(0, 255, 0));   // moved up by 4
  page.fill(0, 44, W, 4, rgb(9, 9, 9));     // the uncovered strip from page 11
  Canvas want;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) want.at(x, y) = page.at((x - 8 + W) % W, y);
  expect_same(shot, want);
}

namespace {

// Refresh and swap rectangles far outside the screen, as a script or a
// damaged picture header can give them: the run ends normally (no
// arithmetic overflow on the way to the window or in the swap, which the
// sanitizer build would stop on) and the screen shows the page.
TEST(GraphicsGolden, HugeRefreshRectanglesShowThePage) {
  const std::string body = R"(
  grp_boxfill(0, 0, 0, 64, 48, rgb(20, 40, 60));
  grp_refresh(0, 0, 640, 100000000);
  grp_boxfill(0, 8, 8, 8, 8, rgb(200, 0, 0));
  grp_refresh(-2147483647, -2147483647, 2147483647, 2147483647);
  grp_boxfill(0, 40, 20, 4, 4, rgb(0, 200, 0));
  grp_refresh(2147483647, 2147483647, 2147483647, 2147483647);
  grp_refresh(30, 10, 100000000, 100000000);
  grp_update_begin;
  grp_boxfill(0, 0, 40, 64, 8, rgb(0, 0, 200));
  grp_update_end;
  grp_refresh(-100000000, 30, 200000000, 100000000);
  grp_swap(0, 100, 0, 2147483647, 10, 1, -2147483600, 0);
)";
  Canvas c;
  c.fill(0, 0, W, H, rgb(20, 40, 60));
  c.fill(8, 8, 8, 8, rgb(200, 0, 0));
  c.fill(40, 20, 4, 4, rgb(0, 200, 0));
  c.fill(0, 40, 64, 8, rgb(0, 0, 200));
  expect_title_shows(body, c);
}

}  // namespace
