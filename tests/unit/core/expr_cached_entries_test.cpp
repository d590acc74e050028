// Compiled expressions keep the table entries of their variables between
// runs at the same code address: those entries must follow every change of
// the tables (entries moved by a deletion, locals cleared, another depth,
// the block rewritten by a restore) without losing or corrupting a variable.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "expr_test_util.h"

using exprtest::Code;

namespace {

class ExprCachedEntries : public exprtest::ScriptTest {
 protected:
  // r = x + _l, loaded once: every run() uses the same compiled form.
  void SetUp() override {
    ScriptTest::SetUp();
    Code c;
    c.op(0x0101).var("r").var("x").var("_l").op(0x01C3).op(0x0210).op(0x0102);
    load(c);
  }
  int32_t run() {
    core::set_pc(0);
    return core::fetch_int();
  }
  // Every used entry of the table, in order, as name=value.
  static std::vector<std::string> entries(int which, int depth) {
    std::vector<std::string> out;
    for (int i = 0; i < core::var_table_count(which, depth); ++i) {
      const uint8_t* e = core::var_table_entry(which, depth, i);
      out.push_back(std::string(reinterpret_cast<const char*>(e)) + "=" + std::to_string(core::gs::rd32(e + 28)));
    }
    return out;
  }
};

TEST_F(ExprCachedEntries, EntriesMovedByADeletion) {
  core::var_set("w1", 1, 0);
  core::var_set("w2", 2, 0);
  core::var_set("r", 5, 0);
  core::var_set("x", 10, 0);
  core::var_set("_l", 3, 0);
  EXPECT_EQ(run(), 13);
  // Deleting w1 moves the last entry (x) into its place; deleting w2 then
  // moves r. The cached entries of both now hold other names or nothing.
  core::var_delete("w1", 0);
  core::var_delete("w2", 0);
  core::var_set("x", 20, 0);
  EXPECT_EQ(run(), 23);
  EXPECT_EQ(core::var_get("r", 0), 23);
  EXPECT_EQ(entries(0, 0), (std::vector<std::string>{"x=20", "r=23"}));
  // A new variable taking a vacated place is not mistaken for the old one.
  core::var_set("y", 7, 0);
  EXPECT_EQ(run(), 23);
  EXPECT_EQ(entries(0, 0), (std::vector<std::string>{"x=20", "r=23", "y=7"}));
}

TEST_F(ExprCachedEntries, LocalsClearedAndOtherDepths) {
  core::var_set("x", 10, 0);
  core::var_set("_l", 3, 0);
  EXPECT_EQ(run(), 13);
  core::var_clear_locals(0);
  EXPECT_EQ(run(), 10);
  core::var_set("_q", 9, 0);   // takes the entry _l had
  EXPECT_EQ(run(), 10);
  EXPECT_EQ(entries(2, 0), (std::vector<std::string>{"_q=9"}));
  core::var_set("_l", 4, 0);
  EXPECT_EQ(run(), 14);
  // One depth up the locals are another table; depth 0 keeps its own.
  ASSERT_TRUE(core::push_frame());
  core::var_clear_locals(1);
  core::var_set("_l", 100, 1);
  EXPECT_EQ(run(), 110);
  core::pop_frame(false);
  EXPECT_EQ(run(), 14);
  EXPECT_EQ(entries(2, 0), (std::vector<std::string>{"_q=9", "_l=4"}));
  EXPECT_EQ(entries(2, 1), (std::vector<std::string>{"_l=100"}));
}

TEST_F(ExprCachedEntries, BlockRewrittenByARestore) {
  core::var_set("a", 1, 0);
  core::var_set("x", 10, 0);
  core::var_set("r", 2, 0);
  std::vector<uint8_t> saved(core::gs::live(), core::gs::live() + core::gs::kSize);
  EXPECT_EQ(run(), 10);
  // A different layout of the same names, then the saved block back.
  core::variables_clear_all();
  core::var_set("r", 50, 0);
  core::var_set("x", 40, 0);
  EXPECT_EQ(run(), 40);
  std::memcpy(core::gs::live(), saved.data(), saved.size());
  core::variables_reindex();
  core::var_set("x", 11, 0);
  EXPECT_EQ(run(), 11);
  EXPECT_EQ(entries(0, 0), (std::vector<std::string>{"a=1", "x=11", "r=11"}));
  // The block is byte-exact with the saved one apart from the two values.
  core::gs::wr32(saved.data() + core::gs::kGlobals + 32 + 28, 11);
  core::gs::wr32(saved.data() + core::gs::kGlobals + 64 + 28, 11);
  EXPECT_EQ(std::memcmp(core::gs::live() + core::gs::kGlobals, saved.data() + core::gs::kGlobals, core::gs::kGlobalsSize), 0);
}

// Names longer than one word of the entry are checked in full.
TEST_F(ExprCachedEntries, LongNamesAreCheckedInFull) {
  Code c;
  c.op(0x0101).var("long_name_of_twenty_bytes").op(0x0102);
  load(c);
  core::var_set("long_name_of_twenty_bytes", 6, 0);
  EXPECT_EQ(run(), 6);
  core::var_delete("long_name_of_twenty_bytes", 0);
  core::var_set("long_name_of_twenty_byteZ", 8, 0);   // same place, last byte differs
  EXPECT_EQ(run(), 0);
  core::var_set("long_name_of_twenty_bytes", 9, 0);
  EXPECT_EQ(run(), 9);
}

}  // namespace
