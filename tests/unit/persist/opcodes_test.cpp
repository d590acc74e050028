// The persistence opcodes and built-ins as a script writes them.
#include <gtest/gtest.h>

#include <cstring>

#include "app/engine.h"
#include "core/gamestate.h"
#include "core/variables.h"
#include "data/savefolder.h"
#include "persist/sysdata.h"
#include "platform/textconv.h"
#include "../data/pak_fixture.h"
#include "../opcode_cases.h"

namespace {

using optest::Case;

// Runs script snippets through the interpreter and checks what they leave in variables, live game
// state and system data. Each case joins an opcode's name, a snippet and a check to run
// afterwards. The fixture resets the engine before and after the test and points the save folder
// into a temporary title, so no state carries over.
class PersistOpcodes : public ::testing::Test {
 protected:
  void SetUp() override {
    app::engine_reset_for_tests();
    res::save_folder_override((title_.dir() / "saves").string());
  }
  void TearDown() override { app::engine_reset_for_tests(); }
  pakfix::TempTitle title_;
};

int32_t var(const char* name) { return core::var_get(name, 0); }
std::string name_at(size_t offset) { return reinterpret_cast<const char*>(core::gs::live() + offset); }

TEST_F(PersistOpcodes, EveryOpcodeThroughTheInterpreter) {
  const std::vector<Case> cases = {
      {"CLEAR_ALL_DATA", "x = 1; @ext_a = 2; SET_HERO_NAMES(\"A\", \"B\"); CLEAR_ALL_DATA; y = @ext_a + 1;", [] {
         EXPECT_EQ(var("x"), 0);
         // The snippet reads @ext_a after the clear, so 1 means it came back as 0; a surviving 2
         // would give 3.
         EXPECT_EQ(var("y"), 1);
         EXPECT_EQ(std::string(reinterpret_cast<const char*>(persist::system_data() + persist::sysdata::kFamily)),
                   plat::utf8_to_sjis("そるべん"));
       }},
      {"SET_HERO_NAMES", "SET_HERO_NAMES(\"Sato\", \"Hana\");", [] {
         EXPECT_EQ(name_at(core::gs::kHeroFamily), "Sato");
         EXPECT_EQ(name_at(core::gs::kHeroGiven), "Hana");
       }},
      {"installed_to_disk", "v = installed_to_disk() + 5;", [] { EXPECT_EQ(var("v"), 5); }},
  };
  EXPECT_EQ(optest::uncovered(core::Owner::persist, cases), std::vector<std::string>{});
  optest::run_cases(cases);
}

}  // namespace
