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

// Leaks inside system libraries that SDL's video drivers load (allocated once
// per process, never freed); read by LeakSanitizer in sanitizer builds only.
inline constexpr const char* kSdlLeakSuppressions =
    "leak:libdbus-1.so\nleak:libX11.so\nleak:libxcb.so\nleak:libGLX\nleak:libGL.so\nleak:libEGL\n"
    "leak:libgallium\nleak:dri.so\nleak:libLLVM\nleak:libSDL2\n";

}  // namespace plat
