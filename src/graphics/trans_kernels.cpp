// Transition kernels: the pattern steps as copies of strips, cells, tiles
// and bands; the dissolve passes; the tile grid; and the rows of the timed
// effects (crossfade, fade, rule) with an AVX2 form beside each reference.
#include "graphics/trans_kernels.h"

#include <algorithm>
#include <cstring>

#include "graphics/blit.h"
#include "graphics/graphics_local.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MORLIN_TRANS_X86 1
#else
#define MORLIN_TRANS_X86 0
#endif

namespace gfx {

namespace {

// The processor check runs when a State is built, so trans_kernels_reset both turns the reference
// switch off and asks cpu_has_avx2 again.
struct State {
  bool reference = false;
  bool avx2 = cpu_has_avx2();
};

State st;

// The reference switch wins over the processor check. Builds for other processors never ask, since
// the calls sit behind MORLIN_TRANS_X86.
bool fast() { return st.avx2 && !st.reference; }

// The product is taken in ptrdiff_t, so on a 64-bit build a tall surface with a large pitch does
// not overflow int.
uint8_t* row_of(const Surface& s, int y) { return s.pixels + std::ptrdiff_t(y) * s.pitch; }

// The clipping rules of the blit kernels, on surface sizes.
VideoBuffer size_only(const Surface& s) {
  // Only the sizes are filled in and the pixel pointer stays null, so the result is fit for the
  // clipping helpers and not for drawing.
  VideoBuffer vb{};
  vb.width = s.width;
  vb.height = s.height;
  return vb;
}

// Copies runs of pixels from src to the same place on dst, clipped to both
// surfaces and the area given, by the plain copy rules; remembers the
// bounding box of what it copied.
struct Copier {
  const Surface& s;
  Surface& d;
  GRect area;
  int mode;   // 0 nothing (24->8), 1 same depth, 2 through the palette
  int bpp;    // bytes per pixel of the source
  // Bounding box with exclusive right and bottom edges; it means nothing until any is true.
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;

  // An 8-bit source without a palette also ends in mode 0 when the target is 24-bit, so raw never
  // looks up a missing palette.
  Copier(const Surface& src, Surface& dst, GRect limit)
      : s(src), d(dst), area(rect_intersect(rect_intersect(limit, GRect{0, 0, src.width, src.height}),
                                       GRect{0, 0, dst.width, dst.height})),
        mode(src.bpp == dst.bpp ? 1 : (src.bpp == 1 && src.palette) ? 2 : 0), bpp(src.bpp) {}

