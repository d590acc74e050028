// The evaluator: operators, assignments, increments, stack errors, script
// function calls and the random generator.
#include <gmock/gmock.h>

#include <climits>
#include <random>

#include "core/expr_codes.h"
#include "expr_test_util.h"

using ::testing::HasSubstr;
using ::testing::Not;
using exprtest::Code;

namespace {

// Every expression runs through the compiled form or the general reader;
// the table tests below run each case both ways.
class ExprTest : public exprtest::ScriptTest {
 protected:
  // Runs fn once with the compiled form and once with the general reader; the trace names the form
  // in a failure message. Variables are not cleared between the two passes, so fn must set every
  // value it depends on. An ASSERT inside fn leaves only fn, so the compiled form is still
  // switched back on at the end.
  template <typename F>
  void both_ways(F&& fn) {
    for (bool compiled : {true, false}) {
      SCOPED_TRACE(compiled ? "compiled" : "read in place");
      core::expr_set_compiled(compiled);
      fn();
    }
    core::expr_set_compiled(true);
  }
};

// INT_MIN cannot be a literal (literals cover about +-2^30): build it.
Code int_min() { return Code().num(-1073741824).num(2).op(0x01C0); }

struct OpCase {
  uint16_t code;
  int32_t l, r, want;
};

TEST_F(ExprTest, TwoOperandOperators) {
  // Shift counts use their low five bits: 33 & 31 is 1, so 256 becomes 128, and 36 & 31 is 4, so 1
  // becomes 16. The logical operators yield 1 or 0, not an operand: 5 with 9 gives 1.
  const OpCase cases[] = {
      {0x01C0, 6, -7, -42},          {0x01C0, 65536, 65536, 0},   // wraps
      {0x01C1, 7, 2, 3},             {0x01C1, -7, 2, -3},         // toward zero
      {0x01C2, -7, 2, -1},           {0x01C2, 7, -2, 1},          // sign of left
      {0x01C3, 2, 3, 5},             {0x01C4, 2, 3, -1},          // left - right
      {0x01C5, -16, 2, -4},          {0x01C5, 256, 33, 128},      // arithmetic, count & 31
      {0x01C6, 1, 4, 16},            {0x01C6, 1, 36, 16},
      {0x01C7, 1, 2, 1},             {0x01C7, 2, 2, 0},
      {0x01C8, 2, 2, 1},             {0x01C9, 3, 3, 1},
      {0x01CA, 3, 3, 0},             {0x01CB, 2, 3, 0},
      {0x01CC, 3, 2, 1},             {0x01CD, 5, 9, 1},
      {0x01CD, 5, 0, 0},             {0x01CE, 0, -3, 1},
      {0x01CE, 0, 0, 0},             {0x01CF, 12, 10, 8},
      {0x01D0, 12, 3, 15},           {0x01D1, 12, 3, 12},         // no-op range keeps left
      {0x01EF, -5, 99, -5},
  };
  both_ways([&] {
    for (const OpCase& c : cases) {
      EXPECT_EQ(eval(Code().num(c.l).num(c.r).op(c.code)), c.want) << std::hex << c.code;
      // The same with the right operand from a variable.
      core::var_set("r", c.r, 0);
      // A variable is another kind of operand than a literal, so each operator must give the same
      // result with either on its right.
      EXPECT_EQ(eval(Code().num(c.l).var("r").op(c.code)), c.want) << std::hex << c.code;
    }
  });
}

TEST_F(ExprTest, DivisionEdgeCasesDoNotCrash) {
  both_ways([&] {
  EXPECT_EQ(eval(Code().num(7).num(0).op(0x01C1)), 0);
  EXPECT_EQ(eval(Code().num(7).num(0).op(0x01C2)), 0);
  // The true quotient, 2147483648, does not fit in 32 bits, and the plain C++ division is
  // undefined and can trap. The evaluator must yield INT_MIN, and 0 for the remainder.
  EXPECT_EQ(eval(int_min().num(-1).op(0x01C1)), INT_MIN);
  EXPECT_EQ(eval(int_min().num(-1).op(0x01C2)), 0);
  EXPECT_EQ(eval(int_min().num(-1).op(0x01C0)), INT_MIN);
  EXPECT_EQ(eval(Code().var("x").num(0).op(0x0213)), 0);    // x /= 0
  // Starting from 9 shows that the 0 read back below was stored by the assignment and was not
  // there before.
  core::var_set("x", 9, 0);
  EXPECT_EQ(eval(Code().var("x").num(0).op(0x0215)), 0);    // x %= 0
  EXPECT_EQ(core::var_get("x", 0), 0);
  });
}

TEST_F(ExprTest, AssignmentsStoreAndLeaveTheValue) {
  struct Case {
    uint16_t code;
    int32_t start, r, want;
  } cases[] = {
      {0x0210, 4, 9, 9},  {0x0211, 4, 9, 13}, {0x0212, 4, 9, -5}, {0x0213, 9, 4, 2},  {0x0214, 4, 9, 36},
      {0x0215, 9, 4, 1},  {0x0216, 12, 10, 8}, {0x0217, 12, 3, 15}, {0x0218, 4, 9, 4}, {0x023F, 4, 9, 4},
  };
  both_ways([&] {
    for (const Case& c : cases) {
      // Each assignment overwrites v, so the start value is set again for every row. For 0x0213, 9
      // / 4 leaves 2 both as the value of the expression and in v.
      core::var_set("v", c.start, 0);
      EXPECT_EQ(eval(Code().var("v").num(c.r).op(c.code)), c.want) << std::hex << c.code;
      EXPECT_EQ(core::var_get("v", 0), c.want) << std::hex << c.code;
    }
    // Chained: a = b = 7.
    core::var_set("a", 0, 0);
    core::var_set("b", 0, 0);
    // Both variables are pushed before the 7. The first 0x0210 stores 7 into b and leaves 7 as a
    // value, which the second one stores into a.
    EXPECT_EQ(eval(Code().var("a").var("b").num(7).op(0x0210).op(0x0210)), 7);
    EXPECT_EQ(core::var_get("a", 0), 7);
    EXPECT_EQ(core::var_get("b", 0), 7);
    // Assigning 0 deletes; @end_ names never decrease.
    EXPECT_EQ(eval(Code().var("a").num(0).op(0x0210)), 0);
    EXPECT_FALSE(core::var_exists("a", 0));
    core::var_set("@end_m", 5, 0);
    // The expression yields the 2 that was assigned although the variable refuses it and stays at
    // 5, so value and variable can differ here.
    EXPECT_EQ(eval(Code().var("@end_m").num(2).op(0x0210)), 2);
    EXPECT_EQ(core::var_get("@end_m", 0), 5);
  });
}

TEST_F(ExprTest, AssignmentToANonVariableIsReportedAndNotStored) {
  int32_t v = 0;
  // The sum 5 + 3 is still computed and returned; only the store is dropped.
  std::string out = reports([&] { v = eval(Code().num(5).num(3).op(0x0211)); });
  EXPECT_EQ(v, 8);
  EXPECT_THAT(out, HasSubstr("変数以外に代入しようとしました"));
  out = reports([&] { v = eval(Code().num(5).op(0x0240)); });
  EXPECT_EQ(v, 5);
  EXPECT_THAT(out, HasSubstr("変数以外に代入しようとしました"));
  // An operator result keeps the variable's entry: (x + 1) = 4 stores into x.
  eval(Code().var("x").num(1).op(0x01C3).num(4).op(0x0210));
  // x was unset, so the left side had the value 0 + 1 = 1. The assignment ignores that value and
  // writes 4 to the entry the result still carries.
  EXPECT_EQ(core::var_get("x", 0), 4);
}

TEST_F(ExprTest, PostIncrementAndDecrement) {
  both_ways([&] {
  // The block leaves _i at 1 and x at 6, so both are set again for the second pass.
  core::var_set("_i", 0, 0);
  core::var_set("x", 5, 0);
  EXPECT_EQ(eval(Code().var("x").op(0x0240)), 5);
  EXPECT_EQ(core::var_get("x", 0), 6);
  EXPECT_EQ(eval(Code().var("x").op(0x0241)), 6);
  EXPECT_EQ(core::var_get("x", 0), 5);
  // x++ + x: the right operand reads the increased value.
  EXPECT_EQ(eval(Code().var("x").op(0x0240).var("x").op(0x01C3)), 11);
  // Locals of the current depth.
  EXPECT_EQ(eval(Code().var("_i").op(0x0240)), 0);
  EXPECT_EQ(core::var_get("_i", 0), 1);
  });
}

TEST_F(ExprTest, BracketAndUnknownCodeReports) {
  int32_t v = 0;
  // Two values with no operator leave one too many on the stack; the result is the lower one, 4.
  std::string out = reports([&] { v = eval(Code().num(4).num(5)); });
  EXPECT_EQ(v, 4);
  EXPECT_THAT(out, HasSubstr("カッコスタック変"));
  out = reports([&] { v = eval(Code().num(4).op(0x01C3)); });   // operator with one operand
  EXPECT_EQ(v, 4);
  EXPECT_THAT(out, HasSubstr("カッコスタック変"));
  out = reports([&] { v = eval(Code()); });
  EXPECT_EQ(v, 0);
  EXPECT_THAT(out, HasSubstr("カッコスタック変"));

  // An unknown code ends the expression at once; the rest stays unread.
  Code c;
  c.op(0x0101).num(7).op(0x0150).num(1).op(0x0102);
  load(c);
  out = reports([&] { v = core::fetch_int(); });
  EXPECT_EQ(v, 7);
  EXPECT_THAT(out, HasSubstr("式評価[0150]命令コードが不明です。"));
  // The position is just behind the unknown code: 2 bytes for 0x0101, 6 for the literal 7 with its
  // code, and 2 for 0x0150, which makes 10.
  EXPECT_EQ(core::current_pc(), 2 + 6 + 2);

  // A correct expression right after the failures gives its value with no report, so no damaged
  // stack state carries over.
  out = reports([&] { v = eval(Code().num(1).num(2).op(0x01C3)); });
  EXPECT_EQ(v, 3);
  EXPECT_EQ(out, "");
}

TEST_F(ExprTest, MoreThan32OperandsIsReportedAndReadToTheEnd) {
  Code e;
  // All 40 operands come before the first operator, so they must be on the stack at once. The 39
  // additions would otherwise reduce them to one value.
  for (int i = 0; i < 40; ++i) e.num(1);
  for (int i = 0; i < 39; ++i) e.op(0x01C3);
  Code c;
  c.op(0x0101).append(e).op(0x0102).op(0x0101).num(77).op(0x0102);
  load(c);
  // The value of the overfull expression is left open; the test fixes only the report and the
  // position afterwards.
  std::string out = reports([&] { core::fetch_int(); });
  EXPECT_THAT(out, HasSubstr("カッコスタック変"));
  EXPECT_EQ(core::fetch_int(), 77);   // the stream stayed in step
}

TEST_F(ExprTest, DamagedDeepNestingStopsTheScript) {
  Code e;
  for (int i = 0; i < 5000; ++i) e.op(0x0101);
  e.num(1);
  for (int i = 0; i < 5000; ++i) e.op(0x0102);
  std::string out = reports([&] { eval(e); });
  EXPECT_THAT(out, HasSubstr("カッコスタック変"));
  // Here the script is put into unwinding, whereas an expression with too many operands is read to
  // its end and the script goes on.
  EXPECT_TRUE(core::unwinding());
}

TEST_F(ExprTest, NestedExpressionsAndNativeCallFlag) {
  // 10 - (2 * 3)
  EXPECT_EQ(eval(Code().num(10).op(0x0101).num(2).num(3).op(0x01C0).op(0x0102).op(0x01C4)), 4);
  // Evaluating an expression must leave the flag as it found it, so both settings are tried.
  core::set_native_call(false);
  eval(Code().num(1));
  EXPECT_FALSE(core::native_call());
  core::set_native_call(true);
  eval(Code().num(1));
  EXPECT_TRUE(core::native_call());
}

TEST_F(ExprTest, PictureFlagNamesAreRewrittenOnRead) {
  core::var_set("@end_cg_abd0e0", 1, 0);
  EXPECT_EQ(eval(Code().var("@end_cg_AB")), 1);
  // Assignment goes to the rewritten name as well.
  eval(Code().var("@end_cg_bg01_long_picture_name").num(3).op(0x0210));
  // The stored name is 27 characters long: the first 23 of the original and a four-character
  // suffix. In the short case above the letters are lowered and the suffix follows directly.
  EXPECT_EQ(core::var_get("@end_cg_bg01_long_pictu358b", 0), 3);
}

// Script functions: f returns its last expression statement, h runs none.
class ExprCallTest : public ExprTest {
 protected:
  // Lays out one code block holding the expression, then f, then h, and takes each entry offset
  // from the size reached so far. A body inserted before f or h therefore moves their entries
  // along. f increases calls each time it runs, which lets a test count evaluations, and its last
  // statement gives _p * 10. Variables survive from one call() to the next within a test.
  int32_t call(const Code& expr) {
    Code c;
    const int32_t main_at = 0;
    c.op(0x0101).append(expr).op(0x0102);     // the expression under test
    c.op(0x0420);                              // RETURN
    const int32_t f_at = c.size();
    c.op(0x01E0).lit(0).str("_p");             // PARAM 0 -> _p
    c.op(0x0101).var("calls").op(0x0240).op(0x0102);
    c.op(0x0101).var("_p").num(10).op(0x01C0).op(0x0102);
    c.op(0x0420);
    const int32_t h_at = c.size();
    c.op(0x0420);
    load(c, {{"$main", main_at}, {"f", f_at}, {"h", h_at}});
    return core::fetch_int();
  }
};

// A script function has its name after 0x0130, where a built-in has an empty string and a number.
// 0x01F0 precedes the argument and 0x01F1 ends the call; a call with no arguments leaves out
// 0x01F0.
Code call_f(int32_t arg) {
  Code c;
  c.op(0x0130).str("f").op(0x01F0).arg(arg).op(0x01F1);
  return c;
}

TEST_F(ExprCallTest, FunctionCallsReturnTheResultRegister) {
  // f(4) gives 40, and the caller's pending addition then makes 41, so the outer expression
  // survives the call.
  EXPECT_EQ(call(call_f(4).num(1).op(0x01C3)), 41);
  EXPECT_EQ(core::var_get("calls", 0), 1);
  EXPECT_EQ(core::gs::depth(), 0);
  EXPECT_EQ(core::var_get("_p", 1), 4);   // the callee's locals were at its own depth
  EXPECT_EQ(core::var_get("_p", 0), 0);
  Code none;
  none.op(0x0130).str("h").op(0x01F1);
  // The previous call left 40 as a result, yet h yields 0, so a function without an expression
  // statement does not pass on an older result.
  EXPECT_EQ(call(none), 0);
}

TEST_F(ExprCallTest, LogicalOperatorsEvaluateBothSides) {
  Code e;
  e.num(0).append(call_f(1)).op(0x01CD);
  // The left 0 already settles the result, but calls still becomes 1: there is no short circuit,
  // and scripts see the side effects of the right side.
  EXPECT_EQ(call(e), 0);
  EXPECT_EQ(core::var_get("calls", 0), 1);
  Code o;
  o.num(1).append(call_f(1)).op(0x01CE);
  EXPECT_EQ(call(o), 1);
  // The count goes on from the 1 of the first half, as variables are kept between the two calls.
  EXPECT_EQ(core::var_get("calls", 0), 2);
}

TEST_F(ExprCallTest, MissingFunctionIsReportedAndYieldsZero) {
  int32_t v = -1;
  Code e;
  e.op(0x0130).str("nope").op(0x01F1).num(2).op(0x01C3);
  std::string out = reports([&] { v = call(e); });
  // The missing function counts as 0 and the rest of the expression is still evaluated: 0 + 2.
  EXPECT_EQ(v, 2);
  EXPECT_THAT(out, HasSubstr("関数[nope]が見つかりませんでした。"));
}

// Random well-formed expressions over a few variables: the compiled form and
// the general reader agree on the value and on every variable afterwards.
TEST_F(ExprTest, CompiledFormAgreesWithTheReader) {
  // A fixed seed makes every run produce the same 200 expressions, so a failing case number can be
  // reproduced.
  std::mt19937 rng(11);
  const char* names[] = {"a", "b", "_l", "@end_e", "long_variable_name_over_27_bytes"};
  // The lambda receives itself as self because it cannot call itself by name. Beyond depth 3 only
  // the two leaf choices remain, so the recursion ends and an expression has at most 16 operands,
  // below the limit of 32.
  auto gen = [&](auto&& self, Code& c, int depth) -> void {
    // One value: operand, nested expression, or operator over two values.
    int pick = int(rng() % (depth > 3 ? 2 : 6));
    if (pick == 0) {
      c.num(int32_t(rng() % 41) - 20);
    } else if (pick == 1) {
      c.var(names[rng() % 5]);
      if (rng() % 4 == 0) c.op(rng() % 2 ? 0x0240 : 0x0241);
    } else if (pick == 2) {
      c.op(0x0101);
      self(self, c, depth + 1);
      c.op(0x0102);
    } else if (pick == 3) {
      c.var(names[rng() % 5]);
      self(self, c, depth + 1);
      // Draws 0x0210 to 0x023F, which includes codes that merely keep the left value. The
      // operators below are drawn from 0x01C0 to 0x01EF in the same way.
      c.op(uint16_t(0x0210 + rng() % 0x30));
    } else {
      self(self, c, depth + 1);
      self(self, c, depth + 1);
      c.op(uint16_t(0x01C0 + rng() % 0x30));
    }
  };
  for (int n = 0; n < 200; ++n) {
    Code e;
    gen(gen, e, 0);
    int32_t start[5];
    for (int i = 0; i < 5; ++i) start[i] = int32_t(rng() % 7) - 3;
    // One row per mode: items 0 to 4 are the variables afterwards and item 5 is the value of the
    // expression.
    int32_t got[2][6];
    for (int mode = 0; mode < 2; ++mode) {
      core::expr_set_compiled(mode == 0);
      // Both forms must start from the same variables, or values left by the first run would show
      // up as a difference in the second.
      core::variables_clear_all();
      core::sysvars_clear();
      for (int i = 0; i < 5; ++i) core::var_set(names[i], start[i], 0);
      got[mode][5] = eval(e);
      for (int i = 0; i < 5; ++i) got[mode][i] = core::var_get(names[i], 0);
    }
    std::string hex;
    for (uint8_t b : e.b) {
      char t[4];
      std::snprintf(t, sizeof t, "%02X ", b);
      hex += t;
    }
    for (int i = 0; i < 6; ++i) ASSERT_EQ(got[0][i], got[1][i]) << "case " << n << " item " << i << ": " << hex;
  }
  core::expr_set_compiled(true);
}

TEST(ExprRandom, GeneratorSequence) {
  core::engine_random_seed(1);
  const int32_t want[] = {346, 130, 10982, 1090, 11656};
  for (int32_t w : want) EXPECT_EQ(core::engine_random(), w);
  // With the largest seed the draws must still lie between 0 and 32767, never negative.
  core::engine_random_seed(0xFFFFFFFFu);
  for (int i = 0; i < 1000; ++i) {
    int32_t r = core::engine_random();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 32767);
  }
}

}  // namespace
