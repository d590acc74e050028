// Process start-up and the main loop: engine_init in its fixed order, the
// start-up settings, "init" once, then "start" forever with the resets
// around each run; and the wiring every layer's call-up table gets. The
// single-instance rule is the app's per-title lock; the 0x1406 notice that
// the engine posts to "KQZ_SS_CLASS" windows on Windows has no POSIX peer and
// is not sent.
#include "app/engine.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "audio/lipsync.h"
#include "audio/music.h"
#include "audio/sound.h"
#include "audio/sound_settings.h"
#include "audio/upcalls.h"
#include "audio/voice.h"
#include "audio/volume.h"
#include "core/bind.h"
#include "core/builtins.h"
#include "core/callbacks.h"
#include "core/expr.h"
#include "core/gamestate.h"
#include "core/interp.h"
#include "core/script_cache.h"
#include "core/strpool.h"
#include "core/upcalls.h"
#include "core/variables.h"
#include "data/archive.h"
#include "data/datafile.h"
#include "data/env.h"
#include "data/savefolder.h"
#include "data/upcalls.h"
#include "graphics/display.h"
#include "graphics/page.h"
#include "graphics/pageops.h"
#include "graphics/picture.h"
#include "graphics/sprite.h"
#include "graphics/transition.h"
#include "graphics/upcalls.h"
#include "persist/readflags.h"
#include "persist/saveload.h"
#include "persist/sysdata.h"
#include "platform/fs.h"
#include "platform/platform.h"
#include "services/busy.h"
#include "services/messages.h"
#include "services/msgbox.h"
#include "services/shutdown.h"
#include "services/tick.h"
#include "services/upcalls.h"
#include "shell/settings.h"
#include "shell/timer.h"
#include "shell/upcalls.h"
#include "shell/wait.h"
#include "text/console.h"
#include "text/hero.h"
#include "text/history.h"
#include "text/label.h"
#include "text/message.h"
#include "text/upcalls.h"
#include "ui/buttons.h"
#include "ui/gesture.h"
#include "ui/input.h"
#include "ui/menu.h"
#include "ui/selection.h"
#include "ui/slotgrid.h"
#include "ui/upcalls.h"
#include "ui/window.h"

