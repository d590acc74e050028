// A fresh page system and text renderer on the headless platform for the
// font tests: a 320x96 screen, the IPA fonts found through fontconfig (tests
// that need them skip with a message when the Debian packages are missing),
// and page pictures as RGB for golden images.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../graphics/gfx_fixture.h"
#include "e2e/image.h"
#include "platform/font.h"
#include "platform/headless/headless.h"
#include "text/font.h"

struct TextFixture : ::testing::Test {
  static constexpr int SW = 320, SH = 96;
  bool fonts_ok = false;
  std::string font_error;

  void SetUp() override {
    fresh_page_system(SW, SH);
    txt::font_reset();
    fonts_ok = txt::text_init(txt::FontFiles{}, &font_error);
  }
  void TearDown() override {
    txt::font_reset();
    gfx::page_reset();
    plat::shutdown();
  }

#define NEED_FONTS()                                                                   \
  do {                                                                                 \
    if (!fonts_ok) GTEST_SKIP() << "IPA fonts not installed (" << font_error << ")"; \
  } while (0)

  static std::string sj(const char* utf8) { return plat::utf8_to_sjis(utf8); }

  using Picture = e2e::Image;
  static bool same(const Picture& a, const Picture& b) {
    return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
  }
  // A rectangle of a page as RGB (8-bit pages through their palette).
  static Picture picture(int page, int x0, int y0, int w, int h) {
    gfx::VideoBuffer* vb = gfx::page_buffer(page);
    Picture p;
    p.width = w;
    p.height = h;
    p.rgb.resize(size_t(w) * h * 3);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        const uint8_t* s = vb->is_8bit ? vb->palette + 4 * gfx::vb_row(vb, y0 + y)[x0 + x] : gfx::vb_row(vb, y0 + y) + 3 * (x0 + x);
        uint8_t* d = &p.rgb[(size_t(y) * w + x) * 3];
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
      }
    return p;
  }

  // Compares a picture with tests/unit/text/golden/<name>.png. With
  // MORLIN_UPDATE_GOLDEN=1 in the environment the file is written instead
  // (look at it before committing it).
  static void expect_golden(const std::string& name, const Picture& got) {
    const std::string path = std::string(MORLIN_SOURCE_DIR) + "/tests/unit/text/golden/" + name + ".png";
    if (const char* u = std::getenv("MORLIN_UPDATE_GOLDEN"); u && *u == '1') {
      ASSERT_TRUE(plat::headless::write_png(path, got.width, got.height, got.rgb.data())) << path;
      return;
    }
    Picture want;
    ASSERT_TRUE(e2e::read_png(path, &want)) << "no golden picture " << path << " (MORLIN_UPDATE_GOLDEN=1 makes it)";
    ASSERT_EQ(want.width, got.width);
    ASSERT_EQ(want.height, got.height);
    int bad = 0;
    for (int y = 0; y < got.height; y++)
      for (int x = 0; x < got.width; x++)
        if (want.pixel(x, y) != got.pixel(x, y) && bad++ < 5)
          ADD_FAILURE() << name << ": pixel (" << x << ", " << y << ") differs";
    EXPECT_EQ(bad, 0) << name << ": " << bad << " pixels differ from " << path
                      << " (a different FreeType or font version renders otherwise; look at both)";
  }
};
