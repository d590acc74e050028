// Archive directory layouts: name forms, lookups in each layout, damaged directories.
#include <gtest/gtest.h>

#include <string>

#include "data/pakdir.h"
#include "pak_fixture.h"

namespace {

// The whole archive is in memory, so its size serves for both length arguments. The directory is
// returned even when parsing fails; a caller that cares passes ok.
res::PakDir parse(const std::vector<uint8_t>& b, bool* ok = nullptr) {
  res::PakDir d;
  std::string why;
  bool r = pak_dir_parse(b.data(), b.size(), b.size(), &d, &why);
  if (ok) *ok = r;
  return d;
}

// Cuts the member out of the archive by the offset and size found. The marker for a failed lookup
// cannot be confused with an empty member.
std::string lookup(const std::vector<uint8_t>& b, const res::PakDir& d, const char* name) {
  uint32_t off = 0, size = 0;
  if (!pak_dir_lookup(d, name, &off, &size)) return "<none>";
  return std::string(b.begin() + off, b.begin() + off + size);
}

TEST(PakDir, NameForms) {
  uint8_t f[12];
  ASSERT_TRUE(res::pak_fixed_name("cg\\bg01.ed8", f));
  // The folder is dropped, letters become upper case, and the base is filled with spaces to 8
  // bytes, followed by 3 for the extension and a zero. The explicit length 12 keeps that zero in
  // the comparison.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(f), 12), std::string("BG01    ED8\0", 12));
  EXPECT_FALSE(res::pak_fixed_name("LONGNAME9.HGO", f));  // base of 9 bytes
  EXPECT_FALSE(res::pak_fixed_name("A.TEXT", f));
  // CRC-16/XMODEM check value of "123456789" is 0x31C3; letters are upper-cased first.
  EXPECT_EQ(res::pak_name_check("123456789"), 0x31C3);
  EXPECT_EQ(res::pak_name_check("start.hgo"), res::pak_name_check("START.HGO"));
  // Double-byte characters stay whole: the trail byte 0x61 is not folded.
  EXPECT_NE(res::pak_name_compare("\x82\x61", "\x82\x41", 28), 0);
  EXPECT_EQ(res::pak_name_compare("Start.HGO", "sTART.hgo", 28), 0);
  // Bytes must compare as unsigned: 0x82 counts as 130 and sorts after the letter, while as a
  // signed char it would be -126 and sort before it.
  EXPECT_LT(res::pak_name_compare("a", "\x82\xa0", 28), 0);
  // The key table is a permutation of 0..31.
  bool seen[32] = {};
  // Each value marks its own slot, so a repeated value leaves another slot false. The remainder
  // only keeps the index inside the array; a value of 32 or more stores false.
  for (int i = 0; i < 32; ++i) seen[res::pak_key_table()[i] % 32] = res::pak_key_table()[i] < 32;
  for (bool s : seen) EXPECT_TRUE(s);
}

TEST(PakDir, EachLayoutFindsItsMembers) {
  for (res::PakLayout l : {res::PAK_PLAIN, res::PAK_KEYED, res::PAK_AC, res::PAK_AD}) {
    pakfix::Files files = {{"START.HGO", "start"}, {"BG01.ED8", "picture"}, {"MORLIN.ENV", "env"}};
    auto b = pakfix::build(l, files);
    bool ok;
    res::PakDir d = parse(b, &ok);
    ASSERT_TRUE(ok) << l;
    EXPECT_EQ(d.layout, l);
    EXPECT_EQ(lookup(b, d, "start.hgo"), "start") << l;
    EXPECT_EQ(lookup(b, d, "SUB\\BG01.ED8"), "picture") << l;
    EXPECT_EQ(lookup(b, d, "MORLIN.ENV"), "env") << l;
    EXPECT_EQ(lookup(b, d, "MISSING.HGO"), "<none>") << l;
    // The end entry has an empty name in the layouts that store names, and an empty request must
    // not match it.
    EXPECT_EQ(lookup(b, d, ""), "<none>") << l;
  }
}

TEST(PakDir, KeyedCoarseStepOverManyMembers) {
  pakfix::Files files;
  // Each member contains its own number, so a hit on a neighbour shows up as wrong contents. The
  // builder sorts by key, so i is not the position in the directory.
  for (int i = 0; i < 450; ++i) files.push_back({"F" + std::to_string(i) + ".DAT", std::to_string(i)});
  auto b = pakfix::build(res::PAK_KEYED, files);
  res::PakDir d = parse(b);
  for (int i : {0, 1, 99, 100, 101, 250, 449}) EXPECT_EQ(lookup(b, d, ("f" + std::to_string(i) + ".dat").c_str()), std::to_string(i));
  EXPECT_EQ(lookup(b, d, "F450.DAT"), "<none>");
}

TEST(PakDir, AdNamesSharingTwentyFiveBytesAreBothFound) {
  // The first 25 bytes, a to y, are the same in both names, so the stored names are identical and
  // only the check value separates them.
  std::string a = "abcdefghijklmnopqrstuvwxy_one.ed8";
  std::string c = "abcdefghijklmnopqrstuvwxy_two.ed8";
  auto b = pakfix::build(res::PAK_AD, {{a, "one"}, {c, "two"}, {"z.hgo", "z"}});
  res::PakDir d = parse(b);
  EXPECT_EQ(lookup(b, d, a.c_str()), "one");
  EXPECT_EQ(lookup(b, d, c.c_str()), "two");
  EXPECT_EQ(lookup(b, d, "ABCDEFGHIJKLMNOPQRSTUVWXY_TWO.ED8"), "two");
  // Agrees with two stored names, but its check matches neither, so a match on the name alone is
  // not enough.
  EXPECT_EQ(lookup(b, d, "abcdefghijklmnopqrstuvwxy_six.ed8"), "<none>");
}

TEST(PakDir, AcSortedWithEitherFoldingIsSearched) {
  // "_" sorts after letters when folding to upper case and before them when folding to lower.
  auto b = pakfix::build(res::PAK_AC, {{"ABC.HGO", "1"}, {"_X.HGO", "2"}}, /*keep_order=*/true);
  bool ok;
  res::PakDir d = parse(b, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(lookup(b, d, "_x.hgo"), "2");
  EXPECT_EQ(lookup(b, d, "abc.hgo"), "1");
}

TEST(PakDir, DamagedDirectoriesFindNothing) {
  auto good = pakfix::build(res::PAK_AC, {{"A.HGO", "aa"}, {"B.HGO", "bb"}, {"C.HGO", "cc"}});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  {
    auto b = good;
    // The low byte of the count. A directory of 200 entries would need 16 + 200 * 32 = 6416 bytes,
    // and this archive has 150.
    b[12] = 200;  // 200 entries in a file of a few hundred bytes
    cases.push_back({"count larger than the file", b});
  }
  {
    auto b = good;
    // Header of 16 bytes, one entry of 32 skipped, then the offset field at 28: byte 76, the
    // offset of the second member.
    pakfix::put32(b, 16 + 32 * 1 + 28, 100000);
    cases.push_back({"offset past the end", b});
  }
  {
    auto b = pakfix::build(res::PAK_AC, {{"B.HGO", "bb"}, {"A.HGO", "aa"}, {"C.HGO", "cc"}}, true);
    cases.push_back({"unsorted names", b});
  }
  {
    auto b = pakfix::build(res::PAK_KEYED, {{"A.HGO", "aa"}, {"B.HGO", "bb"}, {"C.HGO", "cc"}});
    // Swaps the keys of the first two entries, at bytes 4 and 12, and leaves their offsets alone.
    std::swap_ranges(b.begin() + 4, b.begin() + 8, b.begin() + 12);
    cases.push_back({"unsorted keys", b});
  }
  {
    auto b = pakfix::build(res::PAK_PLAIN, {{"A.HGO", "aa"}, {"B.HGO", "bb"}});
    // The second entry's offset is at 2 + 16 + 12 = 30. It drops to 1 while the first stays at 50,
    // which would give a negative size.
    pakfix::put32(b, 2 + 16 * 1 + 12, 1);
    cases.push_back({"offsets going backwards", b});
  }
  cases.push_back({"header only", {'A', 'D', 0}});
  cases.push_back({"one byte", {7}});
  // A count of zero leaves no room even for the end entry that an empty archive has.
  cases.push_back({"no end entry", {0, 0}});
  for (const Case& c : cases) {
    res::PakDir d;
    std::string why;
    EXPECT_FALSE(pak_dir_parse(c.bytes.data(), c.bytes.size(), c.bytes.size(), &d, &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
    uint32_t off, size;
    // The directory left by a failed parse must also find nothing, although A.HGO is still present
    // in several of these byte arrays.
    EXPECT_FALSE(pak_dir_lookup(d, "A.HGO", &off, &size)) << c.what;
  }
}

}  // namespace
