// ED8 pictures (8-bit indexed; SAL files and companion multiply files share
// the format): header, the bit-stream coding, the CX-container coding, the
// transparent index and the palette tail. Also the LSB-first bit reader that
// the EDT decoder shares.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/picture.h"

namespace gfx {

constexpr size_t ED8_HEADER_SIZE = 26;
constexpr int ED8_CODING_BITSTREAM = 256;
extern const uint8_t ED8_MAGIC[10];   // ".8Bit" 0x8D 0x5D 0x8C 0xCB 0

inline uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t rd32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// Bits come from consecutive 32-bit little-endian words, bit 0 upward. A
// partial last word gives the bits of the bytes present. Reading past the end
// sets 'overrun' and yields zeros; decoders check it once per step.
struct BitReader {
  const uint8_t* p;
  const uint8_t* end;
  uint64_t buf = 0;
  int n = 0;
  bool overrun = false;

  BitReader(const uint8_t* data, size_t size) : p(data), end(data + size) {}

  void refill() {
    if (p + 4 <= end) {
      buf |= uint64_t(rd32(p)) << n;
      p += 4;
      n += 32;
    } else if (p < end) {
      // Only the bytes that are there count: bits past them are an overrun.
      uint32_t w = 0;
      int i = 0;
      for (; p < end; i++) w |= uint32_t(*p++) << (8 * i);
      buf |= uint64_t(w) << n;
      n += 8 * i;
    }
  }
  // k <= 32 bits available, or overrun.
  bool ensure(int k) {
    if (n >= k) return true;
    refill();
    if (n >= k) return true;
    overrun = true;
    return false;
  }
  int read_bit() {
    if (!ensure(1)) return 0;
    int b = int(buf & 1);
    buf >>= 1;
    n--;
    return b;
  }
  // Raw k bits, first bit in bit 0 (1 <= k <= 32).
  uint32_t read_raw(int k) {
    if (!ensure(k)) return 0;
    uint32_t v = uint32_t(buf & ((uint64_t(1) << k) - 1));
    buf >>= k;
    n -= k;
    return v;
  }
  // k bits, first bit read is the most significant bit of the result.
  uint32_t read_bits(int k) { return bit_reverse(read_raw(k)) >> (32 - k); }
  // k ones, a zero, then k bits: 0 for k = 0, else 2^k - 1 + bits.
  uint32_t read_gamma() {
    int k = 0;
    for (;;) {
      if (!ensure(1)) return 0;
      if (n > 0 && (~buf & ((n >= 64) ? ~uint64_t(0) : ((uint64_t(1) << n) - 1))) != 0) {
        int ones = __builtin_ctzll(~buf);
        k += ones;
        buf >>= ones + 1;
        n -= ones + 1;
        break;
      }
      // All available bits are ones: consume them and keep counting.
      k += n;
      buf = 0;
      n = 0;
      if (k > 32) { overrun = true; return 0; }
    }
    if (k == 0) return 0;
    if (k > 31) { overrun = true; return 0; }
    return ((uint32_t(1) << k) - 1) + read_bits(k);
  }
  static uint32_t bit_reverse(uint32_t v) {
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    return __builtin_bswap32(v);
  }
};

// Unpacks the width * height indices of an ED8 (no row padding) into out;
// returns the number of indices produced (less than width * height when the
// data ends early or is damaged; *why says why).
int64_t ed8_unpack(const uint8_t* data, size_t size, int width, int height, int coding,
                   uint8_t* out, std::string* why);

}  // namespace gfx
