// The message window's behaviour as a title sees it: speaker names and the
// indentation of spoken lines, line breaks after a clear, automatic page
// breaks, a click that finishes the reveal, the multiply page, the
// anti-aliased font, replays that leave the history as it was, the hero's
// names put into text, and the name-entry dialog answered by an input
// script. Window (10, 20, 240, 100): ten full-width cells of 24 pixels, three
// lines of 30; MOJI_SPEED 40 (a rectangle w wide is revealed in
// 40 * w * 20 / 640 ms).
#include <gtest/gtest.h>

#include <cstring>

#include "core/gamestate.h"
#include "message_fixture.h"
#include "text/hero.h"
#include "text/history.h"

namespace {

namespace gs = core::gs;

using Boxes = std::vector<std::string>;

struct MessageWindow : MessageFixture {
  // A fresh platform and window for the next case.
  void restart(const std::string& input = "", const std::string& env = "MOJI_SPEED 40\n") {
    TearDown();
    start(input, env);
  }
  static void configure(bool namepop, bool spaceindent, bool not_warn_hami = false) {
    txt::MessageConfig c;
    c.namepop = namepop;
    c.layout.spaceindent = spaceindent;
    c.not_warn_hami = not_warn_hami;
    txt::message_configure(c);
  }
};

// A spoken line of 18 characters: nine fit on a line (the 10th cell only
// takes a hanging closing character), the closing "」" hangs at the end of
// the second line.
TEST_F(MessageWindow, SpeakerNamesAndTheIndentOfSpokenLines) {
  struct Case {
    bool namepop, spaceindent;
    Boxes boxes;
  } cases[] = {
      // The name goes to $cb_name_disp; the text starts at "「"; later lines
      // are indented by the bracket's cell.
      {true, true, {"make", "on", "name 太郎", "moji 10 20 218 30 272 40", "moji 34 50 218 30 272 40"}},
      {true, false, {"make", "on", "name 太郎", "moji 10 20 218 30 272 40", "moji 10 50 218 30 272 40"}},
      // Printed with the name, indented by name and bracket: three cells.
      {false, true, {"make", "on", "moji 10 20 218 30 272 40", "moji 82 50 146 30 182 40", "moji 82 80 122 30 152 40"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.namepop) + std::to_string(c.spaceindent));
    restart();
    configure(c.namepop, c.spaceindent);
    EXPECT_EQ(run("TEXT(\"太郎「こんにちは、今日はいい天気ですね」\");"), c.boxes);
  }
}

TEST_F(MessageWindow, NamePopCutsTheNameAtAParenthesisAndDropsTrailingSpaces) {
  configure(true, false);
  EXPECT_EQ(run("TEXT(\"花子（声）　 「はい」\"); TEXT_CTRL(0x12); TEXT(\"「独り言」\");"),
            (Boxes{"make", "on", "name 花子", "moji 10 20 98 30 122 40", "cls", "name ", "moji 10 20 122 30 152 40"}));
}

TEST_F(MessageWindow, LaterLinesOfASpokenLineLoseTheirLeadingSpaces) {
  configure(false, true);
  // indent on after "「" without "」": the next text starts at the indent, its spaces dropped.
  EXPECT_EQ(run("TEXT(\"「あ\"); TEXT_EOL; TEXT(\"　 い」\");"),
            (Boxes{"make", "on", "moji 10 20 50 30 62 40", "moji 34 50 50 30 62 40"}));
}

TEST_F(MessageWindow, TheFirstLineBreakAfterAClearIsSwallowed) {
  EXPECT_EQ(run("TEXT_CTRL(0x12); TEXT_CTRL(0x10); TEXT(\"あ\"); PAUSE;"
                "TEXT_CTRL(0x12); TEXT_CTRL(0x10); TEXT_CTRL(0x10); TEXT(\"い\");"),
            (Boxes{"make", "on", "cls", "moji 10 20 26 30 32 40", "pause 34 20", "cls", "moji 10 50 26 30 32 40"}));
}

// Four lines in a window of three: the fourth pauses (unless a pause came
// just before), clears the window and starts at the top.
TEST_F(MessageWindow, OverflowPausesOnceClearsAndGoesOnAtTheTop) {
  const std::string three = "TEXT_LINE(\"あ\"); TEXT_LINE(\"い\"); TEXT_LINE(\"う\");";
  struct Case {
    const char* what;
    bool not_warn_hami;
    std::string body;
    Boxes boxes;
    std::vector<std::string> errors;
  } cases[] = {
      {"NOT_WARN_HAMI", true, three + "TEXT(\"え\");",
       {"make", "on", "moji 10 20 26 30 32 40", "moji 10 50 26 30 32 40", "moji 10 80 26 30 32 40", "pause 10 110",
        "cls", "moji 10 20 26 30 32 40"},
       {}},
      {"after a pause", true, three + "PAUSE; TEXT(\"え\");",
       {"make", "on", "moji 10 20 26 30 32 40", "moji 10 50 26 30 32 40", "moji 10 80 26 30 32 40", "pause 10 110",
        "cls", "moji 10 20 26 30 32 40"},
       {}},
      {"reported", false, three + "TEXT(\"え\");",
       {"make", "on", "moji 10 20 26 30 32 40", "moji 10 50 26 30 32 40", "moji 10 80 26 30 32 40", "pause 10 110",
        "cls", "moji 10 20 26 30 32 40"},
       {"メッセージが画面をはみ出しました!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    configure(false, false, c.not_warn_hami);
    EXPECT_EQ(run(c.body), c.boxes);
    std::vector<std::string> first_lines;
    for (const std::string& e : errors) first_lines.push_back(e.substr(0, e.find('\n')));
    EXPECT_EQ(first_lines, c.errors);
  }
}

// A reveal callback that returns non-zero (the player clicked) makes the
// rest of the message appear at once; the next message animates again.
TEST_F(MessageWindow, AClickDuringTheFirstLineRevealsTheRestAtOnce) {
  EXPECT_EQ(run("moji_result = 1; TEXT(\"あいうえおかきくけこさしすせそ\"); moji_result = 0; TEXT_LINE(\"た\");"),
            (Boxes{"make", "on", "moji 10 20 218 30 272 40", "moji 10 50 146 30 0 0", "moji 154 50 26 30 32 40"}));
}

TEST_F(MessageWindow, NoWaitRevealsTheRestOfThePageAtOnce) {
  EXPECT_EQ(run("TEXT_CTRL(0x1D); TEXT(\"あ\"); PAUSE; TEXT(\"い\");"),
            (Boxes{"make", "on", "moji 10 20 26 30 0 0", "pause 34 20", "moji 34 20 26 30 32 40"}));
}

TEST_F(MessageWindow, TheMultiplyPageGetsTheGlyphsOpaque) {
  NEED_FONTS();
  gfx::create_page(12, SW, SH, 0);
  gfx::page_fill(12, 0xFFFFFF);
  gfx::page_set_antidata(gfx::PAGE_MESSAGE, 12);
  const uint8_t white = gfx::vb_row(gfx::page_buffer(12), 0)[0];
  run("TEXT(\"あい\");");
  gfx::VideoBuffer* vb = gfx::page_buffer(12);
  int inside = 0, outside = 0;
  for (int y = 0; y < SH; y++)
    for (int x = 0; x < SW; x++) {
      if (gfx::vb_row(vb, y)[x] == white) continue;
      (x >= 10 && x < 10 + 50 + 3 && y >= 20 && y < 20 + 30 + 3 ? inside : outside)++;
    }
  EXPECT_GT(inside, 40);
  EXPECT_EQ(outside, 0);
}

// Switching anti-aliasing (the speed dialog) takes effect at the next run.
TEST_F(MessageWindow, AntiAliasingMakesTheFontFourTimesAsLarge) {
  NEED_FONTS();
  run("MSG_SHOW; TEXT(\"う\"); MSG_CLS;");
  EXPECT_EQ(txt::message_font().height, 24);
  gfx::page_fill(gfx::PAGE_MESSAGE, 0);
  txt::text_set_antialias(true);
  EXPECT_EQ(run("TEXT(\"あい\");"), (Boxes{"moji 10 20 50 30 62 40"}));
  const txt::MessageFont f = txt::message_font();
  EXPECT_EQ(f.height, 96);
  EXPECT_EQ(f.line_pitch, 120);
  EXPECT_EQ(f.char_pitch, 48);
  EXPECT_GT(ink(gfx::PAGE_MESSAGE, 10, 20, 52, 32), 40);
  EXPECT_EQ(ink(gfx::PAGE_MESSAGE, 0, 0, SW, SH), ink(gfx::PAGE_MESSAGE, 10, 20, 56, 35));
}

// Replays execute items without recording them; text a callback outputs is
// not recorded either.
TEST_F(MessageWindow, ReplaysAndCallbacksLeaveTheHistoryAsItWas) {
  const std::string pause_talks = R"(
function $cb_pause(_x, _y) { TEXT("独白"); }
)";
  run("TEXT_CTRL(0x12); TEXT(\"あ\"); PAUSE;", pause_talks);
  const std::vector<uint8_t> before(gs::live() + gs::kHistory, gs::live() + gs::kHistory + gs::kHistorySize);
  run("MSG_REPLAY(-1); MSG_REPLAY_WAIT(-1);", pause_talks);
  const std::vector<uint8_t> after(gs::live() + gs::kHistory, gs::live() + gs::kHistory + gs::kHistorySize);
  EXPECT_TRUE(before == after);
  // The newest entry is the pause: the callback's text went to the window only.
  EXPECT_EQ(gs::rd16(gs::live() + gs::kHistory + 19997), 2);
}

// The last page holds four lines (the automatic page break records no
// clear): its replay draws the three that fit and no page break happens.
TEST_F(MessageWindow, ReplayOfTheLastPageDrawsOnlyWhatFits) {
  configure(false, false, true);
  run("TEXT_CTRL(0x12); TEXT_LINE(\"あ\"); TEXT_LINE(\"い\"); TEXT_LINE(\"う\"); TEXT_LINE(\"え\");");
  EXPECT_EQ(run("MSG_REPLAY(-1);"),
            (Boxes{"cls", "cls", "moji 10 20 26 30 0 0", "moji 10 50 26 30 0 0", "moji 10 80 26 30 0 0"}));
  // A page that ends with its pause is not the page being read: it breaks as usual.
  run("PAUSE;");
  // (The clear callback's first opcode reveals the pending line as any opcode does.)
  EXPECT_EQ(run("MSG_REPLAY(-1);"), (Boxes{"cls", "cls", "moji 10 20 26 30 0 0", "moji 10 50 26 30 0 0",
                                           "moji 10 80 26 30 32 40", "cls", "moji 10 20 26 30 0 0"}));
}

TEST_F(MessageWindow, AnEmptyHistoryReplaysAnEmptyWindow) {
  EXPECT_EQ(txt::history_last_page(), 19999);
  EXPECT_EQ(run("MSG_SHOW; p = MSG_PREV_PAGE(-1); MSG_REPLAY(p);"), (Boxes{"make", "on", "cls"}));
  EXPECT_EQ(var("p"), 19999);
}

// ---- Hero names ----

void set_names(const char* family_utf8, const char* given_utf8) {
  std::strcpy(reinterpret_cast<char*>(gs::live() + gs::kHeroFamily), plat::utf8_to_sjis(family_utf8).c_str());
  std::strcpy(reinterpret_cast<char*>(gs::live() + gs::kHeroGiven), plat::utf8_to_sjis(given_utf8).c_str());
}

TEST_F(MessageWindow, RegisteredNamesReplaceTheDefaultsInText) {
  struct Case {
    const char* what;
    std::string env;
    const char* family;
    const char* text;
    const char* shown;   // the text as drawn, found by its width
  } cases[] = {
      {"one kanji default inside the new name", "NAMECHG 1\nDEF_SEI 山\n", "山田", "山さん、山へ", "山田さん、山田へ"},
      {"without NAMECHG", "DEF_SEI 山\n", "山田", "山さん、山へ", "山さん、山へ"},
      {"the default name itself", "NAMECHG 1\n", "そるべん", "そるべんさん", "そるべんさん"},
      // ｃ is 82 83: its trail byte and "A" spell ア (83 41) across a character boundary.
      {"on character boundaries only", "NAMECHG 1\nDEF_SEI ア\n", "イ", "ｃA", "ｃA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart("", "MOJI_SPEED 40\n" + c.env);
    set_names(c.family, "みるかた");
    const std::string text = sj(c.text);
    EXPECT_EQ(txt::substitute_names(text.c_str()), sj(c.shown));
  }
}

TEST_F(MessageWindow, ASpokenLineOpensWithTheRegisteredName) {
  restart("", "MOJI_SPEED 40\nNAMECHG 1\n");
  configure(true, false);
  set_names("佐藤", "花子");
  EXPECT_EQ(run("TEXT(\"そるべん「みるかた、行くぞ」\"); TEXT_CTRL(0x12); TEXT(\"みるかた「はい」\");"),
            (Boxes{"make", "on", "name 佐藤", "moji 10 20 194 30 242 40", "cls", "name 花子", "moji 10 20 98 30 122 40"}));
}

TEST_F(MessageWindow, NameChecks) {
  struct Case {
    const char* name;
    const char* error;   // "" = accepted
  } cases[] = {
      {"", ""},
      {"あいうえ", ""},
      {"あ　い", ""},
      {"あいうえお", "指定された[あいうえお]は、文字数をオーバーしています。\n全角で４文字以内で指定して下さい"},
      {"あいうえa", "指定された[あいうえa]は、文字数をオーバーしています。\n全角で４文字以内で指定して下さい"},
      {"あ い", "指定された[あ い]には、使用できない文字が含まれています"},
      {"a\\b", "指定された[a\\b]には、使用できない文字が含まれています"},
      {"\t", "指定された[\t]には、使用できない文字が含まれています"},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::sjis_to_utf8(txt::name_check(sj(c.name))), c.error) << c.name;
}

// The name-entry dialog answered by the input script: a surname that is too
// long is refused and refilled with the default, the dialog comes again; a
// Cancel at the confirmation shows it again; the defaults kept ask with the
// standard-name text; Cancel in the dialog keeps the defaults.
TEST_F(MessageWindow, NameEntryChecksConfirmsAndAsksAgain) {
  struct Case {
    const char* what;
    std::string input;
    int result;
    const char *family, *given;
    Boxes boxes;
  } cases[] = {
      {"too long, then fixed",
       "100 text あいうえお\n110 key Tab\n120 text 花子\n130 key Enter\n"
       "300 text 山田\n310 key Enter\n",
       1, "山田", "花子",
       {"指定された[あいうえお]は、文字数をオーバーしています。\\n全角で４文字以内で指定して下さい",
        "[山田 花子]で登録します。よろしいですか？", "r=1"}},
      {"confirmation cancelled", "100 answer cancel\n110 key Enter\n300 text 木村\n310 key Enter\n", 1, "木村",
       "みるかた",
       {"標準の名前 [そるべん みるかた]で開始します。よろしいですか？", "[木村 みるかた]で登録します。よろしいですか？",
        "r=1"}},
      {"cancelled", "100 key Esc\n", 0, "", "", {"r=0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart(c.input);
    set_names("", "");
    EXPECT_EQ(run("r = name_entry(); SHOW_VARIABLE(\"r\");"), c.boxes);
    EXPECT_EQ(var("r"), c.result);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(gs::live() + gs::kHeroFamily)), sj(c.family));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(gs::live() + gs::kHeroGiven)), sj(c.given));
  }
}

TEST_F(MessageWindow, NameEntryTextsComeFromTheEnvironment) {
  restart("100 key Enter\n", "DEF_SEI 鈴木\nDEF_MEI 一郎\nNAMECERTYFY_DEF %s-%s|%d%%\n");
  EXPECT_EQ(run("r = name_entry();"), Boxes{"鈴木-一郎 %d%"});
}

}  // namespace
