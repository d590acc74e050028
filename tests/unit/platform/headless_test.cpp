// The headless backend: input-script parsing and translation, the virtual
// clock with its tick and timer cadence, stopping, message boxes, the screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace fs = std::filesystem;
using plat::headless::Action;
using plat::headless::InputEvent;

namespace {

// Tests the headless backend from both ends: input-script text goes into the parser or a temporary
// file, and parsed events, window messages, log lines or pixels come out. Time is virtual, so a
// test moves it with sleeps and waits, then collects what fell due through peek_message. This
// helper empties the queue in order, but stops at WM_PAINT and WM_QUIT: both are returned again on
// every peek until validated or for good, so a loop that accepted them would not end.
std::vector<plat::Msg> drain() {
  std::vector<plat::Msg> out;
  plat::Msg m;
  while (plat::peek_message(&m, true) && m.message != plat::WM_PAINT && m.message != plat::WM_QUIT) out.push_back(m);
  return out;
}

// Binary mode writes the text byte for byte, so the UTF-8 and the line ends reach the backend as
// the test spells them.
std::string temp_file(const std::string& name, const std::string& text) {
  std::string p = (fs::temp_directory_path() / ("morlin-hl-" + name)).string();
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

// A test calls start() itself, because the options differ and are read at init. TearDown also runs
// after the test that has already shut the backend down, so plat::shutdown has to accept a second
// call.
struct Headless : ::testing::Test {
  void start(plat::Options o = {}) {
    std::string err;
    ASSERT_TRUE(plat::init(plat::headless_backend(), o, &err)) << err;
  }
  void TearDown() override { plat::shutdown(); }
};

TEST(InputScript, ParsesEveryAction) {
  const char* text =
      "# comment\n"
      "\n"
      "  100 key Enter\n"
      "200 keydown shift\r\n"
      "200 keyup F12\n"
      "300 click left 10 20\n"
      "300 down right\n"
      "310 up middle 5 6\n"
      "400 move 640 -1\n"
      "500 wheel -2\n"
      "600 menu 40002\n"
      "700 close\n"
      "800 answer no\n"
      "900 text こんにちは abc\n"
      "950 pad down LEFT a start\n"
      "960 pad\n"
      "50 key a\n";
  std::vector<InputEvent> ev;
  std::string err;
  ASSERT_TRUE(plat::headless::parse_input(text, &ev, &err)) << err;
  // The comment and the blank line yield no events, which leaves 15.
  ASSERT_EQ(ev.size(), 15u);
  EXPECT_EQ(ev[0].at_ms, 50u);                 // sorted by time
  EXPECT_EQ(ev[0].vk, 'A');
  EXPECT_EQ(ev[1].vk, plat::VK_RETURN);
  // Two lines share 200 ms and must keep their written order, keydown before keyup, even though
  // the 50 ms line has moved from the end to index 0.
  EXPECT_EQ(ev[2].action, Action::KeyDown);
  EXPECT_EQ(ev[2].vk, plat::VK_SHIFT);
  EXPECT_EQ(ev[3].vk, plat::VK_F12);
  EXPECT_TRUE(ev[4].has_pos);
  EXPECT_EQ(ev[4].x, 10);
  EXPECT_EQ(ev[5].button, 1);
  // Without coordinates has_pos stays false, which is different from a position of 0, 0: such an
  // event happens where the cursor already is.
  EXPECT_FALSE(ev[5].has_pos);
  EXPECT_EQ(ev[7].y, -1);
  EXPECT_EQ(ev[8].amount, -2);
  EXPECT_EQ(ev[9].id, 40002u);
  EXPECT_EQ(ev[10].action, Action::Close);
  EXPECT_EQ(ev[11].answer, plat::BoxResult::No);
  EXPECT_EQ(ev[12].text, "こんにちは abc");
  EXPECT_EQ(ev[13].action, Action::Pad);
  // Axes run from 0 to 65535 with 32768 as the centre, so left is x 0 and down is y 65535. The
  // names a and start together set the two bits of 0x81, and names are accepted in either case.
  EXPECT_EQ(ev[13].pad.x, 0);
  EXPECT_EQ(ev[13].pad.y, 65535);
  EXPECT_EQ(ev[13].pad.buttons, 0x81u);
  EXPECT_EQ(ev[14].pad.x, 32768) << "a pad line without names releases everything";
  EXPECT_EQ(ev[14].pad.buttons, 0u);
}

TEST(InputScript, RejectsBadLinesWithTheirNumber) {
  struct Case { const char* text; const char* error; };
  const Case cases[] = {
      {"10 key Nope\n", "line 1: unknown key \"Nope\""},
      {"\n\nx key Enter\n", "line 3: expected a time in milliseconds, got \"x\""},
      {"10\n", "line 1: missing action after the time"},
      {"10 jump\n", "line 1: unknown action \"jump\""},
      {"10 click left 5\n", "line 1: click needs left|right|middle and optionally X Y"},
      {"10 click side\n", "line 1: unknown mouse button \"side\""},
      {"10 move 1\n", "line 1: move needs X Y"},
      {"10 answer maybe\n", "line 1: answer needs ok|cancel|yes|no"},
      {"10 close now\n", "line 1: close takes no arguments"},
      {"-5 close\n", "line 1: expected a time in milliseconds, got \"-5\""},
      {"10 pad z\n", "line 1: unknown controller button \"z\""},
  };
  for (const Case& c : cases) {
    std::vector<InputEvent> ev;
    std::string err;
    EXPECT_FALSE(plat::headless::parse_input(c.text, &ev, &err)) << c.text;
    EXPECT_EQ(err, c.error);
  }
}

TEST(InputScript, KeyNames) {
  struct Case { const char* name; int vk; };
  // Zero means the name is unknown. F-keys count up from 0x70, so F10 is 0x70 + 9 = 0x79, with F0
  // and F13 just outside the accepted range. A single letter gives its upper-case code; two
  // letters are no key.
  const Case cases[] = {{"Enter", 0x0D}, {"Esc", 0x1B}, {"Space", 0x20}, {"Tab", 0x09}, {"Backspace", 0x08},
                        {"Up", 0x26}, {"Down", 0x28}, {"Left", 0x25}, {"Right", 0x27}, {"Home", 0x24},
                        {"End", 0x23}, {"PageUp", 0x21}, {"PageDown", 0x22}, {"Insert", 0x2D}, {"Delete", 0x2E},
                        {"Shift", 0x10}, {"Ctrl", 0x11}, {"Alt", 0x12}, {"CapsLock", 0x14}, {"F1", 0x70},
                        {"F10", 0x79}, {"z", 'Z'}, {"0", '0'}, {"F13", 0}, {"F0", 0}, {"AB", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(plat::headless::key_code(c.name), c.vk) << c.name;
}

TEST_F(Headless, ClockMovesOnlyWhenTheEngineWaits) {
  start();
  EXPECT_EQ(plat::ticks_ms(), 0u);
  plat::Msg m;
  // Peeking at an empty queue costs no time, so a loop that only peeks stays at the same
  // millisecond.
  EXPECT_FALSE(plat::peek_message(&m, true));
  EXPECT_EQ(plat::ticks_ms(), 0u);
  plat::sleep_ms(250);
  EXPECT_EQ(plat::ticks_ms(), 250u);
  EXPECT_FALSE(plat::wait_message(40));      // nothing arrives: the whole timeout passes
  EXPECT_EQ(plat::ticks_ms(), 290u);
  EXPECT_FALSE(plat::wait_message(0));
  EXPECT_EQ(plat::ticks_ms(), 290u);
  plat::post_message(0x1406, 1, 2);
  EXPECT_TRUE(plat::wait_message(1000));     // a waiting message ends the wait at once
  EXPECT_EQ(plat::ticks_ms(), 290u);
  ASSERT_TRUE(plat::peek_message(&m, true));
  EXPECT_EQ(m.message, 0x1406u);
  EXPECT_EQ(m.lparam, 2);
  // The stamp comes from the virtual clock, which stood at 290 for both the post and the peek.
  EXPECT_EQ(m.time, 290u);
}

// The tick callback takes no arguments, so the count has to be a global, and a test must zero it
// before starting the tick.
int g_ticks = 0;
void count_tick() {
  ++g_ticks;
  // Only every fourth tick posts, so the first three show that the callback runs and the fourth
  // that a message from it wakes a wait.
  if (g_ticks % 4 == 0) plat::post_message(0x1403, 0, 0);
}

TEST_F(Headless, TickRunsOncePerBoundaryAndWakesWaits) {
  start();
  // Starting off a multiple of 5 shows that boundaries lie on the clock itself. Counted from the
  // start at 3 they would be 8 and 13, giving two ticks by 15 instead of three.
  plat::sleep_ms(3);
  g_ticks = 0;
  ASSERT_TRUE(plat::tick_start(5, count_tick));
  plat::sleep_ms(12);                        // 3 -> 15 passes the boundaries 5, 10, 15
  EXPECT_EQ(g_ticks, 3);
  // The wait begins at 15 and could last until 1015, but it ends at 20, as soon as the tick's
  // message is there.
  EXPECT_TRUE(plat::wait_message(1000));     // the 4th tick (at 20) posts 0x1403
  EXPECT_EQ(plat::ticks_ms(), 20u);
  EXPECT_EQ(g_ticks, 4);
  plat::tick_stop();
  // wait_message leaves the message in the queue, so it is cleared here. The following 100 ms
  // would hold 20 more ticks if the tick were still running.
  drain();
  plat::sleep_ms(100);
  EXPECT_EQ(g_ticks, 4);
}

TEST_F(Headless, WindowTimersComeAfterOtherMessagesAndDoNotPileUp) {
  start();
  plat::set_timer(65537, 30);
  EXPECT_TRUE(plat::wait_message(1000));
  EXPECT_EQ(plat::ticks_ms(), 30u);
  // The timer fell due before this message was posted, yet the message is returned first: a timer
  // message is handed out only when no posted one is left.
  plat::post_message(0x1403, 0, 0);
  plat::Msg m;
  ASSERT_TRUE(plat::peek_message(&m, true));
  EXPECT_EQ(m.message, 0x1403u);
  ASSERT_TRUE(plat::peek_message(&m, true));
  EXPECT_EQ(m.message, uint32_t(plat::WM_TIMER));
  EXPECT_EQ(m.wparam, 65537u);
  // The next period ends at 60 and the clock is still at 30.
  EXPECT_FALSE(plat::peek_message(&m, true));
  plat::sleep_ms(100);                       // 3 periods late: still one message
  ASSERT_TRUE(plat::peek_message(&m, true));
  EXPECT_EQ(m.message, uint32_t(plat::WM_TIMER));
  EXPECT_FALSE(plat::peek_message(&m, true));
  plat::kill_timer(65537);
  plat::sleep_ms(100);
  EXPECT_FALSE(plat::peek_message(&m, true));
}

TEST_F(Headless, UntilStopsTheRunWithQuit) {
  plat::Options o;
  o.until_ms = 100;
  start(o);
  testing::internal::CaptureStderr();
  plat::sleep_ms(60);
  EXPECT_FALSE(plat::headless::stopped());
  // This sleep aims at 120 but is cut short at the limit, so the clock reads 100 exactly.
  plat::sleep_ms(60);                        // reaches 100 on the way
  EXPECT_TRUE(plat::headless::stopped());
  EXPECT_EQ(plat::ticks_ms(), 100u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "headless: stopped at 100 ms\n");
  plat::Msg m;
  for (int i = 0; i < 3; ++i) {              // every peek, removing or not, sees the quit
    ASSERT_TRUE(plat::peek_message(&m, i % 2 == 0));
    EXPECT_EQ(m.message, uint32_t(plat::WM_QUIT));
    EXPECT_EQ(m.wparam, 0u);
  }
  // A pending quit ends even an endless wait at once, so a loop that waits before it peeks still
  // gets to see it.
  EXPECT_TRUE(plat::wait_message(UINT32_MAX));
  plat::sleep_ms(50);                        // shutdown code may still wait: time goes on
  EXPECT_EQ(plat::ticks_ms(), 150u);
}

// Time moves only in waits, so a loop that pumps without waiting would never reach a time limit.
// Counting pump steps is what ends it.
TEST_F(Headless, MaxStepsStopsALoopThatNeverWaits) {
  plat::Options o;
  o.max_steps = 3;
  start(o);
  testing::internal::CaptureStderr();
  // The sleep is not a pump step: if it were, the run would already have stopped at the second
  // note below. It also gives the log line a time other than 0.
  plat::sleep_ms(7);
  plat::note_pump_step();
  plat::note_pump_step();
  EXPECT_FALSE(plat::headless::stopped());
  plat::note_pump_step();
  EXPECT_TRUE(plat::headless::stopped());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "headless: stopped at 7 ms\n");
  plat::Msg m;
  ASSERT_TRUE(plat::peek_message(&m, true));
  EXPECT_EQ(m.message, uint32_t(plat::WM_QUIT));
}

TEST_F(Headless, EndlessWaitWithNothingToComeStops) {
  start();
  testing::internal::CaptureStderr();
  // No timer, tick or input is left that could end this wait, so the backend stops the run instead
  // of hanging, and the quit makes the wait return true.
  EXPECT_TRUE(plat::wait_message(UINT32_MAX));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "headless: stopped at 0 ms\n");
}

TEST_F(Headless, InputScriptBecomesWindowsMessages) {
  plat::Options o;
  o.input_file = temp_file("input.txt",
                           "10 move 100 50\n"
                           "20 key Enter\n"
                           "30 keydown Shift\n"
                           "30 click left\n"
                           "40 keyup Shift\n"
                           "50 click right 7 8\n"
                           "60 wheel 1\n"
                           "70 menu 40002\n"
                           "80 close\n"
                           "90 keydown Alt\n"
                           "90 key F4\n"
                           "95 keyup Alt\n");
  start(o);
  plat::sleep_ms(9);
  EXPECT_TRUE(drain().empty());              // nothing before its time
  // One sleep to 109 passes all the events without a peek in between. They queue up, each stamped
  // with its scripted time and not with 109.
  plat::sleep_ms(100);
  std::vector<plat::Msg> got = drain();
  struct Want { uint32_t msg, w; int32_t l; uint32_t time; };
  // In a key's lparam the low word is the repeat count 1, 0x20000000 marks Alt held, and a release
  // adds 0xC0000000, hence 0xE0000001 for a release with Alt. The click at 30 has no position, so
  // it uses 100, 50 from the move and sends no WM_MOUSEMOVE; the one at 50 moves the cursor first.
  // A button's own flag is already gone in its up message. Alt+F4 arrives as plain key messages,
  // and the one WM_CLOSE is from the close line.
  const Want want[] = {
      {plat::WM_MOUSEMOVE, 0, plat::make_lparam(100, 50), 10},
      {plat::WM_KEYDOWN, plat::VK_RETURN, 1, 20},
      {plat::WM_KEYUP, plat::VK_RETURN, int32_t(0xC0000001u), 20},
      {plat::WM_KEYDOWN, plat::VK_SHIFT, 1, 30},
      {plat::WM_LBUTTONDOWN, plat::MK_LBUTTON | plat::MK_SHIFT, plat::make_lparam(100, 50), 30},
      {plat::WM_LBUTTONUP, plat::MK_SHIFT, plat::make_lparam(100, 50), 30},
      {plat::WM_KEYUP, plat::VK_SHIFT, int32_t(0xC0000001u), 40},
      {plat::WM_MOUSEMOVE, 0, plat::make_lparam(7, 8), 50},
      {plat::WM_RBUTTONDOWN, plat::MK_RBUTTON, plat::make_lparam(7, 8), 50},
      {plat::WM_RBUTTONUP, 0, plat::make_lparam(7, 8), 50},
      {plat::WM_MOUSEWHEEL, 120u << 16, plat::make_lparam(7, 8), 60},
      {plat::WM_COMMAND, 40002, 0, 70},
      {plat::WM_CLOSE, 0, 0, 80},
      {plat::WM_SYSKEYDOWN, plat::VK_MENU, int32_t(0x20000001u), 90},
      {plat::WM_SYSKEYDOWN, plat::VK_F4, int32_t(0x20000001u), 90},
      {plat::WM_SYSKEYUP, plat::VK_F4, int32_t(0xE0000001u), 90},
      {plat::WM_SYSKEYUP, plat::VK_MENU, int32_t(0xE0000001u), 95},
  };
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].message, want[i].msg) << i;
    EXPECT_EQ(got[i].wparam, want[i].w) << i;
    EXPECT_EQ(got[i].lparam, want[i].l) << i;
    EXPECT_EQ(got[i].time, want[i].time) << i;
  }
  int x, y;
  ASSERT_TRUE(plat::cursor_pos(&x, &y));
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 8);
}

