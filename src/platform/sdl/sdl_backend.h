// The SDL2 backend: a real window, input, message boxes and a tick thread.
// Declared without SDL so that only src/platform/sdl/ includes SDL headers.
#pragma once

#include "platform/platform.h"

namespace plat {

const Backend* sdl_backend();

// The module form (see platform/sdl_module.h): its file name and the entry
// point it exports (extern "C", returning sdl_backend()).
inline constexpr const char* kSdlModuleName = "morlin-sdl.so";
inline constexpr const char* kSdlModuleEntry = "morlin_sdl_backend";

}  // namespace plat
