// Save files and the save/load operations (see saveload.h). Saving, loading
// and the command state are not built yet; the load-game run of the
// interpreter's runner is.
#include "persist/saveload.h"

#include <cstring>

#include "audio/music.h"
#include "core/callbacks.h"
#include "core/gamestate.h"
#include "core/interp.h"
#include "core/script_cache.h"
#include "core/strpool.h"
#include "core/upcalls.h"
#include "core/variables.h"
#include "graphics/transition.h"
#include "shell/wait.h"
#include "text/console.h"

namespace persist {

// Brings a saved game back from the snapshot and decides what runs next: a restore hook in "init",
// or the restored script with its music and console. The live state is overwritten first, so the
// later steps read the restored game's values. A separate enter and leave pair carries the
// right-click setting across a script callback.
bool save_point() { return false; }
bool write_save(const char*) { return false; }
bool read_save(const char*) { return false; }
void restore_now() {}
void auto_save() {}
void menu_save() {}
bool menu_load() { return false; }
bool menu_saveload_pending() { return false; }
void saveload_request(uint32_t) {}
bool save_enabled() { return false; }
bool load_enabled() { return false; }
void saveload_refresh() {}
void saveload_enable(bool) {}
void saveload_push() {}
void saveload_pop() {}

// Bit 1 holds what rclick_set_disabled returned, so nested pairs unwind properly: with right-click
// already disabled and saving and loading off, the result is 2, and leave passes true back.
uint32_t saveload_callback_enter() {
  const bool was_enabled = save_enabled() || load_enabled();
  const bool rclick_was = shell::rclick_set_disabled(true);
  return (was_enabled ? 1u : 0u) | (rclick_was ? 2u : 0u);
}

void saveload_callback_leave(uint32_t state) { shell::rclick_set_disabled((state & 2u) != 0); }

void restore_game() {
  namespace gs = core::gs;
  core::upcalls().engine_reset();
  // Copied after the engine reset, so that the reset cannot clear restored values.
  std::memcpy(gs::live(), gs::snapshot(), gs::kSize);
  core::variables_reindex();
  gfx::transition_random();

  int32_t prepared = 0;
  int32_t hook_entry = 0;
  bool have_hook = false;
  // A temporary frame lets "init" be current without replacing the restored top frame; it is
  // popped before the hook or script takes over.
  if (core::push_frame()) {
    core::make_current("init", false);
    int32_t entry = 0;
    if (core::find_function("$cb_prepare_restore", &entry))
      prepared = core::call_script_callback("$cb_prepare_restore", 1);
    audio::bgm_stop();
    // The hook is looked up only if the prepare callback returned nonzero.
    if (prepared) {
      core::make_current("init", false);
      have_hook = core::find_function("$hook_restore", &hook_entry);
    }
    core::pop_frame(false);
  } else {
    audio::bgm_stop();
  }

  // The extra byte guarantees a terminator even when the name fills its whole field.
  char music[gs::kMusicNameSize + 1];
  std::memcpy(music, gs::live() + gs::kMusicName, gs::kMusicNameSize);
  music[gs::kMusicNameSize] = 0;
  if (have_hook) {
    core::reset_control_state();
    core::var_set("@music_fn", core::string_alloc(music), gs::depth());
    core::make_current("init", false);
    core::frame_set_function("$hook_restore");
    // The hook is not called here; execution is pointed at its entry.
    core::set_pc(hook_entry);
  } else {
    if (music[0]) audio::bgm_play(music);
    if (core::var_get("@_@_IsConsoleOn", gs::depth())) txt::console_show();
    core::make_top_current();
  }
}

void saveload_reset() {}
void saveload_register_opcodes() {}

}  // namespace persist
