// The name-entry dialog in a real window: the SDL backend draws it with
// ImGui over the game picture on an Xvfb display; xdotool answers Esc the
// first time, then types a name into both fields and presses Enter. The
// window is read back (morlin_x11_grab) into BUILD/tests/sdl_dialog_*.png
// for a person to look at, on both presentation paths. Skipped when Xvfb, xdotool or the X11 headers are
// missing.
#include <gtest/gtest.h>

#include <thread>

#include "e2e/support.h"

namespace {

// The probe's test picture at (x, y): eight colour bars over a ramp.
uint32_t picture_at(int x, int y) {
  static const uint32_t kBars[8] = {0xC0C0C0, 0xC0C000, 0x00C0C0, 0x00C000, 0xC000C0, 0xC00000, 0x0000C0, 0x202020};
  uint32_t c = kBars[x * 8 / 640];
  uint32_t k = 128 + uint32_t(y) * 127 / 480;
  return (((c >> 16) & 0xFF) * k / 255) << 16 | (((c >> 8) & 0xFF) * k / 255) << 8 | ((c & 0xFF) * k / 255);
}

TEST(SdlDialog, NameEntryOverTheGamePictureTakesTypedNames) {
  if (!e2e::have_program("Xvfb") || !e2e::have_program("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  const std::string grab = e2e::tool_path("morlin_x11_grab");
  if (grab.empty()) GTEST_SKIP() << "morlin_x11_grab is not built (no X11 headers)";
  std::string probe = e2e::tool_path("morlin_sdl_dialog_probe");
  ASSERT_FALSE(probe.empty()) << "morlin_sdl_dialog_probe is not built";
  e2e::Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";

  // Both ways of presenting: the renderer's texture and the window surface.
  for (std::string path : {"texture", "surface"}) {
    SCOPED_TRACE(path);
    e2e::RunOptions env;
    env.env["DISPLAY"] = x.display;
    env.env["MORLIN_SDL_PRESENT"] = path;
    env.unset_env = {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "XMODIFIERS"};
    env.timeout_ms = 40000;
    e2e::RunResult probe_run;
    std::thread t([&] { probe_run = e2e::run(probe, {"twice"}, env); });

    auto xdo = [&](const std::vector<std::string>& args) { return e2e::xdotool(env, args); };
    std::string why;
    std::string wid = e2e::find_window(env, "morlin dialog probe", &why);
    // Without the window the probe is ended by its time limit.
    EXPECT_FALSE(wid.empty()) << why;
    bool grabbed = false;
    const std::string shot_path = e2e::binary_dir() + "/tests/sdl_dialog_" + path + ".png";
    if (!wid.empty()) {
      xdo({"windowmap", "--sync", wid, "windowfocus", "--sync", wid, "sleep", "0.8"});
      xdo({"key", "Escape", "sleep", "0.8"});                 // the first showing: cancelled
      xdo({"type", "--delay", "40", "Yamada"});
      xdo({"key", "Tab", "sleep", "0.2"});
      xdo({"type", "--delay", "40", "Taro"});
      xdo({"sleep", "0.8"});
      e2e::RunOptions grab_env = env;
      grab_env.timeout_ms = 15000;
      grabbed = e2e::run(grab, {wid, shot_path}, grab_env).exit_code == 0;
      xdo({"key", "Return"});
    }
    t.join();

    ASSERT_EQ(probe_run.exit_code, 0) << probe_run.err;
    EXPECT_TRUE(e2e::has_line(probe_run.out, "answer cancel そるべん みるかた")) << probe_run.out;
    EXPECT_TRUE(e2e::has_line(probe_run.out, "answer ok Yamada Taro")) << probe_run.out;
    EXPECT_TRUE(e2e::has_line(probe_run.out, "sjis 59616D616461 5461726F")) << probe_run.out;
    // The game window went on getting its timer and none of the typing.
    EXPECT_TRUE(e2e::has_line(probe_run.out, "input 0")) << probe_run.out;
    EXPECT_EQ(probe_run.out.find("timers 0\n"), std::string::npos) << probe_run.out;

    e2e::Image shot;
    ASSERT_TRUE(grabbed && e2e::read_png(shot_path, &shot)) << "cannot read the window";
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    // The picture stays around the dialog; the dialog (209 x 145 dialog units
    // and its title bar, centred) has its grey face and its light title bar.
    for (auto [px, py] : {std::pair{20, 20}, std::pair{620, 460}, std::pair{100, 400}, std::pair{560, 60}})
      EXPECT_EQ(shot.pixel(px, py), picture_at(px, py)) << px << "," << py;
    EXPECT_EQ(shot.pixel(175, 345), 0xF0F0F0u);
    EXPECT_EQ(shot.pixel(250, 130), 0xBAD1F5u);
  }
}

}  // namespace
