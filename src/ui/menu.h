// Menus: the text menus (IFMENU) and graphic menus (GRAMENU) of the scripts
// and the one selection runtime both hand the choosing to, with hot areas,
// hot keys, key moves, a default, a cancel item and a time-out. The IFMENU_*,
// GRAMENU_*, MENU_TIMEOUT and gramenu_set_keymove opcodes belong here (not
// bound yet: a menu block is skipped whole). The full-screen menu bar's
// offset is the window's MenuOffset() (window.h).
#pragma once

#include <cstdint>

#include "ui/selection.h"   // the runtime: menu_abort, menu_hotkey, menu_running

namespace ui {

// Runs a selection; the chosen item's index or a result code (0xFFAF5CA6
// time-out, 0xFFAF5CA7 a screen button, 0xFFAF5CA8 cancel by right click,
// 0x800000FA..0x800000FF a save or load request).
int32_t menu_run(MenuTable* table, int initial);

void menu_reset();
void menu_register_opcodes();

}  // namespace ui
