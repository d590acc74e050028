// Byte sources for the sound decoders: a data file of the title (loose, or a
// member of an archive, read as its own window of the archive file), a host
// file, or bytes in memory. Decoders read, seek and ask the size through
// these functions only, so every format streams from archives the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace audio {

struct SoundReader {
  std::FILE* file = nullptr;     // data or host file, the window starting at base
  const uint8_t* mem = nullptr;  // memory (borrowed, or owned below)
  std::vector<uint8_t> owned;
  uint64_t base = 0;             // window start in the file
  uint64_t size = 0;             // window length
  uint64_t pos = 0;              // read position inside the window
  std::string name;              // for messages

  // Moved, never copied: the file and the owned bytes have one owner.
  SoundReader() = default;
  SoundReader(const SoundReader&) = delete;
  SoundReader& operator=(const SoundReader&) = delete;
  SoundReader(SoundReader&& o) noexcept { *this = std::move(o); }
  SoundReader& operator=(SoundReader&& o) noexcept {
    if (this == &o) return *this;
    file = o.file;
    owned = std::move(o.owned);
    mem = owned.empty() ? o.mem : owned.data();
    base = o.base;
    size = o.size;
    pos = o.pos;
    name = std::move(o.name);
    o.file = nullptr;
    o.mem = nullptr;
    o.base = o.size = o.pos = 0;
    return *this;
  }
};

// Opens a title data file by name without the retry prompt (false when it
// is not there). Reads and seeks go through the data-file layer.
bool reader_open_data_file(SoundReader* r, const char* name);
// Opens a host file (a path as the platform resolver returns it).
bool reader_open_host(SoundReader* r, const std::string& path);
// Reads from memory that outlives the reader.
void reader_open_memory(SoundReader* r, const uint8_t* data, size_t size, const char* name = "memory");
// Reads from memory the reader keeps.
void reader_open_owned(SoundReader* r, std::vector<uint8_t> data, const char* name);

// Reads up to n bytes at the position; returns the bytes read (0 at the end).
size_t reader_read(SoundReader* r, void* out, size_t n);
// Moves the position; false (position unchanged) beyond the end.
bool reader_seek(SoundReader* r, uint64_t pos);
inline uint64_t reader_tell(const SoundReader* r) { return r->pos; }
inline uint64_t reader_size(const SoundReader* r) { return r->size; }
void reader_close(SoundReader* r);

// The load-abort poll of whole-file loads: true aborts the load.
using AbortPoll = bool (*)();
enum class ReadResult { Ok, Failed, Aborted };
// Reads exactly size bytes in pieces of 32 KB, calling poll (when given)
// before each piece so that the player can interrupt a long load.
ReadResult read_in_pieces(SoundReader* r, uint8_t* out, size_t size, AbortPoll poll);

}  // namespace audio
