// The gesture recogniser: mouse messages with their times in, the $mc_on_*
// calls of each poll out; then the same through the headless platform, whose
// double-click rule (500 ms, 2 pixels) decides what a second press is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "ui/gesture.h"
#include "ui/input.h"
#include "ui/window.h"
#include "ui_test_support.h"

namespace {

using namespace ui;

// "name(a,b,...)" for each call, the $mc_on_ prefix dropped; everytime and
// move only when asked for.
std::string trace(const GestureCalls& calls, bool moves = false) {
  std::string s;
  for (int i = 0; i < calls.count; ++i) {
    const McCallback w = calls.which[i];
    // These two depend on pointer movement and poll count, so leaving them out keeps the expected
    // strings of the button tests short.
    if (!moves && (w == McCallback::everytime || w == McCallback::move)) continue;
    const ScriptCall& c = calls.calls[i];
    if (!s.empty()) s += ' ';
    // The prefix $mc_on_ is 7 characters long; substr would throw on a name shorter than that.
    s += std::string(c.name).substr(7) + "(";
    for (int a = 0; a < c.argc; ++a) s += (a ? "," : "") + std::to_string(c.args[a]);
    s += ")";
  }
  return s;
}

// The first seven are window messages. POLL, HIDE and SHOW are steps of the test itself and never
// reach message_of.
enum Kind { LDOWN, LUP, LDBL, RDOWN, RUP, RDBL, MOVE, POLL, HIDE, SHOW };

// For a POLL, x and y are the pointer position handed to the poll, which may differ from the last
// message. HIDE and SHOW ignore t, x and y.
struct Act {
  uint32_t t;
  Kind kind;
  int x, y;
  const char* expect = "";   // POLL: the calls of the poll
};

struct Scenario {
  const char* name;
  std::vector<Act> acts;
};

// The default stands for MOVE, so a new button kind needs its own case or it would be sent as a
// mouse move.
uint32_t message_of(Kind k) {
  switch (k) {
    case LDOWN: return plat::WM_LBUTTONDOWN;
    case LUP: return plat::WM_LBUTTONUP;
    case LDBL: return plat::WM_LBUTTONDBLCLK;
    case RDOWN: return plat::WM_RBUTTONDOWN;
    case RUP: return plat::WM_RBUTTONUP;
    case RDBL: return plat::WM_RBUTTONDBLCLK;
    default: return plat::WM_MOUSEMOVE;
  }
}

struct GestureTest : ::testing::Test {
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(plat::init(plat::headless_backend(), plat::Options{}, &error)) << error;
    window_reset();
    input_reset();
    // The size matters to the drag scenario that leaves the window: its dragging position is held
    // to 639 on the right.
    window_set_geometry(640, 480);
    gesture_reset();
  }
  void TearDown() override {
    gesture_reset();
    plat::shutdown();
  }
};

