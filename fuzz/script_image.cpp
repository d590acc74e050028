// Script images from the fuzz input: loaded into the cache (as a plain image
// or inside a compressed container) and run for a bounded number of opcodes.
// The first byte picks the resident flag and whether a second copy of the
// input is installed as "init" (for file jumps and callbacks).
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/engine.h"
#include "core/bind.h"
#include "core/builtins.h"
#include "core/callbacks.h"
#include "core/gamestate.h"
#include "core/interp.h"
#include "core/script_cache.h"
#include "core/strpool.h"
#include "core/variables.h"
#include "fuzz_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  app::engine_reset_for_tests();
  // The interpreter's own opcodes only: the features above it (pages with
  // any size a damaged image asks for, say) have their own targets.
  core::bind_reset();
  core::core_register_opcodes();
  core::builtins_register_opcodes();
  core::callbacks_register_opcodes();
  core::variables_register_opcodes();
  core::interp_build_dispatch();
  core::set_debug_switch(flags & 4);
  // Any other name a jump forms gets the same bytes (never the disk).
  fuzz_script_seams(data + 1, size - 1);
  core::interp_set_step_limit(4000);
  core::script_cache_install("x.hgo", data + 1, size - 1, flags & 1);
  if (flags & 2) core::script_cache_install("init.hgo", data + 1, size - 1, true);
  core::run_script_file("x", flags & 1);
  if (!core::interp_stopped()) core::call_callback_if_exists("$cb_init", 1, {1, 2, 3});
  core::collector_resume();
  return 0;
}