// The click at 100 is a pixel away and 90 ms after the first, so its press becomes a double click.
// That uses up the pair: the click at 200 is a plain press again although it is just as quick. The
// one at 900 comes 700 ms later, too late to pair with it.
TEST_F(Headless, SecondQuickPressIsADoubleClick) {
  plat::Options o;
  o.input_file = temp_file("dbl.txt", "10 click left 5 5\n100 click left 6 6\n200 click left 6 6\n900 click left 6 6\n");
  start(o);
  plat::sleep_ms(1000);
  std::vector<uint32_t> kinds;
  // Clicks with coordinates bring WM_MOUSEMOVE along, which says nothing about the kind of press.
  for (const plat::Msg& m : drain())
    if (m.message != plat::WM_MOUSEMOVE) kinds.push_back(m.message);
  const std::vector<uint32_t> want = {plat::WM_LBUTTONDOWN, plat::WM_LBUTTONUP, plat::WM_LBUTTONDBLCLK, plat::WM_LBUTTONUP,
                                      plat::WM_LBUTTONDOWN, plat::WM_LBUTTONUP, plat::WM_LBUTTONDOWN, plat::WM_LBUTTONUP};
  EXPECT_EQ(kinds, want);
}

TEST_F(Headless, TypedCharactersOnlyWithTextInput) {
  plat::Options o;
  o.input_file = temp_file("text.txt", "10 key a\n20 key Enter\n30 text 名a\n");
  start(o);
  plat::sleep_ms(15);
  for (const plat::Msg& m : drain()) EXPECT_NE(m.message, uint32_t(plat::WM_CHAR));
  // Text input has to be on before the clock reaches the keys at 20 and 30, since characters are
  // made as those events fall due.
  plat::text_input(true);
  plat::sleep_ms(20);
  std::vector<uint32_t> chars;
  for (const plat::Msg& m : drain())
    if (m.message == plat::WM_CHAR) chars.push_back(m.wparam);
  // A double-byte character arrives as two WM_CHAR messages, lead byte first.
  const std::vector<uint32_t> want = {0x0D, 0x96, 0xBC, 'a'};   // Enter, 名 in Shift-JIS, a
  EXPECT_EQ(chars, want);
}

