// The headless backend's dialog host: dialogs answered from the input
// script, logged on stderr as one "dialog:" line each.
#pragma once

#include "platform/dialog_local.h"

namespace plat {

extern const DialogHost headless_dialog_host;

}  // namespace plat