TEST_F(GestureTest, Scenarios) {
  // Times are milliseconds and are passed in, so no real waiting takes place. A click is confirmed
  // once more than 300 ms have passed since the press, not the release: with a press at 0 and a
  // release at 100, the poll at 300 is silent and the one at 301 reports. The single click carries
  // the position of the poll, the confirmed click that of the press. Drag calls give the current
  // position, then the press position; ldragged adds the time since the press, such as 450 for a
  // press at 0 and a release at 450.
  const Scenario scenarios[] = {
      {"a quick click is confirmed after 300 ms",
       {{0, LDOWN, 10, 20}, {50, POLL, 10, 20, "lclickstart(10,20) lsingleclicked(10,20)"}, {100, LUP, 10, 20},
        {150, POLL, 10, 20, ""}, {300, POLL, 10, 20, ""}, {301, POLL, 10, 20, "real_lclicked(10,20)"},
        {400, POLL, 10, 20, ""}}},
      {"a click released before the first poll",
       {{0, LDOWN, 10, 20}, {30, LUP, 10, 20}, {40, POLL, 12, 20, "lsingleclicked(12,20)"},
        {400, POLL, 12, 20, "real_lclicked(10,20)"}}},
      {"a double click: single, then double, never a confirmed click",
       {{0, LDOWN, 10, 20}, {10, POLL, 10, 20, "lclickstart(10,20) lsingleclicked(10,20)"}, {20, LUP, 10, 20},
        {30, POLL, 10, 20, ""}, {100, LDBL, 11, 20}, {110, POLL, 11, 20, "lclickstart(11,20) ldoubleclicked(11,20)"},
        {120, LUP, 11, 20}, {500, POLL, 11, 20, ""}}},
      {"holding still for 400 ms is a drag",
       {{0, LDOWN, 10, 20}, {100, POLL, 10, 20, "lclickstart(10,20) lsingleclicked(10,20)"},
        {350, POLL, 10, 20, "ldragstart(10,20)"}, {400, POLL, 10, 20, "ldragging(10,20,10,20)"},
        {450, LUP, 10, 20}, {500, POLL, 10, 20, "ldragged(10,20,10,20,450)"}, {600, POLL, 10, 20, ""}}},
      {"moving more than 8 pixels is a drag",
       {{0, LDOWN, 10, 20}, {10, POLL, 10, 20, "lclickstart(10,20) lsingleclicked(10,20)"}, {20, MOVE, 19, 20},
        {30, POLL, 19, 20, "ldragstart(10,20)"}, {40, MOVE, 45, 20}, {45, POLL, 45, 20, "ldragging(45,20,10,20)"},
        {50, LUP, 45, 20}, {60, POLL, 45, 20, "ldragged(45,20,10,20,50)"}}},
      {"moving 8 pixels is not, until the poll sees more than 5",
       {{0, LDOWN, 10, 20}, {10, POLL, 10, 20, "lclickstart(10,20) lsingleclicked(10,20)"}, {20, MOVE, 18, 20},
        {30, POLL, 15, 20, ""}, {40, POLL, 16, 20, "ldragstart(10,20)"}}},
      {"the right button: no confirmed click, a drag only by moving",
       {{0, RDOWN, 5, 5}, {10, POLL, 5, 5, "rclickstart(5,5) rsingleclicked(5,5)"}, {500, POLL, 5, 5, ""},
        {510, MOVE, 20, 5}, {520, POLL, 20, 5, "rdragstart(5,5)"}, {530, POLL, 21, 5, "rdragging(21,5,5,5)"},
        {540, RUP, 21, 5}, {550, POLL, 21, 5, "rdragged(21,5,5,5,540)"}}},
      {"a right double click",
       {{0, RDOWN, 5, 5}, {10, POLL, 5, 5, "rclickstart(5,5) rsingleclicked(5,5)"}, {20, RUP, 5, 5},
        {30, POLL, 5, 5, ""}, {100, RDBL, 5, 5}, {110, POLL, 5, 5, "rclickstart(5,5) rdoubleclicked(5,5)"}, {120, RUP, 5, 5},
        {130, POLL, 5, 5, ""}}},
      {"the right button while the left one drags cancels both",
       {{0, LDOWN, 10, 20}, {10, POLL, 10, 20, "lclickstart(10,20) lsingleclicked(10,20)"}, {20, MOVE, 40, 20},
        {30, POLL, 40, 20, "ldragstart(10,20)"}, {40, RDOWN, 40, 20},
        {50, POLL, 40, 20, "canceled() ldragged(10,20,10,20,50)"}, {60, RUP, 40, 20}, {70, LUP, 40, 20},
        {80, POLL, 40, 20, ""}}},
      {"both buttons without a drag",
       {{0, RDOWN, 5, 5}, {5, LDOWN, 5, 5}, {10, POLL, 5, 5, "canceled()"}, {20, POLL, 5, 5, ""}}},
      {"hiding the cursor cancels a press",
       {{0, LDOWN, 10, 20}, {10, POLL, 10, 20, "lclickstart(10,20) lsingleclicked(10,20)"}, {20, HIDE, 0, 0},
        {30, POLL, 10, 20, "canceled()"}, {40, SHOW, 0, 0}, {50, POLL, 10, 20, "canceled()"},
        {400, POLL, 10, 20, ""}}},
      {"a press at clock 0 counts",
       {{0, LDOWN, 1, 1}, {0, POLL, 1, 1, "lclickstart(1,1) lsingleclicked(1,1)"}}},
      {"a drag leaving the window is held at its edge",
       {{0, LDOWN, 10, 20}, {10, POLL, 10, 20, "lclickstart(10,20) lsingleclicked(10,20)"}, {20, MOVE, -30, 900},
        {30, POLL, -30, 900, "ldragstart(10,20)"}, {40, POLL, 700, -4, "ldragging(639,0,10,20)"},
        {50, LUP, 700, -4}, {60, POLL, 700, -4, "ldragged(700,-4,10,20,50)"}}},
  };
  for (const Scenario& sc : scenarios) {
    // Some scenarios end with buttons still down, so the state must be dropped before the next one
    // starts.
    gesture_reset();
    gesture_start(0, 0);
    int poll = 0;
    for (const Act& a : sc.acts) {
      if (a.kind == POLL) {
        EXPECT_EQ(trace(gesture_poll(a.x, a.y, a.t)), a.expect) << sc.name << ", poll " << poll;
        ++poll;
      } else if (a.kind == HIDE || a.kind == SHOW) {
        // The cursor state is not part of the gesture state, so a scenario that hides the cursor
        // has to show it again before it ends.
        cursor_show(a.kind == SHOW);
      } else {
        gesture_message(message_of(a.kind), plat::make_lparam(a.x, a.y), a.t);
      }
    }
  }
}

