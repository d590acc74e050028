// Blit kernels: clipping, row order, the scaling DDA, and the fast rows
// against their scalar references on random rectangles.
#include <cmath>

#include "gfx_fixture.h"

// The kernels under test, unqualified as in the module itself.
using namespace gfx;

using BlitTest = GfxFixture;

TEST_F(BlitTest, ClipPairAndTarget) {
  page_create(20, 100, 50, 1);
  page_create(21, 120, 60, 1);
  VideoBuffer* s = page_buffer(20);
  VideoBuffer* d = page_buffer(21);
  // A cut on one side must shift or shrink the other by the same amount. In the first case 10
  // missing source columns move the target to x 10 with width 90. In the third, the source leaves
  // 10 columns and the target only 5, so 5 remain in both. Nothing left gives -1 and two zeroed
  // rectangles.
  struct Case { GRect sr; int dx, dy; GRect want_s, want_d; int rc; } cases[] = {
      {{-10, 0, 100, 10}, 0, 0, {0, 0, 90, 10}, {10, 0, 90, 10}, 0},
      {{0, 0, 100, 10}, -5, -3, {5, 3, 95, 7}, {0, 0, 95, 7}, 0},
      {{90, 45, 20, 20}, 115, 0, {90, 45, 5, 5}, {115, 0, 5, 5}, 0},
      {{0, 0, 10, 10}, 120, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, -1},
      {{100, 0, 10, 10}, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, -1},
  };
  for (auto& c : cases) {
    // The target goes in with only its position; clip_pair fills in its width and height from the
    // clipped source.
    GRect sr = c.sr, dr{c.dx, c.dy, 0, 0};
    EXPECT_EQ(clip_pair(s, &sr, d, &dr), c.rc);
    EXPECT_EQ(sr.x, c.want_s.x); EXPECT_EQ(sr.y, c.want_s.y);
    EXPECT_EQ(sr.w, c.want_s.w); EXPECT_EQ(sr.h, c.want_s.h);
    EXPECT_EQ(dr.x, c.want_d.x); EXPECT_EQ(dr.y, c.want_d.y);
    EXPECT_EQ(dr.w, c.want_d.w); EXPECT_EQ(dr.h, c.want_d.h);
  }
  select_target(20);
  // Runs from -5 to 195 across and from 40 to 240 down, so the 100 by 50 page leaves 100 columns
  // and 10 rows.
  GRect r{-5, 40, 200, 200};
  EXPECT_EQ(clip_to_target(&r), 0);
  EXPECT_EQ(r.x, 0); EXPECT_EQ(r.w, 100); EXPECT_EQ(r.y, 40); EXPECT_EQ(r.h, 10);
  // With no target selected, clipping must fail and empty the rectangle, so that a caller which
  // ignores the result draws nothing.
  clear_target();
  r = GRect{0, 0, 5, 5};
  EXPECT_EQ(clip_to_target(&r), -1);
  EXPECT_EQ(r.w, 0);
}

TEST_F(BlitTest, CopyFromNegativeXWritesAtTen) {
  page_create(20, 100, 4, 1);
  page_create(21, 100, 4, 1);
  noise(20, 1);
  // Source columns -10 to -1 do not exist, so target columns 0 to 9 stay untouched and columns 10
  // to 99 receive source columns 0 to 89.
  GRect got = blit_plain_copy(page_buffer(20), GRect{-10, 0, 100, 1}, page_buffer(21), 0, 0);
  EXPECT_EQ(got.x, 10);
  EXPECT_EQ(got.w, 90);
  for (int x = 0; x < 10; x++) EXPECT_EQ(px(21, x, 0)[0], 0);
  for (int x = 10; x < 100; x++) EXPECT_EQ(memcmp(px(21, x, 0), px(20, x - 10, 0), 3), 0);
}

