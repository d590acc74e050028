// RGB pictures read from PNG files (screenshots, golden pictures): shared by
// the end-to-end tests and the unit tests that compare drawings with stored
// pictures. Header-only.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace e2e {

// ---- Pictures ----------------------------------------------------------------------------

// An RGB picture: 3 bytes per pixel (red, green, blue), rows top-down, no padding.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;

  // 0xRRGGBB of a pixel (0 outside the picture).
  uint32_t pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
};

// Reads a PNG file into RGB pixels (any PNG colour type is converted). False when it cannot be read.
inline bool read_png(const std::string& path, Image* out) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = PNG_FORMAT_RGB;
  out->width = int(img.width);
  out->height = int(img.height);
  out->rgb.assign(PNG_IMAGE_SIZE(img), 0);
  if (!png_image_finish_read(&img, nullptr, out->rgb.data(), 0, nullptr)) {
    png_image_free(&img);
    return false;
  }
  return true;
}

}  // namespace e2e
