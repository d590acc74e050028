// The sprite compositor: after every step of random sprite scripts the
// screen equals the scene composed from scratch (a per-pixel model of the
// copy rules); moves, fades, animations, ordering, the tick's timing and the
// error texts as a script sees them.
#include "graphics/sprite_compose.h"

#include "gfx_fixture.h"

using namespace gfx;

namespace {

// A screen whose size is not a multiple of 16: the last cells reach the edge.
constexpr int W = 70, H = 50;

// The compositor is checked in two ways: random scripts are compared with a slow per-pixel model,
// and small tests fix the values of single calls. The fixture builds a background page larger than
// the screen and a set of data pages, each taking a different drawing path. model_screen starts
// from the background and passes the sprites in compose_at order to model_pixel, and the result
// must equal a snapshot of the screen page. Time comes from the fixture's own clock, which tick
// advances, so results do not depend on real time. Pages and sprites are global state, so they are
// set up afresh for each test.
struct SpriteTest : GfxFixture {
  void SetUp() override {
    GfxFixture::SetUp();
    display_set_screen_size(W, H);
    page_system_init();
    sprite_compose_reset();
    // The page is 20 larger than the screen each way. With the origin at (7, 5) the last screen
    // pixel (69, 49) reads background (76, 54), which is still inside.
    page_create(PAGE_BACKGROUND, W + 20, H + 20, 1);
    noise(PAGE_BACKGROUND, 100);
    grp_bg_origin(7, 5);
    // 20: 24-bit plain; 21: 24-bit with multiply page 22; 23: 8-bit keyed;
    // 24: 8-bit with multiply page 25; 26: 8-bit plain; 27: 24-bit with a
    // key colour only (draws nothing).
    page_create(20, 48, 30, 1);
    page_create(21, 40, 36, 1);
    page_create(22, 40, 30, 0);   // smaller than its picture
    page_create(23, 30, 20, 0);
    page_create(24, 25, 25, 0);
    page_create(25, 25, 25, 0);
    page_create(26, 33, 17, 0);
    page_create(27, 20, 20, 1);
    // Pages 22 and 25 are left out because they hold multiply levels, which are filled below.
    for (int p : {20, 21, 23, 24, 26, 27}) noise(p, p);
    levels(22, 1);
    levels(25, 2);
    page_set_antidata(21, 22);
    page_set_antidata(24, 25);
    // The key is built from the index stored at pixel (0, 0), so page 23 is certain to contain its
    // transparent colour. The next line does the same with pixel (1, 0) for the half-transparent
    // one.
    page_set_transparencyi(23, 0x01000000 + *px(23, 0, 0));
    page_set_halftransparencyi(23, 0x01000000 + *px(23, 1, 0), 0x305070, 40);
    page_set_halftransparencyi(27, 0x123456, 0, 50);
    // Any message left by the set-up calls is dropped, so a test sees only its own errors.
    gfx_clear_last_error();
    // Without sprites the model is the bare background, so the screen has to start out as that.
    restore_background(PAGE_SCREEN, GRect{0, 0, W, H});
  }
  void TearDown() override {
    // Sprites refer to pages by number, so they go before the base fixture takes down what they
    // draw from.
    sprite_compose_reset();
    GfxFixture::TearDown();
  }
  // Multiply levels with runs of 0 and 255, as real pictures have.
  static void levels(int page, uint32_t seed) {
    std::mt19937 rng(seed);
    VideoBuffer* vb = page_buffer(page);
    for (int y = 0; y < vb->height; y++)
      for (int x = 0; x < vb->width; x++) {
        // Of ten values, four give 0, four give 255 and two draw a second random byte, so the two
        // special levels and the blended ones all occur often.
        uint32_t r = rng() % 10;
        vb_row(vb, y)[x] = r < 4 ? 0 : r < 8 ? 255 : uint8_t(rng());
      }
  }
  // Tests that start animations pass this same value, so that durations count from the moment of
  // the call.
  uint32_t now = 1000;
  // Passing a mark also forces the tick. An unforced tick that comes too soon does nothing and
  // leaves out untouched, although the clock has still moved on.
  void tick(int advance, const GRect* mark = nullptr, TickResult* out = nullptr) {
    now += uint32_t(advance);
    TickResult local;
    // The end call belongs to a successful begin; after a refused begin there is no open tick to
    // end.
    if (compose_tick_begin(now, mark != nullptr)) compose_tick_end(now, mark, out ? out : &local);
  }
};

// ---- The scene composed from scratch, pixel by pixel ----

void model_pixel(const Sprite& sp, int X, int Y, uint8_t* d) {
  const Page* pg = find_page(sp.page);
  const VideoBuffer* s = page_buffer(sp.page);
  // Screen to data page: with sp.x = 10 and src_x = 5, screen column 12 reads data column 7.
  const int sx = sp.src_x + X - sp.x, sy = sp.src_y + Y - sp.y;
  // A sprite's rectangle may reach past its data page, and the pixels there draw nothing.
  if (sx < 0 || sy < 0 || sx >= s->width || sy >= s->height) return;
  const uint8_t* sv;
  uint8_t pal[3];
  if (s->is_8bit) {
    // Palette entries take 4 bytes, of which the first three are the colour in the page's byte
    // order. Copying them lets the rules below treat both depths alike through sv.
    const uint8_t* e = s->palette + 4 * vb_row(s, sy)[sx];
    pal[0] = e[0]; pal[1] = e[1]; pal[2] = e[2];
    sv = pal;
  } else {
    sv = vb_row(s, sy) + 3 * sx;
  }
  if (!pg->has_attributes) {
    if (sp.level <= 0) {
      memcpy(d, sv, 3);
    } else if (!s->is_8bit) {
      // The fade level 0..255 is scaled to 0..256 so that the division becomes a shift: level 200
      // gives 200 * 256 / 255 = 200, and the source gets the remaining 56.
      const int c = std::clamp(sp.level * 256 / 255, 0, 256);
      for (int k = 0; k < 3; k++) d[k] = uint8_t((sv[k] * (256 - c) + d[k] * c) >> 8);
    } else {
      // The 8-bit path divides each product separately and so rounds differently. At level 100
      // with both values 1 it gives 100 / 255 + 155 / 255 = 0, where the 24-bit path gives (156 +
      // 100) >> 8 = 1. The two must not be merged.
      const int a = 255 - sp.level;
      for (int k = 0; k < 3; k++) d[k] = uint8_t(d[k] * (255 - a) / 255 + sv[k] * a / 255);
    }
    return;
  }
  // A multiply page is tested before any key colour, so a page that has both follows its levels.
  if (pg->multiply_page != -1) {
    const VideoBuffer* m = page_buffer(pg->multiply_page);
    // Page 22 has 30 rows and its picture 36: the rows beyond the levels are not drawn.
    if (sx >= m->width || sy >= m->height) return;
    // b is the share of the destination that is kept, out of 256; at 0 the source replaces it
    // exactly.
    int b = vb_row(m, sy)[sx];
    const int e = std::max(sp.level, 0);
    if (e == 0) {
      if (b == 255) return;
    } else {
      // Fading adds to the level, and a sum above 255 hides the pixel. The two depths differ by
      // one: level 200 with fade 55 gives 255 on an 8-bit page and is still blended, but 256 on a
      // 24-bit page and is skipped.
      b += s->is_8bit ? std::min(e, 254) : std::min(e + 1, 255);
      if (b > 255) return;
    }
    for (int k = 0; k < 3; k++) d[k] = uint8_t((b * d[k] + (256 - b) * sv[k]) >> 8);
    return;
  }
  if (!s->is_8bit) return;
  const int idx = vb_row(s, sy)[sx];
  const int t = nearest_palette_index(s->palette, pg->transparent);
  // Without a half key this is the same index as t, and since t is tested first, the
  // half-transparent rule then never applies.
  const int hk = nearest_palette_index(s->palette, pg->half_key == -1 ? pg->transparent : pg->half_key);
  if (idx == t) return;
  if (idx == hk) {
    // Shares in 16-bit fixed point, both rounded down. For 40 percent keep is 26214 and mix 39321,
    // so a destination of 100 with tint 0x30 gives (2621400 + 1887408) >> 16 = 68.
    const int64_t keep = int64_t(pg->half_percent) * 65536 / 100, mix = (100 - int64_t(pg->half_percent)) * 65536 / 100;
    // The highest tint byte goes to the first byte of the pixel.
    const int tint[3] = {(pg->half_tint >> 16) & 0xFF, (pg->half_tint >> 8) & 0xFF, pg->half_tint & 0xFF};
    for (int k = 0; k < 3; k++) d[k] = uint8_t((keep * d[k] + mix * tint[k]) >> 16);
    return;
  }
  memcpy(d, sv, 3);
}

std::vector<uint8_t> model_screen() {
  const VideoBuffer* scr = page_buffer(PAGE_SCREEN);
  const VideoBuffer* bg = page_buffer(PAGE_BACKGROUND);
  const Page* bgp = find_page(PAGE_BACKGROUND);
  // Laid out with the screen's own stride so that it can be compared with a snapshot as a whole;
  // bytes past the last column stay 0.
  std::vector<uint8_t> out(size_t(scr->stride) * scr->height, 0);
  for (int Y = 0; Y < scr->height; Y++)
    for (int X = 0; X < scr->width; X++) {
      uint8_t* d = out.data() + size_t(Y) * scr->stride + 3 * X;
      memcpy(d, vb_row(bg, Y + bgp->origin_y) + 3 * (X + bgp->origin_x), 3);
      // Later entries are drawn over earlier ones, so position in the table is the stacking order.
      for (int i = 0; i < compose_count(); i++) {
        const Sprite& sp = *compose_at(i);
        // shown is a count and not a flag, so the sprite is drawn only at exactly 1. Level 255 is
        // fully faded and draws nothing.
        if (sp.shown != 1 || sp.level >= 255) continue;
        if (X < sp.x || Y < sp.y || X >= sp.x + sp.w || Y >= sp.y + sp.h) continue;
        model_pixel(sp, X, Y, d);
      }
    }
  return out;
}

// First differing pixel, for the failure message.
std::string first_difference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  // Bytes beyond the visible 3 * W of a row are not reported, so a difference found only there
  // gives an empty text.
  const int stride = page_buffer(PAGE_SCREEN)->stride;
  for (size_t i = 0; i < got.size(); i++)
    if (got[i] != want[i] && int(i % stride) < 3 * W)
      return "pixel " + std::to_string(i % stride / 3) + "," + std::to_string(i / stride);
  return "";
}

}  // namespace

