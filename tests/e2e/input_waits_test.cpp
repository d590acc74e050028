// Clicks, keys and timers reaching scenario scripts through the real morlin
// command (headless, scripted input on the virtual clock). Each title reports
// through SHOW_VARIABLE, which --debug turns into "box: name=value" lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/support.h"

namespace {

struct Title {
  e2e::TempDir dir;
  // Empty when both scripts compiled; otherwise it holds why not, with the compiler's messages for
  // the two scripts joined.
  std::string error;

  // Compiles start.mrl (and a minimal init.mrl) into a fresh title folder.
  explicit Title(const std::string& start_source, const std::string& init_source = "") {
    std::string init = init_source.empty() ? "function $main() {\n}\nfunction $cb_init() {\n}\n" : init_source;
    e2e::write_file(dir / "src/init.mrl", init);
    e2e::write_file(dir / "src/start.mrl", start_source);
    e2e::write_file(dir / "title/MORLIN.ENV", "TITLEBAR InputTest\r\n");
    for (const char* name : {"init", "start"}) {
      e2e::RunResult r = e2e::run_tool("morlinc", {"-o", dir / ("title/" + std::string(name) + ".hgo"),
                                                   dir / ("src/" + std::string(name) + ".mrl")});
      if (!r.started) error = "morlinc is not built";
      else if (r.exit_code != 0) error += r.err;
    }
  }

