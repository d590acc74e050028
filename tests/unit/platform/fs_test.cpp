// The resolver for Windows names, atomic writes, title keys, text conversion.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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
      {"cg\\", "/Cg"},                               // a trailing separator names a folder
  };
  for (const Case& c : cases) EXPECT_EQ(plat::resolve_path(root, c.name), root + c.expect) << c.name;
}

TEST_F(TitleTree, MissingComponentsResolveToNothing) {
  for (const char* name : {"CG\\NOPE.ED8", "nope\\BG01.ED8", "Cg\\BG01.ed8\\more", "Cg\\Sub\\face.ED",
                           "Cg\\BG01.ed8\\", "Cg\\BG01.ed8/"})
    EXPECT_EQ(plat::resolve_path(root, name), "") << name;
}

// Names a title may give that would reach files outside its folder.
const char* const kHostileNames[] = {
    "..\\outside\\SECRET",
    "../outside/SECRET",
    "Sub\\..\\..\\outside\\SECRET",
    "Sub/../../outside/SECRET",
    "..",
    "/etc/hostname",
    "/etc/hostname/",
    "\\etc\\hostname",
    "C:\\outside\\SECRET",
    "c:..\\outside\\SECRET",
    "Sub\\..\\BG01.ed8",   // stays inside, but ".." is never followed
};

TEST_F(TitleTree, HostileNamesAreRefused) {
  // The title is root/Cg here; root/outside is beside it.
  const std::string title = root + "/Cg";
  fs::create_directories(root + "/outside");
  touch("/outside/SECRET");
  for (const char* name : kHostileNames) {
    EXPECT_EQ(plat::resolve_path(title, name), "") << name;
    EXPECT_EQ(plat::resolve_path_for_write(title, name), "") << name;
    EXPECT_NE(plat::name_refusal(name), nullptr) << name;
  }
  for (const char* name : {"Cg\\BG01.ed8", "a..b", "..x\\y", "@C:x", ".\\x"})
    EXPECT_EQ(plat::name_refusal(name), nullptr) << name;
}

TEST_F(TitleTree, WritesStayInTheFolder) {
  const std::string save = root + "/save";
  fs::create_directories(save);
  EXPECT_EQ(plat::resolve_path_for_write(save, "..\\..\\escape.SAW"), "");
  EXPECT_EQ(plat::resolve_path_for_write(save, root + "/escape.SAW"), "");
  EXPECT_EQ(plat::resolve_path_for_write(save, "GAME01.SAV\\"), "");   // a folder name is no file to write
  EXPECT_EQ(plat::resolve_path_for_write(save, ""), "");
  EXPECT_EQ(plat::resolve_path_for_write(save, "GAME01.SAV"), save + "/GAME01.SAV");
}

TEST_F(TitleTree, HostPathsMatchTheirLastComponent) {
  EXPECT_EQ(plat::resolve_host_path(root + "/Cg/bg01.ED8"), root + "/Cg/BG01.ed8");
  EXPECT_EQ(plat::resolve_host_path(root + "/Cg/.."), "");
  EXPECT_EQ(plat::resolve_host_path(root + "/Cg/missing"), "");
  EXPECT_EQ(plat::resolve_host_path(root + "/cg/BG01.ed8"), "");   // the folder part is taken as given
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

// Sets a folder's modification time to t seconds before now (an old title folder).
void set_mtime(const std::string& path, double ago_s) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  int64_t ns = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec - int64_t(ago_s * 1e9);
  struct timespec t[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0) << path;
}

TEST_F(TitleTree, FoldersAreListedOnceUntilTheyChange) {
  plat::fs_reset();
  set_mtime(root, 10);
  set_mtime(root + "/Cg", 10);
  EXPECT_EQ(plat::resolve_path(root, "cg\\bg01.ED8"), root + "/Cg/BG01.ed8");
  const uint64_t listed = plat::dir_listings();
  EXPECT_EQ(listed, 2u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(plat::resolve_path(root, "CG\\BG01.ED8"), root + "/Cg/BG01.ed8");
    EXPECT_EQ(plat::resolve_path(root, "Cg/BG01.ed8"), root + "/Cg/BG01.ed8");
    EXPECT_EQ(plat::resolve_path(root, "cg\\nope.ed8"), "");
  }
  EXPECT_EQ(plat::dir_listings(), listed);
  // Changes are seen: a new file is found, a removed one is gone.
  touch("/Cg/NEW.ED8");
  EXPECT_EQ(plat::resolve_path(root, "cg\\new.ed8"), root + "/Cg/NEW.ED8");
  fs::remove(root + "/Cg/BG01.ed8");
  EXPECT_EQ(plat::resolve_path(root, "cg\\bg01.ed8"), "");
  EXPECT_GT(plat::dir_listings(), listed);
}

