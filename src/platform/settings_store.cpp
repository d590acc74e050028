// The settings store: one text settings file per title in the config folder,
// read and written by key the way the registry is, and the INI file's
// private-profile reads.
#include "platform/settings_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/fs.h"
#include "platform/log.h"
#include "platform/textconv.h"

namespace plat {

namespace {

// The same limit binds both ways: parse_doc refuses a larger file and write refuses to produce
// one, because a file over the limit could not be loaded the next time.
constexpr size_t kMaxFileBytes = 1u << 20;
constexpr size_t kMaxNameBytes = 255;
// For strings stored through file_text this is checked twice, on the text as given and again after
// conversion to UTF-8, which can make it longer.
constexpr size_t kMaxTextBytes = 16u << 10;
constexpr size_t kMaxFileNameBytes = 255;
constexpr int kMaxBadCopies = 99;

// ---- The text format ----

struct Line {
  enum Kind : uint8_t { Blank, Comment, Header, Entry } kind = Blank;
  std::string raw;      // as in the file, without the line end
  SettingEntry entry;   // Header: entry.section; Entry: everything
};

// A settings file as its lines in order. Comments, blank lines and untouched entries keep their
// raw text, so an edit rewrites one line and leaves the rest as the user wrote it.
struct Doc {
  std::vector<Line> lines;
  bool bom = false;
  // Set when even one line ended in "\r\n". doc_text then gives every line that ending, so a file
  // with mixed line ends becomes uniform at its next write.
  bool crlf = false;
};

// Folds ASCII letters only and ignores the locale. Bytes from 0x80 up pass unchanged, so comparing
// UTF-8 names byte by byte never confuses parts of different characters.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool starts_ieq(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && ieq(s.substr(0, prefix.size()), prefix);
}

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
  // Each turn decodes one character into cp and steps over its n continuation bytes. For E3 81 82,
  // n is 2 and cp goes 3, then 3*64+1 = 193, then 193*64+2 = 12354, which is U+3042.
  for (size_t i = 0; i < s.size();) {
    unsigned char c = (unsigned char)s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t n;
    uint32_t cp;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII. That is why
    // the range check below needs no case for two-byte characters.
    if (c >= 0xC2 && c <= 0xDF) n = 1, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 2, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 3, cp = c & 0x07;
    else return false;
    // The last continuation byte sits at i + n, so this must hold before the loop reads it. A
    // character cut off at the end of the text is refused here.
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      unsigned char d = (unsigned char)s[i + k];
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// "\"text\"" with the escapes \\ \" \n \r \t; false with the reason.
bool parse_quoted(std::string_view v, std::string* out, const char** why) {
  // The caller has already seen the opening quote at index 0, so scanning starts at 1. Since v
  // arrives trimmed, the closing quote has to be its very last character.
  out->clear();
  for (size_t i = 1; i < v.size(); ++i) {
    char c = v[i];
    if (c == '"') {
      if (i + 1 != v.size()) {
        *why = "text after the closing quote";
        return false;
      }
      return true;
    }
    if (c == '\\') {
      // A backslash as the last character has nothing to escape, so the scan leaves the loop and
      // reports quotes that are not closed.
      if (i + 1 >= v.size()) break;
      char e = v[++i];
      if (e == '\\' || e == '"') out->push_back(e);
      else if (e == 'n') out->push_back('\n');
      else if (e == 'r') out->push_back('\r');
      else if (e == 't') out->push_back('\t');
      else {
        *why = "an unknown escape in quotes (only \\\\ \\\" \\n \\r \\t)";
        return false;
      }
      continue;
    }
    out->push_back(c);
  }
  *why = "quotes that are not closed";
  return false;
}

// One value after '=': a DWORD, quoted text or plain text.
bool parse_value(std::string_view v, SettingEntry* e, const char** why) {
  // The prefix decides the type, in upper or lower case. Digits must follow it directly, as a
  // space is not a hex digit: "dword:2a" gives 2*16+10 = 42, while "dword: 2a" is an error. A
  // string that really begins with "dword:" has to be quoted, which needs_quotes sees to.
  if (starts_ieq(v, "dword:")) {
    std::string_view h = v.substr(6);
    // Eight hex digits fill 32 bits exactly, so the shifts below cannot lose a high digit.
    if (h.empty() || h.size() > 8) {
      *why = "\"dword:\" needs 1 to 8 hex digits";
      return false;
    }
    uint32_t x = 0;
    for (char c : h) {
      int d = hex_digit(c);
      if (d < 0) {
        *why = "\"dword:\" needs 1 to 8 hex digits";
        return false;
      }
      x = x << 4 | uint32_t(d);
    }
    e->type = SettingType::Dword;
    e->dword = x;
    return true;
  }
  e->type = SettingType::String;
  if (!v.empty() && v[0] == '"') return parse_quoted(v, &e->text, why);
  // Plain text is taken literally and backslashes in it are not escapes. format_line relies on
  // this when it writes a path such as C:\data without quotes.
  e->text = std::string(v);
  return true;
}

// The next line of text from *pos, without its line end ('\n' or "\r\n").
std::string_view next_line(std::string_view text, size_t* pos, bool* crlf) {
  size_t nl = text.find('\n', *pos);
  // A last line without '\n' ends at the end of the text. *pos then moves one past the size, which
  // is why callers loop on start < size and must not index with it. Text that ends in '\n' gives
  // no extra empty line.
  if (nl == std::string_view::npos) nl = text.size();
  std::string_view line = text.substr(*pos, nl - *pos);
  *pos = nl + 1;
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
    *crlf = true;
  }
  return line;
}

// Accepts the whole text or nothing: the first bad line stops the parse with its number, counted
// from 1, in *why. On failure *doc may hold the lines before it, so callers must drop it, as load
// does.
bool parse_doc(std::string_view bytes, std::string_view default_section, Doc* doc, std::string* why) {
  *doc = Doc();
  if (bytes.size() > kMaxFileBytes) {
    *why = "larger than 1 MiB";
    return false;
  }
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    // The mark is taken off before the first line is examined, or a header or key there would
    // begin with its three bytes. The flag lets doc_text put it back.
    doc->bom = true;
    bytes.remove_prefix(3);
  }
  std::string section(default_section);
  size_t start = 0, number = 0;
  while (start < bytes.size()) {
    std::string_view raw = next_line(bytes, &start, &doc->crlf);
    ++number;
    const char* bad = nullptr;
    Line line;
    line.raw = std::string(raw);
    std::string_view t = trim(raw);
    // The order of these tests matters. NUL bytes and broken UTF-8 are refused even inside
    // comments, and t.empty() has to come before the tests that read t[0].
    if (raw.find('\0') != std::string_view::npos) bad = "a NUL byte";
    else if (!valid_utf8(raw)) bad = "text that is not UTF-8";
    else if (t.empty()) line.kind = Line::Blank;
    else if (t[0] == ';' || t[0] == '#') line.kind = Line::Comment;
    else if (t[0] == '[') {
      std::string_view name = t.back() == ']' && t.size() >= 2 ? trim(t.substr(1, t.size() - 2)) : std::string_view();
      if (t.back() != ']' || t.size() < 2) bad = "a section header without its ']'";
      else if (name.empty()) bad = "a section without a name";
      else {
        line.kind = Line::Header;
        section = std::string(name);
        line.entry.section = section;
      }
    } else {
      size_t eq = t.find('=');
      if (eq == std::string_view::npos) bad = "neither key=value, a [section] nor a ;comment";
      else if (trim(t.substr(0, eq)).empty()) bad = "an entry without a key";
      else {
        line.kind = Line::Entry;
        line.entry.section = section;
        line.entry.key = std::string(trim(t.substr(0, eq)));
        // The return value is not needed, because a failure sets bad, which is tested just below.
        parse_value(trim(t.substr(eq + 1)), &line.entry, &bad);
      }
    }
    if (bad) {
      *why = "line " + std::to_string(number) + ": " + bad;
      return false;
    }
    doc->lines.push_back(std::move(line));
  }
  return true;
}

