// Pages and video buffers: records, default palette, lookups, limits and the
// page opcodes' errors.
#include "gfx_fixture.h"

using PageTest = GfxFixture;

// The tests start with page 0 as both display and drawing target and with page 1 present; later
// tests count on these two when they fill the page table or provoke errors.
TEST_F(PageTest, StartupPagesAndBufferLayout) {
  gfx::VideoBuffer* s = gfx::page_buffer(0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->width, SW);
  EXPECT_EQ(s->height, SH);
  EXPECT_EQ(s->is_display, 1);
  EXPECT_EQ(s->is_target, 1);
  EXPECT_EQ(gfx::display_buffer(), s);
  EXPECT_EQ(gfx::target_buffer(), s);
  ASSERT_NE(gfx::page_buffer(1), nullptr);
  EXPECT_EQ(gfx::page_check(0), 1);

  // Strides pad rows to 4 bytes; the header is a top-down BITMAPINFO.
  gfx::page_create(20, 5, 3, 1);
  gfx::page_create(21, 5, 3, 0);
  gfx::VideoBuffer* t = gfx::page_buffer(20);
  gfx::VideoBuffer* e = gfx::page_buffer(21);
  // Rows are rounded up to a multiple of 4: 5 pixels of 3 bytes make 15, padded to 16, and 5
  // pixels of 1 byte are padded to 8.
  EXPECT_EQ(t->stride, 16);
  EXPECT_EQ(e->stride, 8);
  EXPECT_EQ(t->palette, nullptr);
  EXPECT_EQ(e->palette, e->header + 40);
  EXPECT_EQ(e->palette_changed, 1);
  // The height is the signed 32-bit field at byte 8 of the header, and a negative value means the
  // top row is stored first. Byte 14 below is the low byte of the bit count.
  int32_t hh;
  memcpy(&hh, e->header + 8, 4);
  EXPECT_EQ(hh, -3);
  EXPECT_EQ(e->header[14], 8);
  EXPECT_EQ(t->header[14], 24);
  // New 8-bit pages are white (index 255), new 24-bit pages black.
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 5; x++) {
      EXPECT_EQ(*px(21, x, y), 255);
      // An 8-bit page is read through its palette, so index 255 comes back as the colour white,
      // not as the number 255.
      EXPECT_EQ(gfx::grp_point_get(21, x, y), 0xFFFFFF);
      EXPECT_EQ(gfx::grp_point_get(20, x, y), 0);
    }
  // page_check tells the depth as well as existence: 1 for a 24-bit page, 2 for an 8-bit page, 0
  // for a number without a page.
  EXPECT_EQ(gfx::page_check(20), 1);
  EXPECT_EQ(gfx::page_check(21), 2);
  EXPECT_EQ(gfx::page_check(22), 0);
  // Created pages are not selected.
  EXPECT_EQ(gfx::target_buffer(), s);
}

