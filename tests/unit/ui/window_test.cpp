// The window's hook tables, pump, idle counter, geometry and update region.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/display.h"
#include "platform/headless/headless.h"
#include "services/msgbox.h"
#include "window_fixture.h"

namespace {

// Drives the window layer from outside and checks what it leaves behind: tests register hooks or
// idle procedures, send messages through MainWndProc or PumpMessages, then compare call logs,
// counters and rectangles. Invalidation is observed through plat::begin_paint, which reports
// whether the window has a region to paint. The call log and the idle count are globals that
// outlive a test, so a test clears them before it relies on them.
std::vector<int> g_calls;
// Each N gives a separate function with its own address, so the table treats the instances as
// different hooks. Logging N lets a test read both the call count and the order from g_calls.
template <int N>
int32_t hook(uint32_t, uint32_t, int32_t) {
  g_calls.push_back(N);
  return 0;
}
// Claims the message by returning 1 after setting the result word. It does not log itself, so only
// the hooks registered beside it appear in g_calls.
int32_t claiming_hook(uint32_t, uint32_t, int32_t) {
  ui::SetWndResult(77);
  return 1;
}
int g_idle_runs = 0;
void idle() { ++g_idle_runs; }
template <int N>
void idle_n() {}

using WindowTest = WindowFixture;

TEST_F(WindowTest, HookRegisteredTwiceStaysOnceAndReturnsOne) {
  ui::window_reset();
  EXPECT_EQ(ui::AddWndPorc(hook<1>), 0);
  EXPECT_EQ(ui::AddWndPorc(hook<1>), 1);
  g_calls.clear();
  ui::MainWndProc(plat::WM_USER, 0, 0);
  EXPECT_EQ(g_calls, std::vector<int>({1}));
}

TEST_F(WindowTest, RemovingFromTheMiddleKeepsOrderWithoutHole) {
  ui::window_reset();
  ui::AddWndPorc(hook<1>);
  ui::AddWndPorc(hook<2>);
  ui::AddWndPorc(hook<3>);
  EXPECT_EQ(ui::DelWndPorc(hook<2>), 0);
  EXPECT_EQ(ui::DelWndPorc(hook<2>), 1);
  // The new hook must land behind hook 3. If removal had left a hole in the middle, reusing it
  // would log {1, 4, 3} instead of {1, 3, 4}.
  ui::AddWndPorc(hook<4>);
  g_calls.clear();
  ui::MainWndProc(plat::WM_USER, 0, 0);
  EXPECT_EQ(g_calls, std::vector<int>({1, 3, 4}));
}

TEST_F(WindowTest, EveryHookSeesAClaimedMessageAndTheResultWordIsReturned) {
  ui::window_reset();
  ui::AddWndPorc(claiming_hook);
  ui::AddWndPorc(hook<9>);
  g_calls.clear();
  EXPECT_EQ(ui::MainWndProc(plat::WM_USER, 0, 0), 77);
  EXPECT_EQ(g_calls, std::vector<int>({9}));
}

// Fills both tables with hook<100> to hook<179> for a count of 80. The offset of 100 keeps hook<1>
// out of the set, so its later refusal comes from the full table and not from the duplicate check,
// which also returns 1.
template <int... I>
void add_many(std::integer_sequence<int, I...>) {
  (ui::AddWndPorc(hook<I + 100>), ...);
  (ui::AddIdolPorc(idle_n<I + 100>), ...);
}

TEST_F(WindowTest, FullTablesShowTheOverflowBoxAndDropTheEntry) {
  // The fixture has already installed the mouse and keyboard hooks. Without the reset they would
  // take two of the 80 places.
  ui::window_reset();
  add_many(std::make_integer_sequence<int, 80>());
  testing::internal::CaptureStderr();
  EXPECT_EQ(ui::AddWndPorc(hook<1>), 1);
  EXPECT_EQ(ui::AddIdolPorc(idle), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("AddWndPorc OverFlow!!!"), std::string::npos) << err;
  EXPECT_NE(err.find("AddIdolPorc OverFlow!!!"), std::string::npos) << err;
  g_calls.clear();
  ui::MainWndProc(plat::WM_USER, 0, 0);
  EXPECT_EQ(g_calls.size(), 80u);
}

TEST_F(WindowTest, IdleProcsRunOnceAfter257EmptyPumpSteps) {
  ui::window_reset();
  g_idle_runs = 0;
  ui::AddIdolPorc(idle);
  // 256 empty steps only raise the counter to 256. The 257th runs the procedure and sets the
  // counter back to 0.
  for (int i = 0; i < 256; ++i) ui::PumpMessages();
  EXPECT_EQ(g_idle_runs, 0);
  EXPECT_EQ(ui::IdleCounter(), 256);
  ui::PumpMessages();
  EXPECT_EQ(g_idle_runs, 1);
  EXPECT_EQ(ui::IdleCounter(), 0);
  for (int i = 0; i < 100; ++i) ui::PumpMessages();
  // After 100 empty steps a step that finds a message puts the counter back to 0, so the idle
  // procedures need an unbroken run of empty steps.
  plat::post_message(plat::WM_USER + 1, 0, 0);
  ui::PumpMessages();
  EXPECT_EQ(ui::IdleCounter(), 0);
  // Removing an idle procedure clears its slot only.
  EXPECT_EQ(ui::DelIdolPorc(idle), 0);
  EXPECT_EQ(ui::DelIdolPorc(idle), 1);
}

TEST_F(WindowTest, GeometryRules) {
  struct Case { int w, h, want_h; };
  // The height is replaced only for 720x400, which becomes 480. 640x400 has the same height but
  // keeps it.
  for (Case c : {Case{640, 480, 480}, Case{720, 400, 480}, Case{800, 600, 600}, Case{640, 400, 400}}) {
    ui::window_set_geometry(c.w, c.h);
    EXPECT_EQ(ui::ScreenWidth(), c.w);
    EXPECT_EQ(ui::ScreenHeight(), c.want_h) << c.w << "x" << c.h;
  }
  ui::window_set_geometry(640, 400);
  EXPECT_TRUE(ui::ShortScreen());
  EXPECT_EQ(ui::LetterboxOffset(), 0);
  EXPECT_EQ(ui::EffectiveHeight(), 400);
  ui::SetFullScreenFlag(true);
  // The 400 lines are centred in 480: (480 - 400) / 2 = 40 blank lines above.
  EXPECT_EQ(ui::LetterboxOffset(), 40);
  EXPECT_EQ(ui::EffectiveHeight(), 480);
  ui::SetFullScreenFlag(false);
}

TEST_F(WindowTest, SmallNearbyRectanglesMergeFarOnesFlushFirst) {
  ui::SetMergeSlack(2000);
  plat::Rect a{10, 10, 20, 20}, b{22, 10, 32, 20};  // bounding box wastes 20 pixels
  ui::MarkDirty(&a);
  ui::MarkDirty(&b);
  plat::Rect r;
  int area = 0;
  ASSERT_TRUE(ui::DirtyRegion(&r, &area));
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.right, 32);
  // The area is that of the bounding box, 220, not the 200 pixels the two rectangles cover
  // together.
  EXPECT_EQ(area, 22 * 10);
  EXPECT_FALSE(plat::begin_paint(&r)) << "nothing is invalidated before the flush";

