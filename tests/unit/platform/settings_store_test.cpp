// The settings store: file names, the text format both ways, registry-like
// reads and writes, damaged and unreadable files set aside, other processes'
// changes, the INI file's integers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/fs.h"
#include "platform/settings_store.h"

namespace fs = std::filesystem;

namespace {

using plat::SettingEntry;
using plat::SettingType;

// Binary mode keeps CR LF pairs and bytes that are not UTF-8 as they are on disk, so tests can
// compare exactly. A file that cannot be opened gives an empty string, not an exception.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Replaces what the file held. The temporary stream closes at the end of the statement, so the
// bytes can be read back by the next line.
void spit(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

// Gives each test a folder of its own with a store already opened on it. A test that needs a file
// there first plants it after SetUp and still expects its first read to see it.
struct Store : ::testing::Test {
  std::string dir;
  void SetUp() override {
    // The process id keeps parallel runs apart, and the test's name keeps tests within one run
    // apart.
    dir = (fs::temp_directory_path() / ("morlin-settings-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name()))
              .string();
    fs::remove_all(dir);
    fs::create_directories(dir);
    plat::settings_store_open(dir, "DIDIREVA.INI", "MORLIN_SEC");
  }
  void TearDown() override {
    plat::settings_store_reset();
    // Must come before remove_all: one test takes the write permission from the folder, and
    // without it the entries inside could not be deleted.
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
  }
  // Spelled out by hand instead of asking settings_file_name, so the Store tests also check which
  // name the store picks.
  std::string file() { return dir + "/DIDIREVA.INI+MORLIN_SEC.ini"; }
  // "<default>" stands for a failed string read, which keeps it apart from a stored empty string.
  // A DWORD entry reads as "<default>" too.
  std::string get(const char* key, const char* section = "MORLIN_SEC") {
    std::string s;
    return plat::settings_get_string(section, key, &s) ? s : "<default>";
  }
  // Keeps the order list_dir gives. The test with two set-aside files compares against an ordered
  // list, so it depends on that order.
  std::vector<std::string> bad_files() {
    std::vector<std::string> out;
    for (const std::string& n : plat::list_dir(dir))
      if (n.find(".bad") != std::string::npos) out.push_back(n);
    return out;
  }
};

TEST(SettingsFileName, OneFilePerKeyNamedAfterBoth) {
  struct Case { const char* inifile; const char* section; const char* name; };
  const Case cases[] = {
      {"DIDIREVA.INI", "MORLIN_SEC", "DIDIREVA.INI+MORLIN_SEC.ini"},
      {"A+B", "C", "A%2BB+C.ini"},            // the separator inside a name is escaped...
      {"A", "B+C", "A+B%2BC.ini"},            // ...so these two stay apart
      {"GAME\\X.INI", "S", "GAME%5CX.INI+S.ini"},
      {"../up", "S", "%2E.%2Fup+S.ini"},      // no folder part, no hidden file
      {"C:X", "100%", "C%3AX+100%25.ini"},
      {"\x83\x51\x81\x5B\x83\x80.INI", "SEC", "ゲーム.INI+SEC.ini"},   // Shift-JIS names in UTF-8
  };
  // Unescaped, the second and third cases would both become "A+B+C.ini". Since '%' starts an
  // escape, it has to be escaped itself, as "100%25" shows.
  for (const Case& c : cases) EXPECT_EQ(plat::settings_file_name(c.inifile, c.section), c.name) << c.inifile;
  // With "+S.ini" added this would be 306 bytes, above the 255 that common file systems allow for
  // one name. Simply cutting it would give the same result for the name with the extra "y", so the
  // shortened name must still depend on the whole input.
  std::string longname(300, 'x');
  std::string n = plat::settings_file_name(longname, "S");
  EXPECT_LE(n.size(), 255u);
  EXPECT_NE(n, plat::settings_file_name(longname + "y", "S"));
}

TEST(SettingsText, ParsesWhatAPlayerWrites) {
  const std::string text =
      "\xEF\xBB\xBF; comment\r\n"
      "Early=before any header\r\n"
      "# another comment\r\n"
      "[MORLIN_SEC]\r\n"
      "  UseDS = 1  \r\n"
      "Music=dword:00000002\r\n"
      "Big=DWORD:FFFFFFFF\r\n"
      "SaveDir=C:\\Games\\Save\r\n"
      "Spaced=\"  both ends  \"\r\n"
      "Escaped=\"a\\\"b\\\\c\\nd\\te\"\r\n"
      "Empty=\r\n"
      "Eq=a=b\r\n"
      "usEDs=0\r\n"                      // the same key again: the last counts
      "[ DEBUGMODE ]\r\n"
      "DEBUG=1\r\n";
  std::vector<SettingEntry> got;
  std::string why;
  // The section passed here is the one that entries before any header fall into, which is why
  // "Early" is expected under MORLIN_SEC.
  ASSERT_TRUE(plat::settings_text_parse(text, "MORLIN_SEC", &got, &why)) << why;
  struct Want { const char* section; const char* key; SettingType type; const char* text; uint32_t dword; };
  // Entries come in the order their keys first appear. The later "usEDs=0" replaces the value of
  // "UseDS" but leaves its place and spelling, so the second entry is "UseDS" with "0".
  const Want want[] = {
      {"MORLIN_SEC", "Early", SettingType::String, "before any header", 0},
      {"MORLIN_SEC", "UseDS", SettingType::String, "0", 0},
      {"MORLIN_SEC", "Music", SettingType::Dword, "", 2},
      {"MORLIN_SEC", "Big", SettingType::Dword, "", 0xFFFFFFFFu},
      {"MORLIN_SEC", "SaveDir", SettingType::String, "C:\\Games\\Save", 0},
      {"MORLIN_SEC", "Spaced", SettingType::String, "  both ends  ", 0},
      {"MORLIN_SEC", "Escaped", SettingType::String, "a\"b\\c\nd\te", 0},
      {"MORLIN_SEC", "Empty", SettingType::String, "", 0},
      {"MORLIN_SEC", "Eq", SettingType::String, "a=b", 0},
      {"DEBUGMODE", "DEBUG", SettingType::String, "1", 0},
  };
  // Has to stop the test on a mismatch: the loop runs to got.size() and would read past the end of
  // want if there were more entries than expected.
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].section, want[i].section) << i;
    EXPECT_EQ(got[i].key, want[i].key) << i;
    EXPECT_EQ(got[i].type, want[i].type) << i;
    // Only the member that belongs to the type is compared; the other one in the table is a
    // filler.
    if (want[i].type == SettingType::String) EXPECT_EQ(got[i].text, want[i].text) << i;
    else EXPECT_EQ(got[i].dword, want[i].dword) << i;
  }
}

TEST(SettingsText, DamagedTextSaysWhichLine) {
  struct Case { const char* text; const char* why; };
  const Case cases[] = {
      {"[S]\nno equals sign\n", "line 2: neither key=value"},
      {"[S\n", "line 1: a section header without its ']'"},
      {"[  ]\n", "line 1: a section without a name"},
      {"=value\n", "line 1: an entry without a key"},
      {"a=\"open\n", "line 1: quotes that are not closed"},
      {"a=\"x\"y\n", "line 1: text after the closing quote"},
      {"a=\"\\q\"\n", "line 1: an unknown escape"},
      {"a=dword:123456789\n", "line 1: \"dword:\" needs 1 to 8 hex digits"},
      {"a=dword:xyz\n", "line 1: \"dword:\" needs"},
      {"a=dword:\n", "line 1: \"dword:\" needs"},
      {"ok=1\na=\xFF\xFE\n", "line 2: text that is not UTF-8"},
      {"a=\xC0\xAF\n", "line 1: text that is not UTF-8"},       // an overlong '/'
      {"a=\xED\xA0\x80\n", "line 1: text that is not UTF-8"},   // a surrogate
  };
  for (const Case& c : cases) {
    std::vector<SettingEntry> got;
    std::string why;
    EXPECT_FALSE(plat::settings_text_parse(c.text, "S", &got, &why)) << c.text;
    // rfind with position 0 tests for a prefix, so a case may give just the start of a message, as
    // the shorter "dword:" cases do.
    EXPECT_EQ(why.rfind(c.why, 0), 0u) << c.text << " -> " << why;
  }
  std::vector<SettingEntry> got;
  std::string why;
  // The explicit length of 6 carries the NUL and what follows it into the string; built from the
  // literal alone, it would end after "a=b" and parse well.
  EXPECT_FALSE(plat::settings_text_parse(std::string("a=b\0c\n", 6), "S", &got, &why));
  EXPECT_EQ(why, "line 1: a NUL byte");
  // One byte over the limit, and otherwise a single valid comment line, so nothing but the size
  // can cause the refusal.
  EXPECT_FALSE(plat::settings_text_parse(std::string((1 << 20) + 1, ';'), "S", &got, &why));
  EXPECT_EQ(why, "larger than 1 MiB");
}

TEST(SettingsText, EditsKeepEveryOtherLine) {
  const std::string text = "; mine\n[MORLIN_SEC]\nusedd=0   ; not a comment, part of the value\n\n# later\n[OTHER]\nX=1\n";
  std::string out;
  // The key differs from "usedd" in case only. It must match the old line, and the rewritten line
  // takes the new spelling. All that followed the '=' was value, so the "; not a comment" part
  // goes with it.
  SettingEntry e{"MORLIN_SEC", "UseDD", SettingType::String, "1", 0};
  ASSERT_TRUE(plat::settings_text_edit(text, "MORLIN_SEC", e, &out));
  EXPECT_EQ(out, "; mine\n[MORLIN_SEC]\nUseDD=1\n\n# later\n[OTHER]\nX=1\n");
  e = {"morlin_sec", "Music", SettingType::Dword, "", 2};   // a new key: after the section's last entry
  // out is both the text to edit and the result, so the edit has to work when the two are the same
  // string.
  ASSERT_TRUE(plat::settings_text_edit(out, "MORLIN_SEC", e, &out));
  EXPECT_EQ(out, "; mine\n[MORLIN_SEC]\nUseDD=1\nMusic=dword:00000002\n\n# later\n[OTHER]\nX=1\n");
  e = {"DEBUGMODE", "DEBUG", SettingType::String, " 1", 0};   // a new section at the end
  ASSERT_TRUE(plat::settings_text_edit(out, "MORLIN_SEC", e, &out));
  // The value gets quotes because the parser trims blanks around a bare one: DEBUG= 1 would come
  // back as "1". A blank line sets the new section off from the one before.
  EXPECT_EQ(out, "; mine\n[MORLIN_SEC]\nUseDD=1\nMusic=dword:00000002\n\n# later\n[OTHER]\nX=1\n\n[DEBUGMODE]\nDEBUG=\" 1\"\n");
  // An entry of type Missing deletes the key, again without regard to case.
  e = {"OTHER", "x", SettingType::Missing, "", 0};
  ASSERT_TRUE(plat::settings_text_edit(out, "MORLIN_SEC", e, &out));
  EXPECT_EQ(out.find("X=1"), std::string::npos);
  // A line that starts with the byte-order mark's bytes keeps them when it becomes the first.
  ASSERT_TRUE(plat::settings_text_edit("A=1\n\xEF\xBB\xBF" "B=2\n", "S", {"S", "A", SettingType::Missing, "", 0}, &out));
  std::vector<SettingEntry> left;
  std::string why;
  ASSERT_TRUE(plat::settings_text_parse(out, "S", &left, &why));
  ASSERT_EQ(left.size(), 1u);
  // Removing "A=1" puts the second line at the start of the file, where the parser skips one
  // byte-order mark. Were nothing done about that, the key would come back as plain "B".
  EXPECT_EQ(left[0].key, "\xEF\xBB\xBF" "B");
  // CRLF files stay CRLF.
  ASSERT_TRUE(plat::settings_text_edit("[S]\r\nA=1\r\n", "S", {"S", "B", SettingType::String, "2", 0}, &out));
  EXPECT_EQ(out, "[S]\r\nA=1\r\nB=2\r\n");
  // Names the format cannot hold are refused.
  for (const char* key : {"", "a=b", " lead", "trail ", ";c", "#c", "[c", "line\nbreak"})
    EXPECT_FALSE(plat::settings_text_edit(text, "S", {"S", key, SettingType::String, "1", 0}, &out)) << key;
  // The first ']' would end the header early, so "[a]b]" could not be read back as this section.
  EXPECT_FALSE(plat::settings_text_edit(text, "S", {"a]b", "k", SettingType::String, "1", 0}, &out));
}

TEST_F(Store, FirstRunReadsDefaultsAndTheFirstWriteCreatesTheFile) {
  EXPECT_EQ(get("UseDS"), "<default>");
  // Reading alone must not create the file, though the store can already tell its path.
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(plat::settings_store_path(), file());
  ASSERT_TRUE(plat::settings_put_string("MORLIN_SEC", "AbnormalTermination", "1", true));
  // Written with false as the fourth argument where the line before has true; both entries are
  // expected in the file as soon as the calls return.
  ASSERT_TRUE(plat::settings_put_string("MORLIN_SEC", "WinShow", "Normal", false));
  std::string text = slurp(file());
  EXPECT_EQ(text.rfind("; Morlin settings", 0), 0u) << text;
  EXPECT_NE(text.find("\n[MORLIN_SEC]\nAbnormalTermination=1\nWinShow=Normal\n"), std::string::npos) << text;
  EXPECT_EQ(get("abnormaltermination"), "1");   // registry names ignore case
  // A fresh store (the next run) reads the same.
  plat::settings_store_open(dir, "didireva.ini", "morlin_sec");   // and so does the key's name
  EXPECT_EQ(get("WinShow"), "Normal");
  // The path keeps the upper-case spelling although the store was reopened with lower-case names.
  // On a file system that tells case apart, a second file would otherwise appear beside the first.
  EXPECT_EQ(plat::settings_store_path(), file());
}

TEST_F(Store, StringsRoundTripAndDwordsAreNoStrings) {
  // Each text would change if written bare or unescaped: outer blanks would be trimmed, "dword:1"
  // would come back as a DWORD and a line break would split the entry.
  const std::string texts[] = {"", "  spaced  ", "\"quoted\"", "dword:1", "C:\\Games\\", "two\nlines\ttab",
                               "\x83\x5A\x81\x5B\x83\x75",   // "セーブ" in Shift-JIS
                               "(null)"};
  for (const std::string& t : texts) {
    ASSERT_TRUE(plat::settings_put_string("MORLIN_SEC", "Value", t, false)) << t;
    // Reopening makes the value come from the file and not from what the store holds in memory.
    plat::settings_store_open(dir, "DIDIREVA.INI", "MORLIN_SEC");
    EXPECT_EQ(get("Value"), t);
  }
  // "(null)" was the last text of the loop, so it is what the file holds now. It needs no quotes.
  EXPECT_NE(slurp(file()).find("Value=(null)"), std::string::npos);
  ASSERT_TRUE(plat::settings_put_string("MORLIN_SEC", "Value", "\x83\x5A\x81\x5B\x83\x75", false));
  EXPECT_NE(slurp(file()).find("Value=セーブ"), std::string::npos);   // the file is UTF-8
  // Host text stays as given.
  ASSERT_TRUE(plat::settings_put_string("MORLIN_SEC", "SaveDir", "/home/josé/saves", false, true));
  std::string host;
  ASSERT_TRUE(plat::settings_get_string("MORLIN_SEC", "SaveDir", &host, true));
  EXPECT_EQ(host, "/home/josé/saves");
  // A DWORD is what the registry calls another type: no string read gives it.
  ASSERT_TRUE(plat::settings_put_dword("MORLIN_SEC", "Music", 7, false));
  EXPECT_EQ(get("Music"), "<default>");
  uint32_t d = 0;
  EXPECT_EQ(plat::settings_query("MORLIN_SEC", "Music", nullptr, &d), SettingType::Dword);
  EXPECT_EQ(d, 7u);
  EXPECT_TRUE(plat::settings_delete("MORLIN_SEC", "music", false));
  EXPECT_EQ(plat::settings_query("MORLIN_SEC", "Music", nullptr, &d), SettingType::Missing);
  // Written out, "Bad=Key=1" would be read back as key "Bad" with the value "Key=1".
  EXPECT_FALSE(plat::settings_put_string("MORLIN_SEC", "Bad=Key", "1", false));
  // 20000 bytes is far below the 1 MiB the parser accepts for a whole file, so the file's size
  // limit is not what refuses this value.
  EXPECT_FALSE(plat::settings_put_string("MORLIN_SEC", "Huge", std::string(20000, 'x'), false));
}

TEST_F(Store, DamagedFileReadsAsDefaultsAndIsKeptAside) {
  const std::string damaged = "[MORLIN_SEC]\nMusic=3\nthis line is broken\n";
  spit(file(), damaged);
  // Capturing has to start before the read, because the read is what finds the damage, sets the
  // file aside and prints the message.
  testing::internal::CaptureStderr();
  EXPECT_EQ(get("Music"), "<default>");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("is damaged (line 3: neither key=value"), std::string::npos) << err;
  EXPECT_NE(err.find(file() + ".bad"), std::string::npos) << err;
  EXPECT_EQ(slurp(file() + ".bad"), damaged);
  EXPECT_FALSE(fs::exists(file()));
  ASSERT_TRUE(plat::settings_put_string("MORLIN_SEC", "Music", "2", true));
  EXPECT_EQ(slurp(file() + ".bad"), damaged);   // never written over
  // Damaged again: the first copy stays, the second goes beside it.
  spit(file(), "\xFF\n");
  plat::settings_store_open(dir, "DIDIREVA.INI", "MORLIN_SEC");
  testing::internal::CaptureStderr();
  EXPECT_EQ(get("Music"), "<default>");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(bad_files(), (std::vector<std::string>{"DIDIREVA.INI+MORLIN_SEC.ini.bad", "DIDIREVA.INI+MORLIN_SEC.ini.bad.2"}));
  EXPECT_EQ(slurp(file() + ".bad.2"), "\xFF\n");
}

