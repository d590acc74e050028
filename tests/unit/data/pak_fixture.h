// Small archive writer and temporary title folder for the data tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "data/pakdir.h"

namespace pakfix {

using Files = std::vector<std::pair<std::string, std::string>>;  // member name, contents

// Stores x at byte offset at, lowest byte first: 0x12345678 becomes 78 56 34 12. The write is in
// place and unchecked, so v must already reach at + 4 bytes.
inline void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

// Builds an archive; members are sorted the way the layout needs unless keep_order.
inline std::vector<uint8_t> build(res::PakLayout layout, Files files, bool keep_order = false) {
  if (!keep_order) {
    if (layout == res::PAK_KEYED) {
      std::sort(files.begin(), files.end(), [](auto& a, auto& b) {
        uint32_t ka = 0, kb = 0;
        res::pak_name_key(a.first.c_str(), &ka);
        res::pak_name_key(b.first.c_str(), &kb);
        return ka < kb;
      });
    } else if (layout == res::PAK_AC) {
      std::sort(files.begin(), files.end(),
                [](auto& a, auto& b) { return res::pak_name_compare(a.first.c_str(), b.first.c_str(), 28) < 0; });
    } else if (layout == res::PAK_AD) {
      // Only 25 name bytes are stored in this layout, so names that agree that far compare equal
      // here. The check of the full name then decides their order, which lets a search tell them
      // apart.
      std::sort(files.begin(), files.end(), [](auto& a, auto& b) {
        char na[26] = {}, nb[26] = {};
        std::memcpy(na, a.first.data(), std::min<size_t>(a.first.size(), 25));
        std::memcpy(nb, b.first.data(), std::min<size_t>(b.first.size(), 25));
        int c = res::pak_name_compare(na, nb, 26);
        return c != 0 ? c < 0 : res::pak_name_check(a.first.c_str()) < res::pak_name_check(b.first.c_str());
      });
    }
  }
  // One entry more than there are members: the end entry. No entry holds a size, so the end of the
  // last member can be known only from the offset there.
  size_t n = files.size() + 1, hs = pak_header_size(layout), es = pak_entry_size(layout);
  std::vector<uint8_t> out(hs + es * n, 0);
  if (layout == res::PAK_PLAIN) { out[0] = uint8_t(n); out[1] = uint8_t(n >> 8); }
  if (layout == res::PAK_KEYED) { out[1] = 0x40; out[2] = uint8_t(n); out[3] = uint8_t(n >> 8); }
  if (layout == res::PAK_AC || layout == res::PAK_AD) {
    out[0] = 'A';
    out[1] = layout == res::PAK_AC ? 'C' : 'D';
    put32(out, 12, uint32_t(n));
  }
  for (size_t i = 0; i < n; ++i) {
    size_t e = hs + es * i;
    // Taken before the contents are appended, so it counts from the start of the archive. With
    // three members in the AC layout the first offset is 16 + 4 * 32 = 144.
    uint32_t off = uint32_t(out.size());
    bool end = i + 1 == n;
    const std::string name = end ? std::string() : files[i].first;
    switch (layout) {
      case res::PAK_PLAIN:
        if (!end) res::pak_fixed_name(name.c_str(), &out[e]);
        put32(out, e + 12, off);
        break;
      case res::PAK_KEYED: {
        // The end entry takes the largest possible key, which keeps the keys in ascending order
        // through the last entry.
        uint32_t k = 0xFFFFFFFF;
        if (!end) res::pak_name_key(name.c_str(), &k);
        put32(out, e, k);
        put32(out, e + 4, off);
        break;
      }
      case res::PAK_AC:
        // At most 27 of the 28 name bytes are written; the last stays zero from the initial fill
        // and ends the name.
        std::memcpy(&out[e], name.data(), std::min<size_t>(name.size(), 27));
        put32(out, e + 28, off);
        break;
      case res::PAK_AD:
        std::memcpy(&out[e], name.data(), std::min<size_t>(name.size(), 25));
        if (!end) {
          // The check covers the whole name, including what was cut from the stored 25 bytes, and
          // goes in low byte first. The end entry keeps zeros.
          uint16_t c = res::pak_name_check(name.c_str());
          out[e + 26] = uint8_t(c);
          out[e + 27] = uint8_t(c >> 8);
        }
        put32(out, e + 28, off);
        break;
      default: break;
    }
    // Growing the vector can move its storage, which is why entries are reached through the index
    // e and not through a kept pointer.
    if (!end) out.insert(out.end(), files[i].second.begin(), files[i].second.end());
  }
  return out;
}

inline void write_file(const std::filesystem::path& p, const std::string& data) {
  // A bare name such as MORLIN.PAK has an empty parent, so there is no folder to create.
  if (!p.parent_path().empty()) std::filesystem::create_directories(p.parent_path());
  // The temporary stream closes at the end of this statement, so the data can be read back as soon
  // as the call returns.
  std::ofstream(p, std::ios::binary) << data;
}
inline void write_file(const std::filesystem::path& p, const std::vector<uint8_t>& data) {
  write_file(p, std::string(data.begin(), data.end()));
}

// A fresh temporary folder that is the current directory for the test.
class TempTitle {
 public:
  TempTitle() {
    static int seq = 0;
    // The random number separates test processes that run at once, and seq separates folders made
    // within one process.
    dir_ = std::filesystem::temp_directory_path() /
           ("morlin_data_" + std::to_string(std::random_device{}()) + "_" + std::to_string(seq++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  ~TempTitle() {
    // Step out of the folder before deleting it. The error_code form of remove_all reports a
    // failure without throwing from the destructor.
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_, old_;
};

}  // namespace pakfix
