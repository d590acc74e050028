// Script buttons and the command keys: screen buttons on sprites with their
// callbacks, the quick save and load keys, the CG gallery. BUTTON_*, CG_MODE,
// CG_PAGE_SIZE, CG_GROUP and the built-ins CG_GROUP_SIZE and CG_GROUP_MEMBER
// belong here (not bound yet).
#pragma once

namespace ui {

// Start-up (unless the save/load menu lock is set): the command-key hook.
void install_command_keys();
// The screen buttons' hot keys (every frame step with hot keys).
void buttons_hotkeys();
// The click of a button pressed while a menu ran (the menu ended with
// 0xFFAF5CA7): its on_click, after the menu closed.
void buttons_run_pending();
// Every script button removed (engine reset).
void script_buttons_clear();

void buttons_reset();
void buttons_register_opcodes();

}  // namespace ui