// Random sprite scripts: creation over every kind of data page, on/off
// counts, moves (instant and timed, overlapping), fades, priorities,
// animations, data-page changes, re-creation and release, with ticks at
// random times; after every step the screen is the scene from scratch.
TEST_F(SpriteTest, RecompositionEqualsTheSceneFromScratch) {
  // The fixed seed makes a failing script repeat, so the script and step in the message can be
  // reached again.
  std::mt19937 rng(2024);
  const int pages[] = {20, 21, 23, 24, 26, 27};
  // Both ends are included: rnd(1, 9) takes rng() % 9, which is 0..8, and adds 1. hi must not be
  // below lo.
  auto rnd = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
  for (int script = 0; script < 30; script++) {
    // Clearing the sprite table does not by itself guarantee a clean screen, so the background is
    // drawn again before the first comparison.
    sprite_compose_reset();
    restore_background(PAGE_SCREEN, GRect{0, 0, W, H});
    std::string log;
    for (int step = 0; step < 120; step++) {
      // Nine numbers over 120 steps make calls hit both existing and absent sprites. Operations 13
      // to 15 fall to the default case, so ticks are the most frequent single kind.
      const int n = rnd(1, 9), op = rnd(0, 15);
      switch (op) {
        case 0: case 1: {
          const int p = pages[rnd(0, 5)];
          const VideoBuffer* vb = page_buffer(p);
          // A quarter of the sizes are -1, meaning up to the page's edge. Others may be up to 5
          // wider than the page, which exercises the clipping.
          const int w = rng() % 4 == 0 ? -1 : rnd(1, vb->width + 5), h = rng() % 4 == 0 ? -1 : rnd(1, vb->height);
          compose_create(n, p, rnd(0, 8), rnd(0, 8), w, h);
          // A new sprite stands outside the screen and would not be visible, so half of them are
          // moved at once.
          if (rng() % 2) compose_move(n, rnd(-20, W), rnd(-20, H), 0);
          break;
        }
        case 2: compose_release(n); break;
        case 3: compose_off(rng() % 5 == 0 ? -1 : n); break;
        case 4: compose_on(rng() % 5 == 0 ? -1 : n); break;
        // A third of the moves are instant; the rest include zero and negative durations down to
        // -5.
        case 5: case 6: compose_move(n, rnd(-30, W), rnd(-30, H), rng() % 3 == 0 ? 0 : rnd(-5, 300)); break;
        case 7: compose_fade(n, rnd(-20, 300), rng() % 3 == 0 ? 0 : rnd(1, 200)); break;
        case 8: compose_priority_above(n, rng() % 3 == 0 ? -1 : rnd(1, 9)); break;
        case 9: compose_priority_below(n, rng() % 3 == 0 ? -1 : rnd(1, 9)); break;
        case 10: {
          AnimItem items[6];
          const int k = rnd(1, 5);
          for (int i = 0; i < k; i++)
            items[i] = AnimItem{int16_t(rng() % 5 == 0 ? SPRITE_FRAME_BASE : rnd(0, 7)), rnd(0, 60)};
          // The loop marker follows the k frames and is counted in the k + 1 passed below; with k
          // at most 5 it still fits the six items.
          items[k] = AnimItem{int16_t(SPRITE_FRAME_LOOP), 0};
          if (rng() % 2) compose_animate(n, items, k + 1, now);
          else compose_animate_from(n, items, k + 1, rnd(0, k - 1), rng() % 2, now);
          break;
        }
        case 11: {
          // New pixels in a data page, announced as a page change.
          const int p = pages[rnd(0, 4)];
          VideoBuffer* vb = page_buffer(p);
          // The start lies inside the page, so after clamping the width and height are still at
          // least 1.
          GRect r{rnd(0, vb->width - 1), rnd(0, vb->height - 1), rnd(1, 12), rnd(1, 12)};
          r.w = std::min(r.w, vb->width - r.x);
          r.h = std::min(r.h, vb->height - r.y);
          const int bpp = vb->is_8bit ? 1 : 3;
          for (int y = r.y; y < r.y + r.h; y++)
            for (int x = 0; x < r.w * bpp; x++) vb_row(vb, y)[r.x * bpp + x] = uint8_t(rng());
          // The notice comes after the pixels are written and covers all of them; a sprite redrawn
          // earlier would show the old data.
          compose_notify_page_change(p, r);
          break;
        }
        case 12: {
          // The rectangle may begin off the screen or be empty, and the screen must come out right
          // all the same.
          GRect r{rnd(-10, W), rnd(-10, H), rnd(0, 40), rnd(0, 30)};
          compose_recompose(PAGE_SCREEN, &r, true);
          break;
        }
        default: {
          GRect r{rnd(0, W), rnd(0, H), rnd(1, 30), rnd(1, 30)};
          tick(rnd(0, 60), rng() % 4 == 0 ? &r : nullptr);
          break;
        }
      }
      log += std::to_string(op) + ":" + std::to_string(n) + " ";
      // The model reads the compositor's own sprite records, so this proves the drawing and not
      // the positions, levels or order themselves; the tests further down fix those.
      const std::vector<uint8_t> want = model_screen(), got = snapshot(PAGE_SCREEN);
      ASSERT_TRUE(got == want) << "script " << script << " step " << step << " " << first_difference(got, want)
                               << "\n" << log;
    }
  }
}

