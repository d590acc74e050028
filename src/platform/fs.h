// Host file system services: the one resolver for file names that come from
// Windows titles, per-user folders, the single-instance lock and atomic writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Resolves a title's name for one of its files ("CG\\BG01.ED8",
// "script/Start.hgo") inside dir, a host folder the caller trusts: '\\'
// separates like '/', and each component that does not exist with its exact
// name is matched case-insensitively (ASCII letters only; Shift-JIS bytes
// compare as bytes) against the entries of its folder, then by its UTF-8
// spelling. Returns the host path of an existing entry, or "" when nothing
// matches. A name ending in a separator must name a folder.
//
// Names never leave dir: an absolute name, a drive name ("C:...") and any
// ".." component are refused (empty result, the reason logged on the data
// channel), even when the path would come back inside.
//
// dir "" is the current folder; the result is then relative to it.
//
// Folders are listed once into an index and listed again only after they
// changed (their modification time moved, or they were listed too soon after
// a change to be sure of it). A hit is answered from the index and confirmed
// on the entry itself; a miss looks at each folder on the way for changes
// first. Either costs hash lookups and one or two stats, however large the
// folder. (An entry that differs only in case from one already matched and
// appears later is preferred only once the folder is listed again.)
std::string resolve_path(std::string_view dir, std::string_view name);
// resolve_path for a regular file: its host path and size (when size is not
// null); "" for anything else, a name ending in a separator included. A hit
// costs one stat of the file.
std::string find_file(std::string_view dir, std::string_view name, int64_t* size);
// As resolve_path, but the last component need not exist: returns the host
// path to create inside dir (existing folders matched case-insensitively, the
// rest kept as given). Refused as above, and for a name without a file name
// ("", "SAVE\\").
std::string resolve_path_for_write(std::string_view dir, std::string_view name);
// Why resolve_path refuses a name (a short English phrase), or nullptr.
const char* name_refusal(std::string_view name);
// A host path the engine built itself from a folder it trusts (the save
// folder and a file name): the folder part is taken as given and only the
// last component is matched as above. "" when there is no such entry or the
// last component is "." or "..".
std::string resolve_host_path(std::string_view path);
// How many folder listings the resolver has made (tests: listed once).
uint64_t dir_listings();
// Forgets the folder index (tests start fresh).
void fs_reset();

// Opens a regular file for reading ("rb", close-on-exec); nullptr for
// anything else. A FIFO is never waited on, a folder is never opened as a file.
std::FILE* open_file_read(const std::string& path);
// The size of a regular file, or -1 (missing, a folder, a FIFO...).
int64_t file_size(const std::string& path);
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

// Run locks: one run at a time per folder and kind ("title": the title
// folder of a window; "save": a save folder). A lock file in the user's data
// folder (locks/KIND-<title_key(folder)>.lock) holds the holder's process id;
// it is held until the process ends and removed then (lock files of killed
// runs are removed by the next run that finds them). Busy: another process
// holds it (*holder_pid: its process id, 0 when unknown). Unavailable: no
// lock can be made (the run goes on without one).
enum class LockResult { Held, Busy, Unavailable };
LockResult folder_lock(const char* kind, const std::string& folder, long* holder_pid = nullptr);
// The lock file of a folder and kind (tests).
std::string folder_lock_path(const char* kind, const std::string& folder);
// Releases and removes every lock this process holds (tests; exit does it).
void folder_locks_release();
// The title lock: true when this process holds it (or none can be made).
bool instance_lock(const std::string& title_dir);

// Writes data to path through a temporary file in the same folder that is
// renamed over the old file, so a failed or interrupted write never destroys
// it. durable: the data and the folder are flushed to the disk first (the
// write survives a power loss, not only a crash of this process). A symlink
// at path is kept: the file it leads to is replaced. Temporaries that an
// interrupted write of the same file left behind (".NAME.XXXXXX", not locked
// by a live writer) are removed first.
bool write_file_atomic(const std::string& path, const void* data, size_t size, bool durable = true);
// Reads a whole regular file; false when it cannot be read.
bool read_file(const std::string& path, std::vector<uint8_t>* out);

}  // namespace plat
