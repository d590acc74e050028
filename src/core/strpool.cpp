// The string and array pool in the game-state block, its collector and the
// temporary strings handed to script callbacks.
#include "core/strpool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/gamestate.h"
#include "core/interp.h"
#include "core/variables.h"
#include "platform/textconv.h"
#include "services/messages.h"

namespace core {

namespace {

// Keeps script strings and arrays in equal-sized slots inside the live game-state block and hands
// them out as integer handles, kPoolHandleBase plus the slot number. A slot whose first byte is
// 0xFF is free; an array takes a run of consecutive slots, each opening with a 4-byte tag for its
// place in the run. Nothing is freed explicitly: both allocators first run a mark-and-sweep over
// the script variables. A new handle must therefore be stored in a variable before the next
// allocation, unless the collector is suspended.
struct State {
  bool suspended;
  char peek[kPoolSlotSize];   // string_peek of a slot without a NUL
};

State S;

inline uint8_t* slot_bytes(int s) { return gs::live() + gs::kPool + size_t(s) * kPoolSlotSize; }
inline bool slot_free(int s) { return slot_bytes(s)[0] == 0xFF; }

// Tag of array block b: "DIM" for the first, then "Ds0".."Ds9", "DsA".."DsT".
inline void block_tag(int b, uint8_t out[4]) {
  if (b == 0) {
    out[0] = 'D', out[1] = 'I', out[2] = 'M', out[3] = 0;
    return;
  }
  int c = b - 1;
  out[0] = 'D', out[1] = 's', out[2] = uint8_t(c < 10 ? '0' + c : 'A' + (c - 10)), out[3] = 0;
}

// Compares all 4 bytes, the closing NUL included.
inline bool has_tag(int s, int b) {
  uint8_t t[4];
  block_tag(b, t);
  return std::memcmp(slot_bytes(s), t, 4) == 0;
}

void report_bad_string_param() {
  report_script_error(svc::msg(svc::Msg::string_param_bad));
}

void report_bad_array_id() {
  report_script_error(svc::msg(svc::Msg::array_id_bad));
}

void report_bad_array_index() {
  report_script_error(svc::msg(svc::Msg::array_element_bad));
}

// Marks the slot a variable refers to; values that are not pool handles are ignored. For the first
// block of an array it also marks the following blocks while their tags run in sequence, so a
// neighbouring array, which starts again at "DIM", is not kept by mistake.
inline void mark_value(uint8_t* mark, int32_t v) {
  if (!is_pool_handle(v)) return;
  int s = v - kPoolHandleBase;
  mark[s] = 1;
  if (s < kPoolSlots - 1 && has_tag(s, 0)) {
    for (int b = 1; b < kArrayMaxBlocks && s + b < kPoolSlots && has_tag(s + b, b); ++b) mark[s + b] = 1;
  }
}

// Slot of array element index, or -1 (reported) when the id or block is bad.
int element_slot(int32_t handle, int index) {
  // With 15 elements per block, index 17 is block 1, element 2, at byte 4 + 2 * 4 = 12 of that
  // slot. The tag check bounds the access by blocks, not by the requested size: a 16-element array
  // owns two blocks and accepts indexes up to 29.
  int b = index / kArrayBlockElements;
  int64_t s = int64_t(handle) - kPoolHandleBase + b;
  if (b >= kArrayMaxBlocks || s < 0 || s >= kPoolSlots || !has_tag(int(s), b)) {
    report_bad_array_id();
    return -1;
  }
  return int(s);
}

}  // namespace

// ---- Collector ----

void collect_garbage() {
  // A plain flag, not a counter: one resume ends any number of suspends.
  if (S.suspended) return;
  bool any = false;
  for (int s = 0; s < kPoolSlots && !any; ++s) any = !slot_free(s);
  if (!any) return;
  uint8_t mark[kPoolSlots] = {};
  int n = var_table_count(0, 0);
  for (int i = 0; i < n; ++i) mark_value(mark, gs::rd32(var_table_entry(0, 0, i) + kVarNameSize));
  int depth = gs::depth();
  if (depth >= kLocalDepths) depth = kLocalDepths - 1;
  // Local tables are scanned from depth 0 up to the current one. Values held in array elements are
  // not scanned, so they keep no string alive.
  for (int d = 0; d <= depth; ++d) {
    const uint8_t* t = gs::live() + gs::kLocals + size_t(d) * gs::kLocalTableSize;
    for (int i = 0; i < kLocalEntries; ++i) mark_value(mark, gs::rd32(t + size_t(i) * kVarEntrySize + kVarNameSize));
  }
  for (int s = 0; s < kPoolSlots; ++s)
    if (!mark[s]) slot_bytes(s)[0] = 0xFF;
}

void collector_suspend() { S.suspended = true; }
void collector_resume() { S.suspended = false; }
bool collector_suspended() { return S.suspended; }

// ---- Strings ----

int32_t string_alloc_n(const char* text, size_t len) {
  collect_garbage();
  int s = 0;
  while (s < kPoolSlots && !slot_free(s)) ++s;
  if (s == kPoolSlots) {
    report_script_error(svc::msg(svc::Msg::string_pool_full));
    s = 0;
  }
  // Longer text is cut; the zeroed slot supplies the terminator.
  if (len > size_t(kPoolStringMax)) len = kPoolStringMax;
  uint8_t* p = slot_bytes(s);
  std::memset(p, 0, kPoolSlotSize);
  std::memcpy(p, text, len);
  return kPoolHandleBase + s;
}

int32_t string_alloc(const char* text) { return string_alloc_n(text, strnlen(text, kPoolStringMax)); }

int string_get(int32_t handle, char* buf, size_t cap) {
  if (cap == 0) return 0;
  if (!is_pool_handle(handle)) {
    // Handle 0 counts as an empty string and is not reported.
    if (handle != 0) report_bad_string_param();
    buf[0] = 0;
    return 0;
  }
  const uint8_t* p = slot_bytes(handle - kPoolHandleBase);
  size_t n = strnlen(reinterpret_cast<const char*>(p), kPoolStringMax);
  if (n > cap - 1) n = cap - 1;
  std::memcpy(buf, p, n);
  buf[n] = 0;
  return int(n);
}

// Reports nothing for a bad handle. The result points into the pool, or into one shared buffer
// that the next unterminated slot overwrites, so use it before allocating or peeking again.
const char* string_peek(int32_t handle) {
  if (!is_pool_handle(handle)) return "";
  const char* p = reinterpret_cast<const char*>(slot_bytes(handle - kPoolHandleBase));
  if (std::memchr(p, 0, kPoolSlotSize)) return p;
  std::memcpy(S.peek, p, kPoolStringMax);
  S.peek[kPoolStringMax] = 0;
  return S.peek;
}

int string_length(int32_t handle) {
  int s = is_pool_handle(handle) ? handle - kPoolHandleBase : 0;
  return int(strnlen(reinterpret_cast<const char*>(slot_bytes(s)), kPoolSlotSize));
}

// ---- Arrays ----

int32_t array_alloc(int n) {
  collect_garbage();
  // Sizes past 465 elements are cut to the 31 blocks that have tags.
  int k = n <= 0 ? 1 : (n - 1) / kArrayBlockElements + 1;
  if (k > kArrayMaxBlocks) k = kArrayMaxBlocks;
  int start = -1;
  // First fit for k free neighbours. With k = 3, slots 4 and 5 free and 6 used, the search resumes
  // at 7.
  for (int s = 0; s + k <= kPoolSlots; ++s) {
    int run = 0;
    while (run < k && slot_free(s + run)) ++run;
    if (run == k) {
      start = s;
      break;
    }
    s += run;  // the slot at s + run is used: continue after it
  }
  if (start < 0) {
    report_script_error(svc::msgf(svc::Msg::array_pool_full, k).c_str());
    start = kPoolSlots - k;
  }
  for (int b = 0; b < k; ++b) {
    uint8_t* p = slot_bytes(start + b);
    std::memset(p, 0, kPoolSlotSize);
    block_tag(b, p);
  }
  return kPoolHandleBase + start;
}

int32_t array_get(int32_t handle, int index) {
  if (index < 0) {
    report_bad_array_index();
    return -1;
  }
  int s = element_slot(handle, index);
  // The error result -1 looks the same as a stored -1.
  if (s < 0) return -1;
  return gs::rd32(slot_bytes(s) + 4 + (index % kArrayBlockElements) * 4);
}

void array_set(int32_t handle, int index, int32_t value) {
  if (index < 0) {
    report_bad_array_index();
    return;
  }
  int s = element_slot(handle, index);
  if (s < 0) return;
  gs::wr32(slot_bytes(s) + 4 + (index % kArrayBlockElements) * 4, value);
}

// ---- Temporary strings ----

namespace {
void temp_name(int number, char out[32]) { std::snprintf(out, 32, "@@@tmp@@@%04d", number); }
}  // namespace

int temp_string_register(const char* text) {
  char name[32];
  int number;
  // The standard generator (never seeded), as for other incidental choices.
  do {
    number = std::rand() % 10000;
    temp_name(number, name);
  } while (var_exists(name, 0));
  int32_t h = string_alloc(text);
  // The variable is what keeps the string through later collections.
  var_set(name, h, 0);
  return number;
}

int32_t temp_string_handle(int number) {
  char name[32];
  temp_name(number, name);
  return var_get(name, 0);
}

// Only the variable goes; the slot is reclaimed by a later collection.
void temp_string_release(int number) {
  char name[32];
  temp_name(number, name);
  var_delete(name, 0);
}

// ---- Whole pool ----

void pool_clear() { std::memset(gs::live() + gs::kPool, 0xFF, gs::kPoolSize); }

uint8_t* pool_slot(int slot) {
  if (slot < 0 || slot >= kPoolSlots) return nullptr;
  return slot_bytes(slot);
}

// Also lifts a suspension still in force.
void strpool_reset() {
  S = State{};
  pool_clear();
}

}  // namespace core
