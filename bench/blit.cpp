// Blit kernels beside pixman compositing the same 640x480 rectangles: level
// (constant opacity), multiply (per-pixel levels of a character picture),
// blend fill, nearest scaling and rotation. Each pair reports megapixels per
// second; "ratio24" is pixman's time over ours on the same 24-bit layout,
// "ratio32" over pixman on its favourite 32-bit layout (above 1: we are faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/blit.h"
#include "graphics/display.h"
#include "graphics/page.h"

#if __has_include(<pixman.h>)
#include <pixman.h>
#define HAVE_PIXMAN 1
#else
#define HAVE_PIXMAN 0
#endif

namespace {

constexpr int W = 640, H = 480;

struct Surfaces {
  gfx::VideoBuffer* src24;
  gfx::VideoBuffer* src8;
  gfx::VideoBuffer* mul;
  gfx::VideoBuffer* dst;
  gfx::VideoBuffer* big;   // source for the scaled copy (enlarged 1.5x into dst)
};

Surfaces& surfaces() {
  static Surfaces s = [] {
    gfx::page_reset();
    gfx::lock_updates();   // reports go nowhere while benchmarking
    gfx::create_video_buffer(W, H, 100, 0);
    gfx::create_video_buffer(W, H, 101, 1);
    gfx::create_video_buffer(W, H, 102, 1);
    gfx::create_video_buffer(W, H, 103, 0);
    gfx::create_video_buffer(W * 2 / 3, H * 2 / 3, 104, 0);
    Surfaces r{gfx::find_video_buffer(100), gfx::find_video_buffer(101), gfx::find_video_buffer(102), gfx::find_video_buffer(103),
               gfx::find_video_buffer(104)};
    std::mt19937 rng(1);
    for (gfx::VideoBuffer* v : {r.src24, r.src8, r.dst, r.big})
      for (int i = 0; i < v->stride * v->height; i++) v->pixels[i] = uint8_t(rng());
    // A character picture's levels: opaque inside an ellipse, transparent
    // outside, a soft 3-pixel edge.
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        double dx = (x - W / 2) / (W * 0.3), dy = (y - H / 2) / (H * 0.45);
        double d = (std::sqrt(dx * dx + dy * dy) - 1.0) * W * 0.3;
        int m = d < 0 ? 0 : d > 3 ? 255 : int(d * 85);
        vb_row(r.mul, y)[x] = uint8_t(m);
      }
    return r;
  }();
  return s;
}

// ---- Our kernels on the shared surfaces ----

void ours_level() { Surfaces& s = surfaces(); blit_level_copy(s.src24, gfx::GRect{0, 0, W, H}, s.dst, 0, 0, 160); }
void ours_multiply() {
  Surfaces& s = surfaces();
  blit_multiply_copy(s.src24, s.mul, gfx::GRect{0, 0, W, H}, s.dst, 0, 0, 0, nullptr);
}
void ours_blend_fill() { Surfaces& s = surfaces(); blit_blend_fill(s.dst, gfx::GRect{0, 0, W, H}, 0x204080, 60); }
void ours_scaled() {
  Surfaces& s = surfaces();
  blit_scaled_copy(s.big, gfx::GRect{0, 0, s.big->width, s.big->height}, s.dst, gfx::GRect{0, 0, W, H}, nullptr, nullptr);
}
void ours_rotated() {
  Surfaces& s = surfaces();
  // 30 degrees about the centre, scale 1.
  static const double th = -300 * 3.1415926535 / 1800;
  static const int64_t ax = int64_t(std::cos(th) * 8192), ay = int64_t(std::sin(th) * 8192);
  static const int64_t bx = -ay, by = ax;
  static const int64_t us = int64_t(W / 2) * 8192 - (W / 2) * ax - (H / 2) * bx;
  static const int64_t vs = int64_t(H / 2) * 8192 - (W / 2) * ay - (H / 2) * by;
  blit_rotated_copy(s.src24, s.dst, gfx::GRect{0, 0, W, H}, us, vs, ax, ay, bx, by, 0, nullptr, nullptr);
}

