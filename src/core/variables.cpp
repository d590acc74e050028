// Script variables: name routing, the dense tables in the game-state block
// and the system-variable table, each with an open-addressing hash index.
#include "core/variables.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/bind.h"
#include "core/gamestate.h"
#include "core/interp.h"
#include "platform/textconv.h"
#include "services/messages.h"

namespace core {

namespace {

// The slot counts must be powers of two, because init_table turns them into a mask of count - 1.
// They also exceed the entry counts, so an empty slot remains to end a probe.
constexpr int kGlobalSlots = 4096;   // twice the entries: load factor <= 0.5
constexpr int kSysSlots = 4096;
constexpr int kLocalSlots = 128;

// One dense table of 32-byte entries and its index. A slot holds
// (hash >> 16) << 16 | (entry + 1); 0 is an empty slot.
struct Table {
  // Borrowed memory: the game-state block, the attached system table or the internal one.
  uint8_t* base;
  uint32_t* slots;
  int cap;
  // Entries 0 to count - 1 are in use without gaps. A new entry goes to position count, and a
  // deletion moves the last entry into the hole.
  int count;
  uint32_t mask;
};

// Each access picks a Table here through route, hashes the name with make_key and probes with
// find. The entry bytes are the real data; the slot arrays are derived from them and can be
// rebuilt at will.
struct State {
  bool ready;
  Table globals;
  Table sys;
  Table locals[kLocalDepths];
  uint32_t global_slots[kGlobalSlots];
  uint32_t sys_slots[kSysSlots];
  uint32_t local_slots[kLocalDepths][kLocalSlots];
  uint8_t sys_internal[kSysvarTableSize];
  uint8_t* sys_external;   // attached by the system data module, or null
  // Bumped by rebuild and sysvars_attach but not by remove_at, so the holder of an entry pointer
  // must also check that the entry still carries its name.
  uint32_t epoch;          // bumped when entry pointers handed out may be stale
};

State S;

// Resolved variable operands by code address (see var_read_operand). Every
// hit is checked against the table entry, so stale slots are harmless.
constexpr int kOperandSlots = 1024;
struct OperandSlot {
  const uint8_t* at;
  int32_t idx;
  int32_t len;
};
OperandSlot g_operands[kOperandSlots];

// Name hashed over at most 27 bytes; len is the key length used for matching.
struct Key {
  const char* s;
  int len;
  uint32_t h;
};

// FNV-1a, stopped after 27 bytes. A longer name therefore hashes like its stored, cut form, and
// rehashing an entry gives the hash it was inserted with.
inline Key make_key(const char* name) {
  uint32_t h = 2166136261u;
  int n = 0;
  while (n < kVarNameSize - 1 && name[n]) {
    h = (h ^ uint8_t(name[n])) * 16777619u;
    ++n;
  }
  return Key{name, n, h};
}

inline uint8_t* entry_at(const Table& t, int i) { return t.base + size_t(i) * kVarEntrySize; }

// Names are short: an inline byte loop beats a library call.
inline bool same_name(const uint8_t* e, const char* name, int len) {
  for (int i = 0; i < len; ++i)
    if (e[i] != uint8_t(name[i])) return false;
  // The stored name must end here too, otherwise the key "ab" would match an entry "abc".
  return e[len] == 0;
}

inline bool entry_matches(const uint8_t* e, const Key& k) { return same_name(e, k.s, k.len); }

// A slot keeps only the upper 16 bits of the hash, while the home position comes from the low
// bits, so the hash has to be recomputed from the name.
uint32_t entry_hash(const uint8_t* e) { return make_key(reinterpret_cast<const char*>(e)).h; }

// Does no duplicate check; the caller has already probed for the name. With mask 127, hash
// 0x1234007F and idx 5, probing starts at slot 127, wraps to 0 if that is taken, and stores
// 0x12340006.
void slot_insert(Table& t, uint32_t h, int idx) {
  uint32_t i = h & t.mask;
  while (t.slots[i]) i = (i + 1) & t.mask;
  t.slots[i] = (h & 0xFFFF0000u) | uint32_t(idx + 1);
}

// Position of the slot naming entry idx (whose hash is h), or -1.
int slot_of(const Table& t, uint32_t h, int idx) {
  // n ends the search after one full round, even if no slot is empty.
  for (uint32_t i = h & t.mask, n = 0; n <= t.mask; i = (i + 1) & t.mask, ++n) {
    uint32_t s = t.slots[i];
    if (!s) return -1;
    if (int(s & 0xFFFF) == idx + 1) return int(i);
  }
  return -1;
}

// Backward-shift deletion keeps every probe chain unbroken.
void slot_remove(Table& t, uint32_t pos) {
  uint32_t i = pos;
  t.slots[i] = 0;
  for (uint32_t j = (i + 1) & t.mask;; j = (j + 1) & t.mask) {
    uint32_t s = t.slots[j];
    if (!s) return;
    // Reads the name from the entry, so the entries must still be in place: remove_at calls this
    // before it moves or zeroes anything.
    uint32_t home = entry_hash(entry_at(t, int(s & 0xFFFF) - 1)) & t.mask;
    // The slot may fill the hole only if its home does not lie after the hole. With the hole at 5
    // and j at 7, a home of 5 gives 2 >= 2 and moves; a home of 6 gives 1 >= 2 and stays, since a
    // probe from 6 would miss it at 5.
    if (((j - home) & t.mask) >= ((j - i) & t.mask)) {
      t.slots[i] = s;
      t.slots[j] = 0;
      i = j;
    }
  }
}

void rebuild(Table& t) {
  ++S.epoch;
  std::memset(t.slots, 0, sizeof(uint32_t) * (t.mask + 1));
  int n = 0;
  // A loaded block may hold a hole: like a linear scan, stop at the first empty entry.
  while (n < t.cap && entry_at(t, n)[0]) ++n;
  t.count = n;
  for (int i = 0; i < n; ++i) {
    const uint8_t* e = entry_at(t, i);
    Key k = make_key(reinterpret_cast<const char*>(e));
    // Keep the first of duplicated names, as a scan would find it.
    bool dup = false;
    for (uint32_t p = k.h & t.mask; t.slots[p]; p = (p + 1) & t.mask) {
      uint32_t s = t.slots[p];
      if ((s >> 16) == (k.h >> 16) && entry_matches(entry_at(t, int(s & 0xFFFF) - 1), k)) {
        dup = true;
        break;
      }
    }
    // A duplicate still occupies its entry and counts in t.count, but no slot refers to it.
    // slot_of returns -1 for such an entry.
    if (!dup) slot_insert(t, k.h, i);
  }
}

void init_table(Table& t, uint8_t* base, uint32_t* slots, int cap, int nslots) {
  t.base = base;
  t.slots = slots;
  t.cap = cap;
  t.mask = uint32_t(nslots - 1);
  rebuild(t);
}

void ensure_ready() {
  if (S.ready) return;
  State& v = S;
  v.ready = true;
  init_table(v.globals, gs::live() + gs::kGlobals, v.global_slots, kGlobalEntries, kGlobalSlots);
  // An attached table takes precedence; the internal one serves until then.
  init_table(v.sys, v.sys_external ? v.sys_external : v.sys_internal, v.sys_slots, kSysvarEntries, kSysSlots);
  for (int d = 0; d < kLocalDepths; ++d)
    init_table(v.locals[d], gs::live() + gs::kLocals + size_t(d) * gs::kLocalTableSize, v.local_slots[d],
               kLocalEntries, kLocalSlots);
}

// The index can go stale when someone rewrites the block behind our back;
// the used prefix must end exactly at count.
inline bool index_consistent(const Table& t) {
  // Looks only at the two entries around the end of the used prefix. A zeroed table with count 10
  // fails because entry 9 is empty; a rewrite that leaves the same count passes, which is why the
  // reindex call is required.
  return (t.count == t.cap || entry_at(t, t.count)[0] == 0) && (t.count == 0 || entry_at(t, t.count - 1)[0] != 0);
}

// Entry index of the key, or -1. *pos receives the slot found (or the empty
// slot where the key would be inserted).
int find(Table& t, const Key& k, uint32_t* pos) {
  // The second pass runs only after a miss on an index that proved out of date.
  for (int attempt = 0; attempt < 2; ++attempt) {
    uint32_t tag = k.h >> 16;
    uint32_t i = k.h & t.mask;
    for (;;) {
      uint32_t s = t.slots[i];
      if (!s) break;
      if ((s >> 16) == tag) {
        int idx = int(s & 0xFFFF) - 1;
        // The tag is only 16 bits of the hash, so the name decides. The range check keeps a stale
        // slot from reaching past the used entries.
        if (idx < t.count && entry_matches(entry_at(t, idx), k)) {
          *pos = i;
          return idx;
        }
      }
      i = (i + 1) & t.mask;
    }
    // Checked on a miss only: a hit has already been confirmed by the name in the entry.
    if (index_consistent(t)) {
      *pos = i;
      return -1;
    }
    // Sets count to the first empty entry, so the check above holds on the next pass.
    rebuild(t);
  }
  *pos = 0;
  return -1;
}

// Fills the hole with the last entry: with count 5, deleting entry 1 copies entry 4 over it,
// zeroes entry 4 and sets count to 4. The order of entries is thus not kept. pos must be the slot
// that find returned for idx.
void remove_at(Table& t, int idx, uint32_t pos) {
  slot_remove(t, pos);
  int last = t.count - 1;
  if (idx != last) {
    uint8_t* src = entry_at(t, last);
    // Looked up after slot_remove, which may have shifted this slot to another position.
    int lp = slot_of(t, entry_hash(src), last);
    std::memcpy(entry_at(t, idx), src, kVarEntrySize);
    // Only the entry number changes; the name and its hash tag stay the same. An unindexed
    // duplicate has no slot to update.
    if (lp >= 0) t.slots[lp] = (t.slots[lp] & 0xFFFF0000u) | uint32_t(idx + 1);
  }
  // The empty first byte marks the new end of the used prefix, which rebuild and index_consistent
  // rely on.
  std::memset(entry_at(t, last), 0, kVarEntrySize);
  t.count = last;
}

enum class Route { kNone, kLocal, kEnd, kExt, kGlobal };

// The naming rules, first match wins.
inline Table* route(const char* name, int depth, Route* r) {
  ensure_ready();
  if (name[0] == '_') {
    if (depth < 0 || depth >= kLocalDepths) {
      *r = Route::kNone;
      return nullptr;
    }
    *r = Route::kLocal;
    return &S.locals[depth];
  }
  // Two character tests spare most names the string comparisons below.
  if (name[0] == '@' && name[1] == 'e') {
    if (std::strncmp(name, "@end_", 5) == 0) {
      *r = Route::kEnd;
      return &S.sys;
    }
    if (std::strncmp(name, "@ext_", 5) == 0) {
      *r = Route::kExt;
      return &S.sys;
    }
  }
  *r = Route::kGlobal;
  return &S.globals;
}

void report_name_too_long(const char* name) {
  char msg[512];
  char cut[128];
  // Limits the name to 127 bytes so that the message text around it still has room in msg.
  std::snprintf(cut, sizeof cut, "%s", name);
  std::snprintf(msg, sizeof msg,
                svc::msg(svc::Msg::variable_name_long), cut);
  report_script_error(msg);
}

void report_overflow() {
  report_script_error(svc::msg(svc::Msg::variable_table_full));
}

Table* table_by_kind(int which, int depth) {
  ensure_ready();
  if (which == 0) return &S.globals;
  if (which == 1) return &S.sys;
  if (which == 2 && depth >= 0 && depth < kLocalDepths) return &S.locals[depth];
  return nullptr;
}

uint16_t crc16_xmodem(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint16_t(p[i] << 8);
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
  }
  return crc;
}

}  // namespace

