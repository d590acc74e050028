// Fuzz target: settings file text through the reader, and each kind of
// write applied to it: an edit must read back with the change made and every
// other value as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/settings_store.h"

namespace {

using plat::SettingEntry;
using plat::SettingType;

bool same_name(const SettingEntry& a, const SettingEntry& b) {
  auto ieq = [](const std::string& x, const std::string& y) {
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i) {
      char p = x[i] >= 'A' && x[i] <= 'Z' ? char(x[i] + 32) : x[i];
      char q = y[i] >= 'A' && y[i] <= 'Z' ? char(y[i] + 32) : y[i];
      if (p != q) return false;
    }
    return true;
  };
  return ieq(a.section, b.section) && ieq(a.key, b.key);
}

bool same_value(const SettingEntry& a, const SettingEntry& b) {
  if (a.type != b.type) return false;
  return a.type == SettingType::Dword ? a.dword == b.dword : a.text == b.text;
}

const SettingEntry* find(const std::vector<SettingEntry>& v, const SettingEntry& e) {
  for (const SettingEntry& x : v)
    if (same_name(x, e)) return &x;
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<SettingEntry> before;
  std::string why;
  if (!plat::settings_text_parse(text, "MORLIN_SEC", &before, &why)) {
    if (why.empty()) std::abort();   // a refusal always says why
    return 0;
  }
  // Changes to an existing key (when there is one) and to new ones.
  std::vector<SettingEntry> changes;
  SettingEntry base = before.empty() ? SettingEntry{"MORLIN_SEC", "Music", SettingType::String, "", 0} : before.front();
  for (const char* t : {"", " x ", "\"q\"", "dword:7", "a\\b\nc\t", "(null)"}) {
    SettingEntry e = base;
    e.type = SettingType::String;
    e.text = t;
    changes.push_back(e);
  }
  SettingEntry d = base;
  d.type = SettingType::Dword;
  d.dword = 0xDEADBEEF;
  changes.push_back(d);
  SettingEntry gone = base;
  gone.type = SettingType::Missing;
  changes.push_back(gone);
  changes.push_back({"NEW_SECTION", "Key", SettingType::String, "v", 0});
  for (const SettingEntry& c : changes) {
    std::string edited;
    if (!plat::settings_text_edit(text, "MORLIN_SEC", c, &edited)) continue;   // a name the format cannot hold
    std::vector<SettingEntry> after;
    if (!plat::settings_text_parse(edited, "MORLIN_SEC", &after, &why)) std::abort();
    const SettingEntry* got = find(after, c);
    if (c.type == SettingType::Missing ? got != nullptr : (!got || !same_value(*got, c))) std::abort();
    for (const SettingEntry& e : before) {
      if (same_name(e, c)) continue;
      const SettingEntry* kept = find(after, e);
      if (!kept || !same_value(*kept, e)) std::abort();
    }
  }
  return 0;
}