// Opening a FIFO for reading blocks until a writer comes, and none does here. The store must look
// at the file's type first, or this test would hang.
TEST_F(Store, NoRegularFileIsSetAsideWithoutWaiting) {
  for (bool fifo : {false, true}) {
    // SetUp runs once per test, not per round, so the second round clears the folder itself;
    // otherwise the first round's .bad entry would be counted too.
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (fifo) ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    else fs::create_directories(file());
    plat::settings_store_open(dir, "DIDIREVA.INI", "MORLIN_SEC");
    testing::internal::CaptureStderr();
    EXPECT_EQ(get("Music"), "<default>");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("is not a regular file"), std::string::npos) << err;
    EXPECT_EQ(bad_files().size(), 1u);
    EXPECT_TRUE(plat::settings_put_string("MORLIN_SEC", "Music", "2", false));
    EXPECT_TRUE(fs::is_regular_file(file()));
  }
}

TEST_F(Store, ADamagedFileThatCannotBeSetAsideIsNotWritten) {
  if (::geteuid() == 0) GTEST_SKIP() << "root renames in a read-only folder";
  spit(file(), "broken\n");
  // Read and search permission let the store open the file and find the damage, while the rename
  // that would set it aside needs write permission on the folder.
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  testing::internal::CaptureStderr();
  EXPECT_EQ(get("Music"), "<default>");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot be set aside"), std::string::npos) << err;
  // Writable again before the put, so the refusal comes from the store and not from the folder's
  // permissions.
  fs::permissions(dir, fs::perms::owner_all);
  EXPECT_FALSE(plat::settings_put_string("MORLIN_SEC", "Music", "2", false));
  EXPECT_EQ(slurp(file()), "broken\n");
}