  // A box around both regions would be 600 x 400 = 240000 pixels against 320 marked, far beyond
  // the slack of 2000. The old region is therefore invalidated and the far one becomes the pending
  // region.
  plat::Rect far{600, 400, 610, 410};
  ui::MarkDirty(&far);
  ASSERT_TRUE(ui::DirtyRegion(&r, &area));
  EXPECT_EQ(r.left, 600);
  EXPECT_EQ(area, 100);
  ASSERT_TRUE(plat::begin_paint(&r)) << "the first region was invalidated";
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 10);
  EXPECT_EQ(r.bottom, 20) << "exactly the changed rows are invalidated";

  ui::FlushDirty();
  EXPECT_FALSE(ui::DirtyRegion(nullptr, nullptr));
}

TEST_F(WindowTest, NoRectangleMarksTheWholeScreen) {
  ui::MarkDirty(nullptr);
  plat::Rect r;
  int area = 0;
  ASSERT_TRUE(ui::DirtyRegion(&r, &area));
  EXPECT_EQ(r.right, 640);
  EXPECT_EQ(r.bottom, 480);
  EXPECT_EQ(area, 640 * 480);
}

TEST_F(WindowTest, RectanglesAreClippedToTheScreenBeforeTheyMerge) {
  ui::SetMergeSlack(2000);
  // Clipping has to come before any size arithmetic: the second rectangle is 4294967294 wide,
  // which does not fit in an int. A rectangle that only touches an edge, such as one starting at x
  // = 640, is empty after clipping and leaves nothing pending.
  struct Case { plat::Rect in; bool kept; plat::Rect want; int area; } cases[] = {
      {{0, 0, 640, 100000000}, true, {0, 0, 640, 480}, 640 * 480},
      {{-2147483647, -2147483647, 2147483647, 2147483647}, true, {0, 0, 640, 480}, 640 * 480},
      {{600, 470, 1 << 30, 1 << 30}, true, {600, 470, 640, 480}, 40 * 10},
      {{640, 0, 2147483647, 480}, false, {}, 0},
      {{-100, -100, 0, 480}, false, {}, 0},
  };
  for (const Case& c : cases) {
    // Empties the pending region first. Otherwise a case that should be dropped would still find
    // the region of the case before it.
    ui::FlushDirty();
    ui::MarkDirty(&c.in);
    plat::Rect r;
    int area = 0;
    ASSERT_EQ(ui::DirtyRegion(&r, &area), c.kept) << c.in.left << "," << c.in.top;
    if (!c.kept) continue;
    EXPECT_EQ(r.left, c.want.left);
    EXPECT_EQ(r.top, c.want.top);
    EXPECT_EQ(r.right, c.want.right);
    EXPECT_EQ(r.bottom, c.want.bottom);
    EXPECT_EQ(area, c.area);
  }
  ui::FlushDirty();
}