int32_t var_get(const char* name, int depth) {
  Route r;
  Table* t = route(name, depth, &r);
  if (!t) return 0;
  Key k = make_key(name);
  uint32_t pos;
  int idx = find(*t, k, &pos);
  // A missing variable and one set to 0 read the same, which is why var_set can delete on 0.
  return idx < 0 ? 0 : gs::rd32(entry_at(*t, idx) + kVarNameSize);
}

int32_t var_get_hinted(const char* name, int len, int depth, int* hint) {
  Route r;
  Table* t = route(name, depth, &r);
  if (!t) return 0;
  const int h = *hint;
  // The hint is only a guess: entries move on deletion, and the same name can sit elsewhere at
  // another depth. The name comparison settles it, and a wrong hint costs one normal lookup.
  if (h >= 0 && h < t->count) {
    const uint8_t* e = entry_at(*t, h);
    if (same_name(e, name, len)) return gs::rd32(e + kVarNameSize);
  }
  Key k = make_key(name);
  uint32_t pos;
  const int idx = find(*t, k, &pos);
  *hint = idx;
  return idx < 0 ? 0 : gs::rd32(entry_at(*t, idx) + kVarNameSize);
}

void var_set_hinted(const char* name, int len, int32_t value, int depth, int hint) {
  Route r;
  Table* t = route(name, depth, &r);
  if (!t) return;
  // Only a plain update of an existing entry skips the general path.
  if (value != 0 && r != Route::kEnd && hint >= 0 && hint < t->count) {
    uint8_t* e = entry_at(*t, hint);
    if (same_name(e, name, len)) {
      gs::wr32(e + kVarNameSize, value);
      return;
    }
  }
  var_set(name, value, depth);
}

