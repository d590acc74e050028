// The interpreter core on hand-assembled images: literals, control flow,
// calls and frames, unwinding, error reports and damaged images.
#include <gtest/gtest.h>

#include "interp_support.h"

using itest::Image;
using itest::global;
using itest::reports;

namespace {

// Tests assemble an image, install it under a name ending in .hgo and run its $main by the bare
// name. Results are then read from global variables, the collected reports and the call depth
// after the run.
class InterpTest : public ::testing::Test {
 protected:
  void SetUp() override { itest::fresh_interpreter(); }
  void TearDown() override { itest::leave_interpreter(); }
  int32_t run(const char* name) { return core::run_script_file(name, false); }
};

// Each byte holds a base 255 digit plus 1, lowest digit first, so no byte is zero. Bytes 3,1,1,1
// give digits 2,0,0,0, and the zigzag number 2 means 1; bytes 2,1,1,1 give 1, which means -1.
TEST_F(InterpTest, LiteralsDecodeFromBase255ZigZag) {
  struct Case { std::string bytes; int32_t value; };
  const Case cases[] = {
      {"\x01\x01\x01\x01", 0}, {"\x03\x01\x01\x01", 1}, {"\x02\x01\x01\x01", -1},
      {itest::literal_bytes(1073741823), 1073741823}, {itest::literal_bytes(-1073741824), -1073741824},
      {itest::literal_bytes(254), 254}, {itest::literal_bytes(-300000), -300000},
  };
  for (const Case& c : cases) {
    // Starting afresh keeps the r of one case from satisfying the next.
    itest::fresh_interpreter();
    Image img;
    // The bytes go in raw behind the literal opcode, so the hand-written cases check the decoder
    // without relying on the encoder.
    img.fn("$main").op(0x0101).e_var("r").op(0x0110).raw(c.bytes).op(0x0210).op(0x0102).ret();
    itest::install("t.hgo", img);
    run("t");
    EXPECT_EQ(global("r"), c.value);
  }
}

// SWITCH r { CASE 1: a=1 (falls through) CASE 2: b=2; JUMP end  DEFAULT: d=4 }
Image switch_image(int32_t r) {
  Image img;
  // The second expression is r alone; it leaves r in the result register, which is what 0x04E0
  // compares with the cases.
  img.fn("$main").set("r", r).op(0x0101).e_var("r").op(0x0102).op(0x04E0).to("table");
  // Each 0x04E1 carries its case value and the offset of the entry to try when the value differs.
  // With r = 1 control runs from a = 1 straight into the second 0x04E1, and that body must run
  // although 1 is not 2.
  img.label("table")
      .op(0x04E1).lit(1).to("c2").set("a", 1)
      .label("c2").op(0x04E1).lit(2).to("def").set("b", 2).op(0x04FF).to("end")
      .label("def").op(0x04E2).to("send").set("d", 4)
      .label("send").op(0x04E3)
      .label("end").set("z", 9).ret();
  return img;
}

TEST_F(InterpTest, SwitchCasesFallThroughAndDefault) {
  struct Case { int32_t r, a, b, d; };
  // The columns are r and the expected a, b and d. r = 7 fails both cases and reaches the default,
  // giving d = 4; r = 2 leaves through the jump to "end", so d stays 0.
  for (const Case& c : {Case{1, 1, 2, 0}, Case{2, 0, 2, 0}, Case{7, 0, 0, 4}}) {
    itest::fresh_interpreter();
    itest::install("s.hgo", switch_image(c.r));
    run("s");
    EXPECT_EQ(global("a"), c.a) << c.r;
    EXPECT_EQ(global("b"), c.b) << c.r;
    EXPECT_EQ(global("d"), c.d) << c.r;
    EXPECT_EQ(global("z"), 9);
    EXPECT_TRUE(reports().empty());
  }
}

TEST_F(InterpTest, SwitchWithoutMatchOrDefaultContinuesAfterEnd) {
  Image img;
  // The value 5 differs from 1, so the search follows the case's offset to "e", where the end
  // marker stands, and goes on with z = 1.
  img.fn("$main").value(5).op(0x04E0).to("t").label("t").op(0x04E1).lit(1).to("e").set("a", 1)
      .label("e").op(0x04E3).set("z", 1).ret();
  itest::install("s.hgo", img);
  run("s");
  EXPECT_EQ(global("a"), 0);
  EXPECT_EQ(global("z"), 1);
}

TEST_F(InterpTest, SwitchTableLoopIsReportedNotSpun) {
  Image img;
  // The case names itself as the next entry to try, so a search for 5 would go round for ever
  // unless the interpreter notices it.
  img.fn("$main").value(5).op(0x04E0).to("t").label("t").op(0x04E1).lit(1).to("t").set("z", 1).ret();
  itest::install("s.hgo", img);
  run("s");
  ASSERT_FALSE(reports().empty());
  EXPECT_NE(reports()[0].find("SWITCH文で不正なコード"), std::string::npos);
}

TEST_F(InterpTest, ConditionalJumpsLoop) {
  // 0x04FD leaves the loop when the test is false, after ten passes: i = 10 and n = 10 * 2 = 20.
  // Then 10 < 100 is true, so 0x04FE jumps over no = 1.
  Image img;
  img.fn("$main").set("i", 0).label("top").test_lt("i", 10).op(0x04FD).to("done").add("i", 1).add("n", 2)
      .op(0x04FF).to("top").label("done").test_lt("i", 100).op(0x04FE).to("yes").set("no", 1).label("yes").ret();
  itest::install("l.hgo", img);
  run("l");
  EXPECT_EQ(global("i"), 10);
  EXPECT_EQ(global("n"), 20);
  EXPECT_EQ(global("no"), 0);
}

TEST_F(InterpTest, CallPassesParametersAndKeepsLocalsPerDepth) {
  Image img2;
  img2.fn("$main").set("_x", 5).op(0x0410).str("f").args({7, 8}).copy("seen", "_x").ret();
  // 0x01E0 binds a parameter slot to a local name: slot 0 gives _a = 7 and slot 1 gives _b = 8,
  // hence sum = 15. Setting _x here must not disturb the caller's _x.
  img2.fn("f").op(0x01E0).lit(0).str("_a").op(0x01E0).lit(1).str("_b").set("_x", 99)
      .op(0x0101).e_var("sum").e_var("_a").e_var("_b").op(0x01C3).op(0x0210).op(0x0102).ret();
  itest::install("c.hgo", img2);
  run("c");
  EXPECT_EQ(global("sum"), 15);
  EXPECT_EQ(global("seen"), 5);     // the callee's _x lived one depth higher
  EXPECT_EQ(core::call_depth(), 0);
  EXPECT_TRUE(reports().empty());
}

// RETURN carries no value. The calling expression takes what the last expression of g left in the
// result register, here 20 * 2 = 40, so an expression added after it would change the result.
TEST_F(InterpTest, ScriptFunctionInExpressionReturnsResultRegister) {
  Image img;
  img.fn("$main").op(0x0101).e_var("r").op(0x0130).str("g").args({20}).op(0x0210).op(0x0102).ret();
  img.fn("g").op(0x01E0).lit(0).str("_a").op(0x0101).e_var("_a").e_lit(2).op(0x01C0).op(0x0102).ret();
  itest::install("e.hgo", img);
  run("e");
  EXPECT_EQ(global("r"), 40);
}

TEST_F(InterpTest, MissingFunctionIsReportedAndSkipped) {
  Image img;
  // The empty argument list still has to be read past after the failed lookup, otherwise the next
  // opcode would be decoded from the wrong place.
  img.fn("$main").op(0x0410).str("nothere").args({}).set("after", 1).ret();
  itest::install("m.hgo", img);
  run("m");
  EXPECT_EQ(global("after"), 1);
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0], "関数[nothere]が見つかりませんでした。\nエラー発生ソース : m.hgo($main)");
}

