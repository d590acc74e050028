// The message window in titles run by the real morlin command (headless):
// the rectangles $cb_moji_out receives and the pen positions of $cb_pause,
// the line-breaking rules as one table, the console's lifecycle callbacks
// in order, the hero's name entered through the input script and used in
// text, a history page shown again, and a missing font. The callbacks of
// e2e/text_callbacks.h report as message boxes ("box: ..." on stderr).
//
// Every title: window (10, 20, 240, 100) with 24-pixel text (line pitch 30,
// char pitch 12): ten full-width cells per line, three lines per page;
// MOJI_SPEED 40, so a rectangle w wide is revealed in 40 * w * 20 / 640 ms.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/demo_input.h"
#include "e2e/support.h"
#include "e2e/text_callbacks.h"

namespace {

using Boxes = std::vector<std::string>;

const char* kInit = R"(
function $main() { CALL_FILE_RESIDENT("system"); }
function $cb_init() {
  MSG_WINDOW(10, 20, 240, 100);
  MSG_FONT(24, -1, -1, 0);
  MSG_COLOR(0xFFFFFF, 0x000000);
}
)";

struct TitleRun {
  e2e::RunResult result;
  Boxes boxes;
  std::string error;   // the title could not be made
};

// A title with the reporting callbacks (resident, in "system", with more
// functions that replace them), start's $main = body then EXIT.
TitleRun run_title(const std::string& body, const std::string& env = "", const std::string& input = "",
              const std::string& functions = "", const std::map<std::string, std::string>& run_env = {}) {
  e2e::TempDir home, dir;
  TitleRun run;
  run.error = e2e::make_title(dir.path,
                              {{"init", kInit},
                               {"system", textcb::with_report_functions(functions)},
                               {"start", "function $main() {\n" + body + "\nEXIT;\n}\n"}},
                              std::string(e2e::kDefaultEnv) + "MOJI_SPEED 40\n" + env);
  if (!run.error.empty()) return run;
  std::vector<std::string> args = {"--headless", "--max-steps", "200000"};
  if (!input.empty()) {
    e2e::write_file(home / "input.txt", input);
    args.insert(args.end(), {"--input", home / "input.txt"});
  }
  args.push_back(dir.path);
  e2e::RunOptions opt = e2e::with_timeout(60000);
  opt.env = run_env;
  run.result = e2e::run_morlin(home.path, args, opt);
  run.boxes = textcb::boxes(run.result.err);
  return run;
}

#define REQUIRE_RUN(r)                                 \
  do {                                                 \
    if (!(r).error.empty()) GTEST_SKIP() << (r).error; \
    ASSERT_EQ((r).result.exit_code, 0) << (r).result.err; \
  } while (0)

// A page of dialogue: a speaker's line that wraps (its second line indented
// by the bracket's cell), a pause, a narration line, a line typed out by
// three text opcodes (revealed as one rectangle), a pause, and a fourth line
// that does not fit: pause, clear, the top again.
TEST(MessageWindow, RevealRectanglesAndPausePens) {
  TitleRun r = run_title(R"(
TEXT("太郎「こんにちは、今日はいい天気ですね」"); TEXT_EOL;
PAUSE;
TEXT("あいう"); TEXT("えお"); TEXT_CTRL(0x10); TEXT("か");
PAUSE;
TEXT("き");
)", "NAMEPOP 1\nSPACEINDENT 1\nNOT_WARN_HAMI 1\n");
  REQUIRE_RUN(r);
  EXPECT_EQ(r.boxes, (Boxes{
                         "make",                        // the engine reset makes the console
                         "on", "name 太郎",
                         "moji 10 20 218 30 272 40",     // 「こんにちは、今日 (9 cells)
                         "moji 34 50 218 30 272 40",     // はいい天気ですね」 from the indent, 」 hanging
                         // 」 ended the line with a hanging break, the end of the line breaks again
                         "pause 10 110",
                         "cls",                          // the overflow at the next text: no second pause
                         "moji 10 20 122 30 152 40",     // あいう + えお, one rectangle
                         "moji 10 50 26 30 32 40",       // か
                         "pause 34 50",
                         "moji 34 50 26 30 32 40",       // き
                     }))
      << r.result.err;
}