// Section and key names the file can hold and read back unchanged.
bool usable_name(std::string_view s, bool section) {
  // The parser trims names, so one with blanks at its ends would come back different and is
  // refused. A section name may not hold ']', nor a key '=', as these end the name in the file.
  if (s.empty() || s.size() > kMaxNameBytes || trim(s) != s || !valid_utf8(s)) return false;
  for (char c : s)
    if (c == '\n' || c == '\r' || c == '\0' || (section ? c == ']' : c == '=')) return false;
  // A key that starts with one of these characters would be read back as a comment or a header
  // instead of an entry.
  return section || (s[0] != ';' && s[0] != '#' && s[0] != '[');
}

// True when the plain form would not read back as the same string: blanks at the ends would be
// trimmed, a leading quote or "dword:" would change the meaning, and a line break would split the
// entry. Empty text needs no quotes, since "key=" reads as an empty string.
bool needs_quotes(std::string_view t) {
  if (t.empty()) return false;
  if (blank(t.front()) || blank(t.back()) || t[0] == '"' || starts_ieq(t, "dword:")) return true;
  return t.find_first_of("\r\n") != std::string_view::npos;
}

// The inverse of parse_value: what is written here must parse to the same type and value. A DWORD
// of 42 becomes "dword:0000002a".
std::string format_line(const SettingEntry& e) {
  std::string out = e.key + "=";
  if (e.type == SettingType::Dword) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "dword:%08x", e.dword);
    return out + buf;
  }
  if (!needs_quotes(e.text)) return out + e.text;
  out.push_back('"');
  for (char c : e.text) {
    if (c == '\\' || c == '"') out.push_back('\\'), out.push_back(c);
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// The index of the last entry for (section, key), or -1.
int find_entry(const Doc& d, std::string_view section, std::string_view key) {
  // Searches backwards so that the last of several duplicates wins, the same value entries_of
  // reports. The test decrements i after comparing it, which lets an unsigned index run down to 0
  // and stop.
  for (size_t i = d.lines.size(); i-- > 0;) {
    const Line& l = d.lines[i];
    if (l.kind == Line::Entry && ieq(l.entry.section, section) && ieq(l.entry.key, key)) return int(i);
  }
  return -1;
}

// Changes the entry that reads see, the last duplicate, in its place, or adds a new one. The
// caller must have checked the names and text, because format_line writes names as they are.
void doc_set(Doc* d, const SettingEntry& change) {
  Line line;
  line.kind = Line::Entry;
  line.entry = change;
  line.raw = format_line(change);
  int at = find_entry(*d, change.section, change.key);
  if (at >= 0) {
    line.entry.section = d->lines[size_t(at)].entry.section;   // the spelling the file uses
    d->lines[size_t(at)] = std::move(line);
    return;
  }
  // After the last line of the section; a new section goes at the end.
  for (size_t i = d->lines.size(); i-- > 0;) {
    const Line& l = d->lines[i];
    // Comments and blank lines are passed over, so the new entry goes directly after the section's
    // last entry or header and before any blank line that separates the next section. When a
    // section occurs in several places, its last occurrence gets the entry.
    if ((l.kind == Line::Entry || l.kind == Line::Header) && ieq(l.entry.section, change.section)) {
      line.entry.section = l.entry.section;
      d->lines.insert(d->lines.begin() + ptrdiff_t(i) + 1, std::move(line));
      return;
    }
  }
  // Keeps one blank line between the new section and what precedes it, including the preamble of a
  // new file.
  if (!d->lines.empty() && d->lines.back().kind != Line::Blank) d->lines.push_back(Line());
  Line header;
  header.kind = Line::Header;
  header.entry.section = change.section;
  header.raw = "[" + change.section + "]";
  d->lines.push_back(std::move(header));
  d->lines.push_back(std::move(line));
}

void doc_delete(Doc* d, std::string_view section, std::string_view key) {
  // Removes every duplicate. If only the last were erased, an earlier line with the same key would
  // come back into force.
  for (int at; (at = find_entry(*d, section, key)) >= 0;) d->lines.erase(d->lines.begin() + at);
}

// One entry per section and key, in the order they first appear, holding
// the last value given.
std::vector<SettingEntry> entries_of(const Doc& d) {
  std::vector<SettingEntry> out;
  for (const Line& l : d.lines) {
    if (l.kind != Line::Entry) continue;
    auto same = [&](const SettingEntry& e) { return ieq(e.section, l.entry.section) && ieq(e.key, l.entry.key); };
    auto it = std::find_if(out.begin(), out.end(), same);
    if (it == out.end()) {
      out.push_back(l.entry);
    } else {
      // Only the value is replaced, so the entry keeps the position and spelling of its first
      // appearance: A=1, b=2, a=3 gives A=3, b=2.
      it->type = l.entry.type;
      it->text = l.entry.text;
      it->dword = l.entry.dword;
    }
  }
  return out;
}

std::string doc_text(const Doc& d) {
  // A first line that itself starts with the byte-order mark's bytes (after
  // the line before it was removed) keeps them only behind a mark of its own.
  bool bom = d.bom || (!d.lines.empty() && d.lines[0].raw.rfind("\xEF\xBB\xBF", 0) == 0);
  std::string out = bom ? "\xEF\xBB\xBF" : "";
  for (const Line& l : d.lines) out += l.raw + (d.crlf ? "\r\n" : "\n");
  return out;
}

// What a settings file that Morlin creates starts with.
void add_preamble(Doc* d, std::string_view inifile, std::string_view section) {
  const char* text[] = {
      "; Morlin settings of one title: what its registry key",
      nullptr,
      "; would hold. key=text is a string (\"text\" in quotes keeps spaces at its ends;",
      "; \\\\ \\\" \\n \\t inside), key=dword:0000002a a DWORD. A line taken out goes back",
      "; to its default. Edit this file while the title is not running.",
  };
  for (const char* t : text) {
    Line l;
    l.kind = Line::Comment;
    l.raw = t ? t : ";   HKEY_CURRENT_USER\\Software\\" + std::string(inifile) + "\\" + std::string(section);
    d->lines.push_back(std::move(l));
  }
}

// ---- The file ----

struct Stamp {
  // A default Stamp stands for a missing file. Two of them compare equal, so refresh does not try
  // to open an absent file again on every call.
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const Stamp& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && mtime_ns == o.mtime_ns;
  }
};

