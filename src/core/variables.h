// Script variables: the 20 local tables (one per call depth) and the global
// table inside the game-state block, the system-variable table of "@end_" and
// "@ext_" names (which the system data file carries), and the naming rules
// that route a name to its table. Every table is a dense array of 32-byte
// entries (name char[28], value int32 LE) kept byte-exact for saves; a hash
// index beside each table makes lookups O(1).
//
// Whoever rewrites the game-state block wholesale (snapshot restore, load,
// clear_live) must call variables_reindex() afterwards. Zeroing a table is
// also detected at the next access, but calling reindex is the contract.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/strpool.h"

namespace core {

constexpr int kVarNameSize = 28;          // 27 bytes and a NUL
constexpr int kVarEntrySize = 32;
constexpr int kLocalEntries = 64;         // per depth
constexpr int kLocalDepths = 20;
constexpr int kGlobalEntries = 2048;
constexpr int kSysvarEntries = 2048;
constexpr size_t kSysvarTableSize = size_t(kSysvarEntries) * kVarEntrySize;  // 65,536

// ---- Access by name ----
// Names of 28 bytes or more are treated by their first 27 bytes (var_set
// reports them first). Depths outside 0..19 read 0 and store nothing.
int32_t var_get(const char* name, int depth);
void var_set(const char* name, int32_t value, int depth);   // 0 deletes
void var_delete(const char* name, int depth);
// The same in the current call depth (the top frame's depth).
int32_t var_get_current(const char* name);
void var_set_current(const char* name, int32_t value);
// True when the variable exists (has a non-zero value).
bool var_exists(const char* name, int depth);

// Fast paths for the evaluator. name is NUL-terminated with len bytes (at
// most 27); *hint is an entry index remembered by the caller (-1 = none),
// checked against the table before use and updated by the read.
int32_t var_get_hinted(const char* name, int len, int depth, int* hint);
void var_set_hinted(const char* name, int len, int32_t value, int depth, int hint);

// Entry pointers for the evaluator's compiled expressions: the live entry of
// a variable (nullptr when it does not exist). A pointer stays usable while
// var_epoch() is unchanged and the entry still holds the name (a moved or
// deleted entry no longer does); locals also depend on the depth.
uint8_t* var_entry(const char* name, int len, int depth);
uint32_t var_epoch();

// The evaluator's variable operand read in place: p points at the name's
// bytes in the code block (NUL-terminated within avail bytes). Fills the
// entry name (cut to 27 bytes), its length, the lookup hint and the value,
// and returns the bytes consumed (name and NUL), or 0 when the name is not
// terminated within avail. Repeated reads of the same code address are
// served from a small cache of resolved entries.
int var_read_operand(const uint8_t* p, int avail, int depth, char name[kVarNameSize], int* len, int* hint,
                     int32_t* value);

// The string value of a variable (fetch_string's 0x01 0x20 rule): a string
// handle gives its text, anything else "" (a non-zero non-handle is reported).
// Returns the length stored in out (at most cap - 1 bytes and a NUL).
int var_string_value(const char* name, int depth, char* out, size_t cap);

// Rewrites an "@end_cg_" picture-flag name: one-byte characters to lower
// case, cut to 23 bytes, then the CRC-16/XMODEM of the lowered whole name as
// "%04x". Other names are copied (cut to 27 bytes). out has 28 bytes.
void cg_flag_name(const char* name, char out[kVarNameSize]);

// ---- Clearing ----
void var_clear_locals(int depth);         // the depth's 64 entries zeroed
// The local table of one depth copied over another's (menu bodies run one
// depth up with the locals of the function that contains the menu).
void var_copy_locals(int from_depth, int to_depth);
// Globals and the 20 local tables zeroed, every pool slot freed (the script
// variable part of clear_script_variables; the message history is not here).
void variables_clear_all();
// CLEAR_VARIABLES and the start of every run: the above, and the message
// history of the game state zeroed.
void clear_script_variables();
// Rebuilds the hash indexes from the tables in the game-state block.
void variables_reindex();
// Fresh module state for tests: indexes rebuilt, system variables emptied and
// back on the internal table, the pool collector resumed.
void variables_reset();

// ---- System variables ("@end_", "@ext_") ----
// The 2048-entry table (65,536 bytes, the layout of the system data file at
// offset 8). It lives in this module until sysvars_attach points it elsewhere.
uint8_t* sysvars_bytes();
// Hook for the system data module: use the given 65,536-byte table as the
// system-variable table from now on (nullptr: back to the internal table).
// The contents are taken as they are; the index is rebuilt.
void sysvars_attach(uint8_t* table);
// Call after writing into sysvars_bytes() from outside (file load).
void sysvars_reindex();
void sysvars_clear();                     // empty table (CLEAR_ALL_DATA)

// ---- Raw table access (diagnostics, tests) ----
// Number of used entries and the entry bytes of a table: which = 0 globals,
// 1 system variables, 2 locals of the given depth.
int var_table_count(int which, int depth);
const uint8_t* var_table_entry(int which, int depth, int index);

// Binds the opcodes of this module (dim_set 0x1022, DIM_INIT 0x1023).
void variables_register_opcodes();

}  // namespace core
