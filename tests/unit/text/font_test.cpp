// The text renderer: golden pictures of text in the IPA fonts (plain,
// shadow, bold, anti-aliased, an 8-bit page, the system font), and the
// rules checked against pictures the test computes itself: the fixed pitch,
// the cell and its fill, the shadow offset, the four-times rendering and its
// 4x4 filter, the caches, the 8-bit page rule, the bytes the converter rejects.
#include <gtest/gtest.h>
#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <fstream>

#include "graphics/blit.h"
#include "graphics/pageops.h"
#include "text_fixture.h"

namespace {

using txt::draw_message_run;
using txt::draw_text;

constexpr int32_t WHITE = 0xFFFFFF, BLACK = 0, NAVY = 0x602010, GREY = 0x808080;

struct FontTest : TextFixture {
  // A 24-bit page filled with a colour, selected as the drawing target.
  static void page24(int n, int w, int h, int32_t colour) {
    gfx::create_page(n, w, h, 1);
    gfx::blit_fill(gfx::page_buffer(n), gfx::GRect{0, 0, w, h}, colour);
    gfx::select_target(n);
  }
  // Pixels of a page that are not the background colour (24-bit pages).
  static int ink(int page, int32_t bg) {
    gfx::VideoBuffer* vb = gfx::page_buffer(page);
    int n = 0;
    for (int y = 0; y < vb->height; y++)
      for (int x = 0; x < vb->width; x++) {
        const uint8_t* p = gfx::vb_row(vb, y) + 3 * x;
        n += gfx::colour_rgb(p[2], p[1], p[0]) != bg;
      }
    return n;
  }
  static int32_t at(int page, int x, int y) {
    const uint8_t* p = gfx::vb_row(gfx::page_buffer(page), y) + 3 * x;
    return gfx::colour_rgb(p[2], p[1], p[0]);
  }
};

const char* kLine = "吾輩は猫である。名前はまだ無い。ABC xyz 123";

// ---- Golden pictures ----

TEST_F(FontTest, GoldenPictures) {
  NEED_FONTS();
  struct Case {
    const char* name;
    int face, height, width, line_pitch, char_pitch;
    int32_t colour, shadow, background;
  };
  const Case cases[] = {
      {"plain_gothic", 4, 16, 0, 20, 8, WHITE, -1, NAVY},
      {"shadow_gothic_bold", 0, 24, 0, 30, 12, WHITE, BLACK, NAVY},
      {"plain_mincho", 5, 24, 0, 30, 12, BLACK, -1, WHITE},
      {"bold_mincho", 1, 24, 0, 30, 12, BLACK, -1, WHITE},
      {"narrow_gothic", 4, 24, 8, 30, 9, WHITE, -1, NAVY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page24(20, SW, 32, c.background);
    txt::set_message_font(c.face, c.height, c.width, c.line_pitch, c.char_pitch);
    draw_message_run(20, sj(kLine), 2, 1, 0, c.line_pitch, c.colour, c.shadow);
    expect_golden(c.name, picture(20, 0, 0, SW, 32));
  }
}

TEST_F(FontTest, GoldenAntiAliased) {
  NEED_FONTS();
  // The message window asks for the font at four times the size.
  txt::text_set_antialias(true);
  txt::set_message_font(0, 4 * 24, 0, 4 * 30, 4 * 12);
  gfx::create_page(20, SW, 64, 1);
  // A gradient shows the blending against the page.
  gfx::blit_gradient_v(gfx::page_buffer(20), gfx::GRect{0, 0, SW, 64}, 0x804000, 0x102040);
  const std::string text = sj("吾輩は猫である。ABC xyz");
  draw_message_run(20, text, 2, 1, int(text.size()) * 12, 30, WHITE, BLACK);
  txt::set_message_font(4, 4 * 16, 0, 4 * 20, 4 * 8);
  draw_message_run(20, sj(kLine), 2, 36, int(sj(kLine).size()) * 8, 20, 0x40FFFF, -1);
  expect_golden("antialiased", picture(20, 0, 0, SW, 64));
}

TEST_F(FontTest, GoldenPalettePageAndSystemFont) {
  NEED_FONTS();
  // An 8-bit page with the default palette: colours land on their nearest entries.
  gfx::create_page(21, SW, 48, 0);
  gfx::select_target(21);
  txt::set_message_font(0, 16, 0, 20, 8);
  draw_text(sj(kLine), 2, 2, gfx::colour_rgb(255, 0, 0), gfx::colour_rgb(0, 0, 90), -1);
  txt::select_system_font(0);
  txt::draw_text_system(sj("システムフォント System 16"), 2, 24, gfx::colour_rgb(0, 100, 0), -1, gfx::colour_rgb(255, 255, 0));
  expect_golden("palette_page_system_font", picture(21, 0, 0, SW, 48));
}

// ---- Rules checked against computed pictures ----

TEST_F(FontTest, CellFillCoversBytesTimesPitchPlusTwo) {
  NEED_FONTS();
  page24(20, 200, 40, BLACK);
  txt::set_message_font(4, 24, 0, 30, 12);
  // Three two-byte characters at pitch 12: 72 pixels plus 2.
  draw_text(sj("一二三"), 10, 5, GREY, -1, WHITE);
  for (int x = 0; x < 200; x++) {
    const bool inside = x >= 10 && x < 10 + 74;
    EXPECT_EQ(at(20, x, 5) != BLACK, inside) << x;   // the top row holds no glyph ink
    EXPECT_EQ(at(20, x, 34) != BLACK, inside) << x;
  }
  EXPECT_EQ(at(20, 20, 4), BLACK);
  EXPECT_EQ(at(20, 20, 35), BLACK);
}

TEST_F(FontTest, EveryByteAdvancesOnePitch) {
  NEED_FONTS();
  txt::set_message_font(4, 24, 0, 30, 13);
  page24(20, SW, 32, BLACK);
  draw_text(sj("漢a字"), 4, 0, WHITE, -1, -1);
  const Picture whole = picture(20, 0, 0, SW, 32);
  page24(20, SW, 32, BLACK);
  draw_text(sj("漢"), 4, 0, WHITE, -1, -1);
  draw_text("a", 4 + 2 * 13, 0, WHITE, -1, -1);
  draw_text(sj("字"), 4 + 3 * 13, 0, WHITE, -1, -1);
  EXPECT_TRUE(same(whole, picture(20, 0, 0, SW, 32)));
}

TEST_F(FontTest, ShadowIsTheTextMovedByTheLinePitchShare) {
  NEED_FONTS();
  const int lp = 40;   // offset (40 / 9, 40 / 14) = (4, 2)
  txt::set_message_font(0, 24, 0, lp, 12);
  const std::string text = sj("影つき");
  page24(20, 120, 48, BLACK);
  draw_text(text, 8, 4, WHITE, -1, -1);
  const Picture plain = picture(20, 0, 0, 120, 48);
  page24(20, 120, 48, BLACK);
  draw_text(text, 8, 4, WHITE, GREY, -1);
  const Picture shadowed = picture(20, 0, 0, 120, 48);
  int shadow_pixels = 0;
  for (int y = 0; y < 48; y++)
    for (int x = 0; x < 120; x++) {
      const bool text_here = plain.pixel(x, y) == 0xFFFFFF;
      const bool shadow_here = x >= 4 && y >= 2 && plain.pixel(x - 4, y - 2) == 0xFFFFFF;
      const uint32_t want = text_here ? 0xFFFFFF : shadow_here ? 0x808080 : 0;
      ASSERT_EQ(shadowed.pixel(x, y), want) << x << "," << y;
      shadow_pixels += !text_here && shadow_here;
    }
  EXPECT_GT(shadow_pixels, 50);
}

TEST_F(FontTest, ShadowReportWidensTheRectangleByTheOffset) {
  NEED_FONTS();
  txt::set_message_font(4, 18, 0, 27, 9);   // shadow offset (3, 1)
  gfx::select_target(0);
  ui::FlushDirty();
  draw_text("ab", 10, 10, WHITE, BLACK, -1);
  plat::Rect r;
  ASSERT_TRUE(ui::DirtyRegion(&r, nullptr));
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 10);
  EXPECT_EQ(r.right, 10 + 2 * 9 + 2 + 3);
  EXPECT_EQ(r.bottom, 10 + 27 + 1);
}

TEST_F(FontTest, FacesTwoAndThreeAreTheBoldGothicAndMincho) {
  NEED_FONTS();
  auto draw_face = [&](int face) {
    txt::set_message_font(face, 24, 0, 30, 12);
    page24(20, 200, 32, BLACK);
    draw_text(sj("永字八法"), 0, 0, WHITE, -1, -1);
    return picture(20, 0, 0, 200, 32);
  };
  const Picture g_bold = draw_face(0), m_bold = draw_face(1), g_normal = draw_face(4), m_normal = draw_face(5);
  EXPECT_TRUE(same(draw_face(2), g_bold));
  EXPECT_TRUE(same(draw_face(3), m_bold));
  EXPECT_FALSE(same(g_bold, m_bold));
  EXPECT_FALSE(same(g_bold, g_normal));
  EXPECT_FALSE(same(m_bold, m_normal));
  // Out of range: the default face, which is the system font's template.
  txt::select_system_font(5);
  EXPECT_TRUE(same(draw_face(-1), m_normal));
  EXPECT_TRUE(same(draw_face(9), m_normal));
  // Bold strokes carry more ink.
  auto ink_of = [](const Picture& p) {
    int n = 0;
    for (uint8_t b : p.rgb) n += b != 0;
    return n;
  };
  EXPECT_GT(ink_of(g_bold), ink_of(g_normal) * 11 / 10);
}

TEST_F(FontTest, RepeatedTextIsNotRasterisedAgain) {
  NEED_FONTS();
  txt::set_message_font(4, 24, 0, 30, 12);
  page24(20, SW, 32, BLACK);
  const std::string text = sj("同じ文字列を二度描く");
  draw_text(text, 0, 0, WHITE, BLACK, -1);
  const uint64_t after_first = plat::font_rasterised_count();
  draw_text(text, 0, 0, GREY, WHITE, -1);
  draw_text(text, 40, 0, WHITE, -1, -1);
  EXPECT_EQ(plat::font_rasterised_count(), after_first);
  // Another size, then back: both sizes keep their glyphs.
  txt::set_message_font(4, 16, 0, 20, 8);
  draw_text(text, 0, 0, WHITE, -1, -1);
  const uint64_t after_second_size = plat::font_rasterised_count();
  EXPECT_GT(after_second_size, after_first);
  txt::set_message_font(4, 24, 0, 30, 12);
  draw_text(text, 0, 0, WHITE, -1, -1);
  EXPECT_EQ(plat::font_rasterised_count(), after_second_size);
}

TEST_F(FontTest, BytesTheConverterRejects) {
  NEED_FONTS();
  txt::set_message_font(4, 24, 0, 30, 12);
  auto draw_one = [&](const std::string& text) {
    page24(20, 100, 32, BLACK);
    draw_text(text, 0, 0, WHITE, -1, -1);
    return picture(20, 0, 0, 100, 32);
  };
  const Picture blank = draw_one("");
  // An unassigned two-byte code shows the default character "・" in its two cells.
  EXPECT_TRUE(same(draw_one("\x85\x40"), draw_one(sj("・"))));
  // Single bytes without a character (0x80, 0xA0, 0xFD) show nothing but take their cell.
  EXPECT_TRUE(same(draw_one("\x80\xA0\xFD"), blank));
  EXPECT_TRUE(same(draw_one("\x80" "A"), draw_one(" A")));
  // A lead byte at the very end is one empty cell.
  EXPECT_TRUE(same(draw_one("A\x82"), draw_one("A")));
  // A two-byte character whose second byte is 0x5C is one character, not a yen sign.
  EXPECT_FALSE(same(draw_one(sj("ソ")), draw_one(std::string(" \\"))));
}

TEST_F(FontTest, PalettePageUsesTheNearestEntryAndClearsTheChangeFlag) {
  NEED_FONTS();
  gfx::create_page(21, 64, 32, 0);
  gfx::select_target(21);
  gfx::VideoBuffer* vb = gfx::page_buffer(21);
  ASSERT_EQ(vb->palette_changed, 1);
  txt::set_message_font(4, 24, 0, 30, 12);
  draw_text(sj("田"), 0, 0, gfx::colour_rgb(250, 5, 0), -1, -1);
  EXPECT_EQ(vb->palette_changed, 0);
  std::vector<int> seen(256, 0);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 64; x++) seen[gfx::vb_row(vb, y)[x]]++;
  EXPECT_GT(seen[30], 20);    // pure red of the default palette
  EXPECT_EQ(seen[30] + seen[255], 64 * 32);
  // A palette colour names its entry whatever the palette holds.
  draw_text(sj("田"), 0, 0, 0x01000000 + 7, -1, -1);
  int sevens = 0;
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 64; x++) sevens += gfx::vb_row(vb, y)[x] == 7;
  EXPECT_EQ(sevens, seen[30]);
}

