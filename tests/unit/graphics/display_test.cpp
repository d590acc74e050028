// The display buffer: update lock, change reports, blackout, scroll offset
// and the script's update bracket.
#include "data/env.h"
#include "gfx_fixture.h"
#include "platform/headless/headless.h"

// Runs each test on the pages set up by GfxFixture. TearDown drops the environment text first and
// then lets the base fixture clean up, so a setting loaded by one test, such as IS_UPDATE 0, is
// not left for the next.
struct DisplayTest : GfxFixture {
  void TearDown() override {
    res::env_reset();
    GfxFixture::TearDown();
  }
  static void load_env(const std::string& text) { res::env_load_bytes(text.data(), text.size(), true); }
};

TEST_F(DisplayTest, ReportsReachTheWindowOnlyForTheDisplayAndUnlocked) {
  plat::Rect r;
  gfx::GRect a{3, 4, 10, 5};
  gfx::report_change(gfx::page_buffer(0), &a);
  ASSERT_TRUE(dirty(&r));
  // GRect holds x, y, width and height, while plat::Rect holds edges with right and bottom
  // exclusive: 3 + 10 = 13 and 4 + 5 = 9.
  EXPECT_EQ(r.left, 3);
  EXPECT_EQ(r.top, 4);
  EXPECT_EQ(r.right, 13);
  EXPECT_EQ(r.bottom, 9);
  ui::FlushDirty();

  // A page other than page 0 never reaches the window.
  gfx::report_change(gfx::page_buffer(1), &a);
  EXPECT_FALSE(dirty());
  // Drawing calls report their own changes, so the same box on page 1 and on page 0 must differ
  // only in whether the window hears of it.
  gfx::grp_boxfill(1, 0, 0, 8, 8, 0xFF);
  EXPECT_FALSE(dirty());
  gfx::grp_boxfill(0, 0, 0, 8, 8, 0xFF);
  EXPECT_TRUE(dirty());
  ui::FlushDirty();

  // Reports under the lock are lost, not deferred.
  gfx::lock_updates();
  // The lock is a depth count. The first report below is made at depth 2 and the second at depth
  // 1, and both must be dropped. A null buffer stands for the displayed page and a null rectangle
  // for the whole of it.
  gfx::lock_updates();
  gfx::report_change(nullptr, &a);
  gfx::unlock_updates();
  gfx::report_change(nullptr, nullptr);
  gfx::unlock_updates();
  EXPECT_FALSE(dirty());
  // Two unlocks more than there were locks: the depth must stop at 0. If it went negative, the
  // next lock would fail to hold anything back.
  gfx::unlock_updates();
  gfx::unlock_updates();
  EXPECT_EQ(gfx::update_lock_depth(), 0);
  gfx::report_change(nullptr, nullptr);
  ASSERT_TRUE(dirty(&r));
  EXPECT_EQ(r.right, SW);
}

TEST_F(DisplayTest, ReportsAreClippedToTheDisplayedPage) {
  // The far edge is x + w, which leaves the 32-bit range for 60 + 2147483647, so the clipping must
  // not wrap. In the third case the edge is -2147483647 + 2147483647 = 0, and as the edge is
  // exclusive nothing of the page is covered. A negative width is dropped, not turned round.
  struct Case { gfx::GRect in; bool kept; plat::Rect want; } cases[] = {
      {{0, 0, 640, 100000000}, true, {0, 0, SW, SH}},
      {{-1000000000, -1000000000, 2147483647, 2147483647}, true, {0, 0, SW, SH}},
      {{-2147483647, -2147483647, 2147483647, 2147483647}, false, {}},   // ends at 0
      {{60, 40, 2147483647, 2147483647}, true, {60, 40, SW, SH}},
      {{2147483647, 2147483647, 2147483647, 2147483647}, false, {}},
      {{10, 10, -5, 4}, false, {}},
  };
  for (const Case& c : cases) {
    // Reports build up until they are flushed, so a rectangle left from the previous case would
    // hide a dropped one.
    ui::FlushDirty();
    gfx::report_change(nullptr, &c.in);
    plat::Rect r;
    ASSERT_EQ(dirty(&r), c.kept) << c.in.x << "," << c.in.y << " " << c.in.w << "x" << c.in.h;
    if (!c.kept) continue;
    EXPECT_EQ(r.left, c.want.left);
    EXPECT_EQ(r.top, c.want.top);
    EXPECT_EQ(r.right, c.want.right);
    EXPECT_EQ(r.bottom, c.want.bottom);
  }
  ui::FlushDirty();
}

