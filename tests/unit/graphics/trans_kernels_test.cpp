// Transition kernels on raw surfaces: every pattern brings the whole new
// picture, chosen steps against a model of the pattern, the timed effects
// against their per-byte formulas, and the fast rows against the references.
#include "graphics/trans_kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace gfx;

namespace {

// A surface that owns its pixels (rows padded to 4 bytes, plus slack).
struct Img {
  std::vector<uint8_t> mem;
  std::vector<uint8_t> pal;
  // Points into mem and pal, so it is valid only while those vectors keep their storage.
  Surface s;
  // The pitch rounds up to a multiple of 4: 13 pixels of 3 bytes take 39 bytes and get 40. Only
  // 8-bit images have a palette, 256 entries of 4 bytes.
  Img(int w, int h, int bpp) : mem(size_t((w * bpp + 3) & ~3) * h + 16), pal(bpp == 1 ? 1024 : 0) {
    s = Surface{mem.data(), (w * bpp + 3) & ~3, w, h, bpp, bpp == 1 ? pal.data() : nullptr};
  }
  // The copied surface still points at the other image's vectors, so both pointers are aimed at
  // the new ones. Without this, a saved picture would change along with the original.
  Img(const Img& o) : mem(o.mem), pal(o.pal), s(o.s) {
    s.pixels = mem.data();
    s.palette = pal.empty() ? nullptr : pal.data();
  }
  // A memberwise assignment would leave the surface pointing into the other image, so only copy
  // construction is offered.
  Img& operator=(const Img&) = delete;
  uint8_t* at(int x, int y) { return mem.data() + size_t(y) * s.pitch + size_t(x) * s.bpp; }
  // Padding and slack get noise as well. The fourth byte of each palette entry stays 0.
  void noise(uint32_t seed) {
    std::mt19937 rng(seed);
    for (auto& v : mem) v = uint8_t(rng());
    for (size_t i = 0; i < pal.size(); i++) pal[i] = i % 4 == 3 ? 0 : uint8_t(rng());
  }
  void fill(uint8_t v) { std::fill(mem.begin(), mem.end(), v); }
  // Compares this image's pixel size in both, so the two must have the same depth.
  bool same_pixels(Img& o, int x, int y) { return memcmp(at(x, y), o.at(x, y), s.bpp) == 0; }
  // Compares row by row to leave the padding out, which differs between two noisy images even when
  // their pictures agree. The other image must be at least as large.
  bool equals(Img& o) {
    for (int y = 0; y < s.height; y++)
      if (memcmp(at(0, y), o.at(0, y), size_t(s.width) * s.bpp) != 0) return false;
    return true;
  }
};

// Runs steps 0..last of a plan.
void run_steps(const PatternPlan& plan, int last, Img& src, Img& dst) {
  // The order matters: a step adds its own part of the new picture to what the earlier ones left
  // in dst.
  for (int k = 0; k <= last; k++) trans_pattern_render(plan, k, src.s, dst.s, nullptr);
}

}  // namespace

TEST(TransPattern, EveryPatternEndsOnTheNewPicture) {
  // Not a permutation of 0 to 15: 7 comes twice, and 99 and 31 lie above that range.
  const uint32_t rnd[16] = {5, 99, 3, 12, 7, 7, 1, 0, 15, 31, 8, 2, 11, 4, 6, 13};
  struct Size { int w, h; } sizes[] = {{64, 48}, {100, 37}, {13, 200}, {640, 480}};
  // 77 stands for a type beyond the run of 0 to 16; it too must give a plan that completes the
  // picture.
  for (int type : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 77})
    for (int speed : {0, 60, 100, 149})
      for (auto sz : sizes) {
        if (sz.w == 13 && (type == 6 || type == 7)) continue;   // the box is sized for landscape pages
        if (sz.w == 640 && speed != 100) continue;
        Img src(sz.w, sz.h, 3), dst(sz.w, sz.h, 3);
        // The seed never comes to 7 here, so old and new pictures come from different noise and a
        // pixel left untouched shows up.
        src.noise(type * 31 + speed);
        dst.noise(7);
        PatternPlan plan = trans_pattern_plan(type, speed, sz.w, sz.h, rnd);
        ASSERT_GT(plan.steps, 0);
        run_steps(plan, plan.steps - 1, src, dst);
        EXPECT_TRUE(dst.equals(src)) << "type " << type << " speed " << speed << " " << sz.w << "x" << sz.h;
      }
}