// The anti-aliased picture computed here from the same text drawn at four
// times the size without anti-aliasing: four passes on a white canvas, the
// 4x4 weighted filter, the colour blended by the mask.
TEST_F(FontTest, AntiAliasedRunMatchesTheFilterModel) {
  NEED_FONTS();
  const std::string text = sj("猫がいる。Ok");
  const int h = 30, pitch = 12, w = int(text.size()) * pitch;
  txt::set_message_font(4, 4 * 24, 0, 4 * h, 4 * pitch);
  // The canvas, drawn without anti-aliasing on a page of our own.
  gfx::create_page(30, 4 * SW, 4 * h, 0);
  gfx::VideoBuffer* canvas = gfx::page_buffer(30);
  for (int i = 0; i < 256; i++) canvas->palette[4 * i] = canvas->palette[4 * i + 1] = canvas->palette[4 * i + 2] = uint8_t(i);
  gfx::select_target(30);
  gfx::blit_fill(canvas, gfx::GRect{0, 0, 4 * SW, 4 * h}, WHITE);
  for (auto [dx, dy] : {std::pair{0, 0}, {2, 2}, {0, 2}, {2, 0}}) draw_text(text, dx, dy, BLACK, -1, -1);
  const int32_t bg = 0x204060, colour = 0x30C0F0;
  page24(20, SW, 40, bg);
  txt::text_set_antialias(true);
  draw_message_run(20, text, 5, 3, w, h, colour, -1);
  int partial = 0;
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) {
      int sum = 0;
      for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) sum += gfx::vb_row(canvas, 4 * i + r)[4 * j + c] * ((r == 1 || r == 2) && (c == 1 || c == 2) ? 2 : 1);
      const int m = sum / 20;
      partial += m != 0 && m != 255;
      const int32_t got = at(20, 5 + j, 3 + i);
      for (int k = 0; k < 3; k++) {
        const int d = (bg >> (8 * k)) & 0xFF, s = (colour >> (8 * k)) & 0xFF;
        const int want = m == 255 ? d : m == 0 ? s : (m * d + (256 - m) * s) >> 8;
        ASSERT_EQ((got >> (8 * k)) & 0xFF, want) << "pixel " << j << "," << i;
      }
    }
  EXPECT_GT(partial, 100);   // edges are blended, not just on or off
  // Nothing outside the run's rectangle changed.
  EXPECT_EQ(at(20, 5 + w, 3), bg);
  EXPECT_EQ(at(20, 4, 3), bg);
}