TEST_F(DisplayTest, UpdateBracket) {
  // An end without a begin leaves the lock at 0.
  gfx::grp_update_end();
  EXPECT_EQ(gfx::update_lock_depth(), 0);
  EXPECT_EQ(gfx::script_update_nesting(), 0);

  gfx::GRect a{0, 0, 4, 4};
  gfx::report_change(nullptr, &a);
  ASSERT_TRUE(dirty());
  gfx::grp_update_begin();   // IS_UPDATE defaults to 1: pending repaints are flushed first
  EXPECT_FALSE(dirty());
  // The bracket holds one level of the update lock and counts its own nesting separately.
  EXPECT_EQ(gfx::update_lock_depth(), 1);
  EXPECT_EQ(gfx::script_update_nesting(), 1);
  // The sprite notification is held back while the bracket is open.
  gfx::notify_page_change(0, 0, 0, 4, 4);
  EXPECT_FALSE(dirty());
  gfx::grp_update_end();
  EXPECT_EQ(gfx::update_lock_depth(), 0);
  EXPECT_FALSE(dirty()) << "grp_update_end repaints nothing";
  gfx::grp_refresh(1, 2, 3, 4);
  EXPECT_FALSE(dirty()) << "grp_refresh paints at once";
}

TEST_F(DisplayTest, IsUpdateZeroKeepsPendingRepaints) {
  load_env("IS_UPDATE 0\r\n");
  // The setting is loaded before the display and the pages are set up again. The flush afterwards
  // leaves the report below as the only pending one.
  gfx::display_reset();
  gfx::page_system_init();
  ui::FlushDirty();
  gfx::GRect a{0, 0, 4, 4};
  gfx::report_change(nullptr, &a);
  gfx::grp_update_begin();
  // With the default setting the begin would have painted this rectangle and left nothing pending.
  EXPECT_TRUE(dirty());
  gfx::grp_update_end();
}

TEST_F(DisplayTest, BlackoutBracketNests) {
  EXPECT_EQ(gfx::display_paint_mode(), 0);
  gfx::blackout_begin();
  // Nested brackets share a single lock level: two begins give depth 1, and the mode stays 2 until
  // the outer end. The surplus end at the bottom must leave the depth at 0.
  gfx::blackout_begin();
  EXPECT_EQ(gfx::display_paint_mode(), 2);
  EXPECT_EQ(gfx::update_lock_depth(), 1);
  gfx::blackout_end();
  EXPECT_EQ(gfx::display_paint_mode(), 2);
  gfx::blackout_end();
  EXPECT_EQ(gfx::display_paint_mode(), 0);
  EXPECT_EQ(gfx::update_lock_depth(), 0);
  gfx::blackout_end();
  EXPECT_EQ(gfx::update_lock_depth(), 0);
}

TEST_F(DisplayTest, SelectionFrameAndScroll) {
  plat::Frame f;
  // The frame points straight at the memory of the displayed page, so no copy is made and the
  // pointer is good only as long as that page lives.
  ASSERT_TRUE(gfx::display_frame(&f));
  EXPECT_EQ(f.width, SW);
  EXPECT_EQ(f.bpp, 24);
  EXPECT_EQ(f.pixels, gfx::page_buffer(0)->pixels);
  // An unknown page gives 1 and leaves the current selection as it was.
  EXPECT_EQ(gfx::select_display(4242), 1);
  EXPECT_EQ(gfx::display_id(), 0);
  gfx::page_create(30, 8, 8, 0);
  ui::FlushDirty();
  EXPECT_EQ(gfx::select_display(30), 0);
  EXPECT_TRUE(dirty()) << "a new display is repainted whole";
  EXPECT_EQ(gfx::page_buffer(0)->is_display, 0);
  ASSERT_TRUE(gfx::display_frame(&f));
  EXPECT_EQ(f.bpp, 8);
  EXPECT_EQ(f.palette, gfx::page_buffer(30)->palette);
  // Releasing the displayed page leaves no display at all: there is no frame to paint until
  // another page is selected.
  gfx::release_page(30);
  EXPECT_FALSE(gfx::display_frame(&f));
  EXPECT_EQ(gfx::display_id(), gfx::VB_FREE_ID);

  int sx, sy;
  // The result tells whether an offset is in force, so it is false while the offset is still zero.
  EXPECT_FALSE(gfx::display_scroll(&sx, &sy));
  gfx::set_scroll_offset(0, 5);
  EXPECT_TRUE(gfx::display_scroll(&sx, &sy));
  EXPECT_EQ(sy, 5);
  // The offset belongs to the display and not to a page: the 5 set while nothing was displayed
  // survives this selection.
  gfx::select_display(0);
  gfx::grp_scroll(-1, 3, 0);   // page -1 moves the display offset by (-dx, -dy)
  EXPECT_TRUE(gfx::display_scroll(&sx, &sy));
  EXPECT_EQ(sx, -3);
  EXPECT_EQ(sy, 5);
}

TEST_F(DisplayTest, InitScreenSize) {
  gfx::page_reset();
  gfx::display_init(720, 400);
  // The width is taken as asked, but the height of 400 comes out as 480, and the pages made
  // afterwards have that height too.
  EXPECT_EQ(gfx::display_screen_width(), 720);
  EXPECT_EQ(gfx::display_screen_height(), 480);
  gfx::page_system_init();
  EXPECT_EQ(gfx::page_len_y(1), 480);
  EXPECT_EQ(gfx::display_paint_mode(), 0);
}