int var_read_operand(const uint8_t* p, int avail, int depth, char name[kVarNameSize], int* len, int* hint,
                     int32_t* value) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  // Mixes higher address bits into the 1024 positions. Two addresses that share a position simply
  // replace each other.
  OperandSlot& slot = g_operands[(a ^ (a >> 10)) & (kOperandSlots - 1)];
  const char* s = reinterpret_cast<const char*>(p);
  // The length test keeps the read of the terminator within avail. The name bytes are compared
  // with the entry below, so code loaded later at the same address cannot return another
  // variable's value.
  if (slot.at == p && slot.len < avail && p[slot.len] == 0) {
    Route r;
    Table* t = route(s, depth, &r);
    if (t && slot.idx < t->count) {
      const uint8_t* e = entry_at(*t, slot.idx);
      if (same_name(e, s, slot.len)) {
        // Copies all 28 bytes, terminator included, since the entry's name was just matched.
        std::memcpy(name, e, kVarNameSize);
        *len = slot.len;
        *hint = slot.idx;
        *value = gs::rd32(e + kVarNameSize);
        return slot.len + 1;
      }
    }
  }
  const void* nul = std::memchr(p, 0, size_t(avail));
  if (!nul) return 0;
  const int full = int(static_cast<const uint8_t*>(nul) - p);
  const int n = full < kVarNameSize - 1 ? full : kVarNameSize - 1;
  std::memcpy(name, p, size_t(n));
  name[n] = 0;
  *len = n;
  int idx = -1;
  *value = var_get_hinted(name, n, depth, &idx);
  *hint = idx;
  // Cut names are not cached because a hit returns len + 1 as the bytes consumed. A 30-byte name
  // has n = 27 but must consume 31 bytes.
  if (idx >= 0 && full == n) slot = OperandSlot{p, idx, n};
  return full + 1;
}

