// A fresh page system and text renderer on the headless platform for the
// font tests: a 320x96 screen, the IPA fonts found through fontconfig (tests
// that need them skip with a message when the Debian packages are missing),
// and page pictures as RGB for golden images.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/display.h"
#include "graphics/page.h"
#include "platform/font.h"
#include "platform/platform.h"
#include "platform/textconv.h"
#include "text/font.h"
#include "ui/window.h"

struct TextFixture : ::testing::Test {
  static constexpr int SW = 320, SH = 96;
  bool fonts_ok = false;
  std::string font_error;

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(plat::init(plat::headless_backend(), plat::Options{}, &error)) << error;
    window_reset();
    window_set_geometry(SW, SH);
    ASSERT_TRUE(plat::window_create(SW, SH, ""));
    plat::set_window_proc(MainWndProc);
    page_reset_state();
    display_set_screen_size(SW, SH);
    page_system_init();
    FlushDirty();
    txt::font_reset();
    fonts_ok = txt::text_init(txt::FontFiles{}, &font_error);
  }
  void TearDown() override {
    txt::font_reset();
    page_reset_state();
    plat::shutdown();
  }

#define NEED_FONTS()                                                                   \
  do {                                                                                 \
    if (!fonts_ok) GTEST_SKIP() << "IPA fonts not installed (" << font_error << ")"; \
  } while (0)

  static std::string sj(const char* utf8) { return plat::utf8_to_sjis(utf8); }

  // A rectangle of a page as RGB bytes (8-bit pages through their palette).
  struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    bool operator==(const Picture&) const = default;
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
  };
  static Picture picture(int page, int x0, int y0, int w, int h) {
    VideoBuffer* vb = page_buffer(page);
    Picture p{w, h, std::vector<uint8_t>(size_t(w) * h * 3)};
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        const uint8_t* s = vb->is_8bit ? vb->palette + 4 * vb_row(vb, y0 + y)[x0 + x] : vb_row(vb, y0 + y) + 3 * (x0 + x);
        uint8_t* d = &p.rgb[(size_t(y) * w + x) * 3];
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
      }
    return p;
  }

  static bool read_png(const std::string& path, Picture* out) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    img.format = PNG_FORMAT_RGB;
    out->width = int(img.width);
    out->height = int(img.height);
    out->rgb.assign(PNG_IMAGE_SIZE(img), 0);
    if (!png_image_finish_read(&img, nullptr, out->rgb.data(), 0, nullptr)) {
      png_image_free(&img);
      return false;
    }
    return true;
  }
  static bool write_png(const std::string& path, const Picture& p) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(p.width);
    img.height = png_uint_32(p.height);
    img.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&img, path.c_str(), 0, p.rgb.data(), 0, nullptr) != 0;
  }

  // Compares a picture with tests/unit/text/golden/<name>.png. With
  // MORLIN_UPDATE_GOLDEN=1 in the environment the file is written instead
  // (look at it before committing it).
  static void expect_golden(const std::string& name, const Picture& got) {
    const std::string path = std::string(MORLIN_SOURCE_DIR) + "/tests/unit/text/golden/" + name + ".png";
    if (const char* u = std::getenv("MORLIN_UPDATE_GOLDEN"); u && *u == '1') {
      ASSERT_TRUE(write_png(path, got)) << path;
      return;
    }
    Picture want;
    ASSERT_TRUE(read_png(path, &want)) << "no golden picture " << path << " (MORLIN_UPDATE_GOLDEN=1 makes it)";
    ASSERT_EQ(want.width, got.width);
    ASSERT_EQ(want.height, got.height);
    int bad = 0;
    for (int y = 0; y < got.height; y++)
      for (int x = 0; x < got.width; x++)
        if (std::memcmp(want.at(x, y), got.at(x, y), 3) != 0 && bad++ < 5)
          ADD_FAILURE() << name << ": pixel (" << x << ", " << y << ") differs";
    EXPECT_EQ(bad, 0) << name << ": " << bad << " pixels differ from " << path
                      << " (a different FreeType or font version renders otherwise; look at both)";
  }
};
