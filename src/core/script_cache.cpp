// Script images and the 64-entry script cache.
//
// An image is: int32 function_count, function_count entries of 36 bytes
// (32-byte name, int32 entry offset), then the code block. There is no magic;
// the image may sit inside a compressed container. Damaged images are made
// safe here once: a function count that does not fit the image is cut to the
// entries that do, so nothing is ever read outside the image.
#include "core/script_cache.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/gamestate.h"
#include "core/interp.h"
#include "core/upcalls.h"
#include "data/datafile.h"
#include "platform/log.h"
#include "platform/textconv.h"
#include "services/messages.h"

namespace core {

namespace script_cache_detail {
const ScriptImage* current = nullptr;
}


namespace {

constexpr uint32_t kMaxImageSize = 16u << 20;

struct CacheEntry {
  char file_name[kScriptFileNameSize];
  std::vector<uint8_t> bytes;   // empty = free entry
  ScriptImage view;
  int32_t age;
};

struct State {
  CacheEntry entries[kScriptCacheEntries];
  int current = -1;
};

State S;

// The published pointer follows the index (the fetchers read it inline).
void set_current(int index) {
  S.current = index;
  script_cache_detail::current = index >= 0 ? &S.entries[index].view : nullptr;
}

bool entry_used(const CacheEntry& e) { return !e.bytes.empty(); }

void free_entry(CacheEntry& e) {
  std::vector<uint8_t>().swap(e.bytes);
  std::memset(e.file_name, 0, sizeof e.file_name);
  e.view = ScriptImage{};
  e.age = 0;
}

void build_view(CacheEntry& e, bool resident) {
  const uint8_t* p = e.bytes.data();
  const int64_t size = int64_t(e.bytes.size());
  int64_t n = size >= 4 ? gs::rd32(p) : 0;
  if (n < 0) n = 0;
  const int64_t fit = size >= 4 ? (size - 4) / int64_t(kFunctionEntrySize) : 0;
  if (n > fit) {
    plat::log_printf(plat::LOG_SCRIPT, "%s: function count %lld does not fit the image (%lld bytes)",
                     e.file_name, (long long)n, (long long)size);
    plat::notice_once("%s is damaged: its function table has %lld entries, but its %lld bytes hold at most %lld",
                      plat::sjis_to_utf8(e.file_name).c_str(), (long long)n, (long long)size, (long long)fit);
    n = fit;
  }
  e.view.file_name = e.file_name;
  e.view.image = p;
  e.view.functions = p + (size >= 4 ? 4 : 0);
  const int64_t code_off = size >= 4 ? 4 + n * int64_t(kFunctionEntrySize) : size;
  e.view.code = p + code_off;
  e.view.code_size = int32_t(size - code_off);
  e.view.function_count = int32_t(n);
  e.view.size = int32_t(size);
  e.view.resident = resident;
  static uint32_t loads = 0;
  if (++loads == 0) loads = 1;
  e.view.generation = loads;
}

void set_top_frame(const char* file, bool resident) {
  uint8_t* f = top_frame();
  std::memset(f + gs::kFrameFile, 0, gs::kFrameFileSize);
  std::memcpy(f + gs::kFrameFile, file, strnlen(file, gs::kFrameFileSize - 1));
  f[gs::kFrameResident] = resident ? 1 : 0;
}

// First exact match; names are NUL-terminated inside their 32 bytes.
bool lookup(const ScriptImage& img, const char* name, int32_t* entry) {
  const size_t len = std::strlen(name);
  if (len >= 32) return false;
  for (int32_t i = 0; i < img.function_count; i++) {
    const uint8_t* fn = img.functions + size_t(i) * kFunctionEntrySize;
    if (std::memcmp(fn, name, len + 1) == 0) {
      *entry = gs::rd32(fn + 32);
      return true;
    }
  }
  return false;
}


// Expands raw file bytes into an image and stores it in a cache entry,
// evicting as needed. Returns the entry index, or -1 (script stopped).
int install(const char* name, const uint8_t* rb, size_t raw_size, bool resident, int free_index, int64_t total) {
  const int kind = res::container_kind(rb, raw_size);
  std::vector<uint8_t> image;
  if (kind != 0) {
    const uint32_t want = res::container_size(rb, raw_size);
    if (want > kMaxImageSize) {
      // A script image is a few hundred KB at most; a header claiming more is damaged.
      plat::log_printf(plat::LOG_SCRIPT, "%s: container claims %u bytes, more than a script image can hold", name, want);
      plat::notice_once("%s is damaged: its compressed container claims %u bytes, more than a script image holds",
                        plat::sjis_to_utf8(name).c_str(), want);
      image.assign(4, 0);
      goto expanded;
    }
    image.resize(want ? want : 1);
    const int64_t got = res::container_expand(image.data(), want, rb, raw_size);
    if (got < 0) {
      plat::log_printf(plat::LOG_SCRIPT, "%s: damaged compressed container", name);
      plat::notice_once("%s is damaged: its compressed container does not expand", plat::sjis_to_utf8(name).c_str());
      image.clear();
    } else {
      image.resize(size_t(got));
    }
  } else {
    image.assign(rb, rb + raw_size);
  }
expanded:
  if (image.size() < 4) {
    // An empty file is an image without functions.
    if (kind == 0)
      plat::notice_once("%s is damaged: %zu bytes are too few for a script image", plat::sjis_to_utf8(name).c_str(),
                        image.size());
    image.resize(4, 0);
  }
  const int64_t need = int64_t(image.size());

  // Evict the least recently used non-resident images until the new one fits.
  // Frames keep only file names, so no image is referenced once it is no
  // longer current. With nothing evictable left, a free entry takes the image
  // beyond the budget; a table of 64 resident images stops the script.
  while (free_index < 0 || total + need > kScriptCacheBudget) {
    int victim = -1;
    for (int i = 0; i < kScriptCacheEntries; i++) {
      const CacheEntry& e = S.entries[i];
      if (entry_used(e) && !e.view.resident && (victim < 0 || e.age > S.entries[victim].age)) victim = i;
    }
    if (victim < 0) break;
    total -= S.entries[victim].view.size;
    if (S.current == victim) set_current(-1);
    free_entry(S.entries[victim]);
    free_index = victim;
  }
  if (free_index < 0) {
    report_script_error(svc::msg(svc::Msg::script_cache_overflow));
    set_current(-1);
    interp_stop_script();
    return -1;
  }
  CacheEntry& e = S.entries[free_index];
  std::memset(e.file_name, 0, sizeof e.file_name);
  std::memcpy(e.file_name, name, strnlen(name, sizeof e.file_name - 1));
  e.bytes = std::move(image);
  build_view(e, resident);
  e.age = 0;
  return free_index;
}

}  // namespace

void script_file_name(const char* script_name, char* out, size_t cap) {
  if (!cap) return;
  std::string s = script_name ? script_name : "";
  bool at = false;
  if (!s.empty() && s[0] == '@') {
    at = true;
    s.erase(0, 1);
  }
  if (!s.empty() && s[0] == '"') s.erase(0, 1);
  // Split into drive + folder (up to the last separator), base and extension.
  size_t sep = std::string::npos;
  for (size_t i = 0; i < s.size(); i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (plat::sjis_lead(c) && i + 1 < s.size()) { i++; continue; }   // a trail byte may be '\'
    if (c == '\\' || c == '/' || c == ':') sep = i;
  }
  std::string dir = sep == std::string::npos ? "" : s.substr(0, sep + 1);
  std::string rest = sep == std::string::npos ? s : s.substr(sep + 1);
  size_t dot = rest.rfind('.');
  std::string base = dot == std::string::npos ? rest : rest.substr(0, dot);
  std::string result;
  if (base.empty()) {
    result = s;
  } else {
    while (!base.empty() && base.back() == '.') base.pop_back();
    result = (at ? "@" : "") + dir + base + ".hgo";
  }
  const size_t n = std::min(result.size(), cap - 1);
  std::memcpy(out, result.data(), n);
  out[n] = 0;
}

void make_current(const char* script_name, bool resident) {
  char name[kScriptFileNameSize];
  script_file_name(script_name, name, sizeof name);
  set_top_frame(name, resident);

  int free_index = -1;
  int64_t total = 0;
  for (int i = 0; i < kScriptCacheEntries; i++) {
    CacheEntry& e = S.entries[i];
    if (!entry_used(e)) {
      free_index = i;
      continue;
    }
    if (!e.view.resident) {
      e.age++;
      total += e.view.size;
    }
  }
  for (int i = 0; i < kScriptCacheEntries; i++) {
    CacheEntry& e = S.entries[i];
    if (entry_used(e) && std::strcmp(e.file_name, name) == 0) {
      top_frame()[gs::kFrameResident] = e.view.resident ? 1 : 0;
      e.age = 0;
      set_current(i);
      return;
    }
  }

  // Load: the data layer prompts for a retry (and may end the program).
  std::string raw;
  if (ScriptReader reader = test_seams().script_reader) {
    if (!reader(name, &raw)) raw.clear();
  } else {
    if (!res::read_data_file(name, &raw, true)) raw.clear();
  }
  const int index = install(name, reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), resident, free_index, total);
  if (index < 0) return;
  set_current(index);
  top_frame()[gs::kFrameResident] = resident ? 1 : 0;
  upcalls().script_loaded(S.entries[index].file_name, S.entries[index].view.size);
}