Stamp stamp_of(const struct stat& st) {
  return {true, st.st_dev, st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

Stamp stamp_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? stamp_of(st) : Stamp();
}

struct StoreState {
  bool opened = false;
  std::string dir;        // the config folder
  std::string name;       // settings_file_name(...)
  std::string inifile;    // UTF-8, for the preamble
  std::string section;    // INISECTION in UTF-8: the section of entries before any header
  std::string path;       // the file in use (found case-insensitively, else dir/name)
  bool loaded = false;
  Stamp stamp;            // of what doc was read from or last written as
  Doc doc;
  bool writable = true;   // false while a damaged file could not be set aside
};
StoreState g_st;

// This run's hold on the settings file (settings_store_hold): a shared lock
// on ".<file>.runs" beside it, kept until the process ends.
struct HoldState {
  int fd = -1;
  std::string path;
};
HoldState g_hold;

std::string folder_of(const std::string& config_dir) { return config_dir.empty() ? user_config_dir() : config_dir; }

// Renames a file that cannot be used to "<file>.bad" (or the first free
// ".bad.N"), so that the next write starts afresh without destroying it.
void set_aside(const std::string& path, const std::string& why) {
  // Tries ".bad", then ".bad.2", ".bad.3" and so on. lstat is used so that a dangling symbolic
  // link also counts as a name in use.
  std::string bad;
  for (int n = 1; n <= kMaxBadCopies; ++n) {
    bad = path + (n == 1 ? std::string(".bad") : ".bad." + std::to_string(n));
    struct stat st;
    if (::lstat(bad.c_str(), &st) != 0 && errno == ENOENT) break;
  }
  if (::rename(path.c_str(), bad.c_str()) == 0) {
    std::fprintf(stderr, "morlin: the settings file %s %s; it is kept as %s and the settings start from their defaults\n",
                 path.c_str(), why.c_str(), bad.c_str());
    g_st.stamp = Stamp();
    return;
  }
  std::fprintf(stderr,
               "morlin: the settings file %s %s and cannot be set aside (%s); the settings start from their defaults "
               "and nothing is written to it in this run\n",
               path.c_str(), why.c_str(), std::strerror(errno));
  g_st.writable = false;
  // Remembering the damaged file's stamp keeps refresh from reading it, and warning, again at
  // every query. Once the file changes, its stamp differs, and a successful load turns writing
  // back on.
  g_st.stamp = stamp_of(path);
}

// Fills g_st.doc from the file and records its stamp. A failure leaves an empty document, so
// queries then find nothing and callers use their defaults.
void load(const std::string& path) {
  g_st.doc = Doc();
  g_st.loaded = true;
  g_st.stamp = Stamp();
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);   // never waits on a FIFO
  if (fd < 0) {
    if (errno == ENOENT) {
      g_st.writable = true;   // a first run, or the last file was set aside
      return;
    }
    set_aside(path, std::string("cannot be read (") + std::strerror(errno) + ")");
    return;
  }
  struct stat st;
  std::string bytes;
  std::string why;
  // The check is made on the open descriptor, so it concerns the very file that is read below. A
  // folder or a FIFO under the settings name is set aside like a damaged file.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "is not a regular file";
  } else {
    char buf[65536];
    for (;;) {
      ssize_t r = ::read(fd, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        why = std::string("cannot be read (") + std::strerror(errno) + ")";
        break;
      }
      if (r == 0) break;
      bytes.append(buf, size_t(r));
      if (bytes.size() > kMaxFileBytes) break;   // parse_doc says why
    }
  }
  ::close(fd);
  if (why.empty() && !parse_doc(bytes, g_st.section, &g_st.doc, &why)) why = "is damaged (" + why + ")";
  if (!why.empty()) {
    g_st.doc = Doc();
    set_aside(path, why);
    return;
  }
  // This stamp was taken before the first read. If another process changes the file during the
  // reading, the stamp on disk differs afterwards and the next refresh reads it again.
  g_st.stamp = stamp_of(st);
  g_st.writable = true;
  MORLIN_LOG(LOG_SHELL, "settings read from %s", path.c_str());
}