  // The first run sets the box outright. Merging it with the initial zeros would stretch the box
  // to the corner at 0, 0.
  void note(int x, int y, int n, int rows) {
    if (!any) {
      x0 = x; y0 = y; x1 = x + n; y1 = y + rows;
      any = true;
      return;
    }
    x0 = std::min(x0, x); y0 = std::min(y0, y);
    x1 = std::max(x1, x + n); y1 = std::max(y1, y + rows);
  }
  // Trims a run to the area, working on its two ends in 64 bits because x + n may pass the int
  // range. With an area from 0 to 100, x = -2 and n = 3 become x = 0 and n = 1. On false the
  // caller's values are unchanged.
  bool clip(int* x, int y, int* n) const {
    if (mode == 0 || y < area.y || y >= area.y + area.h) return false;
    int64_t a = *x, b = int64_t(*x) + *n;
    a = std::max<int64_t>(a, area.x);
    b = std::min<int64_t>(b, int64_t(area.x) + area.w);
    if (b <= a) return false;
    *x = int(a);
    *n = int(b - a);
    return true;
  }
  // Does no clipping and no noting: the pixels must already lie inside area and mode must not be
  // 0. run ensures this through clip; the dissolves check it themselves and call raw directly.
  void raw(int x, int y, int n) {
    const uint8_t* sp = row_of(s, y) + std::ptrdiff_t(x) * bpp;
    if (mode == 1) {
      // memmove rather than memcpy, because src and dst may share memory.
      memmove(row_of(d, y) + std::ptrdiff_t(x) * bpp, sp, size_t(n) * bpp);
    } else {
      uint8_t* dp = row_of(d, y) + std::ptrdiff_t(x) * 3;
      for (int i = 0; i < n; i++, dp += 3) {
        const uint8_t* e = s.palette + 4 * sp[i];
        dp[0] = e[0];
        dp[1] = e[1];
        dp[2] = e[2];
      }
    }
  }
  void run(int x, int y, int n) {
    if (!clip(&x, y, &n)) return;
    raw(x, y, n);
    note(x, y, n, 1);
  }
  void rect(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    // Rows are limited here so that a tall rectangle mostly off the surface costs no loop turns;
    // the horizontal trim is left to run.
    const int64_t ya = std::max<int64_t>(y, area.y), yb = std::min<int64_t>(int64_t(y) + h, int64_t(area.y) + area.h);
    for (int64_t yy = ya; yy < yb; yy++) run(x, int(yy), w);
  }
  // Adds one box around all that was copied, so it may also take in untouched pixels, such as
  // those between the stripes of types 0 and 1. Nothing is added when no pixel was copied.
  void report(ChangeList* out) const {
    if (out && any) out->add(GRect{x0, y0, x1 - x0, y1 - y0});
  }
};

// Rows of a 24-bit picture for a source that may be 8-bit: an 8-bit source
// is converted once through its palette into conv.
void convert_source(const Surface& src, GRect sr, std::vector<uint8_t>* conv) {
  // An empty conv is the signal source_row uses to read the surface itself, so a 24-bit source
  // must leave it empty. An 8-bit source needs a palette here, which both begin functions check
  // first.
  conv->clear();
  if (src.bpp != 1) return;
  conv->resize(size_t(sr.w) * 3 * size_t(sr.h));
  for (int j = 0; j < sr.h; j++) {
    const uint8_t* s = row_of(src, sr.y + j) + sr.x;
    uint8_t* o = conv->data() + size_t(j) * 3 * sr.w;
    for (int i = 0; i < sr.w; i++, o += 3) {
      const uint8_t* e = src.palette + 4 * s[i];
      o[0] = e[0];
      o[1] = e[1];
      o[2] = e[2];
    }
  }
}

// Gives row j of the rectangle, starting at its left edge, as 24-bit pixels in either case. With a
// 24-bit source the pointer leads into src, so that surface has to stay valid and unchanged for as
// long as the effect runs.
const uint8_t* source_row(const Surface& src, const std::vector<uint8_t>& conv, GRect sr, int j) {
  if (!conv.empty()) return conv.data() + size_t(j) * 3 * sr.w;
  return row_of(src, sr.y + j) + 3 * std::ptrdiff_t(sr.x);
}

// Packs the rows without padding, 3 * r.w bytes each, whatever the pitch of dst. It has to run
// before the effect writes its first pixel, as the blends start from this copy.
void snapshot(const Surface& dst, GRect r, std::vector<uint8_t>* old) {
  old->resize(size_t(r.w) * 3 * size_t(r.h));
  for (int j = 0; j < r.h; j++)
    memcpy(old->data() + size_t(j) * 3 * r.w, row_of(dst, r.y + j) + 3 * std::ptrdiff_t(r.x), size_t(3) * r.w);
}

// Spiral offsets of the 3x3 blocks inside each 12x12 cell (types 2 and 3).
constexpr uint8_t DX[16] = {0, 3, 6, 9, 9, 9, 9, 6, 3, 0, 0, 0, 3, 6, 6, 3};
// Read with DX, entries 0 to 11 walk clockwise round the edge of the cell from its top left, and
// 12 to 15 go round the inner four blocks. Each of the 16 blocks occurs once, so 16 steps fill the
// cell.
constexpr uint8_t DY[16] = {0, 0, 0, 0, 3, 6, 9, 9, 9, 9, 6, 3, 3, 3, 6, 6};

// Fills p->pass and returns the number of passes. The longest plan, four patterns of five passes,
// is 20 and uses the whole pass array, so a longer one needs a larger array.
int plan_dissolves(PatternPlan* p, int variant) {
  int n = 0;
  // Only the last pass of each dissolve asks for the skip test, so a click is not looked for
  // halfway through one.
  auto add = [&](uint8_t kind, uint8_t pattern, uint8_t passes) {
    for (uint8_t q = 0; q < passes; q++)
      p->pass[n++] = PatternPass{kind, pattern, passes, q, q + 1 == passes};
  };
  auto copy_all = [&] { p->pass[n++] = PatternPass{0, 0, 1, 0, true}; };
  auto pixel2 = [&] { add(1, 0, 2); };
  auto group_55_ff = [&] { add(2, 0x55, 2); add(2, 0xFF, 2); };
  switch (p->type) {
    // In the slowest variant each pattern contains the bits of the one before: 0x11 has 2 of 8
    // pixels, 0x55 has 4, 0x77 has 6 and 0xFF all 8. The picture therefore thickens step by step,
    // and the last pattern completes it.
    case 8: case 9:
      if (variant == 0) pixel2();
      else if (variant == 1) group_55_ff();
      else for (uint8_t pat : {0x11, 0x55, 0x77, 0xFF}) add(2, pat, 5);
      break;
    case 12: case 13:
      if (variant == 0) copy_all();
      else if (variant == 1) pixel2();
      else group_55_ff();
      break;
    default:   // 14, 15
      if (variant < 2) copy_all();
      else pixel2();
      break;
  }
  return n;
}

}  // namespace

void ChangeList::add(const GRect& r) {
  if (r.w <= 0 || r.h <= 0) return;
  if (count < MAX) {
    rect[count++] = r;
    return;
  }
  // The merged entry may cover pixels that did not change, but no change is lost. A last entry of
  // 0, 0, 10, 10 joined by 20, 5, 10, 10 becomes 0, 0, 30, 15.
  GRect& last = rect[MAX - 1];
  const int x0 = std::min(last.x, r.x), y0 = std::min(last.y, r.y);
  const int x1 = std::max(last.x + last.w, r.x + r.w), y1 = std::max(last.y + last.h, r.y + r.h);
  last = GRect{x0, y0, x1 - x0, y1 - y0};
}

void trans_use_reference(bool on) { st.reference = on; }
bool trans_reference() { return st.reference; }
void trans_kernels_reset() { st = State{}; }

void trans_copy(const Surface& src, Surface& dst, GRect r, ChangeList* out) {
  Copier c(src, dst, r);
  c.rect(c.area.x, c.area.y, c.area.w, c.area.h);
  c.report(out);
}

int trans_tile_grid(GRect r, GRect tile[TRANS_TILE_MAX]) {
  if (r.w <= 0 || r.h <= 0) return 0;
  // One short side is enough to give a single tile, so a wide strip 79 rows high is not split.
  if (r.w < 80 || r.h < 80) {
    tile[0] = r;
    return 1;
  }
  int n = 0;
  for (int j = 0; j < 8; j++)
    for (int i = 0; i < 8; i++) {
      // A tile's right edge is computed by the same formula as its neighbour's left edge, so
      // rounding leaves no gap or overlap. A width of 85 gives edges at 0, 10, 21, 31, 42, 53, 63,
      // 74 and 85.
      const int x0 = r.x + int(int64_t(i) * r.w / 8), x1 = r.x + int(int64_t(i + 1) * r.w / 8);
      const int y0 = r.y + int(int64_t(j) * r.h / 8), y1 = r.y + int(int64_t(j + 1) * r.h / 8);
      tile[n++] = GRect{x0, y0, x1 - x0, y1 - y0};
    }
  return n;
}

// ---- Pattern transitions ----

PatternPlan trans_pattern_plan(int type, int effect_speed, int w, int h, const uint32_t random16[16]) {
  PatternPlan p;
  // After this line the plan holds the type actually drawn; trans_pattern_step and
  // trans_pattern_render look only at that.
  p.type = type >= 16 ? 2 : type;
  p.w = std::max(w, 0);
  p.h = std::max(h, 0);
  switch (p.type) {
    case 0: case 1: p.steps = 12; break;
    case 2: case 3: p.steps = 16; break;
    case 4: case 5:
      p.steps = 16;
      for (int i = 0; i < 16; i++) p.order[i] = uint8_t(i);
      // Swapping entries of the plain order keeps it a permutation whatever the random values are,
      // so each tile is still shown exactly once.
      if (random16)
        for (int i = 0; i < 16; i++) std::swap(p.order[i], p.order[random16[i] % 16]);
      break;
    case 6: case 7: p.steps = 40; break;
    // Enough steps for the last of the 16 rows to leave the bottom. At h = 480 there are 47 steps;
    // row 464 arrives at step 44, and steps 45 and 46 copy nothing.
    case 10: p.steps = int((int64_t(p.h) + 272) / 16); break;
    case 11: p.steps = int((int64_t(p.h) + 271) / 16 + 1); break;
    case 8: case 9: case 12: case 13: case 14: case 15:
      // Speeds below 50 give variant 0, 50 to 99 give 1, and 100 or more give 2. The clamp also
      // takes negative speeds to 0.
      p.steps = plan_dissolves(&p, std::clamp(effect_speed / 50, 0, 2));
      break;
    default: p.steps = 0; break;   // negative types are crossfades
  }
  return p;
}

PatternStep trans_pattern_step(const PatternPlan& plan, int k) {
  PatternStep s;
  switch (plan.type) {
    case 0: case 1: s.wait_base = 40; s.flush = true; break;
    case 2: case 3: case 4: case 5: s.wait_base = 30; break;
    case 6: case 7: s.wait_base = 10; break;
    case 10: case 11: s.wait_base = 15; break;
    default:
      // The range test must come before pass[k] is read. A kind 0 pass keeps the defaults: no
      // wait, and the skip test on.
      if (k >= 0 && k < plan.steps && plan.pass[k].kind != 0) {
        s.clock_min = 25;
        s.skip_test = plan.pass[k].skip_test;
      }
      break;
  }
  return s;
}

void trans_pattern_render(const PatternPlan& plan, int k, const Surface& src, Surface& dst, ChangeList* out) {
  // This also guards the order and pass arrays, which are indexed by k below. A plan for a
  // negative type has no steps and so draws nothing.
  if (k < 0 || k >= plan.steps) return;
  const int w = plan.w, h = plan.h;
  const GRect all{0, 0, w, h};
  Copier c(src, dst, all);
  switch (plan.type) {
    case 0: case 1: {
      // Columns i, i + 12, i + 24, ... one pixel wide, full height.
      const int i = plan.type == 0 ? k : 11 - k;
      // Type 1 runs the same columns from right to left. Twelve steps reach every column once.
      for (int y = 0; y < h; y++)
        for (int x = i; x < w; x += 12) c.run(x, y, 1);
      break;
    }
    case 2: case 3: {
      // The 3x3 block at the step's spiral offset in every 12x12 cell.
      const int i = plan.type == 2 ? k : 15 - k;
      // Cells cut off by the right or bottom edge need no special case: the row test ends the
      // block early and run trims it or drops it.
      for (int band = 0; band < h; band += 12)
        for (int y = band + DY[i]; y < band + DY[i] + 3 && y < h; y++)
          for (int x = DX[i]; x < w; x += 12) c.run(x, y, 3);
      break;
    }
    case 4: case 5: {
      // The 4x4 tiles are numbered row by row, so v = 6 is column 2 of row 1. Shared edges keep
      // the tiles free of gaps, as in trans_tile_grid.
      const int v = plan.order[k], col = v % 4, row = v / 4;
      const int x0 = int(int64_t(col) * w / 4), x1 = int(int64_t(col + 1) * w / 4);
      const int y0 = int(int64_t(row) * h / 4), y1 = int(int64_t(row + 1) * h / 4);
      c.rect(x0, y0, x1 - x0, y1 - y0);
      break;
    }
    case 6: case 7: {
      // A frame one step wide, closing in (6) or opening out (7).
      const int i = plan.type == 6 ? k : 39 - k;
      // d and e are the insets from the sides and from the top; f is the thickness, one pixel more
      // than the step in d so that successive frames overlap. At 640x480, step 0 gives d = 0, e =
      // 0, f = 9 and step 1 gives d = 8, e = 6, f = 9. In the middle the side strips get a
      // negative height (-6 at i = 39), which rect ignores.
      const int d = int(int64_t(i) * w / 80), e = int(int64_t(i) * h / 80);
      const int f = int(int64_t(i + 1) * w / 80) - d + 1;
      c.rect(d, e, w - 2 * d, f);
      c.rect(d, h - f - e, w - 2 * d, f);
      c.rect(d, e + f, f, h - 2 * (e + f));
      c.rect(w - f - d, e + f, f, h - 2 * (e + f));
      break;
    }
    case 10: case 11: {
      // 16 full-width rows 17 apart, the set moving down (10) or up (11) by 16.
      const int64_t top = plan.type == 10 ? 15 + int64_t(16) * k : int64_t(h) + 271 - int64_t(16) * k;
      // As 17 leaves 1 when divided by 16, the 16 rows fall on 16 different remainders and each
      // row of the page comes up in exactly one step. Type 10 shows row 15 at step 0, rows 31 and
      // 14 at step 1, and rows 255, 238 and so on down to 0 at step 15.
      for (int j = 0; j < 16; j++) {
        const int64_t y = top - 17 * j;
        if (y >= 0 && y < h) c.run(0, int(y), w);
      }
      break;
    }
    default: {
      // The dissolves build their own Copier and report their own change. The one made above stays
      // unused for them, so the report at the end adds no second rectangle.
      const PatternPass& ps = plan.pass[k];
      if (ps.kind == 0) c.rect(0, 0, w, h);
      else if (ps.kind == 1) trans_pixel_dissolve(src, dst, all, ps.n, ps.p, out);
      else trans_group_dissolve(src, dst, all, ps.pattern, ps.n, ps.p, out);
      break;
    }
  }
  c.report(out);
}

void trans_pixel_dissolve(const Surface& src, Surface& dst, GRect r, int n, int p, ChangeList* out) {
  Copier c(src, dst, r);
  if (c.mode == 0 || c.area.w <= 0) return;
  // Keeps the remainder below from dividing by zero and the loop from standing still.
  n = std::max(n, 1);
  for (int y = c.area.y; y < c.area.y + c.area.h; y++) {
    const int row = y - r.y;
    // The phase counts from r, not from the clipped area, so clipping does not shift the pattern.
    // Adding n and taking the remainder again keeps it from 0 to n - 1 even for a negative p. With
    // n = 2 and p = 1, row 0 starts at pixel 1 and row 1 at pixel 0; passes 0 to n - 1 together
    // reach each pixel once.
    const int64_t first = int64_t(r.x) + ((int64_t(row) + p) % n + n) % n;
    for (int64_t x = first; x < c.area.x + c.area.w; x += n)
      if (x >= c.area.x) c.raw(int(x), y, 1);
  }
  // raw keeps no record, so the whole area is noted once instead of pixel by pixel.
  c.note(c.area.x, c.area.y, c.area.w, c.area.h);
  c.report(out);
}

void trans_group_dissolve(const Surface& src, Surface& dst, GRect r, int pattern, int n, int p, ChangeList* out) {
  Copier c(src, dst, r);
  if (c.mode == 0 || c.area.w <= 0) return;
  n = std::max(n, 1);
  const int64_t period = int64_t(8) * n;
  for (int y = c.area.y; y < c.area.y + c.area.h; y++) {
    const int row = y - r.y;
    // The same diagonal phase as in the pixel dissolve, counted in groups: with n = 5 and p = 1,
    // row 3 starts at group 4, pixel 32, and goes on every 40 pixels.
    const int64_t first = int64_t(r.x) + ((int64_t(row) + p) % n + n) % n * 8;
    for (int64_t g = first; g < c.area.x + c.area.w; g += period)
      for (int b = 0; b < 8; b++) {
        const int64_t x = g + b;
        // Clipping is per pixel because a group may straddle either edge of the area.
        if ((pattern >> b & 1) && x >= c.area.x && x < c.area.x + c.area.w) c.raw(int(x), y, 1);
      }
  }
  c.note(c.area.x, c.area.y, c.area.w, c.area.h);
  c.report(out);
}

// ---- Rows: scalar references ----

void trans_row_crossfade_ref(uint8_t* d, const uint8_t* old, const uint8_t* nw, int bytes, int m) {
  // With m from 0 to 256 both ends are exact: 0 gives old and 256 gives new, with no rounding
  // loss. Old 100 and new 200 at m = 128 give 150.
  for (int i = 0; i < bytes; i++) d[i] = uint8_t((old[i] * (256 - m) + nw[i] * m) >> 8);
}

bool trans_row_fade_ref(uint8_t* d, int bytes, int amount, bool white) {
  const int a = std::clamp(amount, 0, 255);
  // An empty row counts as being at the goal.
  bool goal = true;
  for (int i = 0; i < bytes; i++) {
    d[i] = white ? uint8_t(std::min(d[i] + a, 255)) : uint8_t(std::max(d[i] - a, 0));
    goal = goal && d[i] == (white ? 255 : 0);
  }
  return goal;
}

namespace {

// Expects f inside the band, where the ramp stays between 0 and 256. With d = 4 and e = 64, a
// value 32 above base weighs 128 in either direction.
inline int rule_weight(int f, const RuleBand& b) {
  if (!b.reverse) return f < b.base + b.e ? b.d * (f - b.base) : 256;
  return f > b.base ? 256 - b.d * (f - b.base) : 256;
}

}  // namespace

void trans_row_rule_ref(uint8_t* d, const uint8_t* old, const uint8_t* nw, const uint8_t* mask, int pixels,
                        const RuleBand& b) {
  for (int i = 0; i < pixels; i++) {
    const int f = mask[i];
    // Pixels outside the band keep what d already holds, so those finished by earlier renders are
    // not computed again.
    if (!(f > b.lo && f < b.hi)) continue;
    const int w = rule_weight(f, b);
    for (int c = 0; c < 3; c++) d[3 * i + c] = uint8_t((w * nw[3 * i + c] + (256 - w) * old[3 * i + c]) >> 8);
  }
}

// ---- Rows: AVX2 ----

#if MORLIN_TRANS_X86

// Built for AVX2 only and called only where the processor has it.
#define AVX2 __attribute__((target("avx2")))

namespace {

// 32 bytes: (old * (256 - m) + new * m) >> 8, with ko = 256 - m and kn = m
// in every 16-bit lane (the sum stays within 255 * 256).
AVX2 inline void crossfade32(uint8_t* d, const uint8_t* old, const uint8_t* nw, __m256i ko, __m256i kn) {
  const __m256i z = _mm256_setzero_si256();
  const __m256i vo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(old));
  const __m256i vn = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(nw));
  const __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(vo, z), ko),
                                      _mm256_mullo_epi16(_mm256_unpacklo_epi8(vn, z), kn));
  const __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(vo, z), ko),
                                      _mm256_mullo_epi16(_mm256_unpackhi_epi8(vn, z), kn));
  // Unpacking and packing both work within each 128-bit half, so the bytes return to their places
  // without a permute. After the logical shift no value exceeds 255, so the saturating pack
  // changes nothing.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d),
                      _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8)));
}

