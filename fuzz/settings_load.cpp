// Fuzz target: a title's start-up settings from hostile files. The input is
// an environment file and a settings file (split at the first 0xFF byte);
// the settings are loaded and validated as start-up does, reported as
// --settings does and written back as a normal end does, on a settings file
// in a temporary config folder. Every value must come out without a crash or
// undefined behaviour (huge numbers, odd screen sizes, damaged files).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/env.h"
#include "platform/settings_store.h"
#include "services/shutdown.h"
#include "shell/settings.h"

namespace {

// In memory when there is a tmpfs: the flushed writes of start-up reach the disk otherwise.
std::string config_dir() {
  static std::string dir = [] {
    std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm/morlin-fuzz-settings-XXXXXX"
                                                     : "/tmp/morlin-fuzz-settings-XXXXXX";
    const char* d = mkdtemp(tmpl.data());
    return std::string(d ? d : "/tmp");
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t cut = 0;
  while (cut < size && data[cut] != 0xFF) ++cut;
  const std::string env(reinterpret_cast<const char*>(data), cut);
  const std::string file = cut < size ? std::string(reinterpret_cast<const char*>(data) + cut + 1, size - cut - 1)
                                      : std::string();
  svc::shutdown_reset();   // settings_load registers its end of run each time
  plat::settings_store_reset();
  res::env_load_bytes(env.data(), env.size(), true);
  // Always the same file name, whatever INIFILE says: the one written below.
  const char kNames[] = "INIFILE F\nINISECTION S\n";
  res::env_load_bytes(kNames, sizeof kNames - 1, false);
  const std::string dir = config_dir();
  const std::string path = dir + "/F+S.ini";
  std::remove((path + ".bad").c_str());
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
  }
  shell::settings_store_open(dir);
  shell::settings_load_window_position();
  shell::settings_load(int(size));
  shell::settings_report("");
  shell::settings_save();
  shell::settings_reset();
  plat::settings_store_reset();
  return 0;
}
