// The data-source table (eight slots of folders or archives) and the
// start-up registration of the engine's own sources.
#include "data/archive.h"

#include <array>
#include <cstring>
#include <vector>

#include "data/datafile.h"
#include "data/pakdir.h"
#include "data/savefolder.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/textconv.h"
#include "services/busy.h"
#include "services/messages.h"
#include "services/msgbox.h"
#include "services/shutdown.h"

namespace res {

namespace {

// A used slot names either an archive or a folder, and the other name stays empty. An archive that
// is missing or has a damaged directory keeps its slot with has_dir false, so lookups pass over
// it.
struct Source {
  std::string archive_path;  // empty for a folder or a free slot
  std::string folder_path;   // without trailing separators
  std::string host_path;     // the archive as found on the host (empty: could not be opened)
  bool has_dir = false;
  PakDir dir;
};

// The installed flag is independent of the slots: clear_sources leaves it alone, so
// archive_startup_register and archive_reset clear it themselves.
struct State {
  std::array<Source, kMaxSources> slots;
  bool installed = false;
};
State S;

bool slot_free(const Source& s) { return s.archive_path.empty() && s.folder_path.empty(); }

// Picks the lowest free index, which is also the search rank. With slots 0 to 2 in use, freeing
// slot 0 and registering another source puts the newcomer ahead of the two older ones.
int take_free_slot() {
  for (int i = 0; i < kMaxSources; ++i)
    if (slot_free(S.slots[i])) return i;
  svc::MsgBoxError(svc::msg(svc::Msg::sources_overflow));
  // No value is returned after this call, so it must not come back.
  svc::system_exit(1);
}

// Host lookups are file operations: bracketed like the opens of the data-file
// layer. Names are looked up inside the title folder; absolute ones are the
// engine's own host paths (copies in the save folder).
std::string host_entry(const std::string& name, bool want_dir) {
  svc::busy_enter();
  std::string p;
  if (!want_dir && (name.empty() || name[0] != '/')) {
    p = plat::find_file("", name, nullptr);
  } else {
    p = !name.empty() && name[0] == '/' ? plat::resolve_host_path(name) : plat::resolve_path("", name);
    // The resolved entry may be of the other kind; clearing it makes a folder named like an
    // archive count as absent.
    if (!p.empty() && !(want_dir ? plat::is_dir(p) : plat::is_file(p))) p.clear();
  }
  svc::busy_leave();
  return p;
}
std::string host_file(const std::string& name) { return host_entry(name, false); }
std::string host_dir(const std::string& name) { return host_entry(name, true); }

// Reads and checks the directory at the start of an archive file.
bool read_directory(const std::string& host, const char* label, PakDir* dir) {
  std::FILE* f = open_host_file(host.c_str());
  if (!f) return false;
  bool ok = false;
  std::string why;
  long file_size = -1;
  uint8_t head[16] = {};
  size_t got = 0;
  if (seek_data(f, 0, SEEK_END) == 0) file_size = std::ftell(f);
  if (file_size >= 0 && seek_data(f, 0, SEEK_SET) == 0) got = read_data(head, 1, sizeof head, f);
  PakLayout layout = pak_layout(head, got);
  size_t hs = pak_header_size(layout);
  if (layout == PAK_NONE || got < hs) {
    why = "file too short for an archive header";
  } else {
    // The count is widened to 64 bits before multiplying: 0x10000000 entries of 32 bytes would
    // wrap to 0 in 32 bits and pass the size test below.
    uint64_t need = hs + uint64_t(pak_header_count(layout, head)) * pak_entry_size(layout);
    if (need > uint64_t(file_size)) {
      // Refused before allocating: the count comes from the file.
      ok = pak_dir_parse(head, hs, uint64_t(file_size), dir, &why);
    } else {
      std::vector<uint8_t> bytes(need);
      // Reads from the start again, since the parser takes header and entries as one block.
      if (seek_data(f, 0, SEEK_SET) == 0 && read_data(bytes.data(), 1, need, f) == need)
        ok = pak_dir_parse(bytes.data(), bytes.size(), uint64_t(file_size), dir, &why);
      else
        why = "directory could not be read";
    }
  }
  close_data_file(f);
  if (!ok) MORLIN_LOG(plat::LOG_DATA, "archive %s: damaged directory (%s); nothing is found in it", label, why.c_str());
  return ok;
}

// Replacing the whole Source also drops has_dir and the parsed directory, so a reused slot starts
// with nothing from its former archive.
void free_slot(Source& s) { s = Source(); }

std::string strip_trailing(const char* path) {
  std::string p(path);
  while (!p.empty() && (p.back() == '\\' || p.back() == '/')) p.pop_back();
  return p;
}

}  // namespace

// Unregistering first keeps a name from filling two slots, but the source may then land in a
// different slot and so change its search rank.
void register_archive(const char* path) {
  unregister_source(path);
  int i = take_free_slot();
  Source& s = S.slots[i];
  s.archive_path = path;
  s.host_path = host_file(path);
  if (s.host_path.empty()) {
    MORLIN_LOG(plat::LOG_DATA, "archive %s: cannot be opened; slot %d finds nothing", path, i);
    return;
  }
  s.has_dir = read_directory(s.host_path, path, &s.dir);
  MORLIN_LOG(plat::LOG_DATA, "slot %d: archive %s (%d members)", i, path, s.has_dir ? int(s.dir.count) - 1 : 0);
}

void register_folder(const char* path) {
  unregister_source(path);
  int i = take_free_slot();
  S.slots[i].folder_path = strip_trailing(path);
  // An empty path, or one made only of separators such as "/", strips to nothing; without "." the
  // slot would still count as free.
  if (S.slots[i].folder_path.empty()) S.slots[i].folder_path = ".";
  MORLIN_LOG(plat::LOG_DATA, "slot %d: folder %s", i, S.slots[i].folder_path.c_str());
}

// Names are compared exactly, case included. Other sources keep their slots, so a gap can remain,
// and an unknown name changes nothing.
void unregister_source(const char* path) {
  for (Source& s : S.slots)
    if ((!s.archive_path.empty() && s.archive_path == path) || (!s.folder_path.empty() && s.folder_path == path))
      free_slot(s);
}

void clear_sources() {
  for (Source& s : S.slots) free_slot(s);
}

// On a miss *hit is left untouched, so callers must test the result before using it.
bool source_lookup(const char* name, SourceHit* hit) {
  for (const Source& s : S.slots) {
    if (!s.folder_path.empty()) {
      std::string p = host_file(s.folder_path + "\\" + name);
      if (!p.empty()) {
        hit->path = p;
        hit->offset = 0;
        hit->size = -1;
        return true;
      }
    } else if (s.has_dir) {
      uint32_t off, size;
      if (pak_dir_lookup(s.dir, name, &off, &size)) {
        hit->path = s.host_path;
        hit->offset = int32_t(off);
        hit->size = int32_t(size);
        return true;
      }
    }
  }
  return false;
}

// Existence is checked before registering, so a source that is absent takes up no slot.
bool probe_source(const char* folder, const char* archive) {
  if (!host_dir(folder).empty()) {
    register_folder(folder);
    return true;
  }
  if (!host_file(archive).empty()) {
    register_archive(archive);
    return true;
  }
  return false;
}

bool install_source(const char* folder, const char* archive) {
  std::string host = host_file(save_folder_path(archive));
  if (!host.empty()) {
    // The copy is registered under its full host path, which is what source_archive_path then
    // reports instead of the plain archive name.
    register_archive(host.c_str());
    S.installed = true;
    return true;
  }
  return probe_source(folder, archive);
}

bool archive_startup_probe() {
  if (probe_source("MORLIN", "MORLIN.PAK")) return true;
  clear_sources();
  probe_source("SYSTEM", "SYSTEM.PAK");
  // False means only that MORLIN was absent; whether SYSTEM was registered is not reported.
  return false;
}

void archive_startup_register(bool morlin_found) {
  clear_sources();
  set_save_folder_mapping(true);
  S.installed = false;
  if (morlin_found) {
    // Order decides precedence: REVAVID is registered first, so a name present in both sources
    // comes from it. If it is absent, MORLIN simply takes slot 0.
    install_source("REVAVID", "ZUZOZID.ORE");
    install_source("MORLIN", "MORLIN.PAK");
  } else {
    install_source("SYSTEM", "SYSTEM.PAK");
    install_source("SCRIPT", "SCRIPT.PAK");
  }
}

bool installed_to_disk() { return S.installed; }

std::string source_archive_path(int slot) {
  return slot >= 0 && slot < kMaxSources ? S.slots[slot].archive_path : std::string();
}
std::string source_folder_path(int slot) {
  return slot >= 0 && slot < kMaxSources ? S.slots[slot].folder_path : std::string();
}
bool source_has_directory(int slot) { return slot >= 0 && slot < kMaxSources && S.slots[slot].has_dir; }

// The save-folder mapping is kept elsewhere and survives this; datafile_reset clears it.
void archive_reset() {
  clear_sources();
  S.installed = false;
}

}  // namespace res
