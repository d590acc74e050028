// The settings store's readers and writers by name, as the other modules
// call them, on a settings file in a temporary config folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "data/env.h"
#include "platform/settings_store.h"
#include "shell/settings.h"

namespace {

// Checks setting reads, writes, built-in defaults and the debug switch against a real file in a
// fresh folder. SetUp clears the state that the store and the shell keep between tests, loads the
// environment naming the file and section, writes the file and then opens the store on the folder.
// The tests call the shell functions by section and key and compare the results, or the file's
// text itself. TearDown resets the same state before it deletes the folder.
class SettingsStore : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the template must be a writable array, not
    // a pointer to a literal.
    char tmpl[] = "/tmp/morlin-settings-XXXXXX";
    dir = mkdtemp(tmpl);
    plat::settings_store_reset();
    shell::settings_reset();
    const char env[] = "INIFILE GAME.INI\nINISECTION SEC\n";
    // The minus 1 leaves out the literal's closing zero byte. GAME.INI and SEC also make up the
    // file name used in write, and SEC is the section a null argument reads.
    res::env_load_bytes(env, sizeof env - 1, true);
    write("[SEC]\nText=hello\nNumber= 42abc\nMinus=-5\nWord=abc\nD=dword:00000007\nLong=" + std::string(300, 'x') +
          "\n[DEBUGMODE]\nDEBUG=1\n");
    shell::settings_store_open(dir);
  }
  void TearDown() override {
    plat::settings_store_reset();
    shell::settings_reset();
    res::env_reset();
    std::filesystem::remove_all(dir);
  }
  // Replaces the whole file, so sections not repeated in the text are gone. The temporary stream
  // closes at the end of the statement, which flushes the text before the next read.
  void write(const std::string& text) { std::ofstream(dir + "/GAME.INI+SEC.ini") << text; }
  std::string file() {
    std::ifstream f(dir + "/GAME.INI+SEC.ini");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

TEST_F(SettingsStore, IntegersReadAsDecimalTextAndOnlyText) {
  const struct { const char* section; const char* key; int want; } cases[] = {
      {nullptr, "Number", 42},     // leading blanks, the digits up to the first other character
      {"", "Minus", -5},
      {"SEC", "Word", 0},          // text that is no number reads 0, not the default
      {nullptr, "D", 99},          // a DWORD is not a stored text: the default
      {nullptr, "Missing", 99},
      {"DEBUGMODE", "DEBUG", 1},
  };
  // No case stores 99, so a result of 99 can only be the default.
  for (const auto& c : cases) EXPECT_EQ(shell::setting_get_int(c.section, c.key, 99, nullptr), c.want) << c.key;
}

TEST_F(SettingsStore, StringsAreCutToTheBufferAndTheFetchAndAlwaysEnded) {
  char buf[8];
  EXPECT_EQ(shell::setting_get_string(nullptr, "Text", "dflt", buf, sizeof buf, nullptr), 0);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(shell::setting_get_string(nullptr, "Missing", "a default value", buf, sizeof buf, nullptr), -1);
  EXPECT_STREQ(buf, "a defau");
  // Larger than the 300 stored characters, so the cut to 255 comes from the fetch limit, not from
  // this buffer.
  char big[512];
  EXPECT_EQ(shell::setting_get_string(nullptr, "Long", "", big, sizeof big, nullptr), 0);
  EXPECT_EQ(std::string(big), std::string(255, 'x')) << "at most 256 bytes are fetched, the last one the end";
  EXPECT_EQ(shell::setting_get_string(nullptr, "D", "dd", buf, sizeof buf, nullptr), -1);
  EXPECT_STREQ(buf, "dd");
}

TEST_F(SettingsStore, WritesAreTextAndSettersKeepTheValueInEffect) {
  EXPECT_EQ(shell::setting_put(nullptr, "New", "7", nullptr), 0);
  EXPECT_EQ(shell::setting_put_flush("DEBUGMODE", "SWPCTRLSHIFT", "1", nullptr), 0);
  EXPECT_EQ(shell::setting_get_int(nullptr, "New", 0, nullptr), 7);
  EXPECT_EQ(shell::setting_get_int("DEBUGMODE", "SWPCTRLSHIFT", 0, nullptr), 1);
  shell::setting_set(shell::Setting::Controll, 0);
  EXPECT_EQ(shell::setting_value(shell::Setting::Controll), 1) << "0 is stored as 1";
  EXPECT_EQ(shell::setting_get_int(nullptr, "Controll", 9, nullptr), 1);
  shell::setting_set(shell::Setting::EffectSpd, 50);
  EXPECT_EQ(shell::setting_value(shell::Setting::EffectSpd), 50);
  EXPECT_NE(file().find("EffectSpd=50\n"), std::string::npos) << file();
  EXPECT_NE(file().find("Text=hello\n"), std::string::npos) << "other lines kept";
}

TEST_F(SettingsStore, DefaultsBeforeStartUpAreTheTable) {
  shell::settings_reset();
  EXPECT_EQ(shell::setting_value(shell::Setting::UseDS), 1);
  EXPECT_EQ(shell::setting_value(shell::Setting::EffectSpd), 100);
  EXPECT_EQ(shell::setting_value(shell::Setting::VolumeBGM), -500);
  EXPECT_EQ(shell::setting_value(shell::Setting::CDPLAYDRIVE), -1);
  EXPECT_EQ(shell::setting_value(shell::Setting::Music), 2);
  size_t n = 0;
  const shell::SettingInfo* t = shell::setting_table(&n);
  ASSERT_EQ(n, size_t(shell::Setting::Count));
  // Each row must sit at the index equal to its id, in the order of the enum.
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(size_t(t[i].id), i) << t[i].key;
}

TEST_F(SettingsStore, TheDebugSwitchIsReadOnceAndTheCommandLineWins) {
  EXPECT_EQ(shell::debug_mode(), 1);
  write("[DEBUGMODE]\nDEBUG=0\n");
  EXPECT_EQ(shell::debug_mode(), 1) << "cached";
  // Only the shell side is reset. The store stays open on the same folder, and the next read finds
  // the 0 written above.
  shell::settings_reset();
  EXPECT_EQ(shell::debug_mode(), 0);
  shell::settings_force_debug(true);
  EXPECT_EQ(shell::debug_mode(), 1);
}

}  // namespace