#if HAVE_PIXMAN

struct Pix {
  pixman_image_t* src24;
  pixman_image_t* dst24;
  pixman_image_t* src32;
  pixman_image_t* dst32;
  pixman_image_t* mask;    // 255 - multiply level: pixman's coverage
  pixman_image_t* big24;
  pixman_image_t* big32;
  pixman_image_t* alpha160;
  pixman_image_t* tint40;
  std::vector<uint32_t> mem32[3];
  std::vector<uint8_t> maskmem;
};

Pix& pix() {
  static Pix p = [] {
    Surfaces& s = surfaces();
    Pix r;
    // Our 24-bit rows are blue, green, red in memory: pixman's r8g8b8 on a little-endian host.
    r.src24 = pixman_image_create_bits(PIXMAN_r8g8b8, W, H, reinterpret_cast<uint32_t*>(s.src24->pixels), s.src24->stride);
    r.dst24 = pixman_image_create_bits(PIXMAN_r8g8b8, W, H, reinterpret_cast<uint32_t*>(s.dst->pixels), s.dst->stride);
    r.big24 = pixman_image_create_bits(PIXMAN_r8g8b8, s.big->width, s.big->height,
                                       reinterpret_cast<uint32_t*>(s.big->pixels), s.big->stride);
    r.mem32[0].assign(size_t(W) * H, 0xFF336699u);
    r.mem32[1].assign(size_t(W) * H, 0xFF996633u);
    r.mem32[2].assign(size_t(s.big->width) * s.big->height, 0xFF123456u);
    r.src32 = pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, r.mem32[0].data(), W * 4);
    r.dst32 = pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, r.mem32[1].data(), W * 4);
    r.big32 = pixman_image_create_bits(PIXMAN_x8r8g8b8, s.big->width, s.big->height, r.mem32[2].data(), s.big->width * 4);
    const int ms = (W + 3) & ~3;
    r.maskmem.resize(size_t(ms) * H);
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) r.maskmem[size_t(y) * ms + x] = uint8_t(255 - vb_row(s.mul, y)[x]);
    r.mask = pixman_image_create_bits(PIXMAN_a8, W, H, reinterpret_cast<uint32_t*>(r.maskmem.data()), ms);
    pixman_color_t a{uint16_t(160 * 257), uint16_t(160 * 257), uint16_t(160 * 257), uint16_t(160 * 257)};
    r.alpha160 = pixman_image_create_solid_fill(&a);
    // 40 % of the colour over the destination, premultiplied.
    pixman_color_t c{uint16_t(0x80 * 257 * 40 / 100), uint16_t(0x40 * 257 * 40 / 100), uint16_t(0x20 * 257 * 40 / 100),
                     uint16_t(0xFFFF * 40 / 100)};
    r.tint40 = pixman_image_create_solid_fill(&c);
    return r;
  }();
  return p;
}

void set_scale(pixman_image_t* src) {
  Surfaces& s = surfaces();
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(double(s.big->width) / W),
                              pixman_double_to_fixed(double(s.big->height) / H));
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
}

void set_rotation(pixman_image_t* src) {
  pixman_f_transform_t f;
  pixman_f_transform_init_identity(&f);
  pixman_f_transform_translate(&f, nullptr, -W / 2.0, -H / 2.0);
  pixman_f_transform_rotate(&f, nullptr, std::cos(M_PI / 6), std::sin(M_PI / 6));
  pixman_f_transform_translate(&f, nullptr, W / 2.0, H / 2.0);
  pixman_transform_t t;
  pixman_transform_from_pixman_f_transform(&t, &f);
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
}