TEST_F(TitleTree, AChangeInTheSameClockTickAsTheListingIsNotMissed) {
  // The file system stamps the folder with a coarse clock: a file made right
  // after a listing may leave the folder's time as it was.
  plat::fs_reset();
  set_mtime(root + "/Cg", 0);
  struct stat st;
  ASSERT_EQ(::stat((root + "/Cg").c_str(), &st), 0);
  EXPECT_EQ(plat::resolve_path(root, "cg\\late.ed8"), "");
  touch("/Cg/LATE.ED8");
  struct timespec same[2] = {st.st_mtim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root + "/Cg").c_str(), same, 0), 0);
  EXPECT_EQ(plat::resolve_path(root, "cg\\late.ed8"), root + "/Cg/LATE.ED8");
}

TEST_F(TitleTree, CaseTwinsPreferTheExactSpellingThenSortedOrder) {
  touch("/Cg/twin.ed8");
  touch("/Cg/TWIN.ed8");
  EXPECT_EQ(plat::resolve_path(root, "Cg\\twin.ed8"), root + "/Cg/twin.ed8");
  EXPECT_EQ(plat::resolve_path(root, "Cg\\TWIN.ed8"), root + "/Cg/TWIN.ed8");
  EXPECT_EQ(plat::resolve_path(root, "Cg\\Twin.ED8"), root + "/Cg/TWIN.ed8");   // 'T' sorts before 't'
}