// What the window shows after paints (the headless screen), with the
// window's paint hook installed.
struct DisplayPaintTest : DisplayTest {
  // The size goes into the environment before the window starts, and to the display before the
  // pages are made, so that window and pages agree. Setting it directly also allows a height of
  // 400, which display_init turns into 480.
  void start_window(int w, int h) {
    load_env("SCREEN_WIDTH " + std::to_string(w) + "\r\nSCREEN_HEIGHT " + std::to_string(h) + "\r\n");
    ui::window_startup();
    gfx::display_set_screen_size(w, h);
    gfx::page_system_init();
  }
  // Writes the pixels without reporting them, so a test decides itself what gets painted. The
  // colour is 0xRRGGBB and the page stores blue first: 0x102030 becomes the bytes 30 20 10.
  static void fill_memory(int page, uint32_t rgb) {
    gfx::VideoBuffer* vb = gfx::page_buffer(page);
    for (int y = 0; y < vb->height; y++)
      for (int x = 0; x < vb->width; x++) set24(page, x, y, uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16));
  }
  // Pixels of the client area (w x h) that differ from want(x, y); at most a few reported.
  static int differences(int w, int h, uint32_t (*want)(int, int)) {
    int sw = 0, sh = 0;
    const uint8_t* rgb = nullptr;
    plat::headless::screen(&sw, &sh, &rgb);
    // A screen of the wrong size returns -1, which can't pass for "no differences", and the loops
    // below never index past its pixels.
    if (!rgb || sw != w || sh != h) {
      ADD_FAILURE() << "screen " << sw << "x" << sh;
      return -1;
    }
    int bad = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        const uint8_t* p = rgb + (size_t(y) * w + x) * 3;
        const uint32_t got = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        // The count goes on after the fourth message, so the result is the full number of
        // differences. The coordinates are printed before std::hex and stay decimal.
        if (got != want(x, y) && bad++ < 4) ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << got << " want " << want(x, y);
      }
    return bad;
  }
};

TEST_F(DisplayPaintTest, APaintCopiesTheReportedRectangleOnly) {
  start_window(SW, SH);
  fill_memory(0, 0x102030);
  gfx::report_change(nullptr, nullptr);
  gfx::flush_display();
  EXPECT_EQ(differences(SW, SH, [](int, int) { return 0x102030u; }), 0);
  // The whole page changes in memory; only a 4x3 rectangle is reported.
  fill_memory(0, 0xA0B0C0);
  gfx::GRect r{10, 12, 4, 3};
  gfx::report_change(nullptr, &r);
  gfx::flush_display();
  EXPECT_EQ(differences(SW, SH, [](int x, int y) { return x >= 10 && x < 14 && y >= 12 && y < 15 ? 0xA0B0C0u : 0x102030u; }),
            0);
}

TEST_F(DisplayPaintTest, FullScreenLetterboxedPicturePaintsBelowTheBar) {
  start_window(64, 400);
  ui::SetFullScreenFlag(true);
  plat::window_set_client_size(64, 480);
  // The picture is 400 rows high in a client area of 480, which leaves (480 - 400) / 2 = 40 rows
  // above and below it.
  ASSERT_EQ(ui::LetterboxOffset(), 40);
  fill_memory(0, 0x102030);
  gfx::report_change(nullptr, nullptr);
  gfx::flush_display();
  EXPECT_EQ(differences(64, 480, [](int, int y) { return y >= 40 && y < 440 ? 0x102030u : 0u; }), 0);
  fill_memory(0, 0xA0B0C0);
  // Reports are in page coordinates: page rows 0 to 3 must land on window rows 40 to 43, and the
  // bars must stay black.
  gfx::GRect r{0, 0, 4, 4};
  gfx::report_change(nullptr, &r);
  gfx::flush_display();
  EXPECT_EQ(differences(64, 480,
                        [](int x, int y) {
                          return y >= 40 && y < 44 && x < 4 ? 0xA0B0C0u : y >= 40 && y < 440 ? 0x102030u : 0u;
                        }),
            0);
  ui::SetFullScreenFlag(false);
}

TEST_F(DisplayPaintTest, TheScreenClearedInTheBlackoutIsShownAfterIt) {
  // The restart of the main loop: the picture of the last run is on the
  // screen, the screen page is cleared under the blackout bracket.
  start_window(SW, SH);
  fill_memory(0, 0x405060);
  gfx::report_change(nullptr, nullptr);
  gfx::flush_display();
  gfx::blackout_begin();
  // The bracket holds the update lock, so the report of this fill is lost. Nothing is reported by
  // hand afterwards, so the old picture would stay on the screen if leaving the bracket did not
  // bring a repaint.
  gfx::page_fill(0, 0);
  gfx::blackout_end();
  gfx::flush_display();
  EXPECT_EQ(differences(SW, SH, [](int, int) { return 0u; }), 0);
}
