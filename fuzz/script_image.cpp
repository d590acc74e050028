// Script images from the fuzz input: loaded into the cache (as a plain image
// or inside a compressed container) and run for a bounded number of opcodes.
// The first byte picks the resident flag and whether a second copy of the
// input is installed as "init" (for file jumps and callbacks).
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/callbacks.h"
#include "core/interp.h"
#include "core/script_cache.h"
#include "core/strpool.h"
#include "core/variables.h"
#include "core/gamestate.h"

namespace {

bool answer_ok(const char*) { return true; }
bool no_exit(int) { return true; }

// Any other name a jump forms gets the same bytes (never the disk).
const uint8_t* g_data;
size_t g_size;
bool read_input(const char*, std::string* bytes) {
  bytes->assign(reinterpret_cast<const char*>(g_data), g_size);
  return true;
}

bool setup() {
  core::core_register_opcodes();
  core::variables_register_opcodes();
  core::interp_build_dispatch();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = setup();
  (void)ready;
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  core::gs::clear_live();
  core::clear_script_cache();
  core::interp_reset();
  core::callbacks_reset();
  core::strpool_reset();
  core::variables_reset();
  core::set_debug_switch(flags & 4);
  core::interp_hooks().error_box = answer_ok;
  core::interp_hooks().exit_intercept = no_exit;
  g_data = data + 1;
  g_size = size - 1;
  core::set_script_reader(read_input);
  core::interp_set_step_limit(4000);
  core::script_cache_install("x.hgo", data + 1, size - 1, flags & 1);
  if (flags & 2) core::script_cache_install("init.hgo", data + 1, size - 1, true);
  core::run_script_file("x", flags & 1);
  if (!core::interp_stopped()) core::call_callback_if_exists("$cb_init", 1, {1, 2, 3});
  core::collector_resume();
  return 0;
}
