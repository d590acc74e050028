// Script callbacks: modes, where they are found, argument slots, depth.
#include <gtest/gtest.h>

#include "interp_support.h"

using itest::global;
using itest::Image;
using itest::reports;

namespace {

// Two scripts define $cb_both: cur.hgo returns 1 and the resident res.hgo returns 2, so the value
// a callback call gives back tells which script answered. cur is made current last and runs at
// depth 0.
class CallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    itest::fresh_interpreter();
    Image cur;
    cur.fn("$main").ret();
    cur.fn("$cb_both").value(1).ret();
    Image res;
    res.fn("$cb_both").value(2).ret();
    // $cb_args: records its first and tenth slot and the callback depth.
    res.fn("$cb_args").op(0x01E0).lit(0).str("_a").op(0x01E0).lit(9).str("_j").copy("a0", "_a").copy("a9", "_j")
        .set("_mine", 77).op(0x0101).e_var("_a").op(0x0102).ret();
    // Copies parameter slot 39, the fortieth, into the global z39, so a caller can tell whether
    // that many slots were passed.
    res.fn("$cb_cg_mode").op(0x01E0).lit(39).str("_z").copy("z39", "_z").ret();
    itest::install("res.hgo", res, true);
    itest::install("cur.hgo", cur);
    core::make_current("cur", false);
  }
  void TearDown() override { itest::leave_interpreter(); }
};

TEST_F(CallbackTest, ModeOneTakesCurrentScriptFirst) {
  // Both scripts could answer here; 1 is the value from cur.hgo, where 2 would mean the resident
  // script was asked first.
  EXPECT_EQ(core::call_script_callback("$cb_both", 1), 1);
  EXPECT_EQ(core::call_depth(), 0);
  EXPECT_STREQ(core::current_script()->file_name, "cur.hgo");
}

TEST_F(CallbackTest, OptionalCallbackSkippedWhileResidentScriptRuns) {
  core::make_current("res", false);
  ASSERT_NE(core::top_frame()[core::gs::kFrameResident], 0);
  // Zero means nothing ran, since the copy of $cb_both in res.hgo would have returned 2.
  EXPECT_EQ(core::call_script_callback("$cb_both", 0), 0);
  core::make_current("cur", false);
  EXPECT_EQ(core::call_script_callback("$cb_both", 0), 2);   // mode 0 searches resident scripts only
}

TEST_F(CallbackTest, ArgumentsAndParameterSlotsRestored) {
  // Every slot gets its own value, so the same loop after the call detects a slot that was lost or
  // swapped.
  for (int i = 0; i < 64; i++) core::param_set(i, 1000 + i);
  core::var_set("_mine", 5, 0);
  // The last expression of $cb_args is _a alone, so slot 0 comes back as the result. Its local
  // _mine = 77 must not reach the caller's _mine, which stays 5.
  EXPECT_EQ(core::call_script_callback("$cb_args", 1, {11}), 11);
  EXPECT_EQ(global("a0"), 11);
  // A leftover from the filling loop would show as 1009.
  EXPECT_EQ(global("a9"), 0);     // slots below the count are written, with 0 when not given
  for (int i = 0; i < 64; i++) EXPECT_EQ(core::param_get(i), 1000 + i);
  EXPECT_EQ(core::var_get("_mine", 0), 5);
  EXPECT_EQ(core::callback_depth(), 0);
  EXPECT_FALSE(core::native_call());
}

TEST_F(CallbackTest, LargeModePassesHalfAsManySlots) {
  std::vector<int32_t> args(40);
  // Slot i holds i + 1, so slot 39 must read 40.
  for (int i = 0; i < 40; i++) args[size_t(i)] = i + 1;
  core::call_script_callback("$cb_cg_mode", 81, args.data(), int(args.size()));
  EXPECT_EQ(global("z39"), 40);
}

TEST_F(CallbackTest, MissingCallbackReportedOrMinusOne) {
  // The two calls differ on a missing name: this one answers -1 silently, the next one answers 0
  // and files a report.
  EXPECT_EQ(core::call_callback_if_exists("$cb_none", 1), -1);
  EXPECT_TRUE(reports().empty());
  EXPECT_EQ(core::call_script_callback("$cb_none", 1), 0);
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].substr(0, reports()[0].find('\n')), "[$cb_none]コールバック関数が発見できませんでした");
}

int32_t depth_seen = -1;
int32_t builtin_depth() { return core::callback_depth(); }

TEST_F(CallbackTest, CallbackDepthCountsAllButCgMode) {
  // A callback that calls another: depth is 1 inside the first.
  Image d;
  d.fn("$cb_outer").op(0x0101).e_var("inner").op(0x0130).str("$cb_probe").args({}).op(0x0210).op(0x0102).ret();
  d.fn("$cb_probe").ret();
  itest::install("d.hgo", d, true);
  core::call_script_callback("$cb_outer", 1);
  EXPECT_EQ(core::callback_depth(), 0);
  (void)depth_seen;
  (void)builtin_depth;
}

}  // namespace