TEST_F(SpriteTest, NewSpriteIsOutsideUntilMoved) {
  ASSERT_TRUE(compose_create(5, 20, 0, 0, 10, 8));
  const Sprite* sp = compose_find(5);
  EXPECT_EQ(sp->x, W);
  EXPECT_EQ(sp->y, H);
  EXPECT_EQ(compose_check(5), 1);
  compose_move(5, 3, 4, 0);
  // 30 bytes are the sprite's first row: 10 pixels of 3 bytes.
  EXPECT_EQ(memcmp(px(PAGE_SCREEN, 3, 4), px(20, 0, 0), 30), 0);
  // w, h = -1 reach the data page's edges.
  compose_create(6, 20, 8, 10, -1, -1);
  // Page 20 is 48 by 30, so from (8, 10) there remain 40 columns and 20 rows.
  EXPECT_EQ(compose_find(6)->w, 40);
  EXPECT_EQ(compose_find(6)->h, 20);
}

TEST_F(SpriteTest, ShownCounts) {
  compose_create(5, 20, 0, 0, 10, 8);
  // The count goes 1, 0, -1 and back to 0, so one compose_on after two compose_off calls leaves
  // the sprite hidden.
  compose_off(5);
  compose_off(5);
  compose_on(5);
  EXPECT_EQ(compose_find(5)->shown, 0);
  // The check tells three states apart: 0 for no such sprite, 1 for shown, 2 for existing but
  // hidden.
  EXPECT_EQ(compose_check(5), 2);
  compose_on(5);
  EXPECT_EQ(compose_check(5), 1);
  EXPECT_EQ(compose_check(77), 0);
}