// Only regular files are data files: a FIFO is never opened for reading (an
// open of it would wait for a writer), a folder is no file.
TEST_F(TitleTree, OnlyRegularFilesAreRead) {
  ASSERT_EQ(::mkfifo((root + "/PIPE.ENV").c_str(), 0600), 0);
  EXPECT_EXIT(
      {
        ::alarm(5);
        std::vector<uint8_t> got;
        bool read = plat::read_file(root + "/PIPE.ENV", &got);
        std::FILE* f = plat::open_file_read(root + "/PIPE.ENV");
        std::FILE* d = plat::open_file_read(root + "/Cg");
        std::exit(!read && !f && !d && plat::file_size(root + "/PIPE.ENV") < 0 && plat::file_size(root + "/Cg") < 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  std::FILE* f = plat::open_file_read(root + "/Cg/BG01.ed8");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fgetc(f), 'x');
  std::fclose(f);
  EXPECT_EQ(plat::file_size(root + "/Cg/BG01.ed8"), 1);
}

TEST_F(TitleTree, AtomicWriteRemovesStaleTemporariesOnly) {
  std::string p = root + "/KQZCFG.SAW";
  // What a write killed between creating its temporary and renaming it leaves.
  for (const char* stale : {".KQZCFG.SAW.a1B2c3", ".KQZCFG.SAW.ZZZZZZ"}) std::ofstream(root + "/" + stale) << "stale";
  // Not ours: another file's temporary, other patterns.
  for (const char* other : {".OTHER.SAW.a1B2c3", ".KQZCFG.SAW.a1B2c", "KQZCFG.SAW.a1B2c3", ".KQZCFG.SAW.a1B2c3x"})
    std::ofstream(root + "/" + other) << "keep";
  ASSERT_TRUE(plat::write_file_atomic(p, "new", 3));
  std::vector<std::string> names = plat::list_dir(root);
  EXPECT_EQ(std::count(names.begin(), names.end(), ".KQZCFG.SAW.a1B2c3"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), ".KQZCFG.SAW.ZZZZZZ"), 0);
  for (const char* other : {".OTHER.SAW.a1B2c3", ".KQZCFG.SAW.a1B2c", "KQZCFG.SAW.a1B2c3", ".KQZCFG.SAW.a1B2c3x"})
    EXPECT_EQ(std::count(names.begin(), names.end(), other), 1) << other;
}

// Writers killed at any moment (kill -9) leave temporaries behind; the next
// write of the same file clears them all.
TEST_F(TitleTree, WritesKilledMidwayLeaveNothingAfterTheNextWrite) {
  const std::string p = root + "/KQZCFG.SAW";
  const std::vector<char> data(65664, 'd');
  for (int round = 0; round < 20; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (;;) plat::write_file_atomic(p, data.data(), data.size(), false);
    }
    ::usleep(2000 + 500 * round);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ASSERT_TRUE(plat::write_file_atomic(p, "x", 1));
  for (const std::string& n : plat::list_dir(root)) EXPECT_EQ(n.rfind(".KQZCFG.SAW.", 0), std::string::npos) << n;
  std::vector<uint8_t> got;
  ASSERT_TRUE(plat::read_file(p, &got));
  EXPECT_EQ(got, std::vector<uint8_t>{'x'});
}

TEST_F(TitleTree, AtomicWriteGoesThroughASymlink) {
  fs::create_directories(root + "/real");
  std::ofstream(root + "/real/KQZCFG.SAW") << "old";
  fs::create_directories(root + "/save");
  fs::create_symlink("../real/KQZCFG.SAW", root + "/save/KQZCFG.SAW");
  ASSERT_TRUE(plat::write_file_atomic(root + "/save/KQZCFG.SAW", "new", 3));
  EXPECT_TRUE(fs::is_symlink(root + "/save/KQZCFG.SAW"));
  std::vector<uint8_t> got;
  ASSERT_TRUE(plat::read_file(root + "/real/KQZCFG.SAW", &got));
  EXPECT_EQ(std::string(got.begin(), got.end()), "new");
  // A link to a file not there yet creates it at the link's target.
  fs::create_symlink("../real/NEW.SAW", root + "/save/NEW.SAW");
  ASSERT_TRUE(plat::write_file_atomic(root + "/save/NEW.SAW", "n", 1));
  EXPECT_TRUE(fs::is_symlink(root + "/save/NEW.SAW"));
  EXPECT_TRUE(fs::is_regular_file(root + "/real/NEW.SAW"));
  // A loop fails without touching anything.
  fs::create_symlink("LOOP2", root + "/save/LOOP1");
  fs::create_symlink("LOOP1", root + "/save/LOOP2");
  EXPECT_FALSE(plat::write_file_atomic(root + "/save/LOOP1", "x", 1));
  EXPECT_TRUE(fs::is_symlink(root + "/save/LOOP1"));
}

TEST_F(TitleTree, TitleKeyIsOneFolderNameAndStable) {
  std::string k1 = plat::title_key(root + "/Cg");
  EXPECT_EQ(k1, plat::title_key(root + "/Cg/"));
  EXPECT_EQ(k1.rfind("Cg-", 0), 0u);
  EXPECT_EQ(k1.find('/'), std::string::npos);
  EXPECT_NE(k1, plat::title_key(root + "/script"));
}

std::string e2e_read(const std::string& path) {
  std::ifstream f(path);
  std::string s;
  std::getline(f, s);
  return s;
}

// Whether another process could lock the file now (flock(1): exit 7 when busy).
bool busy_for_others(const std::string& file) {
  std::string cmd = "flock -n -E 7 '" + file + "' true";
  int status = std::system(cmd.c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 7;
}

TEST_F(TitleTree, RunLocksArePerFolderAndKindAndLeaveNoFiles) {
  setenv("XDG_DATA_HOME", root.c_str(), 1);
  const std::string cg = root + "/Cg", script = root + "/script";
  const std::string file = plat::folder_lock_path("save", cg);
  EXPECT_EQ(file, root + "/morlin/locks/save-" + plat::title_key(cg) + ".lock");
  EXPECT_EQ(plat::folder_lock("save", cg), plat::LockResult::Held);
  EXPECT_EQ(plat::folder_lock("save", cg), plat::LockResult::Held);   // held by this process already
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(std::stol(e2e_read(file)), long(getpid())) << "the holder's process id";
  EXPECT_TRUE(busy_for_others(file));
  EXPECT_EQ(plat::folder_lock("save", script), plat::LockResult::Held) << "another folder";
  EXPECT_EQ(plat::folder_lock("title", cg), plat::LockResult::Held) << "another kind";
  EXPECT_NE(plat::folder_lock_path("title", cg), file);
  plat::folder_locks_release();
  EXPECT_FALSE(fs::exists(file)) << "released locks leave no files";
  EXPECT_FALSE(busy_for_others(file));
  // A lock file left by a killed run is removed by the next run that finds it.
  fs::create_directories(root + "/morlin/locks");
  std::ofstream(plat::folder_lock_path("title", script)) << "12345\n";
  EXPECT_EQ(plat::folder_lock("save", cg), plat::LockResult::Held);
  EXPECT_FALSE(fs::exists(plat::folder_lock_path("title", script)));
  EXPECT_TRUE(plat::instance_lock(cg));
  plat::folder_locks_release();
  EXPECT_EQ(plat::list_dir(root + "/morlin/locks"), std::vector<std::string>{});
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
