// Menus as a player meets them: titles compiled by morlinc, run by the real
// morlin command headless with scripted input. The scripts' menu callbacks
// and bodies report through SHOW_VARIABLE ("box: name=value" with --debug).
// Menus read keys while they are held: the input presses and releases a key
// some milliseconds apart.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/demo_input.h"
#include "e2e/support.h"

namespace {

// Interface-menu callbacks: items in a column from (100, 100), 40 apart,
// 200 x 30; the highlighted item is reported as "on".
const char* kIfCallbacks = R"(
function $im_make_ifmenu_start(_len, _n) { count = _n; SHOW_VARIABLE("count"); }
function $im_make_ifmenu_end(_len, _n) { }
function $im_write_tag_off(_i, _t) { }
function $im_write_tag_on(_i, _t) { on = _i; SHOW_VARIABLE("on"); }
function $im_break_ifmenu() { }
)";
// Kept apart from kIfCallbacks so that a test can define its own $im_set_tagarea. Item 0 covers y
// 100 to 129, item 1 140 to 169 and item 2 180 to 209, with 10 pixels between neighbours.
const char* kColumn = "function $im_set_tagarea(_i, _t) { IFMENU_AREA(100, 100 + 40 * _i, 200, 30); }\n";

// Graphic-menu callbacks: the highlighted tag is reported as "on".
const char* kGraCallbacks = R"(
function $gm_make_gramenu_start(_n) { }
function $gm_make_gramenu_end(_n) { }
function $gm_write_tag_off(_tag, _x, _y, _w, _h, _mx, _my) { }
function $gm_write_tag_on(_tag, _x, _y, _w, _h, _mx, _my) { on = string_to_int(_tag); SHOW_VARIABLE("on"); }
function $gm_write_tag_selecting(_tag, _x, _y, _w, _h, _mx, _my) { }
function $gm_break_gramenu() { }
)";

// $main: the menu's result as "r", then the end.
const char* kMain = R"(
function $main() {
  r = pick();
  SHOW_VARIABLE("r");
  EXIT;
}
)";

// Three items a, b, c returning 10, 11, 12 after the set-up code.
std::string three(const std::string& setup) {
  // The set-up code lands inside the ifmenu block, ahead of the first item, so calls such as
  // IFMENU_DEFAULT(1); act on this menu. Item numbers start at 0, so item n returns 10 + n.
  return std::string(kIfCallbacks) + kColumn + kMain + "function pick() { ifmenu { " + setup +
         " item \"a\" { return 10; } item \"b\" { return 11; } item \"c\" { return 12; } } }\n";
}

// A 2 x 2 grid tagged 1 2 / 3 4 at (100 + 100 col, 100 + 100 row), 80 x 80, each returning its tag.
std::string grid(const std::string& setup) {
  // Two numberings meet here: the tags run from 1 to 4 and are what "on" and the result report,
  // while item numbers count from 0. Item number 1 is therefore the one tagged "2".
  return std::string(kGraCallbacks) + kMain + "function pick() { gramenu { " + setup +
         " item \"1\" (100, 100, 80, 80) { return 1; } item \"2\" (200, 100, 80, 80) { return 2; }"
         " item \"3\" (100, 200, 80, 80) { return 3; } item \"4\" (200, 200, 80, 80) { return 4; } } }\n";
}

// What is left of one play: the title folder is local to play(), so a test works from this result
// alone.
struct Played {
  e2e::RunResult r;
  // Not empty when the title could not be made; r then holds no run, so look here first, as PLAY
  // does.
  std::string error;
  std::vector<long> values(const std::string& name) const { return e2e::box_values(r.err, name); }
  bool has_box(const std::string& text) const { return e2e::has_line(r.err, "box: " + text); }
};

// Builds a title from start.mrl (and more files) and plays the input on it.
Played play(const std::string& start, const std::string& input, int until_ms = 20000,
         std::map<std::string, std::string> more = {}) {
  Played run;
  e2e::TempDir dir;
  // The start script given as the first argument wins over a "start" entry in the map.
  more["start"] = start;
  run.error = e2e::make_title(dir / "title", more);
  if (!run.error.empty()) return run;
  e2e::write_file(dir / "input.txt", input);
  run.r = e2e::run_morlin(dir / "home", {"--headless", "--debug", "--input", dir / "input.txt", "--until",
                                         std::to_string(until_ms), dir / "title"});
  return run;
}

