// Every opcode and built-in of the core as a script writes it: compiled,
// interpreted, and its effect checked.
#include <gtest/gtest.h>

#include <string>

#include "core/strpool.h"
#include "core/upcalls.h"
#include "interp_support.h"
#include "platform/platform.h"
#include "ui/input.h"
#include "../opcode_cases.h"

namespace {

using optest::Case;

int32_t var(const char* name) { return core::var_get(name, 0); }
// The variable holds a string handle, which is looked up in the string pool to get the text.
std::string str(const char* name) { return core::string_peek(core::var_get(name, 0)); }

// The read-flag store as the read marks see it: one position, marked or not,
// with read-skip effective.
bool g_marked = false;
bool g_skip = false;
std::string g_other;   // the image of "other", also read from "disk" as "lib"

// Gives each script the same surroundings: a headless platform, a reset engine, an init.hgo whose
// $cb_init counts its runs, and an other.hgo whose two functions store their argument in different
// globals, so a test can tell which one was called.
class CoreOpcodes : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    // The platform comes up before the engine reset, which may show a message box that the
    // headless backend has to answer.
    ASSERT_TRUE(plat::init(plat::headless_backend(), plat::Options{}, &err)) << err;
    itest::fresh_interpreter();
    // The reset just above turned debug on; the cases run with it off unless their own setup turns
    // it on.
    core::set_debug_switch(false);
    itest::Image init;
    init.fn("$main").ret().fn("$cb_init").add("inits", 1).ret();
    itest::install("init.hgo", init);
    // other.mrl: $main(_v) { gf = _v; }  fn(_v) { ff = _v; }
    itest::Image other;
    other.fn("$main").op(0x01E0).lit(0).str("_v").copy("gf", "_v").ret();
    other.fn("fn").op(0x01E0).lit(0).str("_v").copy("ff", "_v").ret();
    itest::install("other.hgo", other);
    g_other = other.build();
  }
  void TearDown() override {
    itest::leave_interpreter();
    plat::shutdown();
  }
};

// The headless message box writes its text to stderr. A case that starts the capture in its setup
// must call captured() in its check, because GoogleTest allows one stderr capture at a time.
void capture() { testing::internal::CaptureStderr(); }
std::string captured() { return testing::internal::GetCapturedStderr(); }

// Starts at -1, so a 0 seen later proves that the intercept was called. Returning true keeps the
// test process alive.
int g_exit_code = -1;
bool keep_running(int code) {
  g_exit_code = code;
  return true;
}

// Read marks through core's call-up table: the first mark of a text makes it read.
void fake_read_flags() {
  g_marked = false;
  // Works on a copy of the present table and replaces three entries, so the other call-ups stay as
  // they were.
  core::Upcalls up = core::upcalls();
  up.mark_read = [] { g_marked = true; };
  up.is_read = [] { return g_marked; };
  up.skip_active = [] { return g_skip; };
  core::set_upcalls(up);
}

