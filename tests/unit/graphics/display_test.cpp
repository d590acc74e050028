// The display buffer: update lock, change reports, blackout, scroll offset
// and the script's update bracket.
#include "data/env.h"
#include "gfx_fixture.h"
#include "platform/headless/headless.h"

struct DisplayTest : GfxFixture {
  void TearDown() override {
    env_reset();
    GfxFixture::TearDown();
  }
  static void load_env(const std::string& text) { env_load_bytes(text.data(), text.size(), true); }
};

TEST_F(DisplayTest, ReportsReachTheWindowOnlyForTheDisplayAndUnlocked) {
  plat::Rect r;
  GRect a{3, 4, 10, 5};
  report_change(page_buffer(0), &a);
  ASSERT_TRUE(dirty(&r));
  EXPECT_EQ(r.left, 3);
  EXPECT_EQ(r.top, 4);
  EXPECT_EQ(r.right, 13);
  EXPECT_EQ(r.bottom, 9);
  FlushDirty();

  // A page other than page 0 never reaches the window.
  report_change(page_buffer(1), &a);
  EXPECT_FALSE(dirty());
  grp_boxfill(1, 0, 0, 8, 8, 0xFF);
  EXPECT_FALSE(dirty());
  grp_boxfill(0, 0, 0, 8, 8, 0xFF);
  EXPECT_TRUE(dirty());
  FlushDirty();

  // Reports under the lock are lost, not deferred.
  lock_updates();
  lock_updates();
  report_change(nullptr, &a);
  unlock_updates();
  report_change(nullptr, nullptr);
  unlock_updates();
  EXPECT_FALSE(dirty());
  unlock_updates();
  unlock_updates();
  EXPECT_EQ(update_lock_depth(), 0);
  report_change(nullptr, nullptr);
  ASSERT_TRUE(dirty(&r));
  EXPECT_EQ(r.right, SW);
}

TEST_F(DisplayTest, ReportsAreClippedToTheDisplayedPage) {
  struct Case { GRect in; bool kept; plat::Rect want; } cases[] = {
      {{0, 0, 640, 100000000}, true, {0, 0, SW, SH}},
      {{-1000000000, -1000000000, 2147483647, 2147483647}, true, {0, 0, SW, SH}},
      {{-2147483647, -2147483647, 2147483647, 2147483647}, false, {}},   // ends at 0
      {{60, 40, 2147483647, 2147483647}, true, {60, 40, SW, SH}},
      {{2147483647, 2147483647, 2147483647, 2147483647}, false, {}},
      {{10, 10, -5, 4}, false, {}},
  };
  for (const Case& c : cases) {
    FlushDirty();
    report_change(nullptr, &c.in);
    plat::Rect r;
    ASSERT_EQ(dirty(&r), c.kept) << c.in.x << "," << c.in.y << " " << c.in.w << "x" << c.in.h;
    if (!c.kept) continue;
    EXPECT_EQ(r.left, c.want.left);
    EXPECT_EQ(r.top, c.want.top);
    EXPECT_EQ(r.right, c.want.right);
    EXPECT_EQ(r.bottom, c.want.bottom);
  }
  FlushDirty();
}

TEST_F(DisplayTest, UpdateBracket) {
  // An end without a begin leaves the lock at 0.
  grp_update_end();
  EXPECT_EQ(update_lock_depth(), 0);
  EXPECT_EQ(script_update_nesting(), 0);

  GRect a{0, 0, 4, 4};
  report_change(nullptr, &a);
  ASSERT_TRUE(dirty());
  grp_update_begin();   // IS_UPDATE defaults to 1: pending repaints are flushed first
  EXPECT_FALSE(dirty());
  EXPECT_EQ(update_lock_depth(), 1);
  EXPECT_EQ(script_update_nesting(), 1);
  // The sprite notification is held back while the bracket is open.
  notify_page_change(0, 0, 0, 4, 4);
  EXPECT_FALSE(dirty());
  grp_update_end();
  EXPECT_EQ(update_lock_depth(), 0);
  EXPECT_FALSE(dirty()) << "grp_update_end repaints nothing";
  grp_refresh(1, 2, 3, 4);
  EXPECT_FALSE(dirty()) << "grp_refresh paints at once";
}

TEST_F(DisplayTest, IsUpdateZeroKeepsPendingRepaints) {
  load_env("IS_UPDATE 0\r\n");
  display_reset_state();
  page_system_init();
  FlushDirty();
  GRect a{0, 0, 4, 4};
  report_change(nullptr, &a);
  grp_update_begin();
  EXPECT_TRUE(dirty());
  grp_update_end();
}

TEST_F(DisplayTest, BlackoutBracketNests) {
  EXPECT_EQ(display_paint_mode(), 0);
  blackout_begin();
  blackout_begin();
  EXPECT_EQ(display_paint_mode(), 2);
  EXPECT_EQ(update_lock_depth(), 1);
  blackout_end();
  EXPECT_EQ(display_paint_mode(), 2);
  blackout_end();
  EXPECT_EQ(display_paint_mode(), 0);
  EXPECT_EQ(update_lock_depth(), 0);
  blackout_end();
  EXPECT_EQ(update_lock_depth(), 0);
}

