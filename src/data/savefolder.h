// The save folder: where save files, the system data file, the read flags
// and archive copies installed to disk live. The --save-dir option wins, then
// the SaveDir setting of the settings store (handed in once the store is up),
// else a per-title folder in the user's data folder.
#pragma once

#include <string>

namespace res {

// --save-dir (the wiring calls this before engine_init); empty = none.
void save_folder_override(const std::string& path);
// The SaveDir setting ("(null)" or empty = none). Until it is given, the
// answer is not cached: the setting may still change it.
void save_folder_setting(const std::string& setting);
// The save folder as a host path ending in '/'. Not created here.
std::string save_folder();
// The name's last component inside the save folder; keep_subfolders keeps
// everything after the last colon (the help-file lookup).
std::string save_folder_path(const char* name, bool keep_subfolders = false);
// Tests: no override, no setting, nothing cached.
void savefolder_reset();

}  // namespace res