TEST_F(WindowTest, ZeroSlackNeverMergesDisjointRectangles) {
  ui::SetMergeSlack(0);
  plat::Rect a{0, 0, 10, 10}, b{10, 0, 20, 10};  // touching: the box has no waste
  ui::MarkDirty(&a);
  ui::MarkDirty(&b);
  plat::Rect r;
  ASSERT_TRUE(ui::DirtyRegion(&r, nullptr));
  EXPECT_EQ(r.left, 10) << "equal area is not less: the first was flushed";
}

TEST_F(WindowTest, CalibrationWithoutMeasurableCostAlwaysMerges) {
  // Headless time does not pass while drawing: both passes take 0 ms.
  gfx::display_calibrate_merge_slack();
  // This slack exceeds the whole screen of 640 x 480 = 307200 pixels, so no bounding box of
  // clipped rectangles can waste enough to prevent a merge.
  EXPECT_EQ(ui::MergeSlack(), 9999999);
}

TEST_F(WindowTest, QuitMessageIsTheOnlyWayOutOfThePump) {
  // The statement runs in a child process, so the exit does not end the test run. The 3 given to
  // post_quit must come back as the exit status.
  EXPECT_EXIT(
      {
        plat::post_quit(3);
        ui::PumpMessages();
      },
      ::testing::ExitedWithCode(3), "");
}

TEST_F(WindowTest, BoxesReleaseTheMouseButtonsAfterwards) {
  plat::Msg m;
  // Drains what set-up queued, so the comparison below sees only messages posted after this point.
  while (plat::peek_message(&m, true)) {}
  send(plat::WM_LBUTTONDOWN, 0, plat::make_lparam(30, 40));
  testing::internal::CaptureStderr();
  svc::MsgBoxInfo("hello");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("box: hello"), std::string::npos);
  std::vector<uint32_t> got;
  while (plat::peek_message(&m, true)) got.push_back(m.message);
  EXPECT_EQ(got, std::vector<uint32_t>({plat::WM_LBUTTONUP, plat::WM_RBUTTONUP, plat::WM_MBUTTONUP}));

  key_down(13);  // the keyboard was used last: nothing is posted
  testing::internal::CaptureStderr();
  EXPECT_TRUE(svc::MsgBoxOkCancel("sure?"));
  testing::internal::GetCapturedStderr();
  got.clear();
  while (plat::peek_message(&m, true))
    if (m.message < 0x1000) got.push_back(m.message);
  EXPECT_TRUE(got.empty());
}

TEST_F(WindowTest, PaintWithoutADisplayedPageIsWhite) {
  ui::window_startup();
  ui::MarkDirty(nullptr);
  ui::PumpMessages();
  int w = 0, h = 0;
  const uint8_t* rgb = nullptr;
  plat::headless::screen(&w, &h, &rgb);
  ASSERT_EQ(w, 640);
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb[0], 0xFF);
  // Index of the last byte of the picture at three bytes per pixel: (479 * 640 + 639) * 3 + 2 =
  // 921599. Together with byte 0 it checks opposite corners.
  EXPECT_EQ(rgb[(size_t(h - 1) * size_t(w) + size_t(w - 1)) * 3 + 2], 0xFF);
  EXPECT_FALSE(plat::begin_paint(nullptr)) << "the paint validated the window";
}

TEST_F(WindowTest, WrappedDisplayInvalidatesTheShiftedCopies) {
  gfx::set_scroll_offset(100, 50);
  plat::Rect r{0, 0, 10, 10};
  ui::MarkDirty(&r);
  ui::FlushDirty();
  plat::Rect got;
  ASSERT_TRUE(plat::begin_paint(&got));
  // Shifted by (-100, -50): only the copy moved by the page's width and height lands in the window.
  EXPECT_EQ(got.left, 540);
  // Across, 0 - 100 + 640 = 540 to 550; down, 0 - 50 + 480 = 430 to 440.
  EXPECT_EQ(got.right, 550);
  EXPECT_EQ(got.top, 430);
  EXPECT_EQ(got.bottom, 440);
  gfx::set_scroll_offset(0, 0);
}

}  // namespace
