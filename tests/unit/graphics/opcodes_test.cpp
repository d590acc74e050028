// Every graphics opcode and built-in as a script writes it: compiled,
// interpreted, and its effect on the pages checked with operands that are
// all different, so an operand read in the wrong place shows.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/variables.h"
#include "graphics/sprite_compose.h"
#include "graphics/transition.h"
#include "shell/timer.h"
#include "gfx_fixture.h"
#include "picture_fixtures.h"
#include "../opcode_cases.h"

namespace {

using optest::Case;

// 16 x 12 pages: 20 and 21 24-bit with noise, 22 and 23 8-bit with noise.
constexpr int W = 16, H = 12;

// Gives scripts a private working directory with small picture files, so an opcode can load \"BG\"
// or \"PAL\" by bare name. The base fixture brings up the page system first and takes it down
// last, and the process id in the directory name keeps parallel runs apart.
struct GfxOpcodes : GfxFixture {
  std::filesystem::path dir, old;
  imgenc::Indexed pal;   // PAL.ED8 and PAL.sal: 4 x 3 indices i * 20

  void SetUp() override {
    GfxFixture::SetUp();
    dir = std::filesystem::temp_directory_path() / ("morlin_gfxop_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The old directory has to be read before the change, because TearDown goes back to it.
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    pal.width = 4;
    pal.height = 3;
    // The twelve indices 0, 20, ... 220 all differ and fit a byte, so a pixel read from the wrong
    // place can't match by chance.
    for (int i = 0; i < 12; ++i) pal.indices.push_back(uint8_t(i * 20));
    for (int i = 0; i < 256; ++i) pal.palette.insert(pal.palette.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
    write("PAL.ED8", imgenc::ed8_encode(pal));
    write("PAL.sal", imgenc::ed8_encode(pal));
    auto bgr = imgenc::rgba_to_bgr(picfix::make(4, 3, picfix::NOISE));
    // The raw pixels are kept so that the loading cases compare with what was encoded, not with a
    // second decode.
    bg_bgr = bgr;
    write("BG.EDT", imgenc::edt_encode(bgr.data(), 4, 3));
  }
  void TearDown() override {
    // The process leaves the directory before it is deleted; otherwise its working directory would
    // vanish under it, and some systems refuse the removal. The error code overload keeps a failed
    // removal from throwing.
    std::filesystem::current_path(old);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    GfxFixture::TearDown();
  }
  void write(const std::string& name, const std::vector<uint8_t>& data) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                      std::streamsize(data.size()));
  }
  std::vector<uint8_t> bg_bgr;   // BG.EDT's pixels, blue, green, red
};

// Indexed by page number, so 23 is the highest page that fits. Page 24 of transition_pages has no
// slot and must not be passed to old_px. A slot holds useful data just after pages() or an
// explicit snapshot has filled it.
std::vector<uint8_t> g_before[24];   // page contents before the case ran

// The last argument of page_create picks the format, 1 for 24-bit and 0 for 8-bit. Each page's
// number is its noise seed, so the pages differ from each other yet repeat from run to run. A
// setup that changes one of these pages afterwards has to take its snapshot again.
void pages() {
  gfx::page_create(20, W, H, 1);
  gfx::page_create(21, W, H, 1);
  gfx::page_create(22, W, H, 0);
  gfx::page_create(23, W, H, 0);
  for (int p = 20; p <= 23; ++p) {
    GfxFixture::noise(p, uint32_t(p));
    g_before[p] = GfxFixture::snapshot(p);
  }
  g_before[0] = GfxFixture::snapshot(0);
}

int32_t var(const char* name) { return core::var_get(name, 0); }

// Pixel bytes of a snapshot.
const uint8_t* old_px(int page, int x, int y) {
  // Stride and pixel size come from the live page but are applied to the saved bytes. The page
  // must therefore still exist with the size and format it had at the snapshot. With a stride of
  // 48, pixel (2, 3) of page 20 starts at byte 3 * 48 + 2 * 3 = 150.
  gfx::VideoBuffer* vb = gfx::page_buffer(page);
  return g_before[page].data() + size_t(y) * vb->stride + size_t(x) * (vb->is_8bit ? 1 : 3);
}

// Compares one index byte on an 8-bit page and three colour bytes otherwise, so want must point to
// a pixel of the same format as the page.
bool same_px(int page, int x, int y, const uint8_t* want) {
  return std::memcmp(GfxFixture::px(page, x, y), want, gfx::page_buffer(page)->is_8bit ? 1 : 3) == 0;
}

// The rectangle (dx, dy, w, h) of dst holds src's (sx, sy) rectangle as it
// was; every other pixel of dst is unchanged.
void expect_copied(int src, int sx, int sy, int w, int h, int dst, int dx, int dy) {
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool inside = x >= dx && x < dx + w && y >= dy && y < dy + h;
      // Both expected values come from snapshots, so the check still holds when the opcode also
      // changed the source, as a swap does. For grpcopy(20, 1, 2, 3, 4, 21, 5, 6), pixel (7, 9) of
      // page 21 must equal the old pixel (3, 5) of page 20, while (8, 9) must be untouched.
      const uint8_t* want = inside ? old_px(src, sx + x - dx, sy + y - dy) : old_px(dst, x, y);
      ASSERT_TRUE(same_px(dst, x, y, want)) << x << "," << y << (inside ? " inside" : " outside");
    }
}

// The rectangle of a 24-bit page has the colour (r, g, b); the rest is unchanged.
void expect_filled(int page, int rx, int ry, int w, int h, int r, int g, int b) {
  // Pages store blue first, so rgb(10, 20, 30) is expected as the bytes 30, 20, 10.
  const uint8_t colour[3] = {uint8_t(b), uint8_t(g), uint8_t(r)};
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool inside = x >= rx && x < rx + w && y >= ry && y < ry + h;
      ASSERT_TRUE(same_px(page, x, y, inside ? colour : old_px(page, x, y))) << x << "," << y;
    }
}

