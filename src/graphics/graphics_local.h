// Helpers shared by the page, display, page-operation and kernel modules.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/interp.h"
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

// Formats a message of the table, keeps it as the last graphics error
// (Shift-JIS) and reports it as a script error.
void gfx_error(svc::Msg id, ...);
// The last text gfx_error reported (Shift-JIS), "" when none since the reset.
const std::string& gfx_last_error();
void gfx_clear_last_error();

}  // namespace gfx