void forget_current_script() { set_current(-1); }

bool find_function(const char* name, int32_t* entry) {
  const ScriptImage* cur = current_script();
  return cur && lookup(*cur, name, entry);
}

bool find_function_anywhere(const char* name, bool search_current, FunctionRef* out) {
  auto take = [&](const CacheEntry& e, int32_t entry) {
    if (out) {
      std::memcpy(out->file, e.file_name, sizeof out->file);
      out->entry = entry;
      out->resident = e.view.resident;
    }
    return true;
  };
  int32_t at = 0;
  if (search_current && S.current >= 0 && lookup(S.entries[S.current].view, name, &at))
    return take(S.entries[S.current], at);
  for (const CacheEntry& e : S.entries) {
    if (entry_used(e) && e.view.resident && lookup(e.view, name, &at)) return take(e, at);
  }
  return false;
}

bool function_exists(const char* name, bool search_current) { return find_function_anywhere(name, search_current, nullptr); }

void clear_script_cache() {
  for (CacheEntry& e : S.entries) free_entry(e);
  set_current(-1);
}

int script_cache_find(const char* file_name) {
  for (int i = 0; i < kScriptCacheEntries; i++)
    if (entry_used(S.entries[i]) && std::strcmp(S.entries[i].file_name, file_name) == 0) return i;
  return -1;
}

