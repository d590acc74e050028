// What the graphics fuzz targets share: the input read as bytes, integers
// (small mostly, any sometimes) and names, and pages filled with a
// reproducible pattern.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "graphics/page.h"

struct FuzzBytes {
  const uint8_t* p;
  size_t n;
  bool empty() const { return n == 0; }
  uint8_t u8() {
    if (!n) return 0;
    n--;
    return *p++;
  }
  int32_t i32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= uint32_t(u8()) << (8 * i);
    return int32_t(v);
  }
  // Small values mostly, any value sometimes.
  int num(int lo, int hi) {
    const uint8_t k = u8();
    if (k >= 250) return i32();
    return lo + k % (hi - lo + 1);
  }
  std::string name() {
    std::string s;
    const int len = u8() % 64 == 63 ? 400 : u8() % 40;
    for (int i = 0; i < len; i++) s += char(u8() | 1);
    return s;
  }
};

// Every byte of a page from a linear congruential sequence.
inline void fuzz_fill_page(int page, uint32_t seed) {
  gfx::VideoBuffer* vb = gfx::page_buffer(page);
  for (int y = 0; y < vb->height; y++)
    for (int i = 0; i < vb->stride; i++) {
      seed = seed * 1103515245u + 12345u;
      gfx::vb_row(vb, y)[i] = uint8_t(seed >> 16);
    }
}