TEST_F(InterpTest, UnknownOpcodeReportedThenNextTwoBytes) {
  Image img;
  // 0x7777 has no operands here, so stepping over just its two bytes lands exactly on the
  // following assignment.
  img.fn("$main").op(0x7777).set("after", 1).ret();
  itest::install("u.hgo", img);
  run("u");
  EXPECT_EQ(global("after"), 1);
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].substr(0, reports()[0].find('\n')), "メイン[7777]命令コードが不明です。");
}

TEST_F(InterpTest, DebugOffIsSilent) {
  core::set_debug_switch(false);
  Image img;
  // Repeats the unknown opcode and the missing function of the two tests above; with debug off the
  // script carries on in the same way, but nothing is collected.
  img.fn("$main").op(0x7777).op(0x0410).str("x").args({}).set("after", 1).ret();
  itest::install("u.hgo", img);
  run("u");
  EXPECT_EQ(global("after"), 1);
  EXPECT_TRUE(reports().empty());
}

TEST_F(InterpTest, ErrorReportListsTheCallChain) {
  // Depth 2 lists frames 2, 1, 0; depth 5 lists frames 5..1 only.
  Image img;
  img.fn("$main").op(0x0410).str("f1").args({}).ret();
  // $main runs at depth 0 and calls f1, and each function calls the next, so f2 fails at depth 2
  // and f5 at depth 5.
  for (int i = 1; i <= 5; i++) {
    img.fn("f" + std::to_string(i));
    if (i == 2) img.op(0x7001);
    if (i < 5) img.op(0x0410).str("f" + std::to_string(i + 1)).args({});
    else img.op(0x7002);
    img.ret();
  }
  itest::install("d.hgo", img);
  run("d");
  ASSERT_EQ(reports().size(), 2u);
  EXPECT_EQ(reports()[0], "メイン[7001]命令コードが不明です。\nエラー発生ソース : \nd.hgo(f2)\nd.hgo(f1)\nd.hgo($main)");
  // $main is absent because the list ends after five frames.
  EXPECT_EQ(reports()[1],
            "メイン[7002]命令コードが不明です。\nエラー発生ソース : \nd.hgo(f5)\nd.hgo(f4)\nd.hgo(f3)\nd.hgo(f2)\nd.hgo(f1)");
}