TEST_F(Store, ChangesByOthersAreSeenAndKept) {
  ASSERT_TRUE(plat::settings_put_string("MORLIN_SEC", "Voice", "1", false));
  // The player (or another title sharing the key) edits the file meanwhile.
  std::string text = slurp(file());
  // MORLIN_SEC is the only section in the file, so a line added at the end belongs to it.
  text += "Sound=1\n";
  ASSERT_TRUE(plat::write_file_atomic(file(), text.data(), text.size()));
  // A write reads the file again first: the other change survives it.
  ASSERT_TRUE(plat::settings_put_string("MORLIN_SEC", "Voice", "2", false));
  std::string now = slurp(file());
  EXPECT_NE(now.find("Sound=1"), std::string::npos) << now;
  EXPECT_NE(now.find("Voice=2"), std::string::npos) << now;
  // And a read sees it too.
  text = slurp(file()) + "Font=3\n";
  ASSERT_TRUE(plat::write_file_atomic(file(), text.data(), text.size()));
  // The store is not reopened in between: the read itself has to notice that the file changed.
  EXPECT_EQ(get("Font"), "3");
}

TEST_F(Store, ASymlinkedFileIsWrittenThroughTheLink) {
  fs::create_directories(dir + "/real");
  spit(dir + "/real/mine.ini", "[MORLIN_SEC]\nMusic=5\n");
  // The relative target is resolved from the link's own folder, which is dir.
  fs::create_symlink("real/mine.ini", file());
  EXPECT_EQ(get("Music"), "5");
  ASSERT_TRUE(plat::settings_put_string("MORLIN_SEC", "Music", "6", true));
  // Renaming a new file over the link's path would replace the link with a plain file and leave
  // mine.ini at 5.
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(slurp(dir + "/real/mine.ini"), "[MORLIN_SEC]\nMusic=6\n");
}

