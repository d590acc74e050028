// The input opcodes and built-ins as a script writes them.
#include <gtest/gtest.h>

#include "core/variables.h"
#include "window_fixture.h"
#include "../opcode_cases.h"

namespace {

using optest::Case;
using UiOpcodes = WindowFixture;

int32_t var(const char* name) { return core::var_get(name, 0); }

TEST_F(UiOpcodes, EveryOpcodeThroughTheInterpreter) {
  const std::vector<Case> cases = {
      {"INPUT_GUARD", "INPUT_GUARD(3);", [] {
         EXPECT_EQ(ui::KeyGuard().mask, 3);
         EXPECT_EQ(ui::MouseGuard().mask, 3);
       }},
      {"input_from_keyboard", "a = input_from_keyboard();", [] { EXPECT_EQ(var("a"), 1); },
       [] {
         ui::ArmInputGuard(0);   // the case above armed the guards
         key_down(13);
         key_up(13);
       }},
      {"input_from_keyboard", "a = input_from_keyboard();", [] { EXPECT_EQ(var("a"), 0); },
       [] {
         send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::make_lparam(3, 4));
         send(plat::WM_LBUTTONUP, 0, plat::make_lparam(3, 4));
       }},
      {"double_click_probe", "v = double_click_probe() + 5;", [] { EXPECT_EQ(var("v"), 5); }},
  };
  EXPECT_EQ(optest::uncovered(core::Owner::ui, cases), std::vector<std::string>{});
  optest::run_cases(cases);
}

}  // namespace
