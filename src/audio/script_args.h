// What the sound opcodes share of their script operands: sound file names
// as scripts write them (Shift-JIS, '\' between folders), and the lists
// that end with a terminator value (the BGM and speaker tables, device
// lists, CD track lengths).
//
// Names are handled byte-wise without ever splitting a double-byte
// character: a '\' (0x5C) can be the second byte of one, a '.' cannot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace audio {

// Offset of the '.' that starts the extension of the name's last component,
// or std::string::npos when it has none.
size_t name_extension_at(const char* name_sjis);
// The name with its extension replaced by ext ("ogg": "BGM\A.WAV" -> "BGM\A.ogg"),
// or ext added when it has none.
std::string name_with_extension(const char* name_sjis, const char* ext);
std::string name_without_extension(const char* name_sjis);
// Copies at most cap - 1 bytes and a NUL, never ending inside a double-byte character.
void name_copy(char* out, size_t cap, const char* in);

// Reads integer operands up to and including `end` (or until max_read were
// read); the first `cap` values before the terminator are kept in out.
// Returns how many were kept.
int fetch_int_list(int32_t* out, int cap, int max_read, int32_t end);

// One (string, int) pair of a pair list; the list ends at the pair whose
// integer is the terminator, which is kept as well.
struct NamePair {
  char name[64];
  int32_t value;
};
// Reads pairs up to and including the terminator pair; the first `cap`
// pairs (the terminator among them when it fits) are kept in out. Returns
// how many were kept.
int fetch_pair_list(NamePair* out, int cap, int32_t end);

}  // namespace audio
