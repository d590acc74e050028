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

// Where a data file is: the host file that holds it and, for an archive
// member, the member's place in it. A value: nothing is left behind for the
// next call.
struct DataRef {
  std::string where;     // host path; "" when the name is found nowhere
  int32_t offset = 0;    // the member's offset inside the file
  int32_t size = -1;     // the member's size; -1: the whole file
  bool found() const { return !where.empty(); }
};
// Resolves a name (mapped path, loose file, then the registered sources);
// looks only, opens nothing.
DataRef data_resolve(const char* name);
// The name can be found (data_resolve; nothing is opened).
bool data_file_exists(const char* name);
// Opens a resolved file read-only, positioned at the member; *size (when
// given) gets the member's size (a whole file: its length). nullptr when it
// cannot be opened.
std::FILE* data_open(const DataRef& ref, int32_t* size = nullptr);
// Resolves and opens; on failure asks the retry prompt (resolving again
// each time), Cancel ends the program (code 1).
std::FILE* open_data_file(const char* name, int32_t* size = nullptr);
// Where data files are looked for, in order, as English text for a message
// ("the title folder /x, the folder /x/MORLIN, the archive /x/SCRIPT.PAK").
std::string data_search_places();
// The same without any prompt; nullptr when the file is not there.
std::FILE* open_data_file_once(const char* name, int32_t* size = nullptr);
size_t read_data(void* buffer, size_t size, size_t count, std::FILE* stream);
int seek_data(std::FILE* stream, long offset, int origin);
void close_data_file(std::FILE* stream);
// Reads a whole data file (its member bytes); false when absent or unreadable.
// With prompt, a missing file asks the retry prompt as open_data_file does.
bool read_data_file(const char* name, std::string* out, bool prompt = false);

// Opens a host path read-only, bracketed like every file operation of this
// layer (no resolution, no prompt); nullptr on failure.
std::FILE* open_host_file(const char* host_path);
// Forgets the mapping (tests start fresh).
void datafile_reset();

// Compressed containers: kind 0 (none) .. 3.
int container_kind(const uint8_t* bytes, size_t size);
uint32_t container_size(const uint8_t* bytes, size_t size);
// Expands into dest (capacity dest_cap). Returns the expanded size, or -1 for
// invalid data (truncated, back-reference before the start, too large for dest).
int64_t container_expand(uint8_t* dest, size_t dest_cap, const uint8_t* bytes, size_t size);

}  // namespace res