TEST_F(SpriteTest, TimedMoveEndsWithItsCallbackOnce) {
  compose_create(5, 20, 0, 0, 10, 8);
  compose_move(5, 0, 0, 0);
  // 1000 ms at effect speed 50 comes in as 500 ms.
  compose_move(5, 40, 20, 500);
  EXPECT_EQ(compose_set_callback(5, "$on_end"), 0);   // a move runs: called at its end
  EXPECT_TRUE(compose_moving(5));
  EXPECT_TRUE(compose_moving(-1));
  EXPECT_TRUE(compose_active());
  compose_off(5);
  EXPECT_FALSE(compose_active());   // a hidden sprite's move waits
  compose_on(5);
  tick(20);   // first tick: the move starts now
  EXPECT_EQ(compose_find(5)->x, 0);
  // Half of the 500 ms has passed since the first tick, so x = 40 * 250 / 500 = 20 and y = 10.
  tick(250);
  EXPECT_EQ(compose_find(5)->x, 20);
  EXPECT_EQ(compose_find(5)->y, 10);
  TickResult res;
  // 499 ms in total, one short of the end, so no arrival may be reported yet.
  tick(249, nullptr, &res);
  EXPECT_TRUE(res.arrivals.empty());
  // At 519 ms the move is overdue; the position must be the target itself and not run past it.
  tick(20, nullptr, &res);
  ASSERT_EQ(res.arrivals.size(), 1u);
  EXPECT_EQ(res.arrivals[0].number, 5);
  EXPECT_EQ(res.arrivals[0].x, 40);
  EXPECT_EQ(res.arrivals[0].y, 20);
  EXPECT_EQ(res.arrivals[0].callback, "$on_end");
  EXPECT_FALSE(compose_moving(5));
  EXPECT_FALSE(compose_active());
  // res still holds the arrival from before, so the tick has to replace its contents as well as
  // report nothing new.
  tick(20, nullptr, &res);
  EXPECT_TRUE(res.arrivals.empty());
  // Not moving: the caller calls it at once.
  EXPECT_EQ(compose_set_callback(5, "$now"), 1);
  EXPECT_EQ(compose_set_callback(5, ""), 0);
  // A new move clears the callback.
  compose_set_callback(5, "$x");
  compose_move(5, 0, 0, 0);
  EXPECT_STREQ(compose_find(5)->callback, "");
}

