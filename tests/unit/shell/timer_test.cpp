// The tick callback table, busy counter, tick waits, clocks, script timer
// registration, speeds and the auto-mode pacing.
#include <gtest/gtest.h>

#include <atomic>

#include "services/busy.h"
#include "services/tick.h"
#include "shell/upcalls.h"
#include "../ui/window_fixture.h"

namespace {

using TimerTest = WindowFixture;

// Checks the timing services on a virtual clock that the fixture moves with advance, so waits can
// be measured exactly. Callbacks from the cb template go into the tick table, and a dispatch,
// called directly or by the running 5 ms tick, raises this shared counter unless the busy count is
// held. The later tests compare clock readings around waits, capture frames, script timers and
// auto pacing. The counter outlives a test, so those that read it set it to 0 first.
std::atomic<int> g_fired{0};
// Each N gives a separate function with its own address, so different N fill different slots while
// cb<0> added twice counts once.
template <int N>
void cb() {
  ++g_fired;
}

template <int... I>
int add_callbacks(std::integer_sequence<int, I...>) {
  // The fold adds up the return codes. Success is 0 and overflow is 2, so one refused callback
  // makes the sum nonzero.
  return (svc::CreateVCallBack(cb<I>) + ...);
}

TEST_F(TimerTest, SeventeenthCallbackOverflows) {
  EXPECT_EQ(add_callbacks(std::make_integer_sequence<int, 16>()), 0);
  EXPECT_EQ(svc::CreateVCallBack(cb<0>), 0) << "already present: nothing happens";
  testing::internal::CaptureStderr();
  EXPECT_EQ(svc::CreateVCallBack(cb<16>), 2);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("CreateVCallBack OverFlow!!"), std::string::npos) << err;
  EXPECT_EQ(svc::timer_callback_count(), 16);
  svc::timer_remove(cb<3>);
  EXPECT_EQ(svc::timer_callback_count(), 15) << "the table stays packed";
  EXPECT_EQ(svc::CreateVCallBack(cb<16>), 0);
}

TEST_F(TimerTest, DispatchSkipsWhileBusy) {
  g_fired = 0;
  svc::CreateVCallBack(cb<0>);
  svc::timer_dispatch();
  EXPECT_EQ(g_fired, 1);
  svc::busy_enter();
  EXPECT_TRUE(svc::busy_flag());
  svc::timer_dispatch();
  EXPECT_EQ(g_fired, 1);
  svc::busy_enter();
  svc::busy_leave();
  EXPECT_TRUE(svc::busy_flag()) << "still held once";
  svc::busy_leave();
  EXPECT_FALSE(svc::busy_flag());
  uint32_t ticks = svc::tick_count();
  svc::timer_dispatch();
  EXPECT_EQ(g_fired, 2);
  EXPECT_EQ(svc::tick_count(), ticks + 1);
}

TEST_F(TimerTest, TheFiveMsTickRunsOnTheVirtualClock) {
  g_fired = 0;
  ASSERT_EQ(svc::timer_init(), 0);
  svc::CreateVCallBack(cb<0>);
  // 100 ms at 5 ms a tick gives 20 calls.
  advance(100);
  EXPECT_EQ(g_fired, 20);
  svc::timer_shutdown();
  advance(100);
  EXPECT_EQ(g_fired, 20);
}

TEST_F(TimerTest, TickWaitsSleepOnTheVirtualClock) {
  uint32_t t0 = plat::ticks_ms();
  shell::tick_wait(10);
  EXPECT_EQ(plat::ticks_ms() - t0, 50u);
  t0 = plat::ticks_ms();
  shell::tick_sleep(20);
  EXPECT_EQ(plat::ticks_ms() - t0, 100u) << "no message: the whole time";
  // The timer message comes after 30 ms, well before the 100 ms that 20 ticks would take.
  plat::set_timer(7, 30);
  t0 = plat::ticks_ms();
  shell::tick_sleep(20);
  EXPECT_EQ(plat::ticks_ms() - t0, 30u) << "a message ends the sleep";
  plat::kill_timer(7);
  t0 = plat::ticks_ms();
  shell::busy_wait_ms(3);
  EXPECT_EQ(plat::ticks_ms() - t0, 3u);
}

