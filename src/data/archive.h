// The data-source table: up to eight registered folders and archive files,
// searched in slot order after the loose file, and the start-up registration
// of the engine's own sources.
#pragma once

#include <cstdint>
#include <string>

namespace res {

constexpr int kMaxSources = 8;

// Registering into a full table shows "圧縮ファイルの登録数が多すぎます" and ends with code 1.
void register_archive(const char* path);
void register_folder(const char* path);
void unregister_source(const char* path);
void clear_sources();

// A hit of source_lookup: the host path to open, and for archive members the
// member's offset and size (offset 0 and size -1 for files in folders).
struct SourceHit {
  std::string path;
  int32_t offset = 0;
  int32_t size = -1;
};
// Searches slots 0..7 in order; the first hit wins.
bool source_lookup(const char* name, SourceHit* hit);

// Folder of that name, else the archive in the current folder; false when neither.
bool probe_source(const char* folder, const char* archive);
// Archive copy in the save folder (sets the installed-to-disk flag), else the
// folder, else the archive in the current folder; false when none.
bool install_source(const char* folder, const char* archive);

// engine_init, first pass: "MORLIN" (folder, else "MORLIN.PAK"); when neither,
// clear and register "SYSTEM" / "SYSTEM.PAK". Returns whether MORLIN was found.
bool archive_startup_probe();
// engine_init, final pass: clear, install the save-folder name mapping, clear
// the installed-to-disk flag, then register REVAVID/ZUZOZID.ORE and
// MORLIN/MORLIN.PAK (or SYSTEM/SYSTEM.PAK and SCRIPT/SCRIPT.PAK).
void archive_startup_register(bool morlin_found);

// Built-in 0x1018: an archive was found in the save folder.
bool installed_to_disk();

// For tests and tools: what a slot holds ("" when free).
std::string source_archive_path(int slot);
std::string source_folder_path(int slot);
bool source_has_directory(int slot);
void archive_reset();

}  // namespace res