TEST_F(FontTest, AntiAliasedCachesAndPages) {
  NEED_FONTS();
  txt::text_set_antialias(true);
  txt::set_message_font(0, 4 * 16, 0, 4 * 20, 4 * 8);
  page24(20, SW, 40, BLACK);
  const std::string text = sj("キャッシュ");
  const int w = int(text.size()) * 8;
  const txt::TextStats s0 = txt::text_stats();
  draw_message_run(20, text, 0, 0, w, 20, WHITE, GREY);
  txt::TextStats s1 = txt::text_stats();
  // The shadow and the text share one mask; the colour layer is filled for each.
  EXPECT_EQ(s1.aa_filters - s0.aa_filters, 1u);
  EXPECT_EQ(s1.aa_colour_fills - s0.aa_colour_fills, 2u);
  // The pages: 8-bit canvas four times the screen, 8-bit mask, 24-bit colour layer over the mask.
  EXPECT_EQ(gfx::page_check(txt::PAGE_AA_CANVAS), 2);
  EXPECT_EQ(gfx::page_len_x(txt::PAGE_AA_CANVAS), 4 * SW);
  EXPECT_EQ(gfx::page_len_y(txt::PAGE_AA_CANVAS), 4 * 20);
  EXPECT_EQ(gfx::page_check(txt::PAGE_AA_MASK), 2);
  EXPECT_EQ(gfx::page_len_x(txt::PAGE_AA_MASK), SW);
  EXPECT_EQ(gfx::page_check(txt::PAGE_AA_COLOUR), 1);
  EXPECT_EQ(gfx::find_page(txt::PAGE_AA_COLOUR)->multiply_page, txt::PAGE_AA_MASK);
  // Only the colour changes: the mask is reused, the layer refilled.
  txt::draw_text_aa(20, text, 0, 0, w, 20, 0x00FF00);
  txt::TextStats s2 = txt::text_stats();
  EXPECT_EQ(s2.aa_filters, s1.aa_filters);
  EXPECT_EQ(s2.aa_colour_fills, s1.aa_colour_fills + 1);
  txt::draw_text_aa(20, text, 30, 0, w, 20, 0x00FF00);
  EXPECT_EQ(txt::text_stats().aa_colour_fills, s2.aa_colour_fills);
  EXPECT_EQ(txt::text_stats().aa_filters, s2.aa_filters);
  // Same text in another font: a new mask (the text alone does not identify it).
  txt::set_message_font(5, 4 * 16, 0, 4 * 20, 4 * 8);
  txt::draw_text_aa(20, text, 0, 0, w, 20, 0x00FF00);
  EXPECT_EQ(txt::text_stats().aa_filters, s2.aa_filters + 1);
  // Another line height re-creates the pages.
  txt::draw_text_aa(20, text, 0, 0, w, 24, 0x00FF00);
  EXPECT_EQ(gfx::page_len_y(txt::PAGE_AA_CANVAS), 4 * 24);
  // A script that re-creates page 4 gets it replaced again before the next run.
  gfx::create_page(txt::PAGE_AA_COLOUR, 8, 8, 1);
  txt::draw_text_aa(20, text, 0, 0, w, 24, 0x00FF00);
  EXPECT_EQ(gfx::page_len_x(txt::PAGE_AA_COLOUR), SW);
  EXPECT_EQ(gfx::find_page(txt::PAGE_AA_COLOUR)->multiply_page, txt::PAGE_AA_MASK);
}

