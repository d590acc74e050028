// Read flags and modes (see readflags.h). Not built yet: nothing is ever read
// and no mode is on.
#include "persist/readflags.h"

namespace persist {

void readflags_load() {}
bool readflags_write() { return true; }
void readflags_register_file(const char*, int32_t) {}
void mark_read() {}
bool is_read() { return false; }
bool skip_active() { return false; }
bool auto_active() { return false; }
bool readskip_effective() { return false; }
void mode_key(int) {}
void deliver_mode_changes() {}
void leave_modes() {}
void readskip_end() {}
void modes_clear() {}
void readflags_reset() {}
void readflags_register_opcodes() {}

}  // namespace persist
