// Host file system: the resolver for Windows names (confined to the folder
// asked about, answered from a per-folder index), per-user folders, the
// per-title single-instance lock, atomic writes.
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/log.h"
#include "platform/textconv.h"

namespace plat {

namespace {

constexpr uint32_t kNone = UINT32_MAX;
// A folder listed less than this after its last change may still miss an
// entry made in the same clock tick: its index is not trusted and the next
// lookup lists it again (file systems stamp changes with a coarse clock).
constexpr int64_t kRacyNs = 100'000'000;
constexpr size_t kMaxIndexedDirs = 256;
constexpr int kMaxSymlinks = 40;

// The entries of one folder, for lookups by exact and by folded name, and
// what the folder looked like when it was listed.
struct DirIndex {
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime {};
  bool trusted = false;
  std::vector<std::string> names;                  // sorted bytewise
  std::vector<uint32_t> next_same;                 // next entry with the same folded name (sorted order)
  std::unordered_map<std::string, uint32_t> first; // folded name -> its first entry in sorted order
};

struct FsState {
  std::mutex mu;                                      // the index; the resolver may run on any thread
  std::unordered_map<std::string, DirIndex> dirs;     // by the folder's path as given ("." for "")
  uint64_t listings = 0;
  struct Held { int fd; std::string path; };
  std::map<std::string, Held> locks;  // lock file path -> held lock, removed when the process ends
  bool locks_atexit = false;
};

FsState g_fs;

bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

int64_t ns_of(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// A name split into components. '\\' separates like '/', except as the
// trail byte of a double-byte Shift-JIS character (0x5C is a valid trail
// byte: "ソ" is 83 5C). Empty and "." components are dropped.
struct SplitName {
  std::vector<std::string> parts;
  bool absolute = false;
  bool drive = false;      // "C:..." (also "C:" alone and "c:name")
  bool dotdot = false;
  bool trailing = false;   // ends in a separator
};

SplitName split_name(std::string_view name) {
  SplitName s;
  std::string cur;
  s.absolute = !name.empty() && (name[0] == '/' || name[0] == '\\');
  s.drive = name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  auto flush = [&] {
    if (cur == "..") s.dotdot = true;
    if (!cur.empty() && cur != ".") s.parts.push_back(cur);
    cur.clear();
  };
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = (unsigned char)name[i];
    s.trailing = false;
    if (sjis_lead(c) && i + 1 < name.size()) {
      cur.push_back(char(c));
      cur.push_back(name[++i]);
      continue;
    }
    if (c == '/' || c == '\\') {
      flush();
      s.trailing = true;
      continue;
    }
    cur.push_back(char(c));
  }
  flush();
  return s;
}

const char* refusal_of(const SplitName& s) {
  if (s.absolute) return "an absolute name";
  if (s.drive) return "a drive name";
  if (s.dotdot) return "a \"..\" component";
  return nullptr;
}

// Logged on the data channel: the title asked for something outside its folder.
void log_refusal(std::string_view name, const char* why) {
  MORLIN_LOG(LOG_DATA, "refused %s: %s (titles read and write only inside their folders)",
             sjis_to_utf8(name).c_str(), why);
}

// ASCII case folding that leaves the trail bytes of Shift-JIS characters
// alone (they overlap the ASCII letters). Two names compare equal without
// case exactly when their foldings are equal.
std::string fold(std::string_view a) {
  std::string out(a);
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char x = (unsigned char)out[i];
    if (sjis_lead(x) && i + 1 < out.size()) {
      ++i;
      continue;
    }
    if (x >= 'A' && x <= 'Z') out[i] = char(x - 'A' + 'a');
  }
  return out;
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Lists the folder into ix; false when it cannot be listed.
bool list_into(const std::string& dir, const struct stat& st, DirIndex* ix) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  ix->names.clear();
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    ix->names.emplace_back(e->d_name);
  }
  ::closedir(d);
  std::sort(ix->names.begin(), ix->names.end());
  ix->first.clear();
  ix->first.reserve(ix->names.size());
  ix->next_same.assign(ix->names.size(), kNone);
  // Walk backwards so that each folded name ends up with its first entry and
  // the chain runs in sorted order.
  for (size_t i = ix->names.size(); i-- > 0;) {
    auto [it, fresh] = ix->first.try_emplace(fold(ix->names[i]), uint32_t(i));
    if (!fresh) {
      ix->next_same[i] = it->second;
      it->second = uint32_t(i);
    }
  }
  ix->dev = st.st_dev;
  ix->ino = st.st_ino;
  ix->mtime = st.st_mtim;
  ix->trusted = ns_of(now) - ns_of(st.st_mtim) >= kRacyNs;
  ++g_fs.listings;
  return true;
}