TEST_F(BlitTest, OverlappingMovesKeepContent) {
  // Runs once with 3 bytes per pixel and once with 1, because the overlap has to be handled in
  // both depths.
  for (int is8 = 0; is8 < 2; is8++) {
    page_create(20, 17, 9, !is8);
    noise(20, 2 + is8);
    // Source and target are the same page, so the expected rows must be saved before the move
    // overwrites them.
    auto before = snapshot(20);
    VideoBuffer* vb = page_buffer(20);
    const int bpp = is8 ? 1 : 3;
    // Down by one row within the page: rows bottom-up.
    blit_plain_copy(vb, GRect{0, 0, 17, 8}, vb, 0, 1);
    for (int y = 1; y < 9; y++)
      EXPECT_EQ(memcmp(px(20, 0, y), before.data() + size_t(y - 1) * vb->stride, 17 * bpp), 0) << y;
    // Right by 3 within rows.
    auto mid = snapshot(20);
    // Moving up by 2 needs the opposite row order, top-down. Of 17 columns 14 stay on the page,
    // and rows 0 to 6 come from old rows 2 to 8.
    blit_move(vb, GRect{0, 0, 17, 9}, 3, -2);
    for (int y = 0; y < 7; y++)
      EXPECT_EQ(memcmp(px(20, 3, y), mid.data() + size_t(y + 2) * vb->stride, 14 * bpp), 0) << y;
  }
}

TEST_F(BlitTest, ScaledRowsFollowTheDda) {
  page_create(20, 4, 1, 0);
  page_create(21, 4, 1, 0);
  uint8_t* s = const_cast<uint8_t*>(px(20, 0, 0));
  for (int i = 0; i < 4; i++) s[i] = uint8_t(10 + i);
  // Halving the width steps 2 source pixels at a time from the middle of the first step, so pixels
  // 1 and 3 are taken: 11 and 13. Starting at the left edge would give 10 and 12.
  blit_scaled_copy(page_buffer(20), GRect{0, 0, 4, 1}, page_buffer(21), GRect{0, 0, 2, 1}, nullptr, nullptr);
  EXPECT_EQ(px(21, 0, 0)[0], 11);
  EXPECT_EQ(px(21, 1, 0)[0], 13);
  blit_scaled_copy(page_buffer(20), GRect{0, 0, 2, 1}, page_buffer(21), GRect{0, 0, 4, 1}, nullptr, nullptr);
  // Doubling steps by half a pixel from 0.25: 0.25, 0.75, 1.25 and 1.75 cut down to 0, 0, 1 and 1.
  const uint8_t want[4] = {10, 10, 11, 11};
  EXPECT_EQ(memcmp(px(21, 0, 0), want, 4), 0);
}

TEST_F(BlitTest, StripeRows) {
  page_create(20, 20, 1, 1);
  page_create(21, 20, 1, 1);
  // The values run from 1 to 20 and are never zero, so a copied pixel can be told from one that
  // was left cleared.
  for (int x = 0; x < 20; x++) set24(20, x, 0, uint8_t(x + 1), 0, 0);
  // F is 3 here. With R = 5 the row skips 2, then copies 3 and skips 3 in turn. With R = 6 the
  // skip is 3, and the last stripe is cut to 2 by the edge of the page.
  struct Case { int R; const char* pattern; } cases[] = {
      {2, "CCSSSCCCSSSCCCSSSCCC"},   // R <= F: copy R, skip F, copy F, ...
      {5, "SSCCCSSSCCCSSSCCCSSS"},   // R > F: skip R - F, then copy F, skip F
      {6, "SSSCCCSSSCCCSSSCCCSS"},
  };
  for (auto& c : cases) {
    blit_fill(page_buffer(21), GRect{0, 0, 20, 1}, 0);
    int R = c.R;
    // The callback supplies R for a row. This one ignores the row number and returns the value
    // that ctx points to.
    blit_stripe_copy(page_buffer(20), GRect{0, 0, 20, 1}, page_buffer(21), 0, 0, 3,
                     [](int, void* ctx) { return *static_cast<int*>(ctx); }, &R);
    std::string got;
    for (int x = 0; x < 20; x++) got += px(21, x, 0)[0] ? 'C' : 'S';
    EXPECT_EQ(got, c.pattern) << "R=" << c.R;
  }
}

// The kernels' row forms: the scalar reference, the SSE2 rows, the AVX2 rows
// (where the processor has them).
enum class RowForm { Reference, Sse2, Avx2 };
// The reference must stay first, because the comparison takes the first result as the expected
// one. Asking for AVX2 also switches it on, so callers select a form with use_rows afterwards.
std::vector<RowForm> row_forms() {
  std::vector<RowForm> f{RowForm::Reference, RowForm::Sse2};
  if (blit_use_avx2(true)) f.push_back(RowForm::Avx2);
  return f;
}
// Sets both switches each time, so nothing remains from the form chosen before.
void use_rows(RowForm f) {
  blit_use_reference(f == RowForm::Reference);
  blit_use_avx2(f == RowForm::Avx2);
}
// The switches outlive a test, so the tests that change them call this at the end to give later
// ones the fast rows again.
void default_rows() {
  blit_use_reference(false);
  blit_use_avx2(true);
}

