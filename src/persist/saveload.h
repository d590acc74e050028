// Save files and the save and load operations: save points into the
// snapshot, slot files, the automatic save, the slot screens, the menu save
// and load, and the save/load command state (whether the menu and keys may
// save and load now). SAVE_*, RESULT_SAVE, MENU_LOAD, LOAD_*, SET_TITLE,
// SLOT_*, CAPTION_*, DELETE_SLOT and the built-in save_allowed belong here
// (not bound yet).
#pragma once

#include <cstdint>

namespace persist {

// Copies the game state into the snapshot unless the save lock or a native
// call forbids it; true when it was taken.
bool save_point();
bool write_save(const char* path);
bool read_save(const char* path);
void restore_now();     // after read_save: unwind, and the runner restores
void auto_save();       // the snapshot to slot 98's file
// The pending save or load asked for by the menu bar or the command keys.
void menu_save();
bool menu_load();       // true when a saved game was loaded (the interpreter unwinds)
bool menu_saveload_pending();
void saveload_request(uint32_t code);   // 0x800000FA..0x800000FF
// The save/load command state.
bool save_enabled();
bool load_enabled();
void saveload_refresh();
void saveload_enable(bool on);          // around each run of "start"
// Interface menus: both flags pushed (and disabled) when the menu starts,
// popped when it ends.
void saveload_push();
void saveload_pop();
// Around every script callback: commands disabled unless a menu runs, and
// the right-click callback switched off; leave restores both.
uint32_t saveload_callback_enter();
void saveload_callback_leave(uint32_t state);
// The runner's load-game run: engine reset, the snapshot back,
// $cb_prepare_restore / $hook_restore in "init", then the music and the
// console of the restored game (or the hook) take over.
void restore_game();

void saveload_reset();
void saveload_register_opcodes();

}  // namespace persist