// A key pressed at ms and released 50 ms later.
std::string press(int ms, const std::string& key) {
  // Each piece ends with a newline, so pieces can be joined with + in order of time: press(500,
  // "Down") gives "500 keydown Down" and "550 keyup Down".
  return std::to_string(ms) + " keydown " + key + "\n" + std::to_string(ms + 50) + " keyup " + key + "\n";
}

// Declares the variable in the surrounding scope so that the test can read it afterwards; that is
// why the body has no block of its own, and why two plays in one scope need two names. A failing
// ASSERT returns from the function, so this fits only functions returning void. The last line
// leaves its semicolon to the caller.
#define PLAY(var, ...)                 \
  Played var = play(__VA_ARGS__);      \
  ASSERT_EQ(var.error, "");            \
  ASSERT_EQ(var.r.exit_code, 0) << var.r.err

using V = std::vector<long>;

TEST(Menus, MouseHoverHighlightsAndAClickChooses) {
  // y 145 lies in b and y 185 in c, while 230 is below c, whose area ends at 209. Leaving c drops
  // the highlight, so the click back on it reports 2 a second time.
  PLAY(m, three(""), "500 move 150 145\n700 move 150 185\n900 move 150 230\n1100 click left 150 185\n");
  EXPECT_EQ(m.values("count"), V{3});
  EXPECT_EQ(m.values("on"), (V{1, 2, 2})) << "b, c, (between the items nothing), c again";
  EXPECT_EQ(m.values("r"), V{12});
}

TEST(Menus, KeyboardMovesInListOrderAndWraps) {
  // A key before the menu makes the keyboard the last input: the menu starts
  // with the first item highlighted.
  const std::string start = std::string(kIfCallbacks) + kColumn +
                            "function $main() { WAIT_CLICK; r = pick(); SHOW_VARIABLE(\"r\"); EXIT; }\n"
                            "function pick() { ifmenu { item \"a\" { return 10; } item \"b\" { return 11; }"
                            " item \"c\" { return 12; } } }\n";
  PLAY(m, start,
       press(200, "Enter") + press(500, "Down") + press(700, "Down") + press(900, "Down") + press(1100, "Up") +
           press(1300, "Up") + press(1500, "Enter"));
  // 0 comes from opening the menu. Down three times gives 1, 2 and, wrapping at the end, 0; Up
  // twice gives 2, wrapping at the start, and 1. Enter then takes b, which returns 11.
  EXPECT_EQ(m.values("on"), (V{0, 1, 2, 0, 2, 1}));
  EXPECT_EQ(m.values("r"), V{11});
}

TEST(Menus, KeyMoveTableOrListOrder) {
  // The first number is the tag the entry is for; the next two are its vertical neighbour and the
  // last two its horizontal one. With only two rows and two columns, both directions of an axis
  // lead to the same item: from 1 up or down is 3, left or right is 2.
  const std::string keymoves =
      "gramenu_set_keymove(1, 3, 3, 2, 2); gramenu_set_keymove(2, 4, 4, 1, 1);"
      " gramenu_set_keymove(3, 1, 1, 4, 4); gramenu_set_keymove(4, 2, 2, 3, 3);";
  const std::string moves = press(200, "Enter") + press(500, "Down") + press(700, "Right") + press(900, "Enter");
  // Puts a wait in front of the menu for the Enter at 200 to end, so the keyboard is the last
  // device used and the menu opens with its first item highlighted. The script must contain "r =
  // pick();", as kMain does: without it find() gives npos and replace() throws.
  auto with_wait = [](std::string s) {
    const std::string from = "r = pick();";
    s.replace(s.find(from), from.size(), "WAIT_CLICK; r = pick();");
    return s;
  };
  PLAY(table, with_wait(grid(keymoves)), moves);
  EXPECT_EQ(table.values("on"), (V{1, 3, 4})) << "down from 1 is 3, right from 3 is 4";
  EXPECT_EQ(table.values("r"), V{4});
  // The same keys without the table: Down and Right both step to the next item, so 1, 2, 3
  // replaces 1, 3, 4.
  PLAY(list, with_wait(grid("")), moves);
  EXPECT_EQ(list.values("on"), (V{1, 2, 3})) << "without the table: the next item each time";
  EXPECT_EQ(list.values("r"), V{3});
}

