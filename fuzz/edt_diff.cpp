// EDT_DIFF: the diff record of the header, decoding and the overlay on a base
// picture of another size.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "graphics/edt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Make most inputs carry the diff record so the fuzzer works past the magic.
  std::vector<uint8_t> f(data, data + size);
  if (f.size() >= gfx::EDT_HEADER_SIZE + gfx::EDT_DIFF_EXTRA) {
    std::memcpy(f.data(), gfx::EDT_MAGIC, 10);
    f[22] = uint8_t(gfx::EDT_DIFF_EXTRA);
    f[23] = f[24] = f[25] = 0;
    std::memcpy(f.data() + gfx::EDT_HEADER_SIZE, gfx::EDT_DIFF_TAG, 10);
  }
  gfx::PictureInfo info;
  if (!edt_probe(f.data(), f.size(), &info)) return 0;
  if (info.diff_base.size() > 64) __builtin_trap();
  if (int64_t(info.width) * info.height > (int64_t(1) << 22)) return 0;
  gfx::DecodedImage diff;
  if (!edt_decode(f.data(), f.size(), &diff)) return 0;
  gfx::DecodedImage base;
  base.width = (diff.width % 37) + 1;
  base.height = (diff.height % 23) + 1;
  base.stride = (3 * base.width + 3) & ~3;
  base.pixels.assign(size_t(base.stride) * base.height, 0x55);
  base.valid = int64_t(base.width) * base.height;
  edt_apply_diff(&base, diff, info.diff_key);
  return 0;
}
