// Compiled titles run headless with --debug: what the scripts compute, shown
// by SHOW_VARIABLE boxes ("box: name=value"), and how the program ends.
#include <gtest/gtest.h>

#include "e2e/support.h"

namespace {

using e2e::TempDir;

// Holds one throwaway title: dir has the compiled scripts and is what the engine is started on,
// home is the user's home for the run. Scripts must be added before run(). Tests chain the add()
// calls with &&, so the first failure stops the chain and its reason stays in error. Both folders
// outlive a run, so a second run() of the same Title finds what the first one left.
struct Title {
  TempDir dir;
  TempDir home;
  std::string error;

  // Compiles name.mrl from source into the title folder.
  bool add(const std::string& name, const std::string& source) {
    const std::string src = dir / (name + ".mrl");
    e2e::write_file(src, source);
    e2e::RunResult r = e2e::run_tool("morlinc", {"-o", dir / (name + ".hgo"), src});
    // A tool that could not be started is kept apart from a script that failed to compile:
    // REQUIRE_TITLE compares this exact text to skip the test instead of failing it.
    if (!r.started) {
      error = "morlinc is not built";
      return false;
    }
    if (r.exit_code != 0) {
      error = r.err;
      return false;
    }
    return true;
  }
  // Rewrites MORLIN.ENV on each call, so a test cannot keep its own version of that file. The
  // extra options go in before the title folder, which stays the last argument. Passing debug as
  // false leaves out --debug, and with it the variable boxes.
  e2e::RunResult run(std::vector<std::string> extra = {}, bool debug = true) {
    e2e::write_file(dir / "MORLIN.ENV", "SCREEN_WIDTH 640\nSCREEN_HEIGHT 480\n");
    std::vector<std::string> args = {"--headless", "--max-steps", "200000"};
    if (debug) args.push_back("--debug");
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(dir.path);
    e2e::RunOptions opt;
    opt.timeout_ms = 60000;
    return e2e::run_morlin(home.path, args, opt);
  }
};

// The "box:" lines a run showed, without the font reminder of $cb_init
// (the message font opcodes come with the text features).
std::vector<std::string> boxes(const e2e::RunResult& r) {
  std::vector<std::string> out;
  for (const std::string& l : e2e::lines(r.err)) {
    // rfind with position 0 matches only at the start of the line; substr(5) below then cuts the
    // five characters of "box: ".
    if (l.rfind("box: ", 0) != 0) continue;
    if (l.find("$cb_init関数でフォントの設定がされていません") != std::string::npos) continue;
    out.push_back(l.substr(5));
  }
  return out;
}

// An init script for tests that need nothing special from it: $main returns at once, so the boxes
// a test compares come from its other scripts.
const char* kInit = R"(
function $main() { return; }
function $cb_init() { MSG_FONT(24, -1, -1, 0); }
)";

// A macro rather than a function because GTEST_SKIP and FAIL return from the function they stand
// in, which has to be the test body. The condition is evaluated once, so the add() calls in it run
// once.
#define REQUIRE_TITLE(t, ...)                                        \
  do {                                                               \
    if (!(__VA_ARGS__)) {                                            \
      if ((t).error == "morlinc is not built") GTEST_SKIP() << (t).error; \
      FAIL() << (t).error;                                           \
    }                                                                \
  } while (0)

