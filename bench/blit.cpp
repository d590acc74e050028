// The blit kernels beside pixman doing the same work in its own 32-bit
// format (x8r8g8b8 destinations, the fast paths a pixman-based engine would
// take), at 640x480 and 1280x720, interleaved in pairs. The plain copy is
// also measured against memcpy of the same bytes.
//
// Inputs are chosen not to flatter us: multiply masks where every pixel is
// partly transparent (no run of 0 or 255 to skip) beside the character-shaped
// ellipse; keyed copies of a picture with the key colour around a figure and
// of one with the key scattered over a quarter of the pixels; the
// rotation maps every destination pixel inside the source, so both sides
// write the same pixels.
//
//   bench_blit [--sse2] [--pairs N] [--min-ms MS] [--filter TEXT]
//
// --sse2 measures the SSE2 rows a processor without AVX2 runs.
// Ratio = pixman's time over ours (above 1: we are faster).
#include <pixman.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "graphics/blit.h"
#include "graphics/display.h"
#include "graphics/page.h"
#include "pairs.h"

namespace {

struct Size {
  int w, h;
};

// The rotation: 30 degrees about the centres of both pictures, the source
// large enough that every destination pixel maps inside it.
const double kRotAngle = M_PI / 6;
int rot_source_extent(int w, int h, bool width) {
  const double c = std::cos(kRotAngle), s = std::sin(kRotAngle);
  return 4 + int(std::ceil(width ? w * c + h * s : w * s + h * c));
}

struct Pix {
  pixman_image_t* img = nullptr;
  std::vector<uint32_t> mem;
};

struct Set {
  Size sz;
  gfx::VideoBuffer *src24, *src8, *key8, *key8_scattered, *mul_ellipse, *mul_partial, *dst, *up_src, *down_src, *rot_src;
  Pix p_src, p_dst, p_up, p_down, p_rot, p_key, p_key_scattered, p_mask_ellipse, p_mask_partial;
  pixman_image_t* p_c8 = nullptr;
  std::unique_ptr<pixman_indexed_t> indexed;
  pixman_image_t* alpha160 = nullptr;
  pixman_image_t* tint40 = nullptr;
  int key_index = 0;
  int64_t rot[6] = {};   // us, vs, ax, ay, bx, by
};

void noise(gfx::VideoBuffer* v, std::mt19937& rng) {
  for (int i = 0; i < v->stride * v->height; i++) v->pixels[i] = uint8_t(rng());
  if (v->palette)
    for (int i = 0; i < 1024; i++) v->palette[i] = (i % 4 == 3) ? 0 : uint8_t(rng());
}

// 0 inside an ellipse around the centre, 255 outside, a soft 3-pixel edge:
// a character picture's multiply levels.
uint8_t ellipse_level(int x, int y, Size s) {
  double dx = (x - s.w / 2) / (s.w * 0.3), dy = (y - s.h / 2) / (s.h * 0.45);
  double d = (std::sqrt(dx * dx + dy * dy) - 1.0) * s.w * 0.3;
  return uint8_t(d < 0 ? 0 : d > 3 ? 255 : int(d * 85));
}

// pixman's 32-bit copy of one of our 24-bit buffers (x8r8g8b8 holds blue in
// the low byte on a little-endian host, as our rows do).
Pix pix_from24(const gfx::VideoBuffer* v) {
  Pix p;
  p.mem.resize(size_t(v->width) * v->height);
  for (int y = 0; y < v->height; y++)
    for (int x = 0; x < v->width; x++) {
      const uint8_t* q = gfx::vb_row(v, y) + 3 * x;
      p.mem[size_t(y) * v->width + x] = 0xFF000000u | uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
    }
  p.img = pixman_image_create_bits(PIXMAN_x8r8g8b8, v->width, v->height, p.mem.data(), v->width * 4);
  return p;
}

Pix pix_mask(const gfx::VideoBuffer* mul) {
  Pix p;
  const int stride = (mul->width + 3) & ~3;
  p.mem.resize(size_t(stride / 4) * mul->height);
  uint8_t* b = reinterpret_cast<uint8_t*>(p.mem.data());
  // pixman's coverage is the part of the source shown: 255 - multiply level.
  for (int y = 0; y < mul->height; y++)
    for (int x = 0; x < mul->width; x++) b[size_t(y) * stride + x] = uint8_t(255 - gfx::vb_row(mul, y)[x]);
  p.img = pixman_image_create_bits(PIXMAN_a8, mul->width, mul->height, p.mem.data(), stride);
  return p;
}

Pix pix_keyed(const gfx::VideoBuffer* v, int key) {
  Pix p;
  p.mem.resize(size_t(v->width) * v->height);
  for (int y = 0; y < v->height; y++)
    for (int x = 0; x < v->width; x++) {
      int i = gfx::vb_row(v, y)[x];
      const uint8_t* e = v->palette + 4 * i;
      p.mem[size_t(y) * v->width + x] = i == key ? 0u : 0xFF000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
    }
  p.img = pixman_image_create_bits(PIXMAN_a8r8g8b8, v->width, v->height, p.mem.data(), v->width * 4);
  return p;
}

Set make_set(Size s, int32_t id0) {
  Set t;
  t.sz = s;
  std::mt19937 rng(uint32_t(s.w * 7 + s.h));
  auto buf = [&](int w, int h, int is8) {
    gfx::create_video_buffer(w, h, id0, is8);
    return gfx::find_video_buffer(id0++);
  };
  t.src24 = buf(s.w, s.h, 0);
  t.src8 = buf(s.w, s.h, 1);
  t.key8 = buf(s.w, s.h, 1);
  t.key8_scattered = buf(s.w, s.h, 1);
  t.mul_ellipse = buf(s.w, s.h, 1);
  t.mul_partial = buf(s.w, s.h, 1);
  t.dst = buf(s.w, s.h, 0);
  t.up_src = buf(s.w * 2 / 3, s.h * 2 / 3, 0);
  t.down_src = buf(s.w * 4 / 3, s.h * 4 / 3, 0);
  t.rot_src = buf(rot_source_extent(s.w, s.h, true), rot_source_extent(s.w, s.h, false), 0);
  for (gfx::VideoBuffer* v : {t.src24, t.src8, t.dst, t.up_src, t.down_src, t.rot_src}) noise(v, rng);
  // The keyed picture: the key colour around an ellipse, any other index inside.
  noise(t.key8, rng);
  t.key_index = 7;
  for (int y = 0; y < s.h; y++)
    for (int x = 0; x < s.w; x++) {
      uint8_t* p = gfx::vb_row(t.key8, y) + x;
      if (ellipse_level(x, y, s) == 255) *p = uint8_t(t.key_index);
      else if (*p == t.key_index) *p = uint8_t(t.key_index + 1);
    }
  // The key scattered over the picture (a quarter of the pixels, no runs).
  noise(t.key8_scattered, rng);
  std::memcpy(t.key8_scattered->palette, t.key8->palette, 1024);
  for (int y = 0; y < s.h; y++)
    for (int x = 0; x < s.w; x++) {
      uint8_t* p = gfx::vb_row(t.key8_scattered, y) + x;
      if (rng() % 4 == 0) *p = uint8_t(t.key_index);
      else if (*p == t.key_index) *p = uint8_t(t.key_index + 1);
    }
  for (int y = 0; y < s.h; y++)
    for (int x = 0; x < s.w; x++) {
      gfx::vb_row(t.mul_ellipse, y)[x] = ellipse_level(x, y, s);
      gfx::vb_row(t.mul_partial, y)[x] = uint8_t(1 + rng() % 254);   // every pixel partly transparent
    }

  t.p_src = pix_from24(t.src24);
  t.p_dst = pix_from24(t.dst);
  t.p_up = pix_from24(t.up_src);
  t.p_down = pix_from24(t.down_src);
  t.p_rot = pix_from24(t.rot_src);
  t.p_mask_ellipse = pix_mask(t.mul_ellipse);
  t.p_mask_partial = pix_mask(t.mul_partial);
  // The keyed pictures as a pixman-based engine keeps them: a8r8g8b8 with
  // alpha 0 where the key is, 255 elsewhere.
  t.p_key = pix_keyed(t.key8, t.key_index);
  t.p_key_scattered = pix_keyed(t.key8_scattered, t.key_index);
  // The 8-bit picture as pixman's indexed format, sharing our rows and palette.
  t.indexed = std::make_unique<pixman_indexed_t>();
  std::memset(t.indexed.get(), 0, sizeof(pixman_indexed_t));
  for (int i = 0; i < 256; i++) {
    const uint8_t* e = t.src8->palette + 4 * i;
    t.indexed->rgba[i] = 0xFF000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
  }
  t.p_c8 = pixman_image_create_bits(PIXMAN_c8, s.w, s.h, reinterpret_cast<uint32_t*>(t.src8->pixels), t.src8->stride);
  pixman_image_set_indexed(t.p_c8, t.indexed.get());
  pixman_color_t a{uint16_t(160 * 257), uint16_t(160 * 257), uint16_t(160 * 257), uint16_t(160 * 257)};
  t.alpha160 = pixman_image_create_solid_fill(&a);
  // 40 % of the colour over the destination (premultiplied): our blend fill keeps 60 %.
  pixman_color_t c{uint16_t(0x80 * 257 * 40 / 100), uint16_t(0x40 * 257 * 40 / 100), uint16_t(0x20 * 257 * 40 / 100),
                   uint16_t(0xFFFF * 40 / 100)};
  t.tint40 = pixman_image_create_solid_fill(&c);

  // Scales (pixman maps destination to source).
  auto set_scale = [](pixman_image_t* img, double f) {
    pixman_transform_t m;
    pixman_transform_init_scale(&m, pixman_double_to_fixed(f), pixman_double_to_fixed(f));
    pixman_image_set_transform(img, &m);
    pixman_image_set_filter(img, PIXMAN_FILTER_NEAREST, nullptr, 0);
  };
  set_scale(t.p_up.img, double(t.up_src->width) / s.w);
  set_scale(t.p_down.img, double(t.down_src->width) / s.w);
  // Rotation by 30 degrees about the centres of both pictures.
  const double th = kRotAngle;
  const double cx = t.rot_src->width / 2.0, cy = t.rot_src->height / 2.0;
  pixman_f_transform_t f;
  pixman_f_transform_init_identity(&f);
  pixman_f_transform_translate(&f, nullptr, -s.w / 2.0, -s.h / 2.0);
  pixman_f_transform_rotate(&f, nullptr, std::cos(th), std::sin(th));
  pixman_f_transform_translate(&f, nullptr, cx, cy);
  pixman_transform_t m;
  pixman_transform_from_pixman_f_transform(&m, &f);
  pixman_image_set_transform(t.p_rot.img, &m);
  pixman_image_set_filter(t.p_rot.img, PIXMAN_FILTER_NEAREST, nullptr, 0);
  // Ours: row i starts at (us + i*bx, vs + i*by), steps (ax, ay) per pixel, 1/8192 pixel.
  const int64_t ax = int64_t(std::cos(th) * 8192), ay = int64_t(std::sin(th) * 8192);
  const int64_t bx = -ay, by = ax;
  t.rot[2] = ax;
  t.rot[3] = ay;
  t.rot[4] = bx;
  t.rot[5] = by;
  t.rot[0] = int64_t(cx * 8192) - (s.w / 2) * ax - (s.h / 2) * bx;
  t.rot[1] = int64_t(cy * 8192) - (s.w / 2) * ay - (s.h / 2) * by;
  return t;
}

void composite(pixman_op_t op, pixman_image_t* src, pixman_image_t* mask, const Set& t) {
  pixman_image_composite32(op, src, mask, t.p_dst.img, 0, 0, 0, 0, 0, 0, t.sz.w, t.sz.h);
}

struct Case {
  const char* name;
  const char* peer;
  std::function<void(Set&)> ours;
  std::function<void(Set&)> theirs;
};

std::vector<Case> cases() {
  const gfx::GRect all{0, 0, 1 << 20, 1 << 20};
  return {
      {"plain copy 24", "pixman SRC", [=](Set& t) { gfx::blit_plain_copy(t.src24, all, t.dst, 0, 0); },
       [](Set& t) { composite(PIXMAN_OP_SRC, t.p_src.img, nullptr, t); }},
      {"plain copy 24", "memcpy", [=](Set& t) { gfx::blit_plain_copy(t.src24, all, t.dst, 0, 0); },
       [](Set& t) { std::memcpy(t.dst->pixels, t.src24->pixels, size_t(t.dst->stride) * t.dst->height); }},
      {"palette copy 8->24", "pixman SRC c8", [=](Set& t) { gfx::blit_plain_copy(t.src8, all, t.dst, 0, 0); },
       [](Set& t) { composite(PIXMAN_OP_SRC, t.p_c8, nullptr, t); }},
      {"keyed copy 8->24", "pixman OVER a8r8g8b8",
       [=](Set& t) { gfx::blit_keyed_copy(t.key8, all, t.dst, 0, 0, t.key_index, -1, 0, 0); },
       [](Set& t) { composite(PIXMAN_OP_OVER, t.p_key.img, nullptr, t); }},
      {"keyed copy scattered", "pixman OVER a8r8g8b8",
       [=](Set& t) { gfx::blit_keyed_copy(t.key8_scattered, all, t.dst, 0, 0, t.key_index, -1, 0, 0); },
       [](Set& t) { composite(PIXMAN_OP_OVER, t.p_key_scattered.img, nullptr, t); }},
      {"level copy 24 a=160", "pixman OVER solid mask", [=](Set& t) { gfx::blit_level_copy(t.src24, all, t.dst, 0, 0, 160); },
       [](Set& t) { composite(PIXMAN_OP_OVER, t.p_src.img, t.alpha160, t); }},
      {"multiply ellipse", "pixman OVER a8 mask",
       [=](Set& t) { gfx::blit_multiply_copy(t.src24, t.mul_ellipse, all, t.dst, 0, 0, 0, nullptr); },
       [](Set& t) { composite(PIXMAN_OP_OVER, t.p_src.img, t.p_mask_ellipse.img, t); }},
      {"multiply all partial", "pixman OVER a8 mask",
       [=](Set& t) { gfx::blit_multiply_copy(t.src24, t.mul_partial, all, t.dst, 0, 0, 0, nullptr); },
       [](Set& t) { composite(PIXMAN_OP_OVER, t.p_src.img, t.p_mask_partial.img, t); }},
      {"blend fill 60%", "pixman OVER solid", [=](Set& t) { gfx::blit_blend_fill(t.dst, all, 0x204080, 60); },
       [](Set& t) { composite(PIXMAN_OP_OVER, t.tint40, nullptr, t); }},
      {"scaled x1.5", "pixman SRC nearest",
       [](Set& t) {
         gfx::blit_scaled_copy(t.up_src, gfx::GRect{0, 0, t.up_src->width, t.up_src->height}, t.dst, gfx::GRect{0, 0, t.sz.w, t.sz.h},
                          nullptr, nullptr);
       },
       [](Set& t) { composite(PIXMAN_OP_SRC, t.p_up.img, nullptr, t); }},
      {"scaled x0.75", "pixman SRC nearest",
       [](Set& t) {
         gfx::blit_scaled_copy(t.down_src, gfx::GRect{0, 0, t.down_src->width, t.down_src->height}, t.dst,
                          gfx::GRect{0, 0, t.sz.w, t.sz.h}, nullptr, nullptr);
       },
       [](Set& t) { composite(PIXMAN_OP_SRC, t.p_down.img, nullptr, t); }},
      {"rotated 30deg", "pixman SRC nearest",
       [](Set& t) {
         gfx::blit_rotated_copy(t.rot_src, t.dst, gfx::GRect{0, 0, t.sz.w, t.sz.h}, t.rot[0], t.rot[1], t.rot[2], t.rot[3],
                           t.rot[4], t.rot[5], 0, nullptr, nullptr);
       },
       [](Set& t) { composite(PIXMAN_OP_SRC, t.p_rot.img, nullptr, t); }},
  };
}

}  // namespace

int main(int argc, char** argv) {
  const pairs::Options opt = pairs::parse_args(argc, argv, {"--sse2"});
  const bool avx2 = gfx::blit_use_avx2(!pairs::has_flag(opt, "--sse2"));
  gfx::page_reset();
  gfx::lock_updates();   // change reports go nowhere while benchmarking
  std::vector<Set> sets;
  sets.push_back(make_set(Size{640, 480}, 100));
  sets.push_back(make_set(Size{1280, 720}, 200));
  std::printf("blit kernels (%s rows) beside pixman %s (32-bit formats), %d pairs; ratio = peer time / ours\n",
              avx2 ? "AVX2" : "SSE2", pixman_version_string(), opt.pairs);
  pairs::print_header("ours", "peer");
  for (const Case& c : cases())
    for (Set& t : sets) {
      std::string name = std::string(c.name) + " " + std::to_string(t.sz.w) + "x" + std::to_string(t.sz.h);
      if (!pairs::selected(opt, name + " " + c.peer)) continue;
      pairs::Result r = pairs::measure([&] { c.ours(t); }, [&] { c.theirs(t); }, opt);
      pairs::print_row(name, c.peer, r);
    }
  return 0;
}
