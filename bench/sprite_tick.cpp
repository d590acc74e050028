// A sprite tick at 1280x720 with 32 moving, partly transparent sprites (96
// to 256 pixels a side): half are character pictures with soft-edged
// multiply pages, a quarter the same while fading (a level on top of the
// multiply page), a quarter plain pictures at a constant translucency. Each
// tick advances the moves by 16 ms and recomposes the cells they touched.
// pixman composes the same scene on its 32-bit images over the same screen
// areas: the background, then every sprite over each area in table order
// (a8 coverage masks made before the timing starts). Goal: ratio above 1
// and under 10% of a 60 fps frame.
//
//   bench_sprite_tick [--rounds N]
#include <pixman.h>

#include <cmath>
#include <random>
#include <vector>

#include "graphics/display.h"
#include "graphics/page.h"
#include "graphics/pageops.h"
#include "graphics/sprite_compose.h"
#include "pairs.h"

using namespace gfx;

namespace {

constexpr int W = 1280, H = 720, SPRITES = 32;

pixman_image_t* image32(const VideoBuffer* vb, std::vector<uint32_t>* mem) {
  mem->resize(size_t(vb->width) * vb->height);
  for (int y = 0; y < vb->height; y++)
    for (int x = 0; x < vb->width; x++) {
      const uint8_t* p = vb_row(vb, y) + 3 * x;
      (*mem)[size_t(y) * vb->width + x] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
  return pixman_image_create_bits(PIXMAN_x8r8g8b8, vb->width, vb->height, mem->data(), vb->width * 4);
}

struct PeerSprite {
  std::vector<uint32_t> mem;
  std::vector<uint8_t> amem;
  pixman_image_t* src = nullptr;
  pixman_image_t* mask = nullptr;
};

struct Scene {
  std::mt19937 rng{5};
  uint32_t now = 1000;
  TickResult last;
  std::vector<uint32_t> bg_mem, dst_mem;
  pixman_image_t* bg32 = nullptr;
  pixman_image_t* dst32 = nullptr;
  std::vector<PeerSprite> peer = std::vector<PeerSprite>(SPRITES);

  int rnd(int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); }

  void new_move(int n) {
    const Sprite* sp = compose_find(n);
    compose_move(n, rnd(-sp->w / 2, W - sp->w / 2), rnd(-sp->h / 2, H - sp->h / 2), rnd(1500, 4000));
  }

  void build() {
    gfx::page_reset();
    lock_updates();   // change reports go nowhere while benchmarking
    display_set_screen_size(W, H);
    page_system_init();
    sprite_compose_reset();
    create_page(PAGE_BACKGROUND, W, H, 1);
    VideoBuffer* bg = page_buffer(PAGE_BACKGROUND);
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        uint8_t* p = vb_row(bg, y) + 3 * x;
        p[0] = uint8_t(x * 255 / W);
        p[1] = uint8_t(y * 255 / H);
        p[2] = uint8_t(rng());
      }
    restore_background(PAGE_SCREEN, GRect{0, 0, W, H});
    for (int i = 0; i < SPRITES; i++) {
      const int w = rnd(96, 256), h = rnd(96, 256), page = 100 + i, mul = 200 + i, kind = i % 4;
      create_page(page, w, h, 1);
      VideoBuffer* vb = page_buffer(page);
      for (int y = 0; y < h; y++)
        for (int x = 0; x < 3 * w; x++) vb_row(vb, y)[x] = uint8_t(rng());
      const int level = kind == 3 ? 60 : kind == 2 ? 96 : 0;
      PeerSprite& ps = peer[size_t(i)];
      ps.src = image32(vb, &ps.mem);
      const int ms = (w + 3) & ~3;
      ps.amem.assign(size_t(ms) * h, uint8_t(255 - level));
      if (kind != 2) {
        // Opaque inside an ellipse, transparent outside, a soft 3-pixel edge.
        create_page(mul, w, h, 0);
        VideoBuffer* m = page_buffer(mul);
        for (int y = 0; y < h; y++)
          for (int x = 0; x < w; x++) {
            const double dx = (x - w / 2.0) / (w * 0.45), dy = (y - h / 2.0) / (h * 0.48);
            const double d = (std::sqrt(dx * dx + dy * dy) - 1.0) * w * 0.45;
            const int v = d < 0 ? 0 : d > 3 ? 255 : int(d * 85);
            vb_row(m, y)[x] = uint8_t(v);
            // pixman's coverage for the same pixel: 256 - b of our blend, b the level-shifted byte.
            const int b = v + level + 1;
            ps.amem[size_t(y) * ms + x] = uint8_t(level == 0 ? 255 - v : std::clamp(256 - b, 0, 255));
          }
        page_set_antidata(page, mul);
      }
      ps.mask = pixman_image_create_bits(PIXMAN_a8, w, h, reinterpret_cast<uint32_t*>(ps.amem.data()), ms);
      compose_create(i + 1, page, 0, 0, w, h);
      compose_fade(i + 1, level, 0);
      compose_move(i + 1, rnd(0, W - w), rnd(0, H - h), 0);
      new_move(i + 1);
    }
    bg32 = image32(bg, &bg_mem);
    dst32 = image32(page_buffer(PAGE_SCREEN), &dst_mem);
  }

  void ours() {
    now += 16;
    for (int n = 1; n <= SPRITES; n++)
      if (!compose_moving(n)) new_move(n);
    if (compose_tick_begin(now, false)) compose_tick_end(now, nullptr, &last);
  }

  // The scene of the last tick over the areas it recomposed.
  void peer_compose() {
    for (const GRect& r : last.changed) {
      pixman_image_composite32(PIXMAN_OP_SRC, bg32, nullptr, dst32, r.x, r.y, 0, 0, r.x, r.y, r.w, r.h);
      for (int i = 0; i < compose_count(); i++) {
        const Sprite& sp = *compose_at(i);
        const int x0 = std::max(r.x, sp.x), y0 = std::max(r.y, sp.y);
        const int x1 = std::min(r.x + r.w, sp.x + sp.w), y1 = std::min(r.y + r.h, sp.y + sp.h);
        if (x1 <= x0 || y1 <= y0) continue;
        const PeerSprite& ps = peer[size_t(sp.number - 1)];
        pixman_image_composite32(PIXMAN_OP_OVER, ps.src, ps.mask, dst32, x0 - sp.x, y0 - sp.y, x0 - sp.x, y0 - sp.y,
                                 x0, y0, x1 - x0, y1 - y0);
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = pairs::rounds_from_args(argc, argv, 400);
  Scene scene;
  scene.build();
  std::printf("sprite tick vs pixman (x8r8g8b8), %dx%d, %d moving sprites, %d interleaved rounds\n", W, H, SPRITES,
              rounds);
  pairs::print_header();
  double area = 0;
  int ticks = 0;
  pairs::run(
      "sprite tick 32 sprites 1280x720", rounds,
      [&](int) {
        scene.ours();
        for (const GRect& r : scene.last.changed) area += double(r.w) * r.h;
        ticks++;
      },
      [&](int) { scene.peer_compose(); });
  std::printf("recomposed per tick: %.0f%% of the screen on average\n", 100 * area / ticks / (double(W) * H));
  return 0;
}
