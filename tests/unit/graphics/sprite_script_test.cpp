// Random sprite scripts through the opcodes: statements a title writes
// (create, release, on and off, moves, fades, priorities, animations, page
// changes announced by grp_update_region, waits on the clock), compiled and
// run one after another; after every statement the screen equals the scene
// composed from scratch over the background page.
#include <gtest/gtest.h>

#include <random>

#include "gfx_fixture.h"
#include "graphics/sprite_compose.h"
#include "../opcode_cases.h"

namespace {

// SetUp repaints the screen from the noisy background last, so the first statement of a test
// starts from a screen that already equals the empty scene.
struct SpriteScripts : GfxFixture {
  void SetUp() override {
    GfxFixture::SetUp();
    gfx::page_create(gfx::PAGE_BACKGROUND, SW, SH, 1);
    noise(gfx::PAGE_BACKGROUND, 1);
    // 20 plain 24-bit, 21 with multiply page 22, 23 8-bit keyed.
    gfx::page_create(20, 24, 16, 1);
    gfx::page_create(21, 20, 20, 1);
    gfx::page_create(22, 20, 20, 0);
    gfx::page_create(23, 18, 12, 0);
    for (int p : {20, 21, 22, 23}) noise(p, uint32_t(p));
    gfx::page_set_antidata(21, 22);
    // The key comes from the page's own first pixel, so at least that pixel matches it whatever
    // the noise gives.
    gfx::page_set_transparencyi(23, 0x01000000 + *px(23, 0, 0));
    gfx::restore_background(gfx::PAGE_SCREEN, gfx::GRect{0, 0, SW, SH});
  }
  // Recomposes the scene into the transition page, then compares pages 0 and 1 up to page 0's
  // size. The result is empty when they agree, otherwise it names the first difference. The
  // position is a byte offset: byte 7 is the second component of pixel 2.
  static std::string scene_difference() {
    gfx::compose_recompose(gfx::PAGE_TRANSITION, nullptr, true);
    gfx::VideoBuffer* a = gfx::page_buffer(0);
    gfx::VideoBuffer* b = gfx::page_buffer(1);
    for (int y = 0; y < a->height; ++y)
      for (int x = 0; x < 3 * a->width; ++x)
        if (vb_row(a, y)[x] != vb_row(b, y)[x]) return "byte " + std::to_string(x) + " of row " + std::to_string(y);
    return "";
  }
};

TEST_F(SpriteScripts, EveryStatementLeavesTheSceneComposedFromScratch) {
  // The fixed seed makes the scripts repeatable. The generator is not reseeded between scripts, so
  // each continues the sequence.
  std::mt19937 rng(77);
  auto rnd = [&](int lo, int hi) { return std::to_string(lo + int(rng() % uint32_t(hi - lo + 1))); };
  const char* pages[] = {"20", "21", "23"};
  for (int script = 0; script < 6; ++script) {
    gfx::sprites_reset();
    gfx::restore_background(gfx::PAGE_SCREEN, gfx::GRect{0, 0, SW, SH});
    std::string log;
    for (int step = 0; step < 60; ++step) {
      // Only six numbers are in play, so statements often meet a sprite that exists already, was
      // released or was never created.
      const std::string n = rnd(1, 6);
      std::string st;
      switch (rng() % 12) {
        case 0: case 1:
          st = "sprite_create(" + n + ", " + pages[rng() % 3] + ", " + rnd(0, 6) + ", " + rnd(0, 4) + ", " +
               rnd(4, 14) + ", " + rnd(4, 10) + "); sprite_sprite_move(" + n + ", " + rnd(-8, 60) + ", " +
               rnd(-8, 44) + ", 0);";
          break;
        case 2: st = "sprite_release(" + n + ");"; break;
        case 3: st = "sprite_off(" + n + ");"; break;
        case 4: st = "sprite_on(" + n + ");"; break;
        case 5: st = "sprite_sprite_move(" + n + ", " + rnd(-10, 60) + ", " + rnd(-10, 44) + ", " + rnd(0, 200) + ");"; break;
        case 6: st = "sprite_tl_set(" + n + ", " + rnd(0, 255) + ", " + rnd(0, 150) + ");"; break;
        case 7: st = "sprite_priority_set(" + n + ", " + rnd(-1, 6) + ");"; break;
        case 8: st = "sprite_priority_set_below(" + n + ", " + rnd(-1, 6) + ");"; break;
        case 9:
          st = "sprite_animate_define(" + n + ", " + rnd(0, 5) + ", " + rnd(10, 60) + ", " + rnd(0, 5) + ", " +
               rnd(10, 60) + ", -9998, " + rnd(10, 60) + ");";
          break;
        // Changes pixels that live sprites may be showing. The announced region is the full 24 by
        // 16 of page 20, not just the box.
        case 10:
          st = "grp_update_begin; grp_boxfill(20, " + rnd(0, 20) + ", " + rnd(0, 12) + ", 6, 5, rgb(" + rnd(0, 255) +
               ", 9, 200)); grp_update_end; grp_update_region(20, 0, 0, 24, 16);";
          break;
        default: st = "WAIT(" + rnd(5, 90) + ");"; break;
      }
      // Logged before it runs, so the last line of a failure message is the statement that broke
      // the scene.
      log += st + "\n";
      // A compile error ends only the helper; the failure is recorded and the comparison below
      // still runs.
      optest::run(st);
      const std::string d = scene_difference();
      ASSERT_EQ(d, "") << "script " << script << " after:\n" << log;
    }
  }
}

}  // namespace
