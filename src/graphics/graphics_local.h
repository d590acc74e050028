// Helpers shared by the page, display, page-operation and kernel modules.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/interp.h"
#include "platform/log.h"
#include "platform/textconv.h"

// Formats a UTF-8 message, keeps it as the last graphics error (Shift-JIS) and
// reports it as a script error.
void gfx_error(const char* fmt_utf8, ...) __attribute__((format(printf, 1, 2)));
// The last text gfx_error reported (Shift-JIS), "" when none since the reset.
const std::string& gfx_last_error();
void gfx_clear_last_error();