TEST(TransPattern, StepsAndWaits) {
  // For types 10 and 11 the count depends on the height: 17 steps at height 0 and one more per 16
  // rows, so 480 rows give 17 + 30 = 47. No row has both a wait and a clock minimum.
  struct Case { int type, speed, h, steps, wait, clock; bool flush; } cases[] = {
      {0, 100, 480, 12, 40, 0, true},   {1, 50, 480, 12, 40, 0, true},
      {2, 100, 480, 16, 30, 0, false},  {3, 100, 480, 16, 30, 0, false},
      {16, 100, 480, 16, 30, 0, false}, {4, 100, 480, 16, 30, 0, false},
      {6, 100, 480, 40, 10, 0, false},  {7, 100, 480, 40, 10, 0, false},
      {10, 100, 480, 47, 15, 0, false}, {11, 100, 480, 47, 15, 0, false},
      {10, 100, 0, 17, 15, 0, false},   // k = 15 .. 271
      {8, 0, 480, 2, 0, 25, false},     {8, 50, 480, 4, 0, 25, false},
      {9, 149, 480, 20, 0, 25, false},  {12, 0, 480, 1, 0, 0, false},
      {13, 50, 480, 2, 0, 25, false},   {12, 100, 480, 4, 0, 25, false},
      {14, 99, 480, 1, 0, 0, false},    {15, 100, 480, 2, 0, 25, false},
  };
  for (auto& c : cases) {
    PatternPlan p = trans_pattern_plan(c.type, c.speed, 640, c.h, nullptr);
    EXPECT_EQ(p.steps, c.steps) << c.type << "/" << c.speed;
    PatternStep s = trans_pattern_step(p, 0);
    EXPECT_EQ(s.wait_base, c.wait) << c.type;
    EXPECT_EQ(s.clock_min, c.clock) << c.type;
    EXPECT_EQ(s.flush, c.flush) << c.type;
  }
  // Dissolves: the skip test runs once a dissolve's passes are done.
  PatternPlan p = trans_pattern_plan(9, 100, 64, 48, nullptr);
  // One letter per step: the 20 passes fall into four dissolves of five, with the test on the last
  // pass of each.
  std::string tests;
  for (int k = 0; k < p.steps; k++) tests += trans_pattern_step(p, k).skip_test ? 'T' : '.';
  EXPECT_EQ(tests, "....T....T....T....T");
  EXPECT_EQ(trans_pattern_plan(-3, 100, 64, 48, nullptr).steps, 0);
}

// Golden steps: which pixels are new after steps 0..k, from the pattern's
// description.
TEST(TransPattern, ChosenStepsMatchTheModel) {
  // Neither side is a multiple of 12, and the height is no multiple of 16, so the blocks and bands
  // at the right and bottom edges are cut short.
  const int W = 64, H = 50;
  // Corners of the 3 by 3 cells in a 12 by 12 block, in the order type 2 fills them: clockwise
  // from the top left, spiralling inwards. Type 3 starts at the last entry, (3, 6). The tables are
  // static so that the lambdas can use them without a capture and still convert to function
  // pointers.
  static const int DX[16] = {0, 3, 6, 9, 9, 9, 9, 6, 3, 0, 0, 0, 3, 6, 6, 3};
  static const int DY[16] = {0, 0, 0, 0, 3, 6, 9, 9, 9, 9, 6, 3, 3, 3, 6, 6};
  struct Case { int type, k; bool (*is_new)(int x, int y, int k); } cases[] = {
      {0, 4, [](int x, int, int k) { return x % 12 <= k; }},
      {1, 2, [](int x, int, int k) { return x % 12 >= 11 - k; }},
      {2, 6, [](int x, int y, int k) {
         // x % 12 / 3 * 3 rounds down to the cell's corner: x = 20 gives 8, then 6. With k = 6 the
         // new cells are the top row and the right column.
         for (int i = 0; i <= k; i++)
           if (x % 12 / 3 * 3 == DX[i] && y % 12 / 3 * 3 == DY[i]) return true;
         return false;
       }},
      {3, 0, [](int x, int y, int) { return x % 12 / 3 * 3 == 3 && y % 12 / 3 * 3 == 6; }},
      {10, 5, [](int, int y, int k) {
         // Step m starts a row at the bottom of band m, and earlier bands fill upwards by one row:
         // after step 0 row 15 is new, step 1 adds rows 31 and 14, step 2 adds 47, 30 and 13.
         // Negative values match no row.
         for (int m = 0; m <= k; m++)
           for (int j = 0; j < 16; j++)
             if (y == 15 + 16 * m - 17 * j) return true;
         return false;
       }},
      {8, 0, [](int x, int y, int) { return (x - y) % 2 == 0; }},   // pixel dissolve, pass 0 of 2
  };
  for (auto& c : cases) {
    Img src(W, H, 3), dst(W, H, 3);
    src.noise(1);
    dst.noise(2);
    Img before = dst;
    PatternPlan plan = trans_pattern_plan(c.type, 0, W, H, nullptr);
    ChangeList ch;
    for (int k = 0; k <= c.k; k++) {
      // Cleared before each step, so the count checked below belongs to the last step alone.
      ch.clear();
      trans_pattern_render(plan, k, src.s, dst.s, &ch);
    }
    EXPECT_GE(ch.count, 1) << "type " << c.type;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        // Pixels the model does not call new must still hold the old picture, so a step that draws
        // too early fails as well.
        Img& want = c.is_new(x, y, c.k) ? src : before;
        ASSERT_TRUE(dst.same_pixels(want, x, y)) << "type " << c.type << " at " << x << "," << y;
      }
  }
}