TEST(Menus, HotKeysChooseTheirItem) {
  // The key N matches the code 78, which is bound to item number 2, so c is chosen and returns 12.
  // Nothing has to be highlighted first.
  PLAY(ifm, three("IFMENU_HOTKEY(78, 2); IFMENU_HOTKEY(89, 0);"), press(500, "N"));
  EXPECT_EQ(ifm.values("r"), V{12});
  PLAY(gra, grid("GRAMENU_HOTKEY(66, 1);"), press(500, "C") + press(700, "B"));
  EXPECT_EQ(gra.values("r"), V{2}) << "C is no hot key; B chooses item number 1";
}

TEST(Menus, DecidingWithNothingHighlightedTakesTheDefault) {
  // (600, 400) is outside all three items, so the click decides while nothing is highlighted.
  PLAY(with_default, three("IFMENU_DEFAULT(1);"), "500 click left 600 400\n");
  EXPECT_EQ(with_default.values("r"), V{11});
  EXPECT_EQ(with_default.values("on"), V{1}) << "the default is highlighted as it is taken";
  // The menu has to survive the first click: the result 10 comes from the second one, at 900,
  // which hits a.
  PLAY(without, three(""), "500 click left 600 400\n900 click left 150 105\n");
  EXPECT_EQ(without.values("r"), V{10}) << "without a default the click beside the items does nothing";
}

TEST(Menus, CancelEnabledAndDisabled) {
  PLAY(item, three("IFMENU_CANCEL(1);"), "500 click right 600 400\n");
  EXPECT_EQ(item.values("r"), V{11});
  // The last of the three items has number 2, so 99 ends up there and returns 12.
  PLAY(beyond, three("IFMENU_CANCEL(99);"), "500 click right 600 400\n");
  EXPECT_EQ(beyond.values("r"), V{12}) << "a cancel number beyond the items cancels to the last";
  // The first key press of a menu opened by the mouse only hands it to the keyboard.
  PLAY(keyboard, three("IFMENU_CANCEL(0);"), press(500, "Esc") + press(700, "Esc"));
  EXPECT_EQ(keyboard.values("r"), V{10});

  // No cancel item: a right click opens the right-click callback, then the menu comes back.
  const std::string rclick = "function $cb_rclick() { rc = 1; SHOW_VARIABLE(\"rc\"); }\n";
  PLAY(menu, three("") + rclick, "500 click right 600 400\n1000 click left 150 145\n");
  EXPECT_EQ(menu.values("rc"), V{1});
  EXPECT_EQ(menu.values("count"), (V{3, 3})) << "shown again after the callback";
  EXPECT_EQ(menu.values("r"), V{11});
  // The same input as the play before, so the differences come from RCLICK_DISABLE alone: rc is
  // not reported and the menu is drawn once instead of twice.
  PLAY(disabled, three("RCLICK_DISABLE;") + rclick, "500 click right 600 400\n1000 click left 150 145\n");
  EXPECT_EQ(disabled.values("rc"), V{}) << "with the callback disabled the right click does nothing";
  EXPECT_EQ(disabled.values("count"), V{3});
  EXPECT_EQ(disabled.values("r"), V{11});
}

TEST(Menus, TheTimeOutEndsTheRunOfStart) {
  // The time-out unwinds like RESTART: "start" runs again (a system variable counts the runs).
  const std::string start = std::string(kIfCallbacks) + kColumn + R"(
function $main() {
  @ext_runs++;
  if (@ext_runs > 1) { t = timer_ms(); SHOW_VARIABLE("t"); EXIT; }
  r = pick();
  SHOW_VARIABLE("r");
}
function pick() { ifmenu { MENU_TIMEOUT(1000); item "a" { return 10; } item "b" { return 11; } } }
)";
  PLAY(quiet, start, "");
  EXPECT_EQ(quiet.values("r"), V{}) << "no item was chosen";
  ASSERT_EQ(quiet.values("t").size(), 1u) << quiet.r.err;
  EXPECT_GE(quiet.values("t")[0], 1000);
  EXPECT_LE(quiet.values("t")[0], 1100);
  // The pointer reaches b at 600, and the 1000 ms count from there: the second run begins at about
  // 1600 rather than 1000.
  PLAY(hover, start, "600 move 150 145\n");
  ASSERT_EQ(hover.values("t").size(), 1u) << hover.r.err;
  EXPECT_GE(hover.values("t")[0], 1600) << "a highlight change starts the time-out again";
  EXPECT_LE(hover.values("t")[0], 1700);
}