TEST_F(FontTest, AntiAliasingDrawsNothingOnAPalettePageAndNoShadowForMinusOne) {
  NEED_FONTS();
  txt::text_set_antialias(true);
  txt::set_message_font(4, 4 * 16, 0, 4 * 20, 4 * 8);
  gfx::create_page(21, SW, 40, 0);
  const std::vector<uint8_t> before(gfx::page_buffer(21)->pixels, gfx::page_buffer(21)->pixels + gfx::page_buffer(21)->stride * 40);
  draw_message_run(21, sj("八ビット"), 0, 0, 64, 20, BLACK, BLACK);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), gfx::page_buffer(21)->pixels));
  // Shadow -1: only the text colour reaches the page, in both paths.
  for (bool aa : {true, false}) {
    txt::text_set_antialias(aa);
    if (aa) txt::set_message_font(4, 4 * 16, 0, 4 * 20, 4 * 8);
    else txt::set_message_font(4, 16, 0, 20, 8);
    page24(20, SW, 40, BLACK);
    draw_message_run(20, sj("影なし"), 4, 4, 48, 20, 0x0000FF, -1);
    gfx::VideoBuffer* vb = gfx::page_buffer(20);
    for (int y = 0; y < 40; y++)
      for (int x = 0; x < SW; x++) {
        const uint8_t* p = gfx::vb_row(vb, y) + 3 * x;
        ASSERT_EQ(p[0], 0) << aa;   // blue stays 0: only shades of red
        ASSERT_EQ(p[1], 0) << aa;
      }
    EXPECT_GT(ink(20, BLACK), 30) << aa;
  }
}

