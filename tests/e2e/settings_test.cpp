// The user settings of a title as a player meets them: the settings file a
// run leaves, the values start-up validates against the title, the crash
// guard after a run that was killed, the save folder a setting names, and
// morlin --settings telling where each value comes from.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/support.h"
#include "platform/settings_store.h"

namespace {

const char* kSettingsFile = "DIDIREVA.INI+MORLIN_SEC.ini";
const char* kCrashBox = "box: 前回起動時に正常に終了できませんでした。安全性確保のため\\nDirectXを使用しない設定に変更されています。"
                        "\\n\\nDirectXを使用する設定に戻しますか？\\n";

struct Row {
  std::string value, from, note;
};

// morlin --settings as key -> row (columns are separated by two spaces or more).
std::map<std::string, Row> settings_rows(const std::string& out) {
  std::map<std::string, Row> rows;
  bool table = false;
  for (const std::string& line : e2e::lines(out)) {
    if (line.rfind("KEY ", 0) == 0) {
      table = true;
      continue;
    }
    if (!table || line.empty()) continue;
    std::vector<std::string> cols;
    size_t i = 0;
    while (i < line.size()) {
      size_t gap = line.find("  ", i);
      if (gap == std::string::npos) gap = line.size();
      cols.push_back(line.substr(i, gap - i));
      i = line.find_first_not_of(' ', gap);
      if (i == std::string::npos) break;
    }
    // ErrDetect's empty value leaves a column out.
    if (cols.size() == 2) cols.insert(cols.begin() + 1, "");
    Row r;
    if (cols.size() > 1) r.value = cols[1];
    if (cols.size() > 2) r.from = cols[2];
    if (cols.size() > 3) r.note = cols[3];
    rows[cols[0]] = r;
  }
  return rows;
}

// The values of the title's section in the settings file.
std::map<std::string, std::string> stored(const std::string& home) {
  std::vector<plat::SettingEntry> entries;
  std::string why;
  std::map<std::string, std::string> out;
  if (!plat::settings_text_parse(e2e::read_file(home + "/config/morlin/" + kSettingsFile), "MORLIN_SEC", &entries,
                                 &why))
    return out;
  for (const plat::SettingEntry& e : entries)
    if (e.section == "MORLIN_SEC") out[e.key] = e.type == plat::SettingType::Dword ? "dword" : e.text;
  return out;
}

struct TitleRun {
  e2e::TempDir home;
  std::string title = home / "title";
  std::string error;

  explicit TitleRun(const std::string& env = e2e::kDefaultEnv,
                    const std::string& start = "function $main() { EXIT; }\n") {
    error = e2e::make_title(title, {{"start", start}}, env);
  }
  void set_file(const std::string& text) {
    e2e::write_file(home / ("config/morlin/" + std::string(kSettingsFile)), text);
  }
  e2e::RunResult run(std::vector<std::string> args = {}) {
    args.insert(args.begin(), "--headless");
    args.push_back(title);
    return e2e::run_morlin(home.path, args, e2e::with_timeout(30000));
  }
  std::map<std::string, Row> settings(std::vector<std::string> args = {}) {
    args.insert(args.begin(), "--settings");
    args.push_back(title);
    e2e::RunResult r = e2e::run_morlin(home.path, args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Settings of " + title + "\nsettings file: " + home.path + "/config/morlin/" +
                              kSettingsFile + "\n",
                          0),
              0u)
        << r.out;
    return settings_rows(r.out);
  }
};

#define REQUIRE_TITLE(t) \
  if ((t).error == "morlinc is not built") GTEST_SKIP() << (t).error; \
  ASSERT_EQ((t).error, "")

// A first run (no settings yet) reads every default, validates them against
// the title and leaves them stored, with AbnormalTermination back at 0.
TEST(Settings, AFirstRunLeavesTheDefaultsAsTheTitleAllowsThem) {
  TitleRun t;
  REQUIRE_TITLE(t);
  e2e::RunResult r = t.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::map<std::string, std::string> s = stored(t.home.path);
  const std::map<std::string, std::string> want = {
      {"AbnormalTermination", "0"}, {"WinShow", "Normal"}, {"WinPosX", "0"}, {"WinPosY", "0"},
      // Music: the setting applied, and the title offers no music device (no MIDI, no streaming).
      {"UseDD", "0"}, {"UseDS", "0"}, {"Music", "4"}, {"Voice", "1"}, {"Sound", "0"}, {"CAPS_MODE", "0"},
      {"FF_KEY", "1"}, {"EffectSpd", "100"}, {"Controll", "1"}, {"CDPLAYDRIVE", "-1"}};
  EXPECT_EQ(s, want);
  std::map<std::string, Row> rows = t.settings();
  EXPECT_EQ(rows["AutoSpd"].value, "100");
  EXPECT_EQ(rows["AutoSpd"].from, "default");
  EXPECT_EQ(rows["Voice"].value, "1");
  EXPECT_EQ(rows["Voice"].from, "settings file");
}