// The entry with this folded name: the exact spelling when present, else the
// first in sorted order. Empty when none.
std::string find_folded(const DirIndex& ix, const std::string& comp) {
  auto it = ix.first.find(fold(comp));
  if (it == ix.first.end()) return {};
  for (uint32_t i = it->second; i != kNone; i = ix.next_same[i])
    if (ix.names[i] == comp) return comp;
  return ix.names[it->second];
}

// Exact, then ASCII case-folded, then (for names with Shift-JIS bytes) the
// UTF-8 spelling a Unix copy of the title may carry.
std::string find_in(const DirIndex& ix, const std::string& comp) {
  std::string m = find_folded(ix, comp);
  if (m.empty() && std::any_of(comp.begin(), comp.end(), [](char c) { return (unsigned char)c >= 0x80; }))
    m = find_folded(ix, sjis_to_utf8(comp));
  return m;
}

// The entry of dir whose name matches comp, from the folder's index.
// checked: the folder is looked at first and listed again when it is new,
// changed, or was listed too close to a change. Unchecked lookups use the
// index as it is (nothing when there is none); they are for answers the
// caller confirms on the file itself, so that a hit costs no look at the
// folder and only a miss does.
std::string match_component(const std::string& dir, const std::string& comp, bool checked) {
  const std::string d = dir.empty() ? std::string(".") : dir;
  std::lock_guard<std::mutex> lock(g_fs.mu);
  auto it = g_fs.dirs.find(d);
  if (!checked) return it == g_fs.dirs.end() ? std::string() : find_in(it->second, comp);
  struct stat st;
  if (::stat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  bool same = it != g_fs.dirs.end() && it->second.trusted && it->second.dev == st.st_dev &&
              it->second.ino == st.st_ino && it->second.mtime.tv_sec == st.st_mtim.tv_sec &&
              it->second.mtime.tv_nsec == st.st_mtim.tv_nsec;
  if (!same) {
    if (it == g_fs.dirs.end()) {
      if (g_fs.dirs.size() >= kMaxIndexedDirs) g_fs.dirs.clear();
      it = g_fs.dirs.try_emplace(d).first;
    }
    if (!list_into(d, st, &it->second)) {
      // A folder that may be searched but not listed: exact names only.
      g_fs.dirs.erase(it);
      return exists(join(dir, comp)) ? comp : std::string();
    }
  }
  return find_in(it->second, comp);
}

// The path of parts inside dir, each component matched as above.
std::string walk(const std::string& dir, const std::vector<std::string>& parts, bool checked) {
  std::string cur = dir;
  for (const std::string& p : parts) {
    std::string m = match_component(cur, p, checked);
    if (m.empty()) return {};
    cur = join(cur, m);
  }
  return cur;
}

// First from the indexes as they are, confirmed on the result; when that
// misses, again with every folder on the way checked for changes.
template <typename Confirm>
std::string resolve_confirmed(std::string_view dir, const SplitName& sp, Confirm confirm) {
  for (bool checked : {false, true}) {
    std::string p = walk(std::string(dir), sp.parts, checked);
    if (!p.empty() && confirm(p)) return p;
  }
  return {};
}

// Follows symlinks from path to the file they lead to (which need not exist
// yet). False on a loop or an unreadable link.
bool link_target(const std::string& path, std::string* out) {
  std::string p = path;
  for (int i = 0; i < kMaxSymlinks; ++i) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) {
      if (errno != ENOENT) return false;
      *out = p;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      *out = p;
      return true;
    }
    std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
    if (n < 0 || size_t(n) >= buf.size()) return false;
    std::string t(buf.data(), size_t(n));
    if (t.empty()) return false;
    if (t[0] != '/') {
      size_t slash = p.rfind('/');
      t = slash == std::string::npos ? t : p.substr(0, slash + 1) + t;
    }
    p = t;
  }
  return false;
}

