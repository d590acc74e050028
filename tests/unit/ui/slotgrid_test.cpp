// The slot-screen grid: keyboard neighbours (a table of moves), the highlight
// swap between the screen page and the highlight page, mouse hover and
// clicks, cancel, default, the caller's decide procedure and aborts; and one
// whole grid_run played by scripted keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../graphics/gfx_fixture.h"
#include "shell/timer.h"
#include "shell/wait.h"
#include "ui/input.h"
#include "ui/slotgrid.h"
#include "ui_test_support.h"

namespace {

using namespace ui;
using uitest::click_at;
using uitest::keys;
using uitest::mouse_at;

// Ids 10 11 12 on the first row, 13 14 15 on the second; 10x10 buttons at
// (2 + 20 c, 2 + 20 r). Rows wrap left/right within themselves only at the
// ends given here; there is no neighbour above the first row.
GridTable six() {
  GridTable t;
  const int ids[6] = {10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 6; ++i) {
    GridButton& b = t.buttons[i];
    const int r = i / 3, c = i % 3;
    b.id = ids[i];
    b.x = 2 + 20 * c;
    b.y = 2 + 20 * r;
    b.w = b.h = 10;
    b.left_id = c > 0 ? ids[i - 1] : -1;
    b.right_id = c < 2 ? ids[i + 1] : -1;
    b.up_id = r > 0 ? ids[i - 3] : -1;
    b.down_id = r < 1 ? ids[i + 3] : ids[i - 3];   // the second row goes down to the first
  }
  t.first_id = 10;
  return t;
}

struct Driver {
  GridStep last;
  void record(const GridStep& s) { last = s; }
  void start(const GridTable& t, const InputSnapshot& in, int first = -1) {
    record(grid_start(t, gfx::PAGE_SCREEN, gfx::PAGE_TRANSITION, -1, 0, first, in));
  }
  void step(const InputSnapshot& in) {
    if (!last.finished) record(grid_step(in));
  }
  void start_keyboard(const GridTable& t, int first = -1) {
    start(t, keys(0), first);
    step(keys(0));
  }
  void start_mouse(const GridTable& t) {
    start(t, mouse_at(-50, -50));
    step(mouse_at(-50, -50));
  }
  void press(KeyBits k) {
    step(keys(k));
    step(keys(0));
  }
};

struct SlotGridTest : GfxFixture {
  void SetUp() override {
    GfxFixture::SetUp();
    slotgrid_reset();
    noise(gfx::PAGE_SCREEN, 1);
    noise(gfx::PAGE_TRANSITION, 2);
    highlights.clear();
  }
  void TearDown() override {
    slotgrid_reset();
    GfxFixture::TearDown();
  }
  static std::vector<int>& log() {
    static std::vector<int> l;
    return l;
  }
  std::vector<int>& highlights = log();
};

TEST_F(SlotGridTest, NeighbourMoves) {
  struct Case { const char* name; std::vector<int> excluded; int first; std::vector<KeyBits> moves; int32_t end; };
  const Case cases[] = {
      {"the first id", {}, -1, {}, 10},
      {"right", {}, -1, {KEY_RIGHT}, 11},
      {"right twice", {}, -1, {KEY_RIGHT, KEY_RIGHT}, 12},
      {"no neighbour at the right edge: stays", {}, -1, {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT}, 12},
      {"left", {}, 12, {KEY_LEFT}, 11},
      {"down", {}, -1, {KEY_DOWN}, 13},
      {"tab goes down", {}, 11, {KEY_TAB}, 14},
      {"down from the second row", {}, 14, {KEY_DOWN}, 11},
      {"up", {}, 15, {KEY_UP}, 12},
      {"backtab goes up", {}, 13, {KEY_BACKTAB}, 10},
      {"no neighbour above the first row", {}, 11, {KEY_UP}, 11},
      {"an excluded neighbour is passed over", {11}, -1, {KEY_RIGHT}, 12},
      {"an excluded first id follows its down chain", {10}, -1, {}, 13},
      {"a chain of excluded ids to the edge: stays", {11, 12}, -1, {KEY_RIGHT}, 10},
      {"an excluded neighbour whose chain comes back", {13}, 10, {KEY_DOWN}, 10},
      {"the first id given to the run", {}, 15, {KEY_LEFT}, 14},
  };
  for (const Case& c : cases) {
    slotgrid_reset();
    for (int id : c.excluded) grid_exclude(id);
    Driver d;
    d.start_keyboard(six(), c.first);
    for (KeyBits k : c.moves) d.press(k);
    EXPECT_EQ(grid_current(), c.end) << c.name;
    d.press(KEY_DECIDE);
    ASSERT_TRUE(d.last.finished) << c.name;
    EXPECT_EQ(d.last.result, c.end) << c.name;
  }
}

TEST_F(SlotGridTest, TheHighlightSwapIsItsOwnInverse) {
  const std::vector<uint8_t> screen = snapshot(gfx::PAGE_SCREEN), look = snapshot(gfx::PAGE_TRANSITION);
  GridTable t = six();
  Driver d;
  d.start_keyboard(t);
  ASSERT_TRUE(grid_highlight_shown());
  // Button 10 at (2, 2) shows the highlight page's pixels there.
  EXPECT_EQ(0, std::memcmp(px(gfx::PAGE_SCREEN, 2, 2), &look[2 * gfx::page_buffer(gfx::PAGE_TRANSITION)->stride + 2 * 3], 30));
  EXPECT_NE(snapshot(gfx::PAGE_SCREEN), screen);
  d.press(KEY_RIGHT);
  d.press(KEY_LEFT);
  d.press(KEY_DOWN);
  d.step(mouse_at(-50, -50));   // the mouse: the keyboard highlight stays until the pointer enters a button
  d.step(mouse_at(-50, -50));
  d.step(mouse_at(25, 5));      // button 11
  d.step(mouse_at(-50, -50));   // left: no highlight
  EXPECT_FALSE(grid_highlight_shown());
  EXPECT_EQ(snapshot(gfx::PAGE_SCREEN), screen) << "leaving a button restores the screen exactly";
  EXPECT_EQ(snapshot(gfx::PAGE_TRANSITION), look);
}

TEST_F(SlotGridTest, MouseHoverClickAndExcludedButtons) {
  grid_set_highlight_procs([](int id) { log().push_back(id); }, [] { log().push_back(-1); });
  grid_exclude(11);
  Driver d;
  d.start_mouse(six());
  d.step(mouse_at(5, 5));     // 10
  d.step(mouse_at(25, 5));    // 11 is excluded: no hot area, 10 is left
  d.step(mouse_at(45, 25));   // 15
  EXPECT_EQ(highlights, (std::vector<int>{10, -1, 15}));
  d.step(click_at(45, 25));
  ASSERT_TRUE(d.last.finished);
  EXPECT_EQ(d.last.result, 15);
}

TEST_F(SlotGridTest, CancelAndDefault) {
  // Each case starts in keyboard mode; a right click switches to the mouse.
  struct Case { const char* name; int cancel_enabled; std::vector<InputSnapshot> inputs; bool finished; };
  const Case cases[] = {
      {"Esc with cancel enabled", 1, {keys(KEY_CANCEL)}, true},
      {"Esc with cancel disabled", 0, {keys(KEY_CANCEL)}, false},
      {"right click beside the buttons", 1, {mouse_at(60, 45), click_at(60, 45, true)}, true},
      {"right click with cancel disabled", 0, {mouse_at(60, 45), click_at(60, 45, true)}, false},
  };
  for (const Case& c : cases) {
    slotgrid_reset();
    GridTable t = six();
    t.cancel_enabled = c.cancel_enabled;
    t.cancel_id = 99;
    Driver d;
    d.start_keyboard(t);
    for (const InputSnapshot& in : c.inputs) d.step(in);
    EXPECT_EQ(d.last.finished, c.finished) << c.name;
    EXPECT_EQ(grid_current(), c.finished ? 99 : 10) << c.name << ": the keyboard highlight stays";
    EXPECT_FALSE(grid_highlight_shown() && c.finished) << c.name;
  }
  // Deciding with nothing highlighted takes the default id, or is ignored.
  for (int enabled : {0, 1}) {
    slotgrid_reset();
    GridTable t = six();
    t.first_id = 77;   // no such button: nothing is highlighted
    t.default_enabled = enabled;
    t.default_id = 12;
    Driver d;
    d.start_keyboard(t);
    EXPECT_FALSE(grid_highlight_shown());
    d.step(keys(KEY_DECIDE));
    EXPECT_EQ(d.last.finished, enabled == 1);
    if (enabled) {
      EXPECT_EQ(d.last.result, 12);
    }
  }
  // A first id in a cycle of excluded ids highlights nothing.
  slotgrid_reset();
  grid_exclude(10);
  grid_exclude(13);
  Driver d;
  d.start_keyboard(six());
  EXPECT_FALSE(grid_highlight_shown());
  EXPECT_EQ(grid_current(), GRID_NONE);
}

TEST_F(SlotGridTest, TheDecideProcedureMayRefuse) {
  static int answers;
  answers = 0;
  GridProcs p;
  p.decide = [] { return answers++ == 0 ? 0 : 1; };
  grid_set_procs(p);
  Driver d;
  d.start_keyboard(six());
  for (int i = 0; i < 3; ++i) d.step(keys(KEY_DECIDE));
  d.step(keys(0));
  EXPECT_FALSE(d.last.finished) << "refused";
  EXPECT_EQ(answers, 1) << "asked once while the key was held";
  d.press(KEY_RIGHT);
  d.press(KEY_DECIDE);
  ASSERT_TRUE(d.last.finished);
  EXPECT_EQ(d.last.result, 11);
}

TEST_F(SlotGridTest, AbortOnlyWhenEnabled) {
  Driver d;
  d.start_keyboard(six());
  grid_abort(int32_t(0x800000FFu));
  d.step(keys(0));
  EXPECT_FALSE(d.last.finished);
  d.press(KEY_DECIDE);
  EXPECT_EQ(d.last.result, 10);

  slotgrid_reset();
  grid_enable_abort();
  Driver e;
  e.start_keyboard(six());
  grid_abort(int32_t(0x800000FCu));
  e.step(keys(0));
  ASSERT_TRUE(e.last.finished);
  EXPECT_EQ(e.last.result, int32_t(0x800000FCu));
}

TEST_F(SlotGridTest, TheOriginMovesTheButtonsAndTheirSwap) {
  const std::vector<uint8_t> look = snapshot(gfx::PAGE_TRANSITION);
  Driver d;
  d.record(grid_start(six(), gfx::PAGE_SCREEN, gfx::PAGE_TRANSITION, 30, 20, -1, mouse_at(-50, -50)));
  d.step(mouse_at(-50, -50));
  d.step(mouse_at(5, 5));       // where button 10 would be without the origin
  EXPECT_FALSE(grid_highlight_shown());
  d.step(mouse_at(35, 25));     // button 10 at (32, 22)
  EXPECT_EQ(grid_current(), 10);
  EXPECT_EQ(0, std::memcmp(px(gfx::PAGE_SCREEN, 32, 22), &look[22 * gfx::page_buffer(gfx::PAGE_TRANSITION)->stride + 32 * 3], 30));
}

// ---- The whole run with scripted keys -----------------------------------------------

TEST(SlotGridRunTest, KeysChooseThroughTheWholeLoop) {
  // Menus and the grid read held keys: each key is held for 50 ms.
  uitest::start_scripted_window("100 keydown Right\n150 keyup Right\n200 keydown Down\n250 keyup Down\n"
                                "300 keydown Enter\n350 keyup Enter\n",
                                64, 48);
  SetInputSource(0);
  gfx::display_set_screen_size(64, 48);
  gfx::page_system_init();
  slotgrid_reset();
  // Should the keys not arrive, the run ends at 5 s instead of waiting for ever.
  GridProcs p;
  static bool waiting;
  waiting = false;
  p.idle = [] {
    waiting = shell::player_waiting();
    shell::tick_sleep(10);
    if (plat::ticks_ms() > 5000) grid_abort(-7);
  };
  grid_set_procs(p);
  grid_enable_abort();
  EXPECT_EQ(grid_run(six(), gfx::PAGE_SCREEN, gfx::PAGE_TRANSITION, -1, 0, -1), 14);
  EXPECT_LT(plat::ticks_ms(), 1000u);
  EXPECT_FALSE(grid_running());
  EXPECT_TRUE(waiting) << "the slot screen waits for the player";
  EXPECT_FALSE(shell::player_waiting());
  app::engine_reset_for_tests();
  plat::shutdown();
}

}  // namespace