TEST(TransPattern, GroupDissolveAndPaletteSource) {
  // 37 pixels make four groups of 8 and a short one of 5. The 8-bit source has to go through its
  // palette to reach the 24-bit target.
  Img src(37, 6, 1), dst(37, 6, 3);
  src.noise(3);
  dst.noise(4);
  Img before = dst;
  // Pattern 0x55 (pixels 0, 2, 4, 6 of a group), pass 1 of 2: groups from
  // ((row + 1) mod 2) * 8 every 16 pixels; the last short group too.
  trans_group_dissolve(src.s, dst.s, GRect{0, 0, 37, 6}, 0x55, 2, 1, nullptr);
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 37; x++) {
      // In row 0 groups 1 and 3 are copied, in row 1 groups 0, 2 and the short group 4. Within a
      // group the pattern's bit x % 8 decides.
      const bool copied = (x / 8) % 2 == (y + 1) % 2 && (0x55 >> (x % 8) & 1);
      const uint8_t* want = copied ? src.pal.data() + 4 * *src.at(x, y) : before.at(x, y);
      ASSERT_EQ(memcmp(dst.at(x, y), want, 3), 0) << x << "," << y;
    }
  // 24-bit onto 8-bit copies nothing.
  Img s24(8, 8, 3), d8(8, 8, 1);
  s24.noise(5);
  d8.fill(9);
  ChangeList ch;
  trans_copy(s24.s, d8.s, GRect{0, 0, 8, 8}, &ch);
  EXPECT_EQ(ch.count, 0);
  EXPECT_EQ(*d8.at(3, 3), 9);
}

TEST(TransTiles, GridPartitionsTheRectangle) {
  GRect t[TRANS_TILE_MAX];
  // The cases sit on both sides of the limit: 80 by 80 is split into 64 tiles, while a side of 79
  // keeps the rectangle whole however long the other side is. An empty rectangle gives no tiles.
  struct Case { GRect r; int n; } cases[] = {
      {{0, 0, 80, 80}, 64}, {{5, 7, 641, 479}, 64}, {{0, 0, 79, 400}, 1}, {{3, 3, 400, 79}, 1}, {{0, 0, 0, 5}, 0}};
  for (auto& c : cases) {
    const int n = trans_tile_grid(c.r, t);
    ASSERT_EQ(n, c.n);
    // Counts how many tiles cover each pixel: a 0 would be a gap, a 2 an overlap.
    std::vector<int> hits(size_t(c.r.w) * std::max(c.r.h, 0), 0);
    for (int i = 0; i < n; i++)
      for (int y = t[i].y; y < t[i].y + t[i].h; y++)
        for (int x = t[i].x; x < t[i].x + t[i].w; x++) hits[size_t(y - c.r.y) * c.r.w + (x - c.r.x)]++;
    for (int v : hits) ASSERT_EQ(v, 1);
  }
  // 100 does not divide by 8, so tile edges are rounded down one by one: 0, 12, 25. Tile 1 starts
  // at 12 and is 13 wide, which spreads the remainder without gaps.
  trans_tile_grid(GRect{10, 0, 100, 100}, t);
  EXPECT_EQ(t[1].x, 10 + 100 / 8);
  EXPECT_EQ(t[1].w, 200 / 8 - 100 / 8);
}

