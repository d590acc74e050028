// The shutdown-procedure list.
#include <gtest/gtest.h>

#include <string>

#include "core/shutdown.h"

namespace {

std::string order;
void p0() { order += "0"; }
void p1() { order += "1"; }
void p2() { order += "2"; }

TEST(ShutdownList, SecondRegistrationMovesToTheEnd) {
  shutdown_reset();
  AddSystemEnd(p0);
  AddSystemEnd(p1);
  AddSystemEnd(p0);
  EXPECT_EQ(shutdown_count(), 2);
  EXPECT_EQ(shutdown_slot(0), p1);
  EXPECT_EQ(shutdown_slot(1), p0);
}

TEST(ShutdownList, RemovingFirstCompactsAndRunsNewestFirst) {
  shutdown_reset();
  order.clear();
  AddSystemEnd(p0);
  AddSystemEnd(p1);
  AddSystemEnd(p2);
  DelSystemEnd(p0);
  DelSystemEnd(p0);   // not listed: ignored
  EXPECT_EQ(shutdown_slot(0), p1);
  EXPECT_EQ(shutdown_slot(1), p2);
  EXPECT_EQ(shutdown_slot(2), nullptr);
  RunSystemEnd();
  EXPECT_EQ(order, "21");
}

// 80 distinct procedures from a template.
template <int N> void counted() { order += "x"; }
template <int... I> void add_all(std::integer_sequence<int, I...>) { (AddSystemEnd(counted<I>), ...); }

TEST(ShutdownList, EightyFirstIsLostTheOthersRun) {
  shutdown_reset();
  order.clear();
  add_all(std::make_integer_sequence<int, 80>{});
  EXPECT_EQ(shutdown_count(), 80);
  AddSystemEnd(p0);   // shows "AddSystemEnd OverFlow!!" and is dropped
  EXPECT_EQ(shutdown_count(), 80);
  for (int i = 0; i < 80; i++) EXPECT_NE(shutdown_slot(i), p0);
  RunSystemEnd();
  EXPECT_EQ(order, std::string(80, 'x'));
  shutdown_reset();
}

}  // namespace