AVX2 void crossfade_avx2(uint8_t* d, const uint8_t* old, const uint8_t* nw, int bytes, int m) {
  const __m256i ko = _mm256_set1_epi16(short(256 - m)), kn = _mm256_set1_epi16(short(m));
  int i = 0;
  for (; i + 32 <= bytes; i += 32) crossfade32(d + i, old + i, nw + i, ko, kn);
  if (i == bytes) return;
  // The short tail as one more vector ending at the row's end: the bytes it
  // covers again come out the same, as long as d is neither input.
  const bool apart = (d + bytes <= old || old + bytes <= d) && (d + bytes <= nw || nw + bytes <= d);
  // For 70 bytes the loop covers 0 to 63 and this vector 38 to 69. Were d also an input, bytes 38
  // to 63 would be blended twice, so such rows, and those under 32 bytes, use the loop below.
  if (bytes >= 32 && apart) {
    crossfade32(d + bytes - 32, old + bytes - 32, nw + bytes - 32, ko, kn);
    return;
  }
  for (; i < bytes; i++) d[i] = uint8_t((old[i] * (256 - m) + nw[i] * m) >> 8);
}

// Expects a already within 0 to 255, since only its low byte is spread over the lanes.
AVX2 bool fade_avx2(uint8_t* d, int bytes, int a, bool white) {
  const __m256i va = _mm256_set1_epi8(char(a));
  __m256i acc = white ? _mm256_set1_epi8(char(0xFF)) : _mm256_setzero_si256();
  int i = 0;
  for (; i + 32 <= bytes; i += 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    v = white ? _mm256_adds_epu8(v, va) : _mm256_subs_epu8(v, va);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), v);
    // One accumulator checks the whole row: ANDed bytes stay 0xFF only if all are 0xFF, and ORed
    // bytes stay 0 only if all are 0.
    acc = white ? _mm256_and_si256(acc, v) : _mm256_or_si256(acc, v);
  }
  bool goal = white ? _mm256_movemask_epi8(_mm256_cmpeq_epi8(acc, _mm256_set1_epi8(char(0xFF)))) == -1
                    : _mm256_testz_si256(acc, acc) != 0;
  // The tail goes byte by byte: the fade works in place, so an overlapping last vector would move
  // some bytes twice.
  for (; i < bytes; i++) {
    d[i] = white ? uint8_t(std::min(d[i] + a, 255)) : uint8_t(std::max(d[i] - a, 0));
    goal = goal && d[i] == (white ? 255 : 0);
  }
  return goal;
}

