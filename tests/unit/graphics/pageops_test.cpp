// Page operations against reference computations: fills, blends, copies with
// transparent colours, half transparency and multiply pages, level copies,
// gradients, swaps, scaling, rotation, stripes and scrolling.
#include "gfx_fixture.h"

using PageOps = GfxFixture;

namespace {

// Channels are in the byte order of the pixels, so braces list blue, green, red. They are ints so
// that the reference sums below cannot wrap at 256.
struct Bgr { int b, g, r; };
// Reads one pixel of a 24-bit page straight from memory, without checks: the page must exist, have
// 3 bytes per pixel and contain the point.
Bgr at(int page, int x, int y) {
  gfx::VideoBuffer* vb = gfx::page_buffer(page);
  const uint8_t* p = vb_row(vb, y) + 3 * x;
  return {p[0], p[1], p[2]};
}
// Palette entries are 4 bytes, of which the last is ignored here. The page must be 8-bit, since a
// 24-bit page has a null palette.
Bgr pal(int page, int index) {
  const uint8_t* e = gfx::page_buffer(page)->palette + 4 * index;
  return {e[0], e[1], e[2]};
}
bool same(Bgr a, Bgr b) { return a.b == b.b && a.g == b.g && a.r == b.r; }

}  // namespace

TEST_F(PageOps, ErrorTexts) {
  // Pages 20 (24-bit) and 21 (8-bit) provide the wrong depth pairs, while 77, 78 and 11 are
  // numbers without a page. The texts are compared whole, so the name and spacing inside a message
  // count too; grp_boxfill_blend, for example, reports as grp_boxfill.
  gfx::page_create(20, 8, 8, 1);
  gfx::page_create(21, 8, 8, 0);
  struct Case { void (*run)(); const char* text; } cases[] = {
      {[] { gfx::grp_boxfill(77, 0, 0, 1, 1, 0); }, "grp_boxfill:存在しないページが指定されました"},
      {[] { gfx::grp_boxfill_blend(77, 0, 0, 1, 1, 0, 5); }, "grp_boxfill:存在しないページが指定されました"},
      {[] { gfx::grp_point_set(77, 0, 0, 0); }, "grp_grp_point_set:存在しないページが指定されました"},
      {[] { gfx::grpcopy(77, 0, 0, 1, 1, 20, 0, 0); }, "grpcopy(77->20) : 77のページが存在しません"},
      {[] { gfx::grpcopy(20, 0, 0, 1, 1, 78, 0, 0); }, "grpcopy(20->78) : 78のページが存在しません"},
      {[] { gfx::grpcopy(20, 0, 0, 1, 1, 21, 0, 0); },
       "grpcopy(20->21) : 24Bit->8Bitのコピーです\nFAQ : 乗算データ(???_.ed8)と同名のedtデータが存在するかも！"},
      {[] { gfx::grp_extcopy(77, 0, 0, 1, 1, 20, 0, 0); }, "grp_extcopy:存在しないページが指定されました"},
      {[] { gfx::grp_extcopy_level(20, 0, 0, 1, 1, 77, 0, 0, 5); }, "grp_extcopy:存在しないページが指定されました"},
      {[] { gfx::grp_extcopy_trans(20, 0, 0, 1, 1, 21, 0, 0, 5); }, "grp_extcopy:24->8Bitのコピーで半透明が指定されました"},
      {[] { gfx::grp_swap(20, 0, 0, 1, 1, 77, 0, 0); }, "grp_swap:ページが見つかりません"},
      {[] { gfx::palette_copy(77, 21); }, "palette_copyで存在しないページが指定されました"},
      {[] { gfx::grp_gradationV(77, 0, 0, 1, 1, 0, 0); }, "grp_gradationV(77) : 77のページが存在しません"},
      {[] { gfx::grp_bg_origin(1, 1); }, "ページ１１が存在しませン！"},
      {[] { gfx::grp_modify_copy(77, 0, 0, 1, 1, 20, 0, 0, 1, 1); }, "grp_modify_copy(77->20) : 77のページが存在しません"},
      {[] { gfx::grp_modify_copy(20, 0, 0, 1, 1, 21, 0, 0, 1, 1); }, "grp_modify_copy(20->21) : 24Bit->8Bitのコピーです"},
      {[] { gfx::grp_rotate_copy(20, 0, 0, 78, 0, 0, 0, 0, 1, 1, 0, 1000, 1000, 1000, 1000, 0); },
       "grp_rotate_copy(20->78) : 78のページが存在しません"},
      {[] { gfx::grp_rotate_copy_center(20, 0, 0, 21, 0, 0, 1, 1, 0, 1000, 1000, 1000, 1000, 0); },
       "grp_rotate_copy(20->21) : 24Bit->8Bitのコピーです"},
      {[] { gfx::grp_mawatte_copy(77, 0, 0, 1, 1, 20, 0, 0, 1, 1, 5, 0, 0); }, "grp_mawatte_copy:存在しないページが指定されました"},
      {[] { gfx::grp_mawatte_copy(21, 0, 0, 1, 1, 20, 0, 0, 1, 1, 5, 0, 0); }, "grp_mawatte_copy:8Bitには対応していません"},
      {[] { gfx::grp_scroll(77, 1, 0); }, "grp_scrollで存在しないページが指定されました"},
  };
  for (auto& c : cases) {
    gfx::gfx_clear_last_error();
    c.run();
    EXPECT_EQ(last_error(), sj(c.text)) << c.text;
    // An early return on an error must still give back any update lock it took, or the depth would
    // stay above 0.
    EXPECT_EQ(gfx::update_lock_depth(), 0) << c.text;
  }
}

