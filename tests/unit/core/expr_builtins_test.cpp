// Built-in functions of the core, and the fallbacks for unbound and unknown numbers.
#include <gmock/gmock.h>

#include <climits>

#include "core/builtins.h"
#include "expr_test_util.h"

using ::testing::HasSubstr;
using exprtest::Code;

namespace {

// Each test builds one built-in call as byte code, runs it through eval and compares the integer
// that comes back. A built-in that returns text yields a pool handle instead, which text_of
// resolves after checking that it is one. Because eval reloads the script and starts at offset 0,
// at_end describes the latest eval alone and shows whether the call read exactly its own
// arguments.
class BuiltinTest : public exprtest::ScriptTest {
 protected:
  // The string a built-in returned as a handle.
  std::string text_of(int32_t h) {
    EXPECT_TRUE(core::is_pool_handle(h)) << std::hex << h;
    return core::string_peek(h);
  }
};

struct IntCase {
  const char* what;
  Code expr;
  int32_t want;
};

TEST_F(BuiltinTest, IntegerBuiltins) {
  // The sine and cosine rows take tenths of a degree and yield ten-thousandths: 300 is 30 degrees,
  // and -450 gives -7071. The int_tbl list ends at -999999 and its index counts from 0, so 2 picks
  // 30.
  IntCase cases[] = {
      {"max", Code().builtin(0x1012).arg(-3).arg(2), 2},
      {"min", Code().builtin(0x1013).arg(-3).arg(2), -3},
      {"abs", Code().builtin(0x101C).arg(-9), 9},
      {"sin 30", Code().builtin(0x1025).arg(300), 4999},   // truncated, not rounded
      {"cos 60", Code().builtin(0x1026).arg(600), 5000},
      {"sin -45", Code().builtin(0x1025).arg(-450), -7071},
      {"int_tbl", Code().builtin(0x101A).arg(2).arg(10).arg(20).arg(30).arg(-999999), 30},
      {"string_length", Code().builtin(0x1010).op(0x0101).builtin(0x1014).sarg("abc").op(0x0102), 3},
      {"string_to_int", Code().builtin(0x101B).sarg("  -42x7"), -42},
      {"string_to_int none", Code().builtin(0x101B).sarg("x1"), 0},
      {"string_compare", Code().builtin(0x101E).sarg("abc").sarg("abd"), -1},
      {"string_compare eq", Code().builtin(0x101E).sarg("abc").sarg("abc"), 0},
      {"string_icompare", Code().builtin(0x1024).sarg("ABC").sarg("abc"), 0},
      {"random 0", Code().builtin(0x1011).arg(0), 0},
  };
  for (IntCase& c : cases) {
    EXPECT_EQ(eval(c.expr), c.want) << c.what;
    EXPECT_TRUE(at_end()) << c.what << ": arguments not consumed exactly";
  }
}

TEST_F(BuiltinTest, RandomDrawsFromTheEngineGenerator) {
  // The expected draws depend on the seed: after 1 the generator yields 346 and then 130, so the
  // results are 46 and 30.
  core::engine_random_seed(1);
  EXPECT_EQ(eval(Code().builtin(0x1011).arg(100)), 346 % 100);
  EXPECT_EQ(eval(Code().builtin(0x1011).arg(100)), 130 % 100);
}

TEST_F(BuiltinTest, StringBuiltins) {
  EXPECT_EQ(text_of(eval(Code().builtin(0x1014).sarg("hello"))), "hello");
  EXPECT_EQ(text_of(eval(Code().builtin(0x1016).arg(-120))), "-120");
  EXPECT_EQ(text_of(eval(Code().builtin(0x1017).arg(-305))), sj("－３０５"));
  EXPECT_EQ(text_of(eval(Code().builtin(0x1019).sarg("ab").sarg("cd"))), "abcd");
  // The index counts from 0 and the string list runs up to the entry SYSTEMOFDOWN, so index 1
  // picks y.
  EXPECT_EQ(text_of(eval(Code().builtin(0x1015).arg(1).sarg("x").sarg("y").sarg("z").sarg("SYSTEMOFDOWN"))), "y");
  // Characters, not bytes: a double-byte character counts as one.
  const std::string s = sj("あいうabc");
  // Start 1 skips one character and length 3 takes the next three. A start beyond the end, as
  // below, still yields a valid handle, to an empty text.
  EXPECT_EQ(text_of(eval(Code().builtin(0x101D).sarg(s).arg(1).arg(3))), sj("いうa"));
  EXPECT_EQ(text_of(eval(Code().builtin(0x101D).sarg("abc").arg(5).arg(2))), "");
}

TEST_F(BuiltinTest, TableIndexOutsideIsReported) {
  int32_t v = 0;
  std::string out = reports([&] { v = eval(Code().builtin(0x101A).arg(3).arg(1).arg(-999999)); });
  EXPECT_EQ(v, 0);
  EXPECT_THAT(out, HasSubstr("int_tbl : テーブル範囲外！"));
  out = reports([&] { v = eval(Code().builtin(0x1015).arg(-1).sarg("a").sarg("SYSTEMOFDOWN")); });
  EXPECT_EQ(v, 0x7FFF0000);
  EXPECT_THAT(out, HasSubstr("str_tbl : テーブル範囲外！"));
  // Even with index -1 the list is read through its end mark, so the code after the call stays in
  // step.
  EXPECT_TRUE(at_end());
}

TEST_F(BuiltinTest, ArrayBuiltins) {
  const int32_t a = eval(Code().builtin(0x1028).arg(20));
  // The handle goes into a variable so that the byte code below can pass the array by name.
  core::var_set("arr", a, 0);
  core::array_set(a, 17, 5);
  EXPECT_EQ(eval(Code().builtin(0x1021).op(0x0101).var("arr").op(0x0102).arg(17)), 5);
  const int32_t b = eval(Code().builtin(0x1020));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(core::pool_slot(b - core::kPoolHandleBase))), "DIM");
}

TEST_F(BuiltinTest, UnboundAndUnknownNumbers) {
  // An unbound built-in reads its argument and yields 0 silently.
  core::builtin_install(0x1506, nullptr);
  int32_t v = -1;
  // The sum is 0 + 1 = 1 only if the argument 3 was consumed and the reader stands at the literal
  // 1.
  std::string out = reports([&] { v = eval(Code().builtin(0x1506).arg(3).num(1).op(0x01C3)); });
  EXPECT_EQ(v, 1);
  EXPECT_EQ(out, "");
  // A number outside the catalogue is reported and yields itself.
  out = reports([&] { v = eval(Code().builtin(0x1001)); });
  EXPECT_EQ(v, 0x1001);
  EXPECT_THAT(out, HasSubstr("未定義の内部関数"));
  // Handlers are installed only for catalogue numbers.
  core::builtin_install(0x1001, [] { return int32_t(1); });
  // The handler returning 1 was not taken, so the number still yields itself.
  EXPECT_EQ(eval(Code().builtin(0x1001)), 0x1001);
  core::builtin_install(0x1506, [] { return int32_t(640); });
  EXPECT_EQ(eval(Code().builtin(0x1506)), 640);
  // Unbinds the number again, so the 640 handler does not outlast this test.
  core::builtin_install(0x1506, nullptr);
}

TEST_F(BuiltinTest, ExternalProgramsAreNotStarted) {
  EXPECT_EQ(eval(Code().builtin(0x1316).sarg("C:\\").sarg("setup.exe")), 0);
  EXPECT_TRUE(at_end());
}

}  // namespace