TEST_F(InterpTest, StackOverflowIsRefusedWithinTheFrameArray) {
  Image img;
  img.fn("$main").op(0x0410).str("rec").args({}).ret();
  // n counts the calls that really started. The test n < 30 is the script's own brake, so the
  // recursion would still end if no limit stepped in.
  img.fn("rec").add("n", 1).test_lt("n", 30).op(0x04FD).to("out").op(0x0410).str("rec").args({}).label("out").ret();
  itest::install("o.hgo", img);
  run("o");
  ASSERT_FALSE(reports().empty());
  EXPECT_EQ(reports()[0].substr(0, reports()[0].find('\n')), "FatalError : Stack OverFlow(+1)");
  EXPECT_EQ(global("n"), 19);   // depths 1..19 ran; the 20th call was refused
  // After the refusal the callers return one by one, back to the depth of the runner.
  EXPECT_EQ(core::call_depth(), 0);
}

// d5 jumps to another file from five calls deep. The frames of a.hgo are dropped without running
// the rest of their code, so no "never" is set, and $main of b.hgo starts in the frame that a's
// $main had used.
TEST_F(InterpTest, GotoFileFromDepthStartsMainAtRunnerDepth) {
  Image a;
  a.fn("$main").set("_loc", 3).op(0x0410).str("d1").args({}).ret();
  for (int i = 1; i <= 5; i++) {
    a.fn("d" + std::to_string(i));
    if (i < 5) a.op(0x0410).str("d" + std::to_string(i + 1)).args({});
    else a.op(0x1101).str("b").args({41, 42});
    a.set("never", 1).ret();
  }
  Image b;
  // Slot 1 is the second argument, 42. _loc is never set in b.hgo, so reading it shows whether the
  // 3 from a's $main survived at the same depth.
  b.fn("$main").op(0x01E0).lit(1).str("_p").copy("p", "_p").copy("oldloc", "_loc")
      .op(0x0101).e_var("bdepth").e_lit(0).op(0x0210).op(0x0102).ret();
  itest::install("a.hgo", a);
  itest::install("b.hgo", b);
  run("a");
  EXPECT_EQ(global("never"), 0);
  EXPECT_EQ(global("p"), 42);
  EXPECT_EQ(global("oldloc"), 0);   // locals of the runner's depth were cleared
  EXPECT_EQ(core::call_depth(), 0);
  EXPECT_STREQ(core::current_file(), "b.hgo");
}

