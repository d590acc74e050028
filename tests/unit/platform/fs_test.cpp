// The resolver for Windows names, atomic writes, title keys, text conversion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/fs.h"
#include "platform/log.h"
#include "platform/textconv.h"

namespace fs = std::filesystem;

namespace {

struct TitleTree : ::testing::Test {
  std::string root;
  void SetUp() override {
    root = (fs::temp_directory_path() / ("morlin-fs-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string();
    fs::remove_all(root);
    fs::create_directories(root + "/Cg/Sub");
    fs::create_directories(root + "/script");
    touch("/Cg/BG01.ed8");
    touch("/Cg/Sub/face.EDT");
    touch("/script/Start.hgo");
    // "ソ" is 83 5C: its trail byte is a backslash; "マ" is 83 7D.
    touch(std::string("/\x83\x5C\x83\x7D.txt"));
    touch("/MixedCase.TXT");
  }
  void TearDown() override { fs::remove_all(root); }
  void touch(const std::string& rel) { std::ofstream(root + rel) << "x"; }
};

TEST_F(TitleTree, ResolvesWindowsNamesCaseInsensitively) {
  struct Case { const char* name; const char* expect; };
  const Case cases[] = {
      {"CG\\BG01.ED8", "/Cg/BG01.ed8"},
      {"cg\\sub\\FACE.edt", "/Cg/Sub/face.EDT"},
      {"script/start.HGO", "/script/Start.hgo"},
      {"SCRIPT\\\\Start.hgo", "/script/Start.hgo"},   // doubled separators collapse
      {".\\mixedcase.txt", "/MixedCase.TXT"},
      {"MixedCase.TXT", "/MixedCase.TXT"},
      {"cg", "/Cg"},
      {"Cg\\..\\script\\START.HGO", "/Cg/../script/Start.hgo"},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::resolve_path(root, c.name), root + c.expect) << c.name;
}

TEST_F(TitleTree, MissingComponentsResolveToNothing) {
  for (const char* name : {"CG\\NOPE.ED8", "nope\\BG01.ED8", "Cg\\BG01.ed8\\more", "Cg\\Sub\\face.ED", "nope\\..\\Cg"})
    EXPECT_EQ(plat::resolve_path(root, name), "") << name;
}

TEST_F(TitleTree, ShiftJisBytesStayBytes) {
  // The 0x5C trail byte must not split the name, and the trail bytes are not case-folded.
  std::string name("\x83\x5C\x83\x7D.TXT");
  EXPECT_EQ(plat::resolve_path(root, name), root + "/\x83\x5C\x83\x7D.txt");
  std::string folded("\x83\x5C\x83\x5D.txt");   // 0x7D vs 0x5D differ only by the ASCII case bit
  EXPECT_EQ(plat::resolve_path(root, folded), "");
}

TEST_F(TitleTree, ShiftJisNameFindsItsUtf8Copy) {
  touch("/\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96.sav");   // "セーブ" in UTF-8
  EXPECT_EQ(plat::resolve_path(root, "\x83\x5A\x81\x5B\x83\x75.SAV"), root + "/\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96.sav");
}

TEST_F(TitleTree, WriteResolutionKeepsExistingFoldersAndNewNames) {
  EXPECT_EQ(plat::resolve_path_for_write(root, "CG\\NEW.bmp"), root + "/Cg/NEW.bmp");
  EXPECT_EQ(plat::resolve_path_for_write(root, "cg\\bg01.ED8"), root + "/Cg/BG01.ed8");
  EXPECT_EQ(plat::resolve_path_for_write(root, "save\\Game\\A.SAV"), root + "/save/Game/A.SAV");
}

TEST_F(TitleTree, AtomicWriteReplacesAndReads) {
  std::string p = root + "/data.bin";
  const char a[] = "first";
  const char b[] = "second, longer";
  ASSERT_TRUE(plat::write_file_atomic(p, a, sizeof a));
  ASSERT_TRUE(plat::write_file_atomic(p, b, sizeof b));
  std::vector<uint8_t> got;
  ASSERT_TRUE(plat::read_file(p, &got));
  EXPECT_EQ(std::string(got.begin(), got.end()), std::string(b, sizeof b));
  // No temporary files are left behind.
  int files = 0;
  for (auto& e : fs::directory_iterator(root)) files += e.is_regular_file();
  EXPECT_EQ(files, 3);   // the two name files and data.bin
  EXPECT_FALSE(plat::write_file_atomic(root + "/nofolder/x.bin", a, sizeof a));
  EXPECT_FALSE(plat::read_file(root + "/missing", &got));
  EXPECT_FALSE(plat::read_file(root + "/Cg", &got));
}

TEST_F(TitleTree, TitleKeyIsOneFolderNameAndStable) {
  std::string k1 = plat::title_key(root + "/Cg");
  EXPECT_EQ(k1, plat::title_key(root + "/Cg/"));
  EXPECT_EQ(k1.rfind("Cg-", 0), 0u);
  EXPECT_EQ(k1.find('/'), std::string::npos);
  EXPECT_NE(k1, plat::title_key(root + "/script"));
}

TEST_F(TitleTree, InstanceLockIsPerTitle) {
  setenv("XDG_DATA_HOME", root.c_str(), 1);
  EXPECT_TRUE(plat::instance_lock(root + "/Cg"));
  EXPECT_TRUE(plat::instance_lock(root + "/Cg"));   // held by this process already
  EXPECT_TRUE(fs::exists(root + "/morlin/locks/" + plat::title_key(root + "/Cg") + ".lock"));
  unsetenv("XDG_DATA_HOME");
}

TEST(UserDirs, FollowXdgVariables) {
  const char* h = std::getenv("HOME");
  std::string old_home = h ? h : "";
  setenv("XDG_CONFIG_HOME", "/x/conf", 1);
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  setenv("HOME", "/home/p", 1);
  EXPECT_EQ(plat::user_config_dir(), "/x/conf/morlin");
  EXPECT_EQ(plat::user_data_dir(), "/home/p/.local/share/morlin");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
  if (h) setenv("HOME", old_home.c_str(), 1);
  else unsetenv("HOME");
}

TEST(TextConv, RoundTripsAndReplacesBadBytes) {
  const std::string utf8 = "終了してよろしいですか？ ABC\\~";
  std::string sjis;
  ASSERT_TRUE(plat::utf8_to_sjis(utf8, &sjis));
  EXPECT_EQ(sjis.substr(0, 4), "\x8F\x49\x97\xB9");   // 終了
  EXPECT_EQ(plat::sjis_to_utf8(sjis), utf8);
  EXPECT_EQ(plat::sjis_to_utf8("a\x81"), "a\xEF\xBF\xBD");          // lone lead byte at the end
  EXPECT_EQ(plat::sjis_to_utf8("\xA0x"), "\xEF\xBF\xBDx");           // not a character
  std::string out;
  EXPECT_FALSE(plat::utf8_to_sjis("a\xF0\x9F\x98\x80" "b", &out));   // an emoji has no Shift-JIS form
  EXPECT_EQ(out, "a?b");
  EXPECT_FALSE(plat::utf8_to_sjis("\xC3(", &out));                    // broken UTF-8
  EXPECT_EQ(out, "?(");
}

TEST(Log, ChannelsParse) {
  EXPECT_TRUE(plat::log_configure("script,gfx"));
  EXPECT_TRUE(plat::log_enabled(plat::LOG_GFX));
  EXPECT_FALSE(plat::log_enabled(plat::LOG_AUDIO));
  EXPECT_TRUE(plat::log_configure("all"));
  EXPECT_TRUE(plat::log_enabled(plat::LOG_PLATFORM));
  EXPECT_FALSE(plat::log_configure("script,bogus"));
  EXPECT_TRUE(plat::log_configure(""));
  EXPECT_FALSE(plat::log_enabled(plat::LOG_SCRIPT));
}

}  // namespace
