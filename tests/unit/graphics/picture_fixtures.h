// Small generated pictures for the decoder and loader tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>


#include <cstdlib>

#include "graphics/picture.h"
#include "img_encode.h"

namespace picfix {

enum Pattern { FLAT, GRADIENT, NOISE, STRIPES, BLOCKS };
// Every pattern, for tests that go round them.
inline constexpr Pattern kPatterns[] = {NOISE, GRADIENT, BLOCKS, STRIPES, FLAT};

// RGBA picture; colours limits the palette (for ED8 fixtures).
inline imgenc::Rgba make(int w, int h, Pattern p, int colours = 1 << 24, uint32_t seed = 1) {
  imgenc::Rgba img;
  img.width = w;
  img.height = h;
  img.rgba.resize(size_t(w) * h * 4);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      uint32_t c = 0;
      switch (p) {
        case FLAT: c = 0x336699; break;
        case GRADIENT: c = uint32_t((x * 255 / (w > 1 ? w - 1 : 1)) | ((y * 255 / (h > 1 ? h - 1 : 1)) << 8) | (((x + y) & 0xFF) << 16)); break;
        case NOISE: c = rng(); break;
        case STRIPES: c = ((x / 3 + y) % 4) * 0x3F2A17u; break;
        case BLOCKS: c = uint32_t(((x / 5) * 7 + (y / 4) * 13) * 0x010203u); break;
      }
      if (colours < (1 << 24)) c = (c % uint32_t(colours)) * 0x050301u;
      uint8_t* d = &img.rgba[(size_t(y) * w + x) * 4];
      d[0] = uint8_t(c);
      d[1] = uint8_t(c >> 8);
      d[2] = uint8_t(c >> 16);
      d[3] = 255;
    }
  }
  return img;
}

// Pixel (x, y) of a decoded image as r, g, b.
inline void rgb_at(const gfx::DecodedImage& img, int x, int y, uint8_t out[3]) {
  const uint8_t* row = img.pixels.data() + size_t(y) * img.stride;
  const uint8_t* p = img.is_8bit ? img.palette + 4 * row[x] : row + 3 * x;
  out[0] = p[2];
  out[1] = p[1];
  out[2] = p[0];
}

// Number of pixels whose colour differs (more than tolerance per channel).
inline int64_t differing(const gfx::DecodedImage& img, const imgenc::Rgba& ref, int tolerance = 0) {
  int64_t bad = 0;
  for (int y = 0; y < ref.height; y++)
    for (int x = 0; x < ref.width; x++) {
      uint8_t c[3];
      rgb_at(img, x, y, c);
      const uint8_t* r = &ref.rgba[(size_t(y) * ref.width + x) * 4];
      for (int k = 0; k < 3; k++)
        if (std::abs(int(c[k]) - int(r[k])) > tolerance) { bad++; break; }
    }
  return bad;
}

inline std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

struct JpegOptions { bool progressive = false, grey = false; int quality = 95; };

inline std::vector<uint8_t> make_jpeg(const imgenc::Rgba& img, JpegOptions o) {
  return imgenc::jpeg_encode(img, {o.progressive, o.grey, o.quality});
}

}  // namespace picfix
