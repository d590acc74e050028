// The morlin command line: usage errors, the title folder check, --version
// and --help, the single-instance rule, and the headless stop options on
// small titles compiled for the test.
#include <gtest/gtest.h>

#include <filesystem>

#include <cstdlib>

#include "e2e/support.h"
#include "platform/fs.h"

namespace {

TEST(Cli, BadCommandLinePrintsUsageAndExits2) {
  e2e::TempDir home;
  std::string dir = home.path;
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--bogus", dir},
      {dir, dir},
      {"--scale", "x", dir},
      {"--scale", "0", dir},
      {"--filter", "cubic", dir},
      {"--until", "100", dir},                       // headless options need --headless
      {"--audio-out", "run.wav", dir},
      {"--headless", "--until", "-1", dir},
      {"--headless", "--screenshot", "abc", dir},
      {"--headless", "--screenshot", "10:", dir},
      {"--headless", "--answer", "maybe", dir},
      {"--headless", "--log", "script,nope", dir},
  };
  for (const auto& args : cases) {
    e2e::RunResult r = e2e::run_morlin(home.path, args);
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    EXPECT_EQ(r.exit_code, 2) << shown << "\n" << r.err;
    EXPECT_NE(r.err.find("Usage: morlin [--headless] [options] TITLE_DIR"), std::string::npos) << shown;
  }
}

TEST(Cli, TitleFolderMustExist) {
  e2e::TempDir home;
  ASSERT_TRUE(e2e::write_file(home / "file.txt", "x"));
  struct Case { std::string dir, line; };
  const Case cases[] = {
      {home / "missing", "morlin: " + (home / "missing") + ": no such folder"},
      {home / "file.txt", "morlin: " + (home / "file.txt") + ": not a folder"},
  };
  for (const Case& c : cases) {
    e2e::RunResult r = e2e::run_morlin(home.path, {"--headless", c.dir});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.line + "\n");
  }
}

TEST(Cli, VersionAndHelp) {
  e2e::TempDir home;
  e2e::RunResult v = e2e::run_morlin(home.path, {"--version"});
  EXPECT_EQ(v.exit_code, 0);
  EXPECT_EQ(v.out, "morlin 0.1.0\n");
  e2e::RunResult h = e2e::run_morlin(home.path, {"--help"});
  EXPECT_EQ(h.exit_code, 0);
  for (const char* word : {"Usage: morlin", "--headless", "--until", "--max-steps", "--input", "--answer", "--audio-out",
                           "--screenshot", "--screenshot-exit", "--save-dir", "--config-dir", "--log", "--scale",
                           "--integer-scale", "--filter", "--fullscreen", "--debug"})
    EXPECT_NE(h.out.find(word), std::string::npos) << word;
}

TEST(Cli, SecondInstanceOfATitleLeavesAtOnce) {
  e2e::TempDir home;
  std::string title = home / "title";
  std::filesystem::create_directories(title);   // empty: reading any file would fail loudly
  // This test process holds the title's lock, as a running morlin would.
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ASSERT_TRUE(plat::instance_lock(title));
  unsetenv("XDG_DATA_HOME");
  e2e::RunResult r = e2e::run_morlin(home.path, {"--headless", title});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
}

