// Host file system services: the one resolver for file names that come from
// Windows titles, per-user folders, the single-instance lock and atomic writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Resolves a title-relative name ("CG\\BG01.ED8", "script/Start.hgo") against
// dir: '\\' becomes '/', and each path component that does not exist with its
// exact name is matched case-insensitively (ASCII letters only; Shift-JIS bytes
// compare as bytes) against the entries of its directory. Absolute names are
// resolved from the root. Returns the host path of an existing entry, or an
// empty string when nothing matches.
std::string resolve_path(std::string_view dir, std::string_view name);
// As resolve_path, but the last component need not exist: returns the host path
// to create (existing folders matched case-insensitively, the rest kept as given).
std::string resolve_path_for_write(std::string_view dir, std::string_view name);

bool is_file(const std::string& path);
bool is_dir(const std::string& path);
bool make_dirs(const std::string& path);             // like mkdir -p
std::string current_dir();
bool set_current_dir(const std::string& path);
std::vector<std::string> list_dir(const std::string& path);  // entry names, sorted

// Per-user folders ($XDG_CONFIG_HOME or ~/.config, $XDG_DATA_HOME or ~/.local/share),
// each with "/morlin" appended. Not created.
std::string user_config_dir();
std::string user_data_dir();

// A name usable as one folder name for a title folder (for per-title settings
// and saves): its last component plus a short hash of its absolute path.
std::string title_key(const std::string& title_dir);

// Single-instance lock for a title: true when this process holds it. The lock
// lives until the process ends.
bool instance_lock(const std::string& title_dir);

// Writes data to path through a temporary file in the same folder that is
// flushed and renamed over the old file, so a failed write never destroys it.
bool write_file_atomic(const std::string& path, const void* data, size_t size);
// Reads a whole file; false when it cannot be read.
bool read_file(const std::string& path, std::vector<uint8_t>* out);

}  // namespace plat
