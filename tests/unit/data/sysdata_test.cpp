// The system data file: file name rules, byte layout written and read back,
// short or foreign files ignored, atomic writes, hero names, CLEAR_ALL_DATA.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/gamestate.h"
#include "core/variables.h"
#include "data/env.h"
#include "data/savefolder.h"
#include "pak_fixture.h"
#include "persist/sysdata.h"
#include "platform/fs.h"
#include "platform/textconv.h"

namespace {

namespace fs = std::filesystem;

// Reads the file as raw bytes. A file that cannot be opened gives an empty vector, so callers
// notice it through the size check that follows.
std::vector<uint8_t> slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Child side of the failed-write test: true when the write failed and the data stayed.
bool write_with_size_limit() {
  // The default action of this signal ends the process. When it is ignored, a write beyond the
  // limit fails with an error that the code under test can report.
  std::signal(SIGXFSZ, SIG_IGN);
  // The limit of 1000 bytes is far below the 65664 of a full file. The hard limit is lowered as
  // well and an ordinary process cannot raise it again, so this belongs in a child process.
  struct rlimit lim = {1000, 1000};
  setrlimit(RLIMIT_FSIZE, &lim);
  persist::set_hero_names("Second", "Try");
  bool ok = persist::system_data_write();
  // Both halves matter: the write must report failure, and the family name in memory must be the
  // new one, not the one last saved.
  return !ok && std::strcmp(reinterpret_cast<char*>(persist::system_data() + persist::sysdata::kFamily), "Second") == 0;
}

class SysData : public ::testing::Test {
 protected:
  void SetUp() override {
    res::env_reset();
    core::variables_reset();
    persist::sysdata_reset();
    // This reset also drops an earlier folder override, so the override has to be set after it.
    // The tests that reset midway repeat the same pair of calls.
    res::savefolder_reset();
    save_ = title_.dir() / "saves";
    res::save_folder_override(save_.string());
  }
  void TearDown() override {
    core::variables_reset();
    persist::sysdata_reset();
    res::savefolder_reset();
    res::env_reset();
  }
  // Loads the text as a base file and not as an overlay, so a later call in the same test puts its
  // own settings in place of the earlier ones.
  void env(const std::string& text) { res::env_load_bytes(text.data(), text.size(), true); }
  // Constructed before SetUp and destroyed after TearDown, so the temporary folder is the current
  // directory for the whole test.
  pakfix::TempTitle title_;
  fs::path save_;
};

TEST_F(SysData, FileNameRules) {
  EXPECT_EQ(persist::system_data_file_name(), "KQZCFG.SAW");
  // The name is cut to eight bytes before the extension is added: ABCDEFGHIJ gives ABCDEFGH. The
  // next case shows that a dot ends it earlier.
  env("CONFIGNAME ABCDEFGHIJ\n");
  EXPECT_EQ(persist::system_data_file_name(), "ABCDEFGH.SAW");
  env("CONFIGNAME AB.CDEF\n");
  EXPECT_EQ(persist::system_data_file_name(), "AB.SAW");
  env("CONFIGNAME /tmp/cfg\n");  // a file name, never a place
  EXPECT_EQ(persist::system_data_file_name(), "cfg.SAW");
  env("CONFIGNAME a\\b\n");
  EXPECT_EQ(persist::system_data_file_name(), "b.SAW");
}

TEST_F(SysData, SaveFolderPaths) {
  EXPECT_EQ(res::save_folder(), save_.string() + "/");
  // Drive and folders are dropped by default. With the flag set, as in the next check, only the
  // drive goes and the rest keeps its backslash.
  EXPECT_EQ(res::save_folder_path("C:\\GAME\\MORLIN.PAK"), save_.string() + "/MORLIN.PAK");
  EXPECT_EQ(res::save_folder_path("C:help\\morlin.hlp", true), save_.string() + "/help\\morlin.hlp");
}

TEST_F(SysData, SaveFolderChoice) {
  // --save-dir first, then the SaveDir setting, then the per-title folder.
  res::save_folder_setting("/srv/saves");
  EXPECT_EQ(res::save_folder(), save_.string() + "/");
  // A trailing slash is added only when absent. The text (null) and an empty value both count as
  // no setting and lead to the per-title folder.
  struct Case {
    std::string value, want;
  } cases[] = {
      {"/srv/saves", "/srv/saves/"},
      {"/srv/saves/", "/srv/saves/"},
      {"(null)", plat::user_data_dir() + "/" + plat::title_key(plat::current_dir()) + "/"},
      {"", plat::user_data_dir() + "/" + plat::title_key(plat::current_dir()) + "/"},
  };
  for (const Case& c : cases) {
    // Removes the override made in SetUp, which would otherwise win over each setting tried here.
    res::savefolder_reset();
    res::save_folder_setting(c.value);
    EXPECT_EQ(res::save_folder(), c.want) << c.value;
  }
}

TEST_F(SysData, WrittenAndReadBack) {
  // LOADSAVE enables the file, and the two DEF_ keys supply the names used while no file exists
  // yet.
  env("LOADSAVE 1\nDEF_SEI Family\nDEF_MEI Given\n");
  persist::system_data_load();
  EXPECT_STREQ(reinterpret_cast<char*>(persist::system_data() + persist::sysdata::kFamily), "Family");
  core::var_set("@ext_unlock", 3, 0);
  core::var_set("@end_seen", 7, 0);
  core::var_set("@end_seen", 2, 0);  // never decreases
  persist::set_hero_names("Sato", "Hana");
  // Setting the names also updates the live game state, not just the system data block.
  EXPECT_STREQ(reinterpret_cast<char*>(core::gs::live() + core::gs::kHeroGiven), "Hana");
  ASSERT_TRUE(persist::system_data_write());
  auto bytes = slurp(save_ / "KQZCFG.SAW");
  // 8 bytes of magic, 2048 entries of 32 bytes, then two name fields of 60 bytes: 8 + 65536 + 120
  // = 65664. The names therefore start at 65544 and 65604.
  ASSERT_EQ(bytes.size(), 65664u);
  EXPECT_EQ(std::memcmp(bytes.data(), ".KQZCO3\0", 8), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(&bytes[65544]), "Sato");
  EXPECT_STREQ(reinterpret_cast<char*>(&bytes[65604]), "Hana");
  // Entries of 32 bytes from offset 8: name char[28], value int32 little-endian.
  bool found_ext = false, found_end = false;
  for (size_t e = 8; e < 8 + 65536; e += 32) {
    std::string name(reinterpret_cast<char*>(&bytes[e]));
    int32_t v = core::gs::rd32(&bytes[e + 28]);
    if (name == "@ext_unlock") found_ext = v == 3;
    if (name == "@end_seen") found_end = v == 7;
  }
  EXPECT_TRUE(found_ext);
  EXPECT_TRUE(found_end);
  // The next run reads it back.
  core::variables_reset();
  // With variables, system data and folder all reset, the values checked below can come only from
  // the file. The environment is kept, so LOADSAVE is still on.
  persist::sysdata_reset();
  res::savefolder_reset();
  res::save_folder_override(save_.string());
  persist::system_data_load();
  EXPECT_EQ(core::var_get("@ext_unlock", 0), 3);
  EXPECT_EQ(core::var_get("@end_seen", 0), 7);
  EXPECT_STREQ(reinterpret_cast<char*>(persist::system_data() + persist::sysdata::kGiven), "Hana");
}

TEST_F(SysData, ShortOrForeignFilesAreIgnored) {
  env("LOADSAVE 1\n");
  std::vector<uint8_t> good(65664, 0);
  // Eight bytes are copied from seven characters, so the terminating zero is part of the magic.
  std::memcpy(good.data(), ".KQZCO3", 8);
  std::memcpy(&good[65544], "Old", 4);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"foreign magic", [&] { auto b = good; b[1] = 'X'; return b; }()},
      {"one byte long", [&] { auto b = good; b.push_back(0); return b; }()},
  };
  // The built-in family name, in Shift-JIS as stored, applies because no DEF_SEI is set. Seeing it
  // instead of Old proves that the file was rejected.
  std::string def_sei = plat::utf8_to_sjis("そるべん");
  for (const Case& c : cases) {
    persist::sysdata_reset();
    res::savefolder_reset();
    res::save_folder_override(save_.string());
    pakfix::write_file(save_ / "KQZCFG.SAW", c.bytes);
    persist::system_data_load();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(persist::system_data() + persist::sysdata::kFamily)), def_sei) << c.what;
    // A rejected file does not block saving: the next write replaces it with one of full length.
    ASSERT_TRUE(persist::system_data_write()) << c.what;
    EXPECT_EQ(slurp(save_ / "KQZCFG.SAW").size(), 65664u) << c.what;
  }
  persist::sysdata_reset();
  res::savefolder_reset();
  res::save_folder_override(save_.string());
  // The unaltered template must load, which shows that the cases above failed through their one
  // changed property and not through the template itself.
  pakfix::write_file(save_ / "KQZCFG.SAW", good);
  persist::system_data_load();
  EXPECT_STREQ(reinterpret_cast<char*>(persist::system_data() + persist::sysdata::kFamily), "Old");
}

