// Transitions and sprites as a player sees them: small titles run by the
// real morlin command (headless) bring a new screen on with each family of
// effect, and screenshots at chosen virtual times in the middle of the
// effect and at its end must equal the picture the test computes from the
// effect's rules. The screen page holds four vertical stripes, the
// transition page four horizontal bands; the effect starts at 1000 ms.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "e2e/support.h"

namespace {

constexpr int W = 64, H = 48;
constexpr int T0 = 1000;   // the effect starts here

struct Rgb {
  int r, g, b;
};
const Rgb kStripes[4] = {{200, 40, 10}, {10, 200, 40}, {40, 10, 200}, {250, 250, 250}};
const Rgb kBands[4] = {{0, 0, 0}, {128, 64, 32}, {255, 128, 0}, {30, 60, 90}};

Rgb old_px(int x, int) { return kStripes[x / 16]; }
Rgb new_px(int, int y) { return kBands[y / 12]; }
// The rule mask: 16 columns of 4 pixels, values 8, 24, ..., 248.
int mask_at(int x, int) { return (x / 4) * 16 + 8; }

uint32_t pack(Rgb c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b); }

const char* kPrelude = R"(
  grp_boxfill(0, 0, 0, 16, 48, rgb(200, 40, 10));
  grp_boxfill(0, 16, 0, 16, 48, rgb(10, 200, 40));
  grp_boxfill(0, 32, 0, 16, 48, rgb(40, 10, 200));
  grp_boxfill(0, 48, 0, 16, 48, rgb(250, 250, 250));
  grp_boxfill(1, 0, 0, 64, 12, rgb(0, 0, 0));
  grp_boxfill(1, 0, 12, 64, 12, rgb(128, 64, 32));
  grp_boxfill(1, 0, 24, 64, 12, rgb(255, 128, 0));
  grp_boxfill(1, 0, 36, 64, 12, rgb(30, 60, 90));
  page_create(2, 64, 48, 0);
  for (_x = 0; _x < 16; _x++) grp_boxfill(2, _x * 4, 0, 4, 48, palette_color(_x * 16 + 8));
  WAIT(1000 - timer_ms());
  _t = timer_ms();
  SHOW_VARIABLE("_t");
)";

struct EffectRun {
  bool ok = false;
  std::vector<e2e::Image> shots;   // one per screenshot time, then the exit screenshot
  std::string err;
};

// Runs a 64 x 48 title whose $main is the prelude, then effect, then the
// end time shown and a wait, and takes the screenshots.
bool run_effect(const std::string& effect, const std::vector<int>& times, EffectRun* out, std::string* why,
                const std::string& input = "", const std::string& functions = "") {
  e2e::TempDir dir;
  const std::string start = "function $main() {\n" + std::string(kPrelude) + effect +
                            "\n  _t = timer_ms();\n  SHOW_VARIABLE(\"_t\");\n  WAIT(200);\n  EXIT;\n}\n" + functions;
  *why = e2e::make_title(dir / "title", {{"init", "function $main() {\n}\nfunction $cb_init() {\n}\n"},
                                         {"start", start}},
                         "SCREEN_WIDTH 64\r\nSCREEN_HEIGHT 48\r\n");
  if (!why->empty()) return false;
  std::vector<std::string> args{"--headless", "--debug"};
  for (size_t i = 0; i < times.size(); ++i) {
    args.push_back("--screenshot");
    args.push_back(std::to_string(times[i]) + ":" + dir / ("s" + std::to_string(i) + ".png"));
  }
  args.push_back("--screenshot-exit");
  args.push_back(dir / "exit.png");
  if (!input.empty()) {
    e2e::write_file(dir / "input.txt", input);
    args.push_back("--input");
    args.push_back(dir / "input.txt");
  }
  args.push_back(dir / "title");
  e2e::RunResult r = e2e::run_morlin(dir / "home", args);
  out->err = r.err;
  if (r.exit_code != 0) {
    *why = "morlin exit " + std::to_string(r.exit_code) + ": " + r.err;
    return false;
  }
  if (!e2e::has_line(r.err, "box: _t=" + std::to_string(T0))) {
    *why = "the effect did not start at " + std::to_string(T0) + " ms: " + r.err;
    return false;
  }
  for (size_t i = 0; i <= times.size(); ++i) {
    e2e::Image img;
    const std::string f = i < times.size() ? dir / ("s" + std::to_string(i) + ".png") : dir / "exit.png";
    if (!e2e::read_png(f, &img)) {
      *why = "no screenshot " + f + ": " + r.err;
      return false;
    }
    out->shots.push_back(img);
  }
  return true;
}

