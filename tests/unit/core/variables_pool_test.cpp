// The string and array pool: handles, tags, the collector, temporary
// strings and the array opcodes.
#include <gmock/gmock.h>

#include <cstring>

#include "core/bind.h"
#include "expr_test_util.h"

using ::testing::HasSubstr;
using exprtest::Code;

namespace {

// Exercises the fixed pool in which scripts keep strings and arrays. A handle is kPoolHandleBase
// plus a slot number, so the tests can spell out the handles they expect. Allocation collects
// garbage first, which is why a handle goes into a script variable when its slot must outlive the
// next allocation. An array spans consecutive slots marked by three-letter tags, and element
// access checks those tags. The derived fixture drives the same arrays through opcode handlers.
class PoolTest : public exprtest::ScriptTest {};

std::string tag(int32_t handle, int block) {
  return std::string(reinterpret_cast<const char*>(core::pool_slot(handle - core::kPoolHandleBase + block)), 3);
}

TEST_F(PoolTest, StringsTakeTheLowestFreeSlotAndAreCut) {
  const int32_t a = core::string_alloc("one");
  // Without this variable the next allocation would collect slot 0, and b would get 0x7FFF0000
  // instead of 0x7FFF0001.
  core::var_set("a", a, 0);
  EXPECT_EQ(a, 0x7FFF0000);
  const std::string longtext(80, 'x');
  const int32_t b = core::string_alloc(longtext.c_str());
  core::var_set("b", b, 0);
  EXPECT_EQ(b, 0x7FFF0001);
  char buf[128];
  EXPECT_EQ(core::string_get(b, buf, sizeof buf), 63);
  EXPECT_EQ(std::string(buf), longtext.substr(0, 63));
  EXPECT_EQ(core::string_get(a, buf, 3), 2);   // the caller's buffer bounds the copy
  EXPECT_STREQ(buf, "on");
  EXPECT_EQ(core::string_length(a), 3);
  EXPECT_EQ(core::string_length(12345), core::string_length(0x7FFF0000));  // outside the pool: slot 0
}

TEST_F(PoolTest, NonHandlesGiveTheEmptyString) {
  char buf[64] = "junk";
  std::string out = reports([&] { core::string_get(0, buf, sizeof buf); });
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(out, "");
  out = reports([&] { core::string_get(0x7FFF0080, buf, sizeof buf); });
  EXPECT_STREQ(buf, "");
  EXPECT_THAT(out, HasSubstr("文字列の代わりの変数パラメータの失格です！"));
}

TEST_F(PoolTest, FullPoolReusesSlotZero) {
  char name[16];
  for (int i = 0; i < core::kPoolSlots; ++i) {
    std::snprintf(name, sizeof name, "s%d", i);
    core::var_set(name, core::string_alloc(name), 0);
  }
  int32_t h = 0;
  std::string out = reports([&] { h = core::string_alloc("over"); });
  // With no free slot the string overwrites slot 0, so variable s0 now reads "over" too.
  EXPECT_EQ(h, 0x7FFF0000);
  EXPECT_STREQ(core::string_peek(h), "over");
  EXPECT_THAT(out, HasSubstr("文字列領域オーバー : 文字列の使用が多すぎます"));
}

TEST_F(PoolTest, ArraysTakeConsecutiveTaggedBlocks) {
  struct Case {
    // A block holds 15 elements: 16 need two blocks, and 465 = 31 * 15 fill the largest array.
    // Asking for 466 is capped at 31 blocks, and zero or a negative count still gets one.
    int n, blocks;
  } cases[] = {{15, 1}, {16, 2}, {465, 31}, {466, 31}, {0, 1}, {-5, 1}};
  for (const Case& c : cases) {
    core::pool_clear();
    const int32_t h = core::array_alloc(c.n);
    EXPECT_EQ(h, 0x7FFF0000) << c.n;
    EXPECT_EQ(tag(h, 0), "DIM") << c.n;
    if (c.blocks > 1) {
      EXPECT_EQ(tag(h, 1), "Ds0") << c.n;
    }
    // Continuation block k carries the digit k - 1, with letters after 9: block 11 is 10, written
    // A, and block 30 is 29, written T.
    if (c.blocks == 31) {
      EXPECT_EQ(tag(h, 10), "Ds9");
      EXPECT_EQ(tag(h, 11), "DsA");
      EXPECT_EQ(tag(h, 30), "DsT");
    }
    EXPECT_EQ(core::pool_slot(c.blocks)[0], 0xFF) << c.n;
  }
}

TEST_F(PoolTest, ArrayElementsAndErrors) {
  const int32_t a = core::array_alloc(30);
  core::var_set("a", a, 0);
  core::array_set(a, 0, 10);
  core::array_set(a, 29, -4);
  EXPECT_EQ(core::array_get(a, 0), 10);
  EXPECT_EQ(core::array_get(a, 29), -4);
  // 29 = 1 * 15 + 14, and the elements follow four tag bytes, so this is offset 60, the last word
  // of the 64-byte slot.
  EXPECT_EQ(core::gs::rd32(core::pool_slot(1) + 4 + 14 * 4), -4);   // block 1, element 14
  int32_t v = 0;
  std::string out = reports([&] { v = core::array_get(a, 30); });    // block 2 carries no "Ds1"
  EXPECT_EQ(v, -1);
  EXPECT_THAT(out, HasSubstr("配列ＩＤの失格です！"));
  out = reports([&] { v = core::array_get(a + 1, 0); });             // not the first block
  EXPECT_EQ(v, -1);
  EXPECT_THAT(out, HasSubstr("配列ＩＤの失格です！"));
  out = reports([&] { core::array_set(a, -1, 5); });
  EXPECT_THAT(out, HasSubstr("配列要素の失格です！"));
  // Element -1 would lie at offset 4 - 4 = 0, on top of the tag, so an intact DIM shows that
  // nothing was written there.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(core::pool_slot(0)), 3), "DIM");
  out = reports([&] { v = core::array_get(a, -1); });
  EXPECT_EQ(v, -1);
  out = reports([&] { v = core::array_get(123, 0); });
  EXPECT_EQ(v, -1);
  EXPECT_THAT(out, HasSubstr("配列ＩＤの失格です！"));
}

TEST_F(PoolTest, ArrayWithoutARunTakesTheLastSlots) {
  // Strings in every even slot leave no run of two.
  char name[16];
  for (int i = 0; i < core::kPoolSlots; ++i) {
    std::snprintf(name, sizeof name, "s%d", i);
    core::var_set(name, core::string_alloc("x"), 0);
  }
  // Assigning 0 deletes the variable, which leaves the odd slots unreachable; array_alloc then
  // collects them itself.
  for (int i = 1; i < core::kPoolSlots; i += 2) {
    std::snprintf(name, sizeof name, "s%d", i);
    core::var_set(name, 0, 0);
  }
  int32_t h = 0;
  std::string out = reports([&] { h = core::array_alloc(16); });
  EXPECT_EQ(h, 0x7FFF0080 - 2);
  EXPECT_THAT(out, HasSubstr("配列領域登録エラー : 2*15のまとまった配列が取れません"));
  EXPECT_EQ(tag(h, 0), "DIM");
  EXPECT_EQ(tag(h, 1), "Ds0");
  // A single block still fits in a free odd slot.
  EXPECT_EQ(core::array_alloc(3), 0x7FFF0001);
}

TEST_F(PoolTest, CollectorKeepsOnlyReachableSlots) {
  const int32_t kept = core::string_alloc("global");
  core::var_set("g", kept, 0);
  const int32_t arr = core::array_alloc(40);   // three blocks, held by a local of depth 0
  core::var_set("_arr", arr, 0);
  const int32_t deep = core::string_alloc("deep local");
  core::var_set("_s", deep, 1);                // depth 1 is above the current depth 0
  // The next allocation frees the string of the returned function's local.
  const int32_t loose = core::string_alloc("nobody");
  // The global has slot 0 and the array slots 1 to 3, so slot 4 is freed and handed out again.
  EXPECT_EQ(loose, deep);
  core::collector_suspend();
  core::collect_garbage();
  EXPECT_NE(core::pool_slot(loose - core::kPoolHandleBase)[0], 0xFF);
  core::collector_resume();
  core::collect_garbage();
  EXPECT_EQ(core::pool_slot(loose - core::kPoolHandleBase)[0], 0xFF);
  EXPECT_STREQ(core::string_peek(kept), "global");
  EXPECT_EQ(tag(arr, 0), "DIM");
  // Only the first block's handle is in a variable, yet that keeps the continuation blocks too.
  EXPECT_EQ(tag(arr, 2), "Ds1");
  // System variables are not roots.
  core::var_set("@ext_h", core::string_alloc("sys"), 0);
  core::collect_garbage();
  EXPECT_EQ(core::pool_slot(core::var_get("@ext_h", 0) - core::kPoolHandleBase)[0], 0xFF);
}

TEST_F(PoolTest, TemporaryStringsSurviveCollection) {
  const int n = core::temp_string_register("for the callback");
  ASSERT_GE(n, 0);
  ASSERT_LT(n, 10000);
  char name[32];
  std::snprintf(name, sizeof name, "@@@tmp@@@%04d", n);
  // The string is held by a script variable of this name, which makes it reachable for the
  // collector.
  EXPECT_EQ(core::var_get(name, 0), core::temp_string_handle(n));
  core::collect_garbage();
  EXPECT_STREQ(core::string_peek(core::temp_string_handle(n)), "for the callback");
  const int m = core::temp_string_register("second");
  EXPECT_NE(m, n);
  core::temp_string_release(n);
  EXPECT_EQ(core::temp_string_handle(n), 0);
  EXPECT_STREQ(core::string_peek(core::temp_string_handle(m)), "second");
}

class ArrayOpcodeTest : public PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    core::variables_register_opcodes();
  }
  void run(uint16_t opcode, const Code& operands) {
    // The handler is called directly, so the code holds operands without the opcode; at_end() then
    // tells whether it read exactly those.
    load(operands);
    core::bound_handler(core::opcode_index(opcode))();
  }
};

