// The graphics modules' shared error report (see graphics_local.h).
#include "graphics/graphics_local.h"

#include <cstdarg>
#include <string>

namespace gfx {

namespace {
struct State {
  std::string last_error;   // Shift-JIS
};
State S;
}  // namespace

void gfx_error(svc::Msg id, ...) {
  va_list ap;
  va_start(ap, id);
  S.last_error = svc::vmsgf(id, ap);
  va_end(ap);
  MORLIN_LOG(plat::LOG_GFX, "script error: %s", plat::sjis_to_utf8(S.last_error).c_str());
  core::report_script_error(S.last_error.c_str());
}

const std::string& gfx_last_error() { return S.last_error; }
void gfx_clear_last_error() { S.last_error.clear(); }

}  // namespace gfx