// The last two arguments of everytime and move are the distance from the previous poll: going from
// x 100 to 101 gives 1,0. Both come before the button calls of the same poll.
TEST_F(GestureTest, EveryPollAndMoves) {
  gesture_start(100, 50);
  EXPECT_EQ(trace(gesture_poll(100, 50, 0), true), "everytime(100,50,0,0) move(100,50,0,0)")
      << "the first poll after MC_ON reports a move";
  EXPECT_EQ(trace(gesture_poll(100, 50, 10), true), "everytime(100,50,0,0)");
  // The press is at x 100 but the next poll sees 101, and lclickstart reports 101: it takes the
  // position of the poll.
  gesture_message(plat::WM_LBUTTONDOWN, plat::make_lparam(100, 50), 15);
  EXPECT_EQ(trace(gesture_poll(101, 50, 20), true),
            "everytime(101,50,1,0) move(101,50,1,0) lclickstart(101,50) lsingleclicked(101,50)");
  gesture_message(plat::WM_RBUTTONDOWN, plat::make_lparam(100, 50), 25);
  EXPECT_EQ(trace(gesture_poll(101, 50, 30), true), "everytime(101,50,0,0) canceled()");
  EXPECT_EQ(trace(gesture_poll(101, 50, 40), true), "everytime(101,50,0,0)")
      << "a cancel leaves the position, so nothing moved";
}

TEST_F(GestureTest, TheCursorIsRememberedOnce) {
  SetCursorShape(int(plat::Cursor::Hand));
  EXPECT_TRUE(cursor_shown());
  cursor_show(0);
  // The second hide finds the cursor already hidden; if it stored the current shape again, None
  // would replace the remembered Hand.
  cursor_show(0);
  EXPECT_FALSE(cursor_shown());
  EXPECT_EQ(CurrentCursorShape(), int(plat::Cursor::None));
  cursor_show(1);
  EXPECT_TRUE(cursor_shown());
  EXPECT_EQ(CurrentCursorShape(), int(plat::Cursor::Hand)) << "the first remembered cursor comes back";
  // A show without a hide before it must leave the current shape alone.
  cursor_show(1);
  EXPECT_EQ(CurrentCursorShape(), int(plat::Cursor::Hand));
}

// ---- Through the headless platform ---------------------------------------------------

