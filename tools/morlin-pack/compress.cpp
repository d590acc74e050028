// Escape-byte LZ77 compression: greedy matching over hash chains of 3-byte
// prefixes inside the 255-byte window the format allows.
#include "compress.h"

#include <cstring>

namespace {

// Turns a block of bytes into a container with a header. container_pack checks the size against
// the kind, picks an escape byte, compresses, and falls back to the plain bytes when that saves
// nothing. escape_lz_compress walks the input once, choosing a literal or a back reference at each
// position. The compressor and the header must get the same escape byte, or the payload could not
// be read back.
constexpr size_t kWindow = 255;
// The length byte holds length - 3, so 255 + 3 is the longest match.
constexpr size_t kMaxLen = 258;
constexpr size_t kHashSize = 1 << 14;

// Keeps 14 bits, so different prefixes can share a chain; the matcher compares the real bytes.
uint32_t hash3(const uint8_t* p) { return (uint32_t(p[0]) << 10 ^ uint32_t(p[1]) << 5 ^ p[2]) & (kHashSize - 1); }

void put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = uint8_t(x);
  v[at + 1] = uint8_t(x >> 8);
}

}  // namespace

uint8_t escape_pick(const uint8_t* data, size_t n) {
  size_t count[256] = {};
  for (size_t i = 0; i < n; ++i) ++count[data[i]];
  int best = 0xFF;
  // Going down with a strict comparison lets the highest byte win a tie; empty input gives 0xFF.
  for (int b = 0xFF; b >= 0; --b)
    if (count[b] < count[best]) best = b;
  return uint8_t(best);
}

std::vector<uint8_t> escape_lz_compress(const uint8_t* data, size_t n, uint8_t esc) {
  std::vector<uint8_t> out;
  out.reserve(n / 2 + 16);
  std::vector<int64_t> head(kHashSize, -1), prev(n, -1);
  auto insert = [&](size_t pos) {
    // The last two positions have no 3-byte prefix to hash.
    if (pos + 3 > n) return;
    uint32_t h = hash3(data + pos);
    prev[pos] = head[h];
    head[h] = int64_t(pos);
  };
  size_t pos = 0;
  while (pos < n) {
    size_t best_len = 0, best_dist = 0;
    if (pos + 3 <= n) {
      size_t limit = n - pos < kMaxLen ? n - pos : kMaxLen;
      // Chains run from the nearest position backwards, so the first one outside the window ends
      // the search. A match may run into the bytes it produces: ten equal bytes become one
      // literal, then distance 1 and length 9, stored as esc, 1, 6.
      for (int64_t c = head[hash3(data + pos)]; c >= 0 && pos - size_t(c) <= kWindow; c = prev[size_t(c)]) {
        size_t len = 0;
        while (len < limit && data[size_t(c) + len] == data[pos + len]) ++len;
        if (len > best_len) {
          best_len = len;
          best_dist = pos - size_t(c);
          if (len == limit) break;
        }
      }
    }
    // A reference costs 3 bytes; three literals cost more only when they hold the escape byte.
    size_t literal_cost = 0;
    for (size_t k = 0; k < best_len && k < 3; ++k) literal_cost += data[pos + k] == esc ? 2 : 1;
    if (best_len >= 4 || (best_len == 3 && literal_cost > 3)) {
      out.push_back(esc);
      out.push_back(uint8_t(best_dist));
      out.push_back(uint8_t(best_len - 3));
      // Every position covered by the match is entered, so later matches can start inside it.
      for (size_t k = 0; k < best_len; ++k) insert(pos + k);
      pos += best_len;
    } else {
      out.push_back(data[pos]);
      if (data[pos] == esc) out.push_back(0);
      insert(pos);
      ++pos;
    }
  }
  return out;
}

bool container_pack(const uint8_t* data, size_t n, int kind, bool store, std::vector<uint8_t>* out,
                    std::string* error) {
  if (kind < 1 || kind > 3) {
    *error = "container kind must be 1, 2 or 3";
    return false;
  }
  if (kind != 3 && n > 0xFFFF) {
    *error = "kind " + std::to_string(kind) + " holds at most 65535 bytes (this file has " + std::to_string(n) +
             "); use kind 3";
    return false;
  }
  if (n > 0xFFFFFFFFu) {
    *error = "file too large for a container";
    return false;
  }
  uint8_t esc = escape_pick(data, n);
  std::vector<uint8_t> payload;
  bool compressed = false;
  if (!store) {
    payload = escape_lz_compress(data, n, esc);
    compressed = payload.size() < n;
  }
  // Also taken for empty input, as 0 is not smaller than 0.
  if (!compressed) payload.assign(data, data + n);
  size_t header = kind == 1 ? 30 : kind == 2 ? 10 : 18;
  if (kind == 2 && payload.size() > 0xFFFF) {
    *error = "kind 2 payload larger than 65535 bytes; use kind 3";
    return false;
  }
  std::vector<uint8_t> v(header, 0);
  switch (kind) {
    case 1:
      std::memcpy(v.data(), "CPX One-Pass SD     ", 20);
      put16(v, 24, uint32_t(n));
      v[28] = compressed;
      v[29] = esc;
      break;
    case 2:
      std::memcpy(v.data(), "CX\0\0", 4);
      put16(v, 4, uint32_t(n));
      put16(v, 6, uint32_t(payload.size()));
      v[8] = compressed;
      v[9] = esc;
      break;
    default:
      std::memcpy(v.data(), "32bCPX\0\0", 8);
      // The size is split into low and high halves: 70000 (0x11170) is stored as 0x1170, then 1.
      put16(v, 8, uint32_t(n));
      put16(v, 10, uint32_t(n >> 16));
      v[16] = compressed;
      v[17] = esc;
      break;
  }
  v.insert(v.end(), payload.begin(), payload.end());
  *out = std::move(v);
  return true;
}