  // May be called several times on one Title: the compiled title stays and only input.txt is
  // written anew. The default limit of 60000 lies well after the latest event used here, a click
  // at 10000.
  e2e::RunResult run(const std::string& input, int until_ms = 60000) {
    e2e::write_file(dir / "input.txt", input);
    return e2e::run_morlin(dir / "home", {"--headless", "--debug", "--input", dir / "input.txt", "--until",
                                          std::to_string(until_ms), dir / "title"});
  }
};

// Values of "box: name=value" lines, in order.
std::vector<long> values(const std::string& err, const std::string& name) {
  std::vector<long> out;
  // The "=" belongs to the prefix, so asking for "r" does not also collect the lines of "rc".
  const std::string prefix = "box: " + name + "=";
  for (const std::string& l : e2e::lines(err))
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(std::strtol(l.c_str() + prefix.size(), nullptr, 10));
  return out;
}

// GTEST_SKIP returns from the function it stands in, so this has to be used directly in the test
// body, before the first run().
#define REQUIRE_TITLE(t) \
  if (!(t).error.empty()) GTEST_SKIP() << (t).error

TEST(InputWaits, LeftClickEndsWaitClickWithOneWithinOneTick) {
  Title t(R"(
function $main() {
  r = wait_click_value();
  t = timer_ms();
  SHOW_VARIABLE("r");
  SHOW_VARIABLE("t");
  EXIT;
}
)");
  REQUIRE_TITLE(t);
  e2e::RunResult r = t.run("1000 click left 10 10\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(values(r.err, "r"), std::vector<long>({1}));
  std::vector<long> at = values(r.err, "t");
  // Stops the test before at[0] is read when the script reported nothing.
  ASSERT_EQ(at.size(), 1u) << r.err;
  EXPECT_GE(at[0], 1000);
  EXPECT_LE(at[0], 1005) << "the click reaches the script within one 5 ms tick";
}

TEST(InputWaits, RightClickCallsCbRclickAndTheWaitGoesOn) {
  Title t(R"(
function $cb_rclick() {
  rc = timer_ms();
  SHOW_VARIABLE("rc");
}
function $main() {
  r = wait_click_value();
  SHOW_VARIABLE("r");
  EXIT;
}
)");
  REQUIRE_TITLE(t);
  // The right click at 1000 must run the callback without ending the wait. Only the left click at
  // 2000 ends it, so r is reported once, as 1 and not 2.
  e2e::RunResult r = t.run("1000 click right 10 10\n2000 click left 10 10\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<long> rc = values(r.err, "rc");
  ASSERT_EQ(rc.size(), 1u) << r.err;
  EXPECT_GE(rc[0], 1000);
  EXPECT_LE(rc[0], 1010);
  EXPECT_EQ(values(r.err, "r"), std::vector<long>({1}));
}

TEST(InputWaits, RightClickWithTheCallbackDisabledEndsTheWaitWithTwo) {
  Title t(R"(
function $main() {
  RCLICK_DISABLE;
  r = wait_click_value();
  SHOW_VARIABLE("r");
  EXIT;
}
)");
  REQUIRE_TITLE(t);
  // The same right click as in the test before, but with RCLICK_DISABLE it ends the wait itself
  // and gives 2.
  e2e::RunResult r = t.run("1000 click right 10 10\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(values(r.err, "r"), std::vector<long>({2}));
}

TEST(InputWaits, RightClickHandlerTakesOverTheWait) {
  Title t(R"(
function $main() {
  on_right_click {
    WAIT_CLICK;
    r = 1;
    SHOW_VARIABLE("r");
  }
  h = timer_ms();
  SHOW_VARIABLE("h");
  EXIT;
}
)");
  REQUIRE_TITLE(t);
  e2e::RunResult r = t.run("1000 click right 10 10\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The WAIT_CLICK inside the block never returns to its script: the right click leaves the block
  // at once, so the lines after the wait are skipped and the script goes on at h = timer_ms().
  EXPECT_TRUE(values(r.err, "r").empty()) << r.err;
  std::vector<long> h = values(r.err, "h");
  ASSERT_EQ(h.size(), 1u) << r.err;
  EXPECT_LE(h[0], 1010);
}

TEST(InputWaits, WaitTimeoutUnwindsOnceAndTheNextWaitHasNoTimeout) {
  Title t(R"(
function $main() {
  @end_runs = @end_runs + 1;
  s = timer_ms();
  SHOW_VARIABLE("s");
  if (@end_runs == 1) {
    WAIT_TIMEOUT(3000);
    WAIT_CLICK;
    SHOW_VARIABLE("never");
  }
  WAIT_CLICK;
  e = timer_ms();
  SHOW_VARIABLE("e");
  EXIT;
}
)");
  REQUIRE_TITLE(t);
  // The first run of start times out about 3000 ms after it began. @end_runs keeps its value
  // through the unwinding, so the second run sees 2 and skips WAIT_TIMEOUT. Its wait then lasts
  // some 7000 ms, until the click at 10000; a time-out left over from the first run would have
  // ended it near 6000.
  e2e::RunResult r = t.run("10000 click left 10 10\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(values(r.err, "never").empty()) << r.err;
  std::vector<long> s = values(r.err, "s");
  ASSERT_EQ(s.size(), 2u) << "start runs again after the unwinding\n" << r.err;
  EXPECT_GE(s[1] - s[0], 3000);
  EXPECT_LE(s[1] - s[0], 3010);
  std::vector<long> e = values(r.err, "e");
  ASSERT_EQ(e.size(), 1u) << r.err;
  EXPECT_GE(e[0], 10000) << "no timeout on the second wait";
  EXPECT_LE(e[0], 10005);
}

TEST(InputWaits, TimerCallbackBaseAndCadence) {
  Title t(R"(
function $tick(base) {
  n = n + 1;
  now = timer_ms();
  SHOW_VARIABLE("base");
  SHOW_VARIABLE("now");
  if (n < 3) {
    timer_callback(base, 1000, "$tick");
  } else {
    EXIT;
  }
}
function $main() {
  WAIT(5000);
  timer_callback(0, 1000, "$tick");
  while (1) {
    WAIT_CLICK;
  }
}
)");
  REQUIRE_TITLE(t);
  e2e::RunResult r = t.run("");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<long> base = values(r.err, "base"), now = values(r.err, "now");
  ASSERT_EQ(base.size(), 3u) << r.err;
  ASSERT_EQ(now.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // The callback is set at 5000 with base 0, so the first base is 5000 + 1000 = 6000. Each call
    // passes its own base on, which gives 7000 and 8000. The time of the call may lag by up to 10
    // ms, but that lag must not add up in the bases.
    long want = 6000 + 1000 * i;
    EXPECT_EQ(base[size_t(i)], want) << "an exact cadence";
    EXPECT_GT(now[size_t(i)], want);
    EXPECT_LE(now[size_t(i)], want + 10);
  }
}

TEST(InputWaits, FrameLimitPacesALoop) {
  Title t(R"(
function $main() {
  WAIT(50);
  ft = timer_ms();
  t0 = ft;
  i = 0;
  while (i < 10) {
    FRAME_LIMIT("ft", 100);
    i = i + 1;
  }
  t1 = timer_ms();
  d = t1 - t0;
  SHOW_VARIABLE("d");
  EXIT;
}
)");
  REQUIRE_TITLE(t);
  e2e::RunResult r = t.run("");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<long> d = values(r.err, "d");
  ASSERT_EQ(d.size(), 1u) << r.err;
  // Ten passes of 100 ms make 1000. The 10 ms of slack are for the whole loop, so passes that each
  // ran late by a few milliseconds would fail here.
  EXPECT_GE(d[0], 1000);
  EXPECT_LE(d[0], 1010);
}

TEST(InputWaits, SpaceAndXActAsEnterAndZAsEscape) {
  Title t(R"(
function $main() {
  RCLICK_DISABLE;
  a = wait_click_value();
  SHOW_VARIABLE("a");
  a = wait_click_value();
  SHOW_VARIABLE("a");
  a = wait_click_value();
  SHOW_VARIABLE("a");
  a = wait_click_value();
  SHOW_VARIABLE("a");
  EXIT;
}
)");
  REQUIRE_TITLE(t);
  // Z can end a wait with 2 only because the script disables the right-click callback first, as in
  // the right-click test above.
  e2e::RunResult r = t.run("1000 key Space\n2000 key X\n3000 key Enter\n4000 key Z\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(values(r.err, "a"), std::vector<long>({1, 1, 1, 2}));
}

// After INPUT_GUARD(1), presses that follow each other within 280 ms are
// dropped (at most four); a press after a longer pause passes. Each case:
// the input and the time the WAIT_CLICK ends.
TEST(InputWaits, InputGuardSwallowsQuickRepeatsOnly) {
  Title t(R"(
function $main() {
  INPUT_GUARD(1);
  WAIT_CLICK;
  t = timer_ms();
  SHOW_VARIABLE("t");
  EXIT;
}
)");
  REQUIRE_TITLE(t);
  struct Case { const char* input; long ends_at; };
  // The first press is swallowed too, or the wait would end at 100 in both cases. In the first,
  // the presses at 100, 200, 300 and 400 use up the four. In the second, the gap of 300 ms is
  // longer than 280, so the second press passes.
  const Case cases[] = {
      {"100 key Enter\n200 key Enter\n300 key Enter\n400 key Enter\n500 key Enter\n", 500},  // the fifth passes
      {"100 click left 5 5\n400 click left 5 5\n", 400},                                      // after a pause
  };
  for (const Case& c : cases) {
    e2e::RunResult r = t.run(c.input);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<long> at = values(r.err, "t");
    ASSERT_EQ(at.size(), 1u) << r.err;
    EXPECT_GE(at[0], c.ends_at) << c.input;
    EXPECT_LE(at[0], c.ends_at + 5) << c.input;
  }
}

TEST(InputWaits, InputSourceFollowsTheLastDevice) {
  Title t(R"(
function $main() {
  WAIT_CLICK;
  k = input_from_keyboard();
  SHOW_VARIABLE("k");
  WAIT_CLICK;
  k = input_from_keyboard();
  SHOW_VARIABLE("k");
  EXIT;
}
)");
  REQUIRE_TITLE(t);
  e2e::RunResult r = t.run("1000 key Enter\n2000 click left 20 20\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(values(r.err, "k"), std::vector<long>({1, 0}));
}

TEST(InputWaits, WaitRunsItsTimeAndEndsEarlyOnAClick) {
  Title t(R"(
function $main() {
  WAIT(3000);
  a = timer_ms();
  SHOW_VARIABLE("a");
  WAIT(3000);
  b = timer_ms();
  SHOW_VARIABLE("b");
  EXIT;
}
)");
  REQUIRE_TITLE(t);
  // The first WAIT runs its full 3000 ms. The second would last until about 6000, but the click at
  // 4000 cuts it short.
  e2e::RunResult r = t.run("4000 click left 5 5\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<long> a = values(r.err, "a"), b = values(r.err, "b");
  ASSERT_EQ(a.size(), 1u) << r.err;
  ASSERT_EQ(b.size(), 1u) << r.err;
  EXPECT_GE(a[0], 3000);
  EXPECT_LE(a[0], 3010);
  EXPECT_GE(b[0], 4000) << "the click ends the second wait";
  EXPECT_LE(b[0], 4005);
}

TEST(InputWaits, WaitReleaseWaitsForTheButtonToGoUp) {
  Title t(R"(
function $main() {
  WAIT_CLICK;
  WAIT_RELEASE;
  u = timer_ms();
  SHOW_VARIABLE("u");
  EXIT;
}
)");
  REQUIRE_TITLE(t);
  // Press and release are sent apart, so the button stays down for 1500 ms and WAIT_RELEASE has
  // something to wait for.
  e2e::RunResult r = t.run("1000 down left 5 5\n2500 up left 5 5\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<long> u = values(r.err, "u");
  ASSERT_EQ(u.size(), 1u) << r.err;
  EXPECT_GE(u[0], 2500);
  EXPECT_LE(u[0], 2505);
}

TEST(InputWaits, DoubleClickProbeReturnsTheFirstPressTime) {
  Title t(R"(
function $main() {
  WAIT_CLICK;
  d = double_click_probe();
  SHOW_VARIABLE("d");
  WAIT_CLICK;
  d = double_click_probe();
  SHOW_VARIABLE("d");
  EXIT;
}
)");
  REQUIRE_TITLE(t);
  // A second press 100 ms after the first is a double click; one alone is not.
  e2e::RunResult r = t.run("1000 click left 50 50\n1100 down left 50 50\n1150 up left 50 50\n"
                           "3000 click left 50 50\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The first probe finds the second press at 1100 and returns the time of the first one, 1000.
  // The click at 3000 has no partner, which gives 0.
  EXPECT_EQ(values(r.err, "d"), std::vector<long>({1000, 0}));
}

TEST(InputWaits, ClosingTheWindowEndsTheRunWithCodeZero) {
  Title t(R"(
function $main() {
  while (1) {
    WAIT_CLICK;
  }
}
)");
  REQUIRE_TITLE(t);
  // The script loops without an EXIT, so it cannot end the run by itself.
  e2e::RunResult r = t.run("1500 close\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(r.timed_out);
}

}  // namespace