TEST_F(Headless, BoxesAreLoggedAndAnswered) {
  plat::Options o;
  o.default_answer = plat::BoxResult::Cancel;
  o.input_file = temp_file("box.txt", "10 answer yes\n");
  start(o);
  testing::internal::CaptureStderr();
  // The scripted answer is due at 10 and the clock is at 0, so the default applies.
  EXPECT_EQ(plat::message_box("\x8F\x49\x97\xB9\n2\r\n3", "", plat::BoxButtons::OkCancel, plat::BoxIcon::Info),
            plat::BoxResult::Cancel);
  plat::sleep_ms(10);
  // The scripted yes counts as Ok on a box without a Yes button, and is used up by it. The next
  // box falls back to the default, where Cancel becomes No. A box with only Ok can return nothing
  // else.
  EXPECT_EQ(plat::message_box("a", "", plat::BoxButtons::OkCancel, plat::BoxIcon::Warning), plat::BoxResult::Ok);
  EXPECT_EQ(plat::message_box("b", "", plat::BoxButtons::YesNo, plat::BoxIcon::None), plat::BoxResult::No);
  EXPECT_EQ(plat::message_box("c", "", plat::BoxButtons::Ok, plat::BoxIcon::Error), plat::BoxResult::Ok);
  // Box text is passed in as Shift-JIS and logged as UTF-8. Both \n and \r\n are written as a
  // visible \n, so each box takes one log line.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "box: 終了\\n2\\n3\nbox: a\nbox: b\nbox: c\n");
}

