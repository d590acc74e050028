// Line breaking: one table of layout cases (kinsoku at the end of a line,
// the space after "！"/"？", "~" quoting and macros, bracket removal, the
// trailing backslash and the end-of-line rule, half-width widths), laid out
// through a window that records its lines, plus the character sets checked
// against the lists as the system gives them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/textconv.h"
#include "text/linebreak.h"

namespace {

using namespace txt;

std::string sj(const std::string& utf8) { return plat::utf8_to_sjis(utf8); }
std::string u8(const std::string& sjis) { return plat::sjis_to_utf8(sjis); }

// A window that records what the layout draws: lines joined by "|".
struct Window {
  // Pixels per byte of Shift_JIS text, so a two-byte character is 20 wide. LayoutCases copies it
  // into st.char_pitch, the value the callbacks below calculate with.
  int pitch = 10;
  int indent_bytes = 0;
  bool indent_on = false;
  LayoutConfig cfg;
  LayoutState st;
  // Starts with one line because draw_run appends to lines.back(), which is undefined on an empty
  // vector.
  std::vector<std::string> lines{""};
  std::vector<std::string> runs;
  std::vector<std::string> macro_calls;
  std::vector<std::string> keywords;

  // Besides recording the run it has to move the pen, so that whatever comes next sees the
  // position after it: "ab" at pitch 10 leaves st->x at 20.
  static void draw_run(void* ctx, LayoutState* st, std::string_view run) {
    auto* w = static_cast<Window*>(ctx);
    w->lines.back() += run;
    w->runs.emplace_back(run);
    st->x += int(run.size()) * st->char_pitch;
  }
  // Puts the pen at the line start, indented if that is on, and clears the last character. Without
  // the clearing, "あ！" before a break would still ask for a space in front of the 漢 after it.
  static void newline(void* ctx, LayoutState* st) {
    auto* w = static_cast<Window*>(ctx);
    w->lines.emplace_back();
    st->x = line_start_x(st->left, w->indent_bytes, st->char_pitch, w->indent_on, w->cfg);
    set_last_char(st, "");
  }
  // Hands the replacement back instead of drawing it, and notes the call as index@x with the pen
  // as it stands at that moment.
  static void macro(void* ctx, LayoutState* st, int index, std::string* replacement) {
    auto* w = static_cast<Window*>(ctx);
    *replacement = sj("＊");
    w->macro_calls.push_back(std::to_string(index) + "@" + std::to_string(st->x));
  }
  LayoutHost host() { return LayoutHost{this, draw_run, newline, macro, keywords}; }

