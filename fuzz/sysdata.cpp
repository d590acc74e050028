// Fuzz target: system data file bytes, then the names and variables read from them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/variables.h"
#include "persist/sysdata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Short inputs become a full-size file with the magic, so the table is reached.
  static uint8_t file[sysdata::kSize];
  const uint8_t* bytes = data;
  size_t n = size;
  if (size < sysdata::kSize) {
    std::memset(file, 0, sizeof file);
    std::memcpy(file, sysdata::kMagicText, 8);
    std::memcpy(file + 8, data, size);
    bytes = file;
    n = sizeof file;
  }
  sysdata_reset();
  if (system_data_accept(bytes, n)) {
    sysvars_attach(system_vars());
    var_get("@ext_a", 0);
    var_set("@end_b", 5, 0);
    var_set("@ext_c", 0, 0);
    if (std::strlen(reinterpret_cast<char*>(system_data() + sysdata::kFamily)) >= sysdata::kNameSize) __builtin_trap();
    sysvars_attach(nullptr);
  }
  return 0;
}