// The line-breaking rules through the window, one case per page. Expected:
// each line's reveal rectangle as "x y w" (w = bytes * 12 + 2).
TEST(MessageWindow, LineBreakingRules) {
  struct Case {
    const char* what;
    const char* env;
    std::string body;
    Boxes lines;
  } cases[] = {
      {"。 with fewer than two cells left hangs in the last cell", "",
       "TEXT(\"一二三四五六七八九。十\");", {"10 20 242", "10 50 26"}},
      {"「 with fewer than three cells left starts the next line", "",
       "TEXT(\"一二三四五六七八「十\");", {"10 20 194", "10 50 50"}},
      {"an ordinary character takes the ninth cell, not the tenth", "",
       "TEXT(\"一二三四五六七八九十\");", {"10 20 218", "10 50 26"}},
      {"a space after ？ before a kanji, none between ！ and ？", "", "TEXT(\"漢！？字\");", {"10 20 122"}},
      {"a space at the start of the next item on the same line", "",
       "TEXT(\"あ！\\\\\"); TEXT_EOL; TEXT(\"字\");", {"10 20 98"}},
      {"no space after a line break", "", "TEXT(\"あ！\"); TEXT_EOL; TEXT(\"字\");", {"10 20 50", "10 50 26"}},
      {"no space before 。", "", "TEXT(\"あ！。\");", {"10 20 74"}},
      {"~ quotes a keyword past the macro check", "",
       "TEXT_MACRO(\"$val\", \"$act\", \"★\"); TEXT(\"~★あ\");", {"10 20 50"}},
      {"~ still hangs a quoted 。", "", "TEXT(\"一二三四五六七八九~。十\");", {"10 20 242", "10 50 26"}},
      {"a trailing backslash joins the next line", "", "TEXT(\"あ\\\\\"); TEXT_EOL; TEXT(\"い\");", {"10 20 50"}},
      {"a trailing backslash at a full line breaks", "",
       "TEXT(\"一二三四五六七八九\\\\\"); TEXT_EOL; TEXT(\"十\");", {"10 20 218", "10 50 26"}},
      {"half-width characters take one unit", "", "TEXT(\"abcdefghijklmnopqrstu\");", {"10 20 206", "10 50 50"}},
      {"AUTOCRLF: script lines flow together", "AUTOCRLF 1\n", "TEXT(\"あ\"); TEXT_EOL; TEXT(\"い\");",
       {"10 20 50"}},
      {"AUTOCRLF: a closing 」 ends the line", "AUTOCRLF 1\n", "TEXT(\"「あ」\"); TEXT_EOL; TEXT(\"い\");",
       {"10 20 74", "10 50 26"}},
      {"AUTOCRLF and NOT_KAIGYOU: 」 does not end it", "AUTOCRLF 1\nNOT_KAIGYOU 1\n",
       "TEXT(\"「あ」\"); TEXT_EOL; TEXT(\"い\");", {"10 20 98"}},
      {"AUTOCRLF: a nearly full line ends", "AUTOCRLF 1\n",
       "TEXT(\"一二三四五六七八九\"); TEXT_EOL; TEXT(\"十\");", {"10 20 218", "10 50 26"}},
      {"AUTODELKAKKO", "AUTODELKAKKO 1\n", "TEXT(\"「（あ）」\");", {"10 20 74"}},
      {"AUTODELKAKKO2", "AUTODELKAKKO2 1\n", "TEXT(\"「『あ』」\");", {"10 20 74"}},
      {"AUTODELKAKKO leaves other brackets", "AUTODELKAKKO 1\n", "TEXT(\"「『あ』」\");", {"10 20 122"}},
      {"AUTOENTERSPC 0", "AUTOENTERSPC 0\n", "TEXT(\"漢！？字\");", {"10 20 98"}},
  };
  // One run per environment; a message box between the cases.
  std::map<std::string, std::vector<const Case*>> by_env;
  for (const Case& c : cases) by_env[c.env].push_back(&c);
  const std::string macros = "function $val(_i) { _s = \"X\"; return _s; }\nfunction $act(_i, _x, _y) { }\n";
  for (const auto& [env, list] : by_env) {
    std::string body;
    for (size_t i = 0; i < list.size(); i++)
      body += "MESSAGE_BOX(\"case " + std::to_string(i) + "\"); TEXT_CTRL(0x12); " + list[i]->body + "\n";
    body += "MESSAGE_BOX(\"end\");";
    TitleRun r = run_title(body, env, "", macros);
    REQUIRE_RUN(r);
    // The reveal rectangles between one case marker and the next.
    std::vector<Boxes> got(list.size());
    int at = -1;
    for (const std::string& b : r.boxes) {
      if (b.rfind("case ", 0) == 0) at = std::stoi(b.substr(5));
      else if (b == "end") at = -1;
      else if (at >= 0 && b.rfind("moji ", 0) == 0) {
        // "moji X Y W H D S" -> "X Y W"
        std::string rest = b.substr(5);
        size_t third = rest.find(' ', rest.find(' ') + 1);
        third = rest.find(' ', third + 1);
        got[size_t(at)].push_back(rest.substr(0, third));
      }
    }
    for (size_t i = 0; i < list.size(); i++) EXPECT_EQ(got[i], list[i]->lines) << list[i]->what;
  }
}

