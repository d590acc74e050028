// Helpers shared by the page, display, page-operation and kernel modules.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/interp.h"
#include "graphics/page.h"
#include "platform/log.h"
#include "platform/textconv.h"
#include "services/messages.h"

namespace gfx {

// Script coordinates far outside any page, kept small enough that sums of two
// of them stay inside int (such rectangles clip to nothing anyway).
inline int clamp_coord(int64_t v) {
  constexpr int64_t LIM = int64_t(1) << 29;
  return int(v < -LIM ? -LIM : v > LIM ? LIM : v);
}

// The overlap of two rectangles; empty (all 0) when they do not meet.
inline GRect rect_intersect(GRect a, GRect b) {
  const int64_t x0 = a.x > b.x ? a.x : b.x, y0 = a.y > b.y ? a.y : b.y;
  const int64_t ax1 = int64_t(a.x) + a.w, bx1 = int64_t(b.x) + b.w, ay1 = int64_t(a.y) + a.h, by1 = int64_t(b.y) + b.h;
  const int64_t x1 = ax1 < bx1 ? ax1 : bx1, y1 = ay1 < by1 ? ay1 : by1;
  if (x1 <= x0 || y1 <= y0) return GRect{};
  return GRect{int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}

// Formats a message of the table, keeps it as the last graphics error
// (Shift-JIS) and reports it as a script error.
void gfx_error(svc::Msg id, ...);
// The last text gfx_error reported (Shift-JIS), "" when none since the reset.
const std::string& gfx_last_error();
void gfx_clear_last_error();

}  // namespace gfx
