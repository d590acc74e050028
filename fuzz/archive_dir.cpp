// Fuzz target: archive directories of every layout. The first byte picks a
// layout signature so that each layout's checks and lookups are reached; the
// rest is the archive.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "data/pakdir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> b(data + 1, data + size);
  if (b.size() >= 2) {
    switch (data[0] & 3) {
      case 1: b[0] = 0x00; b[1] = 0x40; break;
      case 2: b[0] = 'A'; b[1] = 'C'; break;
      case 3: b[0] = 'A'; b[1] = 'D'; break;
      default: break;
    }
  }
  res::PakDir dir;
  std::string why;
  // The file may be longer than the bytes given (offsets are checked against it).
  uint64_t file_size = b.size() + (data[0] >> 2) * 1000u;
  if (!pak_dir_parse(b.data(), b.size(), file_size, &dir, &why)) return 0;
  uint32_t off, len;
  for (const char* name : {"START.HGO", "a", "abcdefghijklmnopqrstuvwxyz_long_name.ed8", "\x82\xa0.ed8", ""})
    pak_dir_lookup(dir, name, &off, &len);
  for (int i = 0; i + 1 < int(dir.count); ++i) {
    res::PakMember m = pak_dir_member(dir, i);
    if (m.offset > file_size || uint64_t(m.offset) + m.size > file_size) __builtin_trap();
    if (!m.name.empty()) pak_dir_lookup(dir, m.name.c_str(), &off, &len);
  }
  return 0;
}
