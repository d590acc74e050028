// Byte sources for the sound decoders.
#include "audio/sound_reader.h"

#include <algorithm>
#include <cstring>

#include "data/datafile.h"
#include "services/busy.h"

namespace audio {

namespace {

// Position of an open stream, bracketed like every file operation.
long file_tell(std::FILE* f) {
  svc::busy_enter();
  long p = std::ftell(f);
  svc::busy_leave();
  return p;
}

}  // namespace

// Whatever the reader held is closed first, so a failed open leaves it empty. The window starts
// where the data-file layer left the stream, which lets an archive member be read in place.
bool reader_open_data_file(SoundReader* r, const char* name) {
  reader_close(r);
  int32_t size = -1;
  std::FILE* f = res::open_data_file_once(name, &size);
  if (!f) return false;
  long base = file_tell(f);
  // The stream is not stored in the reader yet, so reader_close would not reach it and it is
  // closed here.
  if (base < 0 || size < 0) {
    res::close_data_file(f);
    return false;
  }
  r->file = f;
  r->base = uint64_t(base);
  r->size = uint64_t(size);
  r->pos = 0;
  r->name = name;
  return true;
}

bool reader_open_host(SoundReader* r, const std::string& path) {
  reader_close(r);
  std::FILE* f = res::open_host_file(path.c_str());
  if (!f) return false;
  long size = -1;
  // The size comes from seeking to the end; the rewind must succeed too, or the open fails.
  if (res::seek_data(f, 0, SEEK_END) == 0) size = file_tell(f);
  if (size < 0 || res::seek_data(f, 0, SEEK_SET) != 0) {
    res::close_data_file(f);
    return false;
  }
  r->file = f;
  r->base = 0;
  r->size = uint64_t(size);
  r->pos = 0;
  r->name = path;
  return true;
}

void reader_open_memory(SoundReader* r, const uint8_t* data, size_t size, const char* name) {
  reader_close(r);
  r->mem = data;
  r->size = size;
  r->pos = 0;
  r->name = name;
}

void reader_open_owned(SoundReader* r, std::vector<uint8_t> data, const char* name) {
  reader_close(r);
  r->owned = std::move(data);
  // The pointer is taken after the move, because it has to point into the reader's own vector.
  r->mem = r->owned.data();
  r->size = r->owned.size();
  r->pos = 0;
  r->name = name;
}

size_t reader_read(SoundReader* r, void* out, size_t n) {
  // This test also keeps the unsigned subtraction below from wrapping. With size 100 and pos 90, a
  // request for 32 bytes is cut to 10.
  if (r->pos >= r->size) return 0;
  n = size_t(std::min<uint64_t>(n, r->size - r->pos));
  if (n == 0) return 0;
  size_t got = 0;
  if (r->mem) {
    std::memcpy(out, r->mem + r->pos, n);
    got = n;
  } else if (r->file) {
    // The stream is shared with nobody, but its position is set every time:
    // cheap, and a short read earlier cannot leave it astray.
    if (res::seek_data(r->file, long(r->base + r->pos), SEEK_SET) != 0) return 0;
    got = res::read_data(out, 1, n, r->file);
  }
  r->pos += got;
  return got;
}

bool reader_seek(SoundReader* r, uint64_t pos) {
  // A position equal to the size is allowed; the next read then returns 0.
  if (pos > r->size) return false;
  r->pos = pos;
  return true;
}

void reader_close(SoundReader* r) {
  // The assignment below overwrites the file pointer without closing it, so the close comes first.
  if (r->file) res::close_data_file(r->file);
  *r = SoundReader{};
}

// A size of 70000 is read as 32768, 32768 and 4464 bytes, with three polls; a size of 0 returns Ok
// without polling. After Failed or Aborted, out may be partly filled.
ReadResult read_in_pieces(SoundReader* r, uint8_t* out, size_t size, AbortPoll poll) {
  size_t done = 0;
  while (done < size) {
    if (poll && poll()) return ReadResult::Aborted;
    size_t want = std::min<size_t>(32768, size - done);
    size_t got = reader_read(r, out + done, want);
    done += got;
    if (got < want && done < size) return ReadResult::Failed;
  }
  return ReadResult::Ok;
}

}  // namespace audio