// The painted rectangle of the last repaint (WM_PAINT's invalid region).
plat::Rect g_painted;
// Installed as a window procedure by the grp_refresh case. begin_paint writes the invalid
// rectangle into g_painted, where the check reads it.
int32_t record_paint(uint32_t message, uint32_t, int32_t) {
  if (message == plat::WM_PAINT) plat::begin_paint(&g_painted);
  return 0;
}


// ---- Sprites and transitions ----

// No sprites, no draw callbacks, effect speed 100, and pages 20..23 as above.
void fresh() {
  // Cases share one process and one test body, so this clears what an earlier one may have left:
  // sprites, draw callbacks, a changed effect speed or its lock. A setup that wants another speed
  // has to set it after this call.
  gfx::sprites_reset();
  gfx::transition_reset();
  shell::set_effect_speed_setting(100);
  shell::set_effect_speed_lock(false);
  gfx::release_page(11);   // a black background
  // The screen is blackened before pages(), because pages() takes the snapshot of page 0 that
  // old_px(0, ...) reads later.
  gfx::page_fill(0, 0);
  pages();
}

// Sprite 5 of page 20's (2, 3, 6, 4) at (10, 20).
void sprite5() {
  fresh();
  // A new sprite starts just outside the screen, so it needs the move to become visible. Duration
  // 0 places it at once, and it then covers x 10 to 15 and y 20 to 23.
  gfx::compose_create(5, 20, 2, 3, 6, 4);
  gfx::compose_move(5, 10, 20, 0);
}

// Sprites 5 (page 20) and 6 (page 21) at the same place; 6 is drawn above.
void sprites56() {
  sprite5();
  gfx::compose_create(6, 21, 0, 0, 6, 4);
  gfx::compose_move(6, 10, 20, 0);
}

// The screen equals the scene composed from scratch (background, then the
// visible sprites in table order), done on page 1.
void expect_composed() {
  // This overwrites page 1, so a case that needs page 1's own contents has to check them first or
  // use expect_screen_is_page1.
  gfx::compose_recompose(1, nullptr, true);
  gfx::VideoBuffer* a = gfx::page_buffer(0);
  gfx::VideoBuffer* b = gfx::page_buffer(1);
  for (int y = 0; y < a->height; ++y)
    ASSERT_EQ(std::memcmp(vb_row(a, y), vb_row(b, y), size_t(3) * a->width), 0) << "row " << y;
}

// The screen shows src's (sx, sy) rectangle at (x, y, w, h).
void expect_shows(int src, int sx, int sy, int x, int y, int w, int h) {
  // The expected pixels come from the snapshot of src, not from the live page. A case that
  // repaints the source page has to compare with fixed colours instead.
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) ASSERT_TRUE(same_px(0, x + i, y + j, old_px(src, sx + i, sy + j))) << i << "," << j;
}

// Unlike expect_composed, this leaves page 1 alone and compares the screen with the picture the
// transition was meant to bring in. Just width * 3 bytes of each row count, so padding can't cause
// a mismatch.
void expect_screen_is_page1() {
  gfx::VideoBuffer* a = gfx::page_buffer(0);
  gfx::VideoBuffer* b = gfx::page_buffer(1);
  for (int y = 0; y < a->height; ++y)
    ASSERT_EQ(std::memcmp(vb_row(a, y), vb_row(b, y), size_t(3) * a->width), 0) << "row " << y;
}

// Page 1 with noise, page 0 black; page 24 a 64 x 48 8-bit rule mask.
void transition_pages() {
  // fresh() comes first because it resets the sprites, the speed and the screen. Noise on page 1
  // against a black page 0 makes an unfinished transition visible.
  fresh();
  GfxFixture::noise(1, 11);
  gfx::page_fill(0, 0);
  gfx::page_create(24, GfxFixture::SW, GfxFixture::SH, 0);
  gfx::VideoBuffer* m = gfx::page_buffer(24);
  // The mask rises by 4 per column, from 0 at the left to 252 at x = 63, so its levels are spread
  // evenly across the screen.
  for (int y = 0; y < m->height; ++y)
    for (int x = 0; x < m->width; ++x) vb_row(m, y)[x] = uint8_t(x * 4);
}

// One value is compared with all three channels, so this can test for black, white or a grey but
// not for a colour.
bool screen_is(uint8_t v) {
  gfx::VideoBuffer* a = gfx::page_buffer(0);
  for (int y = 0; y < a->height; ++y)
    for (int x = 0; x < 3 * a->width; ++x)
      if (vb_row(a, y)[x] != v) return false;
  return true;
}

// Gives null for a number without a sprite. Checks that go straight through the pointer rely on
// their setup having created it.
const gfx::Sprite* sp(int n) { return gfx::compose_find(n); }

// Callbacks that record their arguments.
const char* kRecorders = R"(
function cb(_n, _x, _y) { calls++; got_n = _n; got_x = _x; got_y = _y; }
function dcb(_t) { dcalls++; last_t = _t; }
function $cb_black_out(_s) { black = _s; }
function $cb_white_out(_s) { white = _s; }
function $cb_trans(_s) { trans = _s; }
function $cb_pic_wipe(_s) { wipe = _s; }
function $cb_pic_top(_n, _x, _y) { top_len = string_length(_n); top_cmp = string_compare(_n, "BG"); top_x = _x; top_y = _y; }
function $cb_pic_back(_n, _x, _y) { back_len = string_length(_n); back_cmp = string_compare(_n, "PAL"); back_x = _x; back_y = _y; }
)";

