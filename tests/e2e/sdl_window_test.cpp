// The SDL backend opens a real X11 window (under Xvfb) and a click and a key
// sent with xdotool arrive as Windows messages in game coordinates. Skipped
// when Xvfb or xdotool is not installed.
#include <gtest/gtest.h>

#include <thread>

#include "e2e/support.h"

namespace {

TEST(SdlWindow, ClickAndKeyReachTheMessageQueue) {
  if (!e2e::have_program("Xvfb") || !e2e::have_program("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  std::string probe = e2e::tool_path("morlin_sdl_probe");
  ASSERT_FALSE(probe.empty()) << "morlin_sdl_probe is not built";
  e2e::Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";

  e2e::RunOptions env;
  env.env["DISPLAY"] = x.display;
  env.unset_env = {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY"};
  env.timeout_ms = 30000;
  e2e::RunResult probe_run;
  std::thread t([&] { probe_run = e2e::run(probe, {"15000"}, env); });

  auto xdo = [&](const std::vector<std::string>& args) { return e2e::xdotool(env, args); };
  std::string why;
  std::string wid = e2e::find_window(env, "morlin probe", &why);
  EXPECT_FALSE(wid.empty()) << why;
  if (!wid.empty()) {
    // The X server's view settles before the probe's: give SDL a moment to
    // take the focus and pointer-enter events before input arrives.
    xdo({"windowmap", "--sync", wid, "windowfocus", "--sync", wid, "sleep", "0.5"});
    xdo({"mousemove", "--window", wid, "40", "30", "sleep", "0.3", "click", "1"});
    xdo({"sleep", "0.2", "key", "a"});
  }
  xdo({"key", "q"});   // ends the probe
  t.join();

  ASSERT_EQ(probe_run.exit_code, 0) << probe_run.err;
  EXPECT_TRUE(e2e::has_line(probe_run.out, "ready"));
  // The window is 320x240 at scale 1, so window and game coordinates agree.
  EXPECT_TRUE(e2e::has_line(probe_run.out, "msg 0x0201 w=0x0001 x=40 y=30")) << probe_run.out;
  EXPECT_TRUE(e2e::has_line(probe_run.out, "msg 0x0202 w=0x0000 x=40 y=30")) << probe_run.out;
  EXPECT_TRUE(e2e::has_line(probe_run.out, "msg 0x0100 w=0x0041 x=1 y=0")) << probe_run.out;
  EXPECT_TRUE(e2e::has_line(probe_run.out, "msg 0x0101 w=0x0041 x=1 y=49152")) << probe_run.out;
  EXPECT_NE(probe_run.out.find("ticks "), std::string::npos);
}

TEST(SdlWindow, StartsUnderTheDummyDriver) {
  std::string probe = e2e::tool_path("morlin_sdl_probe");
  ASSERT_FALSE(probe.empty()) << "morlin_sdl_probe is not built";
  e2e::RunOptions o;
  o.env["SDL_VIDEODRIVER"] = "dummy";
  e2e::RunResult r = e2e::run(probe, {"300"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(e2e::has_line(r.out, "ready"));
  // A 5 ms tick on its own thread: about 60 in 300 ms (loose: the machine may be busy).
  int ticks = 0;
  for (const std::string& l : e2e::lines(r.out))
    if (l.rfind("ticks ", 0) == 0) ticks = std::atoi(l.c_str() + 6);
  EXPECT_GT(ticks, 10);
}

}  // namespace
