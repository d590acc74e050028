// The settings store: what the engine keeps under its registry key
// (HKEY_CURRENT_USER\Software\<INIFILE>\<INISECTION>) lives in one plain text
// settings file per title in the config folder, and the debug switches of the
// INI file are read from there too.
//
// File name: settings_file_name(INIFILE, INISECTION), "<INIFILE>+<INISECTION>.ini"
// with the names in UTF-8 and '%', '+', '/', '\', ':', control characters
// and a leading '.' written as %XX, so that every key has its own file. It
// is found case-insensitively, like the registry's key names.
//
// Format (UTF-8, '\n' or "\r\n" line ends, an optional byte-order mark):
//
//   ; Morlin settings: the registry key Software\DIDIREVA.INI\MORLIN_SEC ...
//   [MORLIN_SEC]
//   UseDS=1
//   WinShow=Normal
//   SaveDir="  spaces kept, \"quotes\" and \\ escaped  "
//   Music=dword:00000002
//
// A value is a string (the text after '=', trimmed; in double quotes when it
// needs spaces at its ends, quotes, line breaks or starts with "dword:"; the
// escapes \\ \" \n \r \t) or a DWORD ("dword:" and 1 to 8 hex digits), as a
// .reg file writes them. Section and key names compare ASCII
// case-insensitively, like registry names; when a key appears twice the last
// one counts. Lines starting with ';' or '#' are comments. Entries before the
// first section header belong to the file's own section (INISECTION).
// Writes keep every other line of the file as it was, comments included.
//
// A file that is damaged (a line that is none of the above, text that is not
// UTF-8, a NUL byte, over 1 MiB) or that cannot be read (no permission, a
// folder, a FIFO) reads as empty, so every setting takes its default, and is
// renamed to "<file>.bad" (".bad.2" ... when that exists) with a line on
// stderr; it is never written over. When it cannot be renamed, nothing is
// written to it for the rest of the run.
//
// Writes replace the file atomically (a temporary, renamed over it) under a
// lock on the config folder, after reading it again when another process
// changed it; a flushed write also reaches the disk before it returns (the
// registry's RegFlushKey). Reads see changes other processes made.
//
// Text through the API is Shift-JIS, like all text in the engine, unless a
// call says host text (UTF-8, for host paths such as SaveDir).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

enum class SettingType : uint8_t { Missing, String, Dword };

// One value as the file holds it (text in UTF-8).
struct SettingEntry {
  std::string section, key;
  SettingType type = SettingType::Missing;
  std::string text;     // String
  uint32_t dword = 0;   // Dword
};

// The file name for a registry key Software\<inifile>\<inisection> (both Shift-JIS).
std::string settings_file_name(std::string_view inifile, std::string_view inisection);

// Selects the title's settings file: <config_dir>/settings_file_name(...).
// config_dir "" means user_config_dir(). Nothing is read or created yet.
void settings_store_open(const std::string& config_dir, std::string_view inifile, std::string_view inisection);
// The host path of the settings file in use ("" before settings_store_open).
std::string settings_store_path();

// What the registry's RegQueryValueEx would give: the type, and the text of a
// string (Shift-JIS, or UTF-8 with host_text) or the DWORD.
SettingType settings_query(std::string_view section, std::string_view key, std::string* text, uint32_t* dword,
                           bool host_text = false);
// A string value (REG_SZ); false when the key is missing or holds a DWORD.
bool settings_get_string(std::string_view section, std::string_view key, std::string* text, bool host_text = false);
// RegSetValueEx with REG_SZ / REG_DWORD, and with flush also RegFlushKey.
// False when the value cannot be stored: an unusable section or key name
// (empty, '=', ']', line breaks, spaces at the ends, over 255 bytes), a text
// over 16 KiB, or a failed write (the registry's silent -1).
bool settings_put_string(std::string_view section, std::string_view key, std::string_view text, bool flush,
                         bool host_text = false);
bool settings_put_dword(std::string_view section, std::string_view key, uint32_t value, bool flush);
// RegDeleteValue: true when the key is gone afterwards.
bool settings_delete(std::string_view section, std::string_view key, bool flush);
// Every value in file order (one per section and key), for "morlin --settings".
std::vector<SettingEntry> settings_entries();
// Forgets the open file (tests start fresh).
void settings_store_reset();

// Runs that use the settings file at the same time (two headless runs of one
// title with different save folders): each holds it for its whole run.
// settings_store_hold takes this run's hold and answers whether no other run
// held it (the crash guard's "1" is then this title's last run's, not a
// running one's). settings_store_exclusive(true) checks that no other run
// holds it now and keeps others from starting until
// settings_store_exclusive(false): the normal end writes its "0" in between.
// Without a usable config folder both answer true.
bool settings_store_hold();
bool settings_store_exclusive(bool on);

// GetPrivateProfileInt: the integer of key in section of the INI file
// ini_name, found case-insensitively in config_dir ("" = user_config_dir()).
// default_value when the file, the section or the key is missing or the value
// is empty; the value's leading decimal number (or 0x hex) otherwise, 0 when
// there is none. The INI file is read leniently: lines that are not entries
// are skipped, the first entry of a key counts.
int ini_file_get_int(const std::string& config_dir, std::string_view ini_name, std::string_view section,
                     std::string_view key, int default_value);

// ---- The format as pure functions (tests, fuzzing) ----
// Parses settings file bytes; false with the reason ("line 3: ...") when damaged.
bool settings_text_parse(std::string_view bytes, std::string_view default_section, std::vector<SettingEntry>* out,
                         std::string* why);
// The text after setting one value (type Missing: deleting it) the way a
// write does: other lines kept. false when bytes are damaged or the name
// unusable.
bool settings_text_edit(std::string_view bytes, std::string_view default_section, const SettingEntry& change,
                        std::string* out);

}  // namespace plat