// Each case gives the opcode's name, the script, the check and, where needed, a setup and script
// text that defines functions. The setup prepares pages and snapshots, the script changes them,
// and the check compares the two states. Operands mostly differ from each other, so a swapped pair
// gives a visibly wrong result.
TEST_F(GfxOpcodes, EveryOpcodeThroughTheInterpreter) {
  // The lambdas capture these two references instead of the fixture. px, noise, snapshot and the
  // screen size are static members and need no capture.
  const std::vector<uint8_t>& bgp = bg_bgr;
  const imgenc::Indexed& ix = pal;
  const std::vector<Case> cases = {
      {"page_create", "page_create(30, 7, 5, 1); page_create(31, 6, 4, 0);",
       [] {
         EXPECT_EQ(gfx::page_check(30), 1);
         EXPECT_EQ(gfx::page_len_x(30), 7);
         EXPECT_EQ(gfx::page_len_y(30), 5);
         // page_check tells the formats apart: 1 for a 24-bit page, 2 for an 8-bit page and 0 for
         // no page.
         EXPECT_EQ(gfx::page_check(31), 2);
         EXPECT_EQ(gfx::page_len_x(31), 6);
         EXPECT_EQ(gfx::page_len_y(31), 4);
       }},
      {"page_release", "page_release(21);", [] { EXPECT_EQ(gfx::find_page(21), nullptr); }, pages},
      {"page_set_transparencyi", "page_set_transparencyi(22, 0x01000005);",
       [] { EXPECT_EQ(gfx::find_page(22)->transparent, 0x01000005); }, pages},
      {"page_set_halftransparencyi", "page_set_halftransparencyi(20, 0x010203, 0x040506, 30);",
       [] {
         const gfx::Page* p = gfx::find_page(20);
         EXPECT_EQ(p->half_key, 0x010203);
         EXPECT_EQ(p->half_tint, 0x040506);
         EXPECT_EQ(p->half_percent, 30);
       },
       pages},
      {"page_set_antidata", "page_set_antidata(20, 22);",
       [] {
         EXPECT_EQ(gfx::find_page(20)->multiply_page, 22);
         // The link goes one way: page 20 names page 22, while page 22 keeps -1.
         EXPECT_EQ(gfx::find_page(22)->multiply_page, -1);
       },
       pages},
      {"page_create_file", "page_create_file(30, \"BG\");",
       [&bgp] {
         EXPECT_EQ(gfx::page_check(30), 1);
         EXPECT_EQ(gfx::page_len_x(30), 4);
         EXPECT_EQ(gfx::page_len_y(30), 3);
         // The last pixel, (3, 2), is number 2 * 4 + 3 = 11 and starts at byte 33. Wrong row order
         // or a wrong row length would show here.
         EXPECT_EQ(std::memcmp(px(30, 3, 2), &bgp[(2 * 4 + 3) * 3], 3), 0);
       }},
      {"page_create_file_contrast", "page_create_file_contrast(31, \"PAL\", 64);",
       [&ix] {
         ASSERT_EQ(gfx::page_check(31), 2);
         uint8_t t[256];
         // The expected values go through the engine's own table, so this checks that the opcode
         // applies the table for 64 to each index, not what the table contains.
         gfx::page_contrast_table(64, t);
         for (int i = 0; i < 12; ++i) EXPECT_EQ(*px(31, i % 4, i / 4), t[ix.indices[size_t(i)]]) << i;
       }},
      {"NOP_200E", "NOP_200E; after = 1;", [] { EXPECT_EQ(var("after"), 1); }},
      {"grp_update_begin", "grp_update_begin;",
       [] {
         EXPECT_EQ(gfx::script_update_nesting(), 1);
         EXPECT_EQ(gfx::update_lock_depth(), 1);
         // The check closes the update the script left open, so the lock doesn't carry over into
         // the next case.
         gfx::grp_update_end();
       }},
      {"grp_update_end", "grp_update_begin; grp_update_begin; grp_update_end;",
       [] {
         // Updates nest: two begins and one end leave a depth of 1, which the call below closes.
         EXPECT_EQ(gfx::script_update_nesting(), 1);
         gfx::grp_update_end();
       }},
      {"grp_refresh", "grp_refresh(3, 4, 5, 6);",
       [] {
         EXPECT_EQ(g_painted.left, 3);
         EXPECT_EQ(g_painted.top, 4);
         // The third operand is a width, not a right edge: 3 + 5 = 8.
         EXPECT_EQ(g_painted.right, 8);
       },
       [] {
         // Cleared first, so the values checked can't come from an earlier paint.
         g_painted = plat::Rect{};
         ui::AddWndPorc(record_paint);
       }},
      {"grp_grp_point_set", "grp_grp_point_set(20, 2, 3, rgb(10, 20, 30));",
       [] { expect_filled(20, 2, 3, 1, 1, 10, 20, 30); }, pages},
      {"grpcopy", "grpcopy(20, 1, 2, 3, 4, 21, 5, 6);", [] { expect_copied(20, 1, 2, 3, 4, 21, 5, 6); }, pages},
      {"grp_swap", "grp_swap(20, 1, 2, 3, 4, 21, 5, 6);",
       [] {
         expect_copied(20, 1, 2, 3, 4, 21, 5, 6);
         // The same rectangles are checked in the other direction, again against the contents from
         // before the swap.
         expect_copied(21, 5, 6, 3, 4, 20, 1, 2);
       },
       pages},
      {"grp_extcopy", "grp_extcopy(20, 1, 2, 3, 4, 21, 5, 6);", [] { expect_copied(20, 1, 2, 3, 4, 21, 5, 6); },
       pages},
      {"grp_boxfill", "grp_boxfill(20, 1, 2, 3, 4, rgb(7, 8, 9));", [] { expect_filled(20, 1, 2, 3, 4, 7, 8, 9); },
       pages},
      {"grp_boxfill_blend", "grp_boxfill(20, 0, 0, 16, 12, 0); grp_boxfill_blend(20, 1, 2, 3, 4, rgb(200, 100, 40), 25);",
       [] {
         // 25 % of the black kept, 75 % of the colour mixed in.
         expect_filled(20, 1, 2, 3, 4, 150, 75, 30);
       },
       [] {
         // The script blackens page 20 before it blends, so the noise snapshot from pages() would
         // be wrong for the pixels outside the rectangle. Filling the page here and saving it
         // again makes black the expected surroundings. Inside, red becomes 200 * 75 / 100 = 150.
         pages();
         gfx::grp_boxfill(20, 0, 0, W, H, 0);
         g_before[20] = snapshot(20);
       }},
      {"grp_bg_origin", "page_create(11, 16, 12, 1); grp_bg_origin(3, 7);",
       [] {
         EXPECT_EQ(gfx::find_page(11)->origin_x, 3);
         EXPECT_EQ(gfx::find_page(11)->origin_y, 7);
       }},
      {"palette_copy", "page_set_transparencyi(22, 0x01000009); palette_copy(22, 23);",
       [] {
         // The palette has 256 entries of four bytes, 1024 in all. The transparent colour set on
         // page 22 has to travel with it.
         EXPECT_EQ(std::memcmp(gfx::page_buffer(23)->palette, gfx::page_buffer(22)->palette, 1024), 0);
         EXPECT_NE(std::memcmp(gfx::page_buffer(23)->palette, g_before[0].data(), 8), 0);
         EXPECT_EQ(gfx::find_page(23)->transparent, 0x01000009);
         EXPECT_EQ(gfx::find_page(22)->transparent, 0x01000009);
       },
       [] {
         pages();
         gfx::VideoBuffer* a = gfx::page_buffer(22);
         // noise() leaves each fourth palette byte at 0. This pattern fills those too (byte 3
         // becomes 21), so a copy that drops them fails.
         for (int i = 0; i < 1024; ++i) a->palette[i] = uint8_t(i * 7);
       }},
      {"grp_scroll", "grp_scroll(20, 3, 2);",
       [] {
         // The content moves right by 3 and down by 2, so (3, 2) shows the old (0, 0). The strip
         // uncovered at the left and top isn't checked.
         for (int y = 2; y < H; ++y)
           for (int x = 3; x < W; ++x) ASSERT_TRUE(same_px(20, x, y, old_px(20, x - 3, y - 2))) << x << "," << y;
       },
       pages},
      {"grp_scroll_rect", "grp_scroll_rect(10, 8, 20, 12, 0, 3);",
       [] {
         // Inside the rectangle the content moved down 3 rows.
         for (int y = 11; y < 20; ++y) ASSERT_TRUE(same_px(0, 15, y, old_px(0, 15, y - 3))) << y;
         // The rectangle covers rows 8 to 19 and starts at column 10, so row 20 and column 9 are
         // its nearest neighbours and must stay as they were.
         ASSERT_TRUE(same_px(0, 15, 20, old_px(0, 15, 20)));
         ASSERT_TRUE(same_px(0, 9, 15, old_px(0, 9, 15)));
       },
       [] {
         pages();
         // On a plain screen a scroll would change nothing, so page 0 gets noise and a new
         // snapshot.
         noise(0, 5);
         g_before[0] = snapshot(0);
       }},
      {"grp_modify_copy", "grp_modify_copy(20, 1, 2, 2, 3, 21, 5, 6, 4, 6);",
       [] {
         // A 2 x 3 source fills 4 x 6 pixels, so each source pixel becomes a 2 x 2 block. Offset
         // (3, 5) takes the source pixel (1 + 3 / 2, 2 + 5 / 2) = (2, 4).
         for (int y = 0; y < 6; ++y)
           for (int x = 0; x < 4; ++x)
             ASSERT_TRUE(same_px(21, 5 + x, 6 + y, old_px(20, 1 + x / 2, 2 + y / 2))) << x << "," << y;
         // The pixels just left of, right of and above the target show that the stretched size
         // stays within 4 columns and starts at row 6.
         ASSERT_TRUE(same_px(21, 4, 6, old_px(21, 4, 6)));
         ASSERT_TRUE(same_px(21, 9, 6, old_px(21, 9, 6)));
         ASSERT_TRUE(same_px(21, 5, 5, old_px(21, 5, 5)));
       },
       pages},
      {"grp_rotate_copy", "grp_rotate_copy(20, 300, 200, 21, 1000, 700, 8, 5, 6, 5, 0, 1000, 1000, 1000, 1000, 0);",
       [] {
         // Angle 0 at scale 1: source centre (3, 2) lands on (10, 7), drawn in (8, 5, 6, 5) only.
         for (int y = 0; y < H; ++y)
           for (int x = 0; x < W; ++x) {
             const bool inside = x >= 8 && x < 14 && y >= 5 && y < 10;
             // Centres are given in hundredths of a pixel, so the shift is 10 - 3 = 7 across and 7
             // - 2 = 5 down. Pixel (8, 5) therefore shows source (1, 0), and (13, 9) shows (6, 4).
             const uint8_t* want = inside ? old_px(20, x - 7, y - 5) : old_px(21, x, y);
             ASSERT_TRUE(same_px(21, x, y, want)) << x << "," << y;
           }
       },
       pages},
      {"grp_rotate_copy_center", "grp_rotate_copy_center(20, 500, 400, 21, 6, 3, 6, 4, 0, 1000, 1000, 1000, 1000, 0);",
       [] {
         // The rectangle's centre (9, 5) shows the source point (5, 4).
         for (int y = 3; y < 7; ++y)
           for (int x = 6; x < 12; ++x) ASSERT_TRUE(same_px(21, x, y, old_px(20, x - 4, y - 1))) << x << "," << y;
         ASSERT_TRUE(same_px(21, 5, 3, old_px(21, 5, 3)));
       },
       pages},
      {"grp_extcopy_level", "grp_extcopy_level(20, 1, 2, 3, 4, 21, 5, 6, 128);",
       [] {
         // A plain page at level 128: between the source and the old destination.
         for (int y = 6; y < 10; ++y)
           for (int x = 5; x < 8; ++x)
             for (int c = 0; c < 3; ++c) {
               // The halfway value of 200 and 100 is 150. A difference of 2 is allowed because 128
               // isn't exactly half of 255 and the blend may round.
               const int s = old_px(20, x - 4, y - 4)[c], d = old_px(21, x, y)[c], got = px(21, x, y)[c];
               ASSERT_LE(std::abs(got - (s + d) / 2), 2) << x << "," << y;
             }
         ASSERT_TRUE(same_px(21, 4, 6, old_px(21, 4, 6)));
       },
       pages},
      {"grp_gradationV", "grp_gradationV(20, 1, 2, 3, 10, rgb(0, 0, 200), rgb(0, 0, 20));",
       [] {
         // Blue (the first byte) falls from the top colour towards the bottom one.
         EXPECT_EQ(px(20, 1, 2)[0], 200);
         // The bottom colour itself needn't be reached. An even step of 18 per row gives 200 - 9 *
         // 18 = 38 in the last row, which this range accepts.
         EXPECT_LT(px(20, 3, 11)[0], 40);
         EXPECT_GE(px(20, 3, 11)[0], 20);
         EXPECT_GT(px(20, 2, 5)[0], px(20, 2, 9)[0]);
         EXPECT_TRUE(same_px(20, 4, 5, old_px(20, 4, 5)));
         EXPECT_TRUE(same_px(20, 1, 1, old_px(20, 1, 1)));
       },
       pages},
      {"grp_extcopy_trans", "grp_extcopy_trans(20, 1, 2, 3, 4, 21, 5, 6, 64);",
       [] {
         // Transparency 64: mostly the source (opacity 255 - 64).
         for (int y = 6; y < 10; ++y)
           for (int x = 5; x < 8; ++x)
             for (int c = 0; c < 3; ++c) {
               // A higher operand shows less of the source. With s = 200 and d = 100 the result is
               // (200 * 191 + 100 * 64) / 255 = 174; weights the wrong way round would give about
               // 125.
               const int s = old_px(20, x - 4, y - 4)[c], d = old_px(21, x, y)[c], got = px(21, x, y)[c];
               ASSERT_LE(std::abs(got - (s * 191 + d * 64) / 255), 2) << x << "," << y;
             }
       },
       pages},
      {"grp_mawatte_copy", "grp_mawatte_copy(20, 1, 2, 8, 6, 21, 3, 4, 8, 6, 5, 0, 300);",
       // Without a distance the stripes rebuild the source rectangle.
       [] { expect_copied(20, 1, 2, 8, 6, 21, 3, 4); }, pages},
      {"pic_load", "pic_load(20, \"BG\", 2, 3);",
       [&bgp] {
         for (int y = 0; y < 3; ++y)
           for (int x = 0; x < 4; ++x) ASSERT_EQ(std::memcmp(px(20, 2 + x, 3 + y), &bgp[(y * 4 + x) * 3], 3), 0);
         // The pixels left of and above (2, 3) catch a picture placed one step too far in either
         // direction.
         EXPECT_TRUE(same_px(20, 1, 3, old_px(20, 1, 3)));
         EXPECT_TRUE(same_px(20, 2, 2, old_px(20, 2, 2)));
       },
       pages},
      {"sal_load", "sal_load(22, \"PAL\", 1, 2);",
       [&ix] {
         for (int i = 0; i < 12; ++i) ASSERT_EQ(*px(22, 1 + i % 4, 2 + i / 4), ix.indices[size_t(i)]) << i;
         EXPECT_TRUE(same_px(22, 0, 2, old_px(22, 0, 2)));
       },
       pages},
      {"page_len_x", "v = page_len_x(20);", [] { EXPECT_EQ(var("v"), W); }, pages},
      {"page_len_y", "v = page_len_y(20);", [] { EXPECT_EQ(var("v"), H); }, pages},
      {"page_check", "a = page_check(20); b = page_check(22); c = page_check(99);",
       [] {
         EXPECT_EQ(var("a"), 1);
         EXPECT_EQ(var("b"), 2);
         EXPECT_EQ(var("c"), 0);
       },
       pages},
      {"page_free_number", "v = page_free_number();",
       [] {
         // The number returned starts a block of 16 free pages and is a multiple of 16, so a
         // script can use the numbers that follow it as well.
         EXPECT_EQ(var("v") % 16, 0);
         for (int i = 0; i < 16; ++i) EXPECT_EQ(gfx::find_page(var("v") + i), nullptr);
       }},
      {"rgb", "v = rgb(1, 2, 3);", [] { EXPECT_EQ(var("v"), 0x030201); }},
      {"palette_color", "v = palette_color(7);", [] { EXPECT_EQ(var("v"), 0x01000007); }},
      {"grp_point_get", "v = grp_point_get(20, 2, 3);",
       [] {
         const uint8_t* p = old_px(20, 2, 3);
         // Blue goes into the high byte and red into the low one, the same layout in which rgb(1,
         // 2, 3) gives 0x030201.
         EXPECT_EQ(var("v"), p[0] << 16 | p[1] << 8 | p[2]);
       },
       pages},
      {"image_len_x", "v = image_len_x(\"BG\");", [] { EXPECT_EQ(var("v"), 4); }},
      {"image_len_y", "v = image_len_y(\"BG\");", [] { EXPECT_EQ(var("v"), 3); }},
      {"image_has_antidata", "a = image_has_antidata(\"BG\");",
       [] { EXPECT_EQ(var("a"), 0); }},
      {"image_is_truecolor", "a = image_is_truecolor(\"BG\"); b = image_is_truecolor(\"PAL\");",
       [] {
         EXPECT_EQ(var("a"), 1);
         EXPECT_EQ(var("b"), 0);
       }},
      {"image_exists", "a = image_exists(\"BG\"); b = image_exists(\"PAL\"); c = image_exists(\"NONE\");",
       [] {
         EXPECT_EQ(var("a"), 1);
         EXPECT_EQ(var("b"), 1);
         EXPECT_EQ(var("c"), 0);
       }},
      // ---- Sprites ----
      {"NOP_1601", "NOP_1601; NOP_1602; after = 2;", [] { EXPECT_EQ(var("after"), 2); }},
      {"NOP_1602", "NOP_1602; after = 3;", [] { EXPECT_EQ(var("after"), 3); }},
      {"sprite_create", "sprite_create(5, 20, 2, 3, 6, 4); sprite_create(7, 21, 1, 2, -1, -1);",
       [] {
         ASSERT_NE(sp(5), nullptr);
         EXPECT_EQ(sp(5)->page, 20);
         EXPECT_EQ(sp(5)->src_x, 2);
         EXPECT_EQ(sp(5)->src_y, 3);
         EXPECT_EQ(sp(5)->w, 6);
         EXPECT_EQ(sp(5)->h, 4);
         EXPECT_EQ(sp(5)->x, SW);   // created just outside the screen
         EXPECT_EQ(sp(5)->y, SH);
         // A size of -1 takes the rest of the page from the source corner: 16 - 1 = 15 wide and 12
         // - 2 = 10 high.
         EXPECT_EQ(sp(7)->w, W - 1);
         EXPECT_EQ(sp(7)->h, H - 2);
       },
       fresh},
      {"sprite_sprite_move", "sprite_sprite_move(5, 7, 9, 0);",
       [] {
         EXPECT_EQ(sp(5)->x, 7);
         EXPECT_EQ(sp(5)->y, 9);
         expect_shows(20, 2, 3, 7, 9, 6, 4);
         expect_composed();
       },
       sprite5},
      {"sprite_sprite_move", "sprite_sprite_move(5, 30, 40, 1000);",
       [] {   // at effect speed 50 the move takes 500 ms
         EXPECT_EQ(sp(5)->moving, 1);
         EXPECT_EQ(sp(5)->to_x, 30);
         EXPECT_EQ(sp(5)->to_y, 40);
         EXPECT_EQ(sp(5)->move_end, 500u);
         // The speed is put back because setups such as pages() don't reset it, and later
         // durations would be halved.
         shell::set_effect_speed_setting(100);
       },
       [] {
         sprite5();
         shell::set_effect_speed_setting(50);
       }},
      {"sprite_off", "sprite_off(5);",
       [] {
         EXPECT_EQ(sp(5)->shown, 0);
         // compose_check gives 2 for a sprite that exists but is hidden, as against 1 for a
         // visible one and 0 for none.
         EXPECT_EQ(gfx::compose_check(5), 2);
         expect_composed();
       },
       sprites56},
      {"sprite_on", "sprite_off(-1); sprite_off(5); sprite_on(5); sprite_on(6);",
       [] {
         // Number -1 addresses both sprites. Sprite 5 is switched off twice and on once, so it
         // stays hidden, while sprite 6 has one of each and is visible again.
         EXPECT_EQ(sp(5)->shown, 0);   // off twice, on once
         EXPECT_EQ(sp(6)->shown, 1);
         expect_shows(21, 0, 0, 10, 20, 6, 4);
         expect_composed();
       },
       sprites56},
      {"sprite_release", "sprite_release(6);",
       [] {
         EXPECT_EQ(sp(6), nullptr);
         expect_shows(20, 2, 3, 10, 20, 6, 4);
         expect_composed();
       },
       sprites56},
      {"sprite_animate_define", "sprite_animate_define(5, 3, 100, 5, 70);",
       [] {
         // Page 20 is 16 wide: 2 cells of 6 per row; frame 3 is cell (1, 1).
         EXPECT_EQ(sp(5)->animating, 1);
         EXPECT_EQ(sp(5)->frame_index, 0);
         // Frame 3 lies in column 3 % 2 = 1 and row 3 / 2 = 1, which gives the source corner (6,
         // 4). Cells are counted from the page's corner, not from the (2, 3) the sprite was
         // created with.
         EXPECT_EQ(sp(5)->src_x, 6);
         EXPECT_EQ(sp(5)->src_y, 4);
         EXPECT_EQ(sp(5)->items[1].frame, 5);
         EXPECT_EQ(sp(5)->items[1].duration, 70);
         EXPECT_EQ(sp(5)->items[2].frame, gfx::SPRITE_FRAME_LOOP);
         expect_shows(20, 6, 4, 10, 20, 6, 4);
       },
       sprite5},
      {"sprite_wait", "sprite_sprite_move(5, 30, 22, 200); t0 = timer_ms(); sprite_wait(5); t1 = timer_ms();",
       [] {
         EXPECT_EQ(sp(5)->x, 30);
         EXPECT_EQ(sp(5)->y, 22);
         EXPECT_EQ(sp(5)->moving, 0);
         // The wait may not end before the 200 ms move does. The extra 20 ms leave room for the
         // tick that notices the end.
         EXPECT_GE(var("t1") - var("t0"), 200);
         EXPECT_LE(var("t1") - var("t0"), 220);
         expect_composed();
       },
       sprite5, kRecorders},
      {"sprite_set_callback", "sprite_sprite_move(5, 7, 9, 0); sprite_set_callback(5, \"cb\");",
       [] {   // not moving: called at once
         EXPECT_EQ(var("calls"), 1);
         EXPECT_EQ(var("got_n"), 5);
         EXPECT_EQ(var("got_x"), 7);
         EXPECT_EQ(var("got_y"), 9);
       },
       sprite5, kRecorders},
      {"sprite_set_callback", "calls = 0; sprite_sprite_move(5, 20, 11, 100); sprite_set_callback(5, \"cb\"); sprite_wait(5); WAIT(50);",
       [] {   // called once, when the move ends, with the end position
         // The script waits another 50 ms after the move, so a callback that fired again would
         // raise the count above 1.
         EXPECT_EQ(var("calls"), 1);
         EXPECT_EQ(var("got_x"), 20);
         EXPECT_EQ(var("got_y"), 11);
       },
       sprite5, kRecorders},
      {"sprite_priority_set", "sprite_priority_set(5, 6);",
       [] {
         // Sprites are drawn in table order, so position 1 lies above position 0 and sprite 5 now
         // covers sprite 6.
         EXPECT_EQ(gfx::compose_at(1)->number, 5);
         expect_shows(20, 2, 3, 10, 20, 6, 4);
         expect_composed();
       },
       sprites56},
      {"sprite_priority_set_below", "sprite_priority_set(5, -1); sprite_priority_set_below(5, 6);",
       [] {
         EXPECT_EQ(gfx::compose_at(0)->number, 5);
         expect_shows(21, 0, 0, 10, 20, 6, 4);
         expect_composed();
       },
       sprites56},
      {"sprite_tl_set", "sprite_tl_set(6, 128, 0);",
       [] {
         EXPECT_EQ(sp(6)->level, 128);
         expect_composed();
         // Half of page 21 over page 20.
         const uint8_t* top = old_px(21, 0, 0);
         const uint8_t* under = old_px(20, 2, 3);
         // The level is a transparency, so 128 leaves the sprite 255 - 128 = 127 parts. A value of
         // 200 over 100 gives (200 * 127 + 100 * 128) / 255 = 149.
         for (int c = 0; c < 3; ++c) EXPECT_NEAR(px(0, 10, 20)[c], (top[c] * 127 + under[c] * 128) / 255, 2);
       },
       sprites56},
      {"sprite_tl_set", "sprite_tl_set(6, 200, 300);",
       [] {
         EXPECT_EQ(sp(6)->fading, 1);
         EXPECT_EQ(sp(6)->to_level, 200);
         EXPECT_EQ(sp(6)->fade_end, 300u);
       },
       sprites56},
      {"sprite_draw_callback", "dcalls = 0; sprite_draw_callback(\"dcb\"); t0 = timer_ms(); WAIT(100);",
       [] {
         EXPECT_GE(var("dcalls"), 6);   // ticks are more than 11 ms apart
         EXPECT_LE(var("dcalls"), 9);
         EXPECT_GE(var("last_t"), var("t0") + 84);
         // The callback is removed here, since it would otherwise go on running during the cases
         // that follow.
         gfx::compose_draw_callback_remove("dcb");
       },
       fresh, kRecorders},
      {"sprite_draw_callback_off", "dcalls = 0; sprite_draw_callback(\"dcb\"); sprite_draw_callback_off(\"dcb\"); WAIT(100);",
       [] { EXPECT_EQ(var("dcalls"), 0); }, pages, kRecorders},
      {"grp_update_region",
       "grp_update_begin; grp_boxfill(20, 0, 0, 16, 12, rgb(1, 2, 3)); grp_update_end; grp_update_region(20, 0, 0, 16, 12);",
       [] {   // the page change reaches the screen through the sprite showing it
         // The script has repainted page 20, so its snapshot is out of date and the fill colour is
         // written out here, blue first. The two pixels below are opposite corners of the sprite.
         const uint8_t want[3] = {3, 2, 1};
         ASSERT_TRUE(same_px(0, 10, 20, want));
         ASSERT_TRUE(same_px(0, 15, 23, want));
         expect_composed();
       },
       sprite5},
      {"grp_update_region", "grp_update_region(1, 0, 0, 64, 48);",
       [] { expect_composed(); /* page 1 now holds the scene */ },
       sprites56},
      {"sprite_free_number", "v = sprite_free_number();",
       [] {
         EXPECT_EQ(var("v") % 16, 0);
         // Sprite 5 exists, so the block starting at 0 isn't free and can't be the answer.
         for (int i = 0; i < 16; ++i) EXPECT_EQ(sp(var("v") + i), nullptr);
       },
       sprite5},
      {"sprite_get_x", "v = sprite_get_x(5); w = sprite_get_x(99);",
       [] {
         EXPECT_EQ(var("v"), 10);
         EXPECT_EQ(var("w"), 0);
         // A missing sprite gives 0 and an error text. Engine texts are Shift-JIS, so the UTF-8
         // literal is converted before the comparison.
         EXPECT_EQ(last_error(), sj("sprite_get_pos: データのページが有りません"));
       },
       sprite5},
      {"sprite_get_y", "v = sprite_get_y(5);", [] { EXPECT_EQ(var("v"), 20); }, sprite5},
      {"sprite_check", "a = sprite_check(5); sprite_off(6); b = sprite_check(6); c = sprite_check(7);",
       [] {
         EXPECT_EQ(var("a"), 1);
         EXPECT_EQ(var("b"), 2);
         EXPECT_EQ(var("c"), 0);
       },
       sprites56},
      // ---- Transitions ----
      {"EFFECT_SPEED_LOCK_ON", "EFFECT_SPEED_LOCK_ON; sprite_sprite_move(5, 30, 40, 1000);",
       [] {   // locked: 100 whatever the setting
         EXPECT_EQ(sp(5)->move_end, 1000u);
         EXPECT_EQ(shell::effect_speed(), 100);
       },
       [] {
         sprite5();
         // Set after sprite5(), because fresh() inside it puts the speed back to 100 and releases
         // the lock.
         shell::set_effect_speed_setting(40);
       }},
      {"EFFECT_SPEED_LOCK_OFF", "EFFECT_SPEED_LOCK_ON; EFFECT_SPEED_LOCK_OFF; sprite_sprite_move(5, 30, 40, 1000);",
       [] {
         // With the lock released the setting of 40 counts again: 1000 * 40 / 100 = 400 ms.
         EXPECT_EQ(sp(5)->move_end, 400u);
         shell::set_effect_speed_setting(100);
       },
       [] {
         sprite5();
         shell::set_effect_speed_setting(40);
       }},
      {"grp_trans", "t0 = timer_ms(); grp_trans(0); t1 = timer_ms();",
       [] {
         expect_screen_is_page1();
         EXPECT_EQ(var("t1") - var("t0"), 12 * 40);
         EXPECT_TRUE(gfx::picture_shown());
       },
       transition_pages},
      {"grp_trans", "t0 = timer_ms(); grp_trans(-10); t1 = timer_ms();",
       [] {   // level 256 after 5120 / 10 ms
         expect_screen_is_page1();
         EXPECT_GE(var("t1") - var("t0"), 512);
         EXPECT_LE(var("t1") - var("t0"), 520);
       },
       transition_pages},
      {"grp_black_out", "t0 = timer_ms(); grp_black_out(-1000); t1 = timer_ms();",
       [] {   // b = -1000 < -254: at once, the sprites kept
         EXPECT_EQ(var("t1"), var("t0"));
         gfx::page_fill(1, 0);
         expect_composed();
         EXPECT_TRUE(gfx::picture_shown());
       },
       [] {
         transition_pages();
         sprite5();
         // sprite5() calls fresh(), which releases page 11, so the background page has to be
         // created after it.
         gfx::create_page(11, SW, SH, 1);
         GfxFixture::noise(11, 3);
       }},
      {"grp_black_out", "grp_black_out(-20);",
       [] { EXPECT_TRUE(screen_is(0)); },
       [] {
         fresh();
         // fresh() leaves the screen black. Without this noise the check would pass even if the
         // opcode did nothing.
         GfxFixture::noise(0, 5);
       }},
      {"grp_white_out", "grp_white_out(3);",
       [] {
         EXPECT_TRUE(screen_is(255));
         EXPECT_EQ(*px(11, 5, 5), 255);   // the background page too
       },
       [] {
         fresh();
         // The background page has to exist, because the check reads a pixel of it as well as the
         // screen.
         gfx::create_page(11, SW, SH, 1);
         GfxFixture::noise(0, 5);
       }},
      {"grp_rule_trans", "t0 = timer_ms(); grp_rule_trans(24, 10, 4); t1 = timer_ms();",
       [] {
         expect_screen_is_page1();
         // o = 255 / 4 + 4 + 256 = 323 levels at 10 per 20 ms.
         EXPECT_GE(var("t1") - var("t0"), 646);
         // The 323 levels take 323 * 20 / 10 = 646 ms, and the upper bound allows 9 ms more for
         // the last step.
         EXPECT_LE(var("t1") - var("t0"), 655);
       },
       transition_pages},
      {"pic_black_out", "pic_black_out(7);", [] { EXPECT_EQ(var("black"), 7); }, fresh, kRecorders},
      {"pic_white_out", "pic_white_out(8);", [] { EXPECT_EQ(var("white"), 8); }, fresh, kRecorders},
      {"pic_trans", "pic_trans(9);",
       [] {
         EXPECT_EQ(var("trans"), 9);
         EXPECT_TRUE(gfx::picture_shown());
       },
       fresh, kRecorders},
      {"pic_wipe", "pic_wipe(11);",
       [] {
         EXPECT_EQ(var("wipe"), 11);
         EXPECT_TRUE(gfx::picture_shown());
       },
       fresh, kRecorders},
      {"pic_top", "pic_top(\"BG\", 3, 4);",
       [] {
         // var() returns integers, so the recorder turns the name it was given into a length and a
         // comparison result, where 0 means equal.
         EXPECT_EQ(var("top_len"), 2);
         EXPECT_EQ(var("top_cmp"), 0);
         EXPECT_EQ(var("top_x"), 3);
         EXPECT_EQ(var("top_y"), 4);
       },
       fresh, kRecorders},
      {"pic_back", "pic_back(\"PAL\", 5, 6);",
       [] {
         EXPECT_EQ(var("back_len"), 3);
         EXPECT_EQ(var("back_cmp"), 0);
         EXPECT_EQ(var("back_x"), 5);
         EXPECT_EQ(var("back_y"), 6);
         EXPECT_FALSE(gfx::picture_shown());
       },
       [] {
         fresh();
         // The transition sets the picture flag first, so the false value in the check is a change
         // made by pic_back and not the starting state.
         gfx::grp_trans(0);
       },
       kRecorders},
  };
  // The list of opcodes without a case has to be empty. This is an EXPECT, so the cases below
  // still run when it fails.
  EXPECT_EQ(optest::uncovered(core::Owner::graphics, cases), std::vector<std::string>{});
  optest::run_cases(cases);
}

}  // namespace