// Weights of 8 pixels (16-bit lanes) spread to the 24 bytes they cover:
// word k of part q takes the weight of pixel (8q + k) / 3.
alignas(16) const int8_t SPREAD[3][16] = {
    {0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 4, 5, 4, 5},
    {4, 5, 6, 7, 6, 7, 6, 7, 8, 9, 8, 9, 8, 9, 10, 11},
    {10, 11, 10, 11, 12, 13, 12, 13, 12, 13, 14, 15, 14, 15, 14, 15},
};

// 16 pixels (48 bytes); W per pixel in two sets of 8 lanes, sel = where the
// pixel changes.
AVX2 inline void rule_blend16(uint8_t* d, const uint8_t* old, const uint8_t* nw, __m128i w_lo, __m128i w_hi,
                         __m128i sel_lo, __m128i sel_hi) {
  const __m128i z = _mm_setzero_si128();
  const __m128i c256 = _mm_set1_epi16(256);
  __m128i out[6];
#pragma GCC unroll 6
  // Each turn handles 8 bytes: q / 2 picks the 16-byte block, q & 1 its half, and q < 3 the first
  // or second 8 pixels. For q = 4 these are bytes 32 to 39, which begin in pixel 10, lane 2 of
  // w_hi, as SPREAD[1] says.
  for (int q = 0; q < 6; q++) {
    const __m128i shuf = _mm_load_si128(reinterpret_cast<const __m128i*>(SPREAD[q % 3]));
    const __m128i w = _mm_shuffle_epi8(q < 3 ? w_lo : w_hi, shuf);
    const __m128i s = _mm_shuffle_epi8(q < 3 ? sel_lo : sel_hi, shuf);
    const int off = 16 * (q / 2);
    const __m128i vo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(old + off));
    const __m128i vn = _mm_loadu_si128(reinterpret_cast<const __m128i*>(nw + off));
    const __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + off));
    const __m128i o = (q & 1) ? _mm_unpackhi_epi8(vo, z) : _mm_unpacklo_epi8(vo, z);
    const __m128i n = (q & 1) ? _mm_unpackhi_epi8(vn, z) : _mm_unpacklo_epi8(vn, z);
    const __m128i k = (q & 1) ? _mm_unpackhi_epi8(vd, z) : _mm_unpacklo_epi8(vd, z);
    // W*new + (256-W)*old <= 255*256 fits an unsigned lane.
    const __m128i r = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(w, n), _mm_mullo_epi16(_mm_sub_epi16(c256, w), o)), 8);
    // Lanes outside the band take the byte read from d, not the old picture, which would undo
    // pixels already finished.
    out[q] = _mm_blendv_epi8(k, r, s);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(out[0], out[1]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_packus_epi16(out[2], out[3]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm_packus_epi16(out[4], out[5]));
}

