// The ui opcodes and built-ins as a script writes them: input, menu blocks
// with their set-up opcodes, and the mouse-callback opcodes. A menu waits
// for the player, so each menu case comes with a plan: input delivered at
// the menu's idle steps (counted from the start of the case).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "core/strpool.h"
#include "core/variables.h"
#include "shell/wait.h"
#include "ui/gesture.h"
#include "ui/menu.h"
#include "ui/selection.h"
#include "ui/upcalls.h"
#include "window_fixture.h"
#include "../opcode_cases.h"

namespace {

using optest::Case;
using UiOpcodes = WindowFixture;

// An unset variable reads as 0. Checks such as after == 0 rely on this together with the clearing
// of the script variables before each case.
int32_t var(const char* name) { return core::var_get(name, 0); }
// The global holds a string handle, not text. The callbacks store string_concat(_t, "") so that
// the global has a string of its own to look at after the menu is over.
std::string str(const char* name) { return core::string_peek(var(name)); }

// ---- The player --------------------------------------------------------------------

std::map<int, std::function<void()>> g_plan;
// Index of the next idle step. It is raised after the lookup in the plan, so the first idle step
// is step 0 and an action under key 3 runs at the fourth.
int g_step = 0;
bool g_waiting = false;        // the player-wait marker was held at an idle step
uint32_t g_deadline = 0;       // its deadline then

// Replaces the plan and restarts the step count. It has to run in a case's set-up, before the
// script starts, or the steps of the previous case would be counted on.
void play(std::map<int, std::function<void()>> plan) {
  g_plan = std::move(plan);
  g_step = 0;
  g_waiting = false;
  g_deadline = 0;
}

// The menus' idle step: the real one, then what the plan has for this step.
void player_step() {
  // Sampled before the planned action, since that action may end the wait. After the case the two
  // globals hold what the last idle step saw.
  g_waiting = shell::player_waiting(&g_deadline);
  auto it = g_plan.find(g_step++);
  // An action only delivers input. The menu sees it when it goes on after this idle step.
  if (it != g_plan.end()) it->second();
  // A menu the plan never ends fails its case instead of hanging the test.
  if (g_step > 1000) ui::menu_abort(-99);
}
void player_idle(bool with_hotkeys, uint32_t deadline) {
  shell::frame_step_until(with_hotkeys, deadline);
  player_step();
}
void player_tick(bool with_hotkeys) {
  shell::frame_step(with_hotkeys);
  player_step();
}

// Calls the window procedure directly instead of posting, so the input has been handled when this
// returns.
void send(uint32_t m, uint32_t w, int32_t l) { ui::MainWndProc(m, w, l); }
// The pointer moves there (where the platform reports it, too).
std::function<void()> move(int x, int y) {
  // Captured by value, because the action runs at a later idle step, long after the arguments are
  // gone.
  return [=] {
    plat::cursor_move(x, y);
    send(plat::WM_MOUSEMOVE, 0, plat::make_lparam(x, y));
  };
}
std::function<void()> click(int x, int y, bool right = false) {
  // Moves first, so the pointer is on the item before the button goes down. Press and release fall
  // into the same idle step, and the menu has to notice the click from the count and not from a
  // held button.
  return [=] {
    const int32_t lp = plat::make_lparam(x, y);
    move(x, y)();
    send(right ? plat::WM_RBUTTONDOWN : plat::WM_LBUTTONDOWN, right ? plat::MK_RBUTTON : plat::MK_LBUTTON, lp);
    send(right ? plat::WM_RBUTTONUP : plat::WM_LBUTTONUP, 0, lp);
  };
}
std::function<void()> down(int vk) { return [=] { send(plat::WM_KEYDOWN, uint32_t(vk), 1); }; }
// In a Windows key-up message the two top bits of lparam are set: the key was down before, and it
// is now being released.
std::function<void()> up(int vk) { return [=] { send(plat::WM_KEYUP, uint32_t(vk), int32_t(0xC0000001u)); }; }
// A key pressed at step n and released at n + 1.
void press(std::map<int, std::function<void()>>* plan, int n, int vk) {
  (*plan)[n] = down(vk);
  (*plan)[n + 1] = up(vk);
}

// Starts a case with the keyboard as the last input (the menu starts in keyboard mode).
void keyboard_plan(std::map<int, std::function<void()>> plan) {
  play(std::move(plan));
  // The case loop sets the source to 1 before it calls the set-up, so this 0 is the value the menu
  // starts with.
  ui::SetInputSource(0);
}

// ---- Scripts ------------------------------------------------------------------------

// The interface-menu callbacks: items in a column from (100, 100), 40 apart,
// 200 x 30; every callback leaves what it saw in globals.
const char* kIfCallbacks = R"(
function $im_make_ifmenu_start(_len, _n) { starts++; len = _len; count = _n; }
function $im_make_ifmenu_end(_len, _n) { ends++; }
function $im_write_tag_off(_i, _t) { offs++; }
function $im_write_tag_on(_i, _t) { on = _i; ont = string_concat(_t, ""); ons++; if (first_on == 0) first_on = _i + 1; }
function $im_break_ifmenu() { breaks++; t1 = timer_ms(); }
)";

