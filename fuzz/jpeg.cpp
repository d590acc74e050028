// The JPEG path: header read for size queries, then decoding with a row limit
// (rows below the target are not decoded) and in full.
#include <cstddef>
#include <cstdint>

#include "graphics/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gfx::PictureInfo info;
  if (!jpeg_probe(data, size, &info)) return 0;
  // Huge frames cost time without finding anything new.
  if (int64_t(info.width) * info.height > (int64_t(1) << 22)) return 0;
  gfx::DecodedImage img;
  if (jpeg_decode(data, size, &img, 1 + int(size % 64))) {
    if (img.valid > int64_t(img.width) * img.height) __builtin_trap();
  }
  jpeg_decode(data, size, &img);
  return 0;
}
