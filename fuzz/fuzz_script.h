// What the fuzz targets that run script images share: the test seams that
// answer every error report OK, turn a script's ending of the program into a
// stop of the script, and serve every script a jump or a reset names from
// the fuzz input instead of the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/interp.h"

struct FuzzScript {
  static inline const uint8_t* image = nullptr;
  static inline size_t size = 0;
  static bool answer_ok(const char*) { return true; }
  static bool no_exit(int) { return true; }
  static bool read(const char*, std::string* bytes) {
    bytes->assign(reinterpret_cast<const char*>(image), size);
    return true;
  }
};

// Installs the seams; every script named from now on is these bytes.
inline void fuzz_script_seams(const uint8_t* image, size_t size) {
  FuzzScript::image = image;
  FuzzScript::size = size;
  core::test_seams().error_box = FuzzScript::answer_ok;
  core::test_seams().exit_intercept = FuzzScript::no_exit;
  core::test_seams().script_reader = FuzzScript::read;
}
