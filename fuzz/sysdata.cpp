// Fuzz target: system data file bytes, then the names and variables read from them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/engine.h"
#include "core/variables.h"
#include "persist/sysdata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Short inputs become a full-size file with the magic, so the table is reached.
  static uint8_t file[persist::sysdata::kSize];
  const uint8_t* bytes = data;
  size_t n = size;
  if (size < persist::sysdata::kSize) {
    std::memset(file, 0, sizeof file);
    std::memcpy(file, persist::sysdata::kMagicText, 8);
    std::memcpy(file + 8, data, size);
    bytes = file;
    n = sizeof file;
  }
  app::engine_reset_for_tests();
  if (persist::system_data_accept(bytes, n)) {
    core::sysvars_attach(persist::system_vars());
    core::var_get("@ext_a", 0);
    core::var_set("@end_b", 5, 0);
    core::var_set("@ext_c", 0, 0);
    if (std::strlen(reinterpret_cast<char*>(persist::system_data() + persist::sysdata::kFamily)) >= persist::sysdata::kNameSize) __builtin_trap();
    core::sysvars_attach(nullptr);
  }
  return 0;
}