TEST(TransTimed, CrossfadeFollowsTheFormulaAndEndsExact) {
  // The first tile is 200 / 8 = 25 pixels wide and 90 / 8 = 11 rows high, the area made identical
  // below.
  const int W = 200, H = 90;
  Img src(W, H, 3), dst(W, H, 3);
  src.noise(11);
  dst.noise(12);
  // Make one tile identical in both: it takes no part.
  for (int y = 0; y < 11; y++) memcpy(dst.at(0, y), src.at(0, y), 3 * 25);
  Img old = dst;
  Crossfade cf;
  ChangeList ch;
  ASSERT_TRUE(trans_crossfade_begin(&cf, src.s, GRect{0, 0, W, H}, dst.s, 0, 0, &ch));
  EXPECT_EQ(cf.tiles, 64);
  EXPECT_FALSE(cf.active[0]);
  // Beginning the effect already reports the 63 tiles that differ.
  EXPECT_EQ(ch.count, 63);
  EXPECT_EQ(trans_timed_level(5120 / 10 - 1, 10, 256), 255);   // rate 10 reaches 256 after 512 ms
  EXPECT_EQ(trans_timed_level(512, 10, 256), 256);
  for (int m : {77, 200, 3}) {   // each level is taken from the start picture, not the last one
    ch.clear();
    trans_crossfade_render(cf, m, src.s, dst.s, &ch);
    EXPECT_EQ(ch.count, 63);
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W * 3; x++) {
        const int o = old.at(0, y)[x], n = src.at(0, y)[x];
        // With old 100, new 200 and level 77 this is (17900 + 15400) >> 8 = 130. In the inactive
        // tile old equals new, so the formula gives the unchanged byte there too.
        ASSERT_EQ(dst.at(0, y)[x], uint8_t((o * (256 - m) + n * m) >> 8)) << m << " " << x << "," << y;
      }
  }
  trans_crossfade_finish(cf, src.s, dst.s, nullptr);
  EXPECT_TRUE(dst.equals(src));
  // An 8-bit source blends its palette colours; an 8-bit target is refused.
  Img s8(20, 20, 1), d24(30, 30, 3);
  s8.noise(13);
  d24.fill(0);
  // Clipping on both sides: five columns left of the source move the start from 15 to 20, and the
  // target's width of 30 leaves 10 of the remaining 15 columns.
  ASSERT_TRUE(trans_crossfade_begin(&cf, s8.s, GRect{-5, 0, 20, 20}, d24.s, 15, 15, nullptr));
  EXPECT_EQ(cf.dr.x, 20);
  EXPECT_EQ(cf.dr.w, 10);
  trans_crossfade_render(cf, 128, s8.s, d24.s, nullptr);
  // The target was black, so level 128 leaves half of the palette colour.
  EXPECT_EQ(d24.at(20, 15)[1], s8.pal[4 * *s8.at(0, 0) + 1] * 128 >> 8);
  EXPECT_FALSE(trans_crossfade_begin(&cf, s8.s, GRect{0, 0, 20, 20}, s8.s, 0, 0, nullptr));
}

TEST(TransTimed, FadesStepByTheLevelDifference) {
  for (bool white : {false, true}) {
    // The first tile is 160 / 8 = 20 pixels wide and 100 / 8 = 12 rows high, the area set to the
    // goal below.
    const int W = 160, H = 100;
    Img dst(W, H, 3);
    dst.noise(21);
    // The top-left tile is at the goal already.
    for (int y = 0; y < 12; y++) memset(dst.at(0, y), white ? 255 : 0, 3 * 20);
    Img before = dst;
    Fade f;
    ASSERT_TRUE(trans_fade_begin(&f, dst.s, GRect{0, 0, W, H}, white));
    EXPECT_FALSE(f.active[0]);
    ChangeList ch;
    trans_fade_render(f, 40, dst.s, &ch);
    EXPECT_EQ(ch.count, 63);
    ch.clear();
    // The level is a total, not an amount to add: after 40, level 100 moves the pixels by the 60
    // between them. Clamping twice ends at the same value as clamping b + 100 or b - 100 once.
    trans_fade_render(f, 100, dst.s, &ch);   // 60 more
    for (int y = 12; y < H; y++)
      for (int x = 0; x < W * 3; x++) {
        const int b = before.at(0, y)[x];
        ASSERT_EQ(dst.at(0, y)[x], white ? std::min(b + 100, 255) : std::max(b - 100, 0));
      }
    // 255 is the largest distance a byte can have from its goal, so this level brings the
    // remaining tiles there.
    trans_fade_render(f, 255, dst.s, nullptr);
    // Every tile at the goal now: nothing more is processed or reported.
    ch.clear();
    trans_fade_render(f, 300, dst.s, &ch);
    EXPECT_EQ(ch.count, 0);
    trans_fade_finish(f, dst.s, nullptr);
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W * 3; x++) ASSERT_EQ(dst.at(0, y)[x], white ? 255 : 0);
  }
}

