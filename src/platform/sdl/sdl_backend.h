// The SDL2 backend: a real window, input, message boxes and a tick thread.
// Declared without SDL so that only src/platform/sdl/ includes SDL headers.
#pragma once

#include "platform/platform.h"

namespace plat {

const Backend* sdl_backend();

}  // namespace plat
