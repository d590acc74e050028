// The SDL backend as a loadable module: morlin-sdl.so beside the morlin
// executable (or in ../lib/morlin/). It is loaded only when a window is
// wanted, so a headless run never loads SDL and the sound, display-server
// and desktop libraries it brings along (about half of the start-up time).
#pragma once

#include <string>

#include "platform/platform.h"

namespace plat {

// The SDL backend's table from the module; nullptr with the reason in *error.
const Backend* load_sdl_backend(std::string* error);

}  // namespace plat