// Returns how many pixels it dealt with, a multiple of 16; trans_row_rule passes the rest to the
// reference row.
AVX2 int rule_avx2(uint8_t* d, const uint8_t* old, const uint8_t* nw, const uint8_t* mask, int pixels, const RuleBand& b) {
  // Mask values and band limits as signed 16-bit lanes (limits stay within -600..800).
  const __m256i lo = _mm256_set1_epi16(short(b.lo)), hi = _mm256_set1_epi16(short(b.hi));
  const __m256i base = _mm256_set1_epi16(short(b.base)), dd = _mm256_set1_epi16(short(b.d));
  const __m256i soft_end = _mm256_set1_epi16(short(b.base + b.e));
  const __m256i c256 = _mm256_set1_epi16(256);
  int i = 0;
  for (; i + 16 <= pixels; i += 16) {
    const __m256i f = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i)));
    const __m256i sel = _mm256_and_si256(_mm256_cmpgt_epi16(f, lo), _mm256_cmpgt_epi16(hi, f));
    if (_mm256_testz_si256(sel, sel)) continue;   // nothing in the band: the usual case
    const __m256i diff = _mm256_sub_epi16(f, base);
    // The product may wrap for values far from base, but in the bands trans_rule_render builds
    // those lanes are either replaced by 256 or not selected.
    const __m256i dw = _mm256_mullo_epi16(diff, dd);
    __m256i w;
    if (!b.reverse) w = _mm256_blendv_epi8(c256, dw, _mm256_cmpgt_epi16(soft_end, f));
    else w = _mm256_blendv_epi8(c256, _mm256_sub_epi16(c256, dw), _mm256_cmpgt_epi16(f, base));
    rule_blend16(d + 3 * i, old + 3 * i, nw + 3 * i, _mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1),
                 _mm256_castsi256_si128(sel), _mm256_extracti128_si256(sel, 1));
  }
  return i;
}

}  // namespace