TEST_F(InterpTest, CallFileRunsMainAndReturns) {
  Image a;
  // 0x1103 runs the other file's $main and 0x1122 a named function of it. Both must come back to
  // a.hgo at the opcode behind their arguments for "back" to be set.
  a.fn("$main").op(0x1103).str("b").args({5}).op(0x1122).str("b").str("other").args({}).set("back", 1).ret();
  Image b;
  b.fn("$main").op(0x01E0).lit(0).str("_v").copy("fromb", "_v").ret();
  b.fn("other").set("other", 1).ret();
  itest::install("a.hgo", a);
  itest::install("b.hgo", b);
  run("a");
  EXPECT_EQ(global("fromb"), 5);
  EXPECT_EQ(global("other"), 1);
  EXPECT_EQ(global("back"), 1);
}

// The frame for the call has been made when the lookup fails, and it keeps offset 0. $main is the
// first function assembled in b.hgo, so its code is at offset 0 and runs once before control
// returns to a.hgo.
TEST_F(InterpTest, CallFileFunctionMissingKeepsFrameAtOffsetZero) {
  Image a;
  a.fn("$main").op(0x1122).str("b").str("nope").args({}).set("back", 1).ret();
  Image b;
  b.fn("$main").set("ran_from_zero", 1).ret();
  itest::install("a.hgo", a);
  itest::install("b.hgo", b);
  run("a");
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].substr(0, reports()[0].find('\n')), "ファイル[b]に関数[nope]が見当たりません");
  EXPECT_EQ(global("ran_from_zero"), 1);
  EXPECT_EQ(global("back"), 1);
}

TEST_F(InterpTest, RestartUnwindsWithoutFile) {
  Image a;
  a.fn("$main").op(0x0410).str("f").args({}).set("never", 1).ret();
  // 0x1106 names no file to go on with, so both f and $main are left where they stand and the run
  // ends.
  a.fn("f").op(0x1106).set("never2", 1).ret();
  itest::install("a.hgo", a);
  run("a");
  EXPECT_EQ(global("never"), 0);
  EXPECT_EQ(global("never2"), 0);
  EXPECT_EQ(core::call_depth(), 0);
}

TEST_F(InterpTest, MissingMainIsReported) {
  Image a;
  a.fn("other").ret();
  itest::install("a.hgo", a);
  EXPECT_EQ(run("a"), 0);
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].substr(0, reports()[0].find('\n')), "ファイル[a]に$main関数が見当たりません");
  // The early way out must also undo the nesting count of the runner.
  EXPECT_EQ(core::run_nesting(), 0);
}

// Works on the frames directly, without running script code. Popping with true hands the click
// counts to the caller and, since the caller has a left handler, moves its position there; the
// right clicks are passed up with no handler set.
TEST_F(InterpTest, ClickCountersPassUpAndJumpToCallerHandler) {
  Image a;
  a.fn("$main").ret().label("h").ret();
  itest::install("a.hgo", a);
  core::make_current("a", false);
  // RETURN takes two bytes, so label "h" lies at offset 2.
  core::gs::wr32(core::top_frame() + core::gs::kFrameLeftHandler, 2);
  ASSERT_TRUE(core::push_frame());
  core::gs::wr32(core::top_frame() + core::gs::kFrameLeftClicks, 1);
  core::gs::wr32(core::top_frame() + core::gs::kFrameRightClicks, 3);
  core::pop_frame(true);
  EXPECT_EQ(core::gs::rd32(core::top_frame() + core::gs::kFramePc), 2);
  EXPECT_EQ(core::gs::rd32(core::top_frame() + core::gs::kFrameLeftClicks), 1);
  EXPECT_EQ(core::gs::rd32(core::top_frame() + core::gs::kFrameRightClicks), 3);
  // Without propagation nothing moves.
  ASSERT_TRUE(core::push_frame());
  core::gs::wr32(core::top_frame() + core::gs::kFrameLeftClicks, 5);
  core::pop_frame(false);
  EXPECT_EQ(core::gs::rd32(core::top_frame() + core::gs::kFrameLeftClicks), 1);
}