TEST_F(PageTest, DefaultPaletteAndNearestIndex) {
  uint8_t pal[1024];
  gfx::write_default_palette(pal);
  // Entry i: blue L6[i%6], red L6[(i/6)%6], green L7[(i/36)%7].
  EXPECT_EQ(pal[4 * 30 + 0], 0);
  // Entry 30 is pure red: 30 % 6 = 0 for blue, (30 / 6) % 6 = 5 for red, 30 / 36 = 0 for green.
  // Entry 37 gives blue step 1 (51), red step 0 and green step 1 (42).
  EXPECT_EQ(pal[4 * 30 + 2], 255);
  EXPECT_EQ(pal[4 * 30 + 1], 0);
  EXPECT_EQ(pal[4 * 37 + 0], 51);
  EXPECT_EQ(pal[4 * 37 + 1], 42);
  EXPECT_EQ(pal[4 * 37 + 2], 0);
  // The 6 * 6 * 7 colour cube ends at index 251, so these entries lie outside the formula above.
  for (int i = 252; i < 255; i++) EXPECT_EQ(pal[4 * i] + pal[4 * i + 1] + pal[4 * i + 2], 3 * 254);
  EXPECT_EQ(pal[4 * 255], 255);

  EXPECT_EQ(gfx::colour_rgb(255, 0, 0), 0x0000FF);
  EXPECT_EQ(gfx::nearest_palette_index(pal, gfx::colour_rgb(255, 0, 0)), 30);
  // A colour of 0x01000000 + n names palette index n directly and skips the search by distance.
  EXPECT_EQ(gfx::nearest_palette_index(pal, 0x01000000 + 3), 3);
  EXPECT_EQ(gfx::nearest_palette_index(pal, 0), 0);
  EXPECT_EQ(gfx::nearest_palette_index(pal, 0xFFFFFF), 251);   // the first white entry
  // Max-distance ties go to the smallest sum, then the lowest index.
  uint8_t p2[1024] = {};
  p2[4 * 1 + 1] = 10;   // d 10, sum 30
  p2[4 * 2 + 0] = 10;   // d 10, sum 10
  // The filler is up to 200 away and cannot win. Entries 0, 1 and 2 all have a largest channel
  // difference of 10, so the sums 20, 30 and 10 decide for entry 2.
  for (int i = 3; i < 256; i++) p2[4 * i] = p2[4 * i + 1] = p2[4 * i + 2] = 200;
  // Colour (r, g, b) = (10, 0, 10): entry 0 has d 10 and sum 20.
  EXPECT_EQ(gfx::nearest_palette_index(p2, gfx::colour_rgb(10, 0, 10)), 2);
  // A palette rewritten in place is not answered from the cache.
  gfx::page_create(30, 2, 2, 0);
  gfx::VideoBuffer* vb = gfx::page_buffer(30);
  EXPECT_EQ(gfx::nearest_palette_index(vb->palette, gfx::colour_rgb(255, 0, 0)), 30);
  // Entry 7 becomes pure red while the palette pointer and the colour asked for stay the same.
  // Both 7 and 30 now match exactly and the lower index wins; an answer remembered from the call
  // above would still be 30.
  vb->palette[4 * 7 + 2] = 255;
  vb->palette[4 * 7 + 0] = vb->palette[4 * 7 + 1] = 0;
  EXPECT_EQ(gfx::nearest_palette_index(vb->palette, gfx::colour_rgb(255, 0, 0)), 7);
}

TEST_F(PageTest, RecreateReleasesAndClearsMultiplyLinks) {
  gfx::page_create(40, 8, 8, 1);
  gfx::page_create(41, 8, 8, 0);
  gfx::page_set_antidata(40, 41);
  EXPECT_EQ(gfx::find_page(40)->multiply_page, 41);
  EXPECT_EQ(gfx::find_page(40)->has_attributes, 1);
  // Page 41 is made the target first, so that re-creating it tests two references at once: the
  // link from page 40 and the current target.
  gfx::select_target(41);
  gfx::page_create(41, 4, 4, 0);
  EXPECT_EQ(gfx::find_page(40)->multiply_page, -1);
  EXPECT_EQ(gfx::page_len_x(41), 4);
  // Re-creating the drawing target leaves no target.
  EXPECT_EQ(gfx::target_buffer(), nullptr);
  // select_target returns 0 on success and 1 for a missing page; the failed call leaves the
  // earlier target 41 in place.
  EXPECT_EQ(gfx::select_target(41), 0);
  EXPECT_EQ(gfx::select_target(777), 1);
  EXPECT_EQ(gfx::target_id(), 41);
}

