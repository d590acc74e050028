// The settings store (see settings.h). Not built yet: every setting reads
// its default and nothing is written.
#include "shell/settings.h"

#include <cstdio>

namespace shell {

int setting_get_int(const char*, const char*, int default_value, const char*) { return default_value; }

int setting_get_string(const char*, const char*, const char* default_value, char* buffer, size_t size,
                       const char*) {
  if (size) std::snprintf(buffer, size, "%s", default_value ? default_value : "");
  return -1;
}

int setting_put(const char*, const char*, const char*, const char*) { return -1; }
int setting_put_flush(const char*, const char*, const char*, const char*) { return -1; }
void settings_load_window_position() {}
void crash_guard_check() {}
void settings_load() {}
void settings_save() {}
void record_normal_termination() {}
int debug_mode() { return 0; }
int moji_speed() { return 0; }
void settings_reset() {}

}  // namespace shell
