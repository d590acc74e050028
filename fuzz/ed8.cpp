// ED8 decoder (bit-stream and CX-container codings) on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "graphics/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gfx::DecodedImage img;
  gfx::PictureInfo info;
  // Huge pictures only cost time (the size limit itself is a unit test).
  if (ed8_probe(data, size, &info) && int64_t(info.width) * info.height > (int64_t(1) << 22)) return 0;
  if (ed8_decode(data, size, &img)) {
    // What is reported valid must lie inside the buffer.
    if (img.valid > int64_t(img.width) * img.height) __builtin_trap();
    if (img.pixels.size() != size_t(img.stride) * size_t(img.height)) __builtin_trap();
  }
  return 0;
}