TEST_F(Headless, PaintFollowsInvalidationUntilValidated) {
  start();
  ASSERT_TRUE(plat::window_create(64, 48, "t"));
  plat::Rect r{10, 10, 20, 20};
  plat::invalidate(&r);
  // The two rectangles join into -5, 10, 20, 100, and clipping to the 64 x 48 client area gives 0,
  // 10, 20, 48.
  plat::Rect r2{-5, 30, 5, 100};
  plat::invalidate(&r2);
  plat::post_message(plat::WM_USER, 0, 0);
  plat::Msg m;
  ASSERT_TRUE(plat::peek_message(&m, true));
  EXPECT_EQ(m.message, uint32_t(plat::WM_USER));
  ASSERT_TRUE(plat::peek_message(&m, true));
  EXPECT_EQ(m.message, uint32_t(plat::WM_PAINT));
  ASSERT_TRUE(plat::peek_message(&m, true));   // removing WM_PAINT does not validate
  EXPECT_EQ(m.message, uint32_t(plat::WM_PAINT));
  plat::Rect got;
  ASSERT_TRUE(plat::begin_paint(&got));
  EXPECT_EQ(got.left, 0);
  EXPECT_EQ(got.top, 10);
  EXPECT_EQ(got.right, 20);
  EXPECT_EQ(got.bottom, 48);
  // begin_paint has validated the window, so WM_PAINT stops coming and a second begin_paint has
  // nothing to report.
  EXPECT_FALSE(plat::peek_message(&m, true));
  EXPECT_FALSE(plat::begin_paint(&got));
}

