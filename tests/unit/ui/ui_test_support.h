// Input snapshots and a report catcher for the selection runtime, gesture and
// grid tests, which drive the runtimes without a window.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/engine.h"
#include "core/interp.h"
#include "platform/platform.h"
#include "platform/textconv.h"
#include "ui/hotarea.h"
#include "ui/input.h"
#include "ui/window.h"

namespace uitest {

// The pointer at (x, y), nothing held, the mouse as the last input.
inline ui::InputSnapshot mouse_at(int x, int y, uint32_t now = 0) {
  ui::InputSnapshot s;
  s.now = now;
  s.mouse.x = x;
  s.mouse.y = y;
  s.source = 1;
  return s;
}

// A left (or right) press at (x, y) seen by this snapshot; the button is up again.
inline ui::InputSnapshot click_at(int x, int y, bool right = false, uint32_t now = 0) {
  ui::InputSnapshot s = mouse_at(x, y, now);
  (right ? s.mouse.right_click : s.mouse.left_click) = 1;
  return s;
}

// Keys held, the keyboard as the last input (the pointer far away).
inline ui::InputSnapshot keys(ui::KeyBits bits, uint32_t now = 0) {
  ui::InputSnapshot s;
  s.now = now;
  s.mouse.x = s.mouse.y = -1000;
  s.keys = bits;
  s.any_held = bits != 0;
  s.source = 0;
  return s;
}

// The headless platform playing an input script, with a window of w x h
// and the mouse and keyboard hooks installed (fresh window and input state).
inline void start_scripted_window(const std::string& input, int w, int h) {
  // One file per test: ctest runs the tests in parallel processes.
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string path = ::testing::TempDir() + "morlin_ui_" + (t ? std::string(t->test_suite_name()) + "." + t->name() : "input") + ".txt";
  std::ofstream(path) << input;
  plat::Options o;
  o.input_file = path;
  std::string error;
  ASSERT_TRUE(plat::init(plat::headless_backend(), o, &error)) << error;
  app::engine_reset_for_tests();
  ui::window_set_geometry(w, h);
  ASSERT_TRUE(plat::window_create(w, h, ""));
  plat::set_window_proc(ui::MainWndProc);
  ui::AddWndPorc(ui::MouseHook);
  ui::AddWndPorc(ui::KeyboardHook);
}

// Script error reports while a test runs (debug mode on), as UTF-8.
struct ReportCatcher {
  static std::vector<std::string>& texts() {
    static std::vector<std::string> t;
    return t;
  }
  ReportCatcher() {
    texts().clear();
    core::set_debug_switch(true);
    core::test_seams().error_box = [](const char* sjis) {
      texts().push_back(plat::sjis_to_utf8(sjis));
      return true;
    };
  }
  ~ReportCatcher() {
    core::test_seams().error_box = nullptr;
    core::set_debug_switch(false);
  }
  // The messages without the call chain the report adds.
  std::vector<std::string> messages() const {
    std::vector<std::string> m;
    for (const std::string& t : texts()) m.push_back(t.substr(0, t.find('\n')));
    return m;
  }
};

}  // namespace uitest
