// Data-file access: name resolution (mapped path, loose file, registered
// sources), opening with the retry prompt, and the busy-bracketed stream
// operations every reader of title data goes through.
#include "data/datafile.h"

#include <climits>

#include "data/archive.h"
#include "data/savefolder.h"
#include "data/upcalls.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/textconv.h"
#include "services/busy.h"
#include "services/messages.h"
#include "services/msgbox.h"
#include "services/shutdown.h"

namespace res {

namespace {

struct State {
  bool save_folder_mapping = false;
};
State S;

// "@drive:sub\name.ed8" is looked up as "sub\name.ed8".
std::string strip_at_sign(const char* name) {
  if (name[0] != '@') return name;
  const char* colon = nullptr;
  for (const char* p = name; *p; ++p)
    if (*p == ':') colon = p;
  return colon ? std::string(colon + 1) : std::string(name);
}

// "Can it be opened": a regular file, found inside the title folder (the
// resolver refuses names that leave it) or, for the engine's own host paths
// (the save-folder mapping), in the folder they name. The host lookup is a
// file operation too, so the timer thread's callbacks wait for it like for an
// open. *size gets the file's size; nothing is opened.
std::string existing_file(const std::string& name, bool host_path, int32_t* size) {
  if (name.empty()) return std::string();
  int64_t n = -1;
  svc::busy_enter();
  std::string p = host_path ? plat::resolve_host_path(name) : plat::find_file("", name, &n);
  if (host_path && !p.empty()) n = plat::file_size(p);
  svc::busy_leave();
  if (p.empty() || n < 0) return std::string();
  *size = n > INT32_MAX ? INT32_MAX : int32_t(n);
  return p;
}

// The length of an open file (0 when it cannot be told), the stream left at its start.
int32_t file_length(std::FILE* f) {
  long len = -1;
  if (seek_data(f, 0, SEEK_END) == 0) {
    svc::busy_enter();
    len = std::ftell(f);
    svc::busy_leave();
  }
  seek_data(f, 0, SEEK_SET);
  return len < 0 ? 0 : len > INT32_MAX ? INT32_MAX : int32_t(len);
}

}  // namespace

void set_save_folder_mapping(bool on) { S.save_folder_mapping = on; }
int retry_prompt(const char* path) { return upcalls().retry_prompt(path); }

DataRef data_resolve(const char* name_in) {
  const std::string name = strip_at_sign(name_in ? name_in : "");
  DataRef ref;
  if (S.save_folder_mapping) {
    ref.where = existing_file(save_folder_path(name.c_str()), true, &ref.size);
    if (ref.found()) return ref;
  }
  ref.where = existing_file(name, false, &ref.size);
  if (ref.found()) return ref;
  SourceHit hit;
  if (source_lookup(name.c_str(), &hit)) {
    ref.where = hit.path;
    ref.offset = hit.offset;
    ref.size = hit.size;
    if (hit.size >= 0)
      MORLIN_LOG(plat::LOG_DATA, "%s: member of %s at %d, %d bytes", name.c_str(), hit.path.c_str(), int(hit.offset),
                 int(hit.size));
  }
  return ref;
}

bool data_file_exists(const char* name) { return data_resolve(name).found(); }

std::FILE* data_open(const DataRef& ref, int32_t* size) {
  if (!ref.found()) return nullptr;
  // Only regular files are opened (a FIFO or a folder named like a data file
  // is not one, and is never opened for reading).
  svc::busy_enter();
  std::FILE* f = plat::open_file_read(ref.where);
  svc::busy_leave();
  if (!f) return nullptr;
  const int32_t n = ref.size == -1 ? file_length(f) : ref.size;
  if (ref.offset != 0) seek_data(f, ref.offset, SEEK_SET);
  if (size) *size = n;
  return f;
}

std::string data_search_places() {
  std::string out = "the title folder " + plat::current_dir();
  if (S.save_folder_mapping) out += ", the save folder " + save_folder();
  for (int i = 0; i < kMaxSources; ++i) {
    const std::string folder = source_folder_path(i), archive = source_archive_path(i);
    if (!folder.empty()) out += ", the folder " + folder;
    if (!archive.empty()) out += ", the archive " + archive;
  }
  return out;
}

namespace {

// The English line of a data file the run cannot go on without.
void report_unopenable(const char* name, const DataRef& ref) {
  const std::string utf8 = plat::sjis_to_utf8(name);
  if (ref.found()) {
    plat::notice_once("cannot read the data file %s (%s)", utf8.c_str(), ref.where.c_str());
    return;
  }
  const std::string entry = plat::resolve_path("", strip_at_sign(name));
  if (!entry.empty() && plat::is_dir(entry)) {
    plat::notice_once("the data file %s is a folder, not a file (%s/%s)", utf8.c_str(), plat::current_dir().c_str(),
                      entry.c_str());
    return;
  }
  if (!entry.empty()) {
    plat::notice_once("the data file %s is not a regular file (%s/%s)", utf8.c_str(), plat::current_dir().c_str(),
                      entry.c_str());
    return;
  }
  plat::notice_once("cannot find the data file %s: looked in %s", utf8.c_str(), data_search_places().c_str());
}

}  // namespace

std::FILE* open_data_file(const char* name, int32_t* size) {
  for (;;) {
    const DataRef ref = data_resolve(name);
    if (std::FILE* f = data_open(ref, size)) return f;
    const std::string path = ref.found() ? ref.where : std::string(name);
    MORLIN_LOG(plat::LOG_DATA, "cannot open %s (%s)", name, path.c_str());
    if (!retry_prompt(path.c_str())) {
      report_unopenable(name, ref);
      svc::system_exit(1);
    }
  }
}

std::FILE* open_data_file_once(const char* name, int32_t* size) {
  std::FILE* f = data_open(data_resolve(name), size);
  if (!f) MORLIN_LOG(plat::LOG_DATA, "not found: %s", name);
  return f;
}

size_t read_data(void* buffer, size_t size, size_t count, std::FILE* stream) {
  svc::busy_enter();
  size_t n = std::fread(buffer, size, count, stream);
  svc::busy_leave();
  return n;
}

int seek_data(std::FILE* stream, long offset, int origin) {
  svc::busy_enter();
  int r = std::fseek(stream, offset, origin);
  svc::busy_leave();
  return r;
}

void close_data_file(std::FILE* stream) {
  if (!stream) return;
  svc::busy_enter();
  std::fclose(stream);
  svc::busy_leave();
}

namespace {

// Reads n bytes of an open file into out (resized to what was read).
template <typename Bytes>
bool read_all(std::FILE* f, size_t n, Bytes* out) {
  out->resize(n);
  const size_t got = n ? read_data(out->data(), 1, n, f) : 0;
  close_data_file(f);
  const bool whole = got == n;
  out->resize(got);
  return whole;
}

}  // namespace

bool read_data_file(const char* name, std::string* out, bool prompt) {
  int32_t size = 0;
  std::FILE* f = prompt ? open_data_file(name, &size) : open_data_file_once(name, &size);
  if (!f) return false;
  if (!read_all(f, size_t(size < 0 ? 0 : size), out)) {
    MORLIN_LOG(plat::LOG_DATA, "%s: read %zu of %d bytes", name, out->size(), int(size));
    out->clear();
    return false;
  }
  return true;
}

std::FILE* open_host_file(const char* host_path) {
  svc::busy_enter();
  std::FILE* f = plat::open_file_read(host_path);
  svc::busy_leave();
  return f;
}

void datafile_reset() { S = State(); }

}  // namespace res