// Reads the file again when it is not what was read or written last.
void refresh() {
  if (!g_st.opened) return;
  // The path is looked up each time, so a file that appears later under another letter case is
  // found. When there is none, the exact name is used and becomes the file that write creates.
  std::string p = resolve_path(g_st.dir, g_st.name);
  if (p.empty()) p = g_st.dir + (g_st.dir.empty() || g_st.dir.back() == '/' ? "" : "/") + g_st.name;
  if (g_st.loaded && p == g_st.path && stamp_of(p) == g_st.stamp) return;
  g_st.path = p;
  load(p);
}

// The one way by which the store changes its file. edit receives a copy of the document and
// changes it in memory. False means that nothing was accepted, and g_st.doc stays as the file was
// last read.
template <typename Edit>
bool write(bool flush, Edit edit) {
  if (!g_st.opened || !make_dirs(g_st.dir)) return false;
  // One writer at a time across processes: read, change and replace under
  // the lock, so that two titles sharing a key lose neither's change.
  int lock = ::open(g_st.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The lock is on the folder because the settings file itself is replaced by the write, while the
  // folder stays the same object for all waiting processes. If the folder cannot be opened, the
  // write goes on without a lock.
  if (lock >= 0) ::flock(lock, LOCK_EX);
  // Must come after the lock is taken: the wait may have been for another process's write, and
  // editing the older document would undo it.
  refresh();
  bool ok = g_st.writable;
  if (ok) {
    Doc d = g_st.doc;
    if (d.lines.empty()) add_preamble(&d, g_st.inifile, g_st.section);
    edit(&d);
    std::string text = doc_text(d);
    ok = text.size() <= kMaxFileBytes && write_file_atomic(g_st.path, text.data(), text.size(), flush);
    if (ok) {
      g_st.doc = std::move(d);
      // Records the store's own write, so that the next refresh does not take it for a foreign
      // change and parse the file again.
      g_st.stamp = stamp_of(g_st.path);
    } else {
      MORLIN_LOG(LOG_SHELL, "settings write to %s failed", g_st.path.c_str());
    }
  }
  if (lock >= 0) ::close(lock);   // releases the lock
  return ok;
}

// Text given to the store as the file will hold it (UTF-8); false when it
// cannot be held.
bool file_text(std::string_view text, bool host_text, std::string* out) {
  // The size is tested before and after conversion. A half-width katakana is one byte in Shift-JIS
  // and three in UTF-8, so 6000 of them pass here but make 18000 bytes, over the limit of 16384.
  if (text.size() > kMaxTextBytes || text.find('\0') != std::string_view::npos) return false;
  *out = host_text ? std::string(text) : sjis_to_utf8(text);
  return valid_utf8(*out) && out->size() <= kMaxTextBytes;
}

// Names always come in as Shift-JIS, unlike the text of a value, which the host_text flag can mark
// as UTF-8 already.
SettingEntry change_of(std::string_view section, std::string_view key) {
  SettingEntry e;
  e.section = sjis_to_utf8(section);
  e.key = sjis_to_utf8(key);
  return e;
}

bool usable(const SettingEntry& e) { return usable_name(e.section, true) && usable_name(e.key, false); }

// File-name characters that would be read as something else.
std::string escape_name(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = (unsigned char)utf8[i];
    // '+' is escaped because settings_file_name joins the two names with it, and '%' because it
    // begins an escape; so different pairs cannot give the same joined name. "a+b" becomes
    // "a%2Bb". A leading dot would make a hidden file or a folder reference.
    if (c < 0x20 || c == 0x7F || c == '%' || c == '+' || c == '/' || c == '\\' || c == ':' || (i == 0 && c == '.')) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out.push_back(char(c));
    }
  }
  return out;
}

}  // namespace