TEST_F(SysData, NotWrittenWithoutLoadsave) {
  persist::system_data_load();
  // With LOADSAVE unset a write counts as successful although it creates no file, so callers do
  // not see an error.
  EXPECT_TRUE(persist::system_data_write());
  EXPECT_FALSE(fs::exists(save_ / "KQZCFG.SAW"));
}

TEST_F(SysData, FailedWriteKeepsTheOldFileAndTheData) {
  env("LOADSAVE 1\n");
  persist::system_data_load();
  persist::set_hero_names("First", "Write");
  ASSERT_TRUE(persist::system_data_write());
  auto before = slurp(save_ / "KQZCFG.SAW");
  // In a child process a file-size limit makes the write fail half-way, as a
  // full disk would; the data stays in memory and the old file stays whole.
  EXPECT_EXIT(
      {
        std::exit(write_with_size_limit() ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(slurp(save_ / "KQZCFG.SAW"), before);
}

TEST_F(SysData, ClearAllDataEmptiesSystemVariablesAndNames) {
  env("LOADSAVE 1\n");
  persist::system_data_load();
  core::var_set("@ext_flag", 1, 0);
  core::var_set("global", 5, 0);
  persist::set_hero_names("A", "B");
  // No separate write follows, yet the file is examined below: clearing also saves. Variables
  // without the @ prefix are cleared as well.
  persist::clear_all_data();
  EXPECT_EQ(core::var_get("@ext_flag", 0), 0);
  EXPECT_EQ(core::var_get("global", 0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(persist::system_data() + persist::sysdata::kGiven)), plat::utf8_to_sjis("みるかた"));
  auto bytes = slurp(save_ / "KQZCFG.SAW");
  ASSERT_EQ(bytes.size(), 65664u);
  // First byte of the first entry's name, just after the magic; zero means that the variable table
  // starts empty.
  EXPECT_EQ(bytes[8], 0);
}

}  // namespace