TEST_F(FontTest, MultiplyPageOfTheDestinationBecomesOpaqueUnderAntiAliasedText) {
  NEED_FONTS();
  txt::text_set_antialias(true);
  txt::set_message_font(4, 4 * 16, 0, 4 * 20, 4 * 8);
  page24(20, SW, 40, BLACK);
  gfx::create_page(22, SW, 40, 0);   // all 255: transparent everywhere
  gfx::page_set_antidata(20, 22);
  draw_message_run(20, sj("窓"), 0, 0, 16, 20, WHITE, -1);
  int opaque = 0;
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 16; x++) opaque += gfx::vb_row(gfx::page_buffer(22), y)[x] < 255;
  EXPECT_GT(opaque, 20);
  EXPECT_EQ(gfx::vb_row(gfx::page_buffer(22), 30)[100], 255);
}

// ---- The font service ----

TEST_F(FontTest, FontFilesAndMissingFonts) {
  std::string path, error;
  EXPECT_FALSE(plat::font_find(plat::FontFamily::Gothic, "/nonexistent/font.ttf", &path, &error));
  EXPECT_NE(error.find("/nonexistent/font.ttf"), std::string::npos) << error;
  // A file that is not a font.
  const std::string junk = std::string(MORLIN_BINARY_DIR) + "/not_a_font.ttf";
  std::ofstream(junk) << "not a font";
  EXPECT_FALSE(plat::font_find(plat::FontFamily::Mincho, junk, &path, &error));
  EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
  // Named font files are used as they are, and a missing one stops text_init with its name.
  EXPECT_FALSE(txt::text_init(txt::FontFiles{junk, ""}, &error));
  EXPECT_NE(error.find(junk), std::string::npos) << error;
  // Without the IPA fonts installed the error names the Debian packages.
  const std::string conf = std::string(MORLIN_BINARY_DIR) + "/no_fonts.conf";
  std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
  setenv("FONTCONFIG_FILE", conf.c_str(), 1);
  FcInitReinitialize();
  const bool gothic = plat::font_find(plat::FontFamily::Gothic, "", &path, &error);
  const std::string gothic_error = error;
  const bool mincho = plat::font_find(plat::FontFamily::Mincho, "", &path, &error);
  unsetenv("FONTCONFIG_FILE");
  FcInitReinitialize();
  EXPECT_FALSE(gothic);
  EXPECT_FALSE(mincho);
  EXPECT_NE(gothic_error.find("fonts-ipafont-gothic"), std::string::npos) << gothic_error;
  EXPECT_NE(error.find("fonts-ipafont-mincho"), std::string::npos) << error;
}