// Every fast row against its reference, on random rectangles, odd widths and strides.
TEST_F(BlitTest, FastKernelsMatchReference) {
  // A fixed seed makes every run draw the same pictures, so a reported iteration number can be
  // reproduced.
  std::mt19937 rng(7);
  for (int iter = 0; iter < 160; iter++) {
    int sw = 1 + int(rng() % 97), sh = 1 + int(rng() % 23);
    int dw = 1 + int(rng() % 97), dh = 1 + int(rng() % 23);
    bool src8 = rng() % 3 == 0;
    page_create(20, sw, sh, !src8);
    page_create(21, dw, dh, 1);
    page_create(22, sw, sh, 0);   // multiply data
    page_create(23, sw, sh, 0);   // a keyed picture
    noise(20, rng());
    noise(21, rng());
    noise(23, rng());
    {
      // Multiply bytes with long runs of 0 and 255, as real pictures have,
      // or (every fourth picture) every pixel partly transparent.
      VideoBuffer* m = page_buffer(22);
      const bool partial = iter % 4 == 0;
      for (int y = 0; y < sh; y++)
        for (int x = 0; x < sw; x++) {
          // Normally 4 in 10 bytes are 0, 4 in 10 are 255 and the rest random. The partial
          // pictures use 1 to 254 only, so no pixel is fully clear or fully solid and a shortcut
          // for such pixels never applies.
          uint32_t r = rng() % 10;
          vb_row(m, y)[x] = partial ? uint8_t(1 + rng() % 254) : r < 4 ? 0 : r < 8 ? 255 : uint8_t(rng());
        }
    }
    // Keys in runs and scattered: the transparent index fills stretches of
    // the keyed picture; the half key is another index (or none).
    const int t_index = int(rng() % 256);
    const int h_index = rng() % 3 == 0 ? -1 : int(rng() % 256);
    {
      VideoBuffer* k = page_buffer(23);
      for (int y = 0; y < sh; y++)
        for (int x = 0; x < sw; x++)
          if ((x / 9 + y) % 3 == 0 || rng() % 5 == 0) vb_row(k, y)[x] = uint8_t(t_index);
          else if (h_index >= 0 && rng() % 7 == 0) vb_row(k, y)[x] = uint8_t(h_index);
    }
    // The origin may be negative and the size zero or larger than the page, so clipping and empty
    // rectangles are exercised too.
    GRect sr{int(rng() % 40) - 20, int(rng() % 10) - 5, int(rng() % 120), int(rng() % 30)};
    int dx = int(rng() % 60) - 20, dy = int(rng() % 20) - 5;
    // The first factor of level is zero about a third of the time, so the case without a level is
    // drawn often.
    int alpha = int(rng() % 256), percent = int(rng() % 101), level = int(rng() % 3) * int(rng() % 300);
    int32_t colour = int32_t(rng() & 0xFFFFFF);
    auto before = snapshot(21);
    std::vector<std::vector<uint8_t>> out;
    for (RowForm form : row_forms()) {
      VideoBuffer* d = page_buffer(21);
      // Every form starts from the same target bytes. The kernels then draw over each other, and
      // one snapshot at the end catches a difference in any of them that is still visible.
      memcpy(d->pixels, before.data(), before.size());
      use_rows(form);
      blit_level_copy(page_buffer(20), sr, d, dx, dy, alpha);
      blit_multiply_copy(page_buffer(20), page_buffer(22), sr, d, dx + 3, dy, level, nullptr);
      blit_blend_fill(d, GRect{dx, dy, sr.w, sr.h}, colour, percent);
      blit_crossfade_step(d, page_buffer(20), GRect{sr.x, sr.y, sr.w, sr.h}, alpha);
      blit_keyed_copy(page_buffer(23), sr, d, dx - 2, dy + 1, t_index, h_index, colour, percent);
      blit_plain_copy(page_buffer(23), GRect{sr.x, sr.y, sr.w / 2, sr.h}, d, dx + 5, dy - 1);
      // Scaled (callers clip both rectangles), enlarging or shrinking.
      GRect ss = sr, sd{dx, dy, 1 + int(uint32_t(iter * 37) % 150), 1 + iter % 40};
      // Each rectangle is clipped on its own, which changes the scale but keeps both inside their
      // pages. If either one ends up empty, the scaled copy is skipped for all forms alike.
      if (clip_to_buffer(page_buffer(20), &ss) == 0 && clip_to_buffer(d, &sd) == 0)
        blit_scaled_copy(page_buffer(20), ss, d, sd, nullptr, nullptr);
      // Rotated by a random angle and scale about the middle of both pages.
      const double th = double(iter) * 0.7, scale = 0.3 + double(iter % 9) * 0.25;
      // Steps through the source are fixed point with 8192 for one pixel: at angle 0 and scale 1,
      // ax is 8192 and ay is 0. Dividing by the scale makes a larger picture step more slowly.
      const int64_t ax = int64_t(std::cos(th) * 8192 / scale), ay = int64_t(std::sin(th) * 8192 / scale);
      // Walks back from the source middle, sw * 4096 being half the width in these units, by half
      // the target size. At column dw / 2 and row dh / 2 the steps cancel and the position is the
      // middle again.
      const int64_t us = int64_t(sw) * 4096 - (dw / 2) * ax + (dh / 2) * ay;
      const int64_t vs = int64_t(sh) * 4096 - (dw / 2) * ay - (dh / 2) * ax;
      blit_rotated_copy(page_buffer(20), d, GRect{0, 0, dw, dh}, us, vs, ax, ay, -ay, ax, iter % 3, nullptr, nullptr);
      out.push_back(snapshot(21));
    }
    default_rows();
    for (size_t f = 1; f < out.size(); f++) ASSERT_EQ(out[f], out[0]) << "iteration " << iter << ", row form " << f;
  }
}