TEST(Menus, ItemsWithAFalseConditionAreNotOffered) {
  const std::string start = std::string(kIfCallbacks) + kColumn + kMain + R"(
function pick() {
  _open = 0;
  ifmenu { item "a" { return 10; } item "b" if (_open) { return 11; } item "c" { return 12; } }
}
)";
  // Items that are not offered leave no gap: c moves up to place 1, whose area starts at y 140, so
  // a click at 145 hits it.
  PLAY(m, start, "500 click left 150 145\n");
  EXPECT_EQ(m.values("count"), V{2});
  EXPECT_EQ(m.values("r"), V{12}) << "the second offered item is c";
  // With no item left the menu returns -1 at once and the script goes on, which "after" shows. The
  // start callback is not called, so there is no "count".
  const std::string none = std::string(kIfCallbacks) + kColumn + R"(
function $main() { r = pick(); SHOW_VARIABLE("r"); after = 1; SHOW_VARIABLE("after"); EXIT; }
function pick() { ifmenu { item "a" if (0) { return 10; } } }
)";
  PLAY(n, none, "");
  EXPECT_EQ(n.values("r"), V{-1});
  EXPECT_EQ(n.values("after"), V{1});
  EXPECT_EQ(n.values("count"), V{}) << "nothing is drawn";
}

TEST(Menus, ItemsNarrowerThanOnePixelCannotBeChosen) {
  // Defines its own $im_set_tagarea in place of kColumn, to give item 1 a width of 0. The label of
  // item 2 is a single full-width space, which makes it a spacer.
  const std::string start = std::string(kIfCallbacks) + R"(
function $im_set_tagarea(_i, _t) { _w = 200; if (_i == 1) _w = 0; IFMENU_AREA(100, 100 + 40 * _i, _w, 30); }
function $main() { WAIT_CLICK; r = pick(); SHOW_VARIABLE("r"); EXIT; }
function pick() { ifmenu { item "a" { return 10; } item "b" { return 11; } item "　" { return 12; } item "d" { return 13; } } }
)";
  // The keyboard skips b (w 0) and the spacer; the pointer over b highlights nothing.
  PLAY(m, start,
       press(200, "Enter") + press(500, "Down") + "800 move 110 145\n900 move 110 225\n1000 click left 110 105\n");
  // The one 3 stands for both the Down key and the pointer in the row of d (y 220 to 249): the
  // hover does not report it again. The click at y 105 then highlights a and takes it.
  EXPECT_EQ(m.values("on"), (V{0, 3, 0}));
  EXPECT_EQ(m.values("r"), V{10});
}