TEST_F(PageOps, FillsBlendsAndPoints) {
  gfx::page_create(21, 6, 6, 0);
  // Clipping cuts the 5x4 box at (-2, -2) down to columns 0-2 and rows 0-1. So (2, 1) is the last
  // filled pixel, and its right and lower neighbours stay black.
  gfx::grp_boxfill(0, -2, -2, 5, 4, gfx::colour_rgb(10, 20, 30));
  EXPECT_TRUE(same(at(0, 2, 1), {30, 20, 10}));
  EXPECT_TRUE(same(at(0, 3, 1), {0, 0, 0}));
  EXPECT_TRUE(same(at(0, 2, 2), {0, 0, 0}));
  // A fill also makes its page the drawing target; the fill of page 21 below moves the target
  // there.
  EXPECT_EQ(gfx::target_id(), 0);
  gfx::grp_boxfill(21, 1, 1, 2, 2, gfx::colour_rgb(255, 0, 0));
  // On an 8-bit page the colour is stored as its nearest palette index, which is 30 for pure red
  // in the default palette.
  EXPECT_EQ(*px(21, 1, 1), 30);
  EXPECT_EQ(gfx::target_id(), 21);
  EXPECT_EQ(gfx::grp_point_get(21, 2, 2), 0x0000FF);
  gfx::grp_point_set(21, 0, 0, 0x01000000 + 3);
  EXPECT_EQ(*px(21, 0, 0), 3);
  // A point outside the page reads as -1, which no 24-bit colour value can equal.
  EXPECT_EQ(gfx::grp_point_get(21, 6, 0), -1);
  EXPECT_EQ(gfx::grp_point_get(21, 0, -1), -1);

  noise(0, 5);
  auto before = snapshot(0);
  // The percentage is the share of the old pixel that is kept: 100 changes nothing and 0 paints
  // the plain colour.
  gfx::grp_boxfill_blend(0, 0, 0, SW, SH, 0x112233, 100);
  EXPECT_EQ(snapshot(0), before);
  gfx::grp_boxfill_blend(0, 0, 0, 8, 8, 0x112233, 0);
  EXPECT_TRUE(same(at(0, 7, 7), {0x11, 0x22, 0x33}));
  memcpy(gfx::page_buffer(0)->pixels, before.data(), before.size());
  gfx::grp_boxfill_blend(0, 0, 0, 8, 8, 0x112233, 37);
  // Both weights are truncated, to 24248 and 41287, so they add up to 65535 and not 65536.
  // Blending a value with itself can therefore lose one: 17 * 65535 >> 16 is 16. The reference
  // must round the same way to match exactly.
  const int keep = 37 * 65536 / 100, mix = 63 * 65536 / 100;
  const uint8_t* old = before.data() + 3 * 5;
  Bgr got = at(0, 5, 0);
  EXPECT_EQ(got.b, (keep * old[0] + mix * 0x11) >> 16);
  EXPECT_EQ(got.g, (keep * old[1] + mix * 0x22) >> 16);
  EXPECT_EQ(got.r, (keep * old[2] + mix * 0x33) >> 16);
  // 8-bit: the index itself is blended with bits 0-7.
  *const_cast<uint8_t*>(px(21, 4, 4)) = 200;
  // Palette colours play no part here: indices 200 and 16 at 50 percent give index 108.
  gfx::grp_boxfill_blend(21, 4, 4, 1, 1, 0x000010, 50);
  EXPECT_EQ(*px(21, 4, 4), (32768 * 200 + 32768 * 16) >> 16);
}

