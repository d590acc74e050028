// Fuzz target: menu blocks from script images. The input is a player script
// and a script image; the image runs with the interpreter's, the menus' and
// the mouse callbacks' opcodes bound, and the player script plays the mouse,
// the keys and the menu interruptions (save and load requests, screen
// buttons) at the menus' idle steps. Damaged blocks (markers out of place,
// next-marker offsets anywhere, bodies that jump out) must end with a
// report, every menu must end when the player stops, and nothing may be left
// running afterwards.
//
// Input: byte 0 flags (1 resident, 2 debug reports), byte 1 the length n of
// the player script, n player bytes, then the script image.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/engine.h"
#include "core/bind.h"
#include "core/builtins.h"
#include "core/callbacks.h"
#include "core/interp.h"
#include "core/script_cache.h"
#include "core/strpool.h"
#include "core/variables.h"
#include "fuzz_script.h"
#include "platform/platform.h"
#include "shell/wait.h"
#include "ui/gesture.h"
#include "ui/input.h"
#include "ui/menu.h"
#include "ui/upcalls.h"
#include "ui/window.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}


const uint8_t* g_player;
size_t g_player_size;
size_t g_pos;
int g_steps;
constexpr int kMaxSteps = 3000;   // idle steps of one input, all menus together

void send(uint32_t m, uint32_t w, int32_t l) { ui::MainWndProc(m, w, l); }

// One idle step of a menu: the next player byte acts, the clock moves.
void player_step() {
  plat::sleep_ms(5);
  if (++g_steps > kMaxSteps || g_pos >= g_player_size) {
    // The player is gone: every menu ends and the script stops.
    ui::menu_abort(ui::MENU_NONE);
    core::interp_stop_script();
    return;
  }
  const uint8_t b = g_player[g_pos++];
  const int x = (b & 7) * 80 + 20, y = ((b >> 3) & 7) * 60 + 10;
  const int32_t lp = plat::make_lparam(x, y);
  static const int kKeys[] = {13, 27, 37, 38, 39, 40, 9, 'A', 'B', 'C', 'D', 32};
  switch (b >> 6) {
    case 0:
      plat::cursor_move(x, y);
      send(plat::WM_MOUSEMOVE, 0, lp);
      break;
    case 1:
      send((b & 1) ? plat::WM_RBUTTONDOWN : plat::WM_LBUTTONDOWN, 0, lp);
      send((b & 1) ? plat::WM_RBUTTONUP : plat::WM_LBUTTONUP, 0, lp);
      break;
    case 2:
      send((b & 1) ? plat::WM_KEYUP : plat::WM_KEYDOWN, uint32_t(kKeys[(b >> 1) % 12]), 1);
      break;
    default: {
      // Interruptions: a save or load request, a screen button, or time passing.
      static const int32_t kCodes[] = {ui::MENU_SAVE, ui::MENU_LOAD_QUICK, ui::MENU_BUTTON, ui::MENU_RCLICK};
      if (b & 0x20) plat::sleep_ms(uint32_t(b & 0x1F) * 100);
      else ui::menu_abort(kCodes[b & 3]);
      break;
    }
  }
}

void idle_until(bool, uint32_t) { player_step(); }
void idle(bool) { player_step(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    std::string error;
    return plat::init(plat::headless_backend(), plat::Options{}, &error);
  }();
  if (!ready || size < 2) return 0;
  const uint8_t flags = data[0];
  const size_t n = data[1];
  if (size < 2 + n) return 0;
  app::engine_reset_for_tests();
  ui::window_set_geometry(640, 480);
  if (!plat::window_create(640, 480, "")) return 0;
  plat::set_window_proc(ui::MainWndProc);
  ui::AddWndPorc(ui::MouseHook);
  ui::AddWndPorc(ui::KeyboardHook);
  // The interpreter and the features under test only.
  core::bind_reset();
  core::core_register_opcodes();
  core::builtins_register_opcodes();
  core::callbacks_register_opcodes();
  core::variables_register_opcodes();
  ui::menu_register_opcodes();
  ui::gesture_register_opcodes();
  core::interp_build_dispatch();
  ui::Upcalls u = ui::upcalls();
  u.frame_step = idle;
  u.frame_step_until = idle_until;
  ui::set_upcalls(u);
  core::set_debug_switch(flags & 2);
  // Every script another one names (a file jump, a reset's "init") is the same image.
  fuzz_script_seams(data + 2 + n, size - 2 - n);
  g_player = data + 2;
  g_player_size = n;
  g_pos = 0;
  g_steps = 0;
  core::interp_set_step_limit(20000);
  core::script_cache_install("x.hgo", data + 2 + n, size - 2 - n, flags & 1);
  core::run_script_file("x", flags & 1);
  check(!ui::menu_running());
  check(!ui::menu_active());
  check(!shell::player_waiting());
  core::collector_resume();
  ui::gesture_reset();
  return 0;
}
