// ED8 decoder (bit-stream and CX-container codings) on arbitrary bytes. The
// decoder in use is also checked against the exact one, which wide pictures
// do not take: both must give the same indices and the same count.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/ed8.h"
#include "graphics/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gfx::DecodedImage img;
  gfx::PictureInfo info;
  // Huge pictures only cost time (the size limit itself is a unit test).
  if (ed8_probe(data, size, &info) && int64_t(info.width) * info.height > (int64_t(1) << 22)) return 0;
  if (!ed8_decode(data, size, &img)) return 0;
  // What is reported valid must lie inside the buffer.
  if (img.valid > int64_t(img.width) * img.height) __builtin_trap();
  if (img.pixels.size() != size_t(img.stride) * size_t(img.height)) __builtin_trap();

  size_t start = gfx::ED8_HEADER_SIZE + 3 * size_t(int16_t(gfx::rd16(data + 18))) + gfx::rd16(data + 20);
  if (start > size) return 0;
  size_t packed = gfx::rd32(data + 22);
  if (packed > size - start) packed = size - start;
  std::vector<uint8_t> exact(size_t(img.width) * img.height);
  std::string why;
  int64_t n = gfx::ed8_unpack_exact(data + start, packed, img.width, img.height, gfx::rd16(data + 10), exact.data(), &why);
  if (n != img.valid) __builtin_trap();
  for (int64_t i = 0; i < n; i++)
    if (img.pixels[size_t(i / img.width) * img.stride + size_t(i % img.width)] != exact[size_t(i)]) __builtin_trap();
  return 0;
}