TEST(Menus, SixtyFourItemsAndTheSixtyFifth) {
  // The compiler allows 64 items; the 65th comes from the assembly form.
  e2e::TempDir dir;
  std::string asm_text = ".function \"$main\" MAIN\nMAIN:\n    IFMENU I0\n";
  // Builds a chain of labels: each IFMENU_ITEM names the label of the next item, and the last one,
  // I64, leads to I65 with IFMENU_END. The body of item n sets r to n, shows it and exits, so r
  // tells which item was taken.
  for (int i = 0; i < 65; ++i) {
    asm_text += "I" + std::to_string(i) + ":\n    IFMENU_ITEM \"t" + std::to_string(i) + "\" [ 1 ] I" +
                std::to_string(i + 1) + "\n    EXPR [ r " + std::to_string(i) +
                " = ]\n    SHOW_VARIABLE \"r\"\n    EXIT\n";
  }
  asm_text += "I65:\n    IFMENU_END\n    RETURN\n";
  // The assembly text has no menu callbacks of its own, so they go into "sys", which init loads as
  // a resident file before start runs.
  ASSERT_EQ(e2e::make_title(dir / "title", {{"sys", std::string(kIfCallbacks) + kColumn + "function $main() { }\n"},
                                            {"init", "function $main() { CALL_FILE_RESIDENT(\"sys\"); }\n"
                                                     "function $cb_init() { MSG_FONT(24, -1, -1, 0); }\n"}}),
            "");
  ASSERT_TRUE(e2e::write_file(dir / "start.hgs", asm_text));
  e2e::RunResult c = e2e::run_tool("morlinc", {"-o", dir / "title/start.hgo", dir / "start.hgs"});
  ASSERT_EQ(c.exit_code, 0) << c.err;
  // The menu is already open at 200, so that Enter only hands it to the keyboard. Up at 500 then
  // moves from item 0 back to the last one, and Enter at 700 takes it.
  e2e::write_file(dir / "input.txt", press(200, "Enter") + press(500, "Up") + press(700, "Enter"));
  e2e::RunResult r = e2e::run_morlin(
      dir / "home", {"--headless", "--debug", "--input", dir / "input.txt", "--until", "20000", dir / "title"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // 65 items were given but 64 are counted: the last is dropped with a message box, and the menu
  // still works with the others.
  EXPECT_EQ(e2e::box_values(r.err, "count"), V{64});
  EXPECT_NE(r.err.find("box: IFMENU: 項目数が多すぎ"), std::string::npos) << r.err;
  EXPECT_EQ(e2e::box_values(r.err, "r"), V{63}) << "up from the first wraps to the 64th item";
}

TEST(Menus, MenusNestInsideBodies) {
  const std::string start = std::string(kIfCallbacks) + kColumn + kGraCallbacks + kMain + R"(
function pick() {
  _n = 5;
  ifmenu {
    item "count" { _n++; }
    item "inner" {
      gramenu {
        item "7" (400, 100, 50, 50) { return _n * 10; }
        item "8" (400, 200, 50, 50) { _n = 0; }
      }
    }
  }
}
)";
  // count (body runs on: shown again, _n = 6), inner, 8 (runs on: the inner
  // menu again), 7: its value ends the inner menu, the outer body and the outer menu.
  PLAY(m, start,
       "500 click left 150 105\n1000 click left 150 145\n1500 click left 420 220\n2000 click left 420 120\n");
  // Only the interface menu reports "count"; the start callback of the graphic menu is empty, so
  // showing the inner menu again adds nothing here.
  EXPECT_EQ(m.values("count"), (V{2, 2})) << "the outer menu twice";
  EXPECT_EQ(m.values("r"), V{0}) << "the body of 8 set the caller's local _n to 0";
  // Leaves out the click on 8, so _n stays at 5 + 1 = 6 and item 7 returns 6 * 10 = 60.
  PLAY(k, start, "500 click left 150 105\n1000 click left 150 145\n1500 click left 420 120\n");
  EXPECT_EQ(k.values("r"), V{60}) << "the first body's change of the local _n is kept";
}

TEST(Menus, AControllerDrivesMenusFromStartUp) {
  // The controller of the input script is connected from the start; the
  // engine selects it at start-up, so the d-pad and A work without any setting.
  PLAY(m, three(""), "100 pad down\n150 pad\n300 pad down\n350 pad\n500 pad a\n550 pad\n");
  // A "pad" line with no button releases what was held. The first press of down highlights item 0,
  // the second moves on to item 1, and A takes it, which returns 11.
  EXPECT_EQ(m.values("on"), (V{0, 1}));
  EXPECT_EQ(m.values("r"), V{11});
}

// ---- Mouse callbacks --------------------------------------------------------------------

// A script polling the gestures every 10 ms for two seconds; each callback
// keeps its name and arguments ("lsingle 100 100"), shown in boxes at the end
// (a box during the gesture would end the press: a box posts button-ups).
const char* kGestures = R"(
function add(_s) {
  n++;
  if (n == 1) e1 = _s; if (n == 2) e2 = _s; if (n == 3) e3 = _s; if (n == 4) e4 = _s;
  if (n == 5) e5 = _s; if (n == 6) e6 = _s; if (n == 7) e7 = _s; if (n == 8) e8 = _s;
}
function show(_s) { if (_s) MESSAGE_BOX(_s); }
function say(_what, _a, _b) {
  _s = string_concat(_what, " ");
  _x = string_from_int(_a); _s = string_concat(_s, _x); _s = string_concat(_s, " ");
  _y = string_from_int(_b); _s = string_concat(_s, _y);
  add(_s);
}
function say5(_what, _a, _b, _c, _d, _e) {
  _s = string_concat(_what, " ");
  _t = string_from_int(_a); _s = string_concat(_s, _t); _s = string_concat(_s, " ");
  _t = string_from_int(_b); _s = string_concat(_s, _t); _s = string_concat(_s, " ");
  _t = string_from_int(_c); _s = string_concat(_s, _t); _s = string_concat(_s, " ");
  _t = string_from_int(_d); _s = string_concat(_s, _t); _s = string_concat(_s, " ");
  _t = string_from_int(_e); _s = string_concat(_s, _t);
  add(_s);
}
function $mc_on_lclickstart(_x, _y) { say("lstart", _x, _y); }
function $mc_on_lsingleclicked(_x, _y) { say("lsingle", _x, _y); }
function $mc_on_ldoubleclicked(_x, _y) { say("ldouble", _x, _y); }
function $mc_on_real_lclicked(_x, _y) { say("lclicked", _x, _y); }
function $mc_on_ldragstart(_x, _y) { say("ldragstart", _x, _y); }
function $mc_on_ldragging(_x, _y, _px, _py) { dragging++; }
function $mc_on_ldragged(_x, _y, _px, _py, _ms) { say5("ldragged", _x, _y, _px, _py, _ms); }
function $mc_on_rsingleclicked(_x, _y) { say("rsingle", _x, _y); }
function $mc_on_rdoubleclicked(_x, _y) { say("rdouble", _x, _y); }
function $mc_on_rdragstart(_x, _y) { say("rdragstart", _x, _y); }
function $mc_on_rdragged(_x, _y, _px, _py, _ms) { say5("rdragged", _x, _y, _px, _py, _ms); }
function $mc_on_canceled() { add("canceled"); }
function $cb_rclick() { }
function $main() {
  MC_ON;
  for (_i = 0; _i < 200; _i++) { MC_POLL; WAIT(10); }
  MC_OFF;
  show(e1); show(e2); show(e3); show(e4); show(e5); show(e6); show(e7); show(e8);
  EXIT;
}
)";

