// Transition timing on the virtual clock: the pattern waits scaled by the
// effect speed, the timed effects' rates divided by it, the immediate forms
// at speed 0 (and rule transitions at 1), skip mode cutting an effect short
// and the picture callbacks' speed of -255.
#include <gtest/gtest.h>

#include "core/upcalls.h"
#include "core/variables.h"
#include "gfx_fixture.h"
#include "graphics/transition.h"
#include "shell/timer.h"
#include "../opcode_cases.h"

namespace {

struct Transitions : GfxFixture {
  void SetUp() override {
    GfxFixture::SetUp();
    noise(1, 7);
    gfx::page_fill(0, 0);
    gfx::page_create(24, SW, SH, 0);
    noise(24, 9);
  }
  void TearDown() override {
    shell::set_effect_speed_setting(100);
    GfxFixture::TearDown();
  }
  static bool screen_is_page1() {
    gfx::VideoBuffer* a = gfx::page_buffer(0);
    gfx::VideoBuffer* b = gfx::page_buffer(1);
    for (int y = 0; y < a->height; ++y)
      if (std::memcmp(vb_row(a, y), vb_row(b, y), size_t(3) * a->width) != 0) return false;
    return true;
  }
  // Virtual milliseconds the statement takes.
  static int duration(const std::string& statement) {
    optest::run("t0 = timer_ms(); " + statement + " t1 = timer_ms();");
    return core::var_get("t1", 0) - core::var_get("t0", 0);
  }
};

TEST_F(Transitions, EffectSpeedScalesTheTiming) {
  struct Case {
    int speed;
    const char* statement;
    int lo, hi;   // virtual ms
  };
  const Case cases[] = {
      {100, "grp_trans(0);", 480, 480},    // 12 steps of 40 ms
      {50, "grp_trans(0);", 240, 240},     // 20 ms per step
      {0, "grp_trans(0);", 0, 0},          // no waits at all
      {150, "grp_trans(2);", 704, 704},    // read as 149: 16 steps of 44 ms
      {100, "grp_trans(16);", 480, 480},   // type 16 is type 2
      {100, "grp_trans(7);", 400, 400},    // 40 steps of 10 ms
      {100, "grp_trans(10);", 300, 300},   // 20 bands of 15 ms for 48 rows
      {100, "grp_trans(8);", 500, 500},    // speed 100: 20 dissolve passes of 25 ms
      {50, "grp_trans(8);", 100, 100},     // speed 50: 4 passes
      {100, "grp_trans(-10);", 512, 516},  // M reaches 256 after 5120 / 10 ms
      {50, "grp_trans(-10);", 256, 260},   // rate 20
      {0, "grp_trans(-10);", 20, 25},      // rate 255
      {100, "grp_white_out(-1000);", 0, 0},  // b < -254: at once
      {100, "grp_rule_trans(24, 20, 1);", 512, 516},   // o = 255 + 1 + 256 levels at 20 per 20 ms
      {1, "grp_rule_trans(24, 20, 1);", 0, 0},         // speed 1: copied at once
      {0, "grp_rule_trans(24, 20, 1);", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.statement) + " at speed " + std::to_string(c.speed));
    gfx::page_fill(0, 0);
    shell::set_effect_speed_setting(c.speed);
    const int ms = duration(c.statement);
    EXPECT_GE(ms, c.lo);
    EXPECT_LE(ms, c.hi);
    if (std::string(c.statement).find("white") == std::string::npos) {
      EXPECT_TRUE(screen_is_page1());
    }
  }
}

TEST_F(Transitions, SkipModeEndsEffectsAndSkipsTheCallbacksEffect) {
  core::Upcalls up = core::upcalls();
  up.skip_active = [] { return true; };
  core::set_upcalls(up);
  const std::string callbacks = R"(
function $cb_trans(_s) { trans = _s; }
function $cb_black_out(_s) { black = _s; }
function $cb_white_out(_s) { white = _s; }
function $cb_pic_wipe(_s) { wipe = _s; }
)";
  optest::run("pic_trans(30); pic_black_out(31); pic_white_out(32); pic_wipe(33);", callbacks);
  EXPECT_EQ(core::var_get("trans", 0), -255);
  EXPECT_EQ(core::var_get("black", 0), -255);
  EXPECT_EQ(core::var_get("white", 0), -255);
  EXPECT_EQ(core::var_get("wipe", 0), 33);   // the wipe is never skipped by the engine
  // The effects themselves end after their first step with the new picture.
  EXPECT_EQ(duration("grp_trans(6);"), 10);
  EXPECT_TRUE(screen_is_page1());
  gfx::page_fill(0, 0);
  EXPECT_EQ(duration("grp_trans(-10);"), 0);
  EXPECT_TRUE(screen_is_page1());
  app::wire_upcalls();
}

TEST_F(Transitions, EffectSpeedZeroSkipsThePictureTransitionCallback) {
  shell::set_effect_speed_setting(0);
  optest::run("pic_trans(12);", "function $cb_trans(_s) { trans = _s; }\n");
  EXPECT_EQ(core::var_get("trans", 0), -255);
  EXPECT_TRUE(gfx::picture_shown());
}

}  // namespace