TEST_F(TimerTest, CaptureClockRunsAtTwentyNineNineSeven) {
  advance(1000);
  shell::capture_clock_start();
  uint32_t start = shell::engine_clock();
  // 120 ticks make 30 frames, four ticks to a frame, and 30 frames at 29.97 a second last 1001 ms.
  for (int i = 0; i < 120; ++i) shell::clock_tick();
  EXPECT_EQ(shell::capture_frame_count(), 30u);
  EXPECT_EQ(shell::engine_clock() - start, 1001u);
  // A frame lasts 1001 / 30, about 33.37 ms, so 33 ms falls just short and one more millisecond
  // completes it.
  shell::clock_advance(33);
  EXPECT_EQ(shell::capture_frame_count(), 30u);
  shell::clock_advance(1);
  EXPECT_EQ(shell::capture_frame_count(), 31u);
  shell::capture_clock_stop();
  EXPECT_EQ(shell::engine_clock(), plat::ticks_ms());
}

TEST_F(TimerTest, ScriptTimerBaseFollowsTheClock) {
  advance(5000);
  shell::timer_callback(0, 1000, "$tick");
  const shell::ScriptTimer* t = shell::script_timer_table();
  EXPECT_EQ(t[0].base, 5000) << "a base more than 50 ms off becomes the clock";
  EXPECT_EQ(t[0].interval, 1000);
  // 4960 is 40 ms from the clock's 5000, inside the 50 ms limit, whereas the earlier base of 0 was
  // 5000 ms away.
  shell::timer_callback(4960, 500, "$tick");
  EXPECT_EQ(t[0].base, 4960) << "same name replaced; a near base kept";
  EXPECT_EQ(t[0].interval, 500);
  EXPECT_EQ(t[1].interval, 0);
  shell::timer_callback_remove("$tick");
  EXPECT_EQ(t[0].interval, 0);
}

TEST_F(TimerTest, EffectSpeedCapsAndLock) {
  struct Case { int setting; bool lock; int want; };
  // The cap turns 150 into 149, and the lock gives 100 whatever the setting, here 50.
  for (Case c : {Case{150, false, 149}, Case{149, false, 149}, Case{148, false, 148}, Case{0, false, 0},
                 Case{50, true, 100}}) {
    shell::set_effect_speed_setting(c.setting);
    shell::set_effect_speed_lock(c.lock);
    EXPECT_EQ(shell::effect_speed(), c.want) << c.setting;
  }
}

bool g_auto = true;
int g_chars = 0;
bool auto_on() { return g_auto; }
int chars() { return g_chars; }

TEST_F(TimerTest, AutoPacingWithoutVoiceCountsCharacters) {
  // Starts from a copy of the current set, so the upcalls not replaced here stay as they were.
  shell::Upcalls up = shell::upcalls();
  up.auto_active = auto_on;
  up.chars_since_auto = chars;
  shell::set_upcalls(up);
  struct Case { int chars; uint32_t ms; };
  // In proportion to the first case, 2 characters would take 110 ms and 400 would take 22000. The
  // expected 200 and 10000 are the lower and upper limits of the wait.
  for (Case c : {Case{10, 550}, Case{2, 200}, Case{400, 10000}}) {
    g_chars = c.chars;
    uint32_t t0 = plat::ticks_ms();
    shell::wait_auto();
    uint32_t took = plat::ticks_ms() - t0;
    EXPECT_GE(took, c.ms) << c.chars;
    EXPECT_LE(took, c.ms + 5) << c.chars;
  }
}

}  // namespace