TEST_F(PageOps, GradientRows) {
  // Row k of h mixes (h - k) parts of the first colour with k parts of the second, divided by h.
  // The last row therefore stops short of the second colour: with two rows, row 1 is 255 / 2 =
  // 127.
  gfx::grp_gradationV(0, 0, 0, 4, 2, 0x000000, 0xFFFFFF);
  EXPECT_TRUE(same(at(0, 0, 0), {0, 0, 0}));
  EXPECT_TRUE(same(at(0, 3, 1), {127, 127, 127}));
  // Red and blue run in opposite directions and never share a channel, so each can be checked
  // alone: red goes 200, 150, 100, 50 and blue 0, 25, 50, 75.
  gfx::grp_gradationV(0, 0, 10, 1, 4, gfx::colour_rgb(200, 0, 0), gfx::colour_rgb(0, 0, 100));
  for (int k = 0; k < 4; k++) {
    Bgr g = at(0, 0, 10 + k);
    EXPECT_EQ(g.r, (4 - k) * 200 / 4);
    EXPECT_EQ(g.b, k * 100 / 4);
  }
}

TEST_F(PageOps, CopiesBetweenDepths) {
  gfx::page_create(20, 10, 6, 1);
  gfx::page_create(21, 10, 6, 0);
  gfx::page_create(22, 10, 6, 1);
  noise(20, 1);
  noise(21, 2);
  // 8 -> 24 writes palette colours.
  gfx::grpcopy(21, 0, 0, 10, 6, 22, 0, 0);
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 10; x++) ASSERT_TRUE(same(at(22, x, y), pal(21, *px(21, x, y))));
  // grp_extcopy of a plain page equals grpcopy; 24 -> 8 copies nothing and says nothing.
  auto b21 = snapshot(21);
  gfx::gfx_clear_last_error();
  // This differs from grpcopy, which reports an error for the same pair of depths.
  gfx::grp_extcopy(20, 0, 0, 10, 6, 21, 0, 0);
  EXPECT_EQ(snapshot(21), b21);
  EXPECT_EQ(last_error(), "");
  // Source and destination start at different points, so mixing up the two offsets would show.
  gfx::grp_extcopy(20, 2, 1, 5, 3, 22, 1, 1);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 5; x++) ASSERT_TRUE(same(at(22, 1 + x, 1 + y), at(20, 2 + x, 1 + y)));
}