TEST(BlitRows, RowsMatchReferenceAtEveryLength) {
  std::mt19937 rng(3);
  for (RowForm form : row_forms()) {
    if (form == RowForm::Reference) continue;
    use_rows(form);
    // Length 0 checks that an empty row is left alone, and the run of lengths covers the leftover
    // pixels after the last full vector.
    for (int n = 0; n < 120; n++) {
      // The 16 spare bytes are compared along with the rest, so a fast row that writes past its
      // end fails the test.
      std::vector<uint8_t> s(3 * n + 16), d(3 * n + 16), m(n + 16), partial(n + 16);
      for (auto& v : s) v = uint8_t(rng());
      for (auto& v : d) v = uint8_t(rng());
      for (auto& v : m) v = uint8_t(rng() % 4 == 0 ? rng() : (rng() % 2) * 255);
      for (auto& v : partial) v = uint8_t(1 + rng() % 254);
      // The length is given in bytes, 3 * n, not in pixels. The weight runs to 256, one more than
      // a byte can hold, so both ends of the range are tried.
      for (int c : {0, 1, 128, 255, 256}) {
        auto a = d, b = d;
        row_level24(a.data(), s.data(), 3 * n, c);
        row_level24_ref(b.data(), s.data(), 3 * n, c);
        ASSERT_EQ(a, b) << n << " " << c;
      }
      // The first array is rich in 0 and 255, the second has neither, so both the extreme and the
      // mixed pixels are compared.
      for (const auto* levels : {&m, &partial}) {
        auto a = d, b = d;
        row_multiply24(a.data(), s.data(), levels->data(), n);
        row_multiply24_ref(b.data(), s.data(), levels->data(), n);
        ASSERT_EQ(a, b) << n;
      }
      for (int shift : {1, 2, 61, 254, 255}) {
        auto a = d, b = d;
        row_multiply24_level(a.data(), s.data(), m.data(), n, shift);
        row_multiply24_level_ref(b.data(), s.data(), m.data(), n, shift);
        ASSERT_EQ(a, b) << n << " shift " << shift;
      }
      for (int p : {0, 1, 37, 99, 100}) {
        auto a = d, b = d;
        // Weights are parts of 65536, rounded down. For 37 percent they are 24248 and 41287, which
        // add up to 65535, while 0 and 100 give exactly 0 and 65536.
        int keep = p * 65536 / 100, mix = (100 - p) * 65536 / 100;
        row_blend24(a.data(), n, keep, mix, 0x8040FF);
        row_blend24_ref(b.data(), n, keep, mix, 0x8040FF);
        ASSERT_EQ(a, b) << n << " " << p;
      }
    }
  }
  default_rows();
}
