// Blit kernels: clipping, row order, the scaling DDA, and the fast rows
// against their scalar references on random rectangles.
#include "gfx_fixture.h"

using BlitTest = GfxFixture;

TEST_F(BlitTest, ClipPairAndTarget) {
  gfx::page_create(20, 100, 50, 1);
  gfx::page_create(21, 120, 60, 1);
  gfx::VideoBuffer* s = gfx::page_buffer(20);
  gfx::VideoBuffer* d = gfx::page_buffer(21);
  struct Case { gfx::GRect sr; int dx, dy; gfx::GRect want_s, want_d; int rc; } cases[] = {
      {{-10, 0, 100, 10}, 0, 0, {0, 0, 90, 10}, {10, 0, 90, 10}, 0},
      {{0, 0, 100, 10}, -5, -3, {5, 3, 95, 7}, {0, 0, 95, 7}, 0},
      {{90, 45, 20, 20}, 115, 0, {90, 45, 5, 5}, {115, 0, 5, 5}, 0},
      {{0, 0, 10, 10}, 120, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, -1},
      {{100, 0, 10, 10}, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, -1},
  };
  for (auto& c : cases) {
    gfx::GRect sr = c.sr, dr{c.dx, c.dy, 0, 0};
    EXPECT_EQ(clip_pair(s, &sr, d, &dr), c.rc);
    EXPECT_EQ(sr.x, c.want_s.x); EXPECT_EQ(sr.y, c.want_s.y);
    EXPECT_EQ(sr.w, c.want_s.w); EXPECT_EQ(sr.h, c.want_s.h);
    EXPECT_EQ(dr.x, c.want_d.x); EXPECT_EQ(dr.y, c.want_d.y);
    EXPECT_EQ(dr.w, c.want_d.w); EXPECT_EQ(dr.h, c.want_d.h);
  }
  gfx::select_target(20);
  gfx::GRect r{-5, 40, 200, 200};
  EXPECT_EQ(clip_to_target(&r), 0);
  EXPECT_EQ(r.x, 0); EXPECT_EQ(r.w, 100); EXPECT_EQ(r.y, 40); EXPECT_EQ(r.h, 10);
  gfx::clear_target();
  r = gfx::GRect{0, 0, 5, 5};
  EXPECT_EQ(clip_to_target(&r), -1);
  EXPECT_EQ(r.w, 0);
}

TEST_F(BlitTest, CopyFromNegativeXWritesAtTen) {
  gfx::page_create(20, 100, 4, 1);
  gfx::page_create(21, 100, 4, 1);
  noise(20, 1);
  gfx::GRect got = blit_plain_copy(gfx::page_buffer(20), gfx::GRect{-10, 0, 100, 1}, gfx::page_buffer(21), 0, 0);
  EXPECT_EQ(got.x, 10);
  EXPECT_EQ(got.w, 90);
  for (int x = 0; x < 10; x++) EXPECT_EQ(px(21, x, 0)[0], 0);
  for (int x = 10; x < 100; x++) EXPECT_EQ(memcmp(px(21, x, 0), px(20, x - 10, 0), 3), 0);
}

TEST_F(BlitTest, OverlappingMovesKeepContent) {
  for (int is8 = 0; is8 < 2; is8++) {
    gfx::page_create(20, 17, 9, !is8);
    noise(20, 2 + is8);
    auto before = snapshot(20);
    gfx::VideoBuffer* vb = gfx::page_buffer(20);
    const int bpp = is8 ? 1 : 3;
    // Down by one row within the page: rows bottom-up.
    blit_plain_copy(vb, gfx::GRect{0, 0, 17, 8}, vb, 0, 1);
    for (int y = 1; y < 9; y++)
      EXPECT_EQ(memcmp(px(20, 0, y), before.data() + size_t(y - 1) * vb->stride, 17 * bpp), 0) << y;
    // Right by 3 within rows.
    auto mid = snapshot(20);
    blit_move(vb, gfx::GRect{0, 0, 17, 9}, 3, -2);
    for (int y = 0; y < 7; y++)
      EXPECT_EQ(memcmp(px(20, 3, y), mid.data() + size_t(y + 2) * vb->stride, 14 * bpp), 0) << y;
  }
}

TEST_F(BlitTest, ScaledRowsFollowTheDda) {
  gfx::page_create(20, 4, 1, 0);
  gfx::page_create(21, 4, 1, 0);
  uint8_t* s = const_cast<uint8_t*>(px(20, 0, 0));
  for (int i = 0; i < 4; i++) s[i] = uint8_t(10 + i);
  blit_scaled_copy(gfx::page_buffer(20), gfx::GRect{0, 0, 4, 1}, gfx::page_buffer(21), gfx::GRect{0, 0, 2, 1}, nullptr, nullptr);
  EXPECT_EQ(px(21, 0, 0)[0], 11);
  EXPECT_EQ(px(21, 1, 0)[0], 13);
  blit_scaled_copy(gfx::page_buffer(20), gfx::GRect{0, 0, 2, 1}, gfx::page_buffer(21), gfx::GRect{0, 0, 4, 1}, nullptr, nullptr);
  const uint8_t want[4] = {10, 10, 11, 11};
  EXPECT_EQ(memcmp(px(21, 0, 0), want, 4), 0);
}