bool temp_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// ".NAME.XXXXXX": the temporaries of write_file_atomic for NAME (mkostemp
// fills the six characters from letters and digits).
bool is_temp_of(const char* entry, const std::string& base) {
  size_t n = std::strlen(entry);
  if (n != base.size() + 8 || entry[0] != '.' || std::memcmp(entry + 1, base.data(), base.size()) != 0 ||
      entry[base.size() + 1] != '.')
    return false;
  for (size_t i = base.size() + 2; i < n; ++i)
    if (!temp_char(entry[i])) return false;
  return true;
}

// Removes the temporaries an interrupted write of base left in dir. A live
// writer holds a lock on its temporary, so only abandoned ones go.
void remove_stale_temporaries(const std::string& dir, const std::string& base) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (struct dirent* e = ::readdir(d))
    if (is_temp_of(e->d_name, base)) stale.push_back(join(dir, e->d_name));
  ::closedir(d);
  for (const std::string& p : stale) {
    int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat a, b;
    if (::fstat(fd, &a) == 0 && S_ISREG(a.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(p.c_str(), &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev) {
      if (::unlink(p.c_str()) == 0) MORLIN_LOG(LOG_PLATFORM, "removed %s, left by an interrupted write", p.c_str());
    }
    ::close(fd);
  }
}

// Creates and locks a temporary for base in dir; -1 on failure. The lock
// tells other writers' clean-up that this one is alive.
int make_temporary(const std::string& dir, const std::string& base, std::string* name) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string tmpl = join(dir, "." + base + ".XXXXXX");
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat a, b;
    // Another process's clean-up may have taken it for stale before the lock.
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &a) == 0 && ::lstat(buf.data(), &b) == 0 && a.st_ino == b.st_ino &&
        a.st_dev == b.st_dev) {
      *name = buf.data();
      return fd;
    }
    ::close(fd);
  }
  return -1;
}

bool write_all(int fd, const void* data, size_t size) {
  const char* src = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t w = ::write(fd, src, size);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    src += w;
    size -= size_t(w);
  }
  return true;
}

std::string home_dir() {
  const char* h = std::getenv("HOME");
  if (h && *h) return h;
  if (struct passwd* pw = getpwuid(getuid())) return pw->pw_dir;
  return "/tmp";
}

std::string xdg_dir(const char* var, const char* fallback) {
  const char* v = std::getenv(var);
  // Relative values are ignored, as the XDG rules ask.
  if (v && v[0] == '/') return std::string(v) + "/morlin";
  return home_dir() + "/" + fallback + "/morlin";
}

}  // namespace

std::string resolve_path(std::string_view dir, std::string_view name) {
  SplitName sp = split_name(name);
  if (const char* why = refusal_of(sp)) {
    log_refusal(name, why);
    return {};
  }
  std::string cur(dir);
  if (sp.parts.empty()) return cur.empty() ? std::string() : (exists(cur) ? cur : std::string());
  return resolve_confirmed(dir, sp, [&](const std::string& p) { return sp.trailing ? is_dir(p) : exists(p); });
}