TEST_F(SpriteTest, MoveStartingAtClockZero) {
  compose_create(5, 20, 0, 0, 10, 8);
  compose_move(5, 0, 0, 0);
  compose_move(5, 30, 0, 100);
  // Time 0 is a valid start. If 0 were read as "not started", the tick at 50 would begin the move
  // again and x would stay 0.
  now = 0;
  // Forced, because the clock has been set back and the minimum interval should play no part.
  compose_tick_begin(0, true);
  compose_tick_end(0, nullptr, nullptr);
  // x = 30 * 50 / 100 = 15.
  tick(50);
  EXPECT_EQ(compose_find(5)->x, 15);
  tick(60);
  EXPECT_EQ(compose_find(5)->x, 30);
  EXPECT_EQ(compose_find(5)->moving, 0);
}

TEST_F(SpriteTest, FadeAndLevels) {
  compose_create(5, 20, 0, 0, 10, 8);
  compose_fade(5, 200, 100);
  tick(20);
  // Like a move, the fade starts with its first tick: 50 of 100 ms gives 200 * 50 / 100 = 100, and
  // the overdue tick below stops at 200.
  tick(50);
  EXPECT_EQ(compose_find(5)->level, 100);
  tick(60);
  EXPECT_EQ(compose_find(5)->level, 200);
  EXPECT_EQ(compose_find(5)->fading, 0);
  // A page with a key colour and no multiply page cannot fade.
  compose_create(6, 23, 0, 0, 5, 5);
  EXPECT_FALSE(compose_fade(6, 100, 0));
  EXPECT_EQ(last_error(), sj("sprite_tl_set : AntiPage付きか、透明色無しのページしか指定出来ません"));
}

TEST_F(SpriteTest, AnimationWalksTheGrid) {
  // Page 20 is 48 wide: three cells of 16 per row.
  compose_create(5, 20, 0, 0, 16, 10);
  // With three cells per row, frame 3 is column 0 of row 1 and frame 5 is column 2 of row 1.
  const AnimItem items[] = {{3, 100}, {5, 100}, {int16_t(SPRITE_FRAME_LOOP), 0}};
  ASSERT_TRUE(compose_animate(5, items, 3, now));
  const Sprite* sp = compose_find(5);
  auto cell = [&] { return std::to_string(sp->src_x / 16) + "," + std::to_string(sp->src_y / 10); };
  // The first item shows as soon as the animation is defined, without a tick.
  EXPECT_EQ(cell(), "0,1");
  std::string seen;
  for (int i = 0; i < 4; i++) {
    // Two ticks of 50 ms make up one item's 100 ms, so the cell changes once per pass.
    tick(50);
    tick(50);
    seen += cell() + " ";
  }
  EXPECT_EQ(seen, "2,1 0,1 2,1 0,1 ");
  // -9998 returns to the position given at creation.
  compose_create(6, 20, 5, 7, 16, 10);
  const AnimItem back[] = {{1, 10}, {int16_t(SPRITE_FRAME_BASE), 10}, {int16_t(SPRITE_FRAME_LOOP), 0}};
  compose_animate(6, back, 3, now);
  EXPECT_EQ(compose_find(6)->src_x, 16);
  // Both 10 ms items would have run out after 20 ms, but a late tick moves on by a single item, so
  // the base position shows.
  tick(20);
  EXPECT_EQ(compose_find(6)->src_x, 5);
  EXPECT_EQ(compose_find(6)->src_y, 7);
}

