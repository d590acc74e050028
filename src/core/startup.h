// Process start-up and the main loop: the entry point the morlin command calls.
#pragma once

#include <string>

struct EngineOptions {
  std::string title_dir;      // the title's data folder (already the current directory)
  bool force_debug = false;   // --debug: report script errors whatever the settings say
  std::string save_dir;       // --save-dir, empty = default
  std::string config_dir;     // --config-dir, empty = default
};

// Runs the title: engine_init, "init", then "start" forever. Ends only through
// system_exit (process exit with the engine's code).
[[noreturn]] void engine_main(const EngineOptions& options);
