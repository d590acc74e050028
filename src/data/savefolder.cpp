// The save folder (see savefolder.h).
#include "data/savefolder.h"

#include <cstdint>

#include "platform/fs.h"
#include "platform/textconv.h"

namespace res {

namespace {

// An empty folder means nothing is cached. Both setters clear it, so the next save_folder call
// decides again.
struct State {
  std::string override_dir;
  std::string setting;
  bool setting_known = false;
  std::string folder;   // cached once the setting is known
};
State S;

}  // namespace

void save_folder_override(const std::string& path) {
  S.override_dir = path;
  S.folder.clear();
}

void save_folder_setting(const std::string& setting) {
  S.setting = setting;
  S.setting_known = true;
  S.folder.clear();
}

std::string save_folder() {
  // A cached path ends in a separator and so is never empty.
  if (!S.folder.empty()) return S.folder;
  std::string dir;
  bool final = true;
  if (!S.override_dir.empty()) {
    dir = S.override_dir;
  } else if (S.setting_known && !S.setting.empty() && S.setting != "(null)") {
    dir = S.setting;
  } else {
    // Depends on the current directory at the time of the call; once cached, later directory
    // changes have no effect.
    dir = plat::user_data_dir() + "/" + plat::title_key(plat::current_dir());
    // Until the settings store is up its SaveDir may still change the answer.
    final = S.setting_known;
  }
  if (dir.back() != '/' && dir.back() != '\\') dir += '/';
  if (final) S.folder = dir;
  return dir;
}

// "D:save\a.dat" gives "a.dat", or "save\a.dat" with keep_subfolders.
std::string save_folder_path(const char* name, bool keep_subfolders) {
  const char* start = name;
  for (const char* p = name; *p; ++p) {
    unsigned char c = uint8_t(*p);
    // A trail byte can equal a backslash, so it is skipped before the separator test.
    if (plat::sjis_lead(c) && p[1]) {
      ++p;
      continue;
    }
    if (c == ':' || (!keep_subfolders && (c == '\\' || c == '/'))) start = p + 1;
  }
  return save_folder() + start;
}

void savefolder_reset() { S = State(); }

}  // namespace res