// The name depends on nothing but the two arguments. A change to the escaping, the cut or the hash
// would make existing titles look for a different file and start from their defaults.
std::string settings_file_name(std::string_view inifile, std::string_view inisection) {
  std::string name = escape_name(sjis_to_utf8(inifile)) + "+" + escape_name(sjis_to_utf8(inisection));
  if (name.size() + 4 > kMaxFileNameBytes) {
    // Too long for one file name: a cut, made unique by a hash of the whole.
    uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    // Leaves room for the hash, a dash with eight hex digits, and for ".ini": 255 - 4 - 9 = 242
    // bytes of name at most.
    size_t cut = kMaxFileNameBytes - 4 - 9;
    while (cut > 0 && ((unsigned char)name[cut] & 0xC0) == 0x80) --cut;   // not inside a UTF-8 character
    char hex[16];
    std::snprintf(hex, sizeof hex, "-%08x", h);
    name = name.substr(0, cut) + hex;
  }
  return name + ".ini";
}

// Only sets the names up; the file is first read by the refresh in a later call. Opening again
// drops the document in memory but leaves a hold from settings_store_hold in place, still on the
// earlier file.
void settings_store_open(const std::string& config_dir, std::string_view inifile, std::string_view inisection) {
  g_st = StoreState();
  g_st.opened = true;
  g_st.dir = folder_of(config_dir);
  g_st.name = settings_file_name(inifile, inisection);
  g_st.inifile = sjis_to_utf8(inifile);
  g_st.section = sjis_to_utf8(inisection);
  g_st.path = g_st.dir + "/" + g_st.name;
}