TEST_F(CoreOpcodes, EveryOpcodeThroughTheInterpreter) {
  std::string err_text;
  // An entry gives the opcode's name, the script body and the check, then optionally a setup that
  // runs just before the script and extra script functions. A name may appear twice to cover two
  // behaviours.
  std::vector<Case> cases = {
      {"EXPR", "x = 6 * 7;", [] { EXPECT_EQ(var("x"), 42); }},
      {"PARAM", "f(3, 4);", [] { EXPECT_EQ(var("r"), 34); }, [] {}, "function f(_a, _b) { r = _a * 10 + _b; }"},
      {"CALL", "g(); after = 1;", [] {
         // in_g shows that the function ran, after that control came back behind the call.
         EXPECT_EQ(var("in_g"), 1);
         EXPECT_EQ(var("after"), 1);
       }, [] {}, "function g() { in_g = 1; }"},
      {"RETURN", "h(); after = 1;", [] {
         // v = 2 stands behind the return and must not run.
         EXPECT_EQ(var("v"), 1);
         EXPECT_EQ(var("after"), 1);
       }, [] {}, "function h() { v = 1; return; v = 2; }"},
      {"SWITCH", "switch (7) { case 1: a = 1; break; case 7: a = 7; break; default: a = 9; }",
       [] { EXPECT_EQ(var("a"), 7); }},
      {"CASE", "switch (1) { case 1: a = 1; case 2: b = 2; }", [] {
         // Case 1 has no break, so its body runs on into case 2.
         EXPECT_EQ(var("a"), 1);
         EXPECT_EQ(var("b"), 2);
       }},
      {"DEFAULT", "switch (5) { case 1: a = 1; break; default: a = 9; }", [] { EXPECT_EQ(var("a"), 9); }},
      {"SWITCH_END", "switch (5) { case 1: a = 1; } b = 2;", [] {
         // With no match and no default, control goes on behind the switch.
         EXPECT_EQ(var("a"), 0);
         EXPECT_EQ(var("b"), 2);
       }},
      {"JUMP_IF_FALSE", "if (0) a = 1; else a = 2;", [] { EXPECT_EQ(var("a"), 2); }},
      {"JUMP_IF_TRUE", "n = 0; do n++; while (n < 3);", [] { EXPECT_EQ(var("n"), 3); }},
      {"JUMP", "n = 0; while (n < 4) n++;", [] { EXPECT_EQ(var("n"), 4); }},
      {"ENGINE_RESET", "ENGINE_RESET; after = 1;", [] {
         // The text is not looked at, but the call is needed to end the capture begun in the
         // setup.
         captured();   // the reminder that $cb_init set no font
         EXPECT_EQ(var("inits"), 1);
         EXPECT_EQ(var("after"), 1);
       }, capture},
      {"CLEAR_VARIABLES", "x = 5; CLEAR_VARIABLES; y = x + 1;", [] {
         // x was 5 before the clear and reads as 0 after it, so y = 0 + 1.
         EXPECT_EQ(var("x"), 0);
         EXPECT_EQ(var("y"), 1);
       }},
      {"MESSAGE_BOX", "MESSAGE_BOX(\"hello\");", [] { EXPECT_NE(captured().find("box: hello"), std::string::npos); },
       capture},
      {"SEND_MESSAGE", "SEND_MESSAGE(\"abcd\");", [] { EXPECT_EQ(var("got"), 4); }, [] {},
       "function $cb_message(_s) { got = string_length(_s); }"},
      {"dim_set", "_a = array_new(20); dim_set(_a, 16, 99); v = array_get(_a, 16); w = array_get(_a, 15);",
       [] {
         // Index 15 is the neighbour of the one written and must still be 0.
         EXPECT_EQ(var("v"), 99);
         EXPECT_EQ(var("w"), 0);
       }},
      {"DIM_INIT", "_a = array_new(5); DIM_INIT(_a, 7, 8, 9); v = array_get(_a, 0) * 100 + array_get(_a, 1) * 10 + array_get(_a, 2);",
       [] { EXPECT_EQ(var("v"), 789); }},
      {"SHOW_VARIABLE", "x = 12; SHOW_VARIABLE(\"x\");",
       [] {
         core::set_debug_switch(false);
         EXPECT_NE(captured().find("box: x=12"), std::string::npos);
       },
       [] {
         core::set_debug_switch(true);
         capture();
       }},
      {"GOTO_FILE", "GOTO_FILE(\"other\", 21); not_here = 1;", [] {
         // The argument arrives in $main of the other file, and the script that jumped is not
         // resumed.
         EXPECT_EQ(var("gf"), 21);
         EXPECT_EQ(var("not_here"), 0);
       }},
      {"GOTO_FILE_ON_SKIP", "GOTO_FILE_ON_SKIP(\"other\"); after = 1;", [] {
         EXPECT_EQ(var("after"), 1);   // not skipping: only armed
         EXPECT_STREQ(core::skip_next_file(), "other");
       }},
      {"GOTO_FILE_ON_SKIP", "GOTO_FILE_ON_SKIP(\"other\"); after = 1;",
       [] {
         g_skip = false;
         EXPECT_EQ(var("after"), 0);   // skipping: the jump is taken at once
         EXPECT_EQ(var("gf"), 0);
         EXPECT_EQ(core::call_depth(), 0);
       },
       [] {
         fake_read_flags();
         g_skip = true;
       }},
      {"CALL_FILE", "CALL_FILE(\"other\", 5); back = 1;", [] {
         EXPECT_EQ(var("gf"), 5);
         EXPECT_EQ(var("back"), 1);
       }},
      {"CALL_FILE_RESIDENT", "CALL_FILE_RESIDENT(\"lib\", 6); back = 1;",
       [] {
         EXPECT_EQ(var("gf"), 6);
         EXPECT_EQ(var("back"), 1);
         EXPECT_TRUE(core::script_cache_entry(core::script_cache_find("lib.hgo"))->resident);
       },
       [] {
         // Serves one file name and reports failure for others, leaving their bytes empty.
         core::test_seams().script_reader = [](const char* file, std::string* bytes) {
           *bytes = std::string(file) == "lib.hgo" ? g_other : std::string();
           return !bytes->empty();
         };
       }},
      {"CALL_FILE_FUNCTION", "CALL_FILE_FUNCTION(\"other\", \"fn\", 8); back = 1;", [] {
         // ff is written by fn and gf by $main, so this pair shows that the named function ran and
         // $main did not.
         EXPECT_EQ(var("ff"), 8);
         EXPECT_EQ(var("gf"), 0);
         EXPECT_EQ(var("back"), 1);
       }},
      {"EXIT", "EXIT; after = 1;",
       [] {
         // The intercept prevents the real exit, yet the interpreter must still be stopped, so
         // nothing behind EXIT runs.
         EXPECT_EQ(g_exit_code, 0);
         EXPECT_EQ(var("after"), 0);
         EXPECT_TRUE(core::interp_stopped());
         core::test_seams().exit_intercept = nullptr;
       },
       [] { core::test_seams().exit_intercept = keep_running; }},
      {"RESTART", "RESTART; after = 1;", [] {
         // RESTART also abandons the rest of the script but, unlike EXIT, does not leave the
         // interpreter stopped.
         EXPECT_EQ(var("after"), 0);
         EXPECT_FALSE(core::interp_stopped());
       }},
      {"ON_LEFT_CLICK", "on_left_click { inside = 1; } after = 1;", [] {
         EXPECT_EQ(var("inside"), 1);   // not skipping: the handler is set, the block runs
         EXPECT_EQ(var("after"), 1);
       }},
      {"ON_LEFT_CLICK", "on_left_click { inside = 1; } after = 1;",
       [] {
         g_skip = false;
         EXPECT_EQ(var("inside"), 0);   // skipping: the block is jumped over at once
         EXPECT_EQ(var("after"), 1);
       },
       [] {
         fake_read_flags();
         g_skip = true;
       }},
      {"ON_RIGHT_CLICK", "ON_RIGHT_CLICK(there); WAIT(1000); skipped = 1; there: reached = 1;",
       [] {
         // The setup presses the right button beforehand, so the click is taken at the WAIT and
         // control jumps to "there" past skipped = 1.
         EXPECT_EQ(var("skipped"), 0);
         EXPECT_EQ(var("reached"), 1);
       },
       [] { ui::VButtonPress(ui::VBUTTON_RIGHT, 1); }},
      {"FLAG_2106", "FLAG_2106; after = 1;", [] { EXPECT_EQ(var("after"), 1); }},
      {"string_length", "v = string_length(\"abcde\");", [] { EXPECT_EQ(var("v"), 5); }},
      {"random", "a = random(1000); b = random(0);", [] {
         // The upper bound is exclusive, and a bound of 0 gives 0.
         EXPECT_GE(var("a"), 0);
         EXPECT_LT(var("a"), 1000);
         EXPECT_EQ(var("b"), 0);
       }},
      {"max", "v = max(3, 9) * 10 + max(8, 2);", [] { EXPECT_EQ(var("v"), 98); }},
      {"min", "v = min(3, 9) * 10 + min(8, 2);", [] { EXPECT_EQ(var("v"), 32); }},
      {"string_new", "s = string_new(\"ab\");", [] { EXPECT_EQ(str("s"), "ab"); }},
      {"str_tbl", "s = str_tbl(1, \"x\", \"yy\", \"z\");", [] { EXPECT_EQ(str("s"), "yy"); }},
      {"string_from_int", "s = string_from_int(-42);", [] { EXPECT_EQ(str("s"), "-42"); }},
      {"string_from_int_wide", "s = string_from_int_wide(-7);",
       [] { EXPECT_EQ(str("s"), "\x81\x7C\x82\x56"); }},
      {"string_concat", "s = string_concat(\"ab\", \"cd\");", [] { EXPECT_EQ(str("s"), "abcd"); }},
      {"int_tbl", "v = int_tbl(2, 10, 20, 30);", [] { EXPECT_EQ(var("v"), 30); }},
      {"string_to_int", "v = string_to_int(\"  -123x\");", [] { EXPECT_EQ(var("v"), -123); }},
      {"abs", "v = abs(-5) * 10 + abs(3);", [] { EXPECT_EQ(var("v"), 53); }},
      {"string_mid", "s = string_mid(\"abcdef\", 1, 3);", [] { EXPECT_EQ(str("s"), "bcd"); }},
      {"string_compare", "a = string_compare(\"a\", \"b\"); b = string_compare(\"b\", \"a\");", [] {
         EXPECT_EQ(var("a"), -1);
         EXPECT_EQ(var("b"), 1);
       }},
      {"array_new_15", "_a = array_new_15(); dim_set(_a, 14, 3); v = array_get(_a, 14);",
       [] { EXPECT_EQ(var("v"), 3); }},
      {"array_get", "_a = array_new(4); dim_set(_a, 2, 8); v = array_get(_a, 2) * 10 + array_get(_a, 1);",
       [] { EXPECT_EQ(var("v"), 80); }},
      {"string_icompare", "a = string_icompare(\"ABC\", \"abc\"); b = string_icompare(\"abd\", \"ABC\");", [] {
         // Letter case is ignored: the first pair is equal, and in the second d sorts after C. For
         // unequal texts just the sign is checked.
         EXPECT_EQ(var("a"), 0);
         EXPECT_GT(var("b"), 0);
       }},
      {"sin10000", "v = sin10000(900);", [] { EXPECT_EQ(var("v"), 10000); }},
      {"cos10000", "v = cos10000(600);", [] { EXPECT_EQ(var("v"), 5000); }},
      {"array_new", "_a = array_new(40); dim_set(_a, 39, 6); v = array_get(_a, 39);", [] { EXPECT_EQ(var("v"), 6); }},
      {"date_number", "v = date_number();", [] { EXPECT_EQ(var("v"), 10100); }},   // headless: 2000-01-01 00:00
      {"debug_switch", "a = debug_switch();",
       [] {
         EXPECT_EQ(var("a"), 1);
         core::set_debug_switch(false);
       },
       [] { core::set_debug_switch(true); }},
  };
  // External programs are never started: the call consumes its operands and fails.
  for (const char* name : {"open_file", "open_cd_file", "open_save_file", "open_file_wait", "open_cd_file_wait",
                           "open_save_file_wait"})
    cases.push_back({name, std::string("v = ") + name + "(\"x.txt\") + 7;", [] { EXPECT_EQ(var("v"), 7); }});
  // These take two operands, the ones above take one. A result of 7 means the call gave 0, and
  // that reading went on correctly at the + 7 behind the operands.
  for (const char* name : {"start_program", "start_cd_program", "start_save_program", "start_program_wait",
                           "start_cd_program_wait", "start_save_program_wait"})
    cases.push_back({name, std::string("v = ") + name + "(\"x.exe\", \"d\") + 7;", [] { EXPECT_EQ(var("v"), 7); }});
  // A core opcode or built-in without an entry in the table fails here, so a new one needs a case
  // of its own.
  EXPECT_EQ(optest::uncovered(core::Owner::core, cases), std::vector<std::string>{});
  for (const Case& c : cases) {
    // Names the case and prints its script with a failure, since the checks share one loop.
    SCOPED_TRACE(std::string(c.name) + ": " + c.body);
    itest::fresh_interpreter();
    core::set_debug_switch(false);
    // Called by hand because GoogleTest calls it once per test, not per case. It puts the helper
    // scripts back, and it must come before the case's setup, whose changes a reset would undo.
    SetUp();
    c.setup();
    optest::run(c.body, c.functions);
    c.check();
  }
}

// A text read for the first time does not count as read when its click
// handler is set: the skip condition is tested before the position is marked.
TEST_F(CoreOpcodes, OnLeftClickTestsTheSkipBeforeMarkingRead) {
  fake_read_flags();
  optest::run("on_left_click { inside = 1; } after = 1;");
  EXPECT_TRUE(g_marked);
  EXPECT_EQ(var("inside"), 1) << "first reading: the handler was set, not taken";
  EXPECT_EQ(var("after"), 1);
}

}  // namespace
