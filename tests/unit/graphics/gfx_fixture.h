// A fresh page system on the headless platform for the page, display, kernel
// and page-operation tests: a 64x48 screen (pages 0 and 1), the window's
// update region empty.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/engine.h"
#include "graphics/blit.h"
#include "graphics/display.h"
#include "graphics/graphics_local.h"
#include "graphics/page.h"
#include "graphics/pageops.h"
#include "graphics/sprite.h"
#include "platform/platform.h"
#include "platform/textconv.h"
#include "ui/window.h"

// The headless platform with a window of w x h, pages 0 and 1 at that size,
// the update region empty (also used by the text tests, some with options
// such as an input script).
inline void fresh_page_system(int w, int h, const plat::Options& options = plat::Options{}) {
  std::string error;
  ASSERT_TRUE(plat::init(plat::headless_backend(), options, &error)) << error;
  app::engine_reset_for_tests();
  ui::window_set_geometry(w, h);
  ASSERT_TRUE(plat::window_create(w, h, ""));
  plat::set_window_proc(ui::MainWndProc);
  gfx::display_set_screen_size(w, h);
  gfx::page_system_init();
  ui::FlushDirty();
}

struct GfxFixture : ::testing::Test {
  static constexpr int SW = 64, SH = 48;
  void SetUp() override {
    fresh_page_system(SW, SH);
    gfx::gfx_clear_last_error();
  }
  void TearDown() override {
    app::engine_reset_for_tests();
    plat::shutdown();
  }

  static std::string sj(const char* utf8) { return plat::utf8_to_sjis(utf8); }
  static std::string last_error() { return gfx::gfx_last_error(); }

  // Pixel bytes (b, g, r) of a 24-bit page or the index of an 8-bit page.
  static const uint8_t* px(int page, int x, int y) {
    gfx::VideoBuffer* vb = gfx::page_buffer(page);
    return vb_row(vb, y) + x * (vb->is_8bit ? 1 : 3);
  }
  static void set24(int page, int x, int y, uint8_t b, uint8_t g, uint8_t r) {
    uint8_t* p = const_cast<uint8_t*>(px(page, x, y));
    p[0] = b; p[1] = g; p[2] = r;
  }
  // Random contents for a page (palette too for 8-bit pages).
  static void noise(int page, uint32_t seed) {
    std::mt19937 rng(seed);
    gfx::VideoBuffer* vb = gfx::page_buffer(page);
    for (int y = 0; y < vb->height; y++)
      for (int i = 0; i < vb->stride; i++) vb_row(vb, y)[i] = uint8_t(rng());
    if (vb->palette)
      for (int i = 0; i < 1024; i++) vb->palette[i] = (i % 4 == 3) ? 0 : uint8_t(rng());
  }
  static std::vector<uint8_t> snapshot(int page) {
    gfx::VideoBuffer* vb = gfx::page_buffer(page);
    return std::vector<uint8_t>(vb->pixels, vb->pixels + size_t(vb->stride) * vb->height);
  }
  static bool dirty(plat::Rect* r = nullptr) { return ui::DirtyRegion(r, nullptr); }
};