// Refreshes first, so the answer is the file found on disk in its own spelling. As a side effect
// this can load the file or set a damaged one aside.
std::string settings_store_path() {
  refresh();
  return g_st.opened ? g_st.path : std::string();
}

// Only the output that fits the entry's type is written. The other, and both when the entry is
// missing, keep their former values, and either pointer may be null.
SettingType settings_query(std::string_view section, std::string_view key, std::string* text, uint32_t* dword,
                           bool host_text) {
  refresh();
  SettingEntry want = change_of(section, key);
  int at = find_entry(g_st.doc, want.section, want.key);
  if (at < 0) return SettingType::Missing;
  const SettingEntry& e = g_st.doc.lines[size_t(at)].entry;
  if (e.type == SettingType::String && text) *text = host_text ? e.text : utf8_to_sjis(e.text);
  if (e.type == SettingType::Dword && dword) *dword = e.dword;
  return e.type;
}

bool settings_get_string(std::string_view section, std::string_view key, std::string* text, bool host_text) {
  return settings_query(section, key, text, nullptr, host_text) == SettingType::String;
}

bool settings_put_string(std::string_view section, std::string_view key, std::string_view text, bool flush,
                         bool host_text) {
  SettingEntry e = change_of(section, key);
  e.type = SettingType::String;
  // Names and text are checked before write, so a refused value does not create the folder or
  // touch the file.
  if (!usable(e) || !file_text(text, host_text, &e.text)) return false;
  return write(flush, [&](Doc* d) { doc_set(d, e); });
}

