// The selection runtime driven by input snapshots: hover and click, keyboard
// moves in list order and by the key-move table, hot keys, default and cancel
// items, the time-out, items that cannot be chosen, and the assembly of a
// showing's table from a block's items (conditions, item numbers, the 64-item
// limit, the first-item rules).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/selection.h"
#include "ui_test_support.h"

namespace {

using namespace ui;
using uitest::click_at;
using uitest::keys;
using uitest::mouse_at;

// Items 0..n-1 in a column: (0, 30 i, 100, 20).
MenuTable column(int n) {
  // Item i covers y from 30 i to 30 i + 19, which leaves gaps of ten pixels: y 35 is on item 1, y
  // 25 on no item, y 65 on item 2. The tests pick their points from this.
  MenuTable t;
  t.count = n;
  for (int i = 0; i < n; ++i) t.items[i] = MenuItem{0, 30 * i, 100, 20, 0};
  return t;
}

// The same column with the given widths and tags.
MenuTable column(const std::vector<int>& w, const std::vector<int>& tags) {
  // Both vectors must have the same length, since tags is indexed by the positions of w.
  MenuTable t = column(int(w.size()));
  for (size_t i = 0; i < w.size(); ++i) {
    t.items[i].w = w[i];
    t.items[i].tag = tags[i];
  }
  return t;
}

// Records the item-on / item-off events as "+i" / "-i".
struct Driver {
  // Collects the events of the whole run, so that one string shows both which items were drawn and
  // in what order: "+1 -1 +2" is item 1 on, item 1 off, item 2 on.
  std::string trace;
  MenuStep last;
  void record(const MenuStep& s) {
    for (int i = 0; i < s.event_count; ++i) {
      if (!trace.empty()) trace += ' ';
      trace += (s.events[i].kind == MenuEventKind::item_on ? '+' : '-') + std::to_string(s.events[i].index);
    }
    last = s;
  }
  void start(const MenuTable& t, int initial, const InputSnapshot& in) { record(menu_start(t, initial, in)); }
  void step(const InputSnapshot& in) {
    // Does nothing once the run has finished, so the result stays readable and a press whose first
    // half already decided may still send its release.
    if (!last.finished) record(menu_step(in));
  }
  // A run in keyboard mode with its start item highlighted.
  void start_keyboard(const MenuTable& t, int initial = 0) {
    // The run starts with no key held, and the extra step gets it to the point where the start
    // item is highlighted. The trace therefore begins with "+0" for item 0.
    start(t, initial, keys(0));
    step(keys(0));
  }
  // A run in mouse mode past its release wait.
  void start_mouse(const MenuTable& t) {
    // (-50, -50) is beside the items, so the trace is still empty when the test sends its own
    // input.
    start(t, 0, mouse_at(-50, -50));
    step(mouse_at(-50, -50));
  }
  // One press and its release.
  void press(KeyBits k, uint32_t now = 0) {
    // The release matters: a key that stays down moves the highlight once, so two presses without
    // a gap would count as one.
    step(keys(k, now));
    step(keys(0, now));
  }
  bool finished() const { return last.finished; }
  // Has a meaning only when finished() is true.
  int32_t result() const { return last.result; }
};

struct SelectionTest : ::testing::Test {
  // The runs, hot keys, key moves and time-out live in the runtime and not in the Driver, so they
  // are cleared on both sides of a test, also when it stops in the middle of a run.
  void SetUp() override { selection_reset(); }
  void TearDown() override { selection_reset(); }
};

TEST_F(SelectionTest, MouseHoverHighlightsAndAClickDecides) {
  Driver d;
  d.start(column(3), 0, mouse_at(-50, -50));
  EXPECT_TRUE(d.last.post_button_ups) << "a run in mouse mode posts button-ups first";
  d.step(mouse_at(-50, -50));
  d.step(mouse_at(10, 35));      // item 1
  d.step(mouse_at(10, 36));      // still item 1: no events
  d.step(mouse_at(10, 25));      // between the items
  d.step(mouse_at(10, 65));      // item 2
  EXPECT_FALSE(d.finished());
  d.step(click_at(10, 65));
  // Moving within item 1 adds nothing, and the gap at y 25 switches it off with no new item. The
  // click decides on item 2 and leaves it highlighted, so there is no "-2".
  EXPECT_EQ(d.trace, "+1 -1 +2");
  ASSERT_TRUE(d.finished());
  EXPECT_EQ(d.result(), 2);
  EXPECT_EQ(d.last.last, 2);
  EXPECT_TRUE(d.last.reset_vbuttons);
  EXPECT_FALSE(menu_running());
}

TEST_F(SelectionTest, TheRunWaitsForTheReleaseOfTheInputThatOpenedIt) {
  Driver d;
  InputSnapshot held = click_at(10, 5);
  // The snapshot has a click on item 0 as well as the held button. Neither may count while the run
  // waits for the release.
  held.mouse.left = 1;
  held.any_held = true;
  d.start(column(2), 0, held);
  d.step(held);
  d.step(held);
  EXPECT_TRUE(d.last.waiting_release);
  EXPECT_EQ(d.trace, "");
  d.step(mouse_at(10, 5));    // released
  // The release alone does not highlight. It takes a further step with the pointer on item 0 to do
  // so, and still nothing is chosen.
  d.step(mouse_at(10, 5));
  EXPECT_EQ(d.trace, "+0");
  EXPECT_FALSE(d.finished()) << "the press that opened the menu does not choose";
}

TEST_F(SelectionTest, KeyboardMovesInListOrder) {
  // The moves are pressed one after the other from the start item, and end is the index that a
  // following decide key returns.
  struct Case { const char* name; std::vector<int> w; std::vector<int> tag; int initial; std::vector<KeyBits> moves; int end; };
  const Case cases[] = {
      {"down", {100, 100, 100}, {0, 0, 0}, 0, {KEY_DOWN}, 1},
      {"down wraps to the first", {100, 100, 100}, {0, 0, 0}, 0, {KEY_DOWN, KEY_DOWN, KEY_DOWN}, 0},
      {"up wraps to the last", {100, 100, 100}, {0, 0, 0}, 0, {KEY_UP}, 2},
      {"tab and right go forward", {100, 100, 100}, {0, 0, 0}, 0, {KEY_TAB, KEY_RIGHT}, 2},
      {"backtab and left go back", {100, 100, 100}, {0, 0, 0}, 2, {KEY_BACKTAB, KEY_LEFT}, 0},
      {"w below 1 is skipped", {100, 0, 100}, {0, 0, 0}, 0, {KEY_DOWN}, 2},
      {"negative w is skipped", {100, -1, -1, 100}, {0, 0, 0, 0}, 3, {KEY_UP}, 0},
      {"a start item that cannot be chosen gives way to the next", {0, 100, 100}, {0, 0, 0}, 0, {}, 1},
      {"a start index beyond the items", {100, 100}, {0, 0}, 7, {}, 0},
      {"items sharing the tag are skipped as one", {100, 100, 100, 100}, {5, 5, 5, 0}, 0, {KEY_DOWN}, 3},
      {"two keys at once do nothing", {100, 100, 100}, {0, 0, 0}, 0, {KEY_DOWN | KEY_LEFT}, 0},
      {"a single item stays", {100}, {0}, 0, {KEY_DOWN}, 0},
  };
  for (const Case& c : cases) {
    selection_reset();
    // Tag 0 does not group items: the rows with tags 0, 0, 0 move one item at a time, while with
    // tags 5, 5, 5, 0 one Down goes from item 0 straight to item 3.
    const MenuTable t = column(c.w, c.tag);
    Driver d;
    d.start_keyboard(t, c.initial);
    for (KeyBits k : c.moves) d.press(k);
    // Turns the highlight into a result, so the end position is checked without looking at the
    // trace.
    d.press(KEY_DECIDE);
    ASSERT_TRUE(d.finished()) << c.name;
    EXPECT_EQ(d.result(), c.end) << c.name;
  }
}

TEST_F(SelectionTest, HoldingAKeyMovesOnce) {
  Driver d;
  d.start_keyboard(column(4));
  // Five steps with the key down make one move, from item 0 to item 1, and no repeat.
  for (int i = 0; i < 5; ++i) d.step(keys(KEY_DOWN));
  d.step(keys(0));
  EXPECT_EQ(d.trace, "+0 -0 +1");
}

TEST_F(SelectionTest, KeyMoveTable) {
  // Tags, not indices, in the operand order of gramenu_set_keymove. A 0 means that the entry has
  // no rule for that direction.
  struct Move { int tag, up, down, left, right; };
  struct Case { const char* name; std::vector<int> tags; std::vector<int> w; std::vector<Move> moves; int from; KeyBits key; int to; };
  const Case cases[] = {
      {"rule down", {1, 2, 3}, {100, 100, 100}, {{1, 0, 3, 0, 0}, {3, 1, 0, 0, 0}}, 0, KEY_DOWN, 2},
      {"rule up", {1, 2, 3}, {100, 100, 100}, {{1, 0, 3, 0, 0}, {3, 1, 0, 0, 0}}, 2, KEY_UP, 0},
      {"no entry: the next index", {1, 2, 3}, {100, 100, 100}, {{1, 0, 3, 0, 0}, {3, 1, 0, 0, 0}}, 1, KEY_DOWN, 2},
      {"no rule for the direction: list order", {1, 2, 3}, {100, 100, 100}, {{1, 0, 3, 0, 0}}, 0, KEY_UP, 2},
      {"left and right", {10, 20, 30}, {100, 100, 100}, {{10, 0, 0, 30, 20}}, 0, KEY_LEFT, 2},
      {"tab follows right", {10, 20, 30}, {100, 100, 100}, {{10, 0, 0, 30, 20}}, 0, KEY_TAB, 1},
      {"a missing target tag goes on from its entry", {1, 2, 3}, {100, 100, 100}, {{1, 0, 7, 0, 0}, {7, 0, 3, 0, 0}}, 0, KEY_DOWN, 2},
      {"a target that cannot be chosen goes on from its entry", {1, 2, 3}, {100, 0, 100}, {{1, 0, 2, 0, 0}, {2, 0, 3, 0, 0}}, 0, KEY_DOWN, 2},
      {"the first item with the tag", {1, 4, 4}, {100, 100, 100}, {{1, 0, 4, 0, 0}}, 0, KEY_DOWN, 1},
      {"a cycle of missing tags ends in list order", {1, 2, 3}, {100, 100, 100}, {{1, 0, 8, 0, 0}, {8, 0, 9, 0, 0}, {9, 0, 8, 0, 0}}, 0, KEY_DOWN, 1},
      {"tag 0 carries no moves", {0, 2, 3}, {100, 100, 100}, {{0, 0, 3, 0, 0}}, 0, KEY_DOWN, 1},
  };
  for (const Case& c : cases) {
    // Also drops the key moves of the previous row, which would mix with the new ones.
    selection_reset();
    const MenuTable t = column(c.w, c.tags);
    // Entries must be made before the start, since the run that starts takes them. Where tag 1
    // leads down to 7 and no item has tag 7, the search goes on with the entry for 7, whose down
    // rule names 3, which is index 2. The entries 8 and 9 point at each other, so that search has
    // to stop and use list order, index 1.
    for (const Move& m : c.moves) ASSERT_TRUE(gramenu_set_keymove(m.tag, m.up, m.down, m.left, m.right));
    Driver d;
    d.start_keyboard(t, c.from);
    d.press(c.key);
    d.press(KEY_DECIDE);
    ASSERT_TRUE(d.finished()) << c.name;
    EXPECT_EQ(d.result(), c.to) << c.name;
  }
}

// With the rule, Down goes from item 0 to the item with tag 3, index 2. The second run uses the
// same table without a new rule and moves to index 1.
TEST_F(SelectionTest, KeyMovesAreConsumedByOneRun) {
  MenuTable t = column(3);
  t.items[0].tag = 1;
  t.items[2].tag = 3;
  gramenu_set_keymove(1, 0, 3, 0, 0);
  Driver first;
  first.start_keyboard(t);
  first.press(KEY_DOWN);
  first.press(KEY_DECIDE);
  EXPECT_EQ(first.result(), 2);
  Driver second;
  second.start_keyboard(t);
  second.press(KEY_DOWN);
  second.press(KEY_DECIDE);
  EXPECT_EQ(second.result(), 1) << "the next run has no key moves unless its set-up makes them again";
}

TEST_F(SelectionTest, TheSixtyFifthKeyMoveIsReportedAndDropped) {
  uitest::ReportCatcher catcher;
  // MENU_MAX_KEYMOVES entries fit without a report. The next call returns false and reports, and
  // the caller need not do so itself.
  for (int i = 1; i <= MENU_MAX_KEYMOVES; ++i) ASSERT_TRUE(gramenu_set_keymove(i, 0, 0, 0, 0));
  EXPECT_TRUE(catcher.messages().empty());
  EXPECT_FALSE(gramenu_set_keymove(65, 0, 0, 0, 0));
  EXPECT_EQ(catcher.messages(), std::vector<std::string>{"gramenu_set_keymove: 設定数が多すぎ"});
}

TEST_F(SelectionTest, HotKeys) {
  struct Case { const char* name; bool keyboard; std::vector<int> w; int key_item; int32_t result; const char* trace; };
  const Case cases[] = {
      {"mouse mode: highlight and decide", false, {100, 100, 100}, 1, 1, "+1"},
      {"keyboard mode: the highlight moves first", true, {100, 100, 100}, 2, 2, "+0 -0 +2"},
      {"the highlighted item itself", true, {100, 100, 100}, 0, 0, "+0"},
      {"an item that cannot be chosen", true, {100, 0, 100}, 1, MENU_NONE, "+0"},
  };
  for (const Case& c : cases) {
    selection_reset();
    const MenuTable t = column(c.w, std::vector<int>(c.w.size(), 0));
    // A second hot key on item 0 makes sure that the lookup goes by the key and does not simply
    // take the first entry.
    ASSERT_TRUE(menu_add_hotkey('A', 0));
    ASSERT_TRUE(menu_add_hotkey('B', c.key_item));
    Driver d;
    if (c.keyboard) d.start_keyboard(t);
    else d.start_mouse(t);
    EXPECT_FALSE(menu_hotkey('C')) << c.name;
    // True says that the key is registered and a run is there to take it, not that the item can be
    // chosen: the last row, with width 0, also returns true.
    EXPECT_TRUE(menu_hotkey('B')) << c.name;
    // The hot key takes effect at the next step, even though that snapshot holds no input. In
    // keyboard mode the old highlight goes off first, which gives "+0 -0 +2".
    d.step(c.keyboard ? keys(0) : mouse_at(-50, -50));
    EXPECT_EQ(d.trace, c.trace) << c.name;
    // An unfinished run is compared as MENU_NONE, so one column covers both outcomes.
    EXPECT_EQ(d.finished() ? d.result() : MENU_NONE, c.result) << c.name;
    if (!d.finished()) {
      // The row whose item cannot be chosen leaves its run open. It has to end here, or the check
      // after the loop would find a menu running.
      menu_abort(0);
      d.step(keys(0));
    }
  }
  EXPECT_FALSE(menu_hotkey('B')) << "no menu runs";
}

TEST_F(SelectionTest, DecideWithNothingHighlighted) {
  struct Case { const char* name; int default_enabled, default_item, w1; bool finished; int32_t result; const char* trace; };
  const Case cases[] = {
      {"no default: the menu keeps waiting", 0, 0, 100, false, 0, ""},
      {"the default item", 1, 1, 100, true, 1, "+1"},
      {"a default that cannot be chosen is not taken", 1, 1, 0, false, 0, ""},
  };
  for (const Case& c : cases) {
    selection_reset();
    MenuTable t = column(3);
    t.default_enabled = c.default_enabled;
    t.default_item = c.default_item;
    // A width of 0 makes item 1 unavailable as the default, and the click is then ignored as if
    // there were none.
    t.items[1].w = c.w1;
    Driver d;
    d.start_mouse(t);
    d.step(click_at(500, 500));   // beside every item: the global click
    EXPECT_EQ(d.finished(), c.finished) << c.name;
    if (c.finished) {
      EXPECT_EQ(d.result(), c.result) << c.name;
    }
    // The default item is drawn highlighted before it is returned, so the script sees an on event
    // for what was chosen.
    EXPECT_EQ(d.trace, c.trace) << c.name;
  }
}

TEST_F(SelectionTest, Cancel) {
  // The value is either an index among the items or the code MENU_RCLICK.
  struct Case { const char* name; bool keyboard; int enabled; int32_t value; bool finished; int32_t result; const char* trace; };
  const Case cases[] = {
      {"Esc chooses the cancel item", true, 1, 2, true, 2, "+0 -0 +2"},
      {"Esc without a cancel item does nothing", true, 0, 2, false, 0, "+0"},
      {"the right-click menu code", true, 1, MENU_RCLICK, true, MENU_RCLICK, "+0 -0"},
      {"right click chooses the cancel item", false, 1, 1, true, 1, "+1"},
      {"right click without a cancel item does nothing", false, 0, 1, false, 0, ""},
  };
  for (const Case& c : cases) {
    selection_reset();
    MenuTable t = column(3);
    t.cancel_enabled = c.enabled;
    // With index 2 the highlight moves there before the run ends ("+0 -0 +2"). MENU_RCLICK stands
    // for no item, so the old highlight just goes off ("+0 -0").
    t.cancel_value = c.value;
    Driver d;
    if (c.keyboard) {
      d.start_keyboard(t);
      d.step(keys(KEY_CANCEL));
    } else {
      d.start_mouse(t);
      // Beside the items, so the right click has to work wherever the pointer is.
      d.step(click_at(500, 500, true));
    }
    EXPECT_EQ(d.finished(), c.finished) << c.name;
    if (c.finished) {
      EXPECT_EQ(d.result(), c.result) << c.name;
    }
    EXPECT_EQ(d.trace, c.trace) << c.name;
  }
}

TEST_F(SelectionTest, BothButtonsAtOnceDecide) {
  MenuTable t = column(3);
  t.default_enabled = 1;
  t.default_item = 0;
  t.cancel_enabled = 1;
  t.cancel_value = 2;
  Driver d;
  d.start_mouse(t);
  InputSnapshot both = click_at(500, 500);
  // The same snapshot now has both clicks. The left one wins and gives the default item 0, and the
  // cancel item 2 is neither returned nor drawn.
  both.mouse.right_click = 1;
  d.step(both);
  EXPECT_EQ(d.result(), 0);
  EXPECT_EQ(d.trace, "+0") << "no second item is drawn highlighted";
}

TEST_F(SelectionTest, TimeOut) {
  // not_yet is the last millisecond at which the run must still be open, and fires the first at
  // which it must have ended.
  struct Case { const char* name; int ms; uint32_t change_at; uint32_t not_yet; uint32_t fires; };
  const Case cases[] = {
      {"no highlight change", 1000, 0, 999, 1000},
      {"a highlight change restarts the period", 1000, 600, 1599, 1600},
      {"0 means 60 seconds", 0, 0, 59999, 60000},
  };
  for (const Case& c : cases) {
    selection_reset();
    menu_set_timeout(c.ms);
    Driver d;
    d.start(column(3), 0, mouse_at(-50, 5, 0));
    d.step(mouse_at(-50, 5, 0));
    d.step(mouse_at(-50, 5, 10));
    int x = -50;   // beside the items
    if (c.change_at) {
      x = 10;      // onto item 0
      // Moving onto item 0 at 600 changes the highlight and restarts the period: 600 + 1000 =
      // 1600. The pointer then stays there, since leaving the item would be another change.
      d.step(mouse_at(x, 5, c.change_at));
    }
    // One millisecond early. The step below has exactly the limit, so reaching it is enough and
    // passing it is not needed.
    d.step(mouse_at(x, 5, c.not_yet));
    EXPECT_FALSE(d.finished()) << c.name;
    d.step(mouse_at(x, 5, c.fires));
    ASSERT_TRUE(d.finished()) << c.name;
    EXPECT_EQ(d.result(), MENU_TIMED_OUT) << c.name;
  }
  // Clears the time-out of the last row, which the next run must not pick up.
  selection_reset();
  Driver none;
  none.start(column(1), 0, keys(0, 0));
  none.step(keys(0, 0));
  none.step(keys(0, 10'000'000));
  EXPECT_FALSE(none.finished()) << "without MENU_TIMEOUT the menu waits for ever";
}

TEST_F(SelectionTest, AChoiceAtTheDeadlineStands) {
  menu_set_timeout(1000);
  Driver d;
  d.start(column(3), 0, mouse_at(10, 5, 0));
  d.step(mouse_at(10, 5, 0));
  d.step(mouse_at(10, 5, 0));
  // The click arrives in the very step in which the 1000 ms are up. The input is honoured and the
  // result is item 0, not MENU_TIMED_OUT.
  d.step(click_at(10, 5, false, 1000));
  EXPECT_EQ(d.result(), 0);
}

TEST_F(SelectionTest, SwitchingBetweenMouseAndKeyboard) {
  Driver d;
  d.start_mouse(column(3));
  d.step(mouse_at(10, 35));              // the pointer highlights item 1
  // The key ends the mouse loop but is not itself a move: after its release the keyboard takes
  // over on item 1, where a move would have gone to item 2.
  d.step(keys(KEY_DOWN));                // a key: leave the mouse loop after the release
  d.step(keys(0));
  EXPECT_EQ(d.trace, "+1 -1 +1") << "the keyboard starts on the item the pointer was on";
  // This press is the first that moves, from item 1 to item 2.
  d.press(KEY_DOWN);
  d.step(mouse_at(10, 5));               // back to the mouse: the areas are installed
  d.step(mouse_at(10, 5));               // item 0 under the pointer takes over
  EXPECT_EQ(d.trace, "+1 -1 +1 -1 +2 -2 +0") << "never two items highlighted at once";
  d.step(click_at(10, 5));
  EXPECT_EQ(d.result(), 0);
}

TEST_F(SelectionTest, ForcedMouseModeIgnoresTheKeyboardSource) {
  // Has to be set before the start, because the run chooses its mode there.
  menu_set_mouse_only();
  Driver d;
  d.start(column(3), 0, keys(0));
  EXPECT_TRUE(d.last.post_button_ups);
  d.step(keys(0));
  // The snapshots still name the keyboard as their source, but carry a pointer position on item 2.
  // The highlight has to follow that position.
  InputSnapshot over = keys(0);
  over.mouse.x = 10;
  over.mouse.y = 65;
  d.step(over);
  over.keys = KEY_DECIDE;   // counts as the left button
  over.any_held = true;
  d.step(over);
  EXPECT_EQ(d.trace, "+2");
  EXPECT_EQ(d.result(), 2);
}

TEST_F(SelectionTest, HotAreasPreferTheSmallestArea) {
  // A large backdrop item and a small item on it.
  MenuTable t;
  t.count = 2;
  t.items[0] = MenuItem{0, 0, 200, 200, 0};
  t.items[1] = MenuItem{50, 50, 20, 20, 0};
  Driver d;
  d.start_mouse(t);
  d.step(mouse_at(10, 10));
  // (55, 55) lies in both areas. The 20 x 20 item wins over the 200 x 200 one, although the large
  // one comes first in the table.
  d.step(mouse_at(55, 55));    // into the small item inside the large one
  d.step(mouse_at(100, 100));  // back onto the large one only
  EXPECT_EQ(d.trace, "+0 -0 +1 -1 +0");
}

TEST_F(SelectionTest, AbortEndsTheInnermostRun) {
  Driver outer;
  outer.start_keyboard(column(2));
  Driver inner;
  inner.start_keyboard(column(3), 2);
  EXPECT_EQ(menu_depth(), 2);
  // Only marks the inner run. It ends at its next step with this value, and the outer run keeps
  // its highlight on item 0.
  menu_abort(MENU_SAVE);
  inner.step(keys(0));
  ASSERT_TRUE(inner.finished());
  EXPECT_EQ(inner.result(), MENU_SAVE);
  EXPECT_TRUE(menu_running());
  // One move from item 0 to item 1, so the result shows that the outer run has lost neither its
  // table nor its position.
  outer.press(KEY_DOWN);
  outer.press(KEY_DECIDE);
  EXPECT_EQ(outer.result(), 1) << "the outer run chooses on as before";
  // With no run left this must do nothing, and in particular not leave an abort waiting for a
  // later menu.
  menu_abort(5);
  EXPECT_FALSE(menu_running());
}

TEST_F(SelectionTest, TheEventsBecomeTheMenusDrawingCallbacks) {
  MenuEvent on{MenuEventKind::item_on, 3, 7, 8};
  // An interface callback gets the item index and the string value, passed on unchanged. The
  // event's pointer (7, 8) is left out.
  ScriptCall c = ifmenu_item_call(on, 0x7FFF0004);
  EXPECT_STREQ(c.name, "$im_write_tag_on");
  EXPECT_EQ(std::vector<int32_t>(c.args, c.args + c.argc), (std::vector<int32_t>{3, 0x7FFF0004}));
  MenuEvent off{MenuEventKind::item_off, 3, 7, 8};
  // A graphic callback gets the string value first, then the rectangle, then the pointer. The
  // index 3 and the numeric tag 4 are not passed.
  c = gramenu_item_call(off, MenuItem{100, 50, 30, 20, 4}, 0x7FFF0001);
  EXPECT_STREQ(c.name, "$gm_write_tag_off");
  EXPECT_EQ(std::vector<int32_t>(c.args, c.args + c.argc), (std::vector<int32_t>{0x7FFF0001, 100, 50, 30, 20, 7, 8}));
}

TEST_F(SelectionTest, EventsCarryTheStepsPointer) {
  MenuTable t = column(2);
  Driver d;
  d.start_mouse(t);
  // y 34 is on item 1. The event must carry the position of the step that caused it and not the
  // (-50, -50) from the start.
  d.step(mouse_at(12, 34));
  ASSERT_EQ(d.last.event_count, 1);
  EXPECT_EQ(d.last.events[0].mx, 12);
  EXPECT_EQ(d.last.events[0].my, 34);
}

// ---- Assembling a showing ----------------------------------------------------------

struct BuildCase {
  // The inputs count in item numbers, the position in the block, while the expected cancel,
  // default and first values are indices among the offered items.
  const char* name;
  MenuKind kind;
  std::vector<int> offered;   // condition of each item of the block
  MenuSettings settings;
  int remembered;
  bool rclick_allowed, keyboard_last;
  // Expected:
  std::vector<int> numbers;   // item number of each offered index
  // The value behind each enabled flag is compared only when the flag is set; otherwise the row
  // has a plain 0 there.
  int cancel_enabled; int32_t cancel_value;
  int default_enabled, default_item;
  // An index among the offered items, or -1 when nothing fixes where the highlight starts.
  int first;
};

// A negative argument leaves the setting out. 0 is a valid item number, so it cannot serve for
// that.
MenuSettings settings(int cancel = -1, int def = -1, int first = -1) {
  MenuSettings s;
  // The comma keeps both assignments under the if, so the flag and its number are set together.
  if (cancel >= 0) s.cancel_set = 1, s.cancel_number = cancel;
  if (def >= 0) s.default_set = 1, s.default_number = def;
  if (first >= 0) s.first_set = 1, s.first_number = first;
  return s;
}

TEST_F(SelectionTest, BuildingAShowing) {
  const auto IF = MenuKind::ifmenu, GM = MenuKind::gramenu;
  const BuildCase cases[] = {
      {"false conditions leave items out", IF, {1, 0, 1}, settings(), -1, false, false, {0, 2}, 0, 0, 0, 0, -1},
      {"nothing offered", IF, {0, 0}, settings(), -1, true, false, {}, 1, MENU_RCLICK, 0, 0, -1},
      {"the right-click menu without a cancel item", IF, {1, 1}, settings(), -1, true, false, {0, 1}, 1, MENU_RCLICK, 0, 0, -1},
      {"a cancel item is an index among the offered", IF, {0, 1, 1}, settings(2), -1, true, false, {1, 2}, 1, 1, 0, 0, -1},
      {"a cancel item not offered cancels nothing", IF, {1, 0, 1}, settings(1), -1, true, false, {0, 2}, 0, 0, 0, 0, -1},
      {"IFMENU: a cancel item of 99 is the last item", IF, {1, 1, 1}, settings(99), -1, false, false, {0, 1, 2}, 1, 2, 0, 0, -1},
      {"GRAMENU: a cancel item of 99 cancels nothing", GM, {1, 1, 1}, settings(99), -1, false, false, {0, 1, 2}, 0, 0, 0, 0, -1},
      {"the default item", IF, {1, 0, 1}, settings(-1, 2), -1, false, false, {0, 2}, 0, 0, 1, 1, -1},
      {"IFMENU_FIRST", IF, {1, 1, 1}, settings(-1, -1, 2), -1, false, false, {0, 1, 2}, 0, 0, 0, 0, 2},
      {"the remembered item comes first", IF, {1, 1, 1}, settings(-1, -1, 2), 1, false, false, {0, 1, 2}, 0, 0, 0, 0, 1},
      {"keyboard users start on the cancel item", IF, {1, 1, 1}, settings(1), -1, false, true, {0, 1, 2}, 1, 1, 0, 0, 1},
      {"... and on the last one for a cancel of 99", IF, {1, 1, 1}, settings(99), -1, false, true, {0, 1, 2}, 1, 2, 0, 0, 2},
      {"... but not when an item is remembered", IF, {1, 1, 1}, settings(1), 0, false, true, {0, 1, 2}, 1, 1, 0, 0, 0},
      {"mouse users do not", IF, {1, 1, 1}, settings(1), -1, false, false, {0, 1, 2}, 1, 1, 0, 0, -1},
      {"GRAMENU_FIRST", GM, {0, 1, 1}, settings(-1, -1, 2), -1, false, false, {1, 2}, 0, 0, 0, 0, 1},
      {"GRAMENU: the remembered item", GM, {1, 1, 1}, settings(), 2, false, false, {0, 1, 2}, 0, 0, 0, 0, 2},
      {"GRAMENU: the set-up's first item wins", GM, {1, 1, 1}, settings(-1, -1, 0), 2, false, false, {0, 1, 2}, 0, 0, 0, 0, 0},
  };
  for (const BuildCase& c : cases) {
    selection_reset();
    MenuBuild b;
    // The two kinds differ here: an interface menu puts the remembered item before IFMENU_FIRST (1
    // wins over 2), a graphic menu puts GRAMENU_FIRST before the remembered one (0 wins over 2).
    menu_build_begin(&b, c.kind, c.settings, c.remembered, c.rclick_allowed, c.keyboard_last);
    // With the conditions 0, 1, 1 the items 1 and 2 become the indices 0 and 1, so a cancel item
    // number 2 ends up as cancel_value 1. If the cancel item is itself left out, cancelling is
    // off, even where the right-click menu is allowed.
    for (int cond : c.offered) menu_build_item(&b, cond != 0, MenuItem{0, 0, 10, 10, 0});
    menu_build_end(&b);
    EXPECT_EQ(std::vector<int>(b.numbers, b.numbers + b.table.count), c.numbers) << c.name;
    EXPECT_EQ(b.table.cancel_enabled, c.cancel_enabled) << c.name;
    if (c.cancel_enabled) {
      EXPECT_EQ(b.table.cancel_value, c.cancel_value) << c.name;
    }
    EXPECT_EQ(b.table.default_enabled, c.default_enabled) << c.name;
    if (c.default_enabled) {
      EXPECT_EQ(b.table.default_item, c.default_item) << c.name;
    }
    EXPECT_EQ(b.first, c.first) << c.name;
  }
}

TEST_F(SelectionTest, HotKeysAreRegisteredForTheOfferedIndex) {
  MenuSettings s;
  // Registered in the opposite order of the items, so the match must go by item number and not by
  // position in the list.
  ASSERT_TRUE(menu_settings_add_hotkey(&s, MenuKind::ifmenu, 'N', 2));
  ASSERT_TRUE(menu_settings_add_hotkey(&s, MenuKind::ifmenu, 'Y', 1));
  MenuBuild b;
  menu_build_begin(&b, MenuKind::ifmenu, s, -1, false, false);
  menu_build_item(&b, true, MenuItem{});
  menu_build_item(&b, false, MenuItem{});   // item 1 is not offered: its hot key goes nowhere
  menu_build_item(&b, true, MenuItem{});    // item 2 is index 1
  menu_build_end(&b);
  // The items were built without a size, and one with a width below 1 cannot be chosen, so they
  // get areas before the run starts.
  for (int i = 0; i < b.table.count; ++i) b.table.items[i] = MenuItem{0, 30 * i, 100, 20, 0};
  Driver d;
  d.start_mouse(b.table);
  // The key of the item left out is unknown to the run. It must not fall to item 2, which has
  // moved up to index 1.
  EXPECT_FALSE(menu_hotkey('Y'));
  EXPECT_TRUE(menu_hotkey('N'));
  d.step(mouse_at(-50, -50));
  // The result is the offered index 1. The item number 2 would have to be looked up in b.numbers.
  EXPECT_EQ(d.result(), 1);
}

TEST_F(SelectionTest, SixtyFourItemsAndTheSixtyFifth) {
  for (MenuKind kind : {MenuKind::ifmenu, MenuKind::gramenu}) {
    // Made anew for each kind, so the check at the end of the round sees the reports of one
    // showing.
    uitest::ReportCatcher catcher;
    selection_reset();
    MenuBuild b;
    menu_build_begin(&b, kind, MenuSettings(), -1, false, false);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(menu_build_item(&b, true, MenuItem{0, 0, 10, 10, 0}), i);
    EXPECT_TRUE(catcher.messages().empty());
    // A full table gives -1 for a false condition too. This item still counts in items_seen: 64 +
    // 3 = 67, while count stays at 64.
    EXPECT_EQ(menu_build_item(&b, false, MenuItem{}), -1);
    EXPECT_EQ(menu_build_item(&b, true, MenuItem{}), -1);
    EXPECT_EQ(menu_build_item(&b, true, MenuItem{}), -1);
    menu_build_end(&b);
    EXPECT_EQ(b.table.count, 64);
    EXPECT_EQ(b.items_seen, 67);
    EXPECT_EQ(catcher.messages(), std::vector<std::string>{kind == MenuKind::ifmenu ? "IFMENU: 項目数が多すぎ"
                                                                                   : "GRAMENU: 項目数が多すぎ"})
        << "reported once per showing";
  }
  uitest::ReportCatcher catcher;
  MenuSettings s;
  // The same key 64 times is accepted, so the limit counts entries and not different keys.
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(menu_settings_add_hotkey(&s, MenuKind::gramenu, 'A', i));
  EXPECT_FALSE(menu_settings_add_hotkey(&s, MenuKind::gramenu, 'A', 64));
  EXPECT_EQ(catcher.messages(), std::vector<std::string>{"GRAMENU_HOTKEY: 設定数が多すぎ"});
}

TEST_F(SelectionTest, TheSixtyFourthItemCanBeChosen) {
  MenuBuild b;
  menu_build_begin(&b, MenuKind::gramenu, MenuSettings(), -1, false, false);
  for (int i = 0; i < 64; ++i) menu_build_item(&b, true, MenuItem{10 * i, 0, 10, 10, 0});
  menu_build_end(&b);
  Driver d;
  d.start_keyboard(b.table, 0);
  // Up from the first item wraps to the last, index 63, which is the highest one the table can
  // hold.
  d.press(KEY_UP);
  d.press(KEY_DECIDE);
  EXPECT_EQ(d.result(), 63);
}

TEST_F(SelectionTest, GraphicMenuOffsetAndTags) {
  MenuSettings s;
  s.dx = 100;
  s.dy = 50;
  MenuBuild b;
  menu_build_begin(&b, MenuKind::gramenu, s, -1, false, false);
  // The offset is added while the item is built: 10 + 100 = 110 and 20 + 50 = 70. Width and height
  // stay as given.
  menu_build_item(&b, true, MenuItem{10, 20, 30, 40, gramenu_tag_number("12abc")});
  EXPECT_EQ(b.table.items[0].x, 110);
  EXPECT_EQ(b.table.items[0].y, 70);
  EXPECT_EQ(b.table.items[0].w, 30);
  EXPECT_EQ(b.table.items[0].tag, 12);
  struct Case { const char* text; int tag; };
  // The number is made of the leading digits: "12abc" gives 12. A sign or a blank in front is not
  // skipped, so "-3" and " 4" give 0, the same as no tag number. A value that does not fit stops
  // at INT32_MAX.
  for (Case c : {Case{"12abc", 12}, Case{"abc", 0}, Case{"", 0}, Case{"007", 7}, Case{"-3", 0}, Case{" 4", 0},
                 Case{"99999999999", INT32_MAX}})
    EXPECT_EQ(gramenu_tag_number(c.text), c.tag) << c.text;
  // An interface menu has no offset.
  MenuBuild i;
  // Uses the same settings with dx 100, and x must still be 10.
  menu_build_begin(&i, MenuKind::ifmenu, s, -1, false, false);
  menu_build_item(&i, true, MenuItem{10, 20, 30, 40, 0});
  EXPECT_EQ(i.table.items[0].x, 10);
}

TEST_F(SelectionTest, InterfaceMenuAreasAndSpacers) {
  MenuBuild b;
  menu_build_begin(&b, MenuKind::ifmenu, MenuSettings(), -1, false, false);
  for (int k = 0; k < 3; ++k) menu_build_item(&b, true, MenuItem{});
  menu_build_end(&b);
  // Sets the area that the following calls hand to the items. It stays in force until it is
  // replaced, so one call is enough for items 0 and 2.
  ifmenu_area(&b, 5, 6, 70, 20);
  ifmenu_take_area(&b, 0, false);
  // A spacer gets the width -1 instead of the area, which is what makes the keyboard pass over it.
  ifmenu_take_area(&b, 1, ifmenu_is_spacer("\x81\x40"));   // "　"
  ifmenu_take_area(&b, 2, ifmenu_is_spacer("\x82\xa0"));   // the area carries over
  EXPECT_EQ(b.table.items[0].x, 5);
  EXPECT_EQ(b.table.items[1].w, -1);
  EXPECT_EQ(b.table.items[2].y, 6);
  // Exactly one full-width blank makes a spacer; two of them are an ordinary item.
  EXPECT_FALSE(ifmenu_is_spacer("\x81\x40\x81\x40"));
  Driver d;
  d.start_keyboard(b.table, 0);
  // Down goes from item 0 past the spacer at index 1 to item 2.
  d.press(KEY_DOWN);
  d.press(KEY_DECIDE);
  EXPECT_EQ(d.result(), 2) << "the spacer cannot be highlighted";
}

}  // namespace
