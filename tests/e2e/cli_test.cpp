// The morlin command line: usage errors, the title folder check, --version
// and --help, the single-instance rule, and the headless stop options on
// small titles compiled for the test.
#include <gtest/gtest.h>

#include <filesystem>

#include <cstdlib>

#include <signal.h>
#include <unistd.h>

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
                           "--integer-scale", "--filter", "--fullscreen", "--debug", "--settings"})
    EXPECT_NE(h.out.find(word), std::string::npos) << word;
}

// A second window on a title that a test process holds the lock of (as a
// window of it would) leaves at once with exit code 0 and says so, before
// reading anything; a headless run is not held back by it.
TEST(Cli, SecondWindowOfATitleLeavesAtOnceAndSaysSo) {
  e2e::TempDir home;
  std::string title = home / "title";
  std::filesystem::create_directories(title);   // empty: reading any file would fail loudly
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ASSERT_TRUE(plat::instance_lock(title));
  unsetenv("XDG_DATA_HOME");
  e2e::RunResult r = e2e::run_morlin(home.path, {title});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "morlin: " + title + " is already running (process " + std::to_string(getpid()) +
                       "); this start leaves it to that run\n");
  EXPECT_EQ(r.out, "");
  r = e2e::run_morlin(home.path, {"--headless", title});
  EXPECT_EQ(r.exit_code, 1) << "the headless run went on (and found no environment file)";
  plat::folder_locks_release();
}

TEST(Cli, BadInputScriptIsACommandLineError) {
  e2e::TempDir home;
  ASSERT_TRUE(e2e::write_file(home / "in.txt", "10 key Enter\n20 fly away\n"));
  std::filesystem::create_directories(home / "title");
  e2e::RunResult r = e2e::run_morlin(home.path, {"--headless", "--input", home / "in.txt", home / "title"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "morlin: " + (home / "in.txt") + ": line 2: unknown action \"fly\"\n");
}

// Without a display the window cannot be opened: one clear line and exit 1,
// whether SDL finds no driver or falls back to one that shows nothing. Only a
// driver asked for by name may be one that shows nothing.
TEST(Cli, NoDisplayIsAClearError) {
  e2e::TempDir home;
  std::filesystem::create_directories(home / "title");
  const std::string line = "morlin: no display to open a window on (use --headless to run without one)\n";
  for (const char* driver : {static_cast<const char*>("x11"), static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(driver ? driver : "SDL's own choice");
    e2e::RunOptions o;
    o.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    o.env["SDL_VIDEODRIVER"] = driver ? driver : "";   // run_morlin keeps this over its dummy driver
    o.env["DISPLAY"] = ":99999";                      // no such display either way
    e2e::RunResult r = e2e::run_morlin(home.path, {home / "title"}, o);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind(line, 0), 0u) << r.err;   // (a leak checker may report after it)
    EXPECT_EQ(r.err.find("morlin:", 1), std::string::npos) << r.err;
  }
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

// The process id a run wrote into its lock file once the lock file of that
// kind appears in home's lock folder; 0 when none appeared.
long run_lock_holder(const std::string& home, const std::string& kind) {
  const std::string dir = home + "/data/morlin/locks";
  for (int i = 0; i < 1000; ++i) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(kind + "-", 0) != 0 || e.path().extension() != ".lock") continue;
      long pid = std::atol(e2e::read_file(e.path().string()).c_str());
      if (pid > 0) return pid;
    }
    usleep(10000);
  }
  return 0;
}

std::vector<std::string> lock_files(const std::string& home) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(home + "/data/morlin/locks", ec))
    out.push_back(e.path().filename().string());
  return out;
}

// Headless runs of one title: one at a time per save folder, side by side
// with different ones (sharing the settings without taking each other for
// crashes). Ctrl-C ends a run through its shutdown with exit code 130 and
// leaves no lock file behind.
TEST(CliRun, HeadlessRunsShareATitleButNotASaveFolderAndCtrlCEndsThem) {
  e2e::TempDir home;
  std::string title = home / "title";
  E2E_MAKE_TITLE(title, {{"start", "function $main() { while (1) { _n = _n + 1; } }\n"}});
  e2e::Background first;
  ASSERT_TRUE(first.start(e2e::morlin_exe(), {"--headless", "--screenshot-exit", home / "first.png", title},
                          e2e::morlin_options(home.path), home / "first"));
  const long pid = run_lock_holder(home.path, "save");
  ASSERT_EQ(pid, long(first.pid)) << first.err();

  e2e::RunResult same = e2e::run_morlin(home.path, {"--headless", title});
  EXPECT_EQ(same.exit_code, 1);
  EXPECT_EQ(same.err, "morlin: another run uses the save folder " + home.path + "/data/morlin/" +
                          plat::title_key(title) + "\n");
  e2e::RunResult other =
      e2e::run_morlin(home.path, {"--headless", "--save-dir", home / "saves2", "--max-steps", "200", title});
  EXPECT_EQ(other.exit_code, 0) << other.err;
  EXPECT_TRUE(e2e::has_line(other.err, "headless: stopped at 0 ms")) << other.err;
  EXPECT_EQ(other.err.find("box: 前回起動時に正常に終了できませんでした"), std::string::npos)
      << "the first run is running, not crashed\n" << other.err;

  ASSERT_EQ(kill(first.pid, SIGINT), 0);
  ASSERT_TRUE(first.wait(20000)) << "Ctrl-C ends the run";
  EXPECT_EQ(first.exit_code, 130) << first.err();
  EXPECT_TRUE(e2e::file_exists(home / "first.png")) << "the shutdown procedures ran";
  EXPECT_EQ(lock_files(home.path), std::vector<std::string>{});
  e2e::RunResult after = e2e::run_morlin(home.path, {"--headless", "--max-steps", "200", title});
  EXPECT_EQ(after.exit_code, 0) << after.err;
  EXPECT_EQ(after.err.find("box: 前回起動時"), std::string::npos) << "Ctrl-C is a normal end\n" << after.err;
}

// A second window on a running title brings the first to the front and
// leaves; SIGTERM ends the first with 128 + 15.
TEST(CliRun, ASecondWindowHandsOverToTheFirst) {
  e2e::TempDir home;
  std::string title = home / "title";
  E2E_MAKE_TITLE(title, {{"start", "function $main() { while (1) { WAIT_CLICK; } }\n"}});
  e2e::Background first;
  ASSERT_TRUE(first.start(e2e::morlin_exe(), {"--log", "platform", title}, e2e::morlin_options(home.path),
                          home / "first"));
  ASSERT_EQ(run_lock_holder(home.path, "title"), long(first.pid)) << first.err();
  ASSERT_TRUE(e2e::wait_for_file(home / ("data/morlin/locks/title-" + plat::title_key(title) + ".fifo"), 10000));
  e2e::RunResult second = e2e::run_morlin(home.path, {title});
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.err, "morlin: " + title + " is already running (process " + std::to_string(first.pid) +
                            "); its window is brought to the front\n");
  ASSERT_EQ(kill(first.pid, SIGTERM), 0);
  ASSERT_TRUE(first.wait(20000));
  EXPECT_EQ(first.exit_code, 143) << first.err();
  EXPECT_NE(first.err().find("a later start of this title handed over: the window comes to the front"),
            std::string::npos)
      << first.err();
  EXPECT_EQ(lock_files(home.path), std::vector<std::string>{});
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