// The callbacks of a run: the boxes but the start-up notice.
std::vector<std::string> gestures(const e2e::RunResult& r) {
  std::vector<std::string> out;
  // Needs the script to show its results only after the polling loop; then the boxes, in order,
  // are the callbacks in the order they were called. The script keeps at most eight of them.
  for (const std::string& l : e2e::lines(r.err))
    if (l.rfind("box: ", 0) == 0 && l.find("$cb_init") == std::string::npos) out.push_back(l.substr(5));
  return out;
}

TEST(Menus, GesturesReachTheirCallbacks) {
  using S = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string input;
    // The calls expected, in order: a missing, extra or swapped one fails the case.
    S calls;
  };
  // A "click" is pressed and released between two polls, so no lstart is seen; held for 20 ms, it
  // is. lsingle comes at once, but lclicked only after 300 ms without a second press, so a second
  // click at 200 ms suppresses the first one's lclicked. ldragged gives the place of release, the
  // place of the press and the time held: 650 - 500 = 150 in the drag by moving. The script polls
  // for about two seconds, so the events must fit in that time.
  const Case cases[] = {
      {"a click, confirmed after 300 ms", "500 click left 100 100\n", S{"lsingle 100 100", "lclicked 100 100"}},
      {"a click held over a poll", "500 down left 100 100\n520 up left 100 100\n",
       S{"lstart 100 100", "lsingle 100 100", "lclicked 100 100"}},
      {"a double click (second press within 500 ms and 2 px)",
       "500 click left 100 100\n700 click left 102 101\n",
       S{"lsingle 100 100", "ldouble 102 101"}},
      {"3 px apart: two clicks", "500 click left 100 100\n700 click left 103 100\n",
       S{"lsingle 100 100", "lsingle 103 100", "lclicked 103 100"}},
      {"600 ms apart: two clicks", "500 click left 100 100\n1100 click left 100 100\n",
       S{"lsingle 100 100", "lclicked 100 100", "lsingle 100 100", "lclicked 100 100"}},
      {"a long press becomes a drag", "500 down left 100 100\n1000 up left 100 100\n",
       S{"lstart 100 100", "lsingle 100 100", "ldragstart 100 100", "ldragged 100 100 100 100 500"}},
      {"a drag by moving", "500 down left 100 100\n550 move 150 120\n650 up left 150 120\n",
       S{"lstart 100 100", "lsingle 100 100", "ldragstart 100 100", "ldragged 150 120 100 100 150"}},
      {"the right button", "500 click right 200 100\n700 click right 200 100\n",
       S{"rsingle 200 100", "rdouble 200 100"}},
      {"a right drag", "500 down right 200 100\n550 move 220 100\n650 up right 220 100\n",
       S{"rsingle 200 100", "rdragstart 200 100", "rdragged 220 100 200 100 150"}},
      {"both buttons cancel", "500 down left 100 100\n550 down right 100 100\n600 up left 100 100\n600 up right 100 100\n",
       S{"lstart 100 100", "lsingle 100 100", "canceled"}},
  };
  for (const Case& c : cases) {
    // Each case is played as a title of its own, so no gesture carries over into the next. A play
    // that fails ends the whole test, while wrong calls only fail their case.
    PLAY(m, kGestures, c.input);
    EXPECT_EQ(gestures(m.r), c.calls) << c.name << "\n" << m.r.err;
  }
}

}  // namespace

