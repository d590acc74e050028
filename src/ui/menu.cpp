// Menus (see menu.h). Not built yet: no menu runs.
#include "ui/menu.h"

namespace ui {

int32_t menu_run(MenuTable*, int) { return 0; }
void menu_reset() {}
void menu_register_opcodes() {}

}  // namespace ui
