// Test support for the evaluator and variable tests: a byte-code builder, a
// one-file script image written to a temporary title folder and made
// current, and capture of the reports shown in debug mode.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/engine.h"
#include "core/builtins.h"
#include "core/catalogue.h"
#include "core/expr.h"
#include "core/gamestate.h"
#include "core/interp.h"
#include "core/script_cache.h"
#include "core/variables.h"
#include "platform/platform.h"
#include "platform/textconv.h"

namespace exprtest {

// Code bytes: opcodes and expression codes big-endian, literals base 255.
struct Code {
  std::vector<uint8_t> b;
  Code& op(uint16_t c) {
    b.push_back(uint8_t(c >> 8));
    b.push_back(uint8_t(c));
    return *this;
  }
  Code& lit(int32_t v) {
    uint8_t bytes[4];
    core::literal_encode(v, bytes);
    b.insert(b.end(), bytes, bytes + 4);
    return *this;
  }
  Code& str(const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return *this;
  }
  Code& num(int32_t v) { return op(0x0110).lit(v); }
  Code& var(const std::string& name) { return op(0x0120).str(name); }
  Code& builtin(uint16_t n) { return op(0x0130).str("").op(n); }
  // An integer argument: 0x0101 expr 0x0102.
  Code& arg(int32_t v) { return op(0x0101).num(v).op(0x0102); }
  Code& sarg(const std::string& s) { return str(s); }
  Code& append(const Code& c) {
    b.insert(b.end(), c.b.begin(), c.b.end());
    return *this;
  }
  int32_t size() const { return int32_t(b.size()); }
};

// Image: function table + code block.
inline std::vector<uint8_t> image(const std::vector<std::pair<std::string, int32_t>>& fns, const Code& code) {
  std::vector<uint8_t> out(4 + 36 * fns.size(), 0);
  core::gs::wr32(out.data(), int32_t(fns.size()));
  for (size_t i = 0; i < fns.size(); ++i) {
    uint8_t* e = out.data() + 4 + 36 * i;
    std::snprintf(reinterpret_cast<char*>(e), 32, "%s", fns[i].first.c_str());
    core::gs::wr32(e + 32, fns[i].second);
  }
  out.insert(out.end(), code.b.begin(), code.b.end());
  return out;
}

// Fresh engine core state with the script "t" loaded from a temporary folder.
class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(plat::init(plat::headless_backend(), plat::Options{}, &err)) << err;
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("morlin_expr_" + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    app::engine_reset_for_tests();
  }
  void TearDown() override {
    app::engine_reset_for_tests();
    std::filesystem::current_path(old_cwd_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    plat::shutdown();
  }

  // Writes t.hgo and makes it current in frame 0 at offset 0.
  void load(const Code& code, const std::vector<std::pair<std::string, int32_t>>& fns = {{"$main", 0}}) {
    auto img = image(fns, code);
    std::ofstream(dir_ / "t.hgo", std::ios::binary).write(reinterpret_cast<const char*>(img.data()),
                                                         std::streamsize(img.size()));
    core::clear_script_cache();
    core::make_current("t", false);
    core::set_pc(0);
    code_size_ = code.size();
  }
  // True when everything loaded has been read.
  bool at_end() const { return core::current_pc() == code_size_; }

  // Evaluates "0x0101 expr 0x0102" as fetch_int does.
  int32_t eval(const Code& expr) {
    Code c;
    c.op(0x0101).append(expr).op(0x0102);
    load(c);
    return core::fetch_int();
  }

  // Runs fn with the debug switch on; returns the text of every report shown (UTF-8).
  template <typename F>
  std::string reports(F&& fn) {
    static std::string seen;
    seen.clear();
    core::test_seams().error_box = [](const char* text_sjis) {
      seen += plat::sjis_to_utf8(text_sjis) + "\n";
      return true;
    };
    core::set_debug_switch(true);
    fn();
    core::set_debug_switch(false);
    core::test_seams().error_box = nullptr;
    return seen;
  }

  static std::string sj(const char* utf8) { return plat::utf8_to_sjis(utf8); }

  std::filesystem::path dir_;
  std::filesystem::path old_cwd_;
  int32_t code_size_ = 0;
};

}  // namespace exprtest