struct ValidationCase {
  const char* what;
  const char* env;       // lines added to the environment file
  const char* stored;    // lines of [MORLIN_SEC]
  const char* key;
  const char* value;     // what start-up makes of it (and stores where it stores it)
};

// Start-up's validation against what the title offers, checked in the file a
// run leaves and in --settings.
TEST(Settings, StartUpValidatesEveryStoredChoiceAgainstTheTitle) {
  const ValidationCase cases[] = {
      {"voices not offered", "", "Voice=3", "Voice", "1"},
      {"voices on and off only", "VOICE 1\n", "Voice=3", "Voice", "0"},
      {"voices on and off only, off kept", "VOICE 1\n", "Voice=1", "Voice", "1"},
      {"voice choices offered", "VOICE 2\n", "Voice=3", "Voice", "3"},
      {"effects not offered", "", "Sound=1", "Sound", "0"},
      {"effects offered", "SOUNDFX 1\n", "Sound=1", "Sound", "1"},
      {"Caps Lock disabled", "DISABLE_CAPS 1\n", "CAPS_MODE=0", "CAPS_MODE", "3"},
      {"Caps Lock as F5 without F5", "DISABLE_F5 1\n", "CAPS_MODE=0", "CAPS_MODE", "1"},
      {"Caps Lock as F9 without F9", "DISABLE_F9 1\n", "CAPS_MODE=1", "CAPS_MODE", "3"},
      {"Caps Lock as F8 without F8", "DISABLE_F8 1\n", "CAPS_MODE=2", "CAPS_MODE", "3"},
      {"fast-forward keys without F9", "DISABLE_F9 1\n", "FF_KEY=1", "FF_KEY", "0"},
      {"fast-forward keys without F5", "DISABLE_F5 1\n", "FF_KEY=0", "FF_KEY", "1"},
      {"no such input device", "", "Controll=7", "Controll", "1"},
      {"a controller that is not connected", "", "Controll=2", "Controll", "1"},
      {"DirectSound offered", "USE_DS 1\n", "UseDS=1", "UseDS", "1"},
      {"DirectSound not offered", "", "UseDS=1", "UseDS", "0"},
      {"no DirectDraw here", "USE_DD 1\n", "UseDD=1", "UseDD", "0"},
      {"a DWORD is not a value: the default", "USE_DS 1\nDS_STREAM 1\n", "Music=dword:00000005", "Music", "2"},
      {"text that is not a number reads 0", "", "EffectSpd=fast", "EffectSpd", "0"},
  };
  for (const ValidationCase& c : cases) {
    SCOPED_TRACE(c.what);
    TitleRun t(std::string(e2e::kDefaultEnv) + c.env);
    REQUIRE_TITLE(t);
    t.set_file(std::string("[MORLIN_SEC]\n") + c.stored + "\n");
    if (std::string(c.key) != "Controll" || std::string(c.stored) == "Controll=7")
      EXPECT_EQ(t.settings()[c.key].value, c.value);
    e2e::RunResult r = t.run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(stored(t.home.path)[c.key], c.value);
  }
}