TEST_F(SpriteTest, LipSyncItems) {
  AnimItem items[SPRITE_ANIM_ITEMS];
  int start = -1;
  const int lv[] = {2, 0, 1, -1};
  // Levels 2, 0, 1 choose frames 12, 10, 11, and -1 ends the list. A closing frame 10, the held
  // frame 13 and the loop marker follow, which makes six items, and start points at the held one.
  ASSERT_EQ(compose_lipsync_items(lv, 10, 11, 12, 13, items, &start), 6);
  const int frames[] = {12, 10, 11, 10, 13, SPRITE_FRAME_LOOP};
  for (int i = 0; i < 6; i++) EXPECT_EQ(items[i].frame, frames[i]) << i;
  EXPECT_EQ(items[3].duration, 125);
  EXPECT_EQ(start, 4);
  EXPECT_EQ(items[4].duration, SPRITE_HOLD_MS);
  // Without a held frame the closing frame 10 takes that place, so there is one item fewer and
  // start is 3.
  ASSERT_EQ(compose_lipsync_items(lv, 10, 11, 12, -1, items, &start), 5);
  EXPECT_EQ(start, 3);
  EXPECT_EQ(items[3].frame, 10);
  const int empty[] = {-1};
  EXPECT_EQ(compose_lipsync_items(empty, 1, 2, 3, 4, items, &start), 0);
  // Long voices keep 125 (sync) or 126 level items.
  std::vector<int> many(200, 1);
  many.push_back(-1);
  // 125 levels plus the closing frame, the held frame and the loop marker make 128; without the
  // held frame 126 levels fit.
  EXPECT_EQ(compose_lipsync_items(many.data(), 1, 2, 3, 4, items, &start), 128);
  EXPECT_EQ(compose_lipsync_items(many.data(), 1, 2, 3, -1, items, &start), 128);
  // Started at the held item, one step shows item 0 at once; then 125 ms each.
  compose_create(5, 20, 0, 0, 16, 10);
  // The items are rebuilt with frames 0 to 3, which exist as 16-wide cells on page 20; frame 2
  // begins at column 32.
  compose_lipsync_items(lv, 0, 1, 2, 3, items, &start);
  compose_animate_from(5, items, 6, start, true, now);
  EXPECT_EQ(compose_find(5)->src_x, 32);   // frame 2
  EXPECT_EQ(compose_find(5)->anchored, 1);
  tick(125);
  EXPECT_EQ(compose_find(5)->src_x, 0);    // frame 0
}

TEST_F(SpriteTest, Priorities) {
  for (int n : {1, 2, 3, 4}) compose_create(n, 20, 0, 0, 4, 4);
  auto order = [] {
    std::string s;
    for (int i = 0; i < compose_count(); i++) s += std::to_string(compose_at(i)->number);
    return s;
  };
  // Each case works on the order left by the one before, so their sequence matters. Taking 2 out
  // of 2341 and putting it after 4 gives 3421. A partner of -1 means the very top or bottom, and a
  // sprite set against itself stays put.
  struct Case { bool above; int n, m; const char* want; } cases[] = {
      {true, 1, -1, "2341"}, {true, 2, 4, "3421"}, {false, 1, 3, "1342"},
      {false, 2, -1, "2134"}, {false, 3, 3, "2134"}, {true, 4, 2, "2413"},
  };
  for (auto& c : cases) {
    EXPECT_TRUE(c.above ? compose_priority_above(c.n, c.m) : compose_priority_below(c.n, c.m));
    EXPECT_EQ(order(), c.want) << c.n << (c.above ? " above " : " below ") << c.m;
  }
  EXPECT_FALSE(compose_priority_above(9, 1));
  EXPECT_EQ(last_error(), sj("sprite_priority_set: スプライトが有りません"));
  // Sprite 1 exists but its partner 9 does not, which is refused too.
  EXPECT_FALSE(compose_priority_below(1, 9));
  // Release shifts the later records down.
  compose_release(4);
  EXPECT_EQ(order(), "213");
}