TEST(TransTimed, PaletteForms) {
  std::vector<uint8_t> pal(1024), goal(1024);
  std::mt19937 rng(5);
  for (auto& v : pal) v = uint8_t(rng());
  for (auto& v : goal) v = uint8_t(rng());
  auto p = pal;
  int steps = 0;
  while (!trans_palette_fade(p.data(), 100, false)) steps++;
  // The call that arrives returns true and is not counted, so two counted steps mean three calls.
  EXPECT_EQ(steps, 2);   // 255 needs three steps of 100
  for (int i = 0; i < 256; i++) EXPECT_EQ(p[4 * i] | p[4 * i + 1] | p[4 * i + 2], 0);
  p = pal;
  // Ends only when the palette has arrived, and colours whose distance is no multiple of 30 must
  // still land exactly on the goal.
  while (!trans_palette_approach(p.data(), goal.data(), 30)) {}
  for (int i = 0; i < 256; i++)
    for (int c = 0; c < 3; c++) EXPECT_EQ(p[4 * i + c], goal[4 * i + c]);
}

namespace {

// The rule picture at level t without any history: forward, mask values
// above T0 + e are new, those in (T0, T0 + e) blended; reverse, values at or
// below L are new, those in (L, L + e) blended.
uint8_t rule_model(int f, int t, int rate, int d, uint8_t o, uint8_t n) {
  // e is the width of the blended band and end the last level. With d = 16, e is 16 and end is 15
  // + 16 + 256 = 287. The end lies beyond 256 because the whole band has to pass mask value 0
  // before that pixel is fully new.
  const int e = 256 / d, end = 255 / d + d + 256;
  int w;
  if (rate >= 0) {
    const int t0 = 256 - t;
    // The weight rises by d per mask value: with d = 16, a value 8 above t0 gets 128, an even mix.
    w = f <= t0 ? 0 : f < t0 + e ? d * (f - t0) : 256;
  } else {
    // At t = 0 with d = 16, l is 256 - 287 = -31 and the band ends at -15, so mask value 0 is
    // still old. At t = end, l is 256 and the whole range is new.
    const int l = 256 - (end - t);
    w = f <= l ? 256 : f < l + e ? 256 - d * (f - l) : 0;
  }
  // Weights 0 and 256 return the old and the new byte exactly, so the ends carry no rounding
  // error.
  return uint8_t((w * n + (256 - w) * o) >> 8);
}

}  // namespace

TEST(TransTimed, RuleStepsEqualTheModelAndEndOnTheNewPicture) {
  std::mt19937 rng(9);
  for (int iter = 0; iter < 24; iter++) {
    const int W = 19 + int(rng() % 60), H = 1 + int(rng() % 20);
    // Odd iterations run in reverse, unless the random part is 0: the rate is then 0, which the
    // model treats as forward.
    const int rate = (iter % 2 ? -1 : 1) * int(rng() % 40);
    const int soft = iter % 6 == 0 ? 1 : iter % 6 == 1 ? 255 : 1 + int(rng() % 64);
    Img src(W, H, 3), mask(W, H, 1), dst(W, H, 3);
    src.noise(rng());
    dst.noise(rng());
    mask.noise(rng());
    for (int x = 0; x < W; x += 7) *mask.at(x, 0) = x % 2 ? 255 : 0;   // both extremes present
    Img old = dst;
    // The switch outlives this iteration, so it is put back after the loop; a third of the
    // iterations check the reference rows against the model.
    trans_use_reference(iter % 3 == 0);
    Rule ru;
    ASSERT_TRUE(trans_rule_begin(&ru, rate, soft, src.s, mask.s, dst.s));
    // The first render may come late (a fast rate): it starts from there.
    int t = iter % 4 == 3 ? ru.o : iter % 4 == 2 ? ru.o / 2 + int(rng() % 100) : 0;
    // t rises by at least 1 and is capped at ru.o, so the last render is exactly at the end.
    // Iterations that start there must bring the whole picture in a single render.
    while (true) {
      trans_rule_render(ru, t, src.s, mask.s, dst.s, nullptr);
      for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
          for (int c = 0; c < 3; c++)
            ASSERT_EQ(dst.at(x, y)[c], rule_model(*mask.at(x, y), t, rate, ru.d, old.at(x, y)[c], src.at(x, y)[c]))
                << "iter " << iter << " t " << t << " at " << x << "," << y;
      if (t == ru.o) break;
      t = std::min(ru.o, t + 1 + int(rng() % 40));
    }
    trans_use_reference(false);
    EXPECT_TRUE(dst.equals(src)) << iter;
  }
  // Time to level: |rate| per 20 ms, rate 0 as 1, at most the end.
  Rule ru;
  Img a(4, 4, 3), m(4, 4, 1);
  ASSERT_TRUE(trans_rule_begin(&ru, -10, 16, a.s, m.s, a.s));
  EXPECT_EQ(ru.o, 255 / 16 + 16 + 256);
  // 100 ms hold five periods of 20 ms, so a rate of -10 gives level 50; the sign affects only the
  // direction.
  EXPECT_EQ(trans_rule_level(ru, 100), 50);
  EXPECT_EQ(trans_rule_level(ru, 100000), ru.o);
  ASSERT_TRUE(trans_rule_begin(&ru, 0, 16, a.s, m.s, a.s));
  EXPECT_EQ(trans_rule_level(ru, 100), 5);
  EXPECT_FALSE(trans_rule_begin(&ru, 5, 16, a.s, a.s, a.s));   // a 24-bit mask
}