TEST_F(PageTest, ReleaseRules) {
  gfx::page_create(5, 4, 4, 1);
  gfx::page_create(12, 4, 4, 1);
  gfx::page_release(5);
  // Page 5 survives page_release without an error, while page 12 is really freed.
  EXPECT_NE(gfx::find_page(5), nullptr);
  gfx::page_release(12);
  EXPECT_EQ(gfx::find_page(12), nullptr);
  gfx::page_release(12345);   // nonexistent: no error
  EXPECT_EQ(last_error(), "");
  gfx::page_release(0);
  EXPECT_EQ(last_error(), sj("page_release:ページ０を開放してます！"));
  EXPECT_NE(gfx::find_page(0), nullptr);

  gfx::page_create(999, 2, 2, 1);
  gfx::page_create(1000, 2, 2, 1);
  gfx::page_create(5000, 2, 2, 0);
  // The temporary range starts at 1000: page 999 stays, pages 1000 and 5000 go, and their video
  // buffers go with them.
  gfx::page_release_temporary();
  EXPECT_NE(gfx::find_page(999), nullptr);
  EXPECT_EQ(gfx::find_page(1000), nullptr);
  EXPECT_EQ(gfx::find_page(5000), nullptr);
  EXPECT_EQ(gfx::find_video_buffer(5000), nullptr);
}

TEST_F(PageTest, OpcodeErrorTexts) {
  struct Case {
    void (*run)();
    const char* text;
  } cases[] = {
      {[] { gfx::page_create(0, 10, 10, 1); }, "page_create:ページ０を作成してます！"},
      {[] { gfx::page_create(0, 0, 10, 1); }, "page_create:ページ０を作成してます！"},
      {[] { gfx::page_create(20, 0, 10, 1); }, "page_create : 大きさが０のページは作成出来ません！"},
      {[] { gfx::page_create(20, 10, 0, 1); }, "page_create : 大きさが０のページは作成出来ません！"},
      {[] { gfx::page_set_transparencyi(77, 0); }, "page_set_transparencyi:存在しないページが指定されました"},
      {[] { gfx::page_set_halftransparencyi(77, 0, 0, 50); }, "page_set_halftransparencyi:存在しないページが指定されました"},
      {[] { gfx::page_set_antidata(77, 0); }, "page_set_antidata : 存在しないページが指定されました(基本データ)"},
      {[] { gfx::page_set_antidata(0, 77); }, "page_set_antidata : 存在しないページが指定されました(乗算データ)"},
      {[] { gfx::page_set_antidata(0, 1); }, "page_set_antidata : 乗算データが８Bitでは有りません！"},
      {[] { gfx::page_len_x(77); }, "page_len_x:存在しないページが指定されました"},
      {[] { gfx::page_len_y(77); }, "page_len_y:存在しないページが指定されました"},
  };
  // The error is cleared before each case, so a call that stays silent cannot pass on the text of
  // the case before it. The second case shows that the page 0 check comes before the size check.
  for (const Case& c : cases) {
    gfx::gfx_clear_last_error();
    c.run();
    EXPECT_EQ(last_error(), sj(c.text)) << c.text;
  }
  EXPECT_EQ(gfx::find_page(20), nullptr);
}

TEST_F(PageTest, AttributeRules) {
  gfx::page_create(20, 4, 4, 1);
  gfx::page_create(21, 4, 4, 0);
  gfx::page_set_transparencyi(20, 5);   // 24-bit: silently nothing
  EXPECT_EQ(last_error(), "");
  EXPECT_EQ(gfx::find_page(20)->transparent, -1);
  EXPECT_EQ(gfx::find_page(20)->has_attributes, 0);
  // A half key of -1 means no key: the tint is stored, but has_attributes stays 0 until a real key
  // is set.
  gfx::page_set_halftransparencyi(21, -1, 0x123456, 40);
  EXPECT_EQ(gfx::find_page(21)->has_attributes, 0);
  EXPECT_EQ(gfx::find_page(21)->half_tint, 0x123456);
  gfx::page_set_halftransparencyi(21, 7, 0, 40);
  EXPECT_EQ(gfx::find_page(21)->has_attributes, 1);
  gfx::page_set_transparencyi(21, 0x01000002);
  EXPECT_EQ(gfx::find_page(21)->transparent, 0x01000002);
}

