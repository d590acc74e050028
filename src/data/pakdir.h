// Archive directories: the four layouts (plain, keyed, AC, AD), their name
// forms, checks and lookups over a directory held in memory. Pure code with no
// file access, shared by the data-source table and the morlin-pack tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace res {

enum PakLayout : int { PAK_NONE = 0, PAK_PLAIN = 1, PAK_KEYED = 2, PAK_AC = 3, PAK_AD = 4 };

// Limits of the member names of each layout.
constexpr size_t kPakBaseMax = 8;      // plain and keyed: 8.3 names
constexpr size_t kPakExtMax = 3;
constexpr size_t kPakAcNameMax = 27;   // AC: name field of 28 bytes
constexpr size_t kPakAdNameMax = 25;   // AD: name field of 26 bytes, longer names told apart by the check
constexpr size_t kPakAdFullMax = 63;   // AD: bytes of the full name that enter the check

struct PakDir {
  PakLayout layout = PAK_NONE;
  uint16_t count = 0;                  // entries including the end entry
  std::vector<uint8_t> entries;        // count entries in the layout's own form
  bool fold_upper = false;             // AC/AD: the names are sorted with upper-case folding
};

// Layout from the first two bytes of an archive (PAK_NONE when fewer than 2).
PakLayout pak_layout(const uint8_t* head, size_t size);
size_t pak_header_size(PakLayout layout);
size_t pak_entry_size(PakLayout layout);
// Entry count read from the header (needs pak_header_size bytes).
uint32_t pak_header_count(PakLayout layout, const uint8_t* head);

// Checks a directory read from the start of an archive of file_size bytes.
// bytes must hold the header and all entries. A damaged directory (too many
// entries for the file, offsets past its end or going backwards, entries out
// of order) is refused with the reason in *why.
bool pak_dir_parse(const uint8_t* bytes, size_t size, uint64_t file_size, PakDir* out, std::string* why);
// Finds a member by requested name (folders are dropped); false when absent.
bool pak_dir_lookup(const PakDir& dir, const char* name, uint32_t* offset, uint32_t* size);

// Member i (0..count-2): stored name (empty for keyed), offset, size, key or check.
struct PakMember {
  std::string name;
  uint32_t offset = 0;
  uint32_t size = 0;
  uint32_t key = 0;                    // keyed: the key; AD: the name check
};
PakMember pak_dir_member(const PakDir& dir, int index);

// ---- Name forms, shared with the archive builder ----
// The last component of a requested name (after the last '\\', '/' or ':').
std::string pak_base_component(const char* name);
// Plain layout: "NAME    EXT\0" (12 bytes); false when the base or extension is too long.
bool pak_fixed_name(const char* name, uint8_t out[12]);
// Keyed layout: the key of a name; false when the name does not fit 8.3.
bool pak_name_key(const char* name, uint32_t* key);
// The 32-byte table the keyed layout mixes in (a permutation of 0..31).
const uint8_t* pak_key_table();
// CRC-16/XMODEM of the name with single-byte characters upper-cased (at most 63 bytes).
uint16_t pak_name_check(const char* name);
// Case-insensitive comparison that keeps double-byte Shift-JIS characters
// whole; compares at most n bytes. fold_upper picks the case folding.
int pak_name_compare(const char* a, const char* b, size_t n, bool fold_upper = false);

}  // namespace res