TEST_F(Store, IniFileIntegers) {
  // This reader is laxer than the store's parser: the junk line does not spoil the file. The first
  // DEBUG of a section counts here, so the answer is 1, while the store's parser lets the last one
  // win. The name on disk is lower case and is asked for in upper case.
  spit(dir + "/didireva.ini",
       "junk line\n[Other]\nDEBUG=7\n[DebugMode]\nDEBUG = 1\nDEBUG=2\nNEG=-3\nHEX=0x1F\nTAIL=12abc\nWORD=abc\n"
       "EMPTY=\nQUOTED=\"4\"\n");
  struct Case { const char* key; int want; };
  // A value with no leading digits gives 0, but an empty one gives the default of 99, like a
  // missing key. "12abc" stops at the first letter and gives 12.
  const Case cases[] = {{"DEBUG", 1}, {"debug", 1}, {"NEG", -3}, {"HEX", 31}, {"TAIL", 12},
                        {"WORD", 0},  {"EMPTY", 99}, {"QUOTED", 4}, {"MISSING", 99}};
  for (const Case& c : cases) EXPECT_EQ(plat::ini_file_get_int(dir, "DIDIREVA.INI", "DEBUGMODE", c.key, 99), c.want) << c.key;
  EXPECT_EQ(plat::ini_file_get_int(dir, "DIDIREVA.INI", "NOSECTION", "DEBUG", 99), 99);
  EXPECT_EQ(plat::ini_file_get_int(dir, "NOFILE.INI", "DEBUGMODE", "DEBUG", 99), 99);
  // A name with a folder part gives the default, even though its last part matches the file in
  // dir.
  EXPECT_EQ(plat::ini_file_get_int(dir, "..\\DIDIREVA.INI", "DEBUGMODE", "DEBUG", 99), 99);
}

}  // namespace
