// Every text opcode and built-in as a script writes it: compiled,
// interpreted, and checked by what the scenario's callbacks receive (the
// reveal rectangles with their durations, the pause pen, names, faces, the
// console's lifecycle), by the window's fields in the game state, by the
// history and by the pixels drawn. Window (10, 20, 240, 100), 24-pixel text:
// line pitch 30, char pitch 12; MOJI_SPEED 40, so a rectangle w wide is
// revealed in 40 * w * 20 / 640 ms.
#include <gtest/gtest.h>

#include <cstring>

#include "core/gamestate.h"
#include "core/script_cache.h"
#include "graphics/upcalls.h"
#include "message_fixture.h"
#include "text/console.h"
#include "text/hero.h"
#include "text/history.h"
#include "text/label.h"
#include "text/msgitem.h"

namespace {

namespace gs = core::gs;

// One row of the table. The members are filled by position, so a row that needs functions must
// also spell out empty check and setup functions before it. Despite the order here, setup runs
// before the body and check after it.
struct TextCase {
  const char* name;
  std::string body;
  std::vector<std::string> boxes;    // what the callbacks and boxes showed, in order
  std::function<void()> check = [] {};
  // Runs after fresh(), so that what it loads or writes is not wiped again before the body starts.
  std::function<void()> setup = [] {};
  std::string functions = "";
};

struct TextOpcodes : MessageFixture {
  // The platform starts once for the whole table, so this input is given only once: family name,
  // Tab, given name, Enter. It answers the dialog of the name_entry row, and fresh() does not
  // supply it again.
  void SetUp() override { start("100 text 山田\n110 key Tab\n120 text 花子\n130 key Enter\n"); }