uint8_t* var_entry(const char* name, int len, int depth) {
  Route r;
  Table* t = route(name, depth, &r);
  if (!t) return nullptr;
  Key k = make_key(name);
  k.len = len;
  uint32_t pos;
  const int idx = find(*t, k, &pos);
  return idx < 0 ? nullptr : entry_at(*t, idx);
}

uint32_t var_epoch() { return S.epoch; }

bool var_exists(const char* name, int depth) {
  Route r;
  Table* t = route(name, depth, &r);
  if (!t) return false;
  uint32_t pos;
  return find(*t, make_key(name), &pos) >= 0;
}

void var_set(const char* name, int32_t value, int depth) {
  // Only reports; the value is still stored under the first 27 bytes.
  if (std::strlen(name) >= size_t(kVarNameSize)) report_name_too_long(name);
  Route r;
  Table* t = route(name, depth, &r);
  // An empty name cannot be stored: its entry would read as an empty one.
  if (!t || !name[0]) return;
  Key k = make_key(name);
  uint32_t pos;
  int idx = find(*t, k, &pos);
  if (r == Route::kEnd) {
    // These variables never decrease.
    int32_t cur = idx < 0 ? 0 : gs::rd32(entry_at(*t, idx) + kVarNameSize);
    // With 3 stored, setting 1 or 0 keeps 3, so a zero does not delete it either. With nothing
    // stored, a negative value becomes 0 and creates no entry.
    if (cur > value) value = cur;
  }
  if (value == 0) {
    if (idx >= 0) remove_at(*t, idx, pos);
    return;
  }
  if (idx >= 0) {
    gs::wr32(entry_at(*t, idx) + kVarNameSize, value);
    return;
  }
  if (t->count >= t->cap) {
    report_overflow();
    return;
  }
  uint8_t* e = entry_at(*t, t->count);
  // Clears the name bytes after the terminator, so the saved bytes depend only on name and value.
  std::memset(e, 0, kVarEntrySize);
  std::memcpy(e, name, size_t(k.len));
  gs::wr32(e + kVarNameSize, value);
  // pos is the empty slot where find ended its probe; it is valid only because nothing has changed
  // the index since.
  t->slots[pos] = (k.h & 0xFFFF0000u) | uint32_t(t->count + 1);
  ++t->count;
}