TEST_F(BlitTest, StripeRows) {
  gfx::page_create(20, 20, 1, 1);
  gfx::page_create(21, 20, 1, 1);
  for (int x = 0; x < 20; x++) set24(20, x, 0, uint8_t(x + 1), 0, 0);
  struct Case { int R; const char* pattern; } cases[] = {
      {2, "CCSSSCCCSSSCCCSSSCCC"},   // R <= F: copy R, skip F, copy F, ...
      {5, "SSCCCSSSCCCSSSCCCSSS"},   // R > F: skip R - F, then copy F, skip F
      {6, "SSSCCCSSSCCCSSSCCCSS"},
  };
  for (auto& c : cases) {
    blit_fill(gfx::page_buffer(21), gfx::GRect{0, 0, 20, 1}, 0);
    int R = c.R;
    blit_stripe_copy(gfx::page_buffer(20), gfx::GRect{0, 0, 20, 1}, gfx::page_buffer(21), 0, 0, 3,
                     [](int, void* ctx) { return *static_cast<int*>(ctx); }, &R);
    std::string got;
    for (int x = 0; x < 20; x++) got += px(21, x, 0)[0] ? 'C' : 'S';
    EXPECT_EQ(got, c.pattern) << "R=" << c.R;
  }
}

// Every fast row against its reference, on random rectangles, odd widths and strides.
TEST_F(BlitTest, FastKernelsMatchReference) {
  std::mt19937 rng(7);
  for (int iter = 0; iter < 120; iter++) {
    int sw = 1 + int(rng() % 97), sh = 1 + int(rng() % 23);
    int dw = 1 + int(rng() % 97), dh = 1 + int(rng() % 23);
    bool src8 = rng() % 3 == 0;
    gfx::page_create(20, sw, sh, !src8);
    gfx::page_create(21, dw, dh, 1);
    gfx::page_create(22, sw, sh, 0);   // multiply data
    noise(20, rng());
    noise(21, rng());
    {
      // Multiply bytes with long runs of 0 and 255, as real pictures have.
      gfx::VideoBuffer* m = gfx::page_buffer(22);
      for (int y = 0; y < sh; y++)
        for (int x = 0; x < sw; x++) {
          uint32_t r = rng() % 10;
          vb_row(m, y)[x] = r < 4 ? 0 : r < 8 ? 255 : uint8_t(rng());
        }
    }
    gfx::GRect sr{int(rng() % 40) - 20, int(rng() % 10) - 5, int(rng() % 120), int(rng() % 30)};
    int dx = int(rng() % 60) - 20, dy = int(rng() % 20) - 5;
    int alpha = int(rng() % 256), percent = int(rng() % 101), level = int(rng() % 3) * int(rng() % 300);
    int32_t colour = int32_t(rng() & 0xFFFFFF);
    auto before = snapshot(21);
    std::vector<uint8_t> out[2];
    for (int ref = 0; ref < 2; ref++) {
      gfx::VideoBuffer* d = gfx::page_buffer(21);
      memcpy(d->pixels, before.data(), before.size());
      gfx::blit_use_reference(ref == 1);
      blit_level_copy(gfx::page_buffer(20), sr, d, dx, dy, alpha);
      blit_multiply_copy(gfx::page_buffer(20), gfx::page_buffer(22), sr, d, dx + 3, dy, level, nullptr);
      blit_blend_fill(d, gfx::GRect{dx, dy, sr.w, sr.h}, colour, percent);
      blit_crossfade_step(d, gfx::page_buffer(20), gfx::GRect{sr.x, sr.y, sr.w, sr.h}, alpha);
      out[ref] = snapshot(21);
    }
    gfx::blit_use_reference(false);
    ASSERT_EQ(out[0], out[1]) << "iteration " << iter;
  }
}

TEST(BlitRows, RowsMatchReferenceAtEveryLength) {
  std::mt19937 rng(3);
  for (int n = 0; n < 80; n++) {
    std::vector<uint8_t> s(3 * n + 16), d(3 * n + 16), m(n + 16);
    for (auto& v : s) v = uint8_t(rng());
    for (auto& v : d) v = uint8_t(rng());
    for (auto& v : m) v = uint8_t(rng() % 4 == 0 ? rng() : (rng() % 2) * 255);
    for (int c : {0, 1, 128, 255, 256}) {
      auto a = d, b = d;
      gfx::row_level24(a.data(), s.data(), 3 * n, c);
      gfx::row_level24_ref(b.data(), s.data(), 3 * n, c);
      ASSERT_EQ(a, b) << n << " " << c;
    }
    auto a = d, b = d;
    gfx::row_multiply24(a.data(), s.data(), m.data(), n);
    gfx::row_multiply24_ref(b.data(), s.data(), m.data(), n);
    ASSERT_EQ(a, b) << n;
    for (int p : {0, 1, 37, 99, 100}) {
      a = d;
      b = d;
      int keep = p * 65536 / 100, mix = (100 - p) * 65536 / 100;
      gfx::row_blend24(a.data(), n, keep, mix, 0x8040FF);
      gfx::row_blend24_ref(b.data(), n, keep, mix, 0x8040FF);
      ASSERT_EQ(a, b) << n << " " << p;
    }
  }
}
