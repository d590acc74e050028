// The busy counter shared by the main thread and the 5 ms tick thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "services/busy.h"

namespace {

TEST(Busy, NestedEnterAndLeave) {
  svc::busy_reset();
  EXPECT_FALSE(svc::busy_flag());
  svc::busy_enter();
  svc::busy_enter();
  svc::busy_leave();
  EXPECT_TRUE(svc::busy_flag()) << "still held once";
  svc::busy_leave();
  EXPECT_FALSE(svc::busy_flag());
}

// While one thread holds the counter the flag must read "busy", whatever the
// other thread's enter and leave do at the same moment (a leave finishing on
// the tick thread must not clear the flag the main thread's enter just set).
TEST(Busy, FlagStaysSetWhileHeldAgainstAnotherThread) {
  svc::busy_reset();
  std::atomic<bool> stop{false};
  std::thread other([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      svc::busy_enter();
      svc::busy_leave();
    }
  });
  int lost = 0;
  for (int i = 0; i < 2000000 && lost == 0; ++i) {
    svc::busy_enter();
    if (!svc::busy_flag()) ++lost;
    svc::busy_leave();
  }
  stop = true;
  other.join();
  EXPECT_EQ(lost, 0) << "the flag was clear while this thread held the counter";
  EXPECT_FALSE(svc::busy_flag());
}

}  // namespace
