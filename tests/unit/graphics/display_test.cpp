// The display buffer: update lock, change reports, blackout, scroll offset
// and the script's update bracket.
#include "data/env.h"
#include "gfx_fixture.h"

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
  report_change(gfx::page_buffer(0), &a);
  ASSERT_TRUE(dirty(&r));
  EXPECT_EQ(r.left, 3);
  EXPECT_EQ(r.top, 4);
  EXPECT_EQ(r.right, 13);
  EXPECT_EQ(r.bottom, 9);
  ui::FlushDirty();

  // A page other than page 0 never reaches the window.
  report_change(gfx::page_buffer(1), &a);
  EXPECT_FALSE(dirty());
  gfx::grp_boxfill(1, 0, 0, 8, 8, 0xFF);
  EXPECT_FALSE(dirty());
  gfx::grp_boxfill(0, 0, 0, 8, 8, 0xFF);
  EXPECT_TRUE(dirty());
  ui::FlushDirty();

  // Reports under the lock are lost, not deferred.
  gfx::lock_updates();
  gfx::lock_updates();
  report_change(nullptr, &a);
  gfx::unlock_updates();
  gfx::report_change(nullptr, nullptr);
  gfx::unlock_updates();
  EXPECT_FALSE(dirty());
  gfx::unlock_updates();
  gfx::unlock_updates();
  EXPECT_EQ(gfx::update_lock_depth(), 0);
  gfx::report_change(nullptr, nullptr);
  ASSERT_TRUE(dirty(&r));
  EXPECT_EQ(r.right, SW);
}

TEST_F(DisplayTest, UpdateBracket) {
  // An end without a begin leaves the lock at 0.
  gfx::grp_update_end();
  EXPECT_EQ(gfx::update_lock_depth(), 0);
  EXPECT_EQ(gfx::script_update_nesting(), 0);

  gfx::GRect a{0, 0, 4, 4};
  report_change(nullptr, &a);
  ASSERT_TRUE(dirty());
  gfx::grp_update_begin();   // IS_UPDATE defaults to 1: pending repaints are flushed first
  EXPECT_FALSE(dirty());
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
  gfx::display_reset();
  gfx::page_system_init();
  ui::FlushDirty();
  gfx::GRect a{0, 0, 4, 4};
  report_change(nullptr, &a);
  gfx::grp_update_begin();
  EXPECT_TRUE(dirty());
  gfx::grp_update_end();
}

TEST_F(DisplayTest, BlackoutBracketNests) {
  EXPECT_EQ(gfx::display_paint_mode(), 0);
  gfx::blackout_begin();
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
  ASSERT_TRUE(gfx::display_frame(&f));
  EXPECT_EQ(f.width, SW);
  EXPECT_EQ(f.bpp, 24);
  EXPECT_EQ(f.pixels, gfx::page_buffer(0)->pixels);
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
  gfx::release_page(30);
  EXPECT_FALSE(gfx::display_frame(&f));
  EXPECT_EQ(gfx::display_id(), gfx::VB_FREE_ID);

  int sx, sy;
  EXPECT_FALSE(gfx::display_scroll(&sx, &sy));
  gfx::set_scroll_offset(0, 5);
  EXPECT_TRUE(gfx::display_scroll(&sx, &sy));
  EXPECT_EQ(sy, 5);
  gfx::select_display(0);
  gfx::grp_scroll(-1, 3, 0);   // page -1 moves the display offset by (-dx, -dy)
  EXPECT_TRUE(gfx::display_scroll(&sx, &sy));
  EXPECT_EQ(sx, -3);
  EXPECT_EQ(sy, 5);
}

TEST_F(DisplayTest, InitScreenSize) {
  gfx::page_reset();
  gfx::display_init(720, 400);
  EXPECT_EQ(gfx::display_screen_width(), 720);
  EXPECT_EQ(gfx::display_screen_height(), 480);
  gfx::page_system_init();
  EXPECT_EQ(gfx::page_len_y(1), 480);
  EXPECT_EQ(gfx::display_paint_mode(), 0);
}