std::string find_file(std::string_view dir, std::string_view name, int64_t* size) {
  SplitName sp = split_name(name);
  if (const char* why = refusal_of(sp)) {
    log_refusal(name, why);
    return {};
  }
  if (sp.parts.empty() || sp.trailing) return {};
  return resolve_confirmed(dir, sp, [&](const std::string& p) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (size) *size = int64_t(st.st_size);
    return true;
  });
}

std::string resolve_path_for_write(std::string_view dir, std::string_view name) {
  SplitName sp = split_name(name);
  const char* why = refusal_of(sp);
  if (!why && (sp.parts.empty() || sp.trailing)) why = "no file name";
  if (why) {
    log_refusal(name, why);
    return {};
  }
  std::string cur(dir);
  bool matching = true;
  for (const std::string& p : sp.parts) {
    std::string m = matching ? match_component(cur, p, true) : std::string();
    if (m.empty()) {
      matching = false;   // the rest does not exist yet: keep it as given
      m = p;
    }
    cur = join(cur, m);
  }
  return cur;
}

const char* name_refusal(std::string_view name) { return refusal_of(split_name(name)); }

std::string resolve_host_path(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
  std::string leaf(slash == std::string_view::npos ? path : path.substr(slash + 1));
  if (leaf.empty() || leaf == "." || leaf == "..") return {};
  for (bool checked : {false, true}) {
    std::string m = match_component(dir, leaf, checked);
    if (!m.empty() && exists(join(dir, m))) return join(dir, m);
  }
  return {};
}

uint64_t dir_listings() {
  std::lock_guard<std::mutex> lock(g_fs.mu);
  return g_fs.listings;
}

void fs_reset() {
  std::lock_guard<std::mutex> lock(g_fs.mu);
  g_fs.dirs.clear();
  g_fs.listings = 0;
}

std::FILE* open_file_read(const std::string& path) {
  // Non-blocking, so that opening a FIFO does not wait for a writer; the type
  // is checked on the open file, so nothing can swap it in between.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = ENOENT;
    return nullptr;
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) ::close(fd);
  return f;
}

int64_t file_size(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return int64_t(st.st_size);
}

bool is_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_dir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool make_dirs(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return is_dir(path);
}

std::string current_dir() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::current_path(ec);
  return ec ? std::string() : p.string();
}

bool set_current_dir(const std::string& path) { return ::chdir(path.c_str()) == 0; }

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> out;
  DIR* d = ::opendir(path.c_str());
  if (!d) return out;
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    out.emplace_back(e->d_name);
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

std::string user_config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }
std::string user_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

std::string title_key(const std::string& title_dir) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::weakly_canonical(std::filesystem::absolute(title_dir, ec), ec);
  std::string full = abs.string();
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  std::string last = abs.filename().string();
  if (last.empty()) last = "root";
  // Only characters that are safe in one folder name everywhere.
  for (char& c : last)
    if ((unsigned char)c < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
        c == '<' || c == '>' || c == '|')
      c = '_';
  if (last[0] == '.') last[0] = '_';
  uint32_t h = 2166136261u;                       // FNV-1a of the absolute path
  for (unsigned char c : full) h = (h ^ c) * 16777619u;
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", h);
  return last + "-" + hex;
}

namespace {

std::string locks_dir() { return user_data_dir() + "/locks"; }

std::string lock_path(const char* kind, const std::string& folder) {
  return locks_dir() + "/" + kind + "-" + title_key(folder) + ".lock";
}

bool same_file(int fd, const std::string& path) {
  struct stat a, b;
  return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The process that holds a lock, as it wrote itself into the file (0: unknown).
long lock_holder(int fd) {
  char buf[32] = {};
  ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  return n > 0 ? std::strtol(buf, nullptr, 10) : 0;
}

// Lock files are removed by the process that held them when it ends; those
// of processes that were killed are removed by the next run that finds them
// unlocked. (The holder removes its file while it still holds the lock, and a
// taker checks that the file it locked is still the one of that name, so a
// removal never lets two runs in.)
void remove_held_locks() {
  for (auto& [path, held] : g_fs.locks) {
    ::unlink(path.c_str());
    ::close(held.fd);
  }
  g_fs.locks.clear();
}

void remove_stale_locks(const std::string& dir) {
  for (const std::string& name : list_dir(dir)) {
    if (name.size() < 6 || name.compare(name.size() - 5, 5, ".lock") != 0) continue;
    std::string path = dir + "/" + name;
    if (g_fs.locks.count(path)) continue;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && same_file(fd, path)) {
      ::unlink(path.c_str());
      ::unlink((path.substr(0, path.size() - 5) + ".fifo").c_str());   // its window's hand-over FIFO
      MORLIN_LOG(LOG_PLATFORM, "removed the stale lock %s", path.c_str());
    }
    ::close(fd);
  }
}

}  // namespace