TEST_F(PageOps, KeyedCopyWithTransparentAndHalfKeys) {
  gfx::page_create(21, 6, 1, 0);
  gfx::page_create(22, 6, 1, 1);
  gfx::VideoBuffer* s = gfx::page_buffer(21);
  // Two palette entries equal to the key colour: only the first one is transparent.
  uint8_t* e = s->palette;
  // Entries are written blue, green, red. Entries 1 and 2 hold the same grey, and entry 3 is the
  // colour (50, 100, 200) used as the half key below.
  e[4 * 1 + 0] = 9; e[4 * 1 + 1] = 9; e[4 * 1 + 2] = 9;
  e[4 * 2 + 0] = 9; e[4 * 2 + 1] = 9; e[4 * 2 + 2] = 9;
  e[4 * 3 + 0] = 200; e[4 * 3 + 1] = 100; e[4 * 3 + 2] = 50;
  uint8_t idx[6] = {1, 2, 3, 4, 3, 1};
  memcpy(s->pixels, idx, 6);
  for (int x = 0; x < 6; x++) set24(22, x, 0, 100, 100, 100);
  // The colour key is resolved to a single index, here 1. Index 2 looks the same but is copied as
  // an opaque pixel.
  gfx::page_set_transparencyi(21, gfx::colour_rgb(9, 9, 9));
  gfx::page_set_halftransparencyi(21, gfx::colour_rgb(50, 100, 200), gfx::colour_rgb(0, 0, 255), 25);
  gfx::grp_extcopy(21, 0, 0, 6, 1, 22, 0, 0);
  EXPECT_TRUE(same(at(22, 0, 0), {100, 100, 100}));
  EXPECT_TRUE(same(at(22, 1, 0), {9, 9, 9}));
  // At a half key pixel the source colour is not used: 25 percent of the destination is kept and
  // 75 percent of the tint is added. Over a grey of 100 this gives blue (16384 * 100 + 49152 *
  // 255) >> 16 = 216 and 25 for green and red.
  const int keep = 25 * 65536 / 100, mix = 75 * 65536 / 100;
  Bgr h{(keep * 100 + mix * 255) >> 16, (keep * 100) >> 16, (keep * 100) >> 16};
  EXPECT_TRUE(same(at(22, 2, 0), h));
  EXPECT_TRUE(same(at(22, 3, 0), pal(21, 4)));
  EXPECT_TRUE(same(at(22, 5, 0), {100, 100, 100}));
  // 8 -> 8 copies every index except the transparent one.
  gfx::page_create(23, 6, 1, 0);
  gfx::grp_extcopy(21, 0, 0, 6, 1, 23, 0, 0);
  // The two 255s are the white that page 23 was created with, left where the source has index 1.
  // The half key has no effect between 8-bit pages, so index 3 is copied as it is.
  const uint8_t want[6] = {255, 2, 3, 4, 3, 255};
  EXPECT_EQ(memcmp(gfx::page_buffer(23)->pixels, want, 6), 0);
  // A 24-bit page with only a half key copies plainly for grp_extcopy, nothing for the level form.
  gfx::page_create(24, 6, 1, 1);
  noise(24, 4);
  gfx::page_set_halftransparencyi(24, 0, 0, 50);
  gfx::grp_extcopy(24, 0, 0, 6, 1, 22, 0, 0);
  EXPECT_TRUE(same(at(22, 4, 0), at(24, 4, 0)));
  // The row is reset to a known colour, so that the level copy below can be seen to write nothing.
  for (int x = 0; x < 6; x++) set24(22, x, 0, 1, 2, 3);
  gfx::grp_extcopy_level(24, 0, 0, 6, 1, 22, 0, 0, 100);
  EXPECT_TRUE(same(at(22, 4, 0), {1, 2, 3}));
}

TEST_F(PageOps, MultiplyCopies) {
  gfx::page_create(20, 8, 2, 1);
  gfx::page_create(21, 8, 2, 0);   // multiply data of 20
  gfx::page_create(22, 8, 2, 1);
  gfx::page_create(23, 8, 2, 0);   // multiply data of 22
  noise(20, 11);
  noise(22, 12);
  // A multiply byte says how much of the destination remains: 0 shows the source alone and 255
  // leaves the destination as it was. The list has both ends, their neighbours and values in
  // between.
  const uint8_t levels[8] = {0, 255, 1, 128, 254, 64, 0, 255};
  for (int y = 0; y < 2; y++) memcpy(vb_row(gfx::page_buffer(21), y), levels, 8);
  for (int y = 0; y < 2; y++) memset(vb_row(gfx::page_buffer(23), y), 200, 8);
  // Both pictures get multiply data, because such a copy changes the pixels of page 22 and also
  // the bytes of page 23.
  gfx::page_set_antidata(20, 21);
  gfx::page_set_antidata(22, 23);
  auto dst0 = snapshot(22);
  for (int level : {0, 1, 100, 255}) {
    // Each copy alters the destination and its multiply page, so both are restored before every
    // level.
    memcpy(gfx::page_buffer(22)->pixels, dst0.data(), dst0.size());
    for (int y = 0; y < 2; y++) memset(vb_row(gfx::page_buffer(23), y), 200, 8);
    if (level == 0) gfx::grp_extcopy(20, 0, 0, 8, 2, 22, 0, 0);
    else gfx::grp_extcopy_level(20, 0, 0, 8, 2, 22, 0, 0, level);
    for (int x = 0; x < 8; x++) {
      const uint8_t* d0 = dst0.data() + 3 * x;
      Bgr s = at(20, x, 0), got = at(22, x, 0);
      int m = levels[x];
      int sv[3] = {s.b, s.g, s.r}, gv[3] = {got.b, got.g, got.r};
      for (int c = 0; c < 3; c++) {
        int want;
        // The weights add up to 256. The ends 0 and 255 are separate cases, because the formula
        // with m = 255 would still mix in 1/256 of the source.
        if (level == 0) want = m == 255 ? d0[c] : m == 0 ? sv[c] : (m * d0[c] + (256 - m) * sv[c]) >> 8;
        else {
          // The level is added to the multiply byte, so a higher level shows less of the source
          // here. With level 100, m = 128 gives k = 229, leaving weight 27 for the source; m = 254
          // gives 355, which is past 255, and the destination stays.
          int k = m + std::min(level + 1, 255);
          want = k > 255 ? d0[c] : (k * d0[c] + (256 - k) * sv[c]) >> 8;
        }
        ASSERT_EQ(gv[c], want) << "level " << level << " x " << x << " c " << c;
      }
      // The destination's multiply bytes combine: old * m / 255.
      ASSERT_EQ(*px(23, x, 0), 200 * m / 255);
    }
  }
  // An 8-bit source through its multiply page uses min(e, 254) and palette colours.
  gfx::page_create(24, 8, 1, 0);
  noise(24, 13);
  // Page 21 now serves two pictures, 20 and 24; it is 2 rows high and page 24 is 1, so row 0 alone
  // is used.
  gfx::page_set_antidata(24, 21);
  memcpy(gfx::page_buffer(22)->pixels, dst0.data(), dst0.size());
  gfx::grp_extcopy_trans(24, 0, 0, 8, 1, 22, 0, 0, 1);
  for (int x = 0; x < 8; x++) {
    const uint8_t* d0 = dst0.data() + 3 * x;
    Bgr s = pal(24, *px(24, x, 0)), got = at(22, x, 0);
    // The trans form adds the level itself, here 1, where the level form above adds level + 1. So
    // m = 254 gives 255 and still mixes in 1/256 of the source, while m = 255 gives 256 and keeps
    // the destination.
    int k = levels[x] + 1;
    int want = k > 255 ? d0[0] : (k * d0[0] + (256 - k) * s.b) >> 8;
    ASSERT_EQ(got.b, want) << x;
  }
}

