// The blit kernels: clipping, the row walk and every per-row routine of the
// graphics subsystem (plain, palette, keyed, level and multiply copies, fills,
// blends, gradients, saved rectangles, in-buffer moves, scaled, rotated and
// striped copies, fades). Kernels work on VideoBuffer memory directly and
// take rectangles already resolved from page numbers.
//
// The hot rows have a fast form (SSE2 where the processor has it) and a plain
// scalar reference form; blit_use_reference switches every kernel to the
// reference rows so tests can compare the two bit for bit.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/page.h"

namespace gfx {

// Clips r to the drawing target (0) or empties it (-1, also without a target).
int clip_to_target(GRect* r);
int clip_to_buffer(const VideoBuffer* vb, GRect* r);
// Clips a copy pair in place: sr on src, (dr->x, dr->y) on dst; dr gets sr's size.
int clip_pair(const VideoBuffer* src, GRect* sr, const VideoBuffer* dst, GRect* dr);

void blit_use_reference(bool on);
bool blit_reference();
// The AVX2 rows (on by default where the processor has them; off: the SSE2
// rows). Returns whether they are in use after the call.
bool blit_use_avx2(bool on);
// Whether the processor has AVX2 (the kernels with AVX2 rows choose by it).
bool cpu_has_avx2();

// Most kernels end by reporting the destination rectangle (ignored unless the
// destination is the display buffer). All clip first; empty clips draw nothing.

// 24->24, 8->8 row moves (overlap-safe, row order by direction); 8->24 through
// the palette; 24->8 draws nothing. Returns the clipped destination rectangle.
GRect blit_plain_copy(const VideoBuffer* src, GRect sr, VideoBuffer* dst, int dx, int dy);
// 8-bit source: t_index pixels skipped; h_index pixels (24-bit destination only)
// blended with tint as (keep*old + mix*tint byte) >> 16. -1 = no such index.
GRect blit_keyed_copy(const VideoBuffer* src, GRect sr, VideoBuffer* dst, int dx, int dy,
                      int t_index, int h_index, int32_t tint, int percent);
// Opacity alpha 0..255 of the source shown. Into an 8-bit destination nothing.
GRect blit_level_copy(const VideoBuffer* src, GRect sr, VideoBuffer* dst, int dx, int dy, int alpha);
// Multiply copy: m read from mul (an 8-bit buffer the size of src) at the source
// position. level e = 0: m = 255 skip, m = 0 copy, else (m*dst + (256-m)*src) >> 8;
// e > 0 shifts m by min(e+1, 255) (24-bit source) or min(e, 254) (8-bit source).
// When dst_mul is given its bytes in the destination rectangle become old*m/255.
// The destination must be 24-bit (nothing is drawn otherwise).
GRect blit_multiply_copy(const VideoBuffer* src, const VideoBuffer* mul, GRect sr, VideoBuffer* dst,
                         int dx, int dy, int level, VideoBuffer* dst_mul);

// Fills: colour bytes on 24-bit, the nearest palette index on 8-bit.
GRect blit_fill(VideoBuffer* vb, GRect r, int32_t colour);
// (keep*old + mix*colour byte) >> 16 per byte; 8-bit: the index blended with bits 0-7.
GRect blit_blend_fill(VideoBuffer* vb, GRect r, int32_t colour, int percent);
// Vertical two-colour gradient over the unclipped rectangle r (rows outside skipped).
GRect blit_gradient_v(VideoBuffer* vb, GRect r, int32_t top, int32_t bottom);

// Saved rectangle: pixels of w*h at the buffer's depth, rows packed.
struct SavedRect {
  int w = 0, h = 0, is_8bit = 0;
  int off_x = 0, off_y = 0;   // where the clipped part starts inside the asked rectangle
  std::vector<uint8_t> pixels;
};
// Clips r to vb and copies it out, reusing out's memory; no report.
void blit_save_rect(const VideoBuffer* vb, GRect r, SavedRect* out);
// Copies the saved rows back at (x, y), clipped; only when the depths match.
GRect blit_restore_rect(VideoBuffer* vb, const SavedRect& saved, int x, int y);
// Moves a rectangle within one buffer by (dx, dy) (the destination is clipped).
GRect blit_move(VideoBuffer* vb, GRect r, int dx, int dy);

// Scaled copy of sr onto dr (both already clipped by the caller), nearest
// sample by DDA. 24->24, 8->24, 8->8. mul_src/mul_dst: multiply rows scaled in
// the same pass (both or neither). No report.
void blit_scaled_copy(const VideoBuffer* src, GRect sr, VideoBuffer* dst, GRect dr,
                      const VideoBuffer* mul_src, VideoBuffer* mul_dst);
// Rotated copy into the clipped rectangle dr: row i starts at (us + i*bx, vs + i*by)
// and steps (ax, ay) per pixel in 1/8192 pixel. row_mode 0 all rows, 1 even, 2 odd.
void blit_rotated_copy(const VideoBuffer* src, VideoBuffer* dst, GRect dr, int64_t us, int64_t vs,
                       int64_t ax, int64_t ay, int64_t bx, int64_t by, int row_mode,
                       const VideoBuffer* mul_src, VideoBuffer* mul_dst);
// Stripe copy 24->24 of a clipped pair: source pixel p of a row is copied when
// ((p - R) mod 2F) >= F, R computed per source row by phase(row). No report.
void blit_stripe_copy(const VideoBuffer* src, GRect sr, VideoBuffer* dst, int dx, int dy, int stripe,
                      int (*phase)(int row, void* ctx), void* ctx);

// Fades (24-bit): each byte minus amount saturating at 0 (amount < 0: plus,
// saturating at 255); crossfade: (old*(256-M) + new*M) >> 8.
void blit_fade_step(VideoBuffer* vb, GRect r, int amount);
void blit_crossfade_step(VideoBuffer* dst, const VideoBuffer* next, GRect r, int m);

// Row routines exposed for the tests and the benchmark (fast and reference).
void row_level24(uint8_t* d, const uint8_t* s, int bytes, int c);
void row_level24_ref(uint8_t* d, const uint8_t* s, int bytes, int c);
void row_multiply24(uint8_t* d, const uint8_t* s, const uint8_t* m, int pixels);
void row_multiply24_ref(uint8_t* d, const uint8_t* s, const uint8_t* m, int pixels);
// The level form: k = m + shift; k > 255 keeps the destination, else (k*dst + (256-k)*src) >> 8.
void row_multiply24_level(uint8_t* d, const uint8_t* s, const uint8_t* m, int pixels, int shift);
void row_multiply24_level_ref(uint8_t* d, const uint8_t* s, const uint8_t* m, int pixels, int shift);
void row_blend24(uint8_t* d, int pixels, int keep, int mix, int32_t colour);
void row_blend24_ref(uint8_t* d, int pixels, int keep, int mix, int32_t colour);

}  // namespace gfx