#undef AVX2

#endif  // MORLIN_TRANS_X86

void trans_row_crossfade(uint8_t* d, const uint8_t* old, const uint8_t* nw, int bytes, int m) {
#if MORLIN_TRANS_X86
  if (fast()) {
    crossfade_avx2(d, old, nw, bytes, m);
    return;
  }
#endif
  trans_row_crossfade_ref(d, old, nw, bytes, m);
}

bool trans_row_fade(uint8_t* d, int bytes, int amount, bool white) {
#if MORLIN_TRANS_X86
  // The clamp belongs here because fade_avx2 does not clamp, while the reference row does so
  // itself.
  if (fast()) return fade_avx2(d, bytes, std::clamp(amount, 0, 255), white);
#endif
  return trans_row_fade_ref(d, bytes, amount, white);
}

void trans_row_rule(uint8_t* d, const uint8_t* old, const uint8_t* nw, const uint8_t* mask, int pixels,
                    const RuleBand& b) {
  // Without the vector form i stays 0 and the reference row does the whole line; with it, at most
  // 15 pixels are left.
  int i = 0;
#if MORLIN_TRANS_X86
  if (fast()) i = rule_avx2(d, old, nw, mask, pixels, b);
#endif
  trans_row_rule_ref(d + 3 * i, old + 3 * i, nw + 3 * i, mask + i, pixels - i, b);
}

