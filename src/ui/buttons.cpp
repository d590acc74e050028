// Script buttons and command keys (see buttons.h). Not built yet.
#include "ui/buttons.h"

namespace ui {

void install_command_keys() {}
void buttons_hotkeys() {}
void buttons_run_pending() {}
void script_buttons_clear() {}
void buttons_reset() {}
void buttons_register_opcodes() {}

}  // namespace ui
