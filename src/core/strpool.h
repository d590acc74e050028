// The string and array pool: 128 slots of 64 bytes in the game-state block,
// referred to by handles 0x7FFF0000 + slot. A slot is free (first byte 0xFF),
// a string (up to 63 bytes and a NUL) or one block of an array (a 4-byte tag
// "DIM" / "Ds0".."DsT" and 15 int32 elements). A mark-and-sweep collector frees
// the slots that no global or live local variable refers to.
#pragma once

#include <cstddef>
#include <cstdint>

namespace core {

constexpr int32_t kPoolHandleBase = 0x7FFF0000;
constexpr int kPoolSlots = 128;
constexpr int kPoolSlotSize = 64;
constexpr int kPoolStringMax = 63;        // bytes kept of a string
constexpr int kArrayBlockElements = 15;
constexpr int kArrayMaxBlocks = 31;       // "DIM" + "Ds0".."DsT": 465 elements

inline bool is_pool_handle(int32_t v) { return v >= kPoolHandleBase && v <= kPoolHandleBase + kPoolSlots - 1; }

// ---- Strings (Shift-JIS bytes) ----
// Runs the collector, takes the lowest free slot and copies at most 63 bytes.
// No free slot: reports and overwrites slot 0.
int32_t string_alloc(const char* text);
int32_t string_alloc_n(const char* text, size_t len);
// Copies the string of a handle into buf (at most cap - 1 bytes and a NUL) and
// returns its length. A value outside the pool gives ""; a non-zero one is
// reported ("文字列の代わりの変数パラメータの失格です！").
int string_get(int32_t handle, char* buf, size_t cap);
// The slot's string in place, "" for a value outside the pool (no report).
// Valid until the next allocation; always NUL-terminated within the slot.
const char* string_peek(int32_t handle);
// Built-in string_length: a handle outside the pool counts as slot 0.
int string_length(int32_t handle);

// ---- Arrays ----
int32_t array_alloc(int n);
int32_t array_get(int32_t handle, int index);          // -1 on a bad id or index
void array_set(int32_t handle, int index, int32_t value);

// ---- Collector ----
void collect_garbage();
void collector_suspend();
void collector_resume();
bool collector_suspended();

// ---- Temporary strings handed to script callbacks ----
// Keeps the string alive in a global "@@@tmp@@@%04d"; returns the number.
int temp_string_register(const char* text);
int32_t temp_string_handle(int number);
void temp_string_release(int number);

// ---- Whole pool ----
void pool_clear();          // every slot free (0xFF fill)
uint8_t* pool_slot(int slot);  // raw slot bytes, slot 0..127 (tests, SHOW_VARIABLE)
void strpool_reset();       // pool cleared, collector resumed (tests start fresh)

}  // namespace core