LockResult folder_lock(const char* kind, const std::string& folder, long* holder_pid) {
  if (holder_pid) *holder_pid = 0;
  const std::string dir = locks_dir();
  const std::string path = lock_path(kind, folder);
  if (g_fs.locks.count(path)) return LockResult::Held;
  if (!make_dirs(dir)) {
    MORLIN_LOG(LOG_PLATFORM, "cannot create %s; running without the %s lock", dir.c_str(), kind);
    return LockResult::Unavailable;
  }
  remove_stale_locks(dir);
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      MORLIN_LOG(LOG_PLATFORM, "cannot open %s: %s", path.c_str(), std::strerror(errno));
      return LockResult::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const bool busy = errno == EWOULDBLOCK;
      if (busy && holder_pid) *holder_pid = lock_holder(fd);
      ::close(fd);
      return busy ? LockResult::Busy : LockResult::Unavailable;
    }
    if (!same_file(fd, path)) {   // its last holder removed it meanwhile: take the new one
      ::close(fd);
      continue;
    }
    char pid[32];
    int n = std::snprintf(pid, sizeof pid, "%ld\n", long(::getpid()));
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid, size_t(n), 0) != n)
      MORLIN_LOG(LOG_PLATFORM, "cannot write %s", path.c_str());
    g_fs.locks[path] = FsState::Held{fd, path};
    if (!g_fs.locks_atexit) {
      g_fs.locks_atexit = true;
      std::atexit(remove_held_locks);
    }
    return LockResult::Held;
  }
  return LockResult::Unavailable;
}

bool instance_lock(const std::string& title_dir) { return folder_lock("title", title_dir) != LockResult::Busy; }

std::string folder_lock_path(const char* kind, const std::string& folder) { return lock_path(kind, folder); }

void folder_locks_release() { remove_held_locks(); }

bool write_file_atomic(const std::string& path, const void* data, size_t size, bool durable) {
  // Through a symlink: the link stays, the file it leads to is replaced.
  std::string target;
  if (!link_target(path, &target)) return false;
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? std::string(".") : target.substr(0, slash == 0 ? 1 : slash);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.empty()) return false;
  remove_stale_temporaries(dir, base);
  std::string temp;
  int fd = make_temporary(dir, base, &temp);
  if (fd < 0) return false;
  bool ok = write_all(fd, data, size);
  // Keep the old file's permissions when there is one.
  struct stat st;
  ::fchmod(fd, ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  if (ok && durable && ::fsync(fd) != 0) ok = false;
  // Renamed while the lock is held, so no clean-up takes it for abandoned.
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temp.c_str());
  if (::close(fd) != 0) ok = false;
  if (!ok) return false;
  if (durable) {
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  return true;
}

bool read_file(const std::string& path, std::vector<uint8_t>* out) {
  out->clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);   // never waits on a FIFO
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  out->reserve(size_t(st.st_size));
  uint8_t buf[65536];
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      ::close(fd);
      out->clear();
      return false;
    }
    if (r == 0) break;
    out->insert(out->end(), buf, buf + r);
  }
  ::close(fd);
  return true;
}

}  // namespace plat