TEST_F(PageOps, LevelCopies) {
  gfx::page_create(20, 5, 1, 1);
  gfx::page_create(21, 5, 1, 0);
  gfx::page_create(22, 5, 1, 1);
  noise(20, 21);
  noise(21, 22);
  noise(22, 23);
  auto d0 = snapshot(22);
  // grp_extcopy_level with level 0 is grp_extcopy; 300 is 255 (source fully shown).
  gfx::grp_extcopy_level(20, 0, 0, 5, 1, 22, 0, 0, 0);
  EXPECT_TRUE(same(at(22, 2, 0), at(20, 2, 0)));
  memcpy(gfx::page_buffer(22)->pixels, d0.data(), d0.size());
  gfx::grp_extcopy_level(20, 0, 0, 5, 1, 22, 0, 0, 300);
  EXPECT_TRUE(same(at(22, 2, 0), at(20, 2, 0)));
  for (int alpha : {1, 77, 200}) {
    memcpy(gfx::page_buffer(22)->pixels, d0.data(), d0.size());
    gfx::grp_extcopy_level(20, 0, 0, 5, 1, 22, 0, 0, alpha);
    // c is the destination's weight out of 256, truncated: level 77 gives 178 * 256 / 255 = 178,
    // which leaves 78 for the source.
    int c = (255 - alpha) * 256 / 255;
    // 15 bytes are the 5 pixels of the row; the padding byte after them is not compared.
    for (int i = 0; i < 15; i++)
      ASSERT_EQ(gfx::page_buffer(22)->pixels[i], (gfx::page_buffer(20)->pixels[i] * (256 - c) + d0[i] * c) >> 8) << alpha;
    // The trans form reads the level as transparency: 255 - level shown.
    memcpy(gfx::page_buffer(22)->pixels, d0.data(), d0.size());
    gfx::grp_extcopy_trans(21, 0, 0, 5, 1, 22, 0, 0, alpha);
    int a = 255 - alpha;
    for (int x = 0; x < 5; x++) {
      Bgr s = pal(21, *px(21, x, 0)), got = at(22, x, 0);
      // The two products are divided separately, so the sum can come out one lower than a single
      // division: with a = 178 and both values 100, 30 + 69 = 99.
      ASSERT_EQ(got.g, d0[3 * x + 1] * (255 - a) / 255 + s.g * a / 255);
    }
  }
}