TEST_F(ArrayOpcodeTest, DimSetAndDimInit) {
  const int32_t a = core::array_alloc(300);
  core::var_set("a", a, 0);
  Code set;
  set.op(0x0101).var("a").op(0x0102).arg(16).arg(99);
  run(0x1022, set);
  EXPECT_EQ(core::array_get(a, 16), 99);
  EXPECT_TRUE(at_end());

  Code neg;
  neg.op(0x0101).var("a").op(0x0102).arg(-1).arg(5);
  std::string out = reports([&] { run(0x1022, neg); });
  EXPECT_THAT(out, HasSubstr("dim_set()マイナスの値が指定されています。"));

  Code init;
  init.op(0x0101).var("a").op(0x0102);
  // 260 values fit the 300-element array, so the cut at 254 comes from the opcode and not from the
  // array's size.
  for (int i = 0; i < 260; ++i) init.arg(i + 1);
  init.arg(-999999);
  run(0x1023, init);
  // The surplus values and the -999999 terminator must be consumed as well, or the script would go
  // on in the middle of the operands.
  EXPECT_TRUE(at_end());
  EXPECT_EQ(core::array_get(a, 0), 1);
  EXPECT_EQ(core::array_get(a, 253), 254);
  EXPECT_EQ(core::array_get(a, 254), 0);   // values past 254 are read and ignored
}

}  // namespace