// The console's callbacks as the engine and the opcodes call them: made by
// the engine reset, shown once, cleared, hidden, shown again by text, and
// hidden and broken when "start" ends; the next run makes it again.
TEST(MessageWindow, ConsoleCallbacksInOrder) {
  TitleRun r = run_title(R"(
if (@ext_second) { MESSAGE_BOX("second run"); EXIT; }
@ext_second = 1;
MSG_HIDE; MSG_SHOW; MSG_SHOW; MSG_CLS; MSG_HIDE; MSG_HIDE;
TEXT("あ");
shown = IS_MSG_SHOWN(); SHOW_VARIABLE("shown");
return;
)");
  REQUIRE_RUN(r);
  EXPECT_EQ(r.boxes, (Boxes{"make", "on", "cls", "off", "on", "moji 10 20 26 30 32 40", "off", "break", "make",
                            "second run"}))
      << r.result.err;
}

// The name entered in the dialog (typed by the input script) replaces the
// default names in text: the speaker name, the words, the width of the line.
TEST(MessageWindow, HeroNameEnteredAndUsed) {
  TitleRun r = run_title(R"(
WAIT(100);
ok = name_entry();
_n = string_from_int(ok); _m = string_concat("entered ", _n); MESSAGE_BOX(_m);
ch = NAME_CHANGED(); _n = string_from_int(ch); _m = string_concat("changed ", _n); MESSAGE_BOX(_m);
TEXT("そるべん「みるかた、行くぞ」");
PAUSE;
)", "NAMECHG 1\nNAMEPOP 1\n", "500 text 山田\n510 key Tab\n520 text 花子\n530 key Enter\n");
  REQUIRE_RUN(r);
  EXPECT_NE(r.result.err.find("dialog: NAME_ENTRY ok 1000=\"山田\" 1001=\"花子\""), std::string::npos)
      << r.result.err;
  EXPECT_EQ(r.boxes, (Boxes{"make", "[山田 花子]で登録します。よろしいですか？", "entered 1", "changed 1", "on",
                            "name 山田", "moji 10 20 194 30 242 40", "pause 202 20"}))
      << r.result.err;
}

// Two pages of text, then the first page shown again at once and then with
// its waits, the way a backlog screen does it.
TEST(MessageWindow, HistoryPageShownAgain) {
  TitleRun r = run_title(R"(
TEXT_CTRL(0x12); TEXT("一ページ目"); PAUSE;
TEXT_CTRL(0x12); TEXT("二"); PAUSE;
p = MSG_PREV_PAGE(-1);
q = MSG_NEXT_PAGE(p);
last = MSG_PREV_PAGE(q);
_n = string_from_int(p == last); _m = string_concat("same ", _n); MESSAGE_BOX(_m);
MSG_REPLAY(p);
MESSAGE_BOX("again");
MSG_REPLAY_WAIT(p);
)");
  REQUIRE_RUN(r);
  EXPECT_EQ(r.boxes, (Boxes{"make", "on", "cls", "moji 10 20 122 30 152 40", "pause 130 20", "cls",
                            "moji 10 20 26 30 32 40", "pause 34 20", "same 1",
                            "cls", "cls", "moji 10 20 122 30 0 0",
                            "again",
                            "cls", "cls", "moji 10 20 122 30 152 40", "pause 130 20"}))
      << r.result.err;
}