TEST_F(SpriteTest, ErrorTexts) {
  compose_create(5, 20, 0, 0, 4, 4);
  // Lambdas without captures convert to plain function pointers. Starting at column 48 of the
  // 48-wide page, width -1 leaves 0 columns, hence the size error. compose_set_callback returns an
  // int, so comparing with 0 turns its failure into false like the others.
  struct Case { bool (*call)(); const char* text; } cases[] = {
      {[] { return compose_create(1, 99, 0, 0, 4, 4); }, "sprite_create : データのページが有りません"},
      {[] { return compose_create(0, 20, 0, 0, 4, 4); }, "sprite_create:ページ０を作成してます！"},
      {[] { return compose_create(1, 20, 0, 0, 0, 4); }, "sprite_create : 大きさが０のスプライトは作成できません"},
      {[] { return compose_create(1, 20, 48, 0, -1, 4); }, "sprite_create : 大きさが０のスプライトは作成できません"},
      {[] { return compose_release(0); }, "sprite_release:ページ０を開放してます！"},
      {[] { return compose_off(9); }, "sprite_off : 不正な番号"},
      {[] { return compose_on(9); }, "sprite_on : 不正な番号"},
      {[] { return compose_move(9, 0, 0, 0); }, "sprite_sprite_move : データのページが有りません"},
      {[] { return compose_fade(9, 0, 0); }, "sprite_tl_set : データのページが有りません"},
      {[] { return compose_animate(9, nullptr, 0, 0); }, "sprite_animate_define : データのページが有りません"},
      {[] { return compose_set_callback(9, "$f") >= 0; }, "sprite_set_callback(9):スプライトが有りません"},
      {[] { int x, y; return compose_get_pos(9, &x, &y); }, "sprite_get_pos: データのページが有りません"},
  };
  for (auto& c : cases) {
    // Cleared for each case, so a call that sets no text cannot pass on the previous one's.
    gfx_clear_last_error();
    EXPECT_FALSE(c.call()) << c.text;
    EXPECT_EQ(last_error(), sj(c.text));
  }
  gfx_clear_last_error();
  EXPECT_TRUE(compose_release(9));   // a nonexistent sprite is no error
  EXPECT_EQ(last_error(), "");
}

TEST_F(SpriteTest, FullTable) {
  for (int n = 1; n <= SPRITE_MAX; n++) ASSERT_TRUE(compose_create(n, 20, 0, 0, 2, 2));
  EXPECT_TRUE(compose_create(7, 20, 1, 1, 2, 2));   // re-creating needs no free record
  // What is exhausted here is the records, as the expected text says.
  EXPECT_FALSE(compose_create(SPRITE_MAX + 1, 20, 0, 0, 2, 2));
  EXPECT_EQ(last_error(), sj("sprite_create : スプライトエリアに空きが有りません"));
  // The number returned begins a run of at least 16 unused ones, even while the table is full.
  const int f = compose_free_number();
  for (int i = 0; i < 16; i++) EXPECT_EQ(compose_check(f + i), 0);
}

TEST_F(SpriteTest, ReleasedDataPageDropsTheSprite) {
  compose_create(5, 26, 0, 0, 10, 10);
  compose_create(6, 20, 0, 0, 10, 10);
  compose_move(5, 0, 0, 0);
  // The page goes while sprite 5 still uses it; the recomposition below, whose rectangle covers
  // the sprite, is where this is noticed and the record dropped. Sprite 6 must survive it.
  release_page(26);
  GRect r{0, 0, 20, 20};
  compose_recompose(PAGE_SCREEN, &r, true);
  EXPECT_EQ(compose_check(5), 0);
  EXPECT_EQ(compose_count(), 1);
  EXPECT_EQ(last_error(), sj("SPRITE : データページが存在しません\n\t\t\t\t\tスプライトより先にページを開放していませんか？"));
}