TEST_F(PageTest, TableLimits) {
  // 123 page records: 2 used at start-up.
  for (int i = 0; i < gfx::MAX_PAGE - 2; i++) ASSERT_TRUE(gfx::create_page(100 + i, 1, 1, 1));
  EXPECT_FALSE(gfx::create_page(5000, 1, 1, 1));
  EXPECT_EQ(last_error(), sj("CreateVIDPAGE: バッファオーバーフロー"));
  // Re-creating a number under a full table still works (the old record is freed first).
  gfx::gfx_clear_last_error();
  EXPECT_TRUE(gfx::create_page(100, 2, 2, 0));
  EXPECT_EQ(last_error(), "");
  int used = 0;
  // Each page owns one video buffer, so the used slots equal the page count even after page 100
  // was re-created.
  for (int i = 0; i < gfx::MAX_VIDEO_BUFFER; i++) used += gfx::video_buffer_slot(i)->id != gfx::VB_FREE_ID;
  EXPECT_EQ(used, gfx::MAX_PAGE);
  gfx::VideoBuffer* f = gfx::video_buffer_slot(gfx::MAX_VIDEO_BUFFER - 1);
  EXPECT_EQ(f->id, gfx::VB_FREE_ID);
  EXPECT_EQ(f->width, 640);
  EXPECT_EQ(f->stride, 1920);
  // Buffers without pages fill the remaining slots.
  for (int i = 0; i < gfx::MAX_VIDEO_BUFFER - gfx::MAX_PAGE; i++) gfx::create_video_buffer(2, 2, gfx::VB_TEMP_BASE + i, 0);
  EXPECT_NE(gfx::find_video_buffer(gfx::VB_TEMP_BASE + 4), nullptr);
  // Looking up the free id finds an unused slot if there is one, so null here proves that the
  // table is full.
  EXPECT_EQ(gfx::find_video_buffer(gfx::VB_FREE_ID), nullptr);   // no free slot left
}

TEST_F(PageTest, LookupCacheFollowsReleases) {
  gfx::create_video_buffer(4, 4, 0x7F000001, 0);
  for (int i = 0; i < 6; i++) gfx::create_video_buffer(2, 2, 500 + i, 1);
  // These lookups may be remembered; after the release below, id 503 must give null and then the
  // new buffer of width 3, not the old one of width 2.
  for (int i = 0; i < 6; i++) EXPECT_EQ(gfx::find_video_buffer(500 + i)->id, 500 + i);
  gfx::release_video_buffer(503);
  EXPECT_EQ(gfx::find_video_buffer(503), nullptr);
  gfx::create_video_buffer(3, 3, 503, 0);
  EXPECT_EQ(gfx::find_video_buffer(503)->width, 3);
}

TEST_F(PageTest, ContrastCurveAndFreeNumber) {
  uint8_t t[256];
  gfx::page_contrast_table(0, t);
  for (int i = 0; i < 256; i++) EXPECT_EQ(t[i], i);
  // The curve is (128 + level) * (i - 128) / 128 + 128, truncated toward zero and clamped to
  // 0-255. For i = 200 it gives 192 * 72 / 128 + 128 = 236.
  gfx::page_contrast_table(64, t);
  EXPECT_EQ(t[128], 128);
  EXPECT_EQ(t[0], 0);                 // 192 * -128 / 128 + 128 = -64 -> 0
  EXPECT_EQ(t[129], 129);             // trunc(192/128) = 1
  EXPECT_EQ(t[127], 127);             // trunc(-1.5) = -1
  EXPECT_EQ(t[200], 236);
  gfx::page_contrast_table(-64, t);
  EXPECT_EQ(t[0], 64);
  EXPECT_EQ(t[255], 191);             // 64 * 127 / 128 = 63.5 -> 63
  // The number returned starts a block of 16 unused page numbers, aligned to 16.
  int n = gfx::page_free_number();
  EXPECT_EQ(n % 16, 0);
  EXPECT_GE(n, 0x780000 * 16);
  for (int i = 0; i < 16; i++) EXPECT_EQ(gfx::find_page(n + i), nullptr);
}

