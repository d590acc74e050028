// The system data file: game-wide variables and the last hero names, 65,664
// bytes in the save folder (data/savefolder.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace persist {

namespace sysdata {
constexpr size_t kSize = 65664;
constexpr size_t kMagic = 0;          // 8: ".KQZCO3\0"
constexpr size_t kVars = 8;           // 65,536: 2048 entries of name char[28] + value int32
constexpr size_t kVarsSize = 65536;
constexpr size_t kVarEntries = 2048;
constexpr size_t kFamily = 65544;     // 60, NUL-terminated
constexpr size_t kGiven = 65604;      // 60, NUL-terminated
constexpr size_t kNameSize = 60;
inline constexpr char kMagicText[8] = ".KQZCO3";
}  // namespace sysdata

// ---- System data ----
// CONFIGNAME (default "KQZCFG") cut to 8 bytes and at its first full stop, + ".SAW".
std::string system_data_file_name();
// Reads the file once per run; a missing, short or foreign file leaves the
// defaults (magic, empty table, the default hero names).
void system_data_load();
// Writes the file when LOADSAVE is non-zero (atomically); a failure shows
// "データの書き込みに失敗しました" and keeps the data in memory. False on failure.
bool system_data_write();
// The 65,664-byte buffer (loaded first if needed); the variable table is at
// offset 8 and the variables module works on it in place (sysvars_attach).
uint8_t* system_data();
uint8_t* system_vars();
// Copies both names into the game state and the system data.
void set_hero_names(const char* family, const char* given);
// CLEAR_ALL_DATA without the opcode: clear variables, system variables and names, write.
void clear_all_data();

// Before the program ends: the normal end recorded (the settings' crash
// guard) and, when write_data, the system data file and the read flags written.
void persistent_data_at_exit(bool write_data);

// Binds CLEAR_ALL_DATA, SET_HERO_NAMES and the built-in installed_to_disk.
void sysdata_register_opcodes();

// Tests: forget everything (loaded flag, buffer).
void sysdata_reset();
// Tests and fuzzing: take file bytes as if read from disk.
bool system_data_accept(const uint8_t* bytes, size_t size);

}  // namespace persist
