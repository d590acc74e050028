// The runner's restore path: a load unwinds to the runner, which copies the
// snapshot back and resumes after the save point, or runs "$hook_restore"
// when "init" asks for it.
#include <gtest/gtest.h>

#include <cstring>

#include "core/bind.h"
#include "interp_support.h"
#include "platform/platform.h"

using itest::global;
using itest::Image;

namespace {

// Stand-ins for the save and load opcodes of the persistence module.
void save_point_op() { std::memcpy(core::gs::snapshot(), core::gs::live(), core::gs::kSize); }
void load_op() {
  core::set_restore_pending(true);
  core::set_unwinding(true);
}

class RestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // engine_reset shows the font reminder box: the headless platform answers it.
    std::string err;
    ASSERT_TRUE(plat::init(plat::headless_backend(), plat::Options{}, &err)) << err;
    itest::fresh_interpreter();
    core::bind<&save_point_op>(core::Op::NOP_1601);
    core::bind<&load_op>(core::Op::NOP_1602);
    core::interp_build_dispatch();
    core::sysvars_clear();
  }
  void TearDown() override {
    core::unbind(0x1601);
    core::unbind(0x1602);
    core::interp_build_dispatch();
    core::sysvars_clear();
    itest::leave_interpreter();
    plat::shutdown();
  }
  // a = 1; save; a += 1; @ext_loads += 1; if (@ext_loads < 2) load; done = 1
  void install_start() {
    Image s;
    s.fn("$main").set("a", 1).op(0x0410).str("f").args({}).set("done", 1).ret();
    s.fn("f").op(0x1601).add("a", 1).add("@ext_loads", 1).test_lt("@ext_loads", 2).op(0x04FD).to("out")
        .op(0x1602).label("out").ret();
    itest::install("start.hgo", s);
  }
};

TEST_F(RestoreTest, ResumesAfterTheSavePointInsideRestoredFrames) {
  Image init;
  init.fn("$main").ret().fn("$cb_init").ret();
  itest::install("init.hgo", init);
  install_start();
  core::run_script_file("start", false);
  EXPECT_EQ(global("@ext_loads"), 2);
  EXPECT_EQ(global("a"), 2);        // restored a = 1, then += 1 once more
  EXPECT_EQ(global("done"), 1);     // the restored caller frame went on
  EXPECT_EQ(core::call_depth(), 0);
}

TEST_F(RestoreTest, HookRestoreReplacesTheInnermostFrame) {
  Image init;
  init.fn("$main").ret().fn("$cb_init").ret();
  init.fn("$cb_prepare_restore").value(1).ret();
  init.fn("$hook_restore").set("hooked", 1).ret();
  itest::install("init.hgo", init);
  install_start();
  core::run_script_file("start", false);
  EXPECT_EQ(global("hooked"), 1);
  EXPECT_EQ(global("a"), 1);        // f's rest did not run
  EXPECT_EQ(global("done"), 1);     // RETURN from the hook went on in the caller
}

TEST_F(RestoreTest, PrepareRestoreReturningZeroSkipsTheHook) {
  Image init;
  init.fn("$main").ret().fn("$cb_init").ret();
  init.fn("$cb_prepare_restore").value(0).ret();
  init.fn("$hook_restore").set("hooked", 1).ret();
  itest::install("init.hgo", init);
  install_start();
  core::run_script_file("start", false);
  EXPECT_EQ(global("hooked"), 0);
  EXPECT_EQ(global("a"), 2);
}

}  // namespace
