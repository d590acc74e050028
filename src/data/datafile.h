// Data-file access: every data file the engine reads is opened here by its
// plain relative name (loose file, mapped path, then registered sources), and
// the three compressed-container kinds are recognised and expanded here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace res {

// The save-folder mapping of the final start-up registration: a name's last
// component in the save folder is preferred to every other place.
void set_save_folder_mapping(bool on);
// The retry prompt in use (upcalls.h); non-zero: retry.
int retry_prompt(const char* path);

// Resolves a name to a host path; sets member offset 0 and size -1 (or the
// archive member's offset and size).
std::string resolve_data_file(const char* name);
// Opens read-only ("rb"); on failure asks the retry prompt, Cancel ends the program (code 1).
std::FILE* open_data_file(const char* name, const char* mode = "rb");
// The same without any prompt; nullptr when the file is not there.
std::FILE* open_data_file_once(const char* name, const char* mode = "rb");
bool data_file_exists(const char* name);
int32_t data_file_size();              // member size of the last open or existence test
size_t read_data(void* buffer, size_t size, size_t count, std::FILE* stream);
int seek_data(std::FILE* stream, long offset, int origin);
void close_data_file(std::FILE* stream);
// Reads a whole data file (its member bytes) without prompting; false when absent or unreadable.
bool read_data_file(const char* name, std::string* out);

// Opens a host path read-only, bracketed like every file operation of this
// layer (no resolution, no prompt); nullptr on failure.
std::FILE* open_host_file(const char* host_path);
// Forgets the mapping and the resolution result (tests start fresh).
void datafile_reset();

// Compressed containers: kind 0 (none) .. 3.
int container_kind(const uint8_t* bytes, size_t size);
uint32_t container_size(const uint8_t* bytes, size_t size);
// Expands into dest (capacity dest_cap). Returns the expanded size, or -1 for
// invalid data (truncated, back-reference before the start, too large for dest).
int64_t container_expand(uint8_t* dest, size_t dest_cap, const uint8_t* bytes, size_t size);

}  // namespace res
