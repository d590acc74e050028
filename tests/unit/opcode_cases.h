// Table-driven opcode tests: each case is a scenario fragment that goes
// through the compiler and the interpreter, with a check of what it did.
// Every opcode and built-in a subsystem binds must have a case (the
// coverage check names the missing ones), so a handler whose operands are
// read in the wrong order fails where a script would notice it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/builtins.h"
#include "core/catalogue.h"
#include "core/interp.h"
#include "core/script_cache.h"
#include "morlinc/compiler.h"

namespace optest {

struct Case {
  const char* name;            // the opcode or built-in the case is about (catalogue name)
  std::string body;            // statements of $main
  std::function<void()> check; // expectations after the run
  std::function<void()> setup = [] {};
  std::string functions = "";  // more functions of the same script
};

// Compiles "function $main() { BODY }" (and more functions), installs it as
// the script "t" and runs it.
inline void run(const std::string& body, const std::string& functions = "") {
  std::vector<uint8_t> image;
  std::string error;
  const std::string src = "function $main() {\n" + body + "\n}\n" + functions;
  ASSERT_TRUE(morlinc::compile_source("t.mrl", src, &image, &error)) << error;
  core::script_cache_install("t.hgo", image.data(), image.size(), false);
  core::run_script_file("t", false);
}

inline void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.body);
    c.setup();
    run(c.body, c.functions);
    c.check();
  }
}

// The opcodes and built-ins of a subsystem that are bound and have no case.
inline std::vector<std::string> uncovered(core::Owner owner, const std::vector<Case>& cases) {
  std::set<std::string> named;
  for (const Case& c : cases) named.insert(c.name);
  std::vector<std::string> missing;
  int count = 0;
  const core::OpcodeInfo* ops = core::opcode_table(&count);
  for (int i = 0; i < count; ++i)
    if (ops[i].owner == owner && !(ops[i].flags & core::kFlagAlias) && core::bound_handler(i) &&
        !named.count(ops[i].name))
      missing.push_back(ops[i].name);
  const core::BuiltinInfo* bis = core::builtin_table(&count);
  for (int i = 0; i < count; ++i)
    if (bis[i].owner == owner && !(bis[i].flags & core::kFlagAlias) && core::builtin_handler(bis[i].number) &&
        !named.count(bis[i].name))
      missing.push_back(bis[i].name);
  return missing;
}

}  // namespace optest
