// The shutdown-procedure list.
#include <gtest/gtest.h>

#include <string>

#include "services/shutdown.h"

namespace {

// Each procedure appends its own mark, so the text records who ran and in what order. It is
// shared, so tests that read it clear it first.
std::string order;
void p0() { order += "0"; }
void p1() { order += "1"; }
void p2() { order += "2"; }

TEST(ShutdownList, SecondRegistrationMovesToTheEnd) {
  svc::shutdown_reset();
  svc::AddSystemEnd(p0);
  svc::AddSystemEnd(p1);
  svc::AddSystemEnd(p0);
  // p0 was added twice but holds one slot.
  EXPECT_EQ(svc::shutdown_count(), 2);
  EXPECT_EQ(svc::shutdown_slot(0), p1);
  EXPECT_EQ(svc::shutdown_slot(1), p0);
}

TEST(ShutdownList, RemovingFirstCompactsAndRunsNewestFirst) {
  svc::shutdown_reset();
  order.clear();
  svc::AddSystemEnd(p0);
  svc::AddSystemEnd(p1);
  svc::AddSystemEnd(p2);
  svc::DelSystemEnd(p0);
  svc::DelSystemEnd(p0);   // not listed: ignored
  EXPECT_EQ(svc::shutdown_slot(0), p1);
  EXPECT_EQ(svc::shutdown_slot(1), p2);
  EXPECT_EQ(svc::shutdown_slot(2), nullptr);
  svc::RunSystemEnd();
  // p2 was added last and runs first; p0 was removed and leaves no mark.
  EXPECT_EQ(order, "21");
}

// 80 distinct procedures from a template.
template <int N> void counted() { order += "x"; }
// Each index gives a different function, which matters because adding the same one again would
// move it instead of taking a slot.
template <int... I> void add_all(std::integer_sequence<int, I...>) { (svc::AddSystemEnd(counted<I>), ...); }

TEST(ShutdownList, EightyFirstIsLostTheOthersRun) {
  svc::shutdown_reset();
  order.clear();
  add_all(std::make_integer_sequence<int, 80>{});
  EXPECT_EQ(svc::shutdown_count(), 80);
  svc::AddSystemEnd(p0);   // shows "AddSystemEnd OverFlow!!" and is dropped
  EXPECT_EQ(svc::shutdown_count(), 80);
  // The refused procedure must not have replaced one that was listed.
  for (int i = 0; i < 80; i++) EXPECT_NE(svc::shutdown_slot(i), p0);
  svc::RunSystemEnd();
  EXPECT_EQ(order, std::string(80, 'x'));
  svc::shutdown_reset();
}

}  // namespace
