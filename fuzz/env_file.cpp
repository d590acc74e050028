// Fuzz target: environment-file text into the settings table, then lookups.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "data/env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  res::env_load_bytes(reinterpret_cast<const char*>(data), size, true);
  // The overlay path keeps earlier entries.
  res::env_load_bytes(reinterpret_cast<const char*>(data), size / 2, false);
  char buf[16];
  for (const char* key : {"TITLEBAR", "SCREEN_WIDTH", "A", "", "LOADSAVE"}) {
    res::env_string(key, buf, sizeof buf);
    res::env_string_default(key, buf, 1, "x");
    res::env_int_default(key, 0);
  }
  return 0;
}