void var_delete(const char* name, int depth) {
  Route r;
  Table* t = route(name, depth, &r);
  if (!t) return;
  uint32_t pos;
  int idx = find(*t, make_key(name), &pos);
  // Skips the rule of var_set, so this removes "@end_" variables as well.
  if (idx >= 0) remove_at(*t, idx, pos);
}

int32_t var_get_current(const char* name) { return var_get(name, gs::depth()); }
void var_set_current(const char* name, int32_t value) { var_set(name, value, gs::depth()); }

int var_string_value(const char* name, int depth, char* out, size_t cap) {
  return string_get(var_get(name, depth), out, cap);
}

void cg_flag_name(const char* name, char out[kVarNameSize]) {
  if (std::strncmp(name, "@end_cg_", 8) != 0) {
    size_t n = strnlen(name, kVarNameSize - 1);
    std::memcpy(out, name, n);
    out[n] = 0;
    return;
  }
  // The whole lowered name feeds the check value; only its head is kept.
  uint8_t low[256];
  size_t n = 0;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(name); *p && n < sizeof low; ++p) {
    uint8_t c = *p;
    // The second byte of a Shift-JIS character can fall in the range A to Z; copying the pair
    // untouched keeps the character intact.
    if (plat::sjis_lead(c) && p[1]) {
      low[n++] = c;
      if (n < sizeof low) low[n++] = *++p;
      continue;
    }
    low[n++] = (c >= 'A' && c <= 'Z') ? uint8_t(c - 'A' + 'a') : c;
  }
  uint16_t crc = crc16_xmodem(low, n);
  // 23 bytes, 4 hex digits and the NUL fill the 28 bytes exactly. Two long names with the same
  // head still differ as long as their check values do.
  size_t keep = n < 23 ? n : 23;
  std::memcpy(out, low, keep);
  std::snprintf(out + keep, size_t(kVarNameSize) - keep, "%04x", crc);
}

void var_clear_locals(int depth) {
  if (depth < 0 || depth >= kLocalDepths) return;
  ensure_ready();
  Table& t = S.locals[depth];
  // An empty table needs no rebuild, so the index is zeroed directly. The epoch stays unchanged;
  // an old entry pointer into this table now finds an empty name and fails the name check.
  std::memset(t.base, 0, gs::kLocalTableSize);
  std::memset(t.slots, 0, sizeof(uint32_t) * (t.mask + 1));
  t.count = 0;
}