TEST(Cli, BadInputScriptIsACommandLineError) {
  e2e::TempDir home;
  ASSERT_TRUE(e2e::write_file(home / "in.txt", "10 key Enter\n20 fly away\n"));
  std::filesystem::create_directories(home / "title");
  e2e::RunResult r = e2e::run_morlin(home.path, {"--headless", "--input", home / "in.txt", home / "title"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "morlin: " + (home / "in.txt") + ": line 2: unknown action \"fly\"\n");
}

TEST(Cli, NoDisplayIsAClearError) {
  e2e::TempDir home;
  std::filesystem::create_directories(home / "title");
  e2e::RunOptions o;
  o.env["SDL_VIDEODRIVER"] = "x11";            // run_morlin keeps this over its dummy driver
  o.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  e2e::RunResult r = e2e::run_morlin(home.path, {home / "title"}, o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("morlin: cannot open a window: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--headless"), std::string::npos);
}

// ---- On small titles made with morlinc -------------------------------------------------

TEST(CliRun, UntilStopsAWaitingTitleAndExits0) {
  e2e::TempDir home;
  std::string title = home / "title";
  std::string err = e2e::make_title(title, {{"start", "function $main() { while (1) { WAIT(100); } }\n"}});
  if (err == "morlinc is not built") GTEST_SKIP() << err;
  ASSERT_EQ(err, "");
  e2e::RunResult r = e2e::run_morlin(home.path, {"--headless", "--until", "1500", "--screenshot-exit", home / "end.png",
                                                 "--screenshot", "1000:" + (home / "at1000.png"), "--audio-out",
                                                 home / "run.wav", title});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(e2e::has_line(r.err, "headless: stopped at 1500 ms")) << r.err;
  e2e::Image end, mid;
  ASSERT_TRUE(e2e::read_png(home / "end.png", &end));
  ASSERT_TRUE(e2e::read_png(home / "at1000.png", &mid));
  EXPECT_EQ(end.width, 640);
  EXPECT_EQ(end.height, 480);
  EXPECT_EQ(mid.width, 640);
  // The sound file covers the whole run: 1500 ms are 66150 frames, all
  // silence in a title that plays no sound.
  std::string wav = e2e::read_file(home / "run.wav");
  ASSERT_EQ(wav.size(), 44u + 66150u * 4);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(wav.find_first_not_of('\0', 44), std::string::npos);
}

TEST(CliRun, MaxStepsStopsATitleThatNeverWaits) {
  e2e::TempDir home;
  std::string title = home / "title";
  std::string err = e2e::make_title(title, {{"start", "function $main() { while (1) { _n = _n + 1; } }\n"}});
  if (err == "morlinc is not built") GTEST_SKIP() << err;
  ASSERT_EQ(err, "");
  e2e::RunOptions o;
  o.timeout_ms = 15000;
  e2e::RunResult r = e2e::run_morlin(home.path, {"--headless", "--max-steps", "500", title}, o);
  EXPECT_FALSE(r.timed_out) << "a script loop that never waits must still run message-pump steps";
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(e2e::has_line(r.err, "headless: stopped at 0 ms")) << r.err;
}

// A missing script asks to retry; answered OK forever it would never end, so
// the third identical box in a row is answered Cancel and the run exits 1.
TEST(CliRun, RetryPromptForAMissingFileEndsTheHeadlessRun) {
  e2e::TempDir home;
  std::string title = home / "title";
  std::string err = e2e::make_title(title, {{"start", "function $main() { EXIT; }\n"}});
  if (err == "morlinc is not built") GTEST_SKIP() << err;
  ASSERT_EQ(err, "");
  std::filesystem::remove(title + "/init.hgo");
  e2e::RunOptions o;
  o.timeout_ms = 15000;
  e2e::RunResult r = e2e::run_morlin(home.path, {"--headless", title}, o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  int prompts = 0;
  for (const std::string& l : e2e::lines(r.err))
    if (l.rfind("box: ファイル[init.hgo]が開けません", 0) == 0) prompts++;
  EXPECT_EQ(prompts, 3) << r.err;
  EXPECT_TRUE(e2e::has_line(r.err, "headless: the same box a third time with nothing in between: answered cancel"));
}

// The calendar of a headless run is fixed (2000-01-01 00:00 UTC) unless --date sets it.
TEST(CliRun, DateOptionSetsTheHeadlessCalendar) {
  e2e::TempDir home;
  std::string title = home / "title";
  std::string err = e2e::make_title(title, {{"start", "function $main() { d = date_number(); SHOW_VARIABLE(\"d\"); EXIT; }\n"}});
  if (err == "morlinc is not built") GTEST_SKIP() << err;
  ASSERT_EQ(err, "");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* line;
  } cases[] = {
      {{}, 0, "box: d=10100"},
      {{"--date", "2024-05-17T13:45"}, 0, "box: d=24051713"},
      {{"--date", "1999-12-31T23:59:59"}, 0, "box: d=99123123"},
      {{"--date", "2023-02-29"}, 2, nullptr},
      {{"--date", "2024-05-17 13:45"}, 2, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--headless", "--debug"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(title);
    e2e::RunResult r = e2e::run_morlin(home.path, args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    if (c.line) EXPECT_TRUE(e2e::has_line(r.err, c.line)) << r.err;
  }
  e2e::RunResult r = e2e::run_morlin(home.path, {"--date", "2024-05-17", title});
  EXPECT_EQ(r.exit_code, 2) << "--date needs --headless";
}

// An opcode that has no handler yet: with --debug named once on stderr, with
// --log script a line for every use.
TEST(CliRun, UnhandledOpcodesAreNamedOnceUnderDebug) {
  e2e::TempDir home;
  std::string title = home / "title";
  std::string err =
      e2e::make_title(title, {{"start", "function $main() { WALLPAPER_SET(\"a\", 0); WALLPAPER_SET(\"b\", 0); MOVIE_RUN; EXIT; }\n"}});
  if (err == "morlinc is not built") GTEST_SKIP() << err;
  ASSERT_EQ(err, "");
  auto count = [](const std::string& text, const std::string& part) {
    int n = 0;
    for (const std::string& l : e2e::lines(text))
      if (l.find(part) != std::string::npos) n++;
    return n;
  };
  e2e::RunResult r = e2e::run_morlin(home.path, {"--headless", "--debug", title});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(count(r.err, "morlin: opcode 131D WALLPAPER_SET is not handled yet"), 1) << r.err;
  EXPECT_EQ(count(r.err, "morlin: opcode 1331 MOVIE_RUN is not handled yet"), 1) << r.err;
  r = e2e::run_morlin(home.path, {"--headless", "--log", "script", title});
  EXPECT_EQ(count(r.err, "morlin: opcode 131D"), 0) << "without the debug switch no report";
  EXPECT_EQ(count(r.err, "[script] opcode 131D WALLPAPER_SET is not handled yet: skipped at start.hgo+"), 2) << r.err;
}

TEST(CliRun, RunsUnderTheDummyVideoDriver) {
  e2e::TempDir home;
  std::string title = home / "title";
  std::string err = e2e::make_title(title, {{"start", "function $main() { WAIT(300); EXIT; }\n"}});
  if (err == "morlinc is not built") GTEST_SKIP() << err;
  ASSERT_EQ(err, "");
  e2e::RunOptions o;
  o.timeout_ms = 20000;
  e2e::RunResult r = e2e::run_morlin(home.path, {title}, o);   // the SDL window, real time
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
}
}  // namespace
