// ED8 pictures (8-bit indexed; SAL files and companion multiply files share
// the format): header, the bit-stream coding, the CX-container coding, the
// transparent index, the palette tail and its expansion to 24-bit. Also the
// LSB-first bit readers (plain and buffered) and the SSSE3 region marks that
// the EDT decoder shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The same bits read through a 64-bit buffer that a refill tops up to at
// least 56 bits with one unaligned load; the last 8 bytes are loaded byte by
// byte, with zeros past the end. Bits consumed past the real end are detected
// once per step.
struct FastBits {
  FastBits(const uint8_t* data, size_t size) : start(data), next(data), end(data + size), total_bits(uint64_t(size) * 8) {}
  const uint8_t* start;
  const uint8_t* next;   // where the next load starts (runs up to 16 bytes past the end, only compared there)
  const uint8_t* end;
  uint64_t buf = 0;
  uint32_t cnt = 0;      // valid bits in buf
  uint64_t total_bits;
  uint64_t bit_pos() const { return uint64_t(next - start) * 8 - cnt; }
  void refill() {
    uint64_t v = 0;
    if (end - next >= 8) [[likely]] {
      std::memcpy(&v, next, 8);
    } else {
      for (ptrdiff_t i = 0; i < end - next; i++) v |= uint64_t(next[i]) << (8 * i);
    }
    buf |= v << cnt;
    next += (63 - cnt) >> 3;
    cnt |= 56;
  }
  void skip(uint32_t k) { buf >>= k; cnt -= k; }
  bool overrun() const { return bit_pos() > total_bits; }
  // Gamma code of any length (up to 31 ones and 31 bits).
  uint32_t gamma(bool* bad) {
    int k = 0;
    for (;;) {
      refill();
      int ones = __builtin_ctzll(~buf | (uint64_t(1) << 56));   // 56 bits at a time
      if (ones < 56) {
        k += ones;
        skip(uint32_t(ones + 1));
        break;
      }
      k += 56;
      skip(56);
      if (k > 31 || overrun()) { *bad = true; return 0; }
    }
    if (k == 0) return 0;
    if (k > 31 || overrun()) { *bad = true; return 0; }
    refill();
    uint32_t v = uint32_t(buf & ((uint64_t(1) << k) - 1));
    skip(uint32_t(k));
    return ((uint32_t(1) << k) - 1) + (BitReader::bit_reverse(v) >> (32 - k));
  }
};

#if defined(__x86_64__) || defined(__i386__)
// The vector decoders are built for SSSE3 (a byte shuffle) between these two
// marks and run only where the processor has it. No template may be
// instantiated between them, so no code shared with the rest of the program
// is built for SSSE3.
#if defined(__clang__)
#define MORLIN_SSSE3_BEGIN _Pragma("clang attribute push(__attribute__((target(\"ssse3\"))), apply_to = function)")
#define MORLIN_SSSE3_END _Pragma("clang attribute pop")
#else
#define MORLIN_SSSE3_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"ssse3\")")
#define MORLIN_SSSE3_END _Pragma("GCC pop_options")
#endif
#endif

// Unpacks the width * height indices of an ED8 (no row padding) into out;
// returns the number of indices produced (less than width * height when the
// data ends early or is damaged; *why says why). The bit-stream coding of
// pictures at least ED8_FAST_MIN_WIDTH wide is decoded with table lookups
// and 16-byte moves where the processor has them; ed8_unpack_exact reads one
// field at a time. Both give the same indices and the same count.
int64_t ed8_unpack(const uint8_t* data, size_t size, int width, int height, int coding,
                   uint8_t* out, std::string* why);
int64_t ed8_unpack_exact(const uint8_t* data, size_t size, int width, int height, int coding,
                         uint8_t* out, std::string* why);
constexpr int ED8_FAST_MIN_WIDTH = 32;

// n indices to n pixels of blue, green, red through a 256-entry BGR0
// palette. Indices equal to 'transparent' (when it is 0..255) leave their
// pixel as it is. Writes only the 3 * n bytes at dst.
void ed8_expand_bgr(const uint8_t* idx, int n, const uint8_t* palette, int transparent, uint8_t* dst);

}  // namespace gfx
