// A game controller drives a menu like the keyboard: the joystick poll of the
// 5 ms tick turns the d-pad into arrow keys, A and X into Enter, B and Y into
// Esc, and the menu reads them as key bits. Played by the headless
// controller of an input script.
#include <gtest/gtest.h>

#include <string>

#include "services/tick.h"
#include "shell/timer.h"
#include "ui/input.h"
#include "ui/selection.h"
#include "ui_test_support.h"

namespace {

using namespace ui;

int32_t run_menu_with_pad(const std::string& script, int cancel_value) {
  uitest::start_scripted_window(script, 640, 480);
  shell::timer_reset();
  EXPECT_EQ(svc::timer_init(), 0);
  selection_reset();
  SelectJoystick(0);
  EXPECT_EQ(SelectedJoystick(), 0) << "the scripted controller answers";
  SetInputSource(0);
  MenuTable t;
  t.count = 3;
  for (int i = 0; i < 3; ++i) t.items[i] = MenuItem{0, 30 * i, 100, 20, 0};
  t.cancel_enabled = cancel_value >= 0;
  t.cancel_value = cancel_value;
  MenuStep s = menu_start(t, 0, input_snapshot());
  for (;;) {
    menu_step_apply(s);
    if (s.finished) break;
    shell::tick_sleep(1);
    if (plat::ticks_ms() > 3000) menu_abort(-7);   // nothing chose
    s = menu_step(input_snapshot());
  }
  SelectJoystick(-1);
  svc::timer_shutdown();
  plat::shutdown();
  return s.result;
}

TEST(ControllerTest, DrivesAMenuLikeTheKeyboard) {
  struct Case { const char* name; const char* script; int cancel_value; int32_t result; };
  const Case cases[] = {
      {"d-pad down twice, A decides", "100 pad down\n150 pad\n250 pad down\n300 pad\n400 pad a\n450 pad\n", -1, 2},
      {"d-pad up wraps, X decides", "100 pad up\n150 pad\n250 pad x\n300 pad\n", -1, 2},
      {"right moves on", "100 pad right\n150 pad\n250 pad a\n300 pad\n", -1, 1},
      {"left moves back", "100 pad left\n150 pad\n250 pad a\n300 pad\n", -1, 2},
      {"B cancels", "100 pad b\n150 pad\n", 1, 1},
      {"Y cancels", "100 pad y\n150 pad\n", 1, 1},
      {"B without a cancel item does nothing", "100 pad b\n150 pad\n250 pad a\n300 pad\n", -1, 0},
      {"a diagonal does nothing", "100 pad down left\n150 pad\n250 pad a\n300 pad\n", -1, 0},
      {"a shoulder button does nothing", "100 pad rb\n150 pad\n250 pad a\n300 pad\n", -1, 0},
      {"holding the d-pad moves once", "100 pad down\n900 pad\n1000 pad a\n1050 pad\n", -1, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(run_menu_with_pad(c.script, c.cancel_value), c.result) << c.name;
}

}  // namespace
