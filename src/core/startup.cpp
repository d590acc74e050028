// Process start-up and the main loop: engine_init in its fixed order, the
// start-up settings, "init" once, then "start" forever with the resets
// around each run. The single-instance rule is the app's per-title lock; the
// 0x1406 notice that the engine posts to "KQZ_SS_CLASS" windows on Windows
// has no POSIX peer and is not sent.
#include "core/startup.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/callbacks.h"
#include "core/expr.h"
#include "core/interp.h"
#include "core/bind.h"
#include "data/archive.h"
#include "graphics/picture.h"
#include "data/savefolder.h"
#include "persist/sysdata.h"
#include "core/script_cache.h"
#include "services/messages.h"
#include "services/shutdown.h"
#include "core/variables.h"
#include "data/datafile.h"
#include "data/env.h"
#include "graphics/display.h"
#include "graphics/page.h"
#include "core/gamestate.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "platform/textconv.h"
#include "shell/timer.h"
#include "shell/wait.h"
#include "ui/input.h"
#include "services/msgbox.h"
#include "services/tick.h"
#include "services/upcalls.h"
#include "ui/window.h"

namespace core {

namespace {

struct State {
  EngineOptions options;
  StartupSettings settings;
  StartupHooks hooks;
};

State S;

#define CALL_HOOK(name, ...) do { if (S.hooks.name) S.hooks.name(__VA_ARGS__); } while (0)


// A damaged script image stopped the run: the title cannot go on.
[[noreturn]] void stop_title(const char* script) {
  char text[256];
  std::snprintf(text, sizeof text, svc::msg(svc::Msg::script_damaged_stop), script);
  svc::MsgBoxError(text);
  CALL_HOOK(record_normal_termination);
  svc::system_exit(1);
}

}  // namespace

StartupHooks& startup_hooks() { return S.hooks; }
const StartupSettings& startup_settings() { return S.settings; }
const EngineOptions& engine_options() { return S.options; }

int startup_retry_prompt(const char* path) {
  char text[600];
  std::snprintf(text, sizeof text,
                svc::msg(svc::Msg::open_retry_cd),
                path);
  if (svc::MsgBoxOkCancel(text)) return 1;
  CALL_HOOK(record_normal_termination);
  if (script_running()) {
    persist::system_data_write();
    CALL_HOOK(read_flags_write);
  }
  return 0;
}

void register_all_opcodes() {
  core_register_opcodes();
  variables_register_opcodes();
  ui::window_register_opcodes();
  shell::timer_register_opcodes();
  gfx::graphics_register_opcodes();
  gfx::pictures_register_opcodes();
  persist::data_register_opcodes();
  interp_build_dispatch();
}

void engine_init() {
  // 1. The file-open retry prompt.
  res::set_open_retry_prompt(startup_retry_prompt);
  // 2. First archive pass and the environment file (which may lie inside it).
  const bool morlin_found = res::archive_startup_probe();
  res::env_load();
  // 3-4. Final registration (save-folder mapping, installed-to-disk flag).
  res::archive_startup_register(morlin_found);
  // 5. The environment file again, now from the final sources.
  res::env_load();
  // 6-7. Settings store: window position, abnormal-termination detection.
  CALL_HOOK(window_position_load);
  CALL_HOOK(abnormal_termination_check);
  // 8. Window, video buffers and display, fonts, timers, audio, display modes.
  ui::window_startup();
  gfx::display_init(ui::ScreenWidth(), ui::ScreenHeight());
  CALL_HOOK(fonts_init);
  svc::timer_init();
  CALL_HOOK(audio_init);
  CALL_HOOK(display_modes_init);
  // 9. Screen saver suppression, window title.
  CALL_HOOK(disable_screensaver);
  ui::window_apply_titlebar();
  // 10. Remaining user settings, pages 0 and 1, sprites, script timers, effects.
  CALL_HOOK(user_settings_load);
  gfx::page_system_init();
  CALL_HOOK(sprites_init);
  shell::script_timers_clear();
  CALL_HOOK(sound_effects_init);
  // 11. Show the window, menus, full screen, depth check.
  CALL_HOOK(window_show);

  register_all_opcodes();
}

void read_startup_settings() {
  StartupSettings& s = S.settings;
  s.not_warn_hami = res::env_int_default("NOT_WARN_HAMI", 0);
  s.not_kaigyou = res::env_int_default("NOT_KAIGYOU", 0);
  s.namepop = res::env_int_default("NAMEPOP", 0);
  s.spaceindent = res::env_int_default("SPACEINDENT", 0);
  s.autocrlf = res::env_int_default("AUTOCRLF", 0);
  s.autoenterspc = res::env_int_default("AUTOENTERSPC", 1);
  s.autodelkakko = res::env_int_default("AUTODELKAKKO", 0);
  s.autodelkakko2 = res::env_int_default("AUTODELKAKKO2", 0);
  s.usequickkey = res::env_int_default("USEQUICKKEY", 0);
  s.pauseonredraw = res::env_int_default("PAUSEONREDRAW", 1);
  s.loadsave = res::env_int_default("LOADSAVE", 0);
  s.asave_disable = res::env_int_default("ASAVE_DISABLE", 0);
  res::env_string_default("SAVENAME", s.save_name, sizeof s.save_name, "MORLIN");
  res::env_string_default("CONFIGNAME", s.config_name, sizeof s.config_name, "KQZCFG");
}

void reset_game_state() {
  gs::clear_live();
  forget_current_script();
  // The default hero names of the system data.
  const uint8_t* sys = persist::system_data();
  std::memcpy(gs::live() + gs::kHeroFamily, sys + persist::sysdata::kFamily, gs::kHeroNameSize);
  std::memcpy(gs::live() + gs::kHeroGiven, sys + persist::sysdata::kGiven, gs::kHeroNameSize);
  variables_reindex();
  std::memcpy(gs::snapshot(), gs::live(), gs::kSize);
}

void clear_script_variables() {
  variables_clear_all();
  std::memset(gs::live() + gs::kHistory, 0, gs::kHistorySize);
}

void engine_reset() {
  mode_callbacks_suspend();
  reset_control_state();
  CALL_HOOK(sprites_reset);
  shell::script_timers_clear();
  CALL_HOOK(sound_effect_channels_reset);
  gfx::page_release_temporary();
  CALL_HOOK(stop_voice_effects_music);
  CALL_HOOK(script_buttons_clear);
  CALL_HOOK(mode_state_clear);
  CALL_HOOK(cursor_show);

  if (push_frame()) {
    make_current("init", false);
    call_script_callback("$cb_init", 1);
    if (gs::rd32(gs::live() + gs::kFontBlock + 4 * gs::kFontLinePitch) == 0) {
      svc::MsgBoxError(svc::msg(svc::Msg::no_font_in_cb_init));
    }
    CALL_HOOK(reveal_drop);
    CALL_HOOK(console_make);
    pop_frame(false);
    make_top_current();
  }

  gfx::page_fill(11, 0);
  gfx::page_fill(12, 0);
  gfx::page_fill(1, 0);
  mode_callbacks_resume();
  shell::rclick_set_disabled(false);
  CALL_HOOK(saveload_refresh);
}

void startup_register_opcodes() {
  bind<&engine_reset>(Op::ENGINE_RESET);
  bind<&clear_script_variables>(Op::CLEAR_VARIABLES);
  persist::sysdata_clear_script_variables = clear_script_variables;
}

void engine_main(const EngineOptions& options) {
  svc::set_upcalls({ui::PumpMessages, nullptr, ui::AfterDialog});
  S.options = options;
  set_debug_switch(options.force_debug);
  res::save_folder_override(options.save_dir);
  persist::sysdata_clear_script_variables = clear_script_variables;
  interp_hooks().idle_pump = ui::PumpMessages;
  engine_init();
  // 4. Quick keys (the hook itself checks the save/load menu lock).
  CALL_HOOK(install_quick_keys);
  // 5. Sound slots and the load-abort poll.
  CALL_HOOK(sound_system_init);
  // 6. The engine's random generator.
  engine_random_seed(plat::ticks_ms());
  // 7-9. Start-up settings, save-file base name, system-data file name.
  read_startup_settings();
  // 10. The system data file.
  persist::system_data_load();
  // 11. Interpreter start.
  clear_script_cache();
  CALL_HOOK(read_flags_load);
  reset_game_state();
  // 12. "init" once.
  run_script_file("init", false);
  if (interp_stopped()) stop_title("init");
  // 13. Drawing-speed calibration for the update-region merge slack.
  ui::window_calibrate_merge_slack();
  // 14. The main loop.
  for (;;) {
    // One pump step per run so that a quit is seen even by a "start" that
    // ends at once.
    ui::PumpMessages();
    CALL_HOOK(music_stop);
    CALL_HOOK(music_gm_reset);
    clear_script_variables();
    engine_reset();
    ui::VButtonsFreeAll();
    gfx::blackout_begin();
    gfx::select_display(0);
    gfx::select_target(0);
    gfx::page_fill(0, 0);
    gfx::blackout_end();
    CALL_HOOK(saveload_enable, true);
    run_start("start");
    if (interp_stopped()) stop_title("start");
    CALL_HOOK(console_close);
    CALL_HOOK(saveload_enable, false);
  }
}

}  // namespace core