  // The text modules as after start-up, the history empty, the default window.
  static void fresh() {
    // The rows share one engine, so anything a row can leave behind has to be undone here or in
    // that row's own check.
    txt::message_reset();
    txt::console_reset();
    txt::history_reset();
    txt::label_reset();
    txt::hero_reset();
    // newest() reads these bytes directly; zeroing them keeps an entry of an earlier row from
    // satisfying a later check.
    std::memset(gs::live() + gs::kHistory, 0, gs::kHistorySize);
    gfx::page_fill(gfx::PAGE_MESSAGE, 0);
    errors.clear();
    // 14 is the length of the literal in bytes, newline included; it has to change with the text.
    res::env_load_bytes("MOJI_SPEED 40\n", 14, true);
    // Must come after the history is cleared. It runs the window, font and colour opcodes as a
    // script, so each row starts with their entries in the history, the colour being the newest.
    // The LABEL_TEXT and page-position rows count on that.
    window(10, 20, 240, 100);
  }
};

// The newest history entry's item.
std::string newest() {
  const uint8_t* h = gs::live() + gs::kHistory;
  // The newest entry ends the buffer, with its length n at 19997 and the item's n bytes ending
  // just before 19996. A page clear has n = 2, so its item lies at 19994 and 19995.
  const int n = gs::rd16(h + 19997);
  // Built from pointer and length, so a zero byte inside an item would not cut it short.
  return std::string(reinterpret_cast<const char*>(h + 19996 - n), size_t(n));
}

// The first lines of the script errors reported (without the call chain).
std::vector<std::string> reported() {
  std::vector<std::string> out;
  // A message without a line break is kept whole, because find then gives npos and substr takes
  // everything.
  for (const std::string& e : MessageFixture::errors) out.push_back(e.substr(0, e.find('\n')));
  return out;
}
// Gives the name as stored, zero-terminated Shift_JIS, so it has to be compared with sj(...).
std::string hero(size_t offset) { return reinterpret_cast<const char*>(gs::live() + offset); }

// The pixels of two same-sized rectangles of page 10 are the same, and there is ink.
void same_picture(int x0, int y0, int x1, int y1, int w, int h) {
  // Lets a row check one label against another instead of against stored pixels: LABEL_NUMBER(42,
  // 5, 1) must look like the text "00042", five cells of 8, so 40 wide. The ink count at the end
  // keeps two blank areas from passing as equal. It counts non-zero bytes, not pixels.
  gfx::VideoBuffer* vb = gfx::page_buffer(gfx::PAGE_MESSAGE);
  int inked = 0;
  for (int y = 0; y < h; y++) {
    ASSERT_EQ(std::memcmp(gfx::vb_row(vb, y0 + y) + 3 * x0, gfx::vb_row(vb, y1 + y) + 3 * x1, size_t(3 * w)), 0)
        << "row " << y;
    for (int x = 0; x < 3 * w; x++) inked += gfx::vb_row(vb, y0 + y)[3 * x0 + x] != 0;
  }
  EXPECT_GT(inked, 0);
}

// The bounding box of the ink on page 10.
gfx::GRect ink_box() {
  gfx::VideoBuffer* vb = gfx::page_buffer(gfx::PAGE_MESSAGE);
  // Starts inside out, so the first inked pixel sets all four sides; x1 still at -1 afterwards
  // means a blank page, which gives an empty rectangle.
  int x0 = vb->width, y0 = vb->height, x1 = -1, y1 = -1;
  for (int y = 0; y < vb->height; y++)
    for (int x = 0; x < vb->width; x++) {
      const uint8_t* p = gfx::vb_row(vb, y) + 3 * x;
      if (p[0] | p[1] | p[2]) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  // Both ends are inclusive, hence the + 1: ink in columns 3 to 7 is 5 wide.
  return x1 < 0 ? gfx::GRect{} : gfx::GRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Callbacks for the TEXT_MACRO rows. $val supplies the replacement text; $act reports the
// keyword's index and the pen in a box. For "あ◆い" with ◆ as the second keyword that is "act 1 34
// 20": index 1, and x = 10 + 24 after あ.
const std::string kMacros = R"(
function $val(_i) { _s = "xyz"; return _s; }
function $act(_i, _x, _y) { _m = "act"; _m = add(_m, _i); _m = add(_m, _x); _m = add(_m, _y); MESSAGE_BOX(_m); }
)";

TEST_F(TextOpcodes, EveryOpcodeThroughTheInterpreter) {
  NEED_FONTS();
  // The reveal boxes can be worked out from the text: x, y, width, height, then milliseconds. The
  // width is the text plus 2 pixels, so あいう gives 3 * 24 + 2 = 74, and the time is 40 * 74 * 20 /
  // 640 = 92.5, cut to 92. "12345" takes five cells of 12, so 62 wide and 77 ms.
  const std::vector<TextCase> cases = {
      // The dialog of the input script: 山田 / 花子, confirmed by the box (answered OK).
      {"name_entry", "v = name_entry(); SHOW_VARIABLE(\"v\");", {"[山田 花子]で登録します。よろしいですか？", "v=1"}, [] {
         EXPECT_EQ(hero(gs::kHeroFamily), sj("山田"));
         EXPECT_EQ(hero(gs::kHeroGiven), sj("花子"));
       }},
      {"TEXT", "TEXT(\"あいう\");", {"make", "on", "moji 10 20 74 30 92 40"}},
      {"TEXT", "TEXT(\"\");", {"make", "on"}, [] { EXPECT_EQ(reported(), std::vector<std::string>{"内部エラー？メッセージ無し！"}); }},
      {"TEXT_EOL", "TEXT(\"あ\"); TEXT_EOL; TEXT(\"い\");",
       {"make", "on", "moji 10 20 26 30 32 40", "moji 10 50 26 30 32 40"}},
      {"TEXT_CTRL", "TEXT(\"あ\"); TEXT_CTRL(0x10); TEXT(\"い\");",
       {"make", "on", "moji 10 20 26 30 32 40", "moji 10 50 26 30 32 40"}},
      {"TEXT_CTRL", "TEXT_CTRL(0x18, 12345, 7);", {"make", "on", "moji 10 20 62 30 77 40"}},
      {"TEXT_CTRL", "s = \"文字\"; TEXT_CTRL(0x18, s, 7);", {"make", "on", "moji 10 20 50 30 62 40"}},
      {"TEXT_CTRL", "TEXT_CTRL(0x30);", {"make", "on"},
       [] { EXPECT_EQ(reported(), std::vector<std::string>{"そのコントロールまだ出来ていませン！(^^;"}); }},
      {"TEXT_CTRL", "TEXT_CTRL(0x12);", {"make", "on", "cls"}, [] { EXPECT_EQ(newest(), "\\\x12"); }},
      // SAVEONWIPE: the save point of a page clear resumes at the clear itself.
      {"TEXT_CTRL", "x = 1; TEXT_CTRL(0x12); y = 2;", {"make", "on", "cls"}, [] {
         // Reads the position from the snapshot, not the live state, because the live script has
         // run on past the clear by now.
         const int32_t pc = gs::rd32(gs::snapshot() + gs::kFrames + gs::kFramePc);
         const core::ScriptImage* img = core::current_script();
         ASSERT_NE(img, nullptr);
         ASSERT_GE(pc, 0);
         // Guards the three bytes read below, two of opcode and one of operand.
         ASSERT_LT(pc + 2, img->code_size);
         // The opcode is stored high byte first and the control code follows it. Finding both at
         // the saved position shows that a resumed script would execute the clear again, not go on
         // behind it.
         EXPECT_EQ(img->code[pc] << 8 | img->code[pc + 1], 0x0303);
         EXPECT_EQ(img->code[pc + 2], 0x12);
         gfx::Upcalls up = gfx::upcalls();
         // Replaces the copying callback of this row's setup, so that later rows do not write to
         // the snapshot through it.
         up.save_point = [] { return false; };
         gfx::set_upcalls(up);
       }, [] {
         // 27 is the byte length of both lines together, 14 + 13.
         res::env_load_bytes("MOJI_SPEED 40\nSAVEONWIPE 1\n", 27, true);
         // Takes the current set and changes one member, which leaves the other upcalls as they
         // were.
         gfx::Upcalls up = gfx::upcalls();
         up.save_point = [] {
           // Copies at the moment the engine asks for a save point; that is what fixes the script
           // position the check examines.
           std::memcpy(gs::snapshot(), gs::live(), gs::kSize);
           return true;
         };
         gfx::set_upcalls(up);
       }},
      {"TEXT_CTRL", "TEXT_CTRL(0x1B, 16, -1, -1, 4);", {"make", "on"}, [] {
         EXPECT_EQ(block(gs::kFontHeight), 16);
         // The -1 arguments are derived from the height of 16: line pitch 16 * 5 / 4 = 20, char
         // pitch 16 / 2 = 8, and the width field is the char pitch plus 1.
         EXPECT_EQ(block(gs::kFontLinePitch), 20);
         EXPECT_EQ(block(gs::kFontCharPitch), 8);
         EXPECT_EQ(block(gs::kFontWidth), 9);
         EXPECT_EQ(block(gs::kFontFace), 4);
       }},
      {"TEXT_CTRL", "TEXT_CTRL(0x1C, 0x123456, 0x654321);", {"make", "on"}, [] {
         EXPECT_EQ(block(gs::kFontTextColour), 0x123456);
         EXPECT_EQ(block(gs::kFontShadowColour), 0x654321);
       }},
      {"TEXT_CTRL", "TEXT_CTRL(0x14, \"se01\", 1);", {"make", "on"},
       [] { EXPECT_EQ(newest(), txt::msg_item(txt::MC_SE, {1}, "se01")); }},
      {"TEXT_CTRL", "TEXT_CTRL(0x1E, \"se02\", 0);", {"make", "on"},
       [] { EXPECT_EQ(newest(), txt::msg_item(txt::MC_SE2, {0}, "se02")); }},
      {"TEXT_CTRL", "TEXT_CTRL(0x13, \"v001\");", {"make", "on"},
       [] { EXPECT_EQ(newest(), txt::msg_item(txt::MC_VOICE, {}, "v001")); }},
      {"TEXT_CTRL", "t0 = timer_ms(); TEXT_CTRL(0x17, 250); t = timer_ms() - t0;", {"make", "on"}, [] {
         EXPECT_EQ(newest(), txt::msg_item(txt::MC_DELAY, {250}));
         // The wait may not end early; the 10 ms above it leave room for timer steps and the
         // opcodes in between.
         EXPECT_GE(var("t"), 250);
         EXPECT_LE(var("t"), 260);
       }},
      {"TEXT_CTRL", "TEXT_CTRL(0x1A, \"f02\");", {"make", "on", "face f02"}},
      {"TEXT_CTRL", "TEXT_CTRL(0x11);", {"make", "on", "pause 10 20"}},
      // Without a sound device each voice and effect wait is a click wait.
      {"TEXT_CTRL", "TEXT_CTRL(0x15); TEXT_CTRL(0x16); TEXT_CTRL(0x1F); TEXT_CTRL(0x1D);",
       {"make", "on", "pause 10 20", "pause 10 20", "pause 10 20"},
       [] { EXPECT_EQ(newest(), "\\\x1D"); }},
      {"TEXT_MACRO", "TEXT_MACRO(\"$val\", \"$act\", \"★\", \"◆\"); TEXT(\"あ◆い\");",
       // The action callback's first opcode reveals the run before the keyword.
       {"make", "on", "moji 10 20 26 30 32 40", "act 1 34 20", "moji 34 20 62 30 77 40"}, [] {}, [] {}, kMacros},
      {"TEXT_MACRO", "TEXT_MACRO(\"$val\", \"$act\", \"◆\"); TEXT_MACRO(\"[!none!]\"); TEXT(\"あ◆い\");",
       {"make", "on", "moji 10 20 74 30 92 40"}, [] {}, [] {}, kMacros},
      {"MSG_WINDOW", "MSG_WINDOW(30, 40, 200, 90); TEXT(\"あ\");", {"make", "on", "moji 30 40 26 30 32 40"}, [] {
         const uint8_t* r = gs::live() + gs::kMsgRect;
         EXPECT_EQ(gs::rd32(r), 30);
         EXPECT_EQ(gs::rd32(r + 4), 40);
         EXPECT_EQ(gs::rd32(r + 8), 200);
         EXPECT_EQ(gs::rd32(r + 12), 90);
       }},
      {"MSG_CLS", "MSG_SHOW; MSG_LOCATE(100, 100); MSG_CLS;", {"make", "on", "cls"}, [] {
         // MSG_LOCATE moved the pen away first, so these values can only come from the clear,
         // which takes it back to the window's top left corner.
         EXPECT_EQ(pen_x(), 10);
         EXPECT_EQ(pen_y(), 20);
       }},
      {"MSG_CLS", "MSG_CLS;", {}},
      {"MSG_SHOW", "MSG_SHOW; MSG_SHOW;", {"make", "on"}},
      {"MSG_HIDE", "MSG_HIDE; MSG_SHOW; MSG_HIDE; MSG_HIDE;", {"make", "on", "off"}},
      {"MSG_FONT", "MSG_FONT(24, -1, -1, -1); TEXT(\"あ\");", {"make", "on", "moji 10 20 26 30 32 40"}, [] {
         EXPECT_EQ(block(gs::kFontLinePitch), 30);
         EXPECT_EQ(block(gs::kFontCharPitch), 12);
         EXPECT_EQ(block(gs::kFontWidth), 13);
         // The -1 stays in the game state as given and is turned into the default face only when
         // message_font() is asked.
         EXPECT_EQ(block(gs::kFontFace), -1);
         const txt::MessageFont f = txt::message_font();
         EXPECT_EQ(f.face, txt::default_font_face());
         EXPECT_EQ(f.height, 24);
         // The stored width of 13 is just 1 away from half the height, 12, and comes out as 0. The
         // next row has 7 against 10 and keeps its width.
         EXPECT_EQ(f.width, 0);
       }},
      {"MSG_FONT", "MSG_FONT(20, 26, 6, 5); TEXT(\"あ\");", {"make", "on", "moji 10 20 14 26 17 40"}, [] {
         const txt::MessageFont f = txt::message_font();
         EXPECT_EQ(f.face, 5);
         EXPECT_EQ(f.height, 20);
         EXPECT_EQ(f.width, 7) << "a width 3 away from half the height is kept";
         EXPECT_EQ(f.line_pitch, 26);
         EXPECT_EQ(f.char_pitch, 6);
       }},
      {"MSG_COLOR", "MSG_COLOR(0x0000FF, -1); TEXT(\"あ\");", {"make", "on", "moji 10 20 26 30 32 40"}, [] {
         EXPECT_GT(ink(gfx::PAGE_MESSAGE, 10, 20, 26, 30), 20);
         // Equal counts for the rectangle and the whole page mean that no ink fell outside the
         // rectangle.
         EXPECT_EQ(ink(gfx::PAGE_MESSAGE, 10, 20, 26, 30), ink(gfx::PAGE_MESSAGE, 0, 0, SW, SH));
         gfx::VideoBuffer* vb = gfx::page_buffer(gfx::PAGE_MESSAGE);
         for (int y = 0; y < vb->height; y++)
           for (int x = 0; x < vb->width; x++) {
             const uint8_t* p = gfx::vb_row(vb, y) + 3 * x;
             // The last byte of a pixel is red, so 0x0000FF in a script is red, with red in the
             // low byte. Allowing nothing but black and full red also rules out a shadow and
             // blended edges.
             ASSERT_TRUE((p[0] | p[1] | p[2]) == 0 || (p[0] == 0 && p[1] == 0 && p[2] == 255)) << x << "," << y;
           }
       }},
      {"MSG_LOCATE", "MSG_SHOW; MSG_LOCATE(50, 60); TEXT(\"あ\");", {"make", "on", "moji 50 60 26 30 32 40"}},
      {"MSG_PUSH", "MSG_LOCATE(50, 60); MSG_PUSH; MSG_FONT(16, -1, -1, 4); MSG_LOCATE(0, 0); MSG_POP;", {}, [] {
         EXPECT_EQ(pen_x(), 50);
         EXPECT_EQ(pen_y(), 60);
         // The pop brings back the font as well as the pen: 30 and face 0 are from the default
         // window, while the font set after the push would leave 20 and 4.
         EXPECT_EQ(block(gs::kFontLinePitch), 30);
         EXPECT_EQ(block(gs::kFontFace), 0);
       }},
      {"MSG_POP", "MSG_SHOW; MSG_PUSH; MSG_LOCATE(1, 1); MSG_PUSH; MSG_LOCATE(2, 2); MSG_POP; MSG_POP; TEXT(\"あ\");",
       {"make", "on", "moji 10 20 26 30 32 40"}},
      {"TEXT_LINE", "TEXT_LINE(\"あ\"); \"い\";", {"make", "on", "moji 10 20 26 30 32 40", "moji 10 50 26 30 32 40"}},
      {"PAUSE", "TEXT(\"あ\"); PAUSE;", {"make", "on", "moji 10 20 26 30 32 40", "pause 34 20"},
       [] { EXPECT_EQ(newest(), "\\\x11"); }},
      {"FACE", "FACE(\"f01\"); FACE(\"\");", {"face f01", "erase"}},
      {"LABEL_FONT", "LABEL_FONT(16, -1, 4); LABEL_POS(10, 100, 150); LABEL_TEXT(\"AB\");", {}, [] {
         const gfx::GRect b = ink_box();
         // Two half-width letters at height 16 take 2 * 8 = 16 pixels, so the ink must lie within
         // 100 to 116. The checks are limits because a glyph need not fill its cell.
         EXPECT_GE(b.x, 100);
         EXPECT_LE(b.x + b.w, 116);
         EXPECT_GE(b.y, 150);
         EXPECT_LE(b.y + b.h, 166);
       }},
      {"LABEL_POS", "LABEL_FONT(16, -1, 4); LABEL_POS(10, 60000, 60000); LABEL_TEXT(\"ABCD\"); LABEL_TEXT(\"ABCD\");",
       {}, [] {
         // Centred both ways: x = (320 - 4 * 8) / 2, y = (240 - 16) / 2; the second label lands on the first.
         const gfx::GRect b = ink_box();
         EXPECT_GE(b.x, 144);
         EXPECT_LE(b.x + b.w, 176);
         EXPECT_GE(b.y, 112);
         EXPECT_LE(b.y + b.h, 128);
         // Three letters are at most 24 wide, so more than that shows the label was drawn in full.
         EXPECT_GT(b.w, 24);
       }},
      {"LABEL_COLOR", "LABEL_FONT(16, -1, 4); LABEL_POS(10, 0, 0); LABEL_COLOR(0x00FF00, -1); LABEL_TEXT(\"A\");", {},
       [] {
         EXPECT_GT(ink(gfx::PAGE_MESSAGE, 0, 0, 8, 16, 0), 0);
         // A black pixel counts once, as not green, and a green one once, as not black. Any other
         // colour would count twice and push the sum above 128, so equality proves there are only
         // these two.
         EXPECT_EQ(ink(gfx::PAGE_MESSAGE, 0, 0, 8, 16, 0) + ink(gfx::PAGE_MESSAGE, 0, 0, 8, 16, 0x00FF00), 8 * 16);
       }},
      {"LABEL_TEXT", "LABEL_FONT(16, -1, 4); LABEL_POS(10, 0, 0); LABEL_TEXT(\"A\"); LABEL_TEXT(\"B\");"
                     "LABEL_POS(10, 0, 100); LABEL_TEXT(\"AB\");", {}, [] {
         // Two separate labels must match one label "AB", which shows that drawing a label moves
         // the label position on by its width.
         same_picture(0, 0, 0, 100, 16, 16);
         // The newest entry is still the colour that fresh() set.
         EXPECT_EQ(newest(), txt::msg_item(txt::MC_COLOR, {0xFFFFFF, 0})) << "labels are not recorded";
       }},
      {"LABEL_NUMBER", "LABEL_FONT(16, -1, 4); LABEL_POS(10, 0, 0); LABEL_NUMBER(42, 5, 1);"
                       "LABEL_POS(10, 0, 100); LABEL_TEXT(\"00042\");", {}, [] { same_picture(0, 0, 0, 100, 40, 16); }},
      {"LABEL_NUMBER", "LABEL_FONT(16, -1, 4); LABEL_POS(10, 0, 0); LABEL_NUMBER(-7, 4, 0);"
                       "LABEL_POS(10, 0, 100); LABEL_TEXT(\"  -7\");", {}, [] { same_picture(0, 0, 0, 100, 32, 16); }},
      {"LABEL_NUMBER", "LABEL_FONT(16, -1, 4); LABEL_POS(10, 0, 0); LABEL_NUMBER(42, 0, 1);"
                       "LABEL_POS(10, 0, 100); LABEL_TEXT(\"42\");", {}, [] { same_picture(0, 0, 0, 100, 16, 16); }},
      {"LABEL_PUSH", "LABEL_FONT(16, -1, 4); LABEL_POS(10, 100, 150); LABEL_PUSH; LABEL_POS(10, 0, 0); LABEL_POP;"
                     "LABEL_TEXT(\"A\");", {}, [] {
         const gfx::GRect b = ink_box();
         EXPECT_GE(b.x, 100);
         EXPECT_GE(b.y, 150);
       }},
      {"LABEL_POP", "LABEL_FONT(16, -1, 4); LABEL_PUSH; LABEL_FONT(32, -1, 4); LABEL_POP; LABEL_POS(10, 0, 0);"
                    "LABEL_TEXT(\"A\");", {}, [] {
         const gfx::GRect b = ink_box();
         // The cell is 8 by 16 again; with the font of 32 still active it would be 16 by 32.
         EXPECT_LE(b.x + b.w, 8);
         EXPECT_LE(b.y + b.h, 16);
       }},
      // Page 1 ("あ") and page 2 ("いう"); the replay of page 1 clears, runs
      // its clear item again and draws it without waits.
      {"MSG_REPLAY", "TEXT_CTRL(0x12); TEXT(\"あ\"); PAUSE; TEXT_CTRL(0x12); TEXT(\"いう\"); PAUSE;"
                     "p = MSG_PREV_PAGE(-1); MSG_REPLAY(p);",
       {"make", "on", "cls", "moji 10 20 26 30 32 40", "pause 34 20", "cls", "moji 10 20 50 30 62 40", "pause 58 20",
        "cls", "cls", "moji 10 20 26 30 0 0"}},
      {"MSG_REPLAY_WAIT", "TEXT_CTRL(0x12); TEXT(\"あ\"); PAUSE; TEXT_CTRL(0x12); TEXT(\"いう\"); PAUSE;"
                          "p = MSG_PREV_PAGE(-1); MSG_REPLAY_WAIT(p);",
       {"make", "on", "cls", "moji 10 20 26 30 32 40", "pause 34 20", "cls", "moji 10 20 50 30 62 40", "pause 58 20",
        "cls", "cls", "moji 10 20 26 30 32 40", "pause 34 20"}},
      // Entries (n + 3 bytes each) from the end: い 19994, clear 19989, あ
      // 19984, clear 19979, then the colour and the font of the window.
      {"MSG_PREV_PAGE", "TEXT_CTRL(0x12); TEXT(\"あ\"); TEXT_CTRL(0x12); TEXT(\"い\"); a = MSG_PREV_PAGE(-1); b = MSG_PREV_PAGE(a);",
       // The clear callback's first opcode reveals the text before the clear.
       {"make", "on", "cls", "moji 10 20 26 30 32 40", "cls", "moji 10 20 26 30 32 40"}, [] {
         // An item of 2 bytes makes an entry of 5, so going back from 19999 gives the positions
         // above. -1 means from the newest page, whose predecessor starts at 19979.
         EXPECT_EQ(var("a"), 19979);
         // There is no earlier page, so the position stays where it is.
         EXPECT_EQ(var("b"), 19979);
       }},
      {"MSG_NEXT_PAGE", "TEXT_CTRL(0x12); TEXT(\"あ\"); TEXT_CTRL(0x12); TEXT(\"い\"); c = MSG_NEXT_PAGE(19979); d = MSG_NEXT_PAGE(-1);",
       // The clear callback's first opcode reveals the text before the clear.
       {"make", "on", "cls", "moji 10 20 26 30 32 40", "cls", "moji 10 20 26 30 32 40"}, [] {
         EXPECT_EQ(var("c"), 19989);
         // With -1 the answer is the start of the last page, the same as going forward from the
         // first.
         EXPECT_EQ(var("d"), 19989);
       }},
      {"IS_MSG_SHOWN", "a = IS_MSG_SHOWN(); MSG_SHOW; b = IS_MSG_SHOWN(); MSG_HIDE; c = IS_MSG_SHOWN();",
       {"make", "on", "off"}, [] {
         EXPECT_EQ(var("a"), 0);
         EXPECT_EQ(var("b"), 1);
         EXPECT_EQ(var("c"), 0);
       }},
      {"DEFAULT_FONT_FACE", "f = DEFAULT_FONT_FACE();", {}, [] {
         EXPECT_EQ(var("f"), 5);
         // fresh() does not choose a system font, so the row sets it back itself.
         txt::select_system_font(0);
       }, [] { txt::select_system_font(5); }},
      // 山田 sorts after そるべん (0x8E > 0x82), 花子 (0x89) after みるかた (0x82).
      {"SURNAME_CHANGED", "a = SURNAME_CHANGED(); b = GIVEN_NAME_CHANGED();", {}, [] {
         EXPECT_EQ(var("a"), 1);
         EXPECT_EQ(var("b"), 0);
       }, [] {
         res::env_load_bytes("NAMECHG 1\n", 10, true);
         // Written straight into the live state, and only now, because fresh() resets the hero
         // module before the setup runs.
         std::strcpy(reinterpret_cast<char*>(gs::live() + gs::kHeroFamily), sj("山田").c_str());
         std::strcpy(reinterpret_cast<char*>(gs::live() + gs::kHeroGiven), sj("みるかた").c_str());
       }},
      {"GIVEN_NAME_CHANGED", "b = GIVEN_NAME_CHANGED(); c = NAME_CHANGED();", {}, [] {
         EXPECT_EQ(var("b"), 1);
         // One changed name is enough here: the family name is still the default.
         EXPECT_EQ(var("c"), 1);
       }, [] {
         res::env_load_bytes("NAMECHG 1\n", 10, true);
         std::strcpy(reinterpret_cast<char*>(gs::live() + gs::kHeroFamily), sj("そるべん").c_str());
         std::strcpy(reinterpret_cast<char*>(gs::live() + gs::kHeroGiven), sj("花子").c_str());
       }},
      {"NAME_CHANGED", "a = NAME_CHANGED(); b = SURNAME_CHANGED(); c = GIVEN_NAME_CHANGED();", {}, [] {
         // The same 山田 and 花子 count as changed in the two rows above, so it is the setting that
         // decides here, not the names.
         EXPECT_EQ(var("a"), 0) << "without NAMECHG a registered name counts as unchanged";
         EXPECT_EQ(var("b"), 0);
         EXPECT_EQ(var("c"), 0);
       }, [] {
         res::env_load_bytes("", 0, true);
         std::strcpy(reinterpret_cast<char*>(gs::live() + gs::kHeroFamily), sj("山田").c_str());
         std::strcpy(reinterpret_cast<char*>(gs::live() + gs::kHeroGiven), sj("花子").c_str());
       }},
  };
  // The coverage check takes optest cases, so each row is passed on with its name and an empty
  // body.
  std::vector<optest::Case> names;
  for (const TextCase& c : cases) names.push_back({c.name, "", [] {}});
  // Fails when an opcode or built-in owned by the text modules has no row, so a new one needs a
  // row here. The rows still run after such a failure.
  EXPECT_EQ(optest::uncovered(core::Owner::text, names), std::vector<std::string>{});
  for (const TextCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.body);
    // The order matters: reset, then the row's setup, then the body, then the check of the state
    // it left. Only the body runs inside run(), so output from the window script in fresh() does
    // not end up among the boxes.
    fresh();
    c.setup();
    EXPECT_EQ(run(c.body, c.functions), c.boxes);
    c.check();
  }
}

}  // namespace