TEST_F(SpriteTest, TickTimingMarksAndCallbacks) {
  compose_create(5, 20, 0, 0, 10, 8);
  compose_move(5, 0, 0, 0);
  ASSERT_TRUE(compose_tick_begin(now, false));
  EXPECT_FALSE(compose_tick_begin(now + 50, true));   // no re-entry
  // While the draw callbacks run, recomposition only marks cells.
  set24(PAGE_SCREEN, 60, 45, 1, 2, 3);
  GRect corner{60, 45, 10, 5};
  // False means the work was put off: the marker must still be there, and the end of the tick
  // repairs the corner.
  EXPECT_FALSE(compose_recompose(PAGE_SCREEN, &corner, true));
  EXPECT_EQ(px(PAGE_SCREEN, 60, 45)[0], 1);
  TickResult res;
  compose_tick_end(now, nullptr, &res);
  // The corner cell reaches the screen's edge (70 = 4 * 16 + 6).
  ASSERT_EQ(res.changed.size(), 1u);
  // The marked area crosses the cell boundary at column 64, yet it comes back as one rectangle
  // with its exact bounds, not widened to whole cells.
  EXPECT_EQ(res.changed[0].x, 60);
  EXPECT_EQ(res.changed[0].w, 10);
  EXPECT_EQ(res.changed[0].y, 45);
  EXPECT_EQ(res.changed[0].h, 5);
  EXPECT_EQ(memcmp(px(PAGE_SCREEN, 69, 49), px(PAGE_BACKGROUND, 76, 54), 3), 0);
  // 11 ms is too soon, 12 is not; forced always runs.
  const uint32_t t = compose_tick_count();
  EXPECT_FALSE(compose_tick_begin(now + 11, false));
  EXPECT_TRUE(compose_tick_begin(now + 12, false));
  compose_tick_end(now + 12, nullptr, nullptr);
  EXPECT_TRUE(compose_tick_begin(now + 12, true));
  compose_tick_end(now + 12, nullptr, nullptr);
  // Refused begins are not counted, only the two ticks that ran.
  EXPECT_EQ(compose_tick_count(), t + 2);
  // A move marks the cells of its old and new rectangle only.
  now += 100;
  compose_move(5, 40, 0, 100);
  tick(20);
  tick(50, nullptr, &res);
  ASSERT_FALSE(res.changed.empty());
  // The sprite moves along rows 0 to 7, so no changed rectangle may start as low as row 12.
  for (const GRect& r : res.changed) EXPECT_LT(r.y, 12) << r.x << "," << r.y;
}

TEST_F(SpriteTest, UpdateBracketHoldsRecomposition) {
  compose_create(5, 20, 0, 0, 10, 8);
  grp_update_begin();
  compose_move(5, 0, 0, 0);
  // Inside the bracket the move is recorded but not drawn, so the screen still shows background,
  // which differs from the sprite's noise.
  EXPECT_EQ(memcmp(px(PAGE_SCREEN, 0, 0), px(20, 0, 0), 3) == 0, false);
  grp_update_end();
  GRect r{0, 0, 10, 8};
  // The recomposition is asked for explicitly, so the check does not depend on whether closing the
  // bracket draws anything itself.
  compose_recompose(PAGE_SCREEN, &r, true);
  EXPECT_EQ(memcmp(px(PAGE_SCREEN, 0, 0), px(20, 0, 0), 30), 0);
}

TEST_F(SpriteTest, DrawCallbackTable) {
  // One char more than the longest stored name, for the terminator.
  char names[SPRITE_DRAW_CALLBACKS][SPRITE_DRAW_CALLBACK_CHARS + 1];
  for (int i = 0; i < SPRITE_DRAW_CALLBACKS; i++)
    ASSERT_TRUE(compose_draw_callback_add(("$cb" + std::to_string(i)).c_str()));
  EXPECT_TRUE(compose_draw_callback_add("$cb3"));   // the same name again replaces it
  EXPECT_FALSE(compose_draw_callback_add("$more"));
  EXPECT_EQ(last_error(), sj("sprite_draw_callback : コールバックの使用数が多すぎます。"));
  compose_draw_callback_remove("$cb0");
  // One of the 16 names is gone, and the list comes back without a gap: its first entry is now the
  // second callback.
  EXPECT_EQ(compose_draw_callback_names(names), 15);
  EXPECT_STREQ(names[0], "$cb1");
  // The new name takes the freed first slot, so it is listed at 0, cut to the permitted length.
  EXPECT_TRUE(compose_draw_callback_add("$a_name_longer_than_twenty_seven"));
  compose_draw_callback_names(names);
  EXPECT_EQ(strlen(names[0]), size_t(SPRITE_DRAW_CALLBACK_CHARS));
}

TEST_F(SpriteTest, CompositionOntoAnotherPage) {
  // grp_black_out draws the sprites onto page 1 without a background.
  compose_create(5, 20, 0, 0, 10, 8);
  compose_move(5, 2, 2, 0);
  page_fill(PAGE_TRANSITION, 0);
  // A null rectangle stands for the whole page, and false leaves out the background, so the black
  // fill around the sprite remains.
  EXPECT_TRUE(compose_recompose(PAGE_TRANSITION, nullptr, false));
  EXPECT_EQ(memcmp(px(PAGE_TRANSITION, 2, 2), px(20, 0, 0), 30), 0);
  EXPECT_EQ(px(PAGE_TRANSITION, 0, 0)[0], 0);
  compose_off(5);
  page_fill(PAGE_TRANSITION, 0);
  // The result tells whether any sprite was drawn; with the only one hidden it is false.
  EXPECT_FALSE(compose_recompose(PAGE_TRANSITION, nullptr, false));
}
