// Page operations: the graphics opcodes of the 0x20xx group that act on whole
// pages (point set/get, copies honouring transparency, half transparency and
// multiply pages, level copies, fills and blends, gradients, swaps, palette
// copies, scrolling, scaled, rotated and striped copies) and the copy
// building blocks the sprite layer shares.
#pragma once

#include <cstdint>

#include "graphics/page.h"

namespace gfx {

// ---- Copy building blocks (pages looked up once by the caller) ----
void plain_copy(const PageRef& src, const GRect& s, const PageRef& dst, int dx, int dy);
// 8-bit source with the page's transparent colour / half key.
void keyed_copy(const PageRef& src, const GRect& s, const PageRef& dst, int dx, int dy);
// Source page with a multiply page; level e >= 0.
void multiply_copy(const PageRef& src, const GRect& s, const PageRef& dst, int dx, int dy, int level);
// Source page without attributes, opacity alpha 1..255.
void level_copy(const PageRef& src, const GRect& s, const PageRef& dst, int dx, int dy, int alpha);
// grp_extcopy and its level variants. variant 0 = grp_extcopy (level ignored),
// 1 = grp_extcopy_level, 2 = grp_extcopy_trans; level already limited to 1..255.
void extcopy_dispatch(const PageRef& src, const GRect& s, const PageRef& dst, int dx, int dy, int variant, int level);
// Copies page 11 at (x + origin) into page at (x, y); black without a page 11.
void restore_background(int page, const GRect& r);
// ---- Opcode-level operations (also called directly by tests) ----
void grp_point_set(int page, int x, int y, int32_t colour);
int32_t grp_point_get(int page, int x, int y);
void grpcopy(int src, int sx, int sy, int w, int h, int dst, int dx, int dy);
void grp_swap(int a, int ax, int ay, int w, int h, int b, int bx, int by);
void grp_extcopy(int src, int sx, int sy, int w, int h, int dst, int dx, int dy);
void grp_extcopy_level(int src, int sx, int sy, int w, int h, int dst, int dx, int dy, int level);
void grp_extcopy_trans(int src, int sx, int sy, int w, int h, int dst, int dx, int dy, int level);
void grp_boxfill(int page, int x, int y, int w, int h, int32_t colour);
void grp_boxfill_blend(int page, int x, int y, int w, int h, int32_t colour, int percent);
void grp_bg_origin(int x, int y);
void palette_copy(int src, int dst);
void grp_scroll(int page, int dx, int dy);
void grp_scroll_rect(int x, int y, int w, int h, int dx, int dy);
void grp_modify_copy(int src, int sx, int sy, int sw, int sh, int dst, int dx, int dy, int dw, int dh);
void grp_rotate_copy(int src, int scx, int scy, int dst, int dcx, int dcy, int x, int y, int w, int h,
                     int angle, int hx, int hy, int kx, int ky, int mode);
void grp_rotate_copy_center(int src, int scx, int scy, int dst, int x, int y, int w, int h,
                            int angle, int hx, int hy, int kx, int ky, int mode);
void grp_gradationV(int page, int x, int y, int w, int h, int32_t top, int32_t bottom);
void grp_mawatte_copy(int src, int x1, int y1, int w1, int h1, int dst, int x2, int y2, int w2, int h2,
                      int stripe, int distance, int angle);

// Binds the 0x20xx page-operation opcodes and grp_point_get (called by page_register_opcodes).
void pageops_register_opcodes();

}  // namespace gfx
