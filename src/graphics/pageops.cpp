// Page operations: the 0x20xx page opcodes and the copy building blocks
// (plain, keyed, level and multiply copies, the extcopy dispatch).
#include "graphics/pageops.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/bind.h"
#include "core/expr.h"
#include "core/interp.h"
#include "graphics/blit.h"
#include "graphics/display.h"
#include "graphics/graphics_local.h"
#include "graphics/sprite.h"
#include "platform/platform.h"
#include "services/messages.h"
#include "ui/window.h"

namespace gfx {

namespace {

struct State {
  SavedRect swap_rows;   // grp_swap's saved rectangle, kept so that a swap allocates once
};

State S;

// Pi cut to ten decimals, used to turn angles in tenths of a degree into radians. The products are
// truncated to integers, so a more exact value could shift a step by one unit.
constexpr double PI_AS_WRITTEN = 3.1415926535;

// Looked up by number at the time of each call, because a page can be released or replaced between
// operations.
VideoBuffer* pb(int page) { return page_buffer(page); }

// A page's multiply page buffer when it has an 8-bit one.
VideoBuffer* multiply_buffer(const Page* p) {
  // The multiply page is stored as a number, not a pointer, so one that has since been released is
  // simply not found and counts as none. A 24-bit page under that number is turned down too.
  if (!p || p->multiply_page == -1) return nullptr;
  const PageRef m = page_ref(p->multiply_page);
  return m.page && m.page->is_8bit ? m.vb : nullptr;
}

// Script-supplied scales and distances can make steps huge: keep them within
// +-2^29 so the fixed-point sums below never overflow (a step that large
// leaves every page after one pixel anyway).
constexpr double STEP_LIMIT = double(1 << 29);

// Truncates toward zero (-2.7 gives -2). NaN becomes 0 and out-of-range values are limited before
// the cast, because converting a double that does not fit an int64_t is undefined.
int64_t trunc_clamped(double v) {
  if (!(v == v)) return 0;
  if (v > STEP_LIMIT) return int64_t(STEP_LIMIT);
  if (v < -STEP_LIMIT) return -int64_t(STEP_LIMIT);
  return int64_t(v);
}

}  // namespace


// A missing page is ignored without an error. The call neither locks updates nor notifies the
// sprite layer, so that is left to the caller.
void restore_background(int page, const GRect& r) {
  VideoBuffer* dst = pb(page);
  if (!dst) return;
  const PageRef bg = page_ref(PAGE_BACKGROUND);
  if (bg.vb) {
    // The origin shifts only the reading side: with origin_x 100, a rectangle at x 20 is read from
    // x 120 of the background and written at x 20.
    blit_plain_copy(bg.vb, GRect{r.x + bg.page->origin_x, r.y + bg.page->origin_y, r.w, r.h}, dst, r.x, r.y);
  } else {
    blit_fill(dst, r, 0);
  }
}

// ---- Copy building blocks ----

void plain_copy(const PageRef& src, const GRect& s, const PageRef& dst, int dx, int dy) {
  blit_plain_copy(src.vb, s, dst.vb, dx, dy);
}

// Falls back to a plain copy when the source has neither key or is 24-bit, since the keys are
// compared as palette indices.
void keyed_copy(const PageRef& src, const GRect& s, const PageRef& dst, int dx, int dy) {
  if (!src.vb) return;
  const Page* p = src.page;
  int T = p->transparent, H = p->half_key;
  if ((T == -1 && H == -1) || !src.vb->is_8bit) {
    plain_copy(src, s, dst, dx, dy);
    return;
  }
  // With only a transparent colour set, both keys become the same index, so no separate
  // half-transparent index is passed on.
  if (H == -1) H = T;
  // The page keeps its keys as colour values. They are matched against the palette at copy time,
  // so a palette change takes effect on the next copy without touching the page.
  const int ti = nearest_palette_index(src.vb->palette, T);
  const int hi = nearest_palette_index(src.vb->palette, H);
  blit_keyed_copy(src.vb, s, dst.vb, dx, dy, ti, hi, p->half_tint, p->half_percent);
}

// Draws nothing when the source has no usable 8-bit multiply page. The destination's own multiply
// buffer is handed over as well, or null when it has none. The sprite layer is notified here,
// after the lock is released, so callers that go through this path need not do it.
void multiply_copy(const PageRef& src, const GRect& s, const PageRef& dst, int dx, int dy, int level) {
  VideoBuffer* mul = multiply_buffer(src.page);
  if (!mul) return;
  lock_updates();
  blit_multiply_copy(src.vb, mul, s, dst.vb, dx, dy, std::max(level, 0), multiply_buffer(dst.page));
  unlock_updates();
  if (dst.page) notify_page_change(dst.page->number, dx, dy, s.w, s.h);
}

void level_copy(const PageRef& src, const GRect& s, const PageRef& dst, int dx, int dy, int alpha) {
  blit_level_copy(src.vb, s, dst.vb, dx, dy, alpha);
}

// Chooses the copy from the source page's attributes: none leads to a plain or level copy, a
// multiply page to multiply_copy, and an 8-bit page with keys to keyed_copy. The pages must
// already be looked up, and a missing source page or destination buffer ends the call silently.
void extcopy_dispatch(const PageRef& src, const GRect& s, const PageRef& dst, int dx, int dy, int variant,
                      int level) {
  const Page* p = src.page;
  if (!p || !dst.vb) return;
  if (!p->has_attributes) {
    if (variant == 0) {
      plain_copy(src, s, dst, dx, dy);
      return;
    }
    lock_updates();
    // The two level variants run in opposite directions: level 100 gives opacity 100 for variant 1
    // and 155 for variant 2.
    level_copy(src, s, dst, dx, dy, variant == 1 ? level : 255 - level);
    unlock_updates();
    notify_page_change(dst.page->number, dx, dy, s.w, s.h);
    return;
  }
  lock_updates();
  // Tested before the keys, so a page that has both a multiply page and a transparent colour is
  // copied through the multiply page alone. Variants 1 and 2 pass the same level here, without the
  // 255 - level reversal used above.
  if (p->multiply_page != -1) {
    // multiply_copy notifies the sprite layer itself.
    multiply_copy(src, s, dst, dx, dy, variant == 0 ? 0 : level);
    unlock_updates();
    return;
  }
  // The keyed copy takes no level, so an 8-bit page with keys is copied the same way in all three
  // variants.
  if (p->is_8bit) keyed_copy(src, s, dst, dx, dy);
  else if (variant == 0) plain_copy(src, s, dst, dx, dy);
  unlock_updates();
  notify_page_change(dst.page->number, dx, dy, s.w, s.h);
}

// ---- Opcode-level operations ----

namespace {

// Shared body of the point and box fills; no_page selects the message for the calling opcode. The
// page is left selected as the drawing target afterwards.
void boxfill(svc::Msg no_page, int page, int x, int y, int w, int h, int32_t colour, int percent, bool blend) {
  // select_target accepts any buffer id, including temporary buffers that belong to no page, so
  // find_page is needed to limit the script to real pages.
  if (!find_page(page) || select_target(page) != 0) {
    gfx_error(no_page);
    return;
  }
  lock_updates();
  VideoBuffer* vb = target_buffer();
  GRect r{x, y, w, h};
  if (blend) blit_blend_fill(vb, r, colour, percent);
  else blit_fill(vb, r, colour);
  unlock_updates();
  notify_page_change(page, x, y, w, h);
}

}  // namespace

// A point is a 1 x 1 box. The percent argument of 0 has no effect because blend is false.
void grp_point_set(int page, int x, int y, int32_t colour) {
  boxfill(svc::Msg::point_set_no_page, page, x, y, 1, 1, colour, 0, false);
}

// Returns -1 for a missing page and for a point outside it, without a script error. On 8-bit pages
// the result is the colour behind the index, not the index itself.
int32_t grp_point_get(int page, int x, int y) {
  VideoBuffer* vb = pb(page);
  if (!vb || x < 0 || y < 0 || x >= vb->width || y >= vb->height) return -1;
  const uint8_t* row = vb_row(vb, y);
  if (vb->is_8bit) return palette_entry_colour(vb->palette, row[x]);
  const uint8_t* p = row + 3 * x;
  // Pixels are stored blue first, so bytes 10, 20, 30 give 0x0A141E, the same layout
  // palette_entry_colour returns for 8-bit pages.
  return (p[0] << 16) | (p[1] << 8) | p[2];
}

void grp_boxfill(int page, int x, int y, int w, int h, int32_t colour) {
  boxfill(svc::Msg::boxfill_no_page, page, x, y, w, h, colour, 0, false);
}

void grp_boxfill_blend(int page, int x, int y, int w, int h, int32_t colour, int percent) {
  boxfill(svc::Msg::boxfill_no_page, page, x, y, w, h, colour, percent, true);
}

// The page's keys play no part here. When both pages have a multiply page, the same rectangle is
// also copied between those two, so that the multiply data stays in step with the picture.
void grpcopy(int src, int sx, int sy, int w, int h, int dst, int dx, int dy) {
  const PageRef ps = page_ref(src), pd = page_ref(dst);
  if (!ps) { gfx_error(svc::Msg::grpcopy_no_page, src, dst, src); return; }
  if (!pd) { gfx_error(svc::Msg::grpcopy_no_page, src, dst, dst); return; }
  if (!ps.page->is_8bit && pd.page->is_8bit) {
    gfx_error(svc::Msg::grpcopy_24_to_8, src, dst);
    return;
  }
  const GRect r{sx, sy, w, h};
  lock_updates();
  plain_copy(ps, r, pd, dx, dy);
  if (ps.page->multiply_page != -1 && pd.page->multiply_page != -1)
    plain_copy(page_ref(ps.page->multiply_page), r, page_ref(pd.page->multiply_page), dx, dy);
  unlock_updates();
  notify_page_change(dst, dx, dy, w, h);
}

void grp_swap(int a, int ax, int ay, int w, int h, int b, int bx, int by) {
  VideoBuffer* va = pb(a);
  VideoBuffer* vbb = pb(b);
  if (!va || !vbb) { gfx_error(svc::Msg::swap_no_page); return; }
  lock_updates();
  SavedRect& saved = S.swap_rows;
  // The rectangle of b has to be saved before a is copied over it, as its old content is needed
  // for the way back.
  blit_save_rect(vbb, GRect{bx, by, w, h}, &saved);
  blit_plain_copy(va, GRect{ax, ay, w, h}, vbb, bx, by);
  // The saved rows go back only into a buffer of the same depth. With mixed depths page a keeps
  // its pixels.
  if (va->is_8bit == vbb->is_8bit) blit_restore_rect(va, saved, ax, ay);
  unlock_updates();
  notify_page_change(a, ax, ay, w, h);
  notify_page_change(b, bx, by, w, h);
}

void grp_extcopy(int src, int sx, int sy, int w, int h, int dst, int dx, int dy) {
  const PageRef ps = page_ref(src), pd = page_ref(dst);
  if (!ps || !pd) { gfx_error(svc::Msg::extcopy_no_page); return; }
  extcopy_dispatch(ps, GRect{sx, sy, w, h}, pd, dx, dy, 0, 0);
}

namespace {

// Common body of the two level opcodes; variant is passed through to extcopy_dispatch, which
// expects a level of 1 to 255.
void extcopy_with_level(int variant, int src, int sx, int sy, int w, int h, int dst, int dx, int dy, int level) {
  // Zero or less means an ordinary grp_extcopy for both variants. For variant 1 this is a full
  // copy, not an invisible one, although level 1 is nearly transparent.
  if (level <= 0) {
    grp_extcopy(src, sx, sy, w, h, dst, dx, dy);
    return;
  }
  if (level >= 256) level = 255;
  const PageRef ps = page_ref(src), pd = page_ref(dst);
  if (!ps || !pd) { gfx_error(svc::Msg::extcopy_no_page); return; }
  if (!ps.page->is_8bit && pd.page->is_8bit) { gfx_error(svc::Msg::extcopy_24_to_8); return; }
  // extcopy_dispatch takes the lock again inside this one, and multiply_copy once more, so lock
  // and unlock calls must stay paired on each path.
  lock_updates();
  extcopy_dispatch(ps, GRect{sx, sy, w, h}, pd, dx, dy, variant, level);
  unlock_updates();
  notify_page_change(dst, dx, dy, w, h);
}

}  // namespace

void grp_extcopy_level(int src, int sx, int sy, int w, int h, int dst, int dx, int dy, int level) {
  extcopy_with_level(1, src, sx, sy, w, h, dst, dx, dy, level);
}

void grp_extcopy_trans(int src, int sx, int sy, int w, int h, int dst, int dx, int dy, int level) {
  extcopy_with_level(2, src, sx, sy, w, h, dst, dx, dy, level);
}

// Only stores the offset; it shows when restore_background next reads from the background page.
void grp_bg_origin(int x, int y) {
  Page* p = find_page(PAGE_BACKGROUND);
  if (!p) { gfx_error(svc::Msg::bg_origin_no_page); return; }
  p->origin_x = x;
  p->origin_y = y;
}

void palette_copy(int src, int dst) {
  const PageRef rs = page_ref(src), rd = page_ref(dst);
  Page* ps = rs.page;
  Page* pd = rd.page;
  VideoBuffer* vs = rs.vb;
  VideoBuffer* vd = rd.vb;
  if (!vs || !vd) { gfx_error(svc::Msg::palette_copy_no_page); return; }
  if (!ps->is_8bit || !pd->is_8bit || !vs->palette || !vd->palette) return;
  // memmove allows source and destination to be the same page. The 1024 bytes are 256 entries of 4
  // bytes.
  memmove(vd->palette, vs->palette, 1024);
  mark_palette_changed(vd, vd->is_display != 0);
  pd->has_attributes = ps->has_attributes;
  // The keys and the tint are colours that go with the palette, so they are taken over too. The
  // number of the multiply page is not copied.
  pd->transparent = ps->transparent;
  pd->half_key = ps->half_key;
  pd->half_tint = ps->half_tint;
  pd->half_percent = ps->half_percent;
}

void grp_gradationV(int page, int x, int y, int w, int h, int32_t top, int32_t bottom) {
  // Checking the buffer first means the select_target below finds it. The page stays the drawing
  // target afterwards.
  if (!page_ref(page).vb) { gfx_error(svc::Msg::gradation_no_page, page, page); return; }
  lock_updates();
  select_target(page);
  VideoBuffer* vb = target_buffer();
  blit_gradient_v(vb, GRect{x, y, w, h}, top, bottom);
  unlock_updates();
  notify_page_change(page, x, y, w, h);
}

// Scaled copy that clips in two stages: the source is clipped to its page and the destination
// shrunk in proportion, then the destination is clipped and the source shrunk in turn. This keeps
// the scale when part of either rectangle lies outside. The previous drawing target is put back at
// the end.
void grp_modify_copy(int src, int sx, int sy, int sw, int sh, int dst, int dx, int dy, int dw, int dh) {
  Page* ps = find_page(src);
  Page* pd = find_page(dst);
  if (!ps) { gfx_error(svc::Msg::modify_copy_no_page, src, dst, src); return; }
  if (!pd) { gfx_error(svc::Msg::modify_copy_no_page, src, dst, dst); return; }
  if (!ps->is_8bit && pd->is_8bit) { gfx_error(svc::Msg::modify_copy_24_to_8, src, dst); return; }
  const int odx = dx, ody = dy, odw = dw, odh = dh;
  lock_updates();
  const int32_t prev = target_id();
  VideoBuffer* vs = pb(src);
  VideoBuffer* vd = pb(dst);
  // clip_to_target works on the selected target, so the source must be selected for this clip and
  // the destination for the next one.
  select_target(src);
  GRect s{sx, sy, sw, sh};
  clip_to_target(&s);
  // The proportional sums multiply two coordinates, which can exceed 32 bits, so they are done in
  // 64.
  int64_t ldx = dx, ldy = dy, ldw = dw, ldh = dh;
  if (s.w != sw) {
    // The position must be moved before ldw changes, as both use the unclipped width. With sx -10,
    // sw 100, dx 0 and dw 200, the source keeps 90 columns, so ldx becomes 20 and ldw 180.
    if (sx < 0) ldx -= int64_t(sx) * ldw / sw;
    ldw = ldw * s.w / sw;
  }
  if (s.h != sh) {
    if (sy < 0) ldy -= int64_t(sy) * ldh / sh;
    ldh = ldh * s.h / sh;
  }
  select_target(dst);
  // Limited to half the int range so that x + w of the resulting rectangle cannot overflow.
  auto to_int = [](int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
  GRect d{to_int(ldx), to_int(ldy), to_int(ldw), to_int(ldh)};
  clip_to_target(&d);
  int64_t lsx = s.x, lsy = s.y, lsw = s.w, lsh = s.h;
  if (d.w != ldw && ldw != 0) {
    // The same correction in the other direction: with ldx -50, ldw 200 and a source width of 100,
    // 150 columns stay visible, so the source starts 25 further right and is 75 wide.
    if (ldx < 0) lsx -= ldx * lsw / ldw;
    lsw = d.w * lsw / ldw;
  }
  if (d.h != ldh && ldh != 0) {
    if (ldy < 0) lsy -= ldy * lsh / ldh;
    lsh = d.h * lsh / ldh;
  }
  GRect s2{to_int(lsx), to_int(lsy), to_int(lsw), to_int(lsh)};
  // Rounding in the adjustments never reaches outside the source; clip to be sure.
  if (clip_to_buffer(vs, &s2) == 0 && d.w > 0 && d.h > 0) {
    VideoBuffer* ms = multiply_buffer(ps);
    VideoBuffer* md = multiply_buffer(pd);
    blit_scaled_copy(vs, s2, vd, d, ms && md ? ms : nullptr, ms && md ? md : nullptr);
    report_change(vd, &d);
  }
  // VB_FREE_ID stands for no target and is not a buffer to select, so that state is restored by
  // clearing.
  if (prev == VB_FREE_ID) clear_target();
  else select_target(prev);
  unlock_updates();
  notify_page_change(dst, odx, ody, odw, odh);
}

// Angles are in tenths of a degree, centres in hundredths of a pixel and the four scales in
// thousandths. Each destination pixel is mapped back to a source position in fixed point, where
// 8192 is one pixel.
void grp_rotate_copy(int src, int scx, int scy, int dst, int dcx, int dcy, int x, int y, int w, int h,
                     int angle, int hx, int hy, int kx, int ky, int mode) {
  Page* ps = find_page(src);
  Page* pd = find_page(dst);
  if (!ps) { gfx_error(svc::Msg::rotate_copy_no_page, src, dst, src); return; }
  if (!pd) { gfx_error(svc::Msg::rotate_copy_no_page, src, dst, dst); return; }
  if (!ps->is_8bit && pd->is_8bit) { gfx_error(svc::Msg::rotate_copy_24_to_8, src, dst); return; }
  // The scales are divisors below, so a zero in any of them draws nothing.
  if (hx == 0 || hy == 0 || kx == 0 || ky == 0) return;
  lock_updates();
  VideoBuffer* vs = pb(src);
  VideoBuffer* vd = pb(dst);
  GRect c{x, y, w, h};
  if (clip_to_buffer(vd, &c) == 0) {
    const double th = -double(angle) * PI_AS_WRITTEN / 1800;
    const double C = std::cos(th), Sn = std::sin(th);
    // ax and ay are the source steps for one pixel to the right in the destination, bx and by
    // those for one row down. At angle 0 with all scales 1000, ax and by are 8192; hx 2000 halves
    // ax to 4096, which doubles the drawn width.
    const int64_t ax = trunc_clamped(C * 8192 * 1000 / hx * 1000 / kx);
    const int64_t ay = trunc_clamped(Sn * 8192 * 1000 / hy * 1000 / kx);
    const int64_t bx = trunc_clamped(-Sn * 8192 * 1000 / hx * 1000 / ky);
    const int64_t by = trunc_clamped(C * 8192 * 1000 / hy * 1000 / ky);
    // Measured from the corner of the clipped rectangle, so clipping does not shift the picture.
    // With scx 5000, dcx 10000, c.x 0 and no rotation or scaling, us is 409600 - 819200, which is
    // 50 pixels left of the source.
    const int64_t ex = dcx / 100 - c.x, ey = dcy / 100 - c.y;
    const int64_t us = int64_t(scx) * 8192 / 100 - ex * ax - ey * bx;
    const int64_t vs0 = int64_t(scy) * 8192 / 100 - ex * ay - ey * by;
    VideoBuffer* ms = multiply_buffer(ps);
    VideoBuffer* md = multiply_buffer(pd);
    // Modes other than 1 and 2 draw every row.
    blit_rotated_copy(vs, vd, c, us, vs0, ax, ay, bx, by, (mode == 1 || mode == 2) ? mode : 0,
                      ms && md ? ms : nullptr, ms && md ? md : nullptr);
    report_change(vd, &c);
  }
  unlock_updates();
  notify_page_change(dst, x, y, w, h);
}

void grp_rotate_copy_center(int src, int scx, int scy, int dst, int x, int y, int w, int h,
                            int angle, int hx, int hy, int kx, int ky, int mode) {
  auto centre = [](int a, int len) {
    // Gives the middle of the rectangle in hundredths of a pixel: x 10 and width 40 make 3000,
    // pixel 30. The sum is 64-bit and limited because script values could overflow an int.
    return int(std::clamp<int64_t>(int64_t(a) * 100 + int64_t(len) * 50, INT32_MIN, INT32_MAX));
  };
  grp_rotate_copy(src, scx, scy, dst, centre(x, w), centre(y, h), x, y, w, h, angle, hx, hy, kx, ky, mode);
}

namespace {

// What stripe_phase needs for one pass: the stripe centre, the left edge of the clipped source,
// the full period G, and the cosine and sine of the angle.
struct StripePhase {
  int64_t cx, cy, x, G;
  double C, Sn;
};

// Position of a row's first pixel within the stripe period; the term with Sn / C slants the
// stripes from row to row.
int stripe_phase(int row, void* ctx) {
  const StripePhase* p = static_cast<const StripePhase*>(ctx);
  int64_t R = trunc_clamped(double(p->cx - p->x) - double(p->cy - row) / p->C * p->Sn);
  // The C++ remainder keeps the sign, so values below 1 are lifted into 1..G. With G 20, -5 gives
  // 15, 0 gives 20 and 25 gives 5.
  if (R < 1) R = p->G + R % p->G;
  else R = R % p->G;
  return int(R);
}

}  // namespace

// Copies the source as two interleaved sets of slanted stripes, displaced by the distance in
// opposite directions. They meet at (x2, y2) when the distance is 0. Both pages must be 24-bit.
void grp_mawatte_copy(int src, int x1, int y1, int w1, int h1, int dst, int x2, int y2, int w2, int h2,
                      int stripe, int distance, int angle) {
  (void)w2;
  (void)h2;
  Page* ps = find_page(src);
  Page* pd = find_page(dst);
  if (!ps || !pd || !pb(src) || !pb(dst)) { gfx_error(svc::Msg::mawatte_no_page); return; }
  if (ps->is_8bit || pd->is_8bit) { gfx_error(svc::Msg::mawatte_8bit); return; }
  stripe = std::max(stripe, 5);
  // At these angles the cosine is practically zero and the stripe width divides by it, so the
  // angle is moved by a tenth of a degree. The remainder keeps its sign, hence the two cases: 2700
  // is caught by the first, -2700 by the second.
  if (angle % 1800 == 900) angle += 1;
  else if (angle % 1800 == -900) angle -= 1;
  int64_t cx = int64_t(x1) + w1 / 2, cy = int64_t(y1) + h1 / 2;
  const double th = double(angle) * PI_AS_WRITTEN / 1800;
  const double C = std::cos(th), Sn = std::sin(th);
  const int64_t A = trunc_clamped(distance * C), D = trunc_clamped(distance * Sn);
  // Very flat angles give stripes wider than any page; keep the period in range.
  int64_t F = std::clamp<int64_t>(trunc_clamped(stripe / C), -(int64_t(1) << 28), int64_t(1) << 28);
  // A negative cosine gives a negative width. Moving the centre by it and flipping the sign keeps
  // the period positive for the remainder in stripe_phase.
  if (F < 0) {
    cx += F;
    F = -F;
  }
  if (F == 0) F = 1;
  // One period is a stripe to draw and a gap of the same width.
  const int64_t G = 2 * F;
  VideoBuffer* vs = pb(src);
  VideoBuffer* vd = pb(dst);
  for (int pass = 0; pass < 2; pass++) {
    // At angle 0 and distance 10, D is 0 and A is 10, so the first pass lands 10 rows above y2 and
    // the second 10 rows below.
    const int64_t px = pass == 0 ? int64_t(x2) - D : int64_t(x2) + D;
    const int64_t py = pass == 0 ? int64_t(y2) - A : int64_t(y2) + A;
    GRect sr{x1, y1, w1, h1};
    GRect dr{int(std::clamp<int64_t>(px, INT32_MIN / 2, INT32_MAX / 2)),
             int(std::clamp<int64_t>(py, INT32_MIN / 2, INT32_MAX / 2)), 0, 0};
    // Half a period further, so the second pass fills the stripes the first one left out.
    if (pass == 1) cx += F;
    if (clip_pair(vs, &sr, vd, &dr) != 0) continue;
    StripePhase ph{cx, cy, sr.x, G, C, Sn};
    blit_stripe_copy(vs, sr, vd, dr.x, dr.y, int(F), stripe_phase, &ph);
  }
}

// Page -1 moves the display offset and no pixels, page 0 moves the screen together with its
// sprites, and any other page only has its pixels moved, with no refill of the uncovered edge.
void grp_scroll(int page, int dx0, int dy0) {
  if (dx0 == 0 && dy0 == 0) return;
  const int dx = clamp_coord(dx0), dy = clamp_coord(dy0);
  if (page != -1 && page != 0 && !pb(page)) {
    gfx_error(svc::Msg::scroll_no_page);
    return;
  }
  flush_display();
  if (page == -1) {
    display_scroll_by(dx, dy);
    return;
  }
  VideoBuffer* vb = pb(page);
  if (!vb) return;
  select_target(page);
  if (page == 0) {
    // The sprites are taken off before the move and drawn again after it; otherwise their pixels
    // would be dragged along with the background.
    restore_under_sprites();
    blit_move(vb, GRect{0, 0, vb->width, vb->height}, dx, dy);
    if (vb->is_display) {
      plat::scroll_window(dx, dy);
      report_change(vb, nullptr);
    }
    draw_all_sprites();
    const int W = vb->width, H = vb->height;
    // The edges uncovered by the move are composed anew: on a 640-wide page, dx 10 refreshes
    // columns 0 to 9 and dx -10 columns 630 to 639.
    if (dx > 0) { GRect r{0, 0, dx, H}; recompose(0, &r, true); }
    if (dx < 0) { GRect r{W + dx, 0, -dx, H}; recompose(0, &r, true); }
    if (dy > 0) { GRect r{0, 0, W, dy}; recompose(0, &r, true); }
    if (dy < 0) { GRect r{0, H + dy, W, -dy}; recompose(0, &r, true); }
    return;
  }
  lock_updates();
  blit_move(vb, GRect{0, 0, vb->width, vb->height}, dx, dy);
  unlock_updates();
  if (vb->is_display) {
    plat::scroll_window(dx, dy);
    report_change(vb, nullptr);
  }
}

void grp_scroll_rect(int x0, int y0, int w0, int h0, int dx0, int dy0) {
  if (dx0 == 0 && dy0 == 0) return;
  VideoBuffer* vb = pb(0);
  if (!vb) return;
  const int x = clamp_coord(x0), y = clamp_coord(y0), w = clamp_coord(w0), h = clamp_coord(h0);
  const int dx = clamp_coord(dx0), dy = clamp_coord(dy0);
  select_target(0);
  lock_updates();
  // The content moves inside the rectangle; what would leave it is dropped.
  GRect from{x, y, w, h};
  // The part that is still inside after the move. With x 100, w 50 and dx 10, columns 100 to 139
  // go to 110 to 149; with dx -10, columns 110 to 149 go to 100 to 139.
  GRect inner{std::max(x, x - dx), std::max(y, y - dy), w - std::abs(dx), h - std::abs(dy)};
  // The clipped rectangle only tells whether the area touches the page; inner is what moves. A
  // shift as large as the rectangle leaves nothing to move.
  if (inner.w > 0 && inner.h > 0 && clip_to_buffer(vb, &from) == 0) blit_move(vb, inner, dx, dy);
  unlock_updates();
  if (vb->is_display) {
    GRect r{x, y - ui::MenuOffset(), w, h};
    report_change(vb, &r);
  }
  if (dx > 0) { GRect r{x, y, dx, h}; recompose(0, &r, true); }
  if (dx < 0) { GRect r{x + w + dx, y, -dx, h}; recompose(0, &r, true); }
  if (dy > 0) { GRect r{x, y, w, dy}; recompose(0, &r, true); }
  if (dy < 0) { GRect r{x, y + h + dy, w, -dy}; recompose(0, &r, true); }
}

// ---- Opcodes ----

namespace {
// Gives NOP_200E a handler that takes no arguments and has no effect.
void nothing() {}
}  // namespace

// No argument list is given beside the functions, so a handler's own signature is all the binding
// has to go by; keep parameter order and types in line with the scripts. grp_point_get returns a
// value and is therefore bound as a built-in.
void pageops_register_opcodes() {
  core::bind<&grp_point_set>(core::Op::grp_grp_point_set);
  core::bind<&grpcopy>(core::Op::grpcopy);
  core::bind<&grp_swap>(core::Op::grp_swap);
  core::bind<&grp_extcopy>(core::Op::grp_extcopy);
  core::bind<&grp_boxfill>(core::Op::grp_boxfill);
  core::bind<&grp_boxfill_blend>(core::Op::grp_boxfill_blend);
  core::bind<&grp_bg_origin>(core::Op::grp_bg_origin);
  core::bind<&nothing>(core::Op::NOP_200E);
  core::bind<&palette_copy>(core::Op::palette_copy);
  core::bind<&grp_scroll>(core::Op::grp_scroll);
  core::bind<&grp_scroll_rect>(core::Op::grp_scroll_rect);
  core::bind<&grp_modify_copy>(core::Op::grp_modify_copy);
  core::bind<&grp_rotate_copy>(core::Op::grp_rotate_copy);
  core::bind<&grp_rotate_copy_center>(core::Op::grp_rotate_copy_center);
  core::bind<&grp_extcopy_level>(core::Op::grp_extcopy_level);
  core::bind<&grp_gradationV>(core::Op::grp_gradationV);
  core::bind<&grp_extcopy_trans>(core::Op::grp_extcopy_trans);
  core::bind<&grp_mawatte_copy>(core::Op::grp_mawatte_copy);
  core::bind_builtin<&grp_point_get>(core::Bi::grp_point_get);
}

}  // namespace gfx
