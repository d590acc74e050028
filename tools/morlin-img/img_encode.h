// Picture encoders for title authors (and the tests): ED8 with an exact
// palette (bit-stream or CX-container coding), EDT with the copy and
// predicted-pixel codes, EDT_DIFF against a base picture, companion multiply
// files from an alpha channel; PNG reading and writing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/picture.h"

namespace imgenc {

// A picture as RGBA, 4 bytes per pixel, rows without padding. When the
// source was a palette PNG, 'indices' and 'palette' keep its own palette.
struct Rgba {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  std::vector<uint8_t> indices;        // palette PNG only: width * height
  std::vector<uint8_t> palette;        // palette PNG only: 3 bytes (r, g, b) per entry
};

bool png_read(const std::string& path, Rgba* out, std::string* err);
// Writes RGBA (alpha kept only when some pixel is not opaque).
bool png_write(const std::string& path, const Rgba& img, std::string* err);

// ---- ED8 ----
// 8-bit picture: width * height indices, palette of n entries (r, g, b).
struct Indexed {
  int width = 0, height = 0;
  std::vector<uint8_t> indices;
  std::vector<uint8_t> palette;        // 3 bytes (r, g, b) per entry, at most 256 entries
  int transparent = -1;                // index drawn as transparent, or -1
};
// Exact palette of an RGBA picture. alpha_index: pixels with alpha < 128 get
// one extra index, the transparent one. false when there are too many colours.
bool to_indexed(const Rgba& img, bool alpha_index, Indexed* out, std::string* err);
// A palette of at most 256 colours for any opaque picture (the exact one when
// it has no more; else median cut). Flat: each pixel takes the nearest colour;
// dithered: Floyd-Steinberg error diffusion spreads what the palette misses.
enum class Quantise { Flat, Dithered };
void quantise(const Rgba& img, Quantise how, Indexed* out);
enum class Ed8Coding { BitStream, Containers };
std::vector<uint8_t> ed8_encode(const Indexed& img, Ed8Coding coding = Ed8Coding::BitStream);
// Companion multiply file: level 255 - alpha per pixel (0 = opaque, 255 = transparent).
std::vector<uint8_t> multiply_encode(const Rgba& img);
// Packs bytes as CX containers (escape-byte LZ77), one after another.
std::vector<uint8_t> cx_pack(const uint8_t* data, size_t size);

// ---- EDT ----
// bgr: width * height pixels of 3 bytes (blue, green, red), no padding.
std::vector<uint8_t> edt_encode(const uint8_t* bgr, int width, int height,
                                const uint8_t* extra = nullptr, size_t extra_size = 0);
// Stores only the pixels that differ from base (same size); the rest become
// the key colour. base_name: the base file's name part without extension.
std::vector<uint8_t> edt_diff_encode(const uint8_t* bgr, const uint8_t* base_bgr, int width, int height,
                                     const std::string& base_name, std::string* err);
std::vector<uint8_t> rgba_to_bgr(const Rgba& img);

// JPEG through libjpeg (alpha dropped; grey keeps the green channel).
struct JpegOptions { bool progressive = false; bool grey = false; int quality = 92; };
std::vector<uint8_t> jpeg_encode(const Rgba& img, JpegOptions options = {});

// A decoded picture (engine layout) as RGBA; the ED8 transparent index becomes alpha 0.
Rgba decoded_to_rgba(const gfx::DecodedImage& img);

}  // namespace imgenc