// run_effect for a test: skipped without morlinc, a failure otherwise;
// out->ok tells the test to go on.
void start(const std::string& effect, const std::vector<int>& times, EffectRun* out, const std::string& input = "") {
  std::string why;
  out->ok = run_effect(effect, times, out, &why, input);
  if (out->ok) return;
  if (why == "morlinc is not built") GTEST_SKIP() << why;
  ADD_FAILURE() << why;
}

using Model = std::function<Rgb(int x, int y)>;

// The first pixel where the screenshot differs from the model, "" when none.
std::string difference(const e2e::Image& shot, const Model& want) {
  if (shot.width != W || shot.height != H) return "size " + std::to_string(shot.width) + "x" + std::to_string(shot.height);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (shot.pixel(x, y) != pack(want(x, y))) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "pixel (%d, %d): got %06x, want %06x", x, y, shot.pixel(x, y), pack(want(x, y)));
        return buf;
      }
  return "";
}

// A timed effect's picture is drawn for the level of the last frame before
// the screenshot: the screenshot must equal the model at one of the levels
// [lo, hi] (frames come every 5 ms).
void expect_level_between(const e2e::Image& shot, int lo, int hi, const std::function<Model(int)>& at_level) {
  std::string first;
  for (int level = hi; level >= lo; --level) {
    const std::string d = difference(shot, at_level(level));
    if (d.empty()) return;
    if (first.empty()) first = "level " + std::to_string(level) + ": " + d;
  }
  ADD_FAILURE() << "no level in [" << lo << ", " << hi << "] matches; " << first;
}

int blend(int o, int n, int w) { return (w * n + (256 - w) * o) >> 8; }

// f(channel of a, channel of b) for red, green and blue.
template <typename F>
Rgb per_channel(Rgb a, Rgb b, F f) {
  return Rgb{f(a.r, b.r), f(a.g, b.g), f(a.b, b.b)};
}

// ---- Stepped patterns ----

// Whether step k of a pattern has brought pixel (x, y) (steps 0..k done).
bool pattern_done(int type, int k, int x, int y) {
  static const int DX[16] = {0, 3, 6, 9, 9, 9, 9, 6, 3, 0, 0, 0, 3, 6, 6, 3};
  static const int DY[16] = {0, 0, 0, 0, 3, 6, 9, 9, 9, 9, 6, 3, 3, 3, 6, 6};
  for (int s = 0; s <= k; ++s) {
    switch (type) {
      case 0:
        if (x % 12 == s) return true;
        break;
      case 2: {
        const int cx = x % 12, cy = y % 12;
        if (cx >= DX[s] && cx < DX[s] + 3 && cy >= DY[s] && cy < DY[s] + 3) return true;
        break;
      }
      case 6: {
        const int d = s * W / 80, e = s * H / 80, f = (s + 1) * W / 80 - d + 1;
        auto in = [&](int rx, int ry, int rw, int rh) { return x >= rx && x < rx + rw && y >= ry && y < ry + rh; };
        if (in(d, e, W - 2 * d, f) || in(d, H - f - e, W - 2 * d, f) || in(d, e + f, f, H - 2 * (e + f)) ||
            in(W - f - d, e + f, f, H - 2 * (e + f)))
          return true;
        break;
      }
      case 10:
        for (int j = 0; j < 16; ++j)
          if (y == 15 + 16 * s - 17 * j) return true;
        break;
    }
  }
  return false;
}

