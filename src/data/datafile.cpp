// Data-file access: name resolution (mapped path, loose file, registered
// sources), opening with the retry prompt, and the busy-bracketed stream
// operations every reader of title data goes through.
#include "data/datafile.h"

#include <climits>

#include "services/shutdown.h"
#include "data/archive.h"
#include "data/savefolder.h"
#include "data/upcalls.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/textconv.h"
#include "services/busy.h"
#include "services/messages.h"
#include "services/msgbox.h"

namespace res {

namespace {

struct State {
  bool save_folder_mapping = false;
  // The shared resolution result: a resolution must be followed by its open.
  int32_t member_offset = 0;
  int32_t member_size = -1;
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

// "Can it be opened": the host lookup is a file operation too, so the timer
// thread's callbacks wait for it like for an open.
std::string existing_file(const std::string& name) {
  if (name.empty()) return std::string();
  svc::busy_enter();
  std::string p = plat::resolve_path(plat::current_dir(), name);
  bool ok = !p.empty() && plat::is_file(p);
  svc::busy_leave();
  return ok ? p : std::string();
}

std::FILE* open_resolved(const std::string& path, const char* mode) {
  svc::busy_enter();
  std::FILE* f = std::fopen(path.c_str(), mode);
  svc::busy_leave();
  if (!f) return nullptr;
  if (S.member_size == -1) {
    long len = -1;
    if (seek_data(f, 0, SEEK_END) == 0) {
      svc::busy_enter();
      len = std::ftell(f);
      svc::busy_leave();
    }
    seek_data(f, 0, SEEK_SET);
    S.member_size = len < 0 ? 0 : len > INT32_MAX ? INT32_MAX : int32_t(len);
  }
  if (S.member_offset != 0) seek_data(f, S.member_offset, SEEK_SET);
  S.member_offset = 0;
  return f;
}

}  // namespace

void set_save_folder_mapping(bool on) { S.save_folder_mapping = on; }
int retry_prompt(const char* path) { return upcalls().retry_prompt(path); }

std::string resolve_data_file(const char* name_in) {
  std::string name = strip_at_sign(name_in ? name_in : "");
  S.member_offset = 0;
  S.member_size = -1;
  if (S.save_folder_mapping) {
    std::string p = existing_file(save_folder_path(name.c_str()));
    if (!p.empty()) return p;
  }
  std::string loose = existing_file(name);
  if (!loose.empty()) return loose;
  SourceHit hit;
  if (source_lookup(name.c_str(), &hit)) {
    S.member_offset = hit.offset;
    S.member_size = hit.size;
    if (hit.size >= 0)
      MORLIN_LOG(plat::LOG_DATA, "%s: member of %s at %d, %d bytes", name.c_str(), hit.path.c_str(), int(hit.offset),
                 int(hit.size));
    return hit.path;
  }
  return name;
}

std::FILE* open_data_file(const char* name, const char* mode) {
  std::string path = resolve_data_file(name);
  for (;;) {
    std::FILE* f = open_resolved(path, mode);
    if (f) return f;
    MORLIN_LOG(plat::LOG_DATA, "cannot open %s (%s)", name, path.c_str());
    int again = retry_prompt(path.c_str());
    if (!again) svc::system_exit(1);
  }
}

std::FILE* open_data_file_once(const char* name, const char* mode) {
  std::string path = resolve_data_file(name);
  std::FILE* f = open_resolved(path, mode);
  if (!f) MORLIN_LOG(plat::LOG_DATA, "not found: %s", name);
  return f;
}

bool data_file_exists(const char* name) {
  std::string path = resolve_data_file(name);
  std::FILE* f = open_resolved(path, "rb");
  if (!f) return false;
  close_data_file(f);
  return true;
}

int32_t data_file_size() { return S.member_size; }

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

bool read_data_file(const char* name, std::string* out) {
  std::FILE* f = open_data_file_once(name, "rb");
  if (!f) return false;
  int32_t size = S.member_size;
  out->assign(size_t(size < 0 ? 0 : size), '\0');
  size_t got = out->empty() ? 0 : read_data(out->data(), 1, out->size(), f);
  close_data_file(f);
  if (got != out->size()) {
    MORLIN_LOG(plat::LOG_DATA, "%s: read %zu of %zu bytes", name, got, out->size());
    out->clear();
    return false;
  }
  return true;
}

std::FILE* open_host_file(const char* host_path) {
  svc::busy_enter();
  std::FILE* f = std::fopen(host_path, "rb");
  svc::busy_leave();
  return f;
}

void datafile_reset() { S = State(); }

}  // namespace res
