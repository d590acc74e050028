// Read flags and the skip and auto modes: which scenario text has been read
// (one bit per code position of each tracked script file, kept in the
// read-flag file), the F5 read-skip, F9 skip and F8 auto modes with their
// callbacks and locks. ENTER_SKIP, MODES_OFF, FORBID_/ALLOW_SKIP, ENTER_AUTO,
// FORBID_/ALLOW_AUTO, FORBID_/ALLOW_READSKIP, ENTER_READSKIP,
// ENTER_CAPS_MODE, TRACK_FILE, MODES_RESET, READFLAGS_CLEAR and the built-ins
// skip_state and auto_mode_state belong here (not bound yet; the effect-speed
// lock opcodes are the transitions', graphics/transition.h).
#pragma once

#include <cstdint>

namespace persist {

void readflags_load();     // start-up
bool readflags_write();    // EXIT, the quit confirmation, the retry prompt's Cancel
// A script image was loaded (size of the expanded image).
void readflags_register_file(const char* file_name, int32_t size);
// Marks the top frame's position read.
void mark_read();
// The current text is read and read-skip is effective.
bool is_read();
bool skip_active();        // F9 skip mode (after the Caps Lock sync)
bool auto_active();        // F8 auto mode
bool readskip_effective(); // F5 read-skip in effect
// A skip state is active: skip mode, or read text being skipped.
inline bool skip_state_active() { return skip_active() || is_read(); }
// The F5 (0), F9 (1) and F8 (2) keys and menu commands.
void mode_key(int key);
// Calls the mode callbacks for changes not yet delivered.
void deliver_mode_changes();
// Leaves skip and auto modes, delivering their callbacks.
void leave_modes();
// A pause at text not read yet: the F5 read-skip ends.
void readskip_end();
// Engine reset: mode requests, script locks, the effect-speed lock and the
// delivered modes cleared without callbacks.
void modes_clear();

void readflags_reset();
void readflags_register_opcodes();

}  // namespace persist