// Where each value comes from: the default, the environment file (for the
// keys whose default it gives), the settings file, the INI file's debug
// section, the command line.
TEST(Settings, TheSettingsCommandSaysWhereEachValueComesFrom) {
  TitleRun t(std::string(e2e::kDefaultEnv) + "FONT 2\nMOJI_SPEED 40\n");
  REQUIRE_TITLE(t);
  t.set_file("[MORLIN_SEC]\nMojiSpd=10\nWinPosX=100000\nSaveDir=" + t.home / "mysaves" + "\n");
  e2e::write_file(t.home / "config/morlin/didireva.ini", "[DEBUGMODE]\nDEBUG=1\nSWPCTRLSHIFT=1\n");
  std::map<std::string, Row> rows = t.settings();
  struct { const char* key; const char* value; const char* from; } want[] = {
      {"AutoSpd", "100", "default"},
      {"Font", "2", "environment file"},
      {"MojiSpd", "10", "settings file"},
      {"UseAntiAlias", "0", "default"},
      {"DEBUG", "1", "INI file DIDIREVA.INI"},
      {"SWPCTRLSHIFT", "1", "INI file DIDIREVA.INI"},
      {"WinPosX", "1792", "settings file"},   // 1920 - 640 / 5 on the headless desktop
  };
  for (const auto& w : want) {
    SCOPED_TRACE(w.key);
    EXPECT_EQ(rows[w.key].value, w.value);
    EXPECT_EQ(rows[w.key].from, w.from);
  }
  EXPECT_EQ(rows["WinPosX"].note, "was 100000: kept on the desktop");
  EXPECT_EQ(rows["SaveDir"].value, t.home / "mysaves");
  rows = t.settings({"--debug", "--save-dir", t.home / "other"});
  EXPECT_EQ(rows["DEBUG"].from, "command line (--debug)");
  EXPECT_EQ(rows["SaveDir"].value, t.home / "other");
  EXPECT_EQ(rows["SaveDir"].from, "command line (--save-dir)");
  // The settings file's debug section wins over the INI file.
  t.set_file("[DEBUGMODE]\nDEBUG=0\n");
  EXPECT_EQ(t.settings()["DEBUG"].from, "settings file");
  EXPECT_EQ(t.settings()["DEBUG"].value, "0");
  EXPECT_EQ(t.settings()["SWPCTRLSHIFT"].from, "INI file DIDIREVA.INI");
}

// The debug switch of the settings is the one --debug forces: script error
// reports appear with either.
TEST(Settings, TheDebugSettingTurnsOnTheErrorReports) {
  TitleRun t(e2e::kDefaultEnv, "function $main() { nowhere(); EXIT; }\n");
  REQUIRE_TITLE(t);
  const std::string report = "box: 関数[nowhere]が見つかりませんでした。";
  auto has_report = [&](const e2e::RunResult& r) { return r.err.find(report) != std::string::npos; };
  EXPECT_FALSE(has_report(t.run()));
  EXPECT_TRUE(has_report(t.run({"--debug"})));
  t.set_file("[DEBUGMODE]\nDEBUG=1\n");
  EXPECT_TRUE(has_report(t.run()));
}

// The save folder a setting names is where the system data goes.
TEST(Settings, SaveDirNamesTheSaveFolder) {
  TitleRun t(std::string(e2e::kDefaultEnv) + "LOADSAVE 1\n");
  REQUIRE_TITLE(t);
  t.set_file("[MORLIN_SEC]\nSaveDir=\"" + t.home / "my saves" + "\"\n");
  e2e::RunResult r = t.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(e2e::file_exists(t.home / "my saves/KQZCFG.SAW")) << r.err;
  r = t.run({"--save-dir", t.home / "flag"});
  EXPECT_TRUE(e2e::file_exists(t.home / "flag/KQZCFG.SAW")) << "--save-dir wins";
}

// A run that is killed leaves AbnormalTermination 1 and DirectX off; the next
// start asks, and the answer decides whether DirectSound comes back.
TEST(Settings, AfterAKilledRunTheNextStartAsksAboutDirectX) {
  for (const char* answer : {"yes", "no"}) {
    SCOPED_TRACE(answer);
    TitleRun t(std::string(e2e::kDefaultEnv) + "USE_DS 1\n", "function $main() { while (1) { _n = _n + 1; } }\n");
    REQUIRE_TITLE(t);
    t.set_file("[MORLIN_SEC]\nUseDS=1\n");
    {
      e2e::Background running;
      ASSERT_TRUE(running.start(e2e::morlin_exe(), {"--headless", t.title}, e2e::morlin_options(t.home.path),
                                t.home / "killed"));
      for (int i = 0; i < 500 && stored(t.home.path)["Music"] != "2"; ++i) usleep(10000);
      EXPECT_EQ(stored(t.home.path)["AbnormalTermination"], "1");
      EXPECT_EQ(stored(t.home.path)["UseDS"], "0") << "kept off while the run lasts";
      kill(running.pid, SIGKILL);
      running.wait(10000);
    }
    e2e::RunResult r = t.run({"--max-steps", "100", "--answer", answer});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(e2e::has_line(r.err, kCrashBox)) << r.err;
    std::map<std::string, std::string> s = stored(t.home.path);
    EXPECT_EQ(s["ErrDetect"], "1");
    EXPECT_EQ(s["AbnormalTermination"], "0");
    EXPECT_EQ(s["UseDS"], std::string(answer) == "yes" ? "1" : "0");
    // A run that ended normally is not taken for a crash.
    r = t.run({"--max-steps", "100"});
    EXPECT_FALSE(e2e::has_line(r.err, kCrashBox)) << r.err;
  }
}

}  // namespace