// ---- Timed effects ----

int trans_timed_level(uint32_t elapsed_ms, int rate, int cap) {
  // The product needs 64 bits, as elapsed_ms alone can fill 32. At rate 5 and cap 256, 1000 ms
  // give 250 and 1024 ms reach the cap.
  const int64_t v = int64_t(elapsed_ms) * rate / 20;
  return int(std::clamp<int64_t>(v, 0, cap));
}

bool trans_crossfade_begin(Crossfade* cf, const Surface& src, GRect sr, const Surface& dst, int dx, int dy,
                           ChangeList* out) {
  // Cleared before the checks, so after a false return trans_crossfade_render has no tile to draw.
  cf->tiles = 0;
  cf->old.clear();
  cf->conv.clear();
  if (dst.bpp != 3 || (src.bpp == 1 && !src.palette)) return false;
  VideoBuffer a = size_only(src), b = size_only(dst);
  GRect dr{dx, dy, 0, 0};
  if (clip_pair(&a, &sr, &b, &dr) != 0) return false;
  cf->sr = sr;
  cf->dr = dr;
  snapshot(dst, dr, &cf->old);
  convert_source(src, sr, &cf->conv);
  cf->tiles = trans_tile_grid(dr, cf->tile);
  for (int t = 0; t < cf->tiles; t++) {
    const GRect& g = cf->tile[t];
    bool differs = false;
    for (int y = g.y; y < g.y + g.h && !differs; y++) {
      // Tiles are in target coordinates, so the target corner is taken off to find the matching
      // place in the source rectangle.
      const uint8_t* s = source_row(src, cf->conv, sr, y - dr.y) + 3 * (g.x - dr.x);
      differs = memcmp(s, row_of(dst, y) + 3 * std::ptrdiff_t(g.x), size_t(3) * g.w) != 0;
    }
    cf->active[t] = differs;
    if (differs && out) out->add(g);
  }
  return true;
}

void trans_crossfade_render(Crossfade& cf, int m, const Surface& src, Surface& dst, ChangeList* out) {
  // The row kernels rely on this range: a larger m would make 256 - m negative.
  m = std::clamp(m, 0, 256);
  const int pitch = 3 * cf.dr.w;
  for (int t = 0; t < cf.tiles; t++) {
    if (!cf.active[t]) continue;
    const GRect& g = cf.tile[t];
    const int ox = 3 * (g.x - cf.dr.x);
    // Each render blends from the saved picture and never from dst, so rounding does not build up
    // and levels may be skipped or repeated.
    for (int y = g.y; y < g.y + g.h; y++) {
      const int j = y - cf.dr.y;
      trans_row_crossfade(row_of(dst, y) + 3 * std::ptrdiff_t(g.x), cf.old.data() + size_t(j) * pitch + ox,
                          source_row(src, cf.conv, cf.sr, j) + ox, 3 * g.w, m);
    }
    if (out) out->add(g);
  }
}

void trans_crossfade_finish(const Crossfade& cf, const Surface& src, Surface& dst, ChangeList* out) {
  // Works from the rectangles alone, so tiles left out of the crossfade are copied too.
  if (cf.dr.w <= 0 || cf.dr.h <= 0 || dst.bpp != 3) return;
  for (int j = 0; j < cf.dr.h; j++)
    memmove(row_of(dst, cf.dr.y + j) + 3 * std::ptrdiff_t(cf.dr.x), source_row(src, cf.conv, cf.sr, j),
            size_t(3) * cf.dr.w);
  if (out) out->add(cf.dr);
}

bool trans_fade_begin(Fade* f, const Surface& dst, GRect r, bool white) {
  f->tiles = 0;
  f->level = 0;
  f->white = white;
  VideoBuffer b = size_only(dst);
  if (dst.bpp != 3 || clip_to_buffer(&b, &r) != 0) return false;
  f->r = r;
  f->tiles = trans_tile_grid(r, f->tile);
  const uint8_t goal = white ? 255 : 0;
  for (int t = 0; t < f->tiles; t++) {
    const GRect& g = f->tile[t];
    bool needs = false;
    for (int y = g.y; y < g.y + g.h && !needs; y++) {
      const uint8_t* p = row_of(dst, y) + 3 * std::ptrdiff_t(g.x);
      for (int i = 0; i < 3 * g.w && !needs; i++) needs = p[i] != goal;
    }
    f->active[t] = needs;
  }
  return true;
}

void trans_fade_render(Fade& f, int t, Surface& dst, ChangeList* out) {
  // The fade works on dst in place, so only the difference from the last level is applied: levels
  // 10 and then 25 take off 10 and then 15. A level below the last one gives 0 and changes
  // nothing.
  const int amount = std::clamp(t - f.level, 0, 255);
  f.level = std::max(f.level, t);
  if (amount == 0) return;
  for (int k = 0; k < f.tiles; k++) {
    if (!f.active[k]) continue;
    const GRect& g = f.tile[k];
    // In the row loop the call stands before && goal. The other way round, the first row short of
    // the goal would stop the remaining rows from being faded.
    bool goal = true;
    for (int y = g.y; y < g.y + g.h; y++)
      goal = trans_row_fade(row_of(dst, y) + 3 * std::ptrdiff_t(g.x), 3 * g.w, amount, f.white) && goal;
    if (goal) f.active[k] = false;   // reported once more, then left alone
    if (out) out->add(g);
  }
}