TEST_F(PageOps, SwapDepthRules) {
  gfx::page_create(20, 4, 4, 1);
  gfx::page_create(21, 4, 4, 1);
  gfx::page_create(22, 4, 4, 0);
  noise(20, 1);
  noise(21, 2);
  noise(22, 3);
  auto a = snapshot(20), b = snapshot(21), e = snapshot(22);
  gfx::grp_swap(20, 0, 0, 2, 2, 21, 2, 2);
  // The snapshots were taken before the swap, so each page is compared with the other's old
  // content. In page 21 the rectangle starts 2 rows down and 6 bytes, or 2 pixels, in.
  EXPECT_TRUE(same(at(21, 2, 2), {a[0], a[1], a[2]}));
  EXPECT_TRUE(same(at(20, 0, 0), {b[2 * gfx::page_buffer(21)->stride + 6], b[2 * gfx::page_buffer(21)->stride + 7],
                                  b[2 * gfx::page_buffer(21)->stride + 8]}));
  // 8-bit a, 24-bit b: only b changes.
  a = snapshot(20);
  // The order of the arguments matters when depths differ: an 8-bit page given first can be drawn
  // onto the 24-bit one, but its own pixels stay.
  gfx::grp_swap(22, 0, 0, 4, 4, 20, 0, 0);
  EXPECT_EQ(snapshot(22), e);
  EXPECT_NE(snapshot(20), a);
  // 24-bit a, 8-bit b: neither changes.
  a = snapshot(20);
  gfx::grp_swap(20, 0, 0, 4, 4, 22, 0, 0);
  EXPECT_EQ(snapshot(20), a);
  EXPECT_EQ(snapshot(22), e);
}

TEST_F(PageOps, PaletteCopy) {
  gfx::page_create(20, 2, 2, 1);
  gfx::page_create(21, 2, 2, 1);
  // Two 24-bit pages have no palettes to copy, and the call passes without an error.
  gfx::palette_copy(20, 21);
  EXPECT_EQ(last_error(), "");
  gfx::page_create(22, 2, 2, 0);
  gfx::page_create(23, 2, 2, 0);
  noise(22, 9);
  // The four attributes get different values, so that a field copied into the wrong place would be
  // noticed.
  gfx::page_set_transparencyi(22, 5);
  gfx::page_set_halftransparencyi(22, 6, 7, 8);
  gfx::palette_copy(22, 23);
  EXPECT_EQ(memcmp(gfx::page_buffer(22)->palette, gfx::page_buffer(23)->palette, 1024), 0);
  gfx::Page* p = gfx::find_page(23);
  EXPECT_EQ(p->transparent, 5);
  EXPECT_EQ(p->half_key, 6);
  EXPECT_EQ(p->half_tint, 7);
  EXPECT_EQ(p->half_percent, 8);
  EXPECT_EQ(p->has_attributes, 1);
}

TEST_F(PageOps, ModifyCopyScales) {
  gfx::page_create(20, 4, 3, 1);
  gfx::page_create(21, 12, 9, 1);
  noise(20, 31);
  // Twice the size: every source pixel becomes a 2x2 block.
  gfx::grp_modify_copy(20, 0, 0, 4, 3, 21, 1, 1, 8, 6);
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 8; x++) ASSERT_TRUE(same(at(21, 1 + x, 1 + y), at(20, x / 2, y / 2))) << x << "," << y;
  // Clipped on the left of the destination: the visible part keeps the same mapping.
  gfx::page_create(22, 12, 9, 1);
  // The box starts 2 pixels left of the page, so destination column 0 must read source column 1.
  // Clipping before scaling without adjusting the source would begin at column 0.
  gfx::grp_modify_copy(20, 0, 0, 4, 3, 22, -2, 0, 8, 6);
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 6; x++) ASSERT_TRUE(same(at(22, x, y), at(20, (x + 2) / 2, y / 2))) << x << "," << y;
  // Shrinking picks pixels 1 and 3 of each 4.
  gfx::page_create(23, 2, 3, 1);
  // The picks fit sampling at the centre of each destination pixel: (2 * 0 + 1) * 4 / 4 = 1 and (2
  // * 1 + 1) * 4 / 4 = 3. Sampling at the left edge would give 0 and 2.
  gfx::grp_modify_copy(20, 0, 0, 4, 3, 23, 0, 0, 2, 3);
  EXPECT_TRUE(same(at(23, 0, 1), at(20, 1, 1)));
  EXPECT_TRUE(same(at(23, 1, 1), at(20, 3, 1)));
  EXPECT_EQ(gfx::target_id(), 0) << "grp_modify_copy restores the drawing target";
}