int32_t g_seen[8];
int g_nseen = 0;
int32_t record_proc(uint32_t msg, uint32_t w, int32_t l) {
  // Messages beyond the eighth are passed on but not recorded, so the array cannot overrun.
  if (g_nseen < 8) g_seen[g_nseen++] = int32_t(msg);
  // Forwarding matters: validating the paint and turning WM_CLOSE into WM_DESTROY are done by the
  // default procedure.
  return plat::def_window_proc(msg, w, l);
}

TEST_F(Headless, DefaultProcedureClosesAndPaints) {
  start();
  ASSERT_TRUE(plat::window_create(8, 8, ""));
  g_nseen = 0;
  plat::set_window_proc(record_proc);
  plat::invalidate(nullptr);
  plat::window_update();                      // WM_PAINT delivered and validated
  plat::window_update();                      // nothing left to paint
  // This goes straight to the default procedure, so WM_SYSCOMMAND itself is not recorded. It sends
  // WM_CLOSE to the window's procedure, whose forwarding destroys the window, and that makes three
  // messages with the paint.
  plat::def_window_proc(plat::WM_SYSCOMMAND, plat::SC_CLOSE, 0);
  EXPECT_FALSE(plat::window_exists());
  ASSERT_EQ(g_nseen, 3);
  EXPECT_EQ(g_seen[0], int32_t(plat::WM_PAINT));
  EXPECT_EQ(g_seen[1], int32_t(plat::WM_CLOSE));
  EXPECT_EQ(g_seen[2], int32_t(plat::WM_DESTROY));
}