// The graphic-menu callbacks.
const char* kGraCallbacks = R"(
function $gm_make_gramenu_start(_n) { count = _n; }
function $gm_make_gramenu_end(_n) { ends++; }
function $gm_write_tag_off(_tag, _x, _y, _w, _h, _mx, _my) { offs++; }
function $gm_write_tag_on(_tag, _x, _y, _w, _h, _mx, _my) {
  ont = string_concat(_tag, ""); onx = _x; ony = _y; onw = _w; onh = _h; onmx = _mx; onmy = _my;
  if (first_on == 0) first_on = string_to_int(_tag);
}
function $gm_write_tag_selecting(_tag, _x, _y, _w, _h, _mx, _my) { sel = string_concat(_tag, ""); }
function $gm_break_gramenu() { breaks++; t1 = timer_ms(); }
)";

// Three interface items a, b, c whose bodies return 10, 11, 12; SETUP is the set-up code.
const char* kColumn = "function $im_set_tagarea(_i, _t) { IFMENU_AREA(100, 100 + 40 * _i, 200, 30); }\n";
// The set-up code goes in front of the items. Item number i covers y from 100 + 40 i for 30
// pixels, so a click at (150, 145) is on "b" (140 to 169) and one at (150, 105) on "a".
std::string pick3(const std::string& setup) {
  return std::string(kIfCallbacks) + kColumn + "function pick() { ifmenu { " + setup +
         " item \"a\" { return 10; } item \"b\" { return 11; } item \"c\" { return 12; } } }\n";
}

// A 2 x 2 grid of graphic items tagged 1 2 / 3 4 at (100 + 100 col, 100 + 100 row), 80 x 80.
std::string grid4(const std::string& setup) {
  // Item numbers count from 0 but tags and results from 1: the item with number 2 has the tag "3"
  // and returns 3. Set-up opcodes take the number, gramenu_set_keymove takes tags.
  return std::string(kGraCallbacks) + "function pick() { gramenu { " + setup +
         " item \"1\" (100, 100, 80, 80) { return 1; } item \"2\" (200, 100, 80, 80) { return 2; }"
         " item \"3\" (100, 200, 80, 80) { return 3; } item \"4\" (200, 200, 80, 80) { return 4; } } }\n";
}

// Each callback counts its calls and keeps the last position, so a case can tell a missing call
// from a repeated one.
const char* kMcCallbacks = R"(
function $mc_on_move(_x, _y, _l, _r) { moves++; mx = _x; my = _y; }
function $mc_on_lsingleclicked(_x, _y) { singles++; sx = _x; sy = _y; }
)";

