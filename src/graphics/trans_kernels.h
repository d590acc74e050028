// The pixel work of the screen transitions, one step at a time, over raw
// pixel surfaces: the stepped patterns (stripes, spiral cells, random tiles,
// closing and opening boxes, scan bands, dissolves), the crossfade, the fades
// to black and to white (with their palette forms for 8-bit screens), the
// rule transition with its soft edge, and the tile grid the timed effects
// work in. Timing is the caller's: it asks for step k of a pattern, or for
// the picture at a level it computed from the elapsed time, waits as the
// step says, and reports the rectangles each step lists as changed.
//
// The per-pixel rows of the timed effects have a vector form (AVX2, chosen
// at run time) beside a scalar reference; trans_use_reference switches every
// kernel to the reference rows so tests can compare the two bit for bit.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/page.h"

namespace gfx {

// A surface: top-down rows `pitch` bytes apart. bpp 3: blue, green, red;
// bpp 1: palette indices into 256 entries of blue, green, red, 0.
struct Surface {
  uint8_t* pixels = nullptr;
  int pitch = 0;
  int width = 0, height = 0;
  int bpp = 3;
  const uint8_t* palette = nullptr;
};
inline Surface surface_of(const VideoBuffer* vb) {
  return Surface{vb->pixels, vb->stride, vb->width, vb->height, vb->is_8bit ? 1 : 3, vb->palette};
}

// The rectangles one step changed, in target coordinates, for the change
// report. A full list grows its last entry to cover what follows.
struct ChangeList {
  static constexpr int MAX = 64;
  int count = 0;
  GRect rect[MAX];
  void add(const GRect& r);
  void clear() { count = 0; }
};

void trans_use_reference(bool on);
bool trans_reference();
void trans_kernels_reset();

// ---- Copies (the plain copy rules: 24->24, 8->8, 8->24 through the palette;
// 24->8 copies nothing), rectangle at the same place in both surfaces ----
void trans_copy(const Surface& src, Surface& dst, GRect r, ChangeList* out);

// ---- Tile grid: a rectangle of at least 80x80 is 8x8 tiles, tile (i, j)
// from x + i*w/8 to x + (i+1)*w/8 (likewise in y); a smaller one is one tile ----
constexpr int TRANS_TILE_MAX = 64;
int trans_tile_grid(GRect r, GRect tile[TRANS_TILE_MAX]);

// ---- Pattern transitions (grp_trans with a type >= 0) ----
// What the caller does after step k: wait base * effect speed / 100 ms,
// let the engine clock advance at least clock_min ms (not scaled), flush the
// display, and run the click / skip-mode test.
struct PatternStep {
  int wait_base = 0;
  int clock_min = 0;
  bool flush = false;
  bool skip_test = true;
};
struct PatternPass {   // one pass of a dissolve (types 8, 9, 12-15)
  uint8_t kind;        // 0 copy all at once, 1 pixel dissolve, 2 group dissolve
  uint8_t pattern;     // group dissolve: bit k set = pixel k of each 8-pixel group
  uint8_t n, p;        // passes of that dissolve and this pass's number
  bool skip_test;      // last pass of its dissolve
};
struct PatternPlan {
  int type = 0;        // 0..15; 16 and above plan as 2
  int steps = 0;
  int w = 0, h = 0;    // size of the transition page
  uint8_t order[16] = {};   // types 4, 5: the tile shown at each step
  PatternPass pass[20] = {};
};
// Plans pattern `type` for a transition page of w x h at effect speed s (the
// dissolve families choose by s div 50). random16: 16 values of the caller's
// generator for the tile order of types 4 and 5 (nullptr: the plain order).
PatternPlan trans_pattern_plan(int type, int effect_speed, int w, int h, const uint32_t random16[16]);
PatternStep trans_pattern_step(const PatternPlan& plan, int k);
// Copies what step k (0 <= k < steps) brings from src (the transition page)
// to the same place on dst (the screen page).
void trans_pattern_render(const PatternPlan& plan, int k, const Surface& src, Surface& dst, ChangeList* out);

// Dissolve passes over r (same place in both surfaces). Pixel dissolve: in
// pass p of n, row r copies the pixels x = (r + p) mod n, then every n-th.
// Group dissolve: the 8-pixel groups from x = ((r + p) mod n) * 8, then every
// 8*n pixels, copy the pixels whose bit is set in pattern.
void trans_pixel_dissolve(const Surface& src, Surface& dst, GRect r, int n, int p, ChangeList* out);
void trans_group_dissolve(const Surface& src, Surface& dst, GRect r, int pattern, int n, int p, ChangeList* out);

// ---- Timed effects ----
// The level a timed effect has reached: elapsed * rate / 20, from 0 up to
// `cap` (256 for a crossfade, which ends at 256; 255 for a fade, which ends
// once the level passes 254). A rate of 0 or below stays at 0: the caller
// copies or fills at once instead.
int trans_timed_level(uint32_t elapsed_ms, int rate, int cap);

// Crossfade of a source rectangle onto a 24-bit target: each byte
// (old * (256 - M) + new * M) >> 8, old from the target as it was at the
// start. Only tiles whose source and target differ take part.
struct Crossfade {
  GRect sr, dr;                    // clipped source and target rectangles
  int tiles = 0;
  GRect tile[TRANS_TILE_MAX];      // target coordinates
  bool active[TRANS_TILE_MAX] = {};
  std::vector<uint8_t> old;        // target at the start, rows of 3 * dr.w bytes
  std::vector<uint8_t> conv;       // an 8-bit source through its palette (else empty)
};
// Clips the pair (source rect sr, target position dx, dy), snapshots the
// target and lists the active tiles in out. False when the clip is empty or
// the target is not 24-bit (8-bit targets take the palette forms below).
bool trans_crossfade_begin(Crossfade* cf, const Surface& src, GRect sr, const Surface& dst, int dx, int dy,
                           ChangeList* out);
// The picture at level m (0..256; M = trans_timed_level(elapsed, rate, 256)).
void trans_crossfade_render(Crossfade& cf, int m, const Surface& src, Surface& dst, ChangeList* out);
// The end picture: the whole source rectangle copied.
void trans_crossfade_finish(const Crossfade& cf, const Surface& src, Surface& dst, ChangeList* out);

// Fade of a 24-bit rectangle to black (each byte minus, stopping at 0) or
// white (plus, stopping at 255). Tiles already at the goal take no part.
struct Fade {
  GRect r;
  bool white = false;
  int level = 0;                   // t of the last render
  int tiles = 0;
  GRect tile[TRANS_TILE_MAX];
  bool active[TRANS_TILE_MAX] = {};
};
// False when the clip is empty or the target is not 24-bit.
bool trans_fade_begin(Fade* f, const Surface& dst, GRect r, bool white);
// Moves every active tile by t minus the previous t (t from trans_timed_level;
// the fade ends when t passes 254).
void trans_fade_render(Fade& f, int t, Surface& dst, ChangeList* out);
// The end picture: the rectangle filled black or white.
void trans_fade_finish(const Fade& f, Surface& dst, ChangeList* out);

// Palette forms for 8-bit screens. Each channel moves by amount (at most
// 255) towards 0 / 255, or towards the goal palette; true once all are there.
bool trans_palette_fade(uint8_t* palette, int amount, bool white);
bool trans_palette_approach(uint8_t* palette, const uint8_t* goal, int amount);

// Rule transition of src onto a 24-bit target driven by an 8-bit mask with
// softness d: rate >= 0 changes high mask values first, rate < 0 low ones,
// with a soft edge of 256 / d mask levels.
struct Rule {
  int rate = 0;
  int d = 1, e = 256, o = 512;     // softness, edge width, level at the end
  int v = 256;                     // band limit kept from the previous render
  GRect r;                         // the part all three surfaces cover
  std::vector<uint8_t> old;        // target at the start, rows of 3 * r.w bytes
  std::vector<uint8_t> conv;       // an 8-bit source through its palette (else empty)
};
// False when the target is not 24-bit, the mask not 8-bit or nothing overlaps.
bool trans_rule_begin(Rule* ru, int rate, int softness, const Surface& src, const Surface& mask, const Surface& dst);
// t = |rate| * elapsed / 20 (rate 0 counts as 1), at most ru.o: t == ru.o is the end.
int trans_rule_level(const Rule& ru, uint32_t elapsed_ms);
void trans_rule_render(Rule& ru, int t, const Surface& src, const Surface& mask, Surface& dst, ChangeList* out);

// ---- Rows (exposed for the tests and the benchmarks; fast and reference) ----
void trans_row_crossfade(uint8_t* d, const uint8_t* old, const uint8_t* nw, int bytes, int m);
void trans_row_crossfade_ref(uint8_t* d, const uint8_t* old, const uint8_t* nw, int bytes, int m);
// Returns true when every byte of the row is at the goal afterwards.
bool trans_row_fade(uint8_t* d, int bytes, int amount, bool white);
bool trans_row_fade_ref(uint8_t* d, int bytes, int amount, bool white);
// One render's band: pixels whose mask value f has lo < f < hi change.
// Forward: W = d * (f - base) while f < base + e, else the new pixel;
// reverse: W = 256 - d * (f - base) while f > base, else the new pixel;
// each byte becomes (W * new + (256 - W) * old) >> 8.
struct RuleBand {
  int lo, hi, base, d, e;
  bool reverse;
};
void trans_row_rule(uint8_t* d, const uint8_t* old, const uint8_t* nw, const uint8_t* mask, int pixels,
                    const RuleBand& b);
void trans_row_rule_ref(uint8_t* d, const uint8_t* old, const uint8_t* nw, const uint8_t* mask, int pixels,
                        const RuleBand& b);

}  // namespace gfx
