// Process start-up and the main loop: the entry point the morlin command calls.
#pragma once

#include <string>

namespace core {

struct EngineOptions {
  std::string title_dir;      // the title's data folder (already the current directory)
  bool force_debug = false;   // --debug: report script errors whatever the settings say
  std::string save_dir;       // --save-dir, empty = default
  std::string config_dir;     // --config-dir, empty = default
};

// Runs the title: engine_init, "init", then "start" forever. Ends only through
// system_exit (process exit with the engine's code).
[[noreturn]] void engine_main(const EngineOptions& options);

// ---- Start-up pieces (called by engine_main; public for tests and tools) ----
void engine_init();
// Zeroes the game-state block, writes the magic, forgets the current script,
// copies the default hero names and takes the snapshot.
void reset_game_state();
// Before every "start" (and ENGINE_RESET): resets, then "$cb_init" of "init".
void engine_reset();
// Globals, the 20 local tables and the message history zeroed, the pool freed.
void clear_script_variables();
// Binds ENGINE_RESET (0x1001) and CLEAR_VARIABLES (0x1002).
void startup_register_opcodes();
// Binds every module's opcodes and builds the dispatch array.
void register_all_opcodes();

// The start-up settings of the environment file, kept here until their
// owners (message text, quick keys, save files) take them.
struct StartupSettings {
  int not_warn_hami = 0, not_kaigyou = 0, namepop = 0, spaceindent = 0, autocrlf = 0;
  int autoenterspc = 1, autodelkakko = 0, autodelkakko2 = 0;
  int usequickkey = 0, pauseonredraw = 1, loadsave = 0, asave_disable = 0;
  char save_name[64] = "MORLIN";       // SAVENAME
  char config_name[64] = "KQZCFG";     // CONFIGNAME
};
const StartupSettings& startup_settings();
void read_startup_settings();
const EngineOptions& engine_options();

// The file-open retry prompt installed in engine_init (public for tests).
int startup_retry_prompt(const char* path);

// Steps of later features, filled by their modules (null = nothing to do).
struct StartupHooks {
  // engine_init
  void (*window_position_load)();        // settings store: position and show state
  void (*abnormal_termination_check)();  // settings store: "異常終了の検出"
  void (*fonts_init)();
  void (*audio_init)();                  // sound output, music devices, mixer
  void (*display_modes_init)();
  void (*disable_screensaver)();         // DISABLE_SS
  void (*user_settings_load)();          // the remaining settings store values
  void (*sprites_init)();
  void (*sound_effects_init)();
  void (*window_show)();                 // show, HELPNAME, position, show state, menus, depth check
  // engine_main
  void (*install_quick_keys)();          // unless the save/load menu lock is set
  void (*sound_system_init)();           // sound slot table and the load-abort poll
  void (*read_flags_load)();
  void (*read_flags_write)();
  void (*music_stop)();
  void (*music_gm_reset)();              // "GM_RES.MID" / "MUSIC\GM_RES.MID"
  void (*saveload_enable)(bool on);
  void (*console_close)();
  void (*record_normal_termination)();
  // engine_reset
  void (*sprites_reset)();
  void (*sound_effect_channels_reset)();
  void (*stop_voice_effects_music)();
  void (*script_buttons_clear)();
  void (*mode_state_clear)();            // mode requests, script locks, effect-speed lock
  void (*cursor_show)();                 // cursor_show (1) and release of the capture
  void (*reveal_drop)();                 // empty the reveal accumulator without revealing
  void (*console_make)();
  void (*saveload_refresh)();
};
StartupHooks& startup_hooks();

}  // namespace core