TEST_F(InterpTest, OnLeftClickMinusOneClearsHandler) {
  Image a;
  // Sets both handlers, then clears the left one with -1. Zero in the frame means no handler, and
  // the right one must keep its offset.
  a.fn("$main").op(0x111E).to("h").op(0x111F).to("h").copy("x", "x").op(0x111E).lit(-1).ret().label("h").ret();
  itest::install("a.hgo", a);
  run("a");
  EXPECT_EQ(core::gs::rd32(core::gs::frame(0) + core::gs::kFrameLeftHandler), 0);
  EXPECT_NE(core::gs::rd32(core::gs::frame(0) + core::gs::kFrameRightHandler), 0);
}

TEST_F(InterpTest, ArgumentListWithoutEndIsReported) {
  Image a;
  // After the function name either 0x01F0, one more argument, or 0x01F1, the end, is due; 0x0101
  // is neither.
  a.fn("$main").op(0x0410).str("f").op(0x0101).set("after", 1).ret();
  a.fn("f").ret();
  itest::install("a.hgo", a);
  run("a");
  ASSERT_FALSE(reports().empty());
  EXPECT_EQ(reports()[0].substr(0, reports()[0].find('\n')), "関数のパラメータ定義でコードミス");
  core::collector_resume();
}

// ---- Damaged images: never read outside, stop with a report ----

TEST_F(InterpTest, DamagedImagesStopTheScript) {
  struct Case { const char* what; std::string bytes; };
  Image jump_out;
  // Offset 5000 lies far past the eight bytes of code in this image.
  jump_out.fn("$main").op(0x04FF).lit(5000).ret();
  Image entry_out;
  // "far" gets its function entry further down; the call is the way to reach the damaged offset.
  entry_out.fn("$main").op(0x0410).str("far").args({}).set("after", 1).ret();
  std::string far = entry_out.build();
  // Append a second function entry whose offset lies past the code.
  {
    Image e2 = entry_out;
    e2.functions.push_back({"far", "$main"});
    far = e2.build();
    // Skips the 4-byte count, the 36-byte entry of $main and the 32-byte name of the second entry.
    // That leads to byte 72, its code offset, stored lowest byte first.
    const size_t at = 4 + 36 + 32;
    const int32_t bad = 100000;
    for (int i = 0; i < 4; i++) far[at + i] = char(uint32_t(bad) >> (8 * i));
  }
  Image unterminated;
  // The name has no closing zero byte, so reading it runs into the end of the image.
  unterminated.fn("$main").op(0x0410).raw("abc");
  Image runs_off;
  // There is no RETURN, so execution reaches the end of the code.
  runs_off.fn("$main").set("a", 1);
  std::string huge_count = jump_out.build();
  // The count becomes 127, which would need 4 + 127 * 36 = 4576 bytes of table, while the image
  // has 48.
  huge_count[0] = '\x7f';   // count far larger than the file
  huge_count[3] = '\x00';
  const Case cases[] = {
      {"jump", jump_out.build()},
      {"entry", far},
      {"string", unterminated.build()},
      {"end", runs_off.build()},
      {"count", huge_count},
      {"short", std::string("\x01\x00", 2)},
      {"negative", std::string("\xff\xff\xff\xff\x04\x20", 6)},
  };
  for (const Case& c : cases) {
    itest::fresh_interpreter();
    itest::install_raw("x.hgo", c.bytes);
    run("x");
    EXPECT_FALSE(reports().empty()) << c.what;
    EXPECT_EQ(core::call_depth(), 0) << c.what;
    // A damaged entry stops the script, unlike a missing function, after which the next statement
    // still runs.
    EXPECT_EQ(global("after"), 0) << c.what;
  }
}

TEST_F(InterpTest, StepLimitStopsAnEndlessLoop) {
  Image a;
  // The jump leads back to itself, so the step limit is the one thing that ends this run; the
  // opcode count must equal it exactly.
  a.fn("$main").label("l").op(0x04FF).to("l");
  itest::install("a.hgo", a);
  core::interp_set_step_limit(1000);
  run("a");
  EXPECT_TRUE(core::interp_stopped());
  EXPECT_EQ(core::interp_opcode_count(), 1000u);
}

}  // namespace