// pixman doing the same work: which = 24 (our layout) or 32 (x8r8g8b8).
void pixman_level(int which) {
  Pix& p = pix();
  pixman_image_composite32(PIXMAN_OP_OVER, which == 24 ? p.src24 : p.src32, p.alpha160, which == 24 ? p.dst24 : p.dst32,
                           0, 0, 0, 0, 0, 0, W, H);
}
void pixman_multiply(int which) {
  Pix& p = pix();
  pixman_image_composite32(PIXMAN_OP_OVER, which == 24 ? p.src24 : p.src32, p.mask, which == 24 ? p.dst24 : p.dst32,
                           0, 0, 0, 0, 0, 0, W, H);
}
void pixman_blend_fill(int which) {
  Pix& p = pix();
  pixman_image_composite32(PIXMAN_OP_OVER, p.tint40, nullptr, which == 24 ? p.dst24 : p.dst32, 0, 0, 0, 0, 0, 0, W, H);
}
void pixman_scaled(int which) {
  Pix& p = pix();
  pixman_image_t* src = which == 24 ? p.big24 : p.big32;
  set_scale(src);
  pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, which == 24 ? p.dst24 : p.dst32, 0, 0, 0, 0, 0, 0, W, H);
  pixman_image_set_transform(src, nullptr);
}
void pixman_rotated(int which) {
  Pix& p = pix();
  pixman_image_t* src = which == 24 ? p.src24 : p.src32;
  set_rotation(src);
  pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, which == 24 ? p.dst24 : p.dst32, 0, 0, 0, 0, 0, 0, W, H);
  pixman_image_set_transform(src, nullptr);
}

#endif

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs our kernel and pixman's equivalents in turn in every iteration and
// reports each one's megapixels per second and the ratios (pixman time over
// ours: above 1 means we are faster).
void run_pair(benchmark::State& state, void (*ours)(), void (*peer)(int)) {
  gfx::blit_use_reference(state.range(0) != 0);
  double t_ours = 0, t24 = 0, t32 = 0;
  for (auto _ : state) {
    auto a = Clock::now();
    ours();
    auto b = Clock::now();
    t_ours += seconds(b - a);
#if HAVE_PIXMAN
    peer(24);
    auto c = Clock::now();
    peer(32);
    auto d = Clock::now();
    t24 += seconds(c - b);
    t32 += seconds(d - c);
#else
    (void)peer;
#endif
  }
  gfx::blit_use_reference(false);
  const double mpix = double(W) * H * double(state.iterations()) / 1e6;
  state.counters["ours_MPix/s"] = mpix / t_ours;
#if HAVE_PIXMAN
  state.counters["pixman24_MPix/s"] = mpix / t24;
  state.counters["pixman32_MPix/s"] = mpix / t32;
  state.counters["ratio24"] = t24 / t_ours;
  state.counters["ratio32"] = t32 / t_ours;
#endif
}

#if HAVE_PIXMAN
#define PEER(name) name
#else
#define PEER(name) nullptr
#endif

void BM_level(benchmark::State& s) { run_pair(s, ours_level, PEER(pixman_level)); }
void BM_multiply(benchmark::State& s) { run_pair(s, ours_multiply, PEER(pixman_multiply)); }
void BM_blend_fill(benchmark::State& s) { run_pair(s, ours_blend_fill, PEER(pixman_blend_fill)); }
void BM_scaled(benchmark::State& s) { run_pair(s, ours_scaled, PEER(pixman_scaled)); }
void BM_rotated(benchmark::State& s) { run_pair(s, ours_rotated, PEER(pixman_rotated)); }

// Arg 1 runs our scalar reference rows instead of the fast ones.
BENCHMARK(BM_level)->Arg(0)->Arg(1)->ArgName("reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_multiply)->Arg(0)->Arg(1)->ArgName("reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_blend_fill)->Arg(0)->Arg(1)->ArgName("reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_scaled)->Arg(0)->ArgName("reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_rotated)->Arg(0)->ArgName("reference")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