struct ScriptedGestureTest : ::testing::Test {
  // Each test calls this first, since the fixture has no SetUp: the window needs the input script
  // of the test. The gesture state is cleared before mc_on starts recognition.
  void start(const std::string& input) {
    uitest::start_scripted_window(input, 640, 480);
    gesture_reset();
    mc_on();
  }
  void TearDown() override {
    // One test has already called mc_off by now, so a second call has to be harmless.
    mc_off();
    gesture_reset();
    plat::shutdown();
  }
  // Polls every 10 ms until `until` and gives the calls of every poll.
  std::string run(uint32_t until) {
    std::string all;
    // The limit is a time on the platform clock, not a duration, so a later call would carry on
    // from where the clock stands.
    while (plat::ticks_ms() < until) {
      plat::sleep_ms(10);
      // Messages are pumped before the poll, so a press and release that both fall into one 10 ms
      // step are seen together. That is why a scripted click gives lsingleclicked without
      // lclickstart.
      PumpMessages();
      int x = 0, y = 0;
      plat::cursor_pos(&x, &y);
      const std::string t = trace(gesture_poll(x, y, plat::ticks_ms()));
      if (!t.empty()) all += (all.empty() ? "" : " ") + t;
    }
    return all;
  }
};

TEST_F(ScriptedGestureTest, DoubleClickInsideTheRule) {
  // The second press comes 300 ms later and 1 pixel away on each axis, inside both limits.
  start("100 click left 50 60\n400 click left 51 61\n");
  const std::string t = run(1000);
  EXPECT_NE(t.find("ldoubleclicked(51,61)"), std::string::npos) << t;
  EXPECT_EQ(t.find("real_lclicked"), std::string::npos) << t;
}

TEST_F(ScriptedGestureTest, ASecondClickAfter500MsIsTwoClicks) {
  // The presses are 600 ms apart. The first is confirmed soon after 400 ms, well before the second
  // arrives at 700.
  start("100 click left 50 60\n700 click left 50 60\n");
  EXPECT_EQ(run(1200), "lsingleclicked(50,60) real_lclicked(50,60) lsingleclicked(50,60) real_lclicked(50,60)");
}

TEST_F(ScriptedGestureTest, ASecondClickThreePixelsAwayIsTwoClicks) {
  // Here the time fits, 200 ms, and the distance of 3 pixels alone breaks the rule. At 200 ms the
  // first click is also still short of its 300 ms confirmation.
  start("100 click left 50 60\n300 click left 53 60\n");
  const std::string t = run(1000);
  EXPECT_EQ(t.find("ldoubleclicked"), std::string::npos) << t;
  EXPECT_EQ(t, "lsingleclicked(50,60) lsingleclicked(53,60) real_lclicked(53,60)")
      << "the second press replaces the first, which is never confirmed";
}

TEST_F(ScriptedGestureTest, LongPressAndDragThroughTheWindow) {
  // The first press is held still and becomes a drag by time, at the 410 ms poll; its length is
  // 600 - 100 = 500. The second becomes one by moving 90 pixels, with two dragging polls, at 730
  // and 740, before the release at 750.
  start("100 down left 50 60\n600 up left 50 60\n700 down left 10 10\n720 move 100 10\n750 up left 100 10\n");
  EXPECT_EQ(run(900),
            "lclickstart(50,60) lsingleclicked(50,60) ldragstart(50,60) "
            // dragging every 10 ms poll from 420 to 600 ms
            + [] {
                std::string s;
                // This gives 18 calls, for the polls from 420 to 590; the poll at 600 already sees
                // the release and reports ldragged.
                for (int t = 420; t < 600; t += 10) s += "ldragging(50,60,50,60) ";
                return s;
              }() +
            "ldragged(50,60,50,60,500) lclickstart(10,10) lsingleclicked(10,10) ldragstart(10,10) "
            "ldragging(100,10,10,10) ldragging(100,10,10,10) ldragged(100,10,10,10,50)");
}

TEST_F(ScriptedGestureTest, OffDropsPressesAndGuardsInput) {
  // The script never releases the button, so it is still down when mc_off is called.
  start("100 down left 50 60\n");
  run(150);
  mc_off();
  EXPECT_FALSE(mc_active());
  EXPECT_EQ(MouseGuard().mask, 7);
  EXPECT_EQ(KeyGuard().mask, 7);
  // The button still reads as down because mc_off queues the button-ups; the state changes when
  // the messages are pumped.
  EXPECT_EQ(ReadMouseNoPump().left, 1);
  PumpMessages();
  EXPECT_EQ(ReadMouseNoPump().left, 0) << "button-ups were posted";
}

}  // namespace