TEST_F(DisplayTest, SelectionFrameAndScroll) {
  plat::Frame f;
  ASSERT_TRUE(display_frame(&f));
  EXPECT_EQ(f.width, SW);
  EXPECT_EQ(f.bpp, 24);
  EXPECT_EQ(f.pixels, page_buffer(0)->pixels);
  EXPECT_EQ(select_display(4242), 1);
  EXPECT_EQ(display_id(), 0);
  page_create(30, 8, 8, 0);
  FlushDirty();
  EXPECT_EQ(select_display(30), 0);
  EXPECT_TRUE(dirty()) << "a new display is repainted whole";
  EXPECT_EQ(page_buffer(0)->is_display, 0);
  ASSERT_TRUE(display_frame(&f));
  EXPECT_EQ(f.bpp, 8);
  EXPECT_EQ(f.palette, page_buffer(30)->palette);
  release_page(30);
  EXPECT_FALSE(display_frame(&f));
  EXPECT_EQ(display_id(), VB_FREE_ID);

  int sx, sy;
  EXPECT_FALSE(display_scroll(&sx, &sy));
  set_scroll_offset(0, 5);
  EXPECT_TRUE(display_scroll(&sx, &sy));
  EXPECT_EQ(sy, 5);
  select_display(0);
  grp_scroll(-1, 3, 0);   // page -1 moves the display offset by (-dx, -dy)
  EXPECT_TRUE(display_scroll(&sx, &sy));
  EXPECT_EQ(sx, -3);
  EXPECT_EQ(sy, 5);
}

TEST_F(DisplayTest, InitScreenSize) {
  page_reset_state();
  display_init(720, 400);
  EXPECT_EQ(display_screen_width(), 720);
  EXPECT_EQ(display_screen_height(), 480);
  page_system_init();
  EXPECT_EQ(page_len_y(1), 480);
  EXPECT_EQ(display_paint_mode(), 0);
}

// What the window shows after paints (the headless screen), with the
// window's paint hook installed.
struct DisplayPaintTest : DisplayTest {
  void start_window(int w, int h) {
    load_env("SCREEN_WIDTH " + std::to_string(w) + "\r\nSCREEN_HEIGHT " + std::to_string(h) + "\r\n");
    window_startup();
    display_set_screen_size(w, h);
    page_system_init();
  }
  static void fill_memory(int page, uint32_t rgb) {
    VideoBuffer* vb = page_buffer(page);
    for (int y = 0; y < vb->height; y++)
      for (int x = 0; x < vb->width; x++) set24(page, x, y, uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16));
  }
  // Pixels of the client area (w x h) that differ from want(x, y); at most a few reported.
  static int differences(int w, int h, uint32_t (*want)(int, int)) {
    int sw = 0, sh = 0;
    const uint8_t* rgb = nullptr;
    plat::headless::screen(&sw, &sh, &rgb);
    if (!rgb || sw != w || sh != h) {
      ADD_FAILURE() << "screen " << sw << "x" << sh;
      return -1;
    }
    int bad = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        const uint8_t* p = rgb + (size_t(y) * w + x) * 3;
        const uint32_t got = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        if (got != want(x, y) && bad++ < 4) ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << got << " want " << want(x, y);
      }
    return bad;
  }
};

TEST_F(DisplayPaintTest, APaintCopiesTheReportedRectangleOnly) {
  start_window(SW, SH);
  fill_memory(0, 0x102030);
  report_change(nullptr, nullptr);
  flush_display();
  EXPECT_EQ(differences(SW, SH, [](int, int) { return 0x102030u; }), 0);
  // The whole page changes in memory; only a 4x3 rectangle is reported.
  fill_memory(0, 0xA0B0C0);
  GRect r{10, 12, 4, 3};
  report_change(nullptr, &r);
  flush_display();
  EXPECT_EQ(differences(SW, SH, [](int x, int y) { return x >= 10 && x < 14 && y >= 12 && y < 15 ? 0xA0B0C0u : 0x102030u; }),
            0);
}

TEST_F(DisplayPaintTest, FullScreenLetterboxedPicturePaintsBelowTheBar) {
  start_window(64, 400);
  SetFullScreenFlag(true);
  plat::window_set_client_size(64, 480);
  ASSERT_EQ(LetterboxOffset(), 40);
  fill_memory(0, 0x102030);
  report_change(nullptr, nullptr);
  flush_display();
  EXPECT_EQ(differences(64, 480, [](int, int y) { return y >= 40 && y < 440 ? 0x102030u : 0u; }), 0);
  fill_memory(0, 0xA0B0C0);
  GRect r{0, 0, 4, 4};
  report_change(nullptr, &r);
  flush_display();
  EXPECT_EQ(differences(64, 480,
                        [](int x, int y) {
                          return y >= 40 && y < 44 && x < 4 ? 0xA0B0C0u : y >= 40 && y < 440 ? 0x102030u : 0u;
                        }),
            0);
  SetFullScreenFlag(false);
}

TEST_F(DisplayPaintTest, TheScreenClearedInTheBlackoutIsShownAfterIt) {
  // The restart of the main loop: the picture of the last run is on the
  // screen, the screen page is cleared under the blackout bracket.
  start_window(SW, SH);
  fill_memory(0, 0x405060);
  report_change(nullptr, nullptr);
  flush_display();
  blackout_begin();
  page_fill(0, 0);
  blackout_end();
  flush_display();
  EXPECT_EQ(differences(SW, SH, [](int, int) { return 0u; }), 0);
}
