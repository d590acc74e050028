// The wiring of the engine: start-up in its fixed order (engine_init), the
// main loop ("init" once, then "start" forever with the resets around each
// run), the engine reset, and the one place where every module is
// registered and every call-up table filled. Nothing below this folder knows
// the modules above it; this module knows them all.
#pragma once

#include <string>

namespace app {

struct EngineOptions {
  std::string title_dir;      // the title's data folder (already the current directory)
  bool force_debug = false;   // --debug: report script errors whatever the settings say
  std::string save_dir;       // --save-dir, empty = default
  std::string config_dir;     // --config-dir, empty = default
  bool lock_save_folder = true;   // one run at a time per save folder
};

// Runs the title: engine_init, "init", then "start" forever. Ends only through
// system_exit (process exit with the engine's code).
[[noreturn]] void engine_main(const EngineOptions& options);

// ---- Start-up pieces (called by engine_main; public for tests) ----
// Fills every layer's call-up table (services, data, core, ui, shell,
// graphics, audio) with the functions of the layers above.
void wire_upcalls();
// Binds every module's opcodes and built-ins and builds the dispatch array.
void register_all_opcodes();
void engine_init();
// Zeroes the game-state block, writes the magic, forgets the current script,
// copies the default hero names of the system data and takes the snapshot.
void reset_game_state();
// Before every "start", ENGINE_RESET and a restore: every module's reset,
// then "$cb_init" of "init".
void engine_reset();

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

// The file-open retry prompt of the start-up: the CD-ROM text; Cancel records
// the normal end and, while a script runs, writes the system data and the
// read flags. Non-zero retries.
int startup_retry_prompt(const char* path);

// Tests and fuzz targets: every module's state reset, the call-up tables
// wired and every opcode bound, as after start-up but without a window.
void engine_reset_for_tests();
// Tests, benches and fuzz targets: the sound layer started as engine
// start-up starts it (devices, master volume, the sound settings with
// sound_on, the slots, the load-abort poll), after the environment is loaded.
void engine_start_sound_for_tests();

}  // namespace app
