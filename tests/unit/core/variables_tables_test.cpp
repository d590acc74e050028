// Variable tables: naming rules, dense byte-exact entries, the index beside
// them, system variables and overflow.
#include <gmock/gmock.h>

#include <cstring>
#include <map>
#include <random>

#include "expr_test_util.h"

using ::testing::HasSubstr;

namespace {

// Checks the script variable tables both through var_set and var_get and by reading their raw
// bytes. The name picks the table: 0 holds globals, 1 system variables and 2 the locals of one
// depth. An entry is 32 bytes, a name field of 28 and an int32 value, and entries stay packed from
// the front. A separate index finds entries by name, so tests that overwrite table bytes also
// check that lookups follow the new contents.
class VarTest : public exprtest::ScriptTest {};

std::string entry_name(int which, int depth, int i) {
  return std::string(reinterpret_cast<const char*>(core::var_table_entry(which, depth, i)));
}
int32_t entry_value(int which, int depth, int i) { return core::gs::rd32(core::var_table_entry(which, depth, i) + 28); }

TEST_F(VarTest, NamingRulesChooseTheTable) {
  core::var_set("_a", 1, 3);
  core::var_set("_a", 2, 4);
  core::var_set("g", 3, 3);
  core::var_set("@end_x", 4, 3);
  core::var_set("@ext_y", 5, 7);
  core::var_set("@en_z", 6, 0);     // an at sign alone is a global
  // A bare @ext does not reach the system table, so the globals are g, @en_z and @ext.
  core::var_set("@ext", 7, 0);
  EXPECT_EQ(core::var_get("_a", 3), 1);
  EXPECT_EQ(core::var_get("_a", 4), 2);
  EXPECT_EQ(core::var_get("_a", 5), 0);
  EXPECT_EQ(core::var_get("g", 19), 3);          // globals are the same at every depth
  EXPECT_EQ(core::var_get("@end_x", 0), 4);
  EXPECT_EQ(core::var_get("@ext_y", 0), 5);
  EXPECT_EQ(core::var_table_count(1, 0), 2);
  EXPECT_EQ(core::var_table_count(0, 0), 3);
  EXPECT_EQ(core::var_table_count(2, 3), 1);
  // Depths outside the 20 frames neither read nor store.
  core::var_set("_b", 1, 20);
  core::var_set("_b", 1, -1);
  EXPECT_EQ(core::var_get("_b", 20), 0);
  // Entries are byte-exact in the game-state block.
  const uint8_t* g = core::gs::live() + core::gs::kGlobals;
  EXPECT_STREQ(reinterpret_cast<const char*>(g), "g");
  EXPECT_EQ(core::gs::rd32(g + 28), 3);
  // Local tables lie back to back, one per depth, so depth 4 starts four table sizes in.
  const uint8_t* l4 = core::gs::live() + core::gs::kLocals + 4 * core::gs::kLocalTableSize;
  EXPECT_STREQ(reinterpret_cast<const char*>(l4), "_a");
  EXPECT_EQ(core::gs::rd32(l4 + 28), 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(core::sysvars_bytes() + 32), "@ext_y");
}

TEST_F(VarTest, ZeroDeletesAndDeletionMovesTheLastEntry) {
  EXPECT_EQ(core::var_get("never", 0), 0);
  core::var_set("a", 1, 0);
  core::var_set("b", 2, 0);
  core::var_set("c", 3, 0);
  // Zero deletes a, and the last entry, c, moves into its place: a b c becomes c b.
  core::var_set("a", 0, 0);
  ASSERT_EQ(core::var_table_count(0, 0), 2);
  EXPECT_EQ(entry_name(0, 0, 0), "c");
  EXPECT_EQ(entry_value(0, 0, 0), 3);
  EXPECT_EQ(entry_name(0, 0, 1), "b");
  const uint8_t* third = core::var_table_entry(0, 0, 2);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(third[i], 0);
  core::var_delete("c", 0);
  EXPECT_EQ(entry_name(0, 0, 0), "b");
  EXPECT_EQ(core::var_get("c", 0), 0);
}

TEST_F(VarTest, EndVariablesKeepTheMaximum) {
  core::var_set("@end_seen", 5, 0);
  core::var_set("@end_seen", 3, 0);
  EXPECT_EQ(core::var_get("@end_seen", 0), 5);
  // For an @end_ name zero is just a smaller value, so it does not delete the variable.
  core::var_set("@end_seen", 0, 0);
  EXPECT_EQ(core::var_get("@end_seen", 0), 5);
  core::var_set("@end_seen", 9, 0);
  EXPECT_EQ(core::var_get("@end_seen", 0), 9);
  // @ext_ names share the system table but follow plain assignment: a lower value replaces the old
  // one and zero deletes.
  core::var_set("@ext_flag", 5, 0);
  core::var_set("@ext_flag", 3, 0);
  EXPECT_EQ(core::var_get("@ext_flag", 0), 3);
  core::var_set("@ext_flag", 0, 0);
  EXPECT_FALSE(core::var_exists("@ext_flag", 0));
}

TEST_F(VarTest, FullTablesReportAndLoseTheAssignment) {
  char name[32];
  for (int i = 0; i < 2048; ++i) {
    std::snprintf(name, sizeof name, "g%d", i);
    // Values start at 1 because storing 0 would delete instead of filling an entry.
    core::var_set(name, i + 1, 0);
  }
  for (int i = 0; i < 64; ++i) {
    std::snprintf(name, sizeof name, "_l%d", i);
    core::var_set(name, i + 1, 2);
  }
  std::string out = reports([] {
    core::var_set("one_more", 1, 0);
    core::var_set("_one_more", 1, 2);
  });
  EXPECT_EQ(core::var_get("one_more", 0), 0);
  EXPECT_EQ(core::var_get("_one_more", 2), 0);
  EXPECT_EQ(core::var_get("g2047", 0), 2048);
  EXPECT_EQ(core::var_get("_l63", 2), 64);
  size_t first = out.find("変数バッファが溢れました");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(out.find("変数バッファが溢れました", first + 1), std::string::npos);
  // Updating and deleting still work in a full table.
  core::var_set("g5", 77, 0);
  EXPECT_EQ(core::var_get("g5", 0), 77);
  // Deleting g5 opens one entry, which the name refused earlier then takes.
  core::var_set("g5", 0, 0);
  core::var_set("one_more", 1, 0);
  EXPECT_EQ(core::var_get("one_more", 0), 1);
}

TEST_F(VarTest, LongNamesAreReportedAndKeptInTheirField) {
  const std::string longname = "abcdefghijklmnopqrstuvwxyz0123";   // 30 bytes
  std::string out = reports([&] { core::var_set(longname.c_str(), 8, 0); });
  EXPECT_THAT(out, HasSubstr("変数[" + longname + "]変数名が長すぎです。"));
  EXPECT_THAT(out, HasSubstr("この変数は正しくアクセスできません。"));
  EXPECT_EQ(core::var_get(longname.c_str(), 0), 8);   // the same 27-byte prefix on reading
  // The 28-byte field keeps 27 characters and a terminator, so the value at offset 28 is not
  // overrun.
  EXPECT_EQ(entry_name(0, 0, 0), longname.substr(0, 27));
  EXPECT_EQ(entry_value(0, 0, 0), 8);
  out = reports([] { core::var_set("", 5, 0); });       // an empty name cannot be stored
  EXPECT_EQ(core::var_table_count(0, 0), 1);
}

TEST_F(VarTest, IndexFollowsRestoresAndClears) {
  core::var_set("keep", 1, 0);
  core::var_set("_loc", 2, 0);
  std::memcpy(core::gs::snapshot(), core::gs::live(), core::gs::kSize);
  core::var_set("keep", 0, 0);
  core::var_set("later", 3, 0);
  // A restore rewrites the block; the index is rebuilt.
  std::memcpy(core::gs::live(), core::gs::snapshot(), core::gs::kSize);
  // The copy puts keep back in entry 0, where later had been stored meanwhile, so an index built
  // before the copy no longer fits.
  core::variables_reindex();
  EXPECT_EQ(core::var_get("keep", 0), 1);
  EXPECT_EQ(core::var_get("later", 0), 0);
  EXPECT_EQ(core::var_get("_loc", 0), 2);
  // Zeroing a table behind the module's back is noticed at the next access.
  std::memset(core::gs::live() + core::gs::kGlobals, 0, core::gs::kGlobalsSize);
  EXPECT_EQ(core::var_get("keep", 0), 0);
  core::var_set("fresh", 4, 0);
  EXPECT_EQ(entry_name(0, 0, 0), "fresh");
  core::var_clear_locals(0);
  EXPECT_EQ(core::var_get("_loc", 0), 0);
  core::variables_clear_all();
  EXPECT_EQ(core::var_table_count(0, 0), 0);
  // Clearing the variables removes the roots of the pool, and its slots are freed in the same
  // call.
  for (int s = 0; s < core::kPoolSlots; ++s) EXPECT_EQ(core::pool_slot(s)[0], 0xFF);
}

// Random sets and deletes against a map: the index must agree with the table.
TEST_F(VarTest, IndexAgreesWithAModelUnderChurn) {
  std::mt19937 rng(7);
  std::map<std::string, int32_t> model;
  char name[32];
  for (int step = 0; step < 40000; ++step) {
    // Three steps in four store a value, so about 2250 of the 3000 names would be live without a
    // limit. That exceeds the 2048 entries, so the run also crosses the full-table case.
    std::snprintf(name, sizeof name, "v%u", unsigned(rng() % 3000));
    int32_t value = (rng() % 4 == 0) ? 0 : int32_t(rng() % 1000) + 1;
    // The model must drop what the table drops: in a full table a new name is lost but a known one
    // is still updated.
    if (value == 0) model.erase(name);
    else if (model.size() < 2048 || model.count(name)) model[name] = value;
    core::var_set(name, value, 0);
  }
  ASSERT_EQ(core::var_table_count(0, 0), int(model.size()));
  for (const auto& [k, v] : model) ASSERT_EQ(core::var_get(k.c_str(), 0), v) << k;
  for (int i = 0; i < 3000; ++i) {
    std::snprintf(name, sizeof name, "v%d", i);
    auto it = model.find(name);
    ASSERT_EQ(core::var_get(name, 0), it == model.end() ? 0 : it->second) << name;
  }
}

TEST_F(VarTest, SystemVariablesCanLiveInTheSystemDataBuffer) {
  core::var_set("@ext_before", 1, 0);
  std::vector<uint8_t> file(65536, 0);
  std::memcpy(file.data(), "@end_read\0", 10);
  core::gs::wr32(file.data() + 28, 12);
  core::sysvars_attach(file.data());
  EXPECT_EQ(core::var_get("@end_read", 0), 12);
  EXPECT_EQ(core::var_get("@ext_before", 0), 0);
  core::var_set("@ext_new", 3, 0);
  // The write lands in the caller's buffer, so attaching uses it in place and it must stay alive
  // until it is detached.
  EXPECT_STREQ(reinterpret_cast<const char*>(file.data() + 32), "@ext_new");
  // This clears the attached buffer; the built-in table keeps @ext_before for the return below.
  core::sysvars_clear();
  EXPECT_EQ(core::var_get("@end_read", 0), 0);
  core::sysvars_attach(nullptr);
  EXPECT_EQ(core::var_get("@ext_before", 0), 1);
  // Clearing the script variables leaves system variables alone.
  core::variables_clear_all();
  EXPECT_EQ(core::var_get("@ext_before", 0), 1);
}

TEST(VarNames, PictureFlagNameRule) {
  char out[28];
  core::cg_flag_name("@end_cg_AB", out);
  EXPECT_STREQ(out, "@end_cg_abd0e0");
  // The lower-cased name is cut to 23 characters and four more are appended, giving 27 plus the
  // terminator in out[28]. The short name above gets a four-character ending too, and a name
  // without the @end_cg_ prefix is copied unchanged.
  core::cg_flag_name("@end_cg_BG01_long_picture_name", out);
  EXPECT_STREQ(out, "@end_cg_bg01_long_pictu358b");
  core::cg_flag_name("plain", out);
  EXPECT_STREQ(out, "plain");
}

}  // namespace
