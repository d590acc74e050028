// The system data file and the save folder. The buffer holds the system
// variables ("@end_", "@ext_") and the hero names last confirmed; it is read
// once at start-up and written at the few moments the engine chooses.
#include "persist/readflags.h"
#include "persist/sysdata.h"

#include <cstring>

#include "core/bind.h"
#include "core/expr.h"
#include "core/gamestate.h"
#include "core/interp.h"
#include "core/variables.h"
#include "data/archive.h"
#include "data/env.h"
#include "data/savefolder.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/textconv.h"
#include "services/busy.h"
#include "services/messages.h"
#include "services/msgbox.h"
#include "shell/settings.h"

namespace persist {


namespace {

// Holds the system data file as one fixed-size memory image whose variable table and name fields
// are edited in place, so saving writes the buffer as it stands. The first load fills it from
// defaults or the file and attaches the table; the write and the buffer accessors call that load
// themselves, and the loaded flag makes repeats harmless. Changes stay in memory until
// system_data_write runs, at a full clear or at exit.
struct State {
  bool loaded = false;
  uint8_t data[sysdata::kSize];
};
State S;

void put_name(uint8_t* field, const char* name) {
  std::memset(field, 0, sysdata::kNameSize);
  // At most 59 bytes are copied, so byte 59 keeps the zero from the memset: a 70-byte name loses
  // its last 11. Clearing the whole field first also keeps the tail of a longer old name out of
  // the file.
  std::memcpy(field, name, strnlen(name, sysdata::kNameSize - 1));
}

std::string default_name(const char* key, svc::Msg fallback) {
  char buf[80];
  res::env_string_default(key, buf, sizeof buf, svc::msg(fallback));
  return buf;
}

void set_default_names() {
  put_name(S.data + sysdata::kFamily, default_name("DEF_SEI", svc::Msg::default_family_name).c_str());
  put_name(S.data + sysdata::kGiven, default_name("DEF_MEI", svc::Msg::default_given_name).c_str());
}

void init_defaults() {
  std::memset(S.data, 0, sizeof S.data);
  std::memcpy(S.data + sysdata::kMagic, sysdata::kMagicText, 8);
  set_default_names();
}

}  // namespace

std::string system_data_file_name() {
  char buf[80];
  res::env_string_default("CONFIGNAME", buf, sizeof buf, "KQZCFG");
  // The cut to 8 bytes comes before the other two. "DATA\GAME01" becomes "DATA\GAM", then "GAM",
  // and the file is GAM.SAW.
  std::string base(buf, strnlen(buf, 8));
  size_t dot = base.find('.');
  if (dot != std::string::npos) base.resize(dot);
  // The title's setting names a file, never a place: drop any folder part.
  size_t sep = base.find_last_of("\\/:");
  if (sep != std::string::npos) base.erase(0, sep + 1);
  return base + ".SAW";
}

bool system_data_accept(const uint8_t* bytes, size_t size) {
  // The size test runs first, so a short or empty buffer is not read. On refusal neither the
  // buffer nor the loaded flag changes.
  if (size != sysdata::kSize || std::memcmp(bytes, sysdata::kMagicText, 8) != 0) return false;
  std::memcpy(S.data, bytes, sysdata::kSize);
  S.loaded = true;
  // A damaged file may lack the terminators; the name fields stay strings.
  S.data[sysdata::kFamily + sysdata::kNameSize - 1] = 0;
  S.data[sysdata::kGiven + sysdata::kNameSize - 1] = 0;
  return true;
}

void system_data_load() {
  if (S.loaded) return;
  // Set whatever the file holds: a second call must not reset data in memory.
  S.loaded = true;
  init_defaults();
  std::string name = system_data_file_name();
  std::vector<uint8_t> bytes;
  svc::busy_enter();
  std::string path = plat::resolve_path(res::save_folder(), name);
  bool read = !path.empty() && plat::read_file(path, &bytes);
  svc::busy_leave();
  if (read && system_data_accept(bytes.data(), bytes.size())) {
    MORLIN_LOG(plat::LOG_PERSIST, "system data read from %s", path.c_str());
  } else {
    if (!path.empty()) MORLIN_LOG(plat::LOG_PERSIST, "system data %s ignored (%zu bytes, not ours)", path.c_str(), bytes.size());
    init_defaults();
  }
  // Reached whether or not the file was accepted. The buffer is static, so the attached address
  // stays valid while its contents change.
  core::sysvars_attach(S.data + sysdata::kVars);
}

bool system_data_write() {
  // With saving switched off this counts as success, so no message appears.
  if (res::env_int_default("LOADSAVE", 0) == 0) return true;
  // Without this, a write before the first use would replace the stored file with an unfilled
  // buffer.
  system_data_load();
  std::string folder = res::save_folder();
  svc::busy_enter();
  std::string path = plat::resolve_path_for_write(folder, system_data_file_name());
  bool ok = plat::make_dirs(folder) && !path.empty() && plat::write_file_atomic(path, S.data, sysdata::kSize);
  svc::busy_leave();
  if (!ok) {
    MORLIN_LOG(plat::LOG_PERSIST, "system data write to %s failed", path.c_str());
    svc::MsgBoxInfo(svc::msg(svc::Msg::write_failed));
    return false;
  }
  MORLIN_LOG(plat::LOG_PERSIST, "system data written to %s", path.c_str());
  return true;
}

uint8_t* system_data() {
  system_data_load();
  return S.data;
}

uint8_t* system_vars() { return system_data() + sysdata::kVars; }

void set_hero_names(const char* family, const char* given) {
  // Loading must precede storing the names: a later first load would put the file's or default
  // names back over them.
  uint8_t* d = system_data();
  put_name(core::gs::live() + core::gs::kHeroFamily, family);
  put_name(core::gs::live() + core::gs::kHeroGiven, given);
  put_name(d + sysdata::kFamily, family);
  put_name(d + sysdata::kGiven, given);
}

void clear_all_data() {
  core::clear_script_variables();
  // Attaches the table, if that has not happened yet, before sysvars_clear works on it.
  system_data_load();
  core::sysvars_clear();
  set_default_names();
  system_data_write();
}

void persistent_data_at_exit(bool write_data) {
  // Comes before the write_data test, so an exit without saving is still recorded as normal.
  shell::record_normal_termination();
  if (!write_data) return;
  system_data_write();
  readflags_write();
}

void sysdata_register_opcodes() {
  core::bind<&clear_all_data>(core::Op::CLEAR_ALL_DATA);
  core::bind<&set_hero_names>(core::Op::SET_HERO_NAMES);
  core::bind_builtin<&res::installed_to_disk>(core::Bi::installed_to_disk);
}

void sysdata_reset() {
  S.loaded = false;
  init_defaults();
}

}  // namespace persist
