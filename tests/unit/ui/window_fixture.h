// A fresh headless platform with the main window's hooks installed, for the
// window, input, timer and wait tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/engine.h"
#include "platform/platform.h"
#include "shell/timer.h"
#include "shell/wait.h"
#include "ui/input.h"
#include "ui/window.h"

struct WindowFixture : ::testing::Test {
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(plat::init(plat::headless_backend(), plat::Options{}, &error)) << error;
    app::engine_reset_for_tests();
    ui::window_set_geometry(640, 480);
    ASSERT_TRUE(plat::window_create(640, 480, ""));
    plat::set_window_proc(ui::MainWndProc);
    ui::AddWndPorc(ui::MouseHook);
    ui::AddWndPorc(ui::KeyboardHook);
  }
  void TearDown() override { plat::shutdown(); }

  // Delivers one message through the window procedure, as the pump would.
  static void send(uint32_t message, uint32_t wparam = 0, int32_t lparam = 0) { ui::MainWndProc(message, wparam, lparam); }
  static void key_down(int vk) { send(plat::WM_KEYDOWN, uint32_t(vk), 1); }
  static void key_up(int vk) { send(plat::WM_KEYUP, uint32_t(vk), int32_t(0xC0000001u)); }
  static void advance(uint32_t ms) { plat::sleep_ms(ms); }
};