TEST(EffectsGolden, SteppedPatternsMidwayAndAtTheEnd) {
  // type, step wait (ms at effect speed 100), the step to look at
  struct Case {
    int type, wait, k;
  };
  for (const Case c : {Case{0, 40, 5}, Case{2, 30, 7}, Case{6, 10, 23}, Case{10, 15, 3}}) {
    SCOPED_TRACE("grp_trans(" + std::to_string(c.type) + ")");
    // Step k is drawn at T0 + k * wait; look halfway to the next one.
    const int at = T0 + c.k * c.wait + c.wait / 2;
    EffectRun run;
    start("  grp_trans(" + std::to_string(c.type) + ");", std::vector<int>{at}, &run);
    if (!run.ok) return;
    EXPECT_EQ(difference(run.shots[0], [&](int x, int y) {
                return pattern_done(c.type, c.k, x, y) ? new_px(x, y) : old_px(x, y);
              }), "");
    EXPECT_EQ(difference(run.shots[1], new_px), "");
  }
}

TEST(EffectsGolden, GroupDissolvePasses) {
  // Type 12 at effect speed 100: pattern 0x55 in 2 passes, then 0xFF in 2,
  // a pass every 25 ms. After pass 0 the even pixels of the groups at
  // ((row) mod 2) * 8, every 16 pixels; after pass 1 every even pixel.
  EffectRun run;
  start("  grp_trans(12);", (std::vector<int>{T0 + 12, T0 + 37}), &run);
  if (!run.ok) return;
  EXPECT_EQ(difference(run.shots[0], [](int x, int y) {
              const bool group = (x / 8) % 2 == y % 2;
              return group && x % 2 == 0 ? new_px(x, y) : old_px(x, y);
            }), "");
  EXPECT_EQ(difference(run.shots[1], [](int x, int y) { return x % 2 == 0 ? new_px(x, y) : old_px(x, y); }), "");
  EXPECT_EQ(difference(run.shots[2], new_px), "");
}

// ---- Timed effects ----

TEST(EffectsGolden, CrossfadeMidwayAndAtTheEnd) {
  // grp_trans(-10) at speed 100: rate 10 per 20 ms, M = elapsed / 2.
  EffectRun run;
  start("  grp_trans(-10);", (std::vector<int>{T0 + 102, T0 + 301}), &run);
  if (!run.ok) return;
  auto at = [](int m) {
    return Model([m](int x, int y) {
      return per_channel(old_px(x, y), new_px(x, y), [m](int a, int b) { return (a * (256 - m) + b * m) >> 8; });
    });
  };
  expect_level_between(run.shots[0], 45, 51, at);
  expect_level_between(run.shots[1], 145, 150, at);
  EXPECT_EQ(difference(run.shots[2], new_px), "");
  // The whole fade takes 5120 / 10 ms.
  EXPECT_TRUE(e2e::has_line(run.err, "box: _t=1512") || e2e::has_line(run.err, "box: _t=1515")) << run.err;
}

TEST(EffectsGolden, FadeToBlackMidwayAndAtTheEnd) {
  // grp_black_out(-20) without sprites fades the screen at 20 per 20 ms:
  // every byte loses the elapsed milliseconds.
  EffectRun run;
  start("  grp_black_out(-20);", (std::vector<int>{T0 + 101}), &run);
  if (!run.ok) return;
  expect_level_between(run.shots[0], 95, 101, [](int t) {
    return Model([t](int x, int y) {
      return per_channel(old_px(x, y), old_px(x, y), [t](int a, int) { return std::max(a - t, 0); });
    });
  });
  EXPECT_EQ(difference(run.shots[1], [](int, int) { return Rgb{0, 0, 0}; }), "");
}

TEST(EffectsGolden, RuleTransitionWithSoftEdge) {
  // grp_rule_trans(2, 10, 4) at speed 100: t = elapsed / 2, T0 = 256 - t;
  // mask values above T0 change, with weight 4 * (f - T0) in the 64 levels
  // above it.
  EffectRun run;
  start("  grp_rule_trans(2, 10, 4);", (std::vector<int>{T0 + 301}), &run);
  if (!run.ok) return;
  expect_level_between(run.shots[0], 145, 150, [](int t) {
    return Model([t](int x, int y) {
      const int f = mask_at(x, y), t0 = 256 - t;
      if (f <= t0) return old_px(x, y);
      const int w = std::min(256, 4 * (f - t0));
      return per_channel(old_px(x, y), new_px(x, y), [w](int o, int n) { return blend(o, n, w); });
    });
  });
  EXPECT_EQ(difference(run.shots[1], new_px), "");
}