TEST_F(UiOpcodes, EveryOpcodeThroughTheInterpreter) {
  // Starts from the current table and replaces just the two frame steps, so the other upcalls go
  // on working as before.
  ui::Upcalls u = ui::upcalls();
  u.frame_step_until = player_idle;
  u.frame_step = player_tick;
  ui::set_upcalls(u);
  const std::string r = "r = pick();";
  const std::vector<Case> cases = {
      // ---- input ----
      {"INPUT_GUARD", "INPUT_GUARD(3);", [] {
         EXPECT_EQ(ui::KeyGuard().mask, 3);
         EXPECT_EQ(ui::MouseGuard().mask, 3);
         // Disarms both guards again; otherwise the key and mouse input of the following cases
         // could be swallowed.
         ui::ArmInputGuard(0);
       }},
      {"input_from_keyboard", "a = input_from_keyboard();", [] { EXPECT_EQ(var("a"), 1); },
       [] {
         // The loop has set the source to the mouse (1), so the 1 read by the script must come
         // from this key.
         key_down(13);
         key_up(13);
       }},
      {"input_from_keyboard", "a = input_from_keyboard();", [] { EXPECT_EQ(var("a"), 0); },
       [] {
         send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::make_lparam(3, 4));
         send(plat::WM_LBUTTONUP, 0, plat::make_lparam(3, 4));
       }},
      {"double_click_probe", "v = double_click_probe() + 5;", [] { EXPECT_EQ(var("v"), 5); }},

      // ---- interface menus ----
      {"IFMENU", r, [] {
         // The pointer is moved at step 3 and clicks at step 5, both on "b", so the highlight is
         // drawn once before the decision.
         EXPECT_EQ(var("r"), 11) << "the body of the item clicked";
         EXPECT_TRUE(g_waiting) << "a menu waits for the player";
         EXPECT_EQ(g_deadline, 0u) << "without a time-out";
         EXPECT_EQ(var("count"), 3);
         EXPECT_EQ(var("len"), 1);
         EXPECT_EQ(var("offs"), 3) << "each drawn off once; the decision keeps the highlight";
         EXPECT_EQ(var("on"), 1);
         EXPECT_EQ(str("ont"), "b");
         EXPECT_EQ(var("breaks"), 1);
       }, [] { play({{3, move(150, 145)}, {5, click(150, 145)}}); }, pick3("")},
      {"IFMENU", "r = pick(); then();", [] {
         // An empty interface menu gives -1 at once. The second function is there to show that the
         // code behind such a block still runs.
         EXPECT_EQ(var("r"), -1) << "nothing offered";
         EXPECT_EQ(var("after"), 1) << "execution goes on after the block";
         EXPECT_EQ(var("starts"), 0) << "nothing is drawn";
       }, [] { play({}); },
       std::string(kIfCallbacks) + "function pick() { ifmenu { item \"a\" if (0) { return 1; } } }\n"
       "function then() { ifmenu { item \"a\" if (0) { return 1; } } after = 1; }"},
      {"IFMENU_ITEM", r, [] {
         // Body "a" ends without a return, which shows the menu again instead of leaving it. The
         // second click takes "b", which returns n + 1 = 2 with the n of the first round.
         EXPECT_EQ(var("r"), 2) << "the first body ran on into the next marker: shown again";
         EXPECT_EQ(var("starts"), 2);
       }, [] { play({{3, click(150, 105)}, {8, click(150, 145)}}); },
       std::string(kIfCallbacks) + kColumn + "function pick() { ifmenu { item \"a\" { n++; } item \"b\" { return n + 1; } } }"},
      {"IFMENU_END", r, [] {
         // The same with the last item: its body meets the end marker, not another item, and must
         // also lead back to the menu.
         EXPECT_EQ(var("r"), 5);
         EXPECT_EQ(var("starts"), 2) << "the last body ran on into the end marker: shown again";
       }, [] { play({{3, click(150, 145)}, {8, click(150, 105)}}); },
       std::string(kIfCallbacks) + kColumn + "function pick() { ifmenu { item \"a\" { return 5; } item \"b\" { n++; } } }"},
      {"IFMENU_AREA", r, [] { EXPECT_EQ(var("r"), 1); },
       [] { play({{3, click(310, 140)}}); },
       std::string(kIfCallbacks) +
           "function $im_set_tagarea(_i, _t) { IFMENU_AREA(300, 50, 40, 100); }\n"
           "function pick() { ifmenu { item \"a\" { return 1; } } }"},
      {"IFMENU_CANCEL", r, [] { EXPECT_EQ(var("r"), 11) << "cancel chooses item number 1"; },
       [] { play({{3, click(600, 400, true)}}); }, pick3("IFMENU_CANCEL(1);")},
      {"IFMENU_DEFAULT", r, [] { EXPECT_EQ(var("r"), 12) << "deciding with nothing highlighted"; },
       [] { play({{3, click(600, 400)}}); }, pick3("IFMENU_DEFAULT(2);")},
      {"MENU_TIMEOUT", "t0 = timer_ms(); r = pick(); after = 1;", [] {
         // The script line is cut off inside pick(), so after keeps its 0. The break callback
         // still runs and notes the time in t1.
         EXPECT_EQ(var("after"), 0) << "the time-out unwinds";
         EXPECT_EQ(var("breaks"), 1);
         EXPECT_GE(var("t1") - var("t0"), 200);
         // The upper bound leaves 60 ms for the idle step in which the time-out is noticed.
         EXPECT_LE(var("t1") - var("t0"), 260);
         EXPECT_TRUE(g_waiting);
         // Subtracted as unsigned and then read as signed, so the difference also holds when the
         // millisecond clock wraps between the two readings.
         EXPECT_GE(int32_t(g_deadline - uint32_t(var("t0"))), 200) << "the time-out is the wait's deadline";
         EXPECT_LE(int32_t(g_deadline - uint32_t(var("t0"))), 260);
       }, [] { play({}); }, pick3("MENU_TIMEOUT(200);")},
      {"IFMENU_HOTKEY", r, [] { EXPECT_EQ(var("r"), 12) << "key B chooses item number 2"; },
       [] {
         // The key goes down at step 3 and up at step 4. If the menu ends before step 4, the case
         // loop delivers the release afterwards.
         std::map<int, std::function<void()>> p;
         press(&p, 3, 'B');
         play(p);
       }, pick3("IFMENU_HOTKEY(66, 2);")},
      {"IFMENU_FIRST", r, [] { EXPECT_EQ(var("r"), 12) << "the keyboard starts on item number 2"; },
       [] {
         std::map<int, std::function<void()>> p;
         // No arrow key is pressed, so deciding at once must give the item on which the keyboard
         // started.
         press(&p, 3, 13);
         keyboard_plan(p);
       }, pick3("IFMENU_FIRST(2);")},

      // ---- graphic menus ----
      {"GRAMENU", r, [] {
         // The point (250, 260) lies in item "4" at (200, 200, 80, 80). The on callback gets that
         // rectangle and the pointer as they are.
         EXPECT_EQ(var("r"), 4);
         EXPECT_EQ(var("count"), 4);
         EXPECT_EQ(var("offs"), 4);
         EXPECT_EQ(str("ont"), "4");
         EXPECT_EQ(var("onx"), 200);
         EXPECT_EQ(var("ony"), 200);
         EXPECT_EQ(var("onw"), 80);
         EXPECT_EQ(var("onh"), 80);
         EXPECT_EQ(var("onmx"), 250);
         EXPECT_EQ(var("onmy"), 260);
         EXPECT_EQ(str("sel"), "4");
         EXPECT_EQ(var("breaks"), 1);
       }, [] { play({{3, move(250, 260)}, {5, click(250, 260)}}); }, grid4("")},
      {"GRAMENU", "r = 7; r = pick(); then();", [] {
         // The 7 stored beforehand makes the 0 a real result. An empty graphic menu gives 0, where
         // an empty interface menu gives -1.
         EXPECT_EQ(var("r"), 0) << "nothing offered";
         EXPECT_EQ(var("after"), 1);
         EXPECT_EQ(var("count"), 0) << "no callback";
       }, [] { play({}); },
       std::string(kGraCallbacks) + "function pick() { gramenu { item \"1\" (0, 0, 9, 9) if (0) { } } }\n"
       "function then() { gramenu { item \"1\" (0, 0, 9, 9) if (0) { } } after = 1; }"},
      {"GRAMENU_ITEM", r, [] { EXPECT_EQ(var("r"), 3); },
       [] { play({{3, click(5, 5)}, {8, click(25, 5)}}); },
       std::string(kGraCallbacks) +
           "function pick() { gramenu { item \"1\" (0, 0, 10, 10) { n += 2; } item \"2\" (20, 0, 10, 10) { return n + 1; } } }"},
      {"GRAMENU_END", r, [] { EXPECT_EQ(var("r"), 8); },
       [] { play({{3, click(5, 5)}, {8, click(5, 5)}}); },
       std::string(kGraCallbacks) + "function pick() { gramenu { item \"1\" (0, 0, 10, 10) { n += 4; if (n > 4) return n; } } }"},
      {"GRAMENU_CANCEL", r, [] { EXPECT_EQ(var("r"), 3); },
       [] { play({{3, click(600, 450, true)}}); }, grid4("GRAMENU_CANCEL(2);")},
      {"GRAMENU_DEFAULT", r, [] { EXPECT_EQ(var("r"), 2); },
       [] { play({{3, click(600, 450)}}); }, grid4("GRAMENU_DEFAULT(1);")},
      {"GRAMENU_OFFSET", r, [] {
         // The pointer (210, 160) lies in item "1" once it is shifted to (200, 150). Unshifted it
         // would lie in item "2", so a result of 1 shows that the hot areas move along with the
         // rectangles given to the callbacks.
         EXPECT_EQ(var("r"), 1);
         EXPECT_EQ(var("onx"), 200) << "the callbacks get the shifted rectangle";
         EXPECT_EQ(var("ony"), 150);
       }, [] { play({{3, move(210, 160)}, {5, click(210, 160)}}); }, grid4("GRAMENU_OFFSET(100, 50);")},
      {"gramenu_set_keymove", r, [] { EXPECT_EQ(var("r"), 4) << "1 -right-> 4 -down-> 2 -left-> 5 -up-> 4"; },
       [] {
         // Presses are three steps apart, so each key is released before the next one goes down;
         // two keys held at once would not move the highlight.
         std::map<int, std::function<void()>> p;
         press(&p, 3, plat::VK_RIGHT);
         press(&p, 6, plat::VK_DOWN);
         press(&p, 9, plat::VK_LEFT);
         press(&p, 12, plat::VK_UP);
         press(&p, 15, 13);
         keyboard_plan(p);
       },
       // Five items in a row; each rule names one direction and jumps past the
       // neighbours, so a direction read from the wrong operand takes list order.
       std::string(kGraCallbacks) +
           "function pick() { gramenu {"
           " gramenu_set_keymove(1, 0, 0, 0, 4); gramenu_set_keymove(4, 0, 2, 0, 0);"
           " gramenu_set_keymove(2, 0, 0, 5, 0); gramenu_set_keymove(5, 4, 0, 0, 0);"
           " item \"1\" (0, 0, 50, 50) { return 1; } item \"2\" (100, 0, 50, 50) { return 2; }"
           " item \"3\" (200, 0, 50, 50) { return 3; } item \"4\" (300, 0, 50, 50) { return 4; }"
           " item \"5\" (400, 0, 50, 50) { return 5; } } }"},
      {"gramenu_set_keymove", r, [] { EXPECT_EQ(var("r"), 2) << "without a rule: the next in list order"; },
       [] {
         // The one rule belongs to tag 4, but the highlight is on tag 1. With no entry of its own,
         // Down goes to the next item, "2".
         std::map<int, std::function<void()>> p;
         press(&p, 3, plat::VK_DOWN);
         press(&p, 6, 13);
         keyboard_plan(p);
       }, grid4("gramenu_set_keymove(4, 1, 1, 1, 1);")},
      {"GRAMENU_HOTKEY", r, [] { EXPECT_EQ(var("r"), 4) << "key D chooses item number 3"; },
       [] {
         std::map<int, std::function<void()>> p;
         press(&p, 3, 'D');
         play(p);
       }, grid4("GRAMENU_HOTKEY(68, 3);")},
      {"GRAMENU_MOUSEONLY", r, [] {
         // first_on keeps the first highlight. With the keyboard as the last input the menu would
         // otherwise begin on item "1" and leave a 1 here.
         EXPECT_EQ(var("first_on"), 2) << "the pointer, not the keyboard, made the first highlight";
         EXPECT_EQ(var("r"), 2);
       }, [] { keyboard_plan({{3, move(210, 110)}, {5, click(210, 110)}}); }, grid4("GRAMENU_MOUSEONLY;")},
      {"GRAMENU_FIRST", r, [] { EXPECT_EQ(var("r"), 4); },
       [] {
         std::map<int, std::function<void()>> p;
         // Item number 3 is the fourth item, hence the result 4 without any move.
         press(&p, 3, 13);
         keyboard_plan(p);
       }, grid4("GRAMENU_FIRST(3);")},
      {"MENU_TIMEOUT", "t0 = timer_ms(); r = pick(); after = 1;", [] {
         // The set-up of this case gives the time as OP_0498(300), and the same 60 ms of slack
         // applies as for the interface menu.
         EXPECT_EQ(var("after"), 0);
         EXPECT_GE(var("t1") - var("t0"), 300);
         EXPECT_LE(var("t1") - var("t0"), 360);
       }, [] { play({}); }, grid4("OP_0498(300);")},

      // ---- mouse callbacks ----
      {"MC_CURSOR", "MC_CURSOR(0); hidden = 1;", [] {
         EXPECT_FALSE(ui::cursor_shown());
         // Shows the cursor again, because the hidden state would outlast the case.
         ui::cursor_show(1);
       }},
      {"MC_CURSOR", "MC_CURSOR(0); MC_CURSOR(1);", [] { EXPECT_TRUE(ui::cursor_shown()); }},
      {"MC_ON", "MC_ON; MC_POLL;", [] {
         // The callbacks stay active after the script has ended, so the check switches them off
         // once it has read the state.
         EXPECT_TRUE(ui::mc_active());
         EXPECT_EQ(var("moves"), 1) << "the first poll reports a move";
         ui::mc_off();
       }, [] {}, kMcCallbacks},
      {"MC_OFF", "MC_OFF;", [] { EXPECT_FALSE(ui::mc_active()); }, [] { ui::mc_on(); }},
      {"MC_POLL", "MC_POLL;", [] {
         EXPECT_EQ(var("singles"), 1);
         EXPECT_EQ(var("sx"), 30);
         EXPECT_EQ(var("sy"), 40);
         ui::mc_off();
       }, [] {
         // Switched on from here and not by the script, so that the body is MC_POLL alone and the
         // click is waiting when it runs.
         ui::mc_on();
         click(30, 40)();
       }, kMcCallbacks},
  };
  // The list must be empty, so an opcode or built-in added for the ui needs a case under its name
  // in the table above.
  EXPECT_EQ(optest::uncovered(core::Owner::ui, cases), std::vector<std::string>{});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.body);
    // The cases share one set of globals. Without this, counters such as starts or a first_on
    // already set would carry over into the next case.
    core::clear_script_variables();
    // The default is the mouse. It has to come before the set-up, which may choose the keyboard
    // for itself.
    ui::SetInputSource(1);
    c.setup();
    optest::run(c.body, c.functions);
    // What the plan has left (the release of a key that decided) happens now.
    for (auto& [step, action] : g_plan)
      if (step >= g_step) action();
    // Set-ups that do not call play() would otherwise inherit what is left here.
    g_plan.clear();
    c.check();
    // Checked per case, because a run left open would stay beneath the menu of the next case.
    EXPECT_FALSE(ui::menu_running());
  }
}

}  // namespace
