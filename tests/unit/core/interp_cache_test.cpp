// The script cache: file names, eviction by age and budget, resident entries,
// function lookup.
#include <gtest/gtest.h>

#include "interp_support.h"

using itest::Image;

namespace {

// These tests install hand-built script images, make some of them current, and check which files
// the cache still holds; a lookup gives -1 for a file that is gone. Making a script current sets
// its age to 0, and the ages decide which file goes first once the 64 entries or the byte budget
// run out. Resident images stay outside the budget. The last test covers how a function name is
// resolved between the current file and the resident ones.
class ScriptCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { itest::fresh_interpreter(); }
  void TearDown() override { itest::leave_interpreter(); }
};

TEST_F(ScriptCacheTest, FileNamesReplaceTheExtension) {
  // Only the part after the last dot is replaced, so x.y.z becomes x.y.hgo. A leading quote is
  // dropped, and a name whose only dot comes first stays unchanged.
  const char* cases[][2] = {
      {"start", "start.hgo"}, {"sub\\a.txt", "sub\\a.hgo"}, {"@sys", "@sys.hgo"},
      {"\"quoted", "quoted.hgo"}, {"name.", "name.hgo"}, {"c:\\dir\\x.y.z", "c:\\dir\\x.y.hgo"},
      {".hidden", ".hidden"}, {"init.hgo", "init.hgo"},
  };
  for (auto& c : cases) {
    char out[60];
    core::script_file_name(c[0], out, sizeof out);
    EXPECT_STREQ(out, c[1]) << c[0];
  }
  char out[60];
  core::script_file_name(std::string(100, 'a').c_str(), out, sizeof out);
  // The buffer holds 60 bytes, so a longer name is cut to 59 characters plus the terminator.
  EXPECT_EQ(std::strlen(out), 59u);
}

// The padding follows the return, so it is never executed and only raises the image size. The real
// size is a little above size_pad because of the function table and code.
Image small(int32_t size_pad) {
  Image img;
  img.fn("$main").ret();
  img.raw(std::string(size_t(size_pad), '\0'));
  return img;
}

TEST_F(ScriptCacheTest, SixtyFifthFileEvictsTheLeastRecentlyUsed) {
  for (int i = 0; i < 64; i++) {
    itest::install("f" + std::to_string(i) + ".hgo", small(10));
    core::make_current(("f" + std::to_string(i)).c_str(), false);
  }
  // f0 was the oldest until this call, so without it f0 would be evicted instead of f1.
  core::make_current("f0", false);   // f1 is now the oldest
  EXPECT_EQ(core::script_cache_age(core::script_cache_find("f0.hgo")), 0);
  itest::install("new.hgo", small(10));
  EXPECT_EQ(core::script_cache_find("f1.hgo"), -1);
  EXPECT_GE(core::script_cache_find("f0.hgo"), 0);
  EXPECT_GE(core::script_cache_find("new.hgo"), 0);
}

TEST_F(ScriptCacheTest, BudgetEvictsEvenWithFreeEntries) {
  itest::install("a.hgo", small(200000));
  core::make_current("a", false);
  itest::install("b.hgo", small(200000));
  core::make_current("b", false);
  // Only three of 64 entries are in use, so size alone forces the eviction. Dropping a, the least
  // recently used, brings the total back to about 400 KB.
  itest::install("c.hgo", small(200000));   // 600 KB would exceed 512 KB: a goes
  EXPECT_EQ(core::script_cache_find("a.hgo"), -1);
  EXPECT_GE(core::script_cache_find("b.hgo"), 0);
  EXPECT_LE(core::script_cache_nonresident_total(), core::kScriptCacheBudget);
}

TEST_F(ScriptCacheTest, ResidentImagesAreNeitherCountedNorEvicted) {
  itest::install("res.hgo", small(400000), true);
  itest::install("a.hgo", small(200000));
  core::make_current("a", false);
  // With the resident image the files total about 800 KB, but only the 400 KB of a and b count, so
  // nothing is evicted.
  itest::install("b.hgo", small(200000));
  EXPECT_GE(core::script_cache_find("res.hgo"), 0);
  EXPECT_GE(core::script_cache_find("a.hgo"), 0);
  EXPECT_EQ(core::script_cache_nonresident_total(), core::script_cache_entry(core::script_cache_find("a.hgo"))->size +
                                                  core::script_cache_entry(core::script_cache_find("b.hgo"))->size);
}

TEST_F(ScriptCacheTest, MakingCurrentAgainOnlyResetsAge) {
  itest::install("a.hgo", small(0));
  itest::install("b.hgo", small(0));
  core::make_current("a", false);
  core::make_current("b", false);
  core::make_current("b", false);
  // The age of a goes 0, 1, 2 over the three calls: it grows even when the script made current
  // already was.
  EXPECT_EQ(core::script_cache_age(core::script_cache_find("a.hgo")), 2);
  EXPECT_EQ(core::script_cache_age(core::script_cache_find("b.hgo")), 0);
  EXPECT_STREQ(core::current_script()->file_name, "b.hgo");
  EXPECT_STREQ(core::current_file(), "b.hgo");
}

TEST_F(ScriptCacheTest, CachedImageKeepsItsResidentFlag) {
  itest::install("a.hgo", small(0), false);
  // The argument asks for a resident script, but the image is already cached as non-resident and
  // its own flag wins, also in the frame.
  core::make_current("a", true);
  EXPECT_FALSE(core::current_script()->resident);
  EXPECT_EQ(core::top_frame()[core::gs::kFrameResident], 0);
}

TEST_F(ScriptCacheTest, LookupFindsFirstOfDuplicatesAndCurrentBeforeResident) {
  Image a;
  a.fn("dup").ret().fn_at("dup", "second").label("second").ret();
  a.fn("$cb_x").ret();
  Image r;
  // Six filler bytes move $cb_x to offset 6, so the entry found in r.hgo cannot be confused with
  // one at offset 0.
  r.raw(std::string(6, '\x01')).fn("$cb_x").ret().fn("$cb_only").ret();
  itest::install("r.hgo", r, true);
  itest::install("a.hgo", a);
  core::make_current("a", false);
  int32_t entry = -1;
  ASSERT_TRUE(core::find_function("dup", &entry));
  EXPECT_EQ(entry, 0);
  core::FunctionRef fn;
  ASSERT_TRUE(find_function_anywhere("$cb_x", true, &fn));
  EXPECT_STREQ(fn.file, "a.hgo");
  // With false the current file is passed over, so the same name now resolves to the resident
  // r.hgo.
  ASSERT_TRUE(find_function_anywhere("$cb_x", false, &fn));
  EXPECT_STREQ(fn.file, "r.hgo");
  EXPECT_EQ(fn.entry, 6);
  EXPECT_TRUE(fn.resident);
  EXPECT_TRUE(core::function_exists("$cb_only", true));
  EXPECT_FALSE(core::function_exists("absent", true));
  // A name of 40 characters is too long for a function table entry and is simply not found.
  EXPECT_FALSE(core::find_function(std::string(40, 'x').c_str(), &entry));
}

}  // namespace