// The fast rows against the references at every length and on random data.
TEST(TransRows, FastRowsMatchReference) {
  std::mt19937 rng(17);
  // Starts at 0, so the empty row is covered too.
  for (int n = 0; n < 120; n++) {
    // The 32 spare bytes are part of the vector comparisons below, so a fast row that writes past
    // its length differently from the reference fails.
    std::vector<uint8_t> o(3 * n + 32), nw(3 * n + 32), d(3 * n + 32), m(n + 32);
    for (auto* v : {&o, &nw, &d})
      for (auto& b : *v) b = uint8_t(rng());
    for (auto& b : m) b = uint8_t(rng());
    for (int lv : {0, 1, 128, 255, 256, int(rng() % 257)}) {
      auto a = d, b = d;
      trans_row_crossfade(a.data(), o.data(), nw.data(), 3 * n, lv);
      trans_row_crossfade_ref(b.data(), o.data(), nw.data(), 3 * n, lv);
      ASSERT_EQ(a, b) << n << " " << lv;
    }
    for (bool white : {false, true})
      for (int amount : {0, 1, 77, 255}) {
        auto a = d, b = d;
        // Every third length starts 5 away from the goal, so the amounts 77 and 255 can bring the
        // whole row there, which random bytes rarely allow at 77. The comma keeps b = a under the
        // same if.
        if (n % 3 == 0) std::fill(a.begin(), a.begin() + 3 * n, white ? 250 : 5), b = a;
        const bool ga = trans_row_fade(a.data(), 3 * n, amount, white);
        const bool gb = trans_row_fade_ref(b.data(), 3 * n, amount, white);
        ASSERT_EQ(a, b) << n << " " << amount;
        ASSERT_EQ(ga, gb) << n << " " << amount;
      }
    for (int rep = 0; rep < 8; rep++) {
      // Bands as renders make them.
      const int dd = rep == 0 ? 1 : 1 + int(rng() % 255), e = 256 / dd, end = 255 / dd + dd + 256;
      // The level may be anything from 0 to end, so the limits derived from it can lie outside the
      // byte range of the mask: t = 0 gives t0 = 256.
      const int t = int(rng() % (end + 1));
      RuleBand band;
      if (rep % 2 == 0) {
        const int t0 = 256 - t;
        // The random 0 to 59 extends the band over mask values that the rule model calls fully
        // new, so the row has to copy as well as blend.
        band = RuleBand{t0, t0 + e + int(rng() % 60), t0, dd, e, false};
      } else {
        const int l = 256 - (end - t);
        // In reverse the fully new values lie at or below l, so the extension goes downwards, by 1
        // to 60.
        band = RuleBand{l - 1 - int(rng() % 60), l + e, l, dd, e, true};
      }
      auto a = d, b = d;
      trans_row_rule(a.data(), o.data(), nw.data(), m.data(), n, band);
      trans_row_rule_ref(b.data(), o.data(), nw.data(), m.data(), n, band);
      ASSERT_EQ(a, b) << n << " rep " << rep;
    }
  }
}
