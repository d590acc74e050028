// One step of a full-screen crossfade and of a rule transition at 640x480
// and 1280x720, beside pixman composing the same picture on its 32-bit
// x8r8g8b8 images: the start picture copied into the target, then the new
// picture laid over it with the step's coverage (one constant for the
// crossfade, a per-pixel a8 mask for the rule transition). The rule
// transition runs with softness 1, where every pixel still to change is
// blended in every step (the most work a step can do); pixman's a8 masks are
// made before the timing starts. Goal: ratio above 1 (faster than pixman)
// and well under 10% of a 60 fps frame.
//
//   bench_transitions [--rounds N]
#include <pixman.h>

#include <random>
#include <vector>

#include "graphics/trans_kernels.h"
#include "pairs.h"

using namespace gfx;

namespace {

struct Picture24 {
  std::vector<uint8_t> mem;
  Surface s;
  Picture24(int w, int h, int bpp, uint32_t seed) : mem(size_t((w * bpp + 3) & ~3) * h + 64) {
    std::mt19937 rng(seed);
    for (auto& v : mem) v = uint8_t(rng());
    s = Surface{mem.data(), (w * bpp + 3) & ~3, w, h, bpp, nullptr};
  }
};

// The same pixels as a pixman x8r8g8b8 image.
struct Picture32 {
  std::vector<uint32_t> mem;
  pixman_image_t* img;
  explicit Picture32(const Surface& s) : mem(size_t(s.width) * s.height) {
    for (int y = 0; y < s.height; y++)
      for (int x = 0; x < s.width; x++) {
        const uint8_t* p = s.pixels + size_t(y) * s.pitch + 3 * x;
        mem[size_t(y) * s.width + x] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      }
    img = pixman_image_create_bits(PIXMAN_x8r8g8b8, s.width, s.height, mem.data(), s.width * 4);
  }
  ~Picture32() { pixman_image_unref(img); }
};

void bench_size(int w, int h, int rounds) {
  Picture24 old(w, h, 3, 1), nw(w, h, 3, 2), dst(w, h, 3, 1), mask(w, h, 1, 3);
  Picture32 old32(old.s), new32(nw.s), dst32(old.s);

  // ---- Crossfade ----
  Crossfade cf;
  ChangeList ch;
  trans_crossfade_begin(&cf, nw.s, GRect{0, 0, w, h}, dst.s, 0, 0, &ch);
  std::vector<pixman_image_t*> solid(256);
  for (int m = 0; m < 256; m++) {
    const pixman_color_t c{0, 0, 0, uint16_t(m * 257)};
    solid[size_t(m)] = pixman_image_create_solid_fill(&c);
  }
  auto level = [](int r) { return 1 + (r * 37) % 255; };
  char name[64];
  std::snprintf(name, sizeof name, "crossfade step %dx%d", w, h);
  pairs::run(
      name, rounds,
      [&](int r) {
        ch.clear();
        trans_crossfade_render(cf, level(r), nw.s, dst.s, &ch);
      },
      [&](int r) {
        pixman_image_composite32(PIXMAN_OP_SRC, old32.img, nullptr, dst32.img, 0, 0, 0, 0, 0, 0, w, h);
        pixman_image_composite32(PIXMAN_OP_OVER, new32.img, solid[size_t(level(r))], dst32.img, 0, 0, 0, 0, 0, 0, w,
                                 h);
      });
  for (auto* s : solid) pixman_image_unref(s);

  // ---- Rule transition, softness 1 ----
  Rule ru;
  memcpy(dst.mem.data(), old.mem.data(), old.mem.size());
  trans_rule_begin(&ru, 10, 1, nw.s, mask.s, dst.s);
  // Levels just past the middle: nearly every mask value is in the soft band.
  auto t_of = [](int r) { return 250 + r % 8; };
  const int ms = (w + 3) & ~3;
  std::vector<std::vector<uint8_t>> amem(8, std::vector<uint8_t>(size_t(ms) * h));
  std::vector<pixman_image_t*> amask(8);
  for (int k = 0; k < 8; k++) {
    const int t0 = 256 - t_of(k);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        const int f = mask.s.pixels[size_t(y) * mask.s.pitch + x];
        const int wgt = f <= t0 ? 0 : std::min(f - t0, 255);
        amem[size_t(k)][size_t(y) * ms + x] = uint8_t(wgt);
      }
    amask[size_t(k)] = pixman_image_create_bits(PIXMAN_a8, w, h, reinterpret_cast<uint32_t*>(amem[size_t(k)].data()), ms);
  }
  std::snprintf(name, sizeof name, "rule step (softness 1) %dx%d", w, h);
  pairs::run(
      name, rounds,
      [&](int r) {
        ch.clear();
        trans_rule_render(ru, t_of(r), nw.s, mask.s, dst.s, &ch);
      },
      [&](int r) {
        pixman_image_composite32(PIXMAN_OP_SRC, old32.img, nullptr, dst32.img, 0, 0, 0, 0, 0, 0, w, h);
        pixman_image_composite32(PIXMAN_OP_OVER, new32.img, amask[size_t(r % 8)], dst32.img, 0, 0, 0, 0, 0, 0, w, h);
      });
  for (auto* a : amask) pixman_image_unref(a);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = pairs::rounds_from_args(argc, argv, 400);
  std::printf("transition steps vs pixman (x8r8g8b8), %d interleaved rounds; ratio = pixman time / ours%s\n", rounds,
              trans_reference() ? " (reference rows)" : "");
  pairs::print_header();
  bench_size(640, 480, rounds);
  bench_size(1280, 720, rounds);
  return 0;
}
