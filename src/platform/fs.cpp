// Host file system: the resolver for Windows names, per-user folders, the
// per-title single-instance lock, atomic writes.
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/log.h"
#include "platform/textconv.h"

namespace plat {

namespace {

bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// Splits a Windows or host name into components. '\\' separates like '/',
// except as the trail byte of a double-byte Shift-JIS character (0x5C is a
// valid trail byte: "ソ" is 83 5C).
std::vector<std::string> split_name(std::string_view name, bool* absolute) {
  std::vector<std::string> parts;
  std::string cur;
  *absolute = !name.empty() && (name[0] == '/' || name[0] == '\\');
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = (unsigned char)name[i];
    if (sjis_lead(c) && i + 1 < name.size()) {
      cur.push_back(char(c));
      cur.push_back(name[++i]);
      continue;
    }
    if (c == '/' || c == '\\') {
      if (!cur.empty() && cur != ".") parts.push_back(cur);
      cur.clear();
      continue;
    }
    cur.push_back(char(c));
  }
  if (!cur.empty() && cur != ".") parts.push_back(cur);
  return parts;
}

// ASCII case-insensitive comparison that leaves the trail bytes of
// Shift-JIS characters alone (they overlap the ASCII letters).
bool name_equal(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
    if (sjis_lead(x) && i + 1 < a.size()) {
      if (x != y || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (x >= 'A' && x <= 'Z') x = x - 'A' + 'a';
    if (y >= 'A' && y <= 'Z') y = y - 'A' + 'a';
    if (x != y) return false;
  }
  return true;
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The entry of dir whose name matches comp: exact, then ASCII case-folded,
// then (for names with Shift-JIS bytes) the UTF-8 spelling a Unix copy of
// the title may carry. Empty when none; ties go to the first in sorted order.
std::string match_component(const std::string& dir, const std::string& comp) {
  std::string exact = join(dir, comp);
  if (exists(exact)) return comp;
  if (comp == "..") return {};
  std::vector<std::string> entries = list_dir(dir.empty() ? "." : dir);
  for (const std::string& e : entries)
    if (name_equal(e, comp)) return e;
  bool high = std::any_of(comp.begin(), comp.end(), [](char c) { return (unsigned char)c >= 0x80; });
  if (high) {
    std::string u = sjis_to_utf8(comp);
    for (const std::string& e : entries)
      if (name_equal(e, u)) return e;
  }
  return {};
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

struct FsState {
  std::map<std::string, int> locks;   // title key -> lock file descriptor, held until exit
};

FsState g_fs;

}  // namespace

std::string resolve_path(std::string_view dir, std::string_view name) {
  bool absolute;
  std::vector<std::string> parts = split_name(name, &absolute);
  std::string cur = absolute ? "/" : std::string(dir);
  if (parts.empty()) return cur.empty() ? std::string() : (exists(cur) ? cur : std::string());
  for (const std::string& p : parts) {
    std::string m = match_component(cur, p);
    if (m.empty()) return {};
    cur = join(cur, m);
  }
  return cur;
}

std::string resolve_path_for_write(std::string_view dir, std::string_view name) {
  bool absolute;
  std::vector<std::string> parts = split_name(name, &absolute);
  std::string cur = absolute ? "/" : std::string(dir);
  bool matching = true;
  for (const std::string& p : parts) {
    std::string m = matching ? match_component(cur, p) : std::string();
    if (m.empty()) {
      matching = false;   // the rest does not exist yet: keep it as given
      m = p;
    }
    cur = join(cur, m);
  }
  return cur;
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

bool instance_lock(const std::string& title_dir) {
  std::string key = title_key(title_dir);
  if (g_fs.locks.count(key)) return true;
  std::string dir = user_data_dir() + "/locks";
  if (!make_dirs(dir)) {
    // Without a place for the lock the title still runs; only the second-
    // instance check is lost.
    MORLIN_LOG(LOG_PLATFORM, "cannot create %s; running without the instance lock", dir.c_str());
    return true;
  }
  std::string path = dir + "/" + key + ".lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    MORLIN_LOG(LOG_PLATFORM, "cannot open %s: %s", path.c_str(), std::strerror(errno));
    return true;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    return !busy;
  }
  g_fs.locks[key] = fd;
  return true;
}

bool write_file_atomic(const std::string& path, const void* data, size_t size) {
  std::filesystem::path p(path);
  std::string dir = p.has_parent_path() ? p.parent_path().string() : std::string(".");
  std::string tmpl = join(dir, "." + p.filename().string() + ".XXXXXX");
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  const char* src = static_cast<const char*>(data);
  size_t left = size;
  bool ok = true;
  while (left > 0) {
    ssize_t w = ::write(fd, src, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) { ok = false; break; }
    src += w;
    left -= size_t(w);
  }
  // Keep the old file's permissions when there is one.
  struct stat st;
  ::fchmod(fd, ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(name.data(), path.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(name.data());
    return false;
  }
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

bool read_file(const std::string& path, std::vector<uint8_t>* out) {
  out->clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