TEST_F(PageOps, RotateCopies) {
  gfx::page_create(20, 8, 6, 1);
  gfx::page_create(21, 8, 6, 1);
  noise(20, 41);
  // Angle 0, scale 1: a copy centred on the given point.
  gfx::grp_rotate_copy(20, 400, 300, 21, 500, 400, 0, 0, 8, 6, 0, 1000, 1000, 1000, 1000, 0);
  for (int y = 1; y < 6; y++)
    for (int x = 1; x < 8; x++) ASSERT_TRUE(same(at(21, x, y), at(20, x - 1, y - 1)));
  // Any scale 0 draws nothing.
  gfx::page_create(21, 8, 6, 1);
  auto blank = snapshot(21);
  gfx::grp_rotate_copy(20, 400, 300, 21, 400, 300, 0, 0, 8, 6, 0, 1000, 0, 1000, 1000, 0);
  EXPECT_EQ(snapshot(21), blank);
  // 180 degrees about the centre: destination (i, j) shows source (8 - i, 6 - j).
  gfx::grp_rotate_copy_center(20, 400, 300, 21, 0, 0, 8, 6, 1800, 1000, 1000, 1000, 1000, 0);
  for (int y = 1; y < 6; y++)
    for (int x = 1; x < 8; x++) ASSERT_TRUE(same(at(21, x, y), at(20, 8 - x, 6 - y))) << x << "," << y;
  EXPECT_TRUE(same(at(21, 0, 3), {0, 0, 0}));
  // Double width (hx 2000): source columns repeat in pairs around the centre; mode 1 skips odd rows.
  gfx::page_create(21, 8, 6, 1);
  // Source point (2, 0) lands on (4, 0), and a step of one column moves half a source column: x
  // reads 2 + (x - 4) / 2, so x = 3 gives 1.5, that is column 1.
  gfx::grp_rotate_copy(20, 200, 0, 21, 400, 0, 0, 0, 8, 6, 0, 2000, 1000, 1000, 1000, 1);
  for (int x = 0; x < 8; x++) ASSERT_TRUE(same(at(21, x, 0), at(20, x / 2, 0))) << x;
  EXPECT_TRUE(same(at(21, 3, 1), {0, 0, 0}));
  EXPECT_TRUE(same(at(21, 3, 2), at(20, 1, 2)));
}

TEST_F(PageOps, StripesWithoutDistanceRebuildTheSource) {
  gfx::page_create(20, 30, 10, 1);
  gfx::page_create(21, 30, 10, 1);
  noise(20, 51);
  gfx::grp_mawatte_copy(20, 0, 0, 30, 10, 21, 0, 0, 30, 10, 5, 0, 0);
  // 90 bytes are the 30 pixels of a row without its padding.
  for (int y = 0; y < 10; y++) ASSERT_EQ(memcmp(px(21, 0, y), px(20, 0, y), 90), 0) << y;
  // With a distance the halves move apart vertically (angle 0: by -d and +d).
  gfx::page_create(22, 30, 10, 1);
  // The strip is 4 rows high and is drawn at row 3, so a distance of 2 puts its first row at 1 or
  // at 5. Rows 1-4 and 5-8 do not overlap, so a column can be counted for one direction and the
  // two counts must add up to 30.
  gfx::grp_mawatte_copy(20, 0, 0, 30, 4, 22, 0, 3, 30, 4, 5, 2, 0);
  int moved_up = 0, moved_down = 0;
  for (int x = 0; x < 30; x++) {
    moved_up += same(at(22, x, 1), at(20, x, 0));
    moved_down += same(at(22, x, 5), at(20, x, 0));
  }
  EXPECT_EQ(moved_up + moved_down, 30);
  EXPECT_GT(moved_up, 0);
  EXPECT_GT(moved_down, 0);
}

