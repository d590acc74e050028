// The audio opcodes and built-ins bound so far, as a script writes them.
#include <gtest/gtest.h>

#include "app/engine.h"
#include "core/variables.h"
#include "../opcode_cases.h"

namespace {

TEST(AudioOpcodes, EveryOpcodeThroughTheInterpreter) {
  app::engine_reset_for_tests();
  const std::vector<optest::Case> cases = {
      {"sound_ready_flag", "v = sound_ready_flag();", [] { EXPECT_EQ(core::var_get("v", 0), 1); }},
  };
  EXPECT_EQ(optest::uncovered(core::Owner::audio, cases), std::vector<std::string>{});
  optest::run_cases(cases);
  app::engine_reset_for_tests();
}

}  // namespace
