// Escape-byte LZ77 compressor and container headers (see container_pack.h).
#include "common/container_pack.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace pack {

namespace {

// Packs bytes into one of three container formats and unpacks them again. pack_container runs
// lz_compress, falls back to a stored copy when that saves nothing, then writes a zero-filled
// header with the size, the compressed flag and the escape byte ahead of the payload.
// unpack_container picks the header by its magic and reverses the steps. The two sides share
// header offsets and the three-byte copy code only by convention, so a change to one needs the
// same change in the other.
constexpr int kMaxDistance = 255;
constexpr int kMinMatch = 3;
// The length is stored minus 3 in one byte, so 255 + 3 = 258 is the longest copy that can be
// written.
constexpr int kMaxMatch = 258;
constexpr int kHashBits = 14;

// Reads three bytes, so the caller must have them available. Keeps the top 14 bits of the product
// as an index into head. Collisions cost time only, because candidates are compared byte by byte.
uint32_t hash3(const uint8_t* p) {
  return ((uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) * 2654435761u) >> (32 - kHashBits);
}

// Overwrites in place: the buffer must already reach at + 1.
void put_u16le(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = uint8_t(v);
  out[at + 1] = uint8_t(v >> 8);
}

void put_u32le(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

uint32_t get_u16le(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t get_u32le(const uint8_t* p) { return get_u16le(p) | get_u16le(p + 2) << 16; }

}  // namespace

int container_kind_from_name(const std::string& name) {
  std::string n = name;
  for (char& c : n) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (n == "cpx") return CONTAINER_CPX;
  if (n == "cx") return CONTAINER_CX;
  if (n == "32bc") return CONTAINER_32BC;
  return 0;
}

// The comparison is strict, so among equally rare bytes the lowest value becomes the escape byte.
// Empty input gives escape 0 and an empty stream.
std::vector<uint8_t> lz_compress(const uint8_t* data, size_t size, uint8_t* escape_out) {
  size_t freq[256] = {};
  for (size_t i = 0; i < size; ++i) ++freq[data[i]];
  int escape = 0;
  for (int c = 1; c < 256; ++c)
    if (freq[c] < freq[escape]) escape = c;
  *escape_out = uint8_t(escape);

  // Hash chains over the last 255 bytes: head per hash, previous position per byte.
  std::vector<int32_t> head(size_t(1) << kHashBits, -1);
  std::vector<int32_t> prev(size, -1);
  // Puts pos at the head of its hash chain and links it to the previous head, so chains run from
  // newest to oldest. The last two positions have no three bytes to hash and are left out.
  auto insert = [&](size_t pos) {
    if (pos + kMinMatch > size) return;
    uint32_t h = hash3(data + pos);
    prev[pos] = head[h];
    head[h] = int32_t(pos);
  };

  std::vector<uint8_t> out;
  out.reserve(size + size / 8 + 16);
  size_t i = 0;
  while (i < size) {
    int best_len = 0, best_dist = 0;
    if (i + kMinMatch <= size) {
      size_t limit = std::min<size_t>(kMaxMatch, size - i);
      // Distances grow along the chain, so the first candidate beyond 255 ends the search.
      // Position i is inserted only after its own search, which keeps the distance from being 0,
      // the code for an escaped literal.
      for (int32_t cand = head[hash3(data + i)]; cand >= 0 && i - size_t(cand) <= size_t(kMaxDistance);
           cand = prev[size_t(cand)]) {
        size_t len = 0;
        // Byte by byte, as the expander copies: overlapping matches repeat.
        while (len < limit && data[size_t(cand) + len] == data[i + len]) ++len;
        // Being strict, this keeps the nearest of several equally long matches.
        if (int(len) > best_len) {
          best_len = int(len);
          best_dist = int(i - size_t(cand));
          if (len == limit) break;
        }
      }
    }
    // A copy costs three bytes: take it when it saves space (three literal
    // bytes that contain an escape byte cost more than three).
    int literal_cost = 0;
    for (int k = 0; k < best_len && k < 3; ++k) literal_cost += data[i + k] == escape ? 2 : 1;
    // With escape byte E, the match "E 5 5" costs 2 + 1 + 1 = 4 bytes as literals and 3 as a copy,
    // so it is copied. "5 5 5" costs 3 either way and stays literal.
    if (best_len > 3 || (best_len == 3 && literal_cost > 3)) {
      out.push_back(uint8_t(escape));
      out.push_back(uint8_t(best_dist));
      out.push_back(uint8_t(best_len - kMinMatch));
      // Every position inside the copy is indexed too, so later matches can start in the middle of
      // it.
      for (int k = 0; k < best_len; ++k) insert(i + size_t(k));
      i += size_t(best_len);
    } else {
      out.push_back(data[i]);
      if (data[i] == escape) out.push_back(0);
      insert(i);
      ++i;
    }
  }
  return out;
}

bool pack_container(int kind, const uint8_t* data, size_t size, std::vector<uint8_t>* out,
                    std::string* error) {
  uint8_t escape = 0;
  std::vector<uint8_t> payload = lz_compress(data, size, &escape);
  uint8_t compressed = 1;
  // Equal size counts as no gain. The header still carries the escape byte, which the expander
  // does not use when the flag is 0.
  if (payload.size() >= size) {
    payload.assign(data, data + size);
    compressed = 0;
  }
  // Cleared before the size checks, so each failure below returns with an empty output.
  out->clear();
  size_t header = 0;
  switch (kind) {
    case CONTAINER_CPX:
      if (size > 0xFFFF) {
        *error = "image of " + std::to_string(size) + " bytes is too large for a cpx container (65535 at most)";
        return false;
      }
      header = 30;
      out->assign(header, 0);
      std::memcpy(out->data(), "CPX One-Pass SD     ", 20);
      put_u16le(*out, 24, uint32_t(size));
      (*out)[28] = compressed;
      (*out)[29] = escape;
      break;
    case CONTAINER_CX:
      if (size > 0xFFFF || payload.size() > 0xFFFF) {
        *error = "image of " + std::to_string(size) + " bytes is too large for a cx container (65535 at most)";
        return false;
      }
      header = 10;
      out->assign(header, 0);
      // Only the two letters are copied. The zero bytes that complete the four-byte magic come
      // from the assign above.
      std::memcpy(out->data(), "CX", 2);
      put_u16le(*out, 4, uint32_t(size));
      put_u16le(*out, 6, uint32_t(payload.size()));
      (*out)[8] = compressed;
      (*out)[9] = escape;
      break;
    case CONTAINER_32BC:
      if (size > 0xFFFFFFFFu) {
        *error = "image too large for a 32bc container";
        return false;
      }
      header = 18;
      out->assign(header, 0);
      std::memcpy(out->data(), "32bCPX", 6);
      put_u32le(*out, 8, uint32_t(size));
      (*out)[16] = compressed;
      (*out)[17] = escape;
      break;
    default:
      *error = "unknown container kind";
      return false;
  }
  out->insert(out->end(), payload.begin(), payload.end());
  return true;
}

// Needs only enough bytes for the magic, so it can name a kind for data that unpack_container
// rejects as shorter than the header.
int container_magic(const uint8_t* b, size_t size) {
  if (size >= 8 && std::memcmp(b, "32bCPX\0\0", 8) == 0) return CONTAINER_32BC;
  if (size >= 4 && std::memcmp(b, "CX\0\0", 4) == 0) return CONTAINER_CX;
  if (size >= 20 && std::memcmp(b, "CPX One-Pass SD     ", 20) == 0) return CONTAINER_CPX;
  return 0;
}

// An unknown or shortened header leaves *out untouched. Later failures can leave it empty or
// partly filled, so the caller must not use it after false.
bool unpack_container(const uint8_t* b, size_t size, std::vector<uint8_t>* out) {
  size_t expanded = 0, start = 0;
  uint8_t flag = 0, escape = 0;
  if (size >= 18 && std::memcmp(b, "32bCPX\0\0", 8) == 0) {
    expanded = get_u32le(b + 8);
    flag = b[16];
    escape = b[17];
    start = 18;
  } else if (size >= 10 && std::memcmp(b, "CX\0\0", 4) == 0) {
    expanded = get_u16le(b + 4);
    flag = b[8];
    escape = b[9];
    start = 10;
  } else if (size >= 30 && std::memcmp(b, "CPX One-Pass SD     ", 20) == 0) {
    expanded = get_u16le(b + 24);
    flag = b[28];
    escape = b[29];
    start = 30;
  } else {
    return false;
  }
  out->clear();
  // Bounds the size read from the header to 1 GiB before memory is reserved for it.
  if (expanded > (size_t(1) << 30)) return false;
  out->reserve(expanded);
  size_t i = start;
  if (flag == 0) {
    if (size - start < expanded) return false;
    out->assign(b + start, b + start + expanded);
    return true;
  }
  // Stops as soon as the declared size is reached. Input bytes after that point are ignored.
  while (out->size() < expanded) {
    if (i >= size) return false;
    uint8_t c = b[i++];
    if (c != escape) {
      out->push_back(c);
      continue;
    }
    if (i >= size) return false;
    uint8_t d = b[i++];
    if (d == 0) {
      out->push_back(escape);
      continue;
    }
    if (i >= size) return false;
    size_t len = size_t(b[i++]) + 3;
    // Checked before copying: the source must lie within the output so far and the copy must not
    // pass the declared size.
    if (d > out->size() || out->size() + len > expanded) return false;
    size_t from = out->size() - d;
    for (size_t k = 0; k < len; ++k) {
      // Reading one byte at a time lets a copy use bytes it has just written. With "ab" in the
      // output, distance 2 and length 5 append "ababa".
      uint8_t byte = (*out)[from + k];
      out->push_back(byte);
    }
  }
  return true;
}

}  // namespace pack