TEST(ScriptRun, ExpressionsAndSwitches) {
  Title t;
  REQUIRE_TITLE(t, t.add("init", kInit) && t.add("start", R"(
function $main() {
    _a = 7; _b = -3;
    r1 = _a * _b + 100 / 7 - _a % 3;
    r2 = (_a << 2) | 1;
    r3 = _a > 5 && _b < 0;
    r4 = 0;
    switch (_a) { case 1: r4 = 1; break; case 7: r4 = 70; case 8: r4 += 1; break; default: r4 = -1; }
    switch (_b) { case 1: r5 = 1; break; default: r5 = 5; }
    _i = 0; r6 = 0;
    while (_i < 10) { _i++; if (_i % 2) continue; r6 += _i; }
    SHOW_VARIABLE("r1"); SHOW_VARIABLE("r2"); SHOW_VARIABLE("r3");
    SHOW_VARIABLE("r4"); SHOW_VARIABLE("r5"); SHOW_VARIABLE("r6");
    s = "abc";
    SHOW_VARIABLE("s");
    EXIT;
}
)"));
  e2e::RunResult r = t.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // r1 is -21 + 14 - 1 with integer division, r2 is 28 | 1. For r4, case 7 sets 70 and falls
  // through into case 8, which adds 1. r5 takes the default, and r6 sums the even values 2 + 4 + 6
  // + 8 + 10, since continue skips the odd ones.
  EXPECT_EQ(boxes(r), (std::vector<std::string>{"r1=-8", "r2=29", "r3=1", "r4=71", "r5=5", "r6=30", "s=\"abc\""}));
}

TEST(ScriptRun, CallsAcrossFilesKeepLocalsPerDepth) {
  Title t;
  REQUIRE_TITLE(t, t.add("init", kInit) && t.add("start", R"(
function $main() {
    _x = 1;
    CALL_FILE("other", 5);
    SHOW_VARIABLE("_x");
    SHOW_VARIABLE("fromother");
    v = twice(21);
    SHOW_VARIABLE("v");
    CALL_FILE_FUNCTION("other", "setg", 9);
    SHOW_VARIABLE("g");
    EXIT;
}
function twice(_n) { _x = 1000; return _n * 2; }
)") && t.add("other", R"(
function $main(_p) { _x = 99; fromother = _p; }
function setg(_v) { g = _v; }
)"));
  e2e::RunResult r = t.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Both other's $main and twice() assign their own _x (99 and 1000), yet the caller still sees 1.
  // Names without the underscore, such as fromother and g, are set in one file and read in
  // another.
  EXPECT_EQ(boxes(r), (std::vector<std::string>{"_x=1", "fromother=5", "v=42", "g=9"}));
}

TEST(ScriptRun, RestartAndGotoFileUnwindFromDepth) {
  // "start" runs three times (RESTART from depth 5 twice), then jumps from
  // depth 5 to "last" with new arguments; system variables survive the runs.
  Title t;
  REQUIRE_TITLE(t, t.add("init", kInit) && t.add("start", R"(
function $main() {
    @ext_runs += 1;
    SHOW_VARIABLE("@ext_runs");
    SHOW_VARIABLE("plain");
    plain = 1;
    deep(4);
}
function deep(_n) {
    if (_n > 0) deep(_n - 1);
    else if (@ext_runs < 3) RESTART;
    else GOTO_FILE("last", 7, 8);
    never = 1;
}
)") && t.add("last", R"(
function $main(_a, _b) { SHOW_VARIABLE("_b"); SHOW_VARIABLE("never"); EXIT; }
)"));
  e2e::RunResult r = t.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // plain reads 0 in each run although the previous run set it to 1, while @ext_runs keeps
  // counting. Runs 1 and 2 take the RESTART branch, and run 3 fails the < 3 test and goes to
  // "last", where _b is the second argument, 8.
  EXPECT_EQ(boxes(r), (std::vector<std::string>{"@ext_runs=1", "plain=0", "@ext_runs=2", "plain=0", "@ext_runs=3",
                                                 "plain=0", "_b=8", "never=0"}));
}

TEST(ScriptRun, ClickHandlerEndsTheWaitInsideACalledFunction) {
  // The click arrives during WAIT inside sleepy(); the handler is the
  // caller's, so the caller jumps to the end of its block when sleepy returns.
  Title t;
  REQUIRE_TITLE(t, t.add("init", kInit) && t.add("start", R"(
function $main() {
    on_left_click {
        sleepy();
        after_call = 1;
    }
    SHOW_VARIABLE("inside");
    SHOW_VARIABLE("after_call");
    on_left_click { WAIT(300); reached = 1; }
    SHOW_VARIABLE("reached");
    EXIT;
}
function sleepy() { WAIT(5000); inside = 1; }
)"));
  // The only click of the run. The second on_left_click block gets none, so its WAIT(300) runs out
  // and reached is set.
  e2e::write_file(t.dir / "input.txt", "1000 click left 10 10\n");
  e2e::RunResult r = t.run({"--input", t.dir / "input.txt"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(boxes(r), (std::vector<std::string>{"inside=1", "after_call=0", "reached=1"}));
}

TEST(ScriptRun, CallbacksInCurrentAndResidentScripts) {
  Title t;
  REQUIRE_TITLE(t, t.add("init", R"(
function $main() { CALL_FILE_RESIDENT("system"); }
function $cb_init() { MSG_FONT(24, -1, -1, 0); @ext_inits += 1; }
)") && t.add("system", R"(
function $main() { return; }
function $cb_message(_h) { MESSAGE_BOX(_h); seen_resident += 1; }
)") && t.add("start", R"(
function $main() {
    probe(11, 22);
    CALL_FILE("plain");
    SHOW_VARIABLE("seen_resident");
    SHOW_VARIABLE("seen_current");
    SHOW_VARIABLE("@ext_inits");
    EXIT;
}
function probe(_a, _b) {
    SEND_MESSAGE("from start");
    PARAM(1, "_c");
    SHOW_VARIABLE("_c");
}
function $cb_message(_h) { seen_current += 1; }
)") && t.add("plain", R"(
function $main() { SEND_MESSAGE("from plain"); }
)"));
  e2e::RunResult r = t.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // "from start" goes to start's own $cb_message, which only counts, so it shows no box. The file
  // "plain" has no such callback, so the resident system script handles its message and shows it.
  // PARAM counts from 0 and still reads probe's arguments after the callback ran, hence 22.
  EXPECT_EQ(boxes(r), (std::vector<std::string>{"_c=22", "from plain", "seen_resident=1", "seen_current=1",
                                                 "@ext_inits=1"}));
}

TEST(ScriptRun, ErrorReportsNeedDebugAndCancelEnds) {
  Title t;
  REQUIRE_TITLE(t, t.add("init", kInit) && t.add("start", R"(
function $main() {
    CALL_FILE_FUNCTION("other", "missing");
    after = 1;
    SHOW_VARIABLE("after");
    EXIT;
}
)") && t.add("other", R"(
function $main() { from_zero = 1; }
)"));
  // Without --debug neither the error report nor the SHOW_VARIABLE box appears, and the script
  // still reaches its end with exit code 0.
  e2e::RunResult quiet = t.run({}, false);
  EXPECT_EQ(quiet.exit_code, 0) << quiet.err;
  EXPECT_TRUE(boxes(quiet).empty()) << quiet.err;

  e2e::RunResult ok = t.run();
  EXPECT_EQ(ok.exit_code, 0);
  const std::vector<std::string> b = boxes(ok);
  // ASSERT rather than EXPECT, because b[0] and b[1] are read below.
  ASSERT_EQ(b.size(), 2u) << ok.err;
  // The frame stays and runs from the start of the file's code.
  EXPECT_EQ(b[0], "ファイル[other]に関数[missing]が見当たりません\\nエラー発生ソース : \\nother.hgo(missing)\\nstart.hgo($main)");
  EXPECT_EQ(b[1], "after=1");

  e2e::RunResult cancel = t.run({"--answer", "cancel"});
  EXPECT_EQ(cancel.exit_code, 1);
  // Cancelling the error report ends the program there, so the box for "after" is not reached.
  EXPECT_EQ(boxes(cancel).size(), 1u) << cancel.err;
}

TEST(ScriptRun, DamagedStartStopsTheTitle) {
  Title t;
  REQUIRE_TITLE(t, t.add("init", kInit));
  // One function whose entry offset lies far outside the code block.
  std::string img("\x01\x00\x00\x00", 4);
  // Explicit lengths matter here: a string built from a plain literal would stop at the first zero
  // byte. The zero fill also pads the name and the bytes after the two set below.
  std::string entry(36, '\0');
  entry.replace(0, 5, "$main");
  entry[32] = '\x40';
  entry[33] = '\x42';
  e2e::write_file(t.dir / "start.hgo", img + entry + std::string("\x04\x20", 2));
  e2e::RunResult r = t.run();
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_TRUE(e2e::has_line(r.err, "box: スクリプトファイル[start]が壊れているため続行できません")) << r.err;
}

}  // namespace
