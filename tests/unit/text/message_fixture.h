// The message window on the headless platform, driven by compiled scripts:
// a 320x240 screen, the message page 10 (24-bit), the IPA fonts, the debug
// switch on with script errors collected, and the scenario callbacks of
// e2e/text_callbacks.h that report what the engine hands them as message
// boxes, read back from stderr.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../graphics/gfx_fixture.h"
#include "../opcode_cases.h"
#include "core/interp.h"
#include "core/variables.h"
#include "data/env.h"
#include "e2e/text_callbacks.h"
#include "text/font.h"
#include "text/message.h"

struct MessageFixture : ::testing::Test {
  static constexpr int SW = 320, SH = 240;
  static inline std::vector<std::string> errors;   // script errors reported (UTF-8)
  bool fonts_ok = false;
  std::string font_error;
  std::string input_path;

  // The platform with an input script (may be empty), pages, fonts, a window
  // of (10, 20, 240, 100) with 24-pixel text (line pitch 30, char pitch 12).
  void start(const std::string& input = "", const std::string& env = "MOJI_SPEED 40\n") {
    plat::Options o;
    if (!input.empty()) {
      input_path = (std::filesystem::temp_directory_path() / ("morlin-text-" + std::to_string(::getpid()) + ".txt"))
                       .string();
      std::ofstream(input_path, std::ios::binary) << input;
      o.input_file = input_path;
    }
    fresh_page_system(SW, SH, o);
    gfx::create_page(gfx::PAGE_MESSAGE, SW, SH, 1);
    txt::font_reset();
    fonts_ok = txt::text_init(txt::FontFiles{}, &font_error);
    const std::string env_sjis = plat::utf8_to_sjis(env);
    res::env_load_bytes(env_sjis.data(), env_sjis.size(), true);
    txt::message_configure(txt::MessageConfig{});
    errors.clear();
    core::set_debug_switch(true);
    core::test_seams().error_box = [](const char* text) {
      errors.push_back(plat::sjis_to_utf8(text));
      return true;
    };
    window(10, 20, 240, 100);
  }
  void SetUp() override { start(); }
  void TearDown() override {
    app::engine_reset_for_tests();
    txt::font_reset();
    plat::shutdown();
    if (!input_path.empty()) std::filesystem::remove(input_path);
  }

  // The window rectangle and the 24-pixel font, set directly.
  static void window(int left, int top, int width, int height) {
    optest::run("MSG_WINDOW(" + std::to_string(left) + ", " + std::to_string(top) + ", " + std::to_string(width) +
                ", " + std::to_string(height) + "); MSG_FONT(24, -1, -1, 0); MSG_COLOR(0xFFFFFF, 0x000000);");
  }

  // Runs body as $main (with the reporting callbacks and more functions,
  // which replace the reporting ones of the same name) and returns the
  // boxes it showed, in order (UTF-8, "box: " taken off).
  static std::vector<std::string> run(const std::string& body, const std::string& functions = "") {
    testing::internal::CaptureStderr();
    optest::run(body, textcb::with_report_functions(functions));
    const std::string err = testing::internal::GetCapturedStderr();
    return textcb::boxes(err);
  }

  static std::string sj(const char* utf8) { return plat::utf8_to_sjis(utf8); }
  static int32_t var(const char* name) { return core::var_get(name, 0); }
  static int32_t block(core::gs::FontField f) {
    return core::gs::rd32(core::gs::live() + core::gs::kFontBlock + 4 * f);
  }
  static int32_t pen_x() { return block(core::gs::kFontPenX); }
  static int32_t pen_y() { return block(core::gs::kFontPenY); }

  // Pixels of a 24-bit page inside a rectangle that differ from colour.
  static int ink(int page, int x0, int y0, int w, int h, int32_t colour = 0) {
    gfx::VideoBuffer* vb = gfx::page_buffer(page);
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(vb->height, y0 + h); y++)
      for (int x = std::max(0, x0); x < std::min(vb->width, x0 + w); x++) {
        const uint8_t* p = gfx::vb_row(vb, y) + 3 * x;
        n += gfx::colour_rgb(p[2], p[1], p[0]) != colour;
      }
    return n;
  }
};

#define NEED_FONTS()                                                                   \
  do {                                                                                 \
    if (!fonts_ok) GTEST_SKIP() << "IPA fonts not installed (" << font_error << ")"; \
  } while (0)