void var_copy_locals(int from_depth, int to_depth) {
  if (from_depth < 0 || from_depth >= kLocalDepths || to_depth < 0 || to_depth >= kLocalDepths) return;
  if (from_depth == to_depth) return;
  ensure_ready();
  std::memcpy(S.locals[to_depth].base, S.locals[from_depth].base, gs::kLocalTableSize);
  // The slots still describe the old contents of the target. The rebuild also bumps the epoch,
  // which invalidates entry pointers into it.
  rebuild(S.locals[to_depth]);
}

void variables_clear_all() {
  ensure_ready();
  std::memset(gs::live() + gs::kGlobals, 0, gs::kGlobalsSize);
  std::memset(gs::live() + gs::kLocals, 0, gs::kLocalsSize);
  // Variables and pool go together: a handle left in a variable would refer to a freed slot.
  // System variables are not touched.
  pool_clear();
  variables_reindex();
}

void clear_script_variables() {
  variables_clear_all();
  std::memset(gs::live() + gs::kHistory, 0, gs::kHistorySize);
}

void variables_reindex() {
  // The first ensure_ready already builds every index from the current bytes.
  if (!S.ready) {
    ensure_ready();
    return;
  }
  rebuild(S.globals);
  rebuild(S.sys);
  for (Table& t : S.locals) rebuild(t);
}

void variables_reset() {
  S.sys_external = nullptr;
  std::memset(S.sys_internal, 0, sizeof S.sys_internal);
  // Forces ensure_ready to set every base pointer again. sys_external must be null by then, or the
  // attached table would be chosen.
  S.ready = false;
  ensure_ready();
  strpool_reset();
}

uint8_t* sysvars_bytes() {
  ensure_ready();
  return S.sys.base;
}

void sysvars_attach(uint8_t* table) {
  ensure_ready();
  ++S.epoch;
  // The table is used in place, not copied, so it must outlive its attachment.
  S.sys_external = table;
  S.sys.base = table ? table : S.sys_internal;
  rebuild(S.sys);
}

void sysvars_reindex() {
  ensure_ready();
  rebuild(S.sys);
}

void sysvars_clear() {
  ensure_ready();
  std::memset(S.sys.base, 0, kSysvarTableSize);
  rebuild(S.sys);
}

int var_table_count(int which, int depth) {
  Table* t = table_by_kind(which, depth);
  if (!t) return 0;
  // Brings count up to date when the table was zeroed or filled from outside since the last
  // access.
  if (!index_consistent(*t)) rebuild(*t);
  return t->count;
}

const uint8_t* var_table_entry(int which, int depth, int index) {
  Table* t = table_by_kind(which, depth);
  // The limit is the capacity, not count, so unused entries can be read as well.
  if (!t || index < 0 || index >= t->cap) return nullptr;
  return entry_at(*t, index);
}

// ---- Array opcodes ----

namespace {

void op_dim_set(int32_t array, int32_t index, int32_t value) {
  if (index < 0) {
    report_script_error(svc::msg(svc::Msg::dim_set_negative));
  }
  array_set(array, index, value);
}

// DIM_INIT: values up to the end mark -999999; elements 0..253 are set.
void op_dim_init() {
  int32_t array = fetch_int();
  for (int i = 0;; ++i) {
    int32_t before = current_pc();
    int32_t v = fetch_int();
    // An unchanged position means that fetch_int consumed nothing; without this test the loop
    // would not end.
    if (v == -999999 || unwinding() || current_pc() == before) break;
    // Further values are still fetched, so that execution continues after the end mark.
    if (i < 254) array_set(array, i, v);
  }
}

}  // namespace

void variables_register_opcodes() {
  bind<&op_dim_set>(Op::dim_set);
  // Bound raw because the number of operands varies: op_dim_init fetches them itself up to the end
  // mark.
  bind_raw(Op::DIM_INIT, op_dim_init);
}

}  // namespace core
