// The settings store: the user's settings (the registry of the original, one
// settings file per title here: plat::settings_store), every key with its
// type, default and validation, the values in effect, the debug switch of the
// INI file's debug section, and the crash guard (AbnormalTermination) that
// turns DirectX off after a run that did not end normally.
//
// Every value is stored as text ("REG_SZ"), integers in decimal; a value that
// is missing or not text (a "dword:" value) reads as its default. Keys live in
// the title's section (INISECTION) unless the table says "DEBUGMODE", which is
// a section of the same file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace shell {

// ---- The keys ----
enum class Setting : uint8_t {
  AbnormalTermination, ErrDetect, WinShow, WinPosX, WinPosY, UseDD, UseDS, Music, Voice, Sound, Font, CAPS_MODE,
  FF_KEY, EffectSpd, AutoSpd, MojiSpd, UseAntiAlias, Controll, VolControl, VolumeMaster, VolCtrlOnTalk, VolumeBGM,
  VolumeCV, VolumeSE, CDPLAYDRIVE, CDROM, InstModel, SaveDir, CaptureCount, DEBUG, SWPCTRLSHIFT,
  Count
};
struct SettingInfo {
  Setting id;
  const char* key;            // the name in the settings file
  const char* section;        // nullptr: the title's section (INISECTION); else "DEBUGMODE"
  bool is_string;             // else an integer in decimal
  const char* default_text;   // the default as stored
  const char* default_env;    // the environment key that gives the default instead, or nullptr
  const char* meaning;        // one line, for --settings and the documentation
};
const SettingInfo& setting_info(Setting s);
const SettingInfo* setting_table(size_t* count);

// ---- Reading and writing by name (section nullptr or "": INISECTION; file ignored: one file per title) ----
// Reads an integer setting; non-numeric text gives 0, a missing value the default.
int setting_get_int(const char* section, const char* key, int default_value, const char* file);
// Reads a string setting into buffer (at most 256 bytes fetched, cut to the
// buffer, always terminated); 0 when read, -1 when the default was used.
int setting_get_string(const char* section, const char* key, const char* default_value, char* buffer,
                       size_t size, const char* file);
// Writes a setting (the flushing form reaches the disk before it returns); 0 or -1.
int setting_put(const char* section, const char* key, const char* text, const char* file);
int setting_put_flush(const char* section, const char* key, const char* text, const char* file);

// ---- Start-up ----
// Opens the title's settings file (named by the environment's INIFILE and
// INISECTION) in config_dir ("" = the user's config folder) and hands the
// SaveDir setting to the save folder.
void settings_store_open(const std::string& config_dir);
// The window position and show state (WinShow, WinPosX/Y, clamped to the
// desktop for a window of the screen size), before the window exists.
void settings_load_window_position();
struct WindowState {
  int x = 0, y = 0;
  int show = 0;               // -1 "Fault", 0 "Normal", 1 "Zoomed2"
  bool fullscreen = false;    // show -1 and 1
};
const WindowState& settings_window_state();
// The crash guard: a run that did not end normally is detected and the player
// asked whether DirectX may be used again; AbnormalTermination is "1" from
// here to the normal end.
void crash_guard_check();
// Every other user setting, read, validated, written back where the store
// does so and made the value in effect. master_volume: the mixer's master
// volume now, VolumeMaster's default. (The owners apply them: the wiring.)
void settings_load(int master_volume = 1000);

// ---- Values in effect ----
int setting_value(Setting s);
// The setters that write their key at once (no flush) and update the value
// in effect (Controll 0 is stored as 1); for the others the value in effect
// changes and the key is written.
void setting_set(Setting s, int value);
// The value in effect changed by its owner, the key left as it is (the
// music setting the sound layer applies: the store keeps "2" while the run
// lasts, and the normal end writes the value in effect).
void setting_set_in_effect(Setting s, int value);
// The pending DirectX choices of the menu (written at the normal end); a
// change from the value in effect says it takes effect at the next start.
void set_pending_dd(int on);
void set_pending_ds(int on);
int pending_dd();
int pending_ds();
// MojiSpd: the text speed (0 = instant).
int moji_speed();
// The debug switch (DEBUG of the debug section, else the INI file; cached),
// or 1 when the command line forces it.
int debug_mode();
void settings_force_debug(bool on);

// ---- The end of a run ----
// Writes AbnormalTermination "0" (unless another run still uses the settings
// file), the pending UseDD and UseDS, Music, WinShow and the window position.
void settings_save();
// The crash guard: the run ended normally (settings_save, once).
void record_normal_termination();

// ---- morlin --settings ----
struct SettingReport {
  const SettingInfo* info;
  std::string value;      // the value in effect
  std::string source;     // "default", "environment file (KEY)", "settings file", "INI file", "command line (...)"
  std::string note;       // what validation changed ("was 7: not an input device"), or ""
};
// The effective settings without writing anything (settings_store_open first).
// save_dir_option: --save-dir ("" = none).
std::vector<SettingReport> settings_report(const std::string& save_dir_option);

void settings_reset();

}  // namespace shell
