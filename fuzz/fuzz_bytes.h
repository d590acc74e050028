// The fuzz input read as a stream of small values: every read takes bytes
// from the front, and an exhausted input reads as zeros.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

struct Bytes {
  const uint8_t* p;
  size_t n;
  uint8_t u8() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  int s8() { return int(int8_t(u8())); }
  int u16() { return u8() | u8() << 8; }
};

}  // namespace fuzz
