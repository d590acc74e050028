// Every headless run ends by itself and says why: a wait only the player can
// end once the input script has no more, a "start" that keeps ending without
// waiting, and titles whose "start" is damaged. Small titles compiled with
// morlinc, run through the real morlin command.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/demo_input.h"
#include "e2e/support.h"

namespace {

// Lines of text that start with prefix.
int count_lines(const std::string& text, const std::string& prefix) {
  int n = 0;
  for (const std::string& l : e2e::lines(text))
    if (l.compare(0, prefix.size(), prefix) == 0) n++;
  return n;
}

const char* kFontBox = "box: $cb_init関数でフォントの設定がされていません";
// An "init" whose $cb_init is missing: every reset shows the font box, which
// these tests count as the mark of a reset.
const char* kInitWithoutFont = "function $main() { return; }\n";

struct StopCase {
  const char* what;
  const char* start;      // the scenario of "start"
  const char* input;      // the input script (nullptr: no --input)
  const char* line;       // the line the run ends with
};

// The run stops, with exit code 0, when nothing but the player could end the
// wait: at the time the input ran out, not before. Timed waits, timeouts and
// script timers keep it going.
TEST(RunEnd, AWaitOnlyThePlayerCanEndStopsWhenTheInputIsUsedUp) {
  const StopCase cases[] = {
      {"a click wait and no input script", "function $main() { WAIT_CLICK; EXIT; }", nullptr,
       "headless: waiting for input at 0 ms, and the input script has no more"},
      {"an empty input script", "function $main() { WAIT_CLICK; EXIT; }", "",
       "headless: waiting for input at 0 ms, and the input script has no more"},
      {"the second wait after the last click",
       "function $main() { WAIT_CLICK; WAIT(300); WAIT_CLICK; EXIT; }", "500 click left\n",
       "headless: waiting for input at 800 ms, and the input script has no more"},
      {"a script timer may still end it",
       "function $tick() { n = 1; }\nfunction $main() { timer_callback(0, 1000, \"$tick\"); WAIT_CLICK; EXIT; }",
       nullptr, "headless: waiting for input at 1005 ms, and the input script has no more"},
      {"a key held down that is never let go", "function $main() { WAIT(200); WAIT_RELEASE; EXIT; }",
       "100 keydown Enter\n", "headless: waiting for input at 100 ms, and the input script has no more"},
      {"timed waits inside the right-click callback are not the player's",
       "function $cb_rclick() { WAIT(10); WAIT(500); }\nfunction $main() { WAIT_CLICK; EXIT; }", "100 click right\n",
       "headless: waiting for input at 610 ms, and the input script has no more"},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::TempDir home;
    std::string title = home / "title";
    E2E_MAKE_TITLE(title, {{"start", std::string(c.start) + "\n"}, {"init", kInitWithoutFont}});
    std::vector<std::string> args = {"--headless"};
    if (c.input) {
      ASSERT_TRUE(e2e::write_file(home / "in.txt", c.input));
      args.insert(args.end(), {"--input", home / "in.txt"});
    }
    args.push_back(title);
    e2e::RunResult r = e2e::run_morlin(home.path, args, e2e::with_timeout(20000));
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(e2e::has_line(r.err, c.line)) << r.err;
    EXPECT_EQ(count_lines(r.err, "headless: "), 1) << "one line says why the run ended\n" << r.err;
  }
}

// A "start" that waits each time it runs is a title at work, even when the
// click wait it ends in times out (which ends the run of "start"): only
// --until ends it, and the box of every reset is shown.
TEST(RunEnd, AStartThatWaitsBeforeEndingRunsOn) {
  const struct { const char* start; int boxes; } cases[] = {
      {"function $main() { WAIT(10); }", 300},
      {"function $main() { WAIT_TIMEOUT(200); WAIT_CLICK; }", 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    e2e::TempDir home;
    std::string title = home / "title";
    E2E_MAKE_TITLE(title, {{"start", std::string(c.start) + "\n"}, {"init", kInitWithoutFont}});
    e2e::RunResult r = e2e::run_morlin(home.path, {"--headless", "--until", "3000", title}, e2e::with_timeout(30000));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(e2e::has_line(r.err, "headless: stopped at 3000 ms")) << r.err;
    EXPECT_EQ(count_lines(r.err, kFontBox), c.boxes) << r.err;
  }
}

struct DamagedCase {
  const char* what;
  std::string start;            // bytes of start.hgo ("" with folder: a folder of that name)
  bool folder = false;
  std::vector<std::string> lines;   // each shown exactly once
};

// Whatever is wrong with "start", the run ends at once with exit code 1 and
// each report once, in headless runs with and without --debug.
TEST(RunEnd, ADamagedStartEndsTheRunWithEachReportOnce) {
  e2e::TempDir home;
  std::string src = home / "src";
  std::string err = e2e::compile_script(src, src, "good", "function $main() { WAIT_CLICK; EXIT; }\n");
  if (err == "morlinc is not built") GTEST_SKIP() << err;
  ASSERT_EQ(err, "");
  ASSERT_EQ(e2e::compile_script(src, src, "nomain", "function other() { WAIT_CLICK; }\n"), "");
  const std::string good = e2e::read_file(src + "/good.hgo");
  std::string garbled(3000, '\0');
  for (size_t i = 0; i < garbled.size(); ++i) garbled[i] = char((i * 2654435761u) >> 13);
  garbled.replace(0, 4, "\x41\x42\x43\x44", 4);
  const char* restarts = "morlin: the script \"start\" ended 100 times in a row without waiting for anything; "
                         "the title is stopped";
  const DamagedCase cases[] = {
      {"no $main", e2e::read_file(src + "/nomain.hgo"), false, {"morlin: start.hgo has no $main function", restarts}},
      {"truncated inside its function table", good.substr(0, 30), false,
       {"morlin: start.hgo is damaged: its function table has 1 entries, but its 30 bytes hold at most 0",
        "morlin: start.hgo has no $main function", restarts}},
      {"garbled", garbled, false,
       {"morlin: start.hgo is damaged: its function table has 1145258561 entries, but its 3000 bytes hold at most 83",
        "morlin: start.hgo has no $main function", restarts}},
      {"empty", "", false,
       {"morlin: start.hgo is damaged: 0 bytes are too few for a script image",
        "morlin: start.hgo has no $main function", restarts}},
      {"a folder", "", true, {}},
  };
  for (const DamagedCase& c : cases) {
    for (bool debug : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (debug ? " with --debug" : ""));
      std::string title = home / "title";
      std::filesystem::remove_all(title);
      ASSERT_EQ(e2e::make_title(title, {{"start", "function $main() { EXIT; }\n"}, {"init", kInitWithoutFont}}), "");
      std::filesystem::remove(title + "/start.hgo");
      if (c.folder) std::filesystem::create_directories(title + "/start.hgo");
      else ASSERT_TRUE(e2e::write_file(title + "/start.hgo", c.start));
      std::vector<std::string> args = {"--headless"};
      if (debug) args.push_back("--debug");
      args.push_back(title);
      e2e::RunResult r = e2e::run_morlin(home.path, args, e2e::with_timeout(20000));
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.exit_code, 1) << r.err;
      std::vector<std::string> want = c.lines;
      if (c.folder)
        want = {"morlin: the data file start.hgo is a folder, not a file (" + title + "/start.hgo)"};
      for (const std::string& l : want) EXPECT_EQ(count_lines(r.err, l), 1) << l << "\n" << r.err;
      EXPECT_EQ(count_lines(r.err, kFontBox), 1) << r.err;
      if (debug && !c.folder)
        EXPECT_EQ(count_lines(r.err, "box: ファイル[start]に$main関数が見当たりません"), 1) << r.err;
      EXPECT_LT(e2e::lines(r.err).size(), 16u) << r.err;
    }
  }
}

