// The fuzz input read as the choices of a generated scenario: bytes, 32-bit
// numbers, and numbers that are mostly small (any number now and then), for
// the targets that write scripts from their input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzin {

struct Bytes {
  const uint8_t* p;
  size_t n;
  bool empty() const { return n == 0; }
  uint8_t u8() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  int32_t i32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(u8()) << (8 * i);
    return int32_t(v);
  }
  // Small numbers mostly, any number sometimes, as a parenthesised operand.
  std::string num(int lo, int hi) {
    const uint8_t k = u8();
    if (k >= 250) return "(" + std::to_string(i32()) + ")";
    return "(" + std::to_string(lo + k % (hi - lo + 1)) + ")";
  }
};

}  // namespace fuzzin
