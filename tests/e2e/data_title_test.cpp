// Titles whose scripts and environment file come from archives built by
// morlin-pack, run headless: the lower of two archives wins, AD names that
// share 25 bytes, environment edge cases, and the system data file written
// by EXIT and read back at the next start.
#include <gtest/gtest.h>

#include <cstring>

#include "e2e/support.h"

namespace {

// Each test here lays out a small title in a temporary folder, runs the engine on it headless and
// reads the outcome from the message boxes, the exit code or the save folder. Scripts are compiled
// first, then left loose or packed into archives, and must be in place before the run starts.
// Results come back through SHOW_VARIABLE, whose boxes appear as text in the engine's output. The
// save folder outlives a single run within a test, so a later run sees what an earlier one wrote.
const char* kInit =
    "function $main() { return; }\n"
    "function $cb_init() { MSG_FONT(24, -1, -1, 0); MSG_COLOR(0xFFFFFF, 0x000000); }\n";

class DataTitle : public ::testing::Test {
 protected:
  void SetUp() override {
    if (e2e::tool_path("morlinc").empty() || e2e::tool_path("morlin-pack").empty())
      GTEST_SKIP() << "morlinc or morlin-pack not built";
  }
  // Compiles source into dir/name.hgo.
  void script(const std::string& dir, const std::string& name, const std::string& source) {
    // A failed ASSERT leaves only this helper, not the test that called it, so the test carries on
    // and may report further failures. The same holds for pack().
    ASSERT_EQ(e2e::compile_script(tmp_ / "src", dir, name, source), "");
  }
  void pack(const std::string& layout, const std::string& out, const std::string& folder) {
    // The archive may be the first thing placed in the title or save folder, so its parent is made
    // here; an existing folder is left as it is.
    std::filesystem::create_directories(std::filesystem::path(out).parent_path());
    auto r = e2e::run_tool("morlin-pack", {"build", "--layout", layout, out, folder});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  // The exit code is left to the caller. Home and save folder are the same on each call, which is
  // what lets a second run find the first one's data.
  e2e::RunResult play(const std::string& title) {
    return e2e::run_morlin(tmp_ / "home", {"--headless", "--debug", "--save-dir", save(), title});
  }
  std::string save() { return tmp_ / "save"; }
  // A script variable who holding 2 is looked for as the line "box: who=2", in either output
  // stream.
  static bool shows(const e2e::RunResult& r, const std::string& line) {
    return e2e::has_line(r.out, "box: " + line) || e2e::has_line(r.err, "box: " + line);
  }
  e2e::TempDir tmp_;
};

TEST_F(DataTitle, NameInTheLowerOfTwoArchivesWins) {
  std::string title = tmp_ / "title";
  // MORLIN.PAK (AC): environment, init, start and a helper file.
  script(tmp_ / "morlin", "init", kInit);
  script(tmp_ / "morlin", "start", "function $main() { who = 1; SHOW_VARIABLE(\"who\"); EXIT; }\n");
  script(tmp_ / "morlin", "extra", "function $main() { x = 5; }\n");
  ASSERT_TRUE(e2e::write_file(tmp_ / "morlin/MORLIN.ENV", std::string("TITLEBAR Packed\n")));
  pack("ac", title + "/MORLIN.PAK", tmp_ / "morlin");
  // ZUZOZID.ORE (keyed) is registered first: its start shadows the one in MORLIN.PAK.
  script(tmp_ / "patch", "start",
         "function $main() { who = 2; CALL_FILE(\"extra\"); SHOW_VARIABLE(\"who\"); SHOW_VARIABLE(\"x\"); EXIT; }\n");
  pack("keyed", title + "/ZUZOZID.ORE", tmp_ / "patch");
  auto r = play(title);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(shows(r, "who=2")) << r.out << r.err;
  // The patch archive has no extra script, so x=5 shows that a name missing from the first archive
  // is still found in MORLIN.PAK.
  EXPECT_TRUE(shows(r, "x=5")) << r.out << r.err;

  // An archive copy in the save folder is taken over the title's and sets the installed-to-disk flag.
  script(tmp_ / "installed", "start",
         "function $main() { who = 3; inst = installed_to_disk(); SHOW_VARIABLE(\"who\");"
         " SHOW_VARIABLE(\"inst\"); EXIT; }\n");
  // This copy is AD while the title's file of the same name is keyed, so the layout cannot be tied
  // to the file name.
  pack("ad", save() + "/ZUZOZID.ORE", tmp_ / "installed");
  r = play(title);
  EXPECT_TRUE(shows(r, "who=3")) << r.out << r.err;
  EXPECT_TRUE(shows(r, "inst=1")) << r.out << r.err;
}

TEST_F(DataTitle, AdNamesSharingTwentyFiveBytes) {
  std::string title = tmp_ / "title";
  // With .hgo each name is 33 bytes, too long for AC's 27. The two differ only after byte 25, so a
  // lookup comparing just those bytes would run one script twice and leave the other variable
  // unset.
  std::string a = "abcdefghijklmnopqrstuvwxy_one", b = "abcdefghijklmnopqrstuvwxy_two";
  // No MORLIN: SYSTEM.PAK (plain) then SCRIPT.PAK (AD).
  script(tmp_ / "system", "init", kInit);
  ASSERT_TRUE(e2e::write_file(tmp_ / "system/MORLIN.ENV", std::string("LOADSAVE 0\n")));
  pack("plain", title + "/SYSTEM.PAK", tmp_ / "system");
  script(tmp_ / "script", "start",
         "function $main() { CALL_FILE(\"" + a + "\"); CALL_FILE(\"" + b +
             "\"); SHOW_VARIABLE(\"one\"); SHOW_VARIABLE(\"two\"); EXIT; }\n");
  script(tmp_ / "script", a, "function $main() { one = 1; }\n");
  script(tmp_ / "script", b, "function $main() { two = 2; }\n");
  pack("ad", title + "/SCRIPT.PAK", tmp_ / "script");
  auto r = play(title);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(shows(r, "one=1")) << r.out << r.err;
  EXPECT_TRUE(shows(r, "two=2")) << r.out << r.err;
}

TEST_F(DataTitle, EnvironmentEdgeCases) {
  std::string title = tmp_ / "title";
  script(title, "init", kInit);
  script(title, "start", "function $main() { EXIT; }\n");
  struct Case {
    const char* what;
    std::string env;
    const char* file;  // system data file expected in the save folder, or nullptr
  } cases[] = {
      {"comment, lower-case key, first of two entries, extra words",
       "/LOADSAVE 0\r\nloadsave 1\r\nLOADSAVE 0\r\nCONFIGNAME  ENVCFG  extra words\r\nTITLEBAR The|Edge|Case\r\n",
       "ENVCFG.SAW"},
      {"non-numeric value reads as 0", "LOADSAVE yes\nCONFIGNAME NOPE\n", nullptr},
      {"name cut at its full stop", "LOADSAVE 1\nCONFIGNAME AB.CDEF\n", "AB.SAW"},
  };
  for (const Case& c : cases) {
    // Without this, a data file left by an earlier case could pass for one written by this run.
    std::filesystem::remove_all(save());
    ASSERT_TRUE(e2e::write_file(title + "/MORLIN.ENV", c.env));
    auto r = play(title);
    EXPECT_EQ(r.exit_code, 0) << c.what << r.err;
    if (c.file) {
      EXPECT_TRUE(e2e::file_exists(save() + "/" + c.file)) << c.what;
    } else {
      EXPECT_FALSE(std::filesystem::exists(save() + "/NOPE.SAW")) << c.what;
    }
  }
}

TEST_F(DataTitle, DamagedArchiveFindsNothingAndTheLogSaysWhy) {
  std::string title = tmp_ / "title";
  script(title, "init", kInit);
  script(title, "start", "function $main() { ok = 1; SHOW_VARIABLE(\"ok\"); EXIT; }\n");
  ASSERT_TRUE(e2e::write_file(title + "/MORLIN.ENV", std::string("LOADSAVE 0\n")));
  // An AD directory claiming 65,535 entries in a 40-byte file.
  std::string bad("AD\0\0\0\0\0\0\0\0\0\0\xff\xff\0\0", 16);
  ASSERT_TRUE(e2e::write_file(title + "/MORLIN.PAK", bad + std::string(24, 'x')));
  // play() does not pass --log data, which this run needs for the reason to appear in the error
  // stream. The scripts and environment file lie loose in the title, so the run can finish without
  // the archive.
  auto r = e2e::run_morlin(tmp_ / "home", {"--headless", "--debug", "--log", "data", "--save-dir", save(), title});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(shows(r, "ok=1")) << r.out << r.err;
  EXPECT_NE(r.err.find("MORLIN.PAK: damaged directory (directory of 65535 entries is larger than the file)"),
            std::string::npos)
      << r.err;
}

TEST_F(DataTitle, MissingEnvironmentFileEndsWithCodeOne) {
  std::string title = tmp_ / "title";
  script(title, "init", kInit);
  auto r = e2e::run_morlin(tmp_ / "home", {"--headless", "--answer", "ok", title});
  EXPECT_EQ(r.exit_code, 1) << r.err;
}

TEST_F(DataTitle, SystemDataWrittenByExitAndReadBack) {
  std::string title = tmp_ / "title";
  script(title, "init", kInit);
  script(title, "start",
         "function $main() { @ext_seen = @ext_seen + 1; SHOW_VARIABLE(\"@ext_seen\");"
         " SET_HERO_NAMES(\"Sato\", \"Hana\"); EXIT; }\n");
  ASSERT_TRUE(e2e::write_file(title + "/MORLIN.ENV", std::string("LOADSAVE 1\nCONFIGNAME SYSTEST\n")));
  auto r = play(title);
  EXPECT_TRUE(shows(r, "@ext_seen=1")) << r.out << r.err;
  r = play(title);
  EXPECT_TRUE(shows(r, "@ext_seen=2")) << r.out << r.err;
  std::string f = e2e::read_file(save() + "/SYSTEST.SAW");
  // The size adds up as 8 bytes of magic, 65,536 of table and two name fields of 60: the names
  // start at 65,544 and 65,604, and the second ends at 65,664.
  ASSERT_EQ(f.size(), 65664u);
  EXPECT_EQ(std::memcmp(f.data(), ".KQZCO3\0", 8), 0);
  EXPECT_STREQ(f.c_str() + 8, "@ext_seen");  // the first entry of the table
  // The value follows a 28-byte name field as four bytes, low byte first; the next line requires
  // the upper three to be zero.
  EXPECT_EQ(uint8_t(f[8 + 28]), 2);
  EXPECT_EQ(f[8 + 29] | f[8 + 30] | f[8 + 31], 0);
  EXPECT_STREQ(f.c_str() + 65544, "Sato");
  EXPECT_STREQ(f.c_str() + 65604, "Hana");

  // A file one byte short, or with another magic, is ignored and replaced.
  for (int variant = 0; variant < 2; ++variant) {
    // Variant 1 keeps the full size and changes only the first byte, so size and magic are tested
    // apart. The copy in f holds a count of 2: had either file been accepted, the box would show 3
    // instead of 1.
    std::string bad = variant == 0 ? f.substr(0, 65663) : "X" + f.substr(1);
    ASSERT_TRUE(e2e::write_file(save() + "/SYSTEST.SAW", bad));
    r = play(title);
    EXPECT_TRUE(shows(r, "@ext_seen=1")) << variant << r.out << r.err;
    EXPECT_EQ(e2e::read_file(save() + "/SYSTEST.SAW").size(), 65664u);
  }
}

}  // namespace