TEST(MessageWindow, AMissingFontIsAClearErrorNamingThePackage) {
  e2e::TempDir conf;
  e2e::write_file(conf / "fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
  TitleRun r = run_title("TEXT(\"あ\");", "", "", "", {{"FONTCONFIG_FILE", conf / "fonts.conf"}});
  if (!r.error.empty()) GTEST_SKIP() << r.error;
  EXPECT_EQ(r.result.exit_code, 1) << r.result.err;
  ASSERT_FALSE(r.boxes.empty()) << r.result.err;
  EXPECT_EQ(r.boxes[0].rfind("フォントが見つかりません", 0), 0u) << r.boxes[0];
  EXPECT_NE(r.boxes[0].find("fonts-ipafont-gothic"), std::string::npos) << r.boxes[0];
}

// The demo's story scene as a player sees it (screenshots of a headless run
// with the demo's input): text appearing a character at a time, the
// speaker's plate and face, the name page shown again from the history.
TEST(MessageWindow, DemoStoryScene) {
  const std::string demo = e2e::binary_dir() + "/demo/title";
  ASSERT_TRUE(e2e::file_exists(demo + "/MORLIN.PAK")) << "the build makes the demo title";
  e2e::TempDir home, title;
  std::filesystem::copy(demo, title / "t", std::filesystem::copy_options::recursive);
  e2e::write_file(home / "input.txt", e2e::kDemoInput);
  const int times[] = {18200, 19500, 21500, 25000, 28600};
  std::vector<std::string> args = {"--headless", "--max-steps", "200000", "--input", home / "input.txt"};
  for (int t : times) {
    args.push_back("--screenshot");
    args.push_back(std::to_string(t) + ":" + (home / (std::to_string(t) + ".png")));
  }
  args.push_back(title / "t");
  e2e::RunResult r = e2e::run_morlin(home.path, args, e2e::with_timeout(60000));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::map<int, e2e::Image> shot;
  for (int t : times) ASSERT_TRUE(e2e::read_png(home / (std::to_string(t) + ".png"), &shot[t])) << t;

  // Light text pixels (every channel at least 0xC0) in a screen rectangle.
  auto text = [](const e2e::Image& im, int x0, int y0, int w, int h) {
    int n = 0;
    for (int y = y0; y < y0 + h; y++)
      for (int x = x0; x < x0 + w; x++) {
        const uint32_t p = im.pixel(x, y);
        n += (p >> 16 & 0xFF) >= 0xC0 && (p >> 8 & 0xFF) >= 0xC0 && (p & 0xFF) >= 0xC0;
      }
    return n;
  };
  auto same = [](const e2e::Image& a, const e2e::Image& b, int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; y++)
      for (int x = x0; x < x0 + w; x++)
        if (a.pixel(x, y) != b.pixel(x, y)) return false;
    return true;
  };
  // The window sprite is at (20, 338); its text area starts at (144, 356),
  // three lines of 30 pixels; the face is at (32, 353), 100 x 100; the name
  // plate at (34, 300), 150 x 34.
  const int first_line = text(shot[19500], 144, 356, 460, 30);
  EXPECT_GT(first_line, 300);
  EXPECT_GT(text(shot[18200], 144, 386, 460, 30), 0) << "the second line has begun";
  EXPECT_LT(text(shot[18200], 144, 386, 460, 30), text(shot[19500], 144, 386, 460, 30)) << "but not ended";
  EXPECT_EQ(shot[21500].pixel(40, 310), 0x1E245Au) << "the name plate";
  EXPECT_GT(text(shot[21500], 64, 304, 90, 26), 20) << "the speaker's name on it";
  EXPECT_EQ(shot[19500].pixel(40, 310), shot[18200].pixel(40, 310)) << "no plate for narration";
  EXPECT_FALSE(same(shot[19500], shot[21500], 32, 353, 100, 100)) << "the face";
  EXPECT_FALSE(same(shot[21500], shot[25000], 144, 356, 460, 30)) << "the name page";
  // The backlog shows the name page again: its first line, plate and face.
  EXPECT_TRUE(same(shot[25000], shot[28600], 20, 300, 600, 86));
}

}  // namespace
