// A tiny assembler for script images used by the interpreter tests: functions,
// opcodes, literals, strings, labels and the common expression shapes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/engine.h"
#include "core/bind.h"
#include "core/callbacks.h"
#include "core/catalogue.h"
#include "core/gamestate.h"
#include "core/interp.h"
#include "core/script_cache.h"
#include "core/strpool.h"
#include "core/variables.h"
#include "platform/textconv.h"

namespace itest {

inline std::string literal_bytes(int32_t v) {
  uint8_t b[4];
  core::literal_encode(v, b);
  return std::string(reinterpret_cast<const char*>(b), 4);
}

struct Image {
  std::vector<std::pair<std::string, std::string>> functions;   // name, label
  std::map<std::string, int32_t> labels;
  std::vector<std::pair<size_t, std::string>> fixups;
  std::string code;

  Image& fn(const std::string& name) {
    functions.push_back({name, name});
    labels[name] = int32_t(code.size());
    return *this;
  }
  Image& fn_at(const std::string& name, const std::string& label) {
    functions.push_back({name, label});
    return *this;
  }
  Image& label(const std::string& name) {
    labels[name] = int32_t(code.size());
    return *this;
  }
  Image& op(uint16_t code_) {
    code.push_back(char(code_ >> 8));
    code.push_back(char(code_ & 0xFF));
    return *this;
  }
  Image& lit(int32_t v) {
    code += literal_bytes(v);
    return *this;
  }
  Image& to(const std::string& label_name) {   // a literal code offset, fixed up at build
    fixups.push_back({code.size(), label_name});
    code += literal_bytes(0);
    return *this;
  }
  Image& str(const std::string& s) {
    code += s;
    code.push_back(0);
    return *this;
  }
  Image& raw(const std::string& s) {
    code += s;
    return *this;
  }
  // Expression bodies (after 0x0101, up to and including 0x0102).
  Image& e_lit(int32_t v) { return op(0x0110).lit(v); }
  Image& e_var(const std::string& n) { return op(0x0120).str(n); }
  // EXPR name = value
  Image& set(const std::string& n, int32_t v) { return op(0x0101).e_var(n).e_lit(v).op(0x0210).op(0x0102); }
  // EXPR name = name + value
  Image& add(const std::string& n, int32_t v) { return op(0x0101).e_var(n).e_lit(v).op(0x0211).op(0x0102); }
  // EXPR name = other
  Image& copy(const std::string& n, const std::string& other) {
    return op(0x0101).e_var(n).e_var(other).op(0x0210).op(0x0102);
  }
  // EXPR name < value (the result register)
  Image& test_lt(const std::string& n, int32_t v) { return op(0x0101).e_var(n).e_lit(v).op(0x01C7).op(0x0102); }
  Image& value(int32_t v) { return op(0x0101).e_lit(v).op(0x0102); }
  // Argument list of integer literals.
  Image& args(const std::vector<int32_t>& vs) {
    for (int32_t v : vs) op(0x01F0).op(0x0101).e_lit(v).op(0x0102);
    return op(0x01F1);
  }
  Image& ret() { return op(0x0420); }

  std::string build() const {
    std::string c = code;
    for (const auto& [at, name] : fixups) c.replace(at, 4, literal_bytes(labels.at(name)));
    std::string img;
    const int32_t n = int32_t(functions.size());
    for (int i = 0; i < 4; i++) img.push_back(char(uint32_t(n) >> (8 * i)));
    for (const auto& [name, lab] : functions) {
      std::string entry(36, '\0');
      entry.replace(0, name.size(), name);
      const int32_t at = labels.at(lab);
      for (int i = 0; i < 4; i++) entry[32 + i] = char(uint32_t(at) >> (8 * i));
      img += entry;
    }
    return img + c;
  }
};

inline int install(const std::string& file, const Image& img, bool resident = false) {
  const std::string bytes = img.build();
  return core::script_cache_install(file.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), resident);
}
inline int install_raw(const std::string& file, const std::string& bytes, bool resident = false) {
  return core::script_cache_install(file.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), resident);
}

// Error reports seen (UTF-8), and the answer given to them.
inline std::vector<std::string>& reports() {
  static std::vector<std::string> r;
  return r;
}
inline bool capture_report(const char* text) {
  reports().push_back(plat::sjis_to_utf8(text));
  return true;
}

// A fresh engine with every opcode bound; script errors are collected.
inline void fresh_interpreter() {
  app::engine_reset_for_tests();
  core::set_debug_switch(true);
  core::test_seams().error_box = capture_report;
  reports().clear();
}

// Leaves nothing behind for the other suites: no report seam, debug off.
inline void leave_interpreter() { app::engine_reset_for_tests(); }

inline int32_t global(const char* name) { return core::var_get(name, 0); }

}  // namespace itest