bool settings_put_dword(std::string_view section, std::string_view key, uint32_t value, bool flush) {
  SettingEntry e = change_of(section, key);
  e.type = SettingType::Dword;
  e.dword = value;
  if (!usable(e)) return false;
  return write(flush, [&](Doc* d) { doc_set(d, e); });
}

bool settings_delete(std::string_view section, std::string_view key, bool flush) {
  SettingEntry e = change_of(section, key);
  refresh();
  // Deleting what is not there succeeds without a write, so it does not create a settings file.
  // write looks again under the lock, and doc_delete accepts an entry that has gone in the
  // meantime.
  if (find_entry(g_st.doc, e.section, e.key) < 0) return true;
  return write(flush, [&](Doc* d) { doc_delete(d, e.section, e.key); });
}

std::vector<SettingEntry> settings_entries() {
  refresh();
  return entries_of(g_st.doc);
}

void settings_store_reset() {
  g_st = StoreState();
  if (g_hold.fd >= 0) ::close(g_hold.fd);
  g_hold = HoldState();
}

// Tells whether no other run holds this settings file, and keeps a shared lock from then on. When
// the lock file cannot be made or opened the answer is true, so a title still starts in a folder
// that cannot be written.
bool settings_store_hold() {
  if (!g_st.opened) return true;
  // A second call in the same run tests by going exclusive for a moment and then back to shared,
  // on the descriptor it already has.
  if (g_hold.fd >= 0) return settings_store_exclusive(true) && settings_store_exclusive(false);
  if (!make_dirs(g_st.dir)) return true;
  g_hold.path = g_st.dir + "/." + g_st.name + ".runs";
  g_hold.fd = ::open(g_hold.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (g_hold.fd < 0) return true;
  // Alone when the exclusive lock is free; held shared from then on.
  const bool alone = ::flock(g_hold.fd, LOCK_EX | LOCK_NB) == 0;
  ::flock(g_hold.fd, LOCK_SH);
  return alone;
}

// Turning it on succeeds only while no other run has its shared lock; turning it off goes back to
// shared, so later runs can still see this one. Without a hold there is nothing to compete for and
// the answer is true.
bool settings_store_exclusive(bool on) {
  if (g_hold.fd < 0) return true;
  if (!on) return ::flock(g_hold.fd, LOCK_SH) == 0;
  // Another run's shared hold makes this fail; the shared hold is then taken again.
  if (::flock(g_hold.fd, LOCK_EX | LOCK_NB) == 0) return true;
  ::flock(g_hold.fd, LOCK_SH);
  return false;
}

// Reads with looser rules than parse_doc: lines it cannot use are skipped, text after a section's
// ']' is ignored, and the first matching key wins, not the last.
int ini_file_get_int(const std::string& config_dir, std::string_view ini_name, std::string_view section,
                     std::string_view key, int default_value) {
  std::string path = resolve_path(folder_of(config_dir), ini_name);
  std::vector<uint8_t> bytes;
  if (path.empty() || !read_file(path, &bytes) || bytes.size() > kMaxFileBytes) return default_value;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  bool in_section = false;
  size_t start = 0;
  bool crlf = false;
  while (start < text.size()) {
    std::string_view t = trim(next_line(text, &start, &crlf));
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      size_t close = t.find(']');
      in_section = close != std::string_view::npos && ieq(trim(t.substr(1, close - 1)), section);
      continue;
    }
    size_t eq = t.find('=');
    if (!in_section || eq == std::string_view::npos || !ieq(trim(t.substr(0, eq)), key)) continue;
    std::string_view v = trim(t.substr(eq + 1));
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
    // Only an empty value gives the default. A value that does not begin with a number, such as
    // "abc", yields 0, because both loops below stop at once.
    if (v.empty()) return default_value;
    bool negative = v[0] == '-';
    if (v[0] == '-' || v[0] == '+') v.remove_prefix(1);
    // Digits are read until the first other character, so "12abc" gives 12 and "0x1F" gives 31.
    // The unsigned arithmetic wraps at 32 bits instead of overflowing: 4294967297 becomes 1.
    uint32_t x = 0;
    if (v.size() > 2 && v[0] == '0' && lower(v[1]) == 'x') {
      for (size_t i = 2; i < v.size() && hex_digit(v[i]) >= 0; ++i) x = x << 4 | uint32_t(hex_digit(v[i]));
    } else {
      for (size_t i = 0; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) x = x * 10 + uint32_t(v[i] - '0');
    }
    // Negation is done unsigned, where wrapping is defined: for "-5", 0u - 5 is 4294967291, which
    // converts to -5.
    return int(negative ? 0u - x : x);
  }
  return default_value;
}

// Works on the given bytes alone and leaves the open store as it is. On failure *out is empty and
// *why names the line or the size limit.
bool settings_text_parse(std::string_view bytes, std::string_view default_section, std::vector<SettingEntry>* out,
                         std::string* why) {
  Doc d;
  out->clear();
  if (!parse_doc(bytes, default_section, &d, why)) return false;
  *out = entries_of(d);
  return true;
}

// Applies one change to the given text, with names and value in UTF-8; a type of Missing means
// delete. *out is assigned only on success, and no preamble is added to empty input.
bool settings_text_edit(std::string_view bytes, std::string_view default_section, const SettingEntry& change,
                        std::string* out) {
  Doc d;
  std::string why;
  if (!parse_doc(bytes, default_section, &d, &why) || !usable(change)) return false;
  if (change.type == SettingType::Missing) {
    doc_delete(&d, change.section, change.key);
  } else {
    if (change.type == SettingType::String &&
        (change.text.size() > kMaxTextBytes || change.text.find('\0') != std::string::npos || !valid_utf8(change.text)))
      return false;
    doc_set(&d, change);
  }
  *out = doc_text(d);
  return true;
}

}  // namespace plat
