// The shell's opcodes and built-ins (waits, right-click switches, script
// timers) as a script writes them, and the click poll's menu saves and loads.
#include <gtest/gtest.h>

#include <cstring>

#include "core/variables.h"
#include "ui/upcalls.h"
#include "../opcode_cases.h"
#include "../ui/window_fixture.h"

namespace {

using optest::Case;
using ShellOpcodes = WindowFixture;

int32_t var(const char* name) { return core::var_get(name, 0); }

// An interval of 0 marks a free slot, so a name found in such a slot does not count as a running
// timer.
bool has_timer(const char* name) {
  const shell::ScriptTimer* t = shell::script_timer_table();
  for (int i = 0; i < shell::SCRIPT_TIMER_SLOTS; ++i)
    if (t[i].interval != 0 && std::strcmp(t[i].name, name) == 0) return true;
  return false;
}

// Used as a case's setup: it leaves one click pending, which WAIT_CLICK and wait_click_value then
// find.
void left_click() { ui::VButtonPress(ui::VBUTTON_LEFT, 1); }

TEST_F(ShellOpcodes, EveryOpcodeThroughTheInterpreter) {
  const std::vector<Case> cases = {
      {"RCLICK_CALLBACK", "RCLICK_CALLBACK;", [] { EXPECT_EQ(var("rc"), 1); }, [] {},
       "function $cb_rclick() { rc++; }"},
      {"RCLICK_DISABLE", "RCLICK_DISABLE;", [] { EXPECT_TRUE(shell::rclick_disabled()); }},
      {"RCLICK_ENABLE", "RCLICK_DISABLE; RCLICK_ENABLE;", [] { EXPECT_FALSE(shell::rclick_disabled()); }},
      {"RCLICK_RESET", "RCLICK_DISABLE; RCLICK_RESET;", [] {
         EXPECT_FALSE(shell::rclick_disabled());
         EXPECT_EQ(shell::rclick_inside(), 0);
       }},
      {"WAIT_CLICK", "t0 = timer_ms(); WAIT_CLICK; t1 = timer_ms();", [] {
         EXPECT_EQ(var("t1") - var("t0"), 0) << "the pending click ends the wait at once";
       }, left_click},
      {"WAIT_RELEASE", "WAIT_RELEASE; after = 1;", [] { EXPECT_EQ(var("after"), 1); }},
      {"WAIT", "t0 = timer_ms(); WAIT(250); t1 = timer_ms();", [] {
         // The wait may run over by up to 10 ms but must not end early.
         EXPECT_GE(var("t1") - var("t0"), 250);
         EXPECT_LE(var("t1") - var("t0"), 260);
       }},
      {"WAIT_TIMEOUT", "WAIT_TIMEOUT(300);", [] {
         EXPECT_EQ(shell::wait_timeout(), 300);
         // The cases share one test and the timeout outlives the script, so it is put back to 0
         // for those that follow.
         shell::wait_set_timeout(0);
       }},
      {"FRAME_LIMIT", "t0 = timer_ms(); t = t0; FRAME_LIMIT(\"t\", 40); d = t - t0;", [] {
         // The script passes the variable's name, not its value, because the opcode writes the new
         // time back into it. Left unchanged, t would still equal t0 and d would be 0.
         EXPECT_GE(var("d"), 40);
         EXPECT_LE(var("d"), 50);
       }},
      {"timer_callback", "timer_callback(timer_ms(), 50, \"$tick\");", [] {
         EXPECT_TRUE(has_timer("$tick"));
         // Removes the timer so that it cannot fire during later cases.
         shell::script_timers_clear();
       }},
      {"timer_callback_remove", "timer_callback(timer_ms(), 50, \"$tick\"); timer_callback_remove(\"$tick\");",
       [] { EXPECT_FALSE(has_timer("$tick")); }},
      {"timer_ms", "v = timer_ms();", [] { EXPECT_EQ(uint32_t(var("v")), shell::engine_clock()); },
       [] { advance(1234); }},
      {"wait_click_value", "v = wait_click_value();", [] { EXPECT_EQ(var("v"), 1); }, left_click},
  };
  // Compares the table with the opcodes registered to the shell, so adding one without a case here
  // fails the test.
  EXPECT_EQ(optest::uncovered(core::Owner::shell, cases), std::vector<std::string>{});
  optest::run_cases(cases);
}

// Saves and loads asked for while one is carried out are carried out by the
// same poll: it repeats until nothing is pending.
int g_saves = 0, g_loads = 0, g_done = 0;
TEST_F(ShellOpcodes, ClickPollCarriesOutEveryPendingSaveAndLoad) {
  // Starts from a copy of the current upcalls, so those not replaced below keep working.
  ui::Upcalls up = ui::upcalls();
  g_saves = 3;
  g_loads = 2;
  g_done = 0;
  // The lambdas capture nothing and share their counts through the globals, which is why the test
  // sets these first.
  up.menu_save = [] {
    if (g_saves > 0) --g_saves, ++g_done;
  };
  up.menu_load = [] {
    if (g_loads > 0) --g_loads, ++g_done;
    return false;
  };
  up.menu_saveload_pending = [] { return g_saves + g_loads > 0; };
  ui::set_upcalls(up);
  EXPECT_FALSE(shell::poll_click_interrupt(true));
  // Each callback takes off one request at most, so 3 saves and 2 loads need five effective calls;
  // a poll that made a single pass with one of each would stop at 2.
  EXPECT_EQ(g_done, 5);
  EXPECT_EQ(g_saves + g_loads, 0);
}

}  // namespace