  // Items in order; "<EOL>" is the end of a script text line.
  std::string run(const std::vector<std::string>& items) {
    // st carries over from item to item, so a row can test effects across them, such as the space
    // that "あ！\" still owes when 漢 follows the joined line end.
    for (const std::string& item : items) {
      if (item == "<EOL>") {
        if (end_of_line_breaks(&st, cfg)) newline(this, &st);
      } else {
        layout_item(sj(item), cfg, &st, host());
      }
    }
    std::string out;
    // A break at the very end leaves an empty last line, which shows as a trailing "|". In
    // "一二「三」|" the closing bracket hangs in the last 20 pixels and the line ends right after it.
    for (size_t i = 0; i < lines.size(); i++) out += (i ? "|" : "") + u8(lines[i]);
    return out;
  }
};

struct LayoutCase {
  const char* name;
  int width;                       // window width in pixels at pitch 10 (a full-width cell is 20)
  std::vector<std::string> items;
  const char* want;                // lines as printed, joined by "|"
  LayoutConfig cfg = {};
};

TEST(LineBreak, LayoutCases) {
  LayoutConfig autocrlf;
  autocrlf.autocrlf = true;
  LayoutConfig autocrlf_not_kaigyou = autocrlf;
  autocrlf_not_kaigyou.not_kaigyou = true;
  LayoutConfig no_space;
  no_space.autoenterspc = false;
  LayoutConfig kakko;
  kakko.autodelkakko = true;
  LayoutConfig kakko2;
  kakko2.autodelkakko2 = true;

  // Widths can be traced by the room left before each character. In 100 pixels 一二三四 start with
  // 100, 80, 60 and 40 left and fit; 五 finds 20, less than the 40 it needs, and goes to the next
  // line. A "。" in its place would hang there instead. An opening bracket needs 60.
  const LayoutCase cases[] = {
      // Kinsoku at the end of a line (100 pixels: five full-width cells).
      {"fills until fewer than two cells remain", 100, {"一二三四五六"}, "一二三四|五六"},
      {"closing mark hangs into the last cell", 100, {"一二三四。五"}, "一二三四。|五"},
      {"small kana hangs too", 100, {"一二三四っ五"}, "一二三四っ|五"},
      {"ideographic space hangs", 100, {"一二三四　五"}, "一二三四　|五"},
      {"opening bracket never takes the last three cells", 100, {"一二三「四」"}, "一二三|「四」"},
      {"opening bracket with three cells left stays", 100, {"一二「三」"}, "一二「三」|"},
      {"ordinary character takes the fourth cell", 100, {"一二三四"}, "一二三四"},
      {"hang then the next line", 100, {"一二三四、五六七八九"}, "一二三四、|五六七八|九"},
      // Half-width characters count one unit: 17 of them against 9 full-width ones in 200 pixels.
      {"full-width per line", 200, {"一二三四五六七八九十"}, "一二三四五六七八九|十"},
      {"half-width per line", 200, {"abcdefghijklmnopqr"}, "abcdefghijklmnopq|r"},
      // The space after "！" and "？".
      {"space after question mark, none between", 400, {"漢！？字"}, "漢！？　字"},
      {"no space before a closing bracket", 400, {"「何！」"}, "「何！」"},
      {"no space before a half-width character", 400, {"何！a"}, "何！a"},
      {"AUTOENTERSPC off", 400, {"漢！字"}, "漢！字", no_space},
      {"space carried from the previous item", 400, {"あ！\\", "<EOL>", "漢"}, "あ！　漢"},
      {"no space after a line break", 400, {"あ！", "<EOL>", "漢"}, "あ！|漢"},
      {"no space in the last three cells", 120, {"一二三！字"}, "一二三！字"},
      {"a hanging break forgets the last character", 100, {"一二三四！", "字"}, "一二三四！|字"},
      // "~" and macros (keyword "MM" becomes "＊").
      {"macro replaced", 400, {"aMMb"}, "a＊b"},
      {"quoted character skips the macro check", 400, {"a~MMb"}, "aMMb"},
      {"quoted character follows the break rules", 100, {"一二三~「"}, "一二三|「"},
      {"quoted two-byte character", 400, {"~「x"}, "「x"},
      {"tilde at the end is printed", 400, {"a~"}, "a~"},
      // Brackets.
      {"AUTODELKAKKO", 400, {"「（ひそひそ）」"}, "（ひそひそ）", kakko},
      {"AUTODELKAKKO ends are independent", 400, {"「ひそ）」"}, "「ひそ）", kakko},
      {"AUTODELKAKKO off", 400, {"「（ひそ）」"}, "「（ひそ）」"},
      {"AUTODELKAKKO2", 400, {"「『本』」"}, "『本』", kakko2},
      // The end of a script line.
      {"every script line ends a screen line", 400, {"あ", "<EOL>", "い", "<EOL>"}, "あ|い|"},
      {"trailing backslash joins the lines", 400, {"あ\\", "<EOL>", "い"}, "あい"},
      {"backslash as trail byte is a character", 400, {"ソ", "<EOL>", "い"}, "ソ|い"},
      {"backslash joins only with two cells left", 100, {"一二三四\\", "<EOL>", "五"}, "一二三四|五"},
      {"backslash with exactly two cells left", 100, {"一二三\\", "<EOL>", "四"}, "一二三四"},
      {"AUTOCRLF flows lines together", 400, {"あ", "<EOL>", "い"}, "あい", autocrlf},
      {"AUTOCRLF breaks after a closing quote", 400, {"「あ」", "<EOL>", "い"}, "「あ」|い", autocrlf},
      {"NOT_KAIGYOU keeps flowing", 400, {"「あ」", "<EOL>", "い"}, "「あ」い", autocrlf_not_kaigyou},
      {"AUTOCRLF breaks a nearly full line", 100, {"一二三四", "<EOL>", "五"}, "一二三四|五", autocrlf},
  };
  for (const LayoutCase& c : cases) {
    Window w;
    w.cfg = c.cfg;
    // "MM" stands at index 1 here; the index in macro_calls is the position in this list.
    w.keywords = {"", "MM"};
    w.st.left = 0;
    w.st.width = c.width;
    w.st.char_pitch = w.pitch;
    EXPECT_EQ(w.run(c.items), c.want) << c.name;
  }
}

TEST(LineBreak, CharacterSetsAreTheListedCharacters) {
  struct Set {
    bool (*member)(std::string_view);
    const char* chars;
    // Length of the list in characters. Stating it apart from the literal makes a character lost
    // or added there fail the size check.
    size_t count;
  };
  const Set sets[] = {
      {is_line_start_forbidden, "ー、。」』）？！ぁぃぅぇぉっゃゅょゎァィゥェォャュョヮヵヶ゛゜ゝゞヽヾ〟　", 37},
      {is_line_end_forbidden, "「『（〝", 4},
      {is_space_trigger, "！？", 2},
      {is_no_space_before, "『』（）。！？．「」　", 11},
  };
  const std::string others = sj("あア漢「」。、ー？！（）『』〝〟　．ゝヽ");
  for (const Set& s : sets) {
    const std::string chars = sj(s.chars);
    // The loops below cut the string into byte pairs, so every character must have become exactly
    // two bytes. This has to stop the test, since one odd-sized character would shift all the
    // pairs after it.
    ASSERT_EQ(chars.size(), 2 * s.count) << s.chars;
    for (size_t i = 0; i < chars.size(); i += 2) EXPECT_TRUE(s.member(chars.substr(i, 2))) << u8(chars.substr(i, 2));
    for (size_t i = 0; i < others.size(); i += 2) {
      const std::string c = others.substr(i, 2);
      // A match at an odd offset is the trail byte of one character followed by the lead byte of
      // the next, not a listed character, so only even offsets count as membership.
      EXPECT_EQ(s.member(c), chars.find(c) != std::string::npos && chars.find(c) % 2 == 0) << u8(c) << " in " << s.chars;
    }
    // One-byte characters are never members.
    for (int b = 1; b < 256; b++) EXPECT_FALSE(s.member(std::string(1, char(b))));
  }
}

TEST(LineBreak, MacroCallsSeeThePenAfterTheRun) {
  Window w;
  w.keywords = {"KW"};
  w.st.width = 400;
  w.st.char_pitch = 10;
  w.run({"abKWc"});
  ASSERT_EQ(w.macro_calls.size(), 1u);
  EXPECT_EQ(w.macro_calls[0], "0@20");   // "ab" drawn first
  // The replacement is not a run of its own: the layout draws it joined to the text after the
  // keyword.
  EXPECT_EQ(w.runs, (std::vector<std::string>{"ab", sj("＊") + "c"}));
}

TEST(LineBreak, LastCharacterOfAnItem) {
  Window w;
  w.st.width = 400;
  w.st.char_pitch = 10;
  w.run({"あい"});
  EXPECT_EQ(std::string(w.st.last_char), sj("い"));
  w.run({"~x"});
  // The quoting "~" itself is not remembered, only the character it quotes.
  EXPECT_EQ(std::string(w.st.last_char), "x");
  // Longer input is cut to its first seven bytes, not refused.
  set_last_char(&w.st, "123456789");
  EXPECT_EQ(std::string(w.st.last_char), "1234567");
}

TEST(LineBreak, SpaceIndent) {
  LayoutConfig on;
  on.spaceindent = true;
  // 30 + 6 * 10 = 90. The two calls after it show that the indent needs both the flag and the
  // setting; with either one off the line starts at the left edge, 30.
  EXPECT_EQ(line_start_x(30, 6, 10, true, on), 90);
  EXPECT_EQ(line_start_x(30, 6, 10, false, on), 30);
  EXPECT_EQ(line_start_x(30, 6, 10, true, LayoutConfig{}), 30);
  // Half-width and full-width spaces are both dropped, but only in front; the one between あ and い
  // stays. Text made of spaces alone becomes empty.
  EXPECT_EQ(skip_indent_spaces(sj(" 　 あ い")), sj("あ い"));
  EXPECT_EQ(skip_indent_spaces(sj("　　")), "");
  // A spoken line wraps under its first character after the name and bracket.
  Window w;
  w.cfg = on;
  w.indent_on = true;
  w.indent_bytes = 4;   // "名「"
  w.st.width = 140;
  w.st.char_pitch = 10;
  // 四 starts with 140 - 100 = 40 pixels left and fits, 五 would have 20 and wraps. The second line
  // starts at 40, so 五六」 find 100, 80 and 60 pixels there.
  EXPECT_EQ(w.run({"名「一二三四五六」"}), "名「一二三四|五六」");
  // The indent comes from the pen position alone: no spaces are put into the drawn text.
  EXPECT_EQ(w.runs.back(), sj("五六」"));
}

TEST(LineBreak, BreakDecision) {
  const std::string kanji = sj("漢"), open = sj("「"), close = sj("。");
  struct Row {
    int room;
    const std::string* c;
    BreakAction want;
  };
  // The rows sit on both sides of each limit, in pixels at pitch 10: six units for an opening
  // bracket, four for an ordinary character. Below four a closing mark hangs, even with no room at
  // all, and a pen already past the edge (-50) breaks like any short line.
  const Row rows[] = {
      {60, &open, BreakAction::Append},       {59, &open, BreakAction::BreakBefore},
      {40, &kanji, BreakAction::Append},      {39, &kanji, BreakAction::BreakBefore},
      {39, &close, BreakAction::HangThenBreak}, {0, &close, BreakAction::HangThenBreak},
      {-50, &kanji, BreakAction::BreakBefore},
  };
  for (const Row& r : rows) EXPECT_EQ(break_decision(r.room, 10, *r.c), r.want) << r.room << " " << u8(*r.c);
}

}  // namespace