// ---- Cut short by the player ----

TEST(EffectsGolden, AClickShowsTheNewPictureAtOnce) {
  // Type 6 takes 40 steps of 10 ms; a click at 1100 ends it.
  EffectRun run;
  start("  grp_trans(6);", (std::vector<int>{T0 + 90, T0 + 115}), &run, "1100 click left\n");
  if (!run.ok) return;
  EXPECT_NE(difference(run.shots[0], new_px), "");
  EXPECT_EQ(difference(run.shots[1], new_px), "");
  EXPECT_TRUE(e2e::has_line(run.err, "box: _t=1100") || e2e::has_line(run.err, "box: _t=1110")) << run.err;
}

TEST(EffectsGolden, APressEndsACrossfade) {
  EffectRun run;
  start("  grp_trans(-5);", (std::vector<int>{T0 + 150}), &run, "1100 click right\n");
  if (!run.ok) return;
  EXPECT_EQ(difference(run.shots[0], new_px), "");
  EXPECT_TRUE(e2e::has_line(run.err, "box: _t=1100") || e2e::has_line(run.err, "box: _t=1105")) << run.err;
}

// ---- Sprites ----

TEST(EffectsGolden, SpriteSlidesInFadesAndShowsItsPageChanges) {
  // An 8 x 8 sprite of page 20 (its left half red, right half blue) slides
  // from (0, 0) to (40, 20) in 400 ms over the stripes, then turns half
  // translucent at once; then page 20 turns green and the screen follows.
  const std::string effect = R"(
  page_create(20, 8, 8, 1);
  grp_boxfill(20, 0, 0, 4, 8, rgb(255, 0, 0));
  grp_boxfill(20, 4, 0, 4, 8, rgb(0, 0, 255));
  page_create(11, 64, 48, 1);
  grpcopy(0, 0, 0, 64, 48, 11, 0, 0);
  sprite_create(5, 20, 0, 0, 8, 8);
  sprite_sprite_move(5, 0, 0, 0);
  sprite_sprite_move(5, 40, 20, 400);
  sprite_wait(5);
  _t = timer_ms();
  SHOW_VARIABLE("_t");
  sprite_tl_set(5, 128, 0);
  WAIT(100);
  grp_boxfill(20, 0, 0, 8, 8, rgb(0, 255, 0));)";
  EffectRun run;
  start(effect, (std::vector<int>{T0 + 200, T0 + 450}), &run);
  if (!run.ok) return;
  // Midway the sprite stands where one of the last ticks put it.
  auto sprite_at = [](int sx, int sy, const std::function<Rgb(int, int, Rgb)>& inside) {
    return Model([=](int x, int y) {
      const Rgb under = old_px(x, y);
      if (x < sx || x >= sx + 8 || y < sy || y >= sy + 8) return under;
      return inside(x - sx, y - sy, under);
    });
  };
  auto plain = [](int x, int, Rgb) { return x < 4 ? Rgb{255, 0, 0} : Rgb{0, 0, 255}; };
  std::string first;
  bool found = false;
  for (int e = 160; e <= 200 && !found; ++e) {   // the move's time at the last tick
    const std::string d = difference(run.shots[0], sprite_at(e * 40 / 400, e * 20 / 400, plain));
    found = d.empty();
    if (first.empty()) first = d;
  }
  EXPECT_TRUE(found) << first;
  // Half translucent at the end point.
  // Level 128: c = 128 of 256 kept of the background.
  auto half = [](int a, int b) { return (a * 128 + b * 128) >> 8; };
  EXPECT_EQ(difference(run.shots[1], sprite_at(40, 20, [&](int x, int, Rgb u) {
              return per_channel(x < 4 ? Rgb{255, 0, 0} : Rgb{0, 0, 255}, u, half);
            })), "");
  EXPECT_EQ(difference(run.shots[2], sprite_at(40, 20, [&](int, int, Rgb u) {
              return per_channel(Rgb{0, 255, 0}, u, half);
            })), "");
}

}  // namespace
