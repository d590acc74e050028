// The settings store: the user's settings (the registry of the original, a
// per-title settings file here), the values in effect, the debug switch of
// the INI file, and the crash guard (AbnormalTermination) that detects a run
// that did not end normally.
#pragma once

#include <cstddef>

namespace shell {

// Reads an integer setting; non-numeric text gives 0.
int setting_get_int(const char* section, const char* key, int default_value, const char* file);
// Reads a string setting into buffer; 0 when read, -1 when the default was used.
int setting_get_string(const char* section, const char* key, const char* default_value, char* buffer,
                       size_t size, const char* file);
// Writes a setting (the flushing form survives a crash); 0 or -1.
int setting_put(const char* section, const char* key, const char* text, const char* file);
int setting_put_flush(const char* section, const char* key, const char* text, const char* file);

// Engine start-up: the window position and show state (before the window),
// the crash guard's question, then every other user setting.
void settings_load_window_position();
void crash_guard_check();
void settings_load();
// Normal end: the settings written back.
void settings_save();
// The crash guard: the run ended normally (AbnormalTermination "0").
void record_normal_termination();
// The debug switch of the INI file's debug section (cached).
int debug_mode();
// MojiSpd: the text speed (0 = instant).
int moji_speed();

void settings_reset();

}  // namespace shell
