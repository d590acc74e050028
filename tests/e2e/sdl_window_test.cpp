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

namespace {

// What the SDL backend shows on a real X server: a title draws a full frame,
// then small changes (each painted as its own rectangle), then wraps the
// display around with a scroll and changes a corner that lands across the
// seam. The window's pixels, read back from Xvfb, must be the page's, on
// both presentation paths (a renderer's texture, the window surface) and at
// scales 1 and 2.
TEST(SdlWindow, PresentedPicturesReachTheWindowExactly) {
  if (!e2e::have_program("Xvfb") || !e2e::have_program("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  const std::string grab = e2e::tool_path("morlin_x11_grab");
  if (grab.empty()) GTEST_SKIP() << "morlin_x11_grab is not built (no X11 headers)";
  if (e2e::tool_path("morlinc").empty()) GTEST_SKIP() << "morlinc is not built";
  e2e::TempDir dir;
  e2e::write_file(dir / "init.mrl", "function $main() {\n}\nfunction $cb_init() {\n  MSG_FONT(24, -1, -1, 0);\n}\n");
  e2e::write_file(dir / "start.mrl", R"(
function $main() {
  grp_boxfill(0, 0, 0, 64, 48, rgb(10, 20, 30));
  grp_refresh(0, 0, 64, 48);
  WAIT(30);
  grp_boxfill(0, 8, 8, 8, 8, rgb(200, 0, 0));
  WAIT(30);
  grp_update_begin;
  grp_boxfill(0, 40, 20, 16, 16, rgb(0, 200, 0));
  grp_update_end;
  grp_refresh(40, 20, 16, 16);
  WAIT(30);
  grp_scroll(-1, 8, 0);
  WAIT(30);
  grp_boxfill(0, 60, 0, 4, 4, rgb(0, 0, 220));
  WAIT_CLICK;
  EXIT;
}
)");
  e2e::write_file(dir / "title/MORLIN.ENV", "SCREEN_WIDTH 64\r\nSCREEN_HEIGHT 48\r\nTITLEBAR SdlPresentTest\r\n");
  for (const char* n : {"init", "start"}) {
    e2e::RunResult r = e2e::run_tool("morlinc", {"-o", dir / ("title/" + std::string(n) + ".hgo"), dir / (std::string(n) + ".mrl")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  // The page as the title leaves it, shown wrapped 8 pixels to the right.
  auto page = [](int x, int y) -> uint32_t {
    if (x >= 60 && y < 4) return 0x0000DC;
    if (x >= 8 && x < 16 && y >= 8 && y < 16) return 0xC80000;
    if (x >= 40 && x < 56 && y >= 20 && y < 36) return 0x00C800;
    return 0x0A141E;
  };
  e2e::Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  for (const char* path : {"surface", "texture"})
    for (int scale : {1, 2}) {
      SCOPED_TRACE(std::string(path) + " at scale " + std::to_string(scale));
      e2e::RunOptions env;
      env.env["DISPLAY"] = x.display;
      env.env["SDL_AUDIODRIVER"] = "dummy";
      env.env["MORLIN_SDL_PRESENT"] = path;
      env.env["HOME"] = dir / "home";
      env.env["XDG_CONFIG_HOME"] = dir / "home/config";
      env.env["XDG_DATA_HOME"] = dir / "home/data";
      env.unset_env = {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY"};
      env.timeout_ms = 30000;
      e2e::RunResult game;
      std::thread t([&] {
        game = e2e::run(e2e::morlin_exe(), {"--scale", std::to_string(scale), "--filter", "nearest", dir / "title"}, env);
      });
      auto sh = [&](const std::vector<std::string>& args) {
        e2e::RunOptions o = env;
        o.timeout_ms = 15000;
        return e2e::run("/usr/bin/env", args, o);
      };
      e2e::RunResult found = sh({"xdotool", "search", "--sync", "--name", "^SdlPresentTest$"});
      const std::string wid = found.out.substr(0, found.out.find('\n'));
      EXPECT_FALSE(wid.empty()) << found.err;
      const int W = 64 * scale, H = 48 * scale;
      auto want = [&](int px, int py) { return page((px / scale - 8 + 64) % 64, py / scale); };
      int bad = -1;
      e2e::Image shot;
      for (int tries = 0; tries < 100 && bad != 0 && !wid.empty(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (sh({grab, wid, dir / "shot.png"}).exit_code != 0 || !e2e::read_png(dir / "shot.png", &shot)) continue;
        if (shot.width != W || shot.height != H) continue;
        bad = 0;
        for (int py = 0; py < H; py++)
          for (int px = 0; px < W; px++) bad += shot.pixel(px, py) != want(px, py);
      }
      if (!wid.empty()) sh({"xdotool", "mousemove", "--window", wid, "10", "10", "click", "1"});
      t.join();
      EXPECT_EQ(game.exit_code, 0) << game.err;
      EXPECT_EQ(shot.width, W);
      EXPECT_EQ(shot.height, H);
      for (int py = 0, shown = 0; py < std::min(H, shot.height); py++)
        for (int px = 0; px < std::min(W, shot.width); px++)
          if (shot.pixel(px, py) != want(px, py) && shown++ < 8)
            ADD_FAILURE() << "pixel (" << px << ", " << py << "): got " << std::hex << shot.pixel(px, py) << " want "
                          << want(px, py);
      EXPECT_EQ(bad, 0);
    }
}

}  // namespace