int32_t script_cache_age(int index) { return index >= 0 && index < kScriptCacheEntries ? S.entries[index].age : 0; }

int32_t script_cache_nonresident_total() {
  int64_t t = 0;
  for (const CacheEntry& e : S.entries)
    if (entry_used(e) && !e.view.resident) t += e.view.size;
  return int32_t(t);
}

const ScriptImage* script_cache_entry(int index) {
  if (index < 0 || index >= kScriptCacheEntries || !entry_used(S.entries[index])) return nullptr;
  return &S.entries[index].view;
}

int script_cache_install(const char* file_name, const uint8_t* bytes, size_t size, bool resident) {
  int free_index = -1;
  int64_t total = 0;
  for (int i = 0; i < kScriptCacheEntries; i++) {
    const CacheEntry& e = S.entries[i];
    if (!entry_used(e)) free_index = i;
    else if (!e.view.resident) total += e.view.size;
  }
  const int existing = script_cache_find(file_name);
  if (existing >= 0) {
    if (S.current == existing) set_current(-1);
    total -= S.entries[existing].view.resident ? 0 : S.entries[existing].view.size;
    free_entry(S.entries[existing]);
    free_index = existing;
  }
  return install(file_name, bytes, size, resident, free_index, total);
}

}  // namespace core