void trans_fade_finish(const Fade& f, Surface& dst, ChangeList* out) {
  if (f.r.w <= 0 || f.r.h <= 0 || dst.bpp != 3) return;
  for (int y = f.r.y; y < f.r.y + f.r.h; y++)
    memset(row_of(dst, y) + 3 * std::ptrdiff_t(f.r.x), f.white ? 255 : 0, size_t(3) * f.r.w);
  if (out) out->add(f.r);
}

bool trans_palette_fade(uint8_t* palette, int amount, bool white) {
  const int a = std::clamp(amount, 0, 255);
  bool goal = true;
  for (int i = 0; i < 256; i++)
    for (int c = 0; c < 3; c++) {
      // Entries are four bytes apart and the fourth byte is left alone.
      uint8_t& v = palette[4 * i + c];
      v = white ? uint8_t(std::min(v + a, 255)) : uint8_t(std::max(v - a, 0));
      goal = goal && v == (white ? 255 : 0);
    }
  return goal;
}

bool trans_palette_approach(uint8_t* palette, const uint8_t* goal, int amount) {
  const int a = std::clamp(amount, 0, 255);
  bool done = true;
  for (int i = 0; i < 256; i++)
    for (int c = 0; c < 3; c++) {
      uint8_t& v = palette[4 * i + c];
      const int g = goal[4 * i + c];
      // Limiting the move by g prevents overshoot, which would make the channel swing round its
      // goal: from 100 towards 120 with a = 30 it lands on 120.
      v = uint8_t(v < g ? std::min(v + a, g) : std::max(v - a, g));
      done = done && v == g;
    }
  return done;
}

bool trans_rule_begin(Rule* ru, int rate, int softness, const Surface& src, const Surface& mask, const Surface& dst) {
  ru->old.clear();
  ru->conv.clear();
  // An empty r makes trans_rule_render return at once after a failed begin.
  ru->r = GRect{};
  if (dst.bpp != 3 || mask.bpp != 1 || (src.bpp == 1 && !src.palette)) return false;
  // The three pictures are meant to have the target's size; only the part
  // all of them cover is read.
  ru->r = rect_intersect(rect_intersect(GRect{0, 0, dst.width, dst.height}, GRect{0, 0, src.width, src.height}),
                    GRect{0, 0, mask.width, mask.height});
  if (ru->r.w <= 0) return false;
  ru->rate = rate;
  // The lower limit of 1 also protects the divisions that follow.
  ru->d = std::clamp(softness, 1, 255);
  ru->e = 256 / ru->d;
  // Long enough for the soft edge to pass every mask value. With d = 16, e is 16 and o is 287; at
  // that level the forward ramp ends at 256 - 287 + 16 = -15, so even mask value 0 has the full
  // new pixel.
  ru->o = 255 / ru->d + ru->d + 256;
  // Forward: every mask value is below the first limit. Reverse: every one
  // is above it, 0 included (a first limit of 0 would leave the pixels with
  // mask value 0 on the old picture for good).
  ru->v = rate >= 0 ? 256 : -1;
  snapshot(dst, ru->r, &ru->old);
  convert_source(src, ru->r, &ru->conv);
  return true;
}

int trans_rule_level(const Rule& ru, uint32_t elapsed_ms) {
  // Widened before the sign change, so the lowest int is handled too.
  int64_t c = ru.rate < 0 ? -int64_t(ru.rate) : int64_t(ru.rate);
  if (c == 0) c = 1;
  const int64_t t = c * int64_t(elapsed_ms) / 20;
  return int(std::min<int64_t>(t, ru.o));
}

void trans_rule_render(Rule& ru, int t, const Surface& src, const Surface& mask, Surface& dst, ChangeList* out) {
  if (ru.r.w <= 0) return;
  t = std::clamp(t, 0, ru.o);
  RuleBand b;
  b.d = ru.d;
  b.e = ru.e;
  if (ru.rate >= 0) {
    const int t0 = 256 - t;
    // With d = 16, t = 40 gives the band 217 to 255: value 224 weighs 128 and values from 232 up
    // are finished. ru.v becomes 232, so the next render leaves those out. As the limit carries
    // over, t must not fall between renders.
    b = RuleBand{t0, ru.v, t0, ru.d, ru.e, false};
    ru.v = t0 + ru.e;
  } else {
    // Here the edge climbs: with d = 16 and t = 131, l is 100, values up to 100 are finished and
    // 108 weighs 128. ru.v then holds 100 as the next lower limit.
    const int l = 256 - (ru.o - t);
    b = RuleBand{ru.v, l + ru.e, l, ru.d, ru.e, true};
    ru.v = l;
  }
  const int pitch = 3 * ru.r.w;
  for (int j = 0; j < ru.r.h; j++) {
    const int y = ru.r.y + j;
    trans_row_rule(row_of(dst, y) + 3 * std::ptrdiff_t(ru.r.x), ru.old.data() + size_t(j) * pitch,
                   source_row(src, ru.conv, ru.r, j), row_of(mask, y) + ru.r.x, ru.r.w, b);
  }
  // The whole rectangle is reported, even when no mask value lay in the band.
  if (out) out->add(ru.r);
}

}  // namespace gfx
