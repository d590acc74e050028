// morlin --settings (see show_settings.h).
#include "app/show_settings.h"

#include <algorithm>
#include <string>
#include <vector>

#include "data/archive.h"
#include "data/env.h"
#include "data/savefolder.h"
#include "platform/settings_store.h"
#include "shell/settings.h"

namespace app {

// Finds the title's settings, then prints them as a text table in two passes over the same rows:
// the first measures the columns, the second pads and prints. The call-up tables are wired first,
// since the layers below reach the ones above through them.
int show_settings(const EngineOptions& options, std::FILE* out) {
  // The steps of start-up that find the settings, nothing after them.
  wire_upcalls();
  res::save_folder_override(options.save_dir);
  const bool morlin_found = res::archive_startup_probe();
  res::env_load();
  shell::settings_store_open(options.config_dir);
  res::archive_startup_register(morlin_found);
  // Loaded again now that the archives are registered, so this pass runs with them in place.
  res::env_load();
  shell::settings_force_debug(options.force_debug);

  const std::vector<shell::SettingReport> rows = shell::settings_report(options.save_dir);
  size_t key_w = 3, value_w = 5, from_w = 4;
  for (const shell::SettingReport& r : rows) {
    key_w = std::max(key_w, std::string(r.info->key).size());
    // Long values count as 24 at most, so one of them cannot widen the whole column.
    value_w = std::max(value_w, std::min<size_t>(r.value.size(), 24));
    from_w = std::max(from_w, r.source.size());
  }
  std::fprintf(out, "Settings of %s\nsettings file: %s\n\n", options.title_dir.c_str(),
               plat::settings_store_path().c_str());
  std::fprintf(out, "%-*s  %-*s  %-*s  %s\n", int(key_w), "KEY", int(value_w), "VALUE", int(from_w), "FROM", "NOTE");
  for (const shell::SettingReport& r : rows) {
    std::string line = std::string(r.info->key);
    line.resize(key_w, ' ');
    line += "  " + r.value;
    // max keeps resize from cutting text: with key_w 10 and value_w 24 the line is padded to 36,
    // but a 30-character value already reaches 42 and stays whole, pushing its source to the
    // right.
    line.resize(std::max(line.size(), key_w + 2 + value_w), ' ');
    line += "  " + r.source;
    if (!r.note.empty()) {
      line.resize(std::max(line.size(), key_w + 2 + value_w + 2 + from_w), ' ');
      line += "  " + r.note;
    }
    std::fprintf(out, "%s\n", line.c_str());
  }
  return 0;
}

}  // namespace app
