#include "platform/sdl/sdl_backend.h"
namespace plat { const Backend* sdl_backend() { return nullptr; } }