TEST_F(PageOps, ScrollsRecomposeUncoveredStrips) {
  gfx::page_create(11, SW, SH, 1);
  // Page 11 is the background from which uncovered strips are restored; its single colour tells
  // them apart from the noise on page 0.
  gfx::grp_boxfill(11, 0, 0, SW, SH, gfx::colour_rgb(1, 2, 3));
  noise(0, 61);
  auto before = snapshot(0);
  const int stride = gfx::page_buffer(0)->stride;
  gfx::grp_scroll(0, 8, 0);
  for (int y = 0; y < SH; y += 7) {
    for (int x = 0; x < 8; x++) ASSERT_TRUE(same(at(0, x, y), {3, 2, 1}));
    for (int x = 8; x < SW; x++) {
      // After a move 8 pixels to the right, column x holds what column x - 8 held before.
      const uint8_t* o = before.data() + size_t(y) * stride + 3 * (x - 8);
      ASSERT_TRUE(same(at(0, x, y), {o[0], o[1], o[2]}));
    }
  }
  // The background origin shifts what is restored.
  gfx::grp_boxfill(11, 0, 0, 1, SH, gfx::colour_rgb(9, 9, 9));
  // Origin -1 puts column 0 of page 11 at screen column 1. The marked column therefore appears at
  // x = 1, and x = 2 shows the ordinary colour again.
  gfx::grp_bg_origin(-1, 0);
  gfx::grp_scroll(0, 0, -4);
  EXPECT_TRUE(same(at(0, 1, SH - 1), {9, 9, 9}));
  EXPECT_TRUE(same(at(0, 2, SH - 1), {3, 2, 1}));
  // A rectangle scroll moves only inside the rectangle.
  noise(0, 62);
  before = snapshot(0);
  // The rectangle covers rows 10-19. Moving it down by 3 leaves rows 13-19 with old content and
  // restores rows 10-12 from page 11; row 20 lies just outside and must not change.
  gfx::grp_scroll_rect(10, 10, 20, 10, 0, 3);
  for (int y = 13; y < 20; y++) {
    const uint8_t* o = before.data() + size_t(y - 3) * stride + 3 * 15;
    ASSERT_TRUE(same(at(0, 15, y), {o[0], o[1], o[2]}));
  }
  EXPECT_TRUE(same(at(0, 15, 11), {3, 2, 1}));
  const uint8_t* o = before.data() + size_t(20) * stride + 3 * 15;
  EXPECT_TRUE(same(at(0, 15, 20), {o[0], o[1], o[2]}));
  // Without a page 11 the strips become black.
  gfx::release_page(11);
  // Moving left by 2 uncovers the last two columns, which now have no background page behind them.
  gfx::grp_scroll(0, -2, 0);
  EXPECT_TRUE(same(at(0, SW - 1, 0), {0, 0, 0}));
}

// Extreme script values never read or write outside the pages (run under the sanitizers).
TEST_F(PageOps, ExtremeArgumentsStayInside) {
  gfx::page_create(20, 9, 7, 1);
  gfx::page_create(21, 9, 7, 0);
  gfx::page_create(22, 5, 3, 0);
  gfx::page_set_antidata(20, 22);   // a multiply page smaller than its picture
  gfx::page_create(23, 9, 7, 1);
  // Page 23 gets multiply data of its own size, so copies into it also run the code that combines
  // multiply bytes.
  gfx::page_set_antidata(23, 21);
  noise(20, 1);
  noise(21, 2);
  const int big = 0x7FFFFFFF, small = int(0x80000000u);
  // The values include both int limits, where adding a width or negating would overflow, and 8,
  // the last column of a 9-pixel page.
  const int vals[] = {small, -100000, -9, -1, 0, 1, 3, 8, 100000, big};
  for (int a : vals)
    for (int b : vals) {
      gfx::grp_boxfill(20, a, b, b, a, 0x123456);
      gfx::grp_boxfill_blend(21, a, 0, b, 5, 0x123456, a);
      gfx::grp_gradationV(20, 0, a, 4, b, 0, 0xFFFFFF);
      gfx::grpcopy(20, a, b, 5, 5, 23, b, a);
      gfx::grp_extcopy(20, a, 1, b, 4, 23, 2, b);
      gfx::grp_extcopy_level(21, 1, a, 4, b, 20, a, 1, b);
      gfx::grp_extcopy_trans(20, a, b, 9, 7, 0, 0, 0, a);
      gfx::grp_swap(20, a, b, 3, 3, 21, b, a);
      gfx::grp_modify_copy(20, a, b, b, a, 23, b, a, a, b);
      gfx::grp_modify_copy(21, 1, 1, 4, 4, 0, a, b, 30, 30);
      gfx::grp_rotate_copy(20, a, b, 23, b, a, 0, 0, 9, 7, a, b, a, 1000, b, a);
      gfx::grp_rotate_copy_center(21, 400, 300, 20, a, b, 9, 7, b, 1000, a, b, 1000, 0);
      gfx::grp_mawatte_copy(20, a, b, 9, 7, 23, b, a, 0, 0, a, b, a);
      gfx::grp_scroll(20, a, b);
      gfx::grp_scroll_rect(a, b, 20, 20, b, a);
      gfx::grp_point_set(21, a, b, a);
      gfx::grp_point_get(20, a, b);
    }
  EXPECT_EQ(gfx::update_lock_depth(), 0);
}
