// The environment key table against the engine's code: every key an
// env_int / env_string call reads is in the table, and an integer default
// written at the call is the table's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "data/env_keys.h"

namespace {

// Holds the environment key table to the engine sources by scanning them as text. The first test
// walks src and looks up each key found in an env_int or env_string call, comparing type and
// literal default. The second checks the table by itself: order, meanings and integer defaults.
TEST(EnvKeys, EveryKeyTheEngineReadsIsInTheTableWithItsDefault) {
  // Group 1 is the type, 3 the key and 5 a literal integer that closes the call; other defaults
  // leave 5 unmatched and are not compared.
  const std::regex read(R"(env_(int|string)(_default)?\("([A-Za-z0-9_]+)\"(\s*,\s*(-?[0-9]+)\s*\))?)");
  int reads = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(std::string(MORLIN_SOURCE_DIR) + "/src")) {
    const std::string ext = e.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    std::ifstream f(e.path());
    std::stringstream s;
    s << f.rdbuf();
    const std::string text = s.str();
    for (std::sregex_iterator m(text.begin(), text.end(), read), end; m != end; ++m) {
      const std::string key = (*m)[3];
      const res::EnvKey* k = res::env_key_find(key.c_str());
      ++reads;
      if (!k) {
        ADD_FAILURE() << e.path().filename() << " reads the environment key " << key
                      << ", which src/data/env_keys.cpp does not list (add it, then run scripts/docs)";
        continue;
      }
      EXPECT_EQ(k->is_string, (*m)[1] == "string") << key << " in " << e.path().filename();
      if ((*m)[5].matched) {
        EXPECT_EQ(std::string(k->default_text), std::string((*m)[5])) << key << " in " << e.path().filename();
      }
    }
  }
  // Guards against a pattern that has stopped matching, which would find no calls and pass.
  EXPECT_GT(reads, 20);
}

TEST(EnvKeys, TheTableIsSortedAndComplete) {
  size_t n = 0;
  const res::EnvKey* keys = res::env_keys(&n);
  for (size_t i = 0; i < n; ++i) {
    EXPECT_TRUE(keys[i].meaning && keys[i].meaning[0]) << keys[i].key;
    if (i) {
      // Strict order also rules out duplicate keys.
      EXPECT_LT(std::string(keys[i - 1].key), std::string(keys[i].key));
    }
    if (!keys[i].is_string) {
      EXPECT_NE(keys[i].default_text[0], '\0') << keys[i].key << ": an integer has a default";
    }
  }
}

}  // namespace