namespace {

// Near a colour (pictures pass through the picture format's encoding).
bool near(uint32_t got, uint32_t want) {
  // Compares blue, green and red in turn, each allowed to be off by 12 either way: 0x6C7090 passes
  // for 0x607090, 0x6D7090 does not. The channels are made int first because a - b may be
  // negative, and unsigned numbers would wrap round.
  for (int shift : {0, 8, 16}) {
    const int a = int(got >> shift & 0xFF), b = int(want >> shift & 0xFF);
    if (a - b > 12 || b - a > 12) return false;
  }
  return true;
}

TEST(Menus, TheDemoTakesEveryChoiceOnce) {
  const std::string title = e2e::binary_dir() + "/demo/title";
  ASSERT_TRUE(e2e::file_exists(title + "/MORLIN.PAK")) << "the build makes the demo title";
  e2e::TempDir home;
  e2e::write_file(home / "input.txt", e2e::kDemoInput);
  e2e::RunResult r = e2e::run_morlin(
      home.path, {"--headless", "--debug", "--max-steps", "400000", "--input", home / "input.txt",
                  "--screenshot", "300:" + home / "question.png", "--screenshot", "1800:" + home / "again.png",
                  "--screenshot", "5200:" + home / "buttons.png", "--screenshot", "13000:" + home / "hurry.png",
                  title});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> scenes;
  // Keeps the message boxes that name a scene: lines with "=" are reports of variables, and the
  // one with $cb_init is the start-up notice.
  for (const std::string& l : e2e::lines(r.err))
    if (l.rfind("box: ", 0) == 0 && l.find('=') == std::string::npos && l.find("$cb_init") == std::string::npos)
      scenes.push_back(l.substr(5));
  // Has to come before resize(9), which would fill a short list with empty strings. Boxes after
  // the ninth are not compared.
  ASSERT_GE(scenes.size(), 9u) << r.err;
  scenes.resize(9);
  EXPECT_EQ(scenes, (std::vector<std::string>{"海辺の家に着いた", "町の宿に泊まった", "森を抜けて丘に出た",
                                              "太陽が昇った", "月が出た", "心が温まった", "星が光った",
                                              "間に合わなかった…もう一度", "流れ星をつかまえた"}));
  // What the callbacks drew: answers plain (grey frame) or highlighted (yellow
  // frame), the sun button highlighted (white frame), the hurried answer highlighted.
  struct Shot { const char* file; int x, y; uint32_t colour; const char* what; };
  // The answers are 70 pixels apart (y 161, 231, 301). The pixel at (201, 301) is looked at in two
  // pictures: the frame colour in question.png shows a third answer, the other colour in again.png
  // shows that it is gone.
  const Shot shots[] = {
      {"question.png", 201, 161, 0x607090, "the first answer, plain"},
      {"question.png", 201, 301, 0x607090, "the third answer, plain"},
      {"again.png", 201, 231, 0xFFE060, "the second of the two answers left, under the pointer"},
      {"again.png", 201, 301, 0x101830, "no third answer"},
      {"buttons.png", 193, 143, 0xFFFFFF, "the sun, highlighted by the keyboard"},
      {"buttons.png", 343, 293, 0x502030, "the heart, plain"},
      {"hurry.png", 201, 161, 0xFFE060, "the hurried answer, highlighted"},
  };
  for (const Shot& s : shots) {
    e2e::Image img;
    ASSERT_TRUE(e2e::read_png(home / s.file, &img)) << s.file;
    // pixel() gives 0 for a point outside the picture, and none of the wanted colours is near 0,
    // so a screenshot that is too small fails here.
    EXPECT_TRUE(near(img.pixel(s.x, s.y), s.colour)) << s.what << ": " << std::hex << img.pixel(s.x, s.y);
  }
}

}  // namespace
