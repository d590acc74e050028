// Script images and the script cache: the script-name to file-name rule, the
// 64-entry cache under its 524,288-byte budget for non-resident images,
// resident images, eviction by age, the current script and function lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace core {

constexpr int kScriptCacheEntries = 64;
constexpr int32_t kScriptCacheBudget = 0x80000;   // non-resident images, bytes
constexpr size_t kScriptFileNameSize = 60;         // file name + NUL in frames and entries
constexpr size_t kFunctionEntrySize = 36;          // 32-byte name + int32 entry offset

// One loaded script image. The image bytes are owned by the cache.
struct ScriptImage {
  const char* file_name;      // as formed by script_file_name
  const uint8_t* image;       // whole expanded image
  const uint8_t* functions;   // image + 4: function table (36-byte entries)
  const uint8_t* code;        // start of the code block
  int32_t function_count;     // entries actually inside the image (damaged counts are clamped)
  int32_t code_size;          // bytes in the code block
  int32_t size;               // expanded image size
  uint32_t generation;        // unique per load (never 0): caches keyed by code address check it
  bool resident;
};

// A function found by name: where it lives and where it starts.
struct FunctionRef {
  char file[kScriptFileNameSize];
  int32_t entry;
  bool resident;
};

// "start" -> "start.hgo", "sub\a.txt" -> "sub\a.hgo", "@x" -> "@x.hgo".
// Writes at most cap - 1 bytes and a NUL (the cache keeps 59 bytes).
void script_file_name(const char* script_name, char* out, size_t cap);

// Loads (or finds) the script and makes it current; writes the file name and
// the entry's resident flag into the top call frame. A missing file ends in
// the data layer's retry prompt.
void make_current(const char* script_name, bool resident);
// The current script, or nullptr (after reset_game_state).
namespace script_cache_detail {
extern const ScriptImage* current;   // written only by the cache
}
inline const ScriptImage* current_script() { return script_cache_detail::current; }
void forget_current_script();

// Entry offset of a function of the current script. First exact match.
bool find_function(const char* name, int32_t* entry);
// Current script first (when search_current), then resident scripts in cache order.
bool find_function_anywhere(const char* name, bool search_current, FunctionRef* out);
bool function_exists(const char* name, bool search_current);

// Zeroes all 64 entries (start-up only) and frees what they held.
void clear_script_cache();

// Puts raw file bytes (an image, or a container holding one) into the cache
// under a file name as if read from disk, replacing an entry of that name;
// not made current. Returns the entry index or -1. (Tests, fuzzing, tools.)
int script_cache_install(const char* file_name, const uint8_t* bytes, size_t size, bool resident);

// Introspection for tests and tools.
int script_cache_find(const char* file_name);      // entry index or -1
int32_t script_cache_age(int index);
int32_t script_cache_nonresident_total();
const ScriptImage* script_cache_entry(int index);  // nullptr for a free entry

// A replacement for the data files as the source of script images (the test
// seams of interp.h); false gives an image without functions.
using ScriptReader = bool (*)(const char* file_name, std::string* bytes);

}  // namespace core