TEST_F(FontTest, FaceNamesMapToFamilies) {
  EXPECT_EQ(plat::font_family_of(txt::font_template(0).face_sjis), plat::FontFamily::Gothic);
  EXPECT_EQ(plat::font_family_of(txt::font_template(1).face_sjis), plat::FontFamily::Mincho);
  EXPECT_EQ(plat::font_family_of("Terminal"), plat::FontFamily::Gothic);
  EXPECT_EQ(plat::font_family_of("System"), plat::FontFamily::Gothic);
  EXPECT_EQ(plat::font_family_of(sj("ＭＳ Ｐ明朝")), plat::FontFamily::Mincho);
  EXPECT_EQ(txt::font_template(0).face_sjis, sj("ＭＳ ゴシック"));
  EXPECT_EQ(txt::font_template(5).face_sjis, sj("ＭＳ 明朝"));
}

TEST_F(FontTest, CellHeightAndWidthFollowTheLogicalFontRules) {
  NEED_FONTS();
  std::string path, error;
  ASSERT_TRUE(plat::font_find(plat::FontFamily::Gothic, "", &path, &error)) << error;
  plat::FontId f = plat::font_create(plat::FontSpec{path, 24, 0, 400}, &error);
  ASSERT_NE(f, 0) << error;
  const plat::FontMetrics m = plat::font_metrics(f);
  EXPECT_EQ(m.height, 24);
  EXPECT_EQ(m.ascent + m.descent, 24);
  EXPECT_EQ(m.ave_width, 12);
  plat::Glyph g;
  ASSERT_TRUE(plat::font_glyph(f, U'田', plat::GlyphMode::Grey, &g));
  EXPECT_TRUE(g.present);
  EXPECT_GE(g.top, 0);
  EXPECT_LE(g.top + g.rows, 24);
  EXPECT_GT(g.width, 16);
  // Width 6: half-width characters 6 pixels wide, full-width glyphs squeezed to about 12.
  plat::FontId narrow = plat::font_create(plat::FontSpec{path, 24, 6, 400}, &error);
  ASSERT_NE(narrow, 0) << error;
  EXPECT_EQ(plat::font_metrics(narrow).ave_width, 6);
  plat::Glyph n;
  ASSERT_TRUE(plat::font_glyph(narrow, U'田', plat::GlyphMode::Mono, &n));
  EXPECT_LE(n.width, 13);
  EXPECT_GE(n.width, 7);
  EXPECT_LT(n.width, g.width * 2 / 3);
  for (uint8_t c : n.coverage) ASSERT_TRUE(c == 0 || c == 255);
  // Sizes out of range are refused.
  EXPECT_EQ(plat::font_create(plat::FontSpec{path, 0, 0, 400}, &error), 0);
  EXPECT_EQ(plat::font_create(plat::FontSpec{path, 100000, 0, 400}, &error), 0);
  plat::font_release(f);
  plat::font_release(narrow);
}

}  // namespace