namespace app {

namespace {

struct State {
  EngineOptions options;
  StartupSettings settings;
};

State S;

// A "start" that ends this many times in a row without waiting for anything
// (no sleep, no wait for the player) never shows the player anything: a
// damaged or unfinished title, stopped with exit code 1 instead of running
// again forever at full speed.
constexpr int kRestartsWithoutWait = 100;

[[noreturn]] void stop_restarting() {
  std::fprintf(stderr, "morlin: the script \"start\" ended %d times in a row without waiting for anything; "
               "the title is stopped\n", kRestartsWithoutWait);
  std::fflush(stderr);
  persist::persistent_data_at_exit(false);
  svc::system_exit(1);
}

// A damaged script image stopped the run: the title cannot go on.
[[noreturn]] void stop_title(const char* script) {
  svc::MsgBoxError(svc::msgf(svc::Msg::script_damaged_stop, script).c_str());
  persist::persistent_data_at_exit(false);
  svc::system_exit(1);
}

// One run at a time per save folder: two runs writing the same save files
// and system data would destroy each other's.
void lock_save_folder() {
  if (!S.options.lock_save_folder) return;
  const std::string folder = res::save_folder();
  if (plat::folder_lock("save", folder) != plat::LockResult::Busy) return;
  std::string shown = folder;
  if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  std::fprintf(stderr, "morlin: another run uses the save folder %s\n", shown.c_str());
  std::fflush(stderr);
  svc::system_exit(1);
}

// Until the display modes and the menu bar take over the last start-up step,
// the window is shown where the settings put it last time (a first run
// leaves the place to the desktop) and in the stored show state.
void show_window() {
  const shell::WindowState& w = shell::settings_window_state();
  if (shell::setting_get_int(nullptr, "WinPosX", INT_MIN, nullptr) != INT_MIN) plat::window_move(w.x, w.y);
  if (w.fullscreen) plat::window_set_fullscreen(true);
  plat::window_show(true);
  ui::UpdateNow();
}

// The user settings handed to their owners once settings_load validated them
// (the modules still to come read theirs through shell/settings.h).
void apply_user_settings() {
  using shell::Setting;
  shell::set_effect_speed_setting(shell::setting_value(Setting::EffectSpd));
  shell::set_auto_speed(shell::setting_value(Setting::AutoSpd));
  const int device = shell::setting_value(Setting::Controll);
  ui::SelectJoystick(device == 2 ? 0 : device == 3 ? 1 : -1);
  if (shell::debug_mode()) core::set_debug_switch(true);
}

}  // namespace

const StartupSettings& startup_settings() { return S.settings; }

int startup_retry_prompt(const char* path) {
  if (svc::MsgBoxOkCancel(svc::msgf(svc::Msg::open_retry_cd, path).c_str())) return 1;
  persist::persistent_data_at_exit(core::script_running());
  return 0;
}

// ---- The call-up tables ----

void wire_upcalls() {
  svc::set_upcalls({
      .pump_messages = ui::PumpMessages,
      .after_box = ui::AfterDialog,
  });
  res::set_upcalls({.retry_prompt = startup_retry_prompt});
  core::set_upcalls({
      .reveal_flush = txt::reveal_flush,
      .mark_read = persist::mark_read,
      .skip_active = persist::skip_active,
      .is_read = persist::is_read,
      .leave_modes = persist::leave_modes,
      .deliver_mode_changes = persist::deliver_mode_changes,
      .script_loaded = persist::readflags_register_file,
      .callback_enter = persist::saveload_callback_enter,
      .callback_leave = persist::saveload_callback_leave,
      .restore_game = persist::restore_game,
      .before_exit = persist::persistent_data_at_exit,
      .console_close = txt::console_close,
      .engine_reset = engine_reset,
      .idle_pump = ui::PumpMessages,
  });
  ui::set_upcalls({
      .frame_step = shell::frame_step,
      .frame_step_until = shell::frame_step_until,
      .tick_sleep = shell::tick_sleep,
      .engine_clock = shell::engine_clock,
      .display_paint_mode = gfx::display_paint_mode,
      .display_frame = gfx::display_frame,
      .display_scroll = gfx::display_scroll,
      .page_swap = gfx::grp_swap,
      .rclick_disabled = shell::rclick_disabled,
      .rclick_set_disabled = shell::rclick_set_disabled,
      .rclick_inside = shell::rclick_inside,
      .rclick_callback = shell::rclick_callback,
      .menu_save = persist::menu_save,
      .menu_load = persist::menu_load,
      .menu_saveload_pending = persist::menu_saveload_pending,
      .saveload_refresh = persist::saveload_refresh,
      .saveload_request = persist::saveload_request,
      .saveload_push = persist::saveload_push,
      .saveload_pop = persist::saveload_pop,
      .player_wait_enter = shell::player_wait_enter,
      .player_wait_leave = shell::player_wait_leave,
  });
  shell::set_upcalls({
      .audio_tick = audio::audio_tick,
      .sprite_step = [] { gfx::sprite_tick(false, nullptr); },
      .effect_poll = [] { audio::se_poll(); },
      .voice_poll = [] { audio::voice_poll(); },
      .voice_start_pending = audio::voice_start_pending,
      .voice_wait = audio::voice_wait,
      .animating = [] { return gfx::sprites_animating() || audio::voice_animating(); },
      .auto_active = persist::auto_active,
      .chars_since_auto = txt::chars_since_auto,
  });
  gfx::set_upcalls({.save_point = persist::save_point, .auto_save = persist::auto_save});
  audio::set_upcalls({.msg_pause = txt::put_pause,
                      .msg_output_started = txt::msg_output_started,
                      .msg_put_code = txt::msg_put_code});
  txt::set_upcalls({.set_hero_names = persist::set_hero_names, .readskip_end = persist::readskip_end});
}

void register_all_opcodes() {
  core::core_register_opcodes();
  core::builtins_register_opcodes();
  core::callbacks_register_opcodes();
  core::variables_register_opcodes();
  ui::input_register_opcodes();
  ui::menu_register_opcodes();
  ui::gesture_register_opcodes();
  ui::buttons_register_opcodes();
  shell::timer_register_opcodes();
  shell::wait_register_opcodes();
  gfx::page_register_opcodes();
  gfx::display_register_opcodes();
  gfx::pageops_register_opcodes();
  gfx::picture_register_opcodes();
  gfx::sprite_register_opcodes();
  gfx::transition_register_opcodes();
  audio::sound_register_opcodes();
  audio::music_register_opcodes();
  audio::voice_register_opcodes();
  audio::lipsync_register_opcodes();
  txt::message_register_opcodes();
  txt::label_register_opcodes();
  txt::console_register_opcodes();
  txt::hero_register_opcodes();
  txt::history_register_opcodes();
  persist::sysdata_register_opcodes();
  persist::readflags_register_opcodes();
  persist::saveload_register_opcodes();
  core::interp_build_dispatch();
}

// ---- Start-up ----

void engine_init() {
  // 1. The file-open retry prompt (with every other call-up of the layers).
  wire_upcalls();
  // 2. First archive pass and the environment file (which may lie inside it).
  const bool morlin_found = res::archive_startup_probe();
  res::env_load();
  // The settings store (named by the environment file) and the save folder
  // it names, which one run at a time may use; the final registration
  // already looks into the save folder.
  shell::settings_store_open(S.options.config_dir);
  lock_save_folder();
  // 3-4. Final registration (save-folder mapping, installed-to-disk flag).
  res::archive_startup_register(morlin_found);
  // 5. The environment file again, now from the final sources.
  res::env_load();
  // 6-7. Settings store: window position, abnormal-termination detection.
  shell::settings_load_window_position();
  shell::crash_guard_check();
  // 8. Window, video buffers and display, fonts, timers, audio, display modes.
  // (Display modes and the menu bar come with their modules.)
  ui::window_startup();
  gfx::display_init(ui::ScreenWidth(), ui::ScreenHeight());
  txt::text_startup();
  svc::timer_init();
  audio::sound_init();
  audio::master_save_startup();
  // 9. Window title (the screen saver suppression comes with the display modes).
  ui::window_apply_titlebar();
  // 10. Remaining user settings, pages 0 and 1, sprites, script timers, effects.
  shell::settings_load(audio::master_get());
  apply_user_settings();
  txt::text_apply_settings();
  audio::sound_settings_load();
  gfx::page_system_init();
  gfx::sprites_init();
  shell::script_timers_clear();
  audio::effects_init();
  // 11. Show the window (menus, full screen and the depth check come with
  // the display modes and the menu bar).
  show_window();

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
  txt::MessageConfig text;
  text.layout.autocrlf = s.autocrlf != 0;
  text.layout.not_kaigyou = s.not_kaigyou != 0;
  text.layout.autoenterspc = s.autoenterspc != 0;
  text.layout.autodelkakko = s.autodelkakko != 0;
  text.layout.autodelkakko2 = s.autodelkakko2 != 0;
  text.layout.spaceindent = s.spaceindent != 0;
  text.namepop = s.namepop != 0;
  text.not_warn_hami = s.not_warn_hami != 0;
  text.pauseonredraw = s.pauseonredraw != 0;
  txt::message_configure(text);
}

void reset_game_state() {
  namespace gs = core::gs;
  gs::clear_live();
  core::forget_current_script();
  // The default hero names of the system data.
  const uint8_t* sys = persist::system_data();
  std::memcpy(gs::live() + gs::kHeroFamily, sys + persist::sysdata::kFamily, gs::kHeroNameSize);
  std::memcpy(gs::live() + gs::kHeroGiven, sys + persist::sysdata::kGiven, gs::kHeroNameSize);
  core::variables_reindex();
  std::memcpy(gs::snapshot(), gs::live(), gs::kSize);
}

void engine_reset() {
  namespace gs = core::gs;
  core::mode_callbacks_suspend();
  core::reset_control_state();
  gfx::sprites_reset();
  shell::set_effect_speed_lock(false);
  shell::script_timers_clear();
  audio::effects_reset();
  gfx::page_release_temporary();
  audio::sound_stop_all();
  ui::script_buttons_clear();
  persist::modes_clear();
  ui::cursor_show(1);   // the cursor shown, the capture released

  if (core::push_frame()) {
    core::make_current("init", false);
    core::call_script_callback("$cb_init", 1);
    if (gs::rd32(gs::live() + gs::kFontBlock + 4 * gs::kFontLinePitch) == 0)
      svc::MsgBoxError(svc::msg(svc::Msg::no_font_in_cb_init));
    txt::reveal_drop();
    txt::console_make();
    core::pop_frame(false);
    core::make_top_current();
  }

  gfx::page_fill(11, 0);
  gfx::page_fill(12, 0);
  gfx::page_fill(1, 0);
  core::mode_callbacks_resume();
  shell::rclick_set_disabled(false);
  persist::saveload_refresh();
}

void engine_main(const EngineOptions& options) {
  S.options = options;
  core::set_debug_switch(options.force_debug);
  shell::settings_force_debug(options.force_debug);
  res::save_folder_override(options.save_dir);
  engine_init();
  // 4. Quick keys (unless the save/load menu lock is set).
  ui::install_command_keys();
  // 5. Sound slots and the load-abort poll.
  audio::sound_system_init();
  audio::install_load_abort_poll();
  // 6. The engine's random generator.
  core::engine_random_seed(plat::ticks_ms());
  // 7-9. Start-up settings, save-file base name, system-data file name.
  read_startup_settings();
  // 10. The system data file.
  persist::system_data_load();
  // 11. Interpreter start.
  core::clear_script_cache();
  persist::readflags_load();
  reset_game_state();
  // 12. "init" once.
  core::run_script_file("init", false);
  if (core::interp_stopped()) stop_title("init");
  // 13. Drawing-speed calibration for the update-region merge slack.
  gfx::display_calibrate_merge_slack();
  // 14. The main loop.
  int runs_without_wait = 0;
  for (;;) {
    // One pump step per run so that a quit is seen even by a "start" that
    // ends at once.
    ui::PumpMessages();
    audio::bgm_stop();
    audio::music_gm_reset();
    core::clear_script_variables();
    engine_reset();
    ui::VButtonsFreeAll();
    gfx::blackout_begin();
    gfx::select_display(0);
    gfx::select_target(0);
    gfx::page_fill(0, 0);
    gfx::blackout_end();
    persist::saveload_enable(true);
    const uint64_t waits = plat::wait_count();
    core::run_start("start");
    if (core::interp_stopped()) stop_title("start");
    txt::console_close();
    persist::saveload_enable(false);
    // While "start" keeps ending without waiting, each distinct box of its
    // runs (and of the resets between them) is shown once.
    if (plat::wait_count() != waits) {
      runs_without_wait = 0;
      svc::msgbox_hide_repeats(false);
      svc::msgbox_forget_shown();
    } else if (++runs_without_wait >= kRestartsWithoutWait) {
      stop_restarting();
    } else {
      svc::msgbox_hide_repeats(true);
    }
  }
}

// ---- Tests ----

void engine_reset_for_tests() {
  svc::shutdown_reset();
  svc::msgbox_reset();
  svc::tick_reset();
  svc::busy_reset();
  res::datafile_reset();
  res::archive_reset();
  res::env_reset();
  res::savefolder_reset();
  core::gs::clear_live();
  core::clear_script_cache();
  core::interp_reset();
  core::test_seams() = core::TestSeams{};
  core::set_debug_switch(false);
  core::callbacks_reset();
  core::strpool_reset();
  core::variables_reset();
  core::expr_reset();
  core::builtins_reset();
  core::bind_reset();
  ui::window_reset();
  ui::input_reset();
  ui::menu_reset();
  ui::selection_reset();
  ui::gesture_reset();
  ui::slotgrid_reset();
  ui::buttons_reset();
  shell::timer_reset();
  shell::wait_reset();
  shell::settings_reset();
  gfx::page_reset();
  gfx::picture_reset();
  gfx::sprites_reset();
  gfx::transition_reset();
  audio::sound_reset();
  audio::music_reset();
  audio::voice_reset();
  audio::lipsync_reset();
  audio::volume_reset();
  txt::message_reset();
  txt::label_reset();
  txt::console_reset();
  txt::hero_reset();
  txt::history_reset();
  persist::sysdata_reset();
  persist::readflags_reset();
  persist::saveload_reset();
  wire_upcalls();
  register_all_opcodes();
}

void engine_start_sound_for_tests() {
  audio::sound_init();
  audio::master_save_startup();
  shell::settings_load(audio::master_get());
  audio::sound_settings_load();
  audio::sound_system_init();
  audio::install_load_abort_poll();
}

}  // namespace app