// The same for a start that is fine but simply returns: the bound, once.
TEST(RunEnd, AStartThatNeverWaitsIsStoppedAfterAHundredRuns) {
  e2e::TempDir home;
  std::string title = home / "title";
  E2E_MAKE_TITLE(title, {{"start", "function $main() { @ext_n += 1; SHOW_VARIABLE(\"@ext_n\"); }\n"}, {"init", kInitWithoutFont}});
  e2e::RunResult r = e2e::run_morlin(home.path, {"--headless", "--debug", title}, e2e::with_timeout(20000));
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_TRUE(e2e::has_line(r.err, "box: @ext_n=100")) << "the title's own boxes are all shown";
  EXPECT_FALSE(e2e::has_line(r.err, "box: @ext_n=101"));
  EXPECT_EQ(count_lines(r.err, kFontBox), 1) << r.err;
}

}  // namespace

namespace {

// The demo played headless without --until, as a tester would first try it:
// without clicks it ends by itself at its first wait for the player; with
// the player's input of the whole demo it plays to its own end.
TEST(RunEnd, TheDemoEndsByItselfWithOrWithoutInput) {
  const std::string title = e2e::binary_dir() + "/demo/title";
  if (!e2e::file_exists(title + "/MORLIN.PAK")) GTEST_SKIP() << "the demo is not built";
  e2e::TempDir home;
  for (bool clicks : {false, true}) {
    SCOPED_TRACE(clicks ? "with clicks" : "without input");
    ASSERT_TRUE(e2e::write_file(home / "in.txt", clicks ? e2e::kDemoInput : ""));
    e2e::RunResult r = e2e::run_morlin(home.path, {"--headless", "--input", home / "in.txt", title},
                                       e2e::with_timeout(30000));
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(count_lines(r.err, "headless: waiting for input at "), clicks ? 0 : 1) << r.err;
  }
}

}  // namespace
