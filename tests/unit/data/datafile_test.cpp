// Data-file resolution: mapped path > loose file > sources in slot order,
// the at-sign rule, archive members, registration and the start-up sequence.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "data/archive.h"
#include "data/datafile.h"
#include "data/savefolder.h"
#include "data/upcalls.h"
#include "pak_fixture.h"

namespace {

class DataFile : public ::testing::Test {
 protected:
  void SetUp() override {
    res::datafile_reset();
    res::archive_reset();
    res::savefolder_reset();
  }
  void TearDown() override {
    res::set_upcalls({});
    res::datafile_reset();
    res::archive_reset();
    res::savefolder_reset();
  }
  std::string read(const char* name) {
    std::string s;
    return res::read_data_file(name, &s) ? s : "<none>";
  }
  pakfix::TempTitle title_;
};

TEST_F(DataFile, ResolutionOrder) {
  pakfix::write_file("MAPPED/A.TXT", "mapped");
  pakfix::write_file("A.TXT", "loose");
  pakfix::write_file("B.TXT", "loose b");
  pakfix::write_file("FOLDER/B.TXT", "folder b");
  pakfix::write_file("FOLDER/C.TXT", "folder c");
  pakfix::write_file("ARC.PAK", pakfix::build(res::PAK_AD, {{"C.TXT", "archive c"}, {"D.TXT", "archive d"}}));
  res::register_folder("FOLDER\\");
  res::register_archive("ARC.PAK");
  res::save_folder_override((title_.dir() / "MAPPED").string());
  res::set_save_folder_mapping(true);
  EXPECT_EQ(read("A.TXT"), "mapped");      // mapped path over the loose file
  EXPECT_EQ(read("B.TXT"), "loose b");     // loose file over every source
  EXPECT_EQ(read("C.TXT"), "folder c");    // slot 0 over slot 1
  EXPECT_EQ(read("D.TXT"), "archive d");   // archive member, exactly its bytes
  EXPECT_EQ(res::data_resolve("D.TXT").size, 9);
  EXPECT_EQ(read("E.TXT"), "<none>");
  // Names are matched case-insensitively on the host and may use backslashes.
  EXPECT_EQ(read("folder\\b.txt"), "folder b");
  EXPECT_EQ(res::source_folder_path(0), "FOLDER");
}

TEST_F(DataFile, AtSignNames) {
  pakfix::write_file("sub/name.ed8", "sub");
  pakfix::write_file("@plain.ed8", "at");
  EXPECT_EQ(read("@D:sub\\name.ed8"), "sub");
  EXPECT_EQ(read("@x:y:sub\\name.ed8"), "sub");  // after the last colon
  EXPECT_EQ(read("@plain.ed8"), "at");          // no colon: used with its at sign
  EXPECT_EQ(read("D:sub\\name.ed8"), "<none>");  // only names that begin with the at sign
}

// The title is a sub-folder here so that names can try to reach its sibling.
TEST_F(DataFile, NamesNeverReachOutsideTheTitle) {
  pakfix::write_file("outside/SECRET", "secret");
  pakfix::write_file("title/IN.TXT", "in");
  std::filesystem::current_path(title_.dir() / "title");
  const std::string abs = (title_.dir() / "outside" / "SECRET").string();
  for (const std::string& name : {std::string("..\\outside\\SECRET"), std::string("../outside/SECRET"), abs, abs + "/",
                                  std::string("@C:..\\outside\\SECRET"), std::string("@x:") + abs,
                                  std::string("C:..\\outside\\SECRET")}) {
    EXPECT_EQ(read(name.c_str()), "<none>") << name;
    EXPECT_FALSE(res::data_file_exists(name.c_str())) << name;
  }
  EXPECT_EQ(read("in.txt"), "in");
  EXPECT_EQ(read("IN.TXT\\"), "<none>");   // a trailing separator names a folder
  std::filesystem::current_path(title_.dir());
}

// Only regular files are data files: a folder or a FIFO named like one is
// "not found", and nothing waits on the FIFO.
TEST_F(DataFile, FoldersAndFifosAreNotDataFiles) {
  std::filesystem::create_directories(title_.dir() / "DIR.ENV");
  ASSERT_EQ(::mkfifo((title_.dir() / "PIPE.ENV").c_str(), 0600), 0);
  EXPECT_EXIT(
      {
        ::alarm(5);
        int found = 0;
        for (const char* name : {"DIR.ENV", "dir.env", "PIPE.ENV", "pipe.env"}) {
          std::string s;
          found += res::data_file_exists(name) + res::read_data_file(name, &s);
          std::FILE* f = res::open_data_file_once(name);
          found += f != nullptr;
        }
        std::exit(found);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(DataFile, NameInTheLowerOfTwoArchivesWins) {
  pakfix::write_file("ONE.PAK", pakfix::build(res::PAK_PLAIN, {{"SAME.HGO", "first"}}));
  pakfix::write_file("TWO.PAK", pakfix::build(res::PAK_KEYED, {{"SAME.HGO", "second"}, {"ONLY2.HGO", "two"}}));
  res::register_archive("ONE.PAK");
  res::register_archive("TWO.PAK");
  EXPECT_EQ(read("same.hgo"), "first");
  EXPECT_EQ(read("only2.hgo"), "two");
  // Registering a path again moves it: it is unregistered first, then takes the lowest free slot.
  res::unregister_source("ONE.PAK");
  EXPECT_EQ(read("same.hgo"), "second");
  res::register_archive("ONE.PAK");
  EXPECT_EQ(res::source_archive_path(0), "ONE.PAK");
  EXPECT_EQ(read("same.hgo"), "first");
}

TEST_F(DataFile, OpenPositionsAtTheMemberAndReportsItsSize) {
  pakfix::write_file("M.PAK", pakfix::build(res::PAK_AC, {{"x.bin", "0123456789"}, {"y.bin", "abc"}}));
  res::register_archive("M.PAK");
  EXPECT_TRUE(res::data_file_exists("Y.BIN"));
  const res::DataRef ref = res::data_resolve("Y.BIN");
  EXPECT_EQ(std::filesystem::path(ref.where).filename(), "M.PAK");
  EXPECT_EQ(ref.size, 3);
  int32_t size = 0;
  std::FILE* f = res::open_data_file_once("y.bin", &size);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(size, 3);
  char buf[4] = {};
  EXPECT_EQ(res::read_data(buf, 1, 3, f), 3u);
  EXPECT_STREQ(buf, "abc");
  res::close_data_file(f);
  EXPECT_EQ(res::open_data_file_once("z.bin"), nullptr);
  EXPECT_FALSE(res::data_file_exists("z.bin"));
  EXPECT_FALSE(res::data_resolve("z.bin").found());
  // A resolution is a value: resolving another name in between changes nothing.
  const res::DataRef x = res::data_resolve("x.bin");
  res::data_resolve("y.bin");
  f = res::data_open(x, &size);
  ASSERT_NE(f, nullptr);
  char ten[11] = {};
  EXPECT_EQ(size, 10);
  EXPECT_EQ(res::read_data(ten, 1, 10, f), 10u);
  EXPECT_STREQ(ten, "0123456789");
  res::close_data_file(f);
}

TEST_F(DataFile, DamagedOrMissingArchiveFindsNothing) {
  auto b = pakfix::build(res::PAK_AD, {{"A.HGO", "a"}});
  b[12] = 0xFF;
  b[13] = 0x7F;  // 32,767 entries
  pakfix::write_file("BAD.PAK", b);
  res::register_archive("BAD.PAK");
  res::register_archive("NOFILE.PAK");
  EXPECT_FALSE(res::source_has_directory(0));
  EXPECT_EQ(res::source_archive_path(1), "NOFILE.PAK");
  EXPECT_EQ(read("A.HGO"), "<none>");
}

int g_prompts = 0;
int retry_then_give_up(const char*) { return g_prompts++ == 0 ? 1 : 0; }

TEST_F(DataFile, MissingFileRetriesThenEndsWithCodeOne) {
  EXPECT_EXIT(
      {
        res::set_upcalls({retry_then_give_up});
        res::open_data_file("NOTHERE.HGO");
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(DataFile, RetryOpensOnceTheFileAppears) {
  static pakfix::TempTitle* t = &title_;
  res::set_upcalls({[](const char*) {
    pakfix::write_file(t->dir() / "LATE.TXT", "late");
    return 1;
  }});
  std::FILE* f = res::open_data_file("LATE.TXT");
  ASSERT_NE(f, nullptr);
  res::close_data_file(f);
}

TEST_F(DataFile, FullSourceTableEndsWithCodeOne) {
  for (int i = 0; i < res::kMaxSources; ++i) res::register_folder(("F" + std::to_string(i)).c_str());
  EXPECT_EXIT(res::register_folder("ONE_TOO_MANY"), ::testing::ExitedWithCode(1), "");
}

TEST_F(DataFile, StartupProbeAndRegistration) {
  std::string save = (title_.dir() / "save").string();
  res::save_folder_override(save);
  // Neither MORLIN nor MORLIN.PAK: SYSTEM is probed instead.
  pakfix::write_file("SYSTEM.PAK", pakfix::build(res::PAK_PLAIN, {{"MORLIN.ENV", "sys"}}));
  EXPECT_FALSE(res::archive_startup_probe());
  EXPECT_EQ(res::source_archive_path(0), "SYSTEM.PAK");
  pakfix::write_file("MORLIN/MORLIN.ENV", "folder");
  EXPECT_TRUE(res::archive_startup_probe());
  // Final pass: ZUZOZID.ORE copy in the save folder first, then the MORLIN folder.
  pakfix::write_file(save + "/ZUZOZID.ORE", pakfix::build(res::PAK_AC, {{"PATCH.HGO", "patched"}}));
  res::archive_startup_register(true);
  EXPECT_TRUE(res::installed_to_disk());
  EXPECT_EQ(res::source_folder_path(1), "MORLIN");
  EXPECT_EQ(read("PATCH.HGO"), "patched");
  EXPECT_EQ(read("MORLIN.ENV"), "folder");
  // The save-folder mapping is installed: a copy there wins over everything.
  pakfix::write_file(save + "/MORLIN.ENV", "saved");
  EXPECT_EQ(read("MORLIN.ENV"), "saved");
  res::archive_startup_register(false);
  EXPECT_FALSE(res::installed_to_disk());
  EXPECT_EQ(res::source_archive_path(0), "SYSTEM.PAK");
}

}  // namespace
