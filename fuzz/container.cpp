// Fuzz target: compressed containers of the three kinds expanded into a
// bounded destination.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  res::container_kind(data, size);
  uint32_t n = res::container_size(data, size);
  res::container_cx_payload(data, size);
  if (n > (1u << 20)) n = 1u << 20;  // the destination the caller chose
  std::vector<uint8_t> dest(n);
  int64_t got = res::container_expand(dest.data(), dest.size(), data, size);
  if (got > int64_t(dest.size())) __builtin_trap();
  return 0;
}
