// Titles that name files outside their folder, and data files that are not
// regular files, run headless as a player would run them: nothing outside
// the title is read, nothing blocks, and the run ends the way a missing file
// ends it (the retry prompt, Cancel, exit code 1).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e/support.h"
#include "img_encode.h"

namespace {

const char* kInit =
    "function $main() { return; }\n"
    "function $cb_init() { MSG_FONT(24, -1, -1, 0); MSG_COLOR(0xFFFFFF, 0x000000); }\n";

class Confinement : public ::testing::Test {
 protected:
  void SetUp() override {
    if (e2e::tool_path("morlinc").empty()) GTEST_SKIP() << "morlinc not built";
  }
  std::string title() { return tmp_ / "title"; }
  std::string outside() { return tmp_ / "outside"; }
  void script(const std::string& dir, const std::string& name, const std::string& source) {
    ASSERT_EQ(e2e::compile_script(tmp_ / "src", dir, name, source), "");
  }
  e2e::RunResult play(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--headless", "--debug", "--answer", "cancel", "--log", "data",
                                     "--save-dir", tmp_ / "save"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(title());
    return e2e::run_morlin(tmp_ / "home", args, e2e::with_timeout(30000));
  }
  e2e::TempDir tmp_;
};

// The prompt a missing file shows; Cancel ends the run with code 1.
bool prompted_for_missing_file(const e2e::RunResult& r) {
  return r.exit_code == 1 && r.err.find("box: ") != std::string::npos &&
         r.err.find("が開けません") != std::string::npos;
}

TEST_F(Confinement, CallFileNeverRunsAScriptFromOutside) {
  script(outside(), "evil", "function $main() { evil = 1; SHOW_VARIABLE(\"evil\"); EXIT; }\n");
  const std::string abs = outside() + "/evil";
  const std::string names[] = {
      "..\\\\outside\\\\evil", "../outside/evil", abs, "@C:..\\\\outside\\\\evil", "C:..\\\\outside\\\\evil",
      "/etc/hostname/",   // a trailing separator once dropped and the file opened as a script
  };
  for (const std::string& name : names) {
    script(title(), "init", kInit);
    script(title(), "start", "function $main() { CALL_FILE(\"" + name + "\"); EXIT; }\n");
    ASSERT_TRUE(e2e::write_file(title() + "/MORLIN.ENV", std::string("SCREEN_WIDTH 64\nSCREEN_HEIGHT 48\n")));
    auto r = play();
    EXPECT_FALSE(r.timed_out) << name;
    EXPECT_EQ(r.err.find("evil=1"), std::string::npos) << name << "\n" << r.err;
    EXPECT_TRUE(prompted_for_missing_file(r)) << name << "\n" << r.err;
    EXPECT_NE(r.err.find("refused"), std::string::npos) << name << "\n" << r.err;
  }
}

TEST_F(Confinement, DiffPictureBaseOutsideTheTitleIsNotDrawn) {
  if (e2e::tool_path("morlin-img").empty()) GTEST_SKIP() << "morlin-img not built";
  constexpr int W = 16, H = 8;
  imgenc::Rgba base, next;
  base.width = next.width = W;
  base.height = next.height = H;
  base.rgba.assign(size_t(W) * H * 4, 255);   // white
  next = base;
  for (int x = 0; x < W; x++) {                // the top row changes to red
    next.rgba[size_t(x) * 4 + 1] = 0;
    next.rgba[size_t(x) * 4 + 2] = 0;
  }
  std::vector<uint8_t> base_bgr = imgenc::rgba_to_bgr(base), next_bgr = imgenc::rgba_to_bgr(next);
  std::vector<uint8_t> edt = imgenc::edt_encode(base_bgr.data(), W, H);
  ASSERT_TRUE(e2e::write_file(outside() + "/BG.EDT", edt));
  std::string err;
  std::vector<uint8_t> diff = imgenc::edt_diff_encode(next_bgr.data(), base_bgr.data(), W, H, "..\\outside\\BG", &err);
  ASSERT_FALSE(diff.empty()) << err;
  ASSERT_TRUE(e2e::write_file(title() + "/NEXT.EDT", diff));
  script(title(), "init", kInit);
  script(title(), "start", "function $main() { pic_load(0, \"NEXT\", 0, 0); EXIT; }\n");
  ASSERT_TRUE(e2e::write_file(title() + "/MORLIN.ENV", std::string("SCREEN_WIDTH 16\nSCREEN_HEIGHT 8\n")));
  auto r = play({"--screenshot-exit", tmp_ / "shot.png"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  e2e::Image shot;
  ASSERT_TRUE(e2e::read_png(tmp_ / "shot.png", &shot)) << r.err;
  EXPECT_EQ(shot.pixel(3, 0), 0xFF0000u);   // the changed row is drawn
  EXPECT_EQ(shot.pixel(3, 4), 0u) << "the base from outside the title was drawn";
  EXPECT_NE(r.err.find("refused"), std::string::npos) << r.err;
}

// A folder or a FIFO named like the environment file is no environment file:
// the run reports it missing at once instead of allocating the folder's
// "size" or waiting for a writer on the FIFO.
TEST_F(Confinement, EnvironmentFileThatIsNoRegularFile) {
  for (bool fifo : {false, true}) {
    std::filesystem::remove_all(title());
    script(title(), "init", kInit);
    script(title(), "start", "function $main() { EXIT; }\n");
    if (fifo) ASSERT_EQ(::mkfifo((title() + "/MORLIN.ENV").c_str(), 0600), 0);
    else std::filesystem::create_directories(title() + "/MORLIN.ENV");
    auto r = play();
    EXPECT_FALSE(r.timed_out) << (fifo ? "FIFO" : "folder");
    EXPECT_EQ(r.exit_code, 1) << (fifo ? "FIFO" : "folder") << "\n" << r.err;
  }
}

}  // namespace