TEST_F(Headless, PresentFillScrollAndScreenshots) {
  std::string dir = (fs::temp_directory_path() / "morlin-hl-shots").string();
  fs::create_directories(dir);
  plat::Options o;
  o.screenshots = {{20, dir + "/at20.png"}, {5000, dir + "/never.png"}};
  o.screenshot_exit = dir + "/exit.png";
  start(o);
  ASSERT_TRUE(plat::window_create(4, 3, ""));
  // A 24-bit frame (blue, green, red; rows padded to 4 bytes) and an 8-bit one.
  uint8_t px[2 * 8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0, 0, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0, 0};
  plat::Frame f;
  f.pixels = px; f.width = 2; f.height = 2; f.stride = 8;
  // The fill that follows covers this pixel again, so the later checks see only the clipped draw
  // that comes next.
  plat::present(f, plat::Rect{0, 0, 2, 2}, 3, 2);   // clipped to one pixel at (3, 2)
  plat::fill_client(nullptr, 0x112233);
  // Source column -1 has no pixels, so screen column 0 keeps the fill. Source (0, 0) lands at (1,
  // 0), where bytes 01 02 03 read as 0x030201, and source (1, 1) lands at (2, 1).
  plat::present(f, plat::Rect{-1, 0, 2, 2}, 0, 0);  // the source starts at x 0, drawn at x 1
  uint8_t idx[4] = {1, 0, 0, 0};
  uint8_t pal[256 * 4] = {};
  // Palette entries take four bytes, blue first, so index 1 starts at byte 4 and gives 0xAABBCC.
  pal[4] = 0xCC; pal[5] = 0xBB; pal[6] = 0xAA;
  plat::Frame g;
  g.pixels = idx; g.width = 1; g.height = 1; g.stride = 4; g.bpp = 8; g.palette = pal;
  plat::present(g, plat::Rect{0, 0, 1, 1}, 3, 2);
  int w, h;
  const uint8_t* rgb;
  plat::headless::screen(&w, &h, &rgb);
  ASSERT_EQ(w, 4);
  // Screen rows are packed at three bytes a pixel, red first. The capture by reference lets the
  // same lambda read the screen fetched again after the scroll.
  auto at = [&](int x, int y) { const uint8_t* p = rgb + (y * w + x) * 3; return uint32_t(p[0]) << 16 | p[1] << 8 | p[2]; };
  EXPECT_EQ(at(0, 0), 0x112233u);
  EXPECT_EQ(at(1, 0), 0x030201u);
  EXPECT_EQ(at(2, 1), 0x0C0B0Au);
  EXPECT_EQ(at(3, 2), 0xAABBCCu);
  plat::sleep_ms(25);
  EXPECT_TRUE(fs::exists(dir + "/at20.png"));
  // Scrolling by 1 moves the pixel checked at (1, 0) to (2, 0).
  plat::scroll_window(1, 0);
  plat::headless::screen(&w, &h, &rgb);
  EXPECT_EQ(at(2, 0), 0x030201u);
  testing::internal::CaptureStderr();
  // Shutting down here, not in TearDown, puts the exit screenshot and the report of the missed one
  // before the checks.
  plat::shutdown();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "headless: no screenshot at 5000 ms for " + dir + "/never.png: the run ended at 25 ms\n");
  EXPECT_TRUE(fs::exists(dir + "/exit.png"));
  EXPECT_FALSE(fs::exists(dir + "/never.png"));
  fs::remove_all(dir);
}

}  // namespace
