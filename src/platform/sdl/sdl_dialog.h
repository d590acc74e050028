// The SDL backend's dialog host: dialogs drawn with the ImGui overlay.
#pragma once

#include "platform/dialog_local.h"

namespace plat {

extern const DialogHost sdl_dialog_host;

}  // namespace plat
