// The environment file: comments, tokens, bars, repeated keys, numbers,
// long lines, the 200-entry table and the DEDODI.ENV overlay.
#include <gtest/gtest.h>

#include <string>

#include "data/archive.h"
#include "data/datafile.h"
#include "data/env.h"
#include "pak_fixture.h"

namespace {

std::string str(const char* key) {
  char buf[80];
  return res::env_string(key, buf, sizeof buf) ? buf : "<missing>";
}

void load(const std::string& text) { res::env_load_bytes(text.data(), text.size(), true); }

TEST(Env, LinesAndTokens) {
  load("/TITLEBAR commented\r\n"
       "TITLEBAR The|Quiet|Garden\r\n"
       "SCREEN_WIDTH  800 ignored words\r\n"
       "\tINDENTED 1\r\n"
       "lowerkey 7\n"
       "TITLEBAR Second\n"
       "NUMBER abc\n"
       "SIGNED   -42x\n"
       "NOVALUE\n"
       " SPACEFIRST 3\n"
       "\n");
  EXPECT_EQ(str("TITLEBAR"), "The Quiet Garden");  // first entry wins, bars become spaces
  EXPECT_EQ(res::env_int_default("SCREEN_WIDTH", 640), 800);
  EXPECT_EQ(str("INDENTED"), "<missing>");          // first byte below 0x20
  EXPECT_EQ(res::env_int_default("LOWERKEY", 0), 7);      // keys ignore case
  EXPECT_EQ(res::env_int_default("lowerKEY", 0), 7);
  EXPECT_EQ(res::env_int_default("NUMBER", 5), 0);        // not numeric: 0, not the default
  EXPECT_EQ(res::env_int_default("SIGNED", 0), -42);
  EXPECT_EQ(str("NOVALUE"), "");
  EXPECT_EQ(res::env_int_default("NOVALUE", 9), 0);
  EXPECT_EQ(str("SPACEFIRST"), "<missing>");         // a leading space leaves an empty key
  EXPECT_EQ(res::env_int_default("MISSING", 33), 33);
  int v = 1;
  EXPECT_FALSE(res::env_int("MISSING", &v));
  char buf[8];
  res::env_string_default("MISSING", buf, sizeof buf, "fallback");
  EXPECT_STREQ(buf, "fallbac");                      // cut to the buffer
  EXPECT_EQ(str("SCREEN"), "<missing>");             // whole-key comparison
}

TEST(Env, LongLinesContinueAsTheNextLine) {
  std::string key(70, 'K');
  // 79 bytes end the first read; the rest of the line is read as a line of its own.
  load(key + " 123456789ABCDEF 5\nNEXT 1\n");
  EXPECT_EQ(str(key.c_str()), "12345678");
  EXPECT_EQ(res::env_int_default("9ABCDEF", 0), 5);
  EXPECT_EQ(res::env_int_default("NEXT", 0), 1);
}

TEST(Env, ShiftJisValuesKeepTheirTrailBytes) {
  // "ポ" is 0x83 0x7C: its trail byte is not a bar.
  load("NAME \x83\x7C|x\n");
  EXPECT_EQ(str("NAME"), "\x83\x7C x");
}

TEST(Env, TwoHundredEntries) {
  std::string text;
  for (int i = 0; i < 210; ++i) text += "K" + std::to_string(i) + " " + std::to_string(i) + "\n";
  load(text);
  EXPECT_EQ(res::env_int_default("K199", -1), 199);
  EXPECT_EQ(res::env_int_default("K200", -1), -1);
  // The overlay replaces the first entries and keeps the rest.
  std::string over = "K5 55\n";
  res::env_load_bytes(over.data(), over.size(), false);
  EXPECT_EQ(res::env_int_default("K5", 0), 55);
  EXPECT_EQ(res::env_int_default("K0", -1), -1);
  EXPECT_EQ(res::env_int_default("K1", -1), 1);
}

TEST(Env, LoadFindsDedodiOverMorlinAlsoInArchives) {
  pakfix::TempTitle t;
  res::datafile_reset();
  res::archive_reset();
  res::env_reset();
  pakfix::write_file("MORLIN.PAK", pakfix::build(res::PAK_AC, {{"MORLIN.ENV", "A 1\nB 2\n"}, {"X.HGO", "x"}}));
  res::register_archive("MORLIN.PAK");
  res::env_load();
  EXPECT_EQ(res::env_int_default("A", 0), 1);
  EXPECT_EQ(res::env_int_default("B", 0), 2);
  pakfix::write_file("DEDODI.ENV", "C 3\n");
  res::env_load();
  EXPECT_EQ(res::env_int_default("C", 0), 3);
  EXPECT_EQ(res::env_int_default("A", 0), 0);  // replaced by the overlay's first line
  EXPECT_EQ(res::env_int_default("B", 0), 2);
  res::archive_reset();
  res::env_reset();
}

TEST(Env, MissingFileEndsWithCodeOne) {
  pakfix::TempTitle t;
  res::datafile_reset();
  res::archive_reset();
  EXPECT_EXIT(res::env_load(), ::testing::ExitedWithCode(1), "");
}

}  // namespace
