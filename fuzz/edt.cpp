// EDT decoder (predictive bit stream and literal stream) on arbitrary bytes.
// The decoder in use is also checked against the exact one, which wide
// pictures do not take: both must give the same pixels and the same count.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/edt.h"
#include "graphics/picture.h"

namespace {
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gfx::PictureInfo info;
  // Huge pictures only cost time (the size limit itself is a unit test).
  if (edt_probe(data, size, &info) && int64_t(info.width) * info.height > (int64_t(1) << 22)) return 0;
  gfx::DecodedImage img;
  if (!edt_decode(data, size, &img)) return 0;
  if (img.valid > int64_t(img.width) * img.height) __builtin_trap();
  if (img.pixels.size() != size_t(img.stride) * size_t(img.height)) __builtin_trap();

  uint64_t e = le32(data + 22), b = le32(data + 26), l = le32(data + 30);
  uint64_t avail = size - gfx::EDT_HEADER_SIZE;
  if (e > avail) return 0;
  avail -= e;
  if (b > avail) b = avail;
  if (l > avail - b) l = avail - b;
  const uint8_t* bits = data + gfx::EDT_HEADER_SIZE + e;
  std::vector<uint8_t> exact(size_t(img.width) * img.height * 3);
  std::string why;
  int64_t n = gfx::edt_unpack_exact(bits, size_t(b), bits + b, size_t(l), img.width, img.height, exact.data(), &why);
  if (n != img.valid) __builtin_trap();
  for (int64_t i = 0; i < n; i++) {
    const uint8_t* p = img.pixels.data() + size_t(i / img.width) * img.stride + size_t(i % img.width) * 3;
    if (std::memcmp(p, &exact[size_t(i) * 3], 3) != 0) __builtin_trap();
  }
  return 0;
}
