// Line breaking rules over Shift-JIS text; see linebreak.h.
#include "text/linebreak.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/textconv.h"

namespace txt {

namespace {

// The sets as Shift-JIS codes (lead << 8 | trail).
// ー、。」』）？！ぁぃぅぇぉっゃゅょゎァィゥェォャュョヮヵヶ゛゜ゝゞヽヾ〟　
constexpr uint16_t LINE_START_FORBIDDEN[] = {
    0x815B, 0x8141, 0x8142, 0x8176, 0x8178, 0x816A, 0x8148, 0x8149, 0x829F, 0x82A1, 0x82A3, 0x82A5, 0x82A7,
    0x82C1, 0x82E1, 0x82E3, 0x82E5, 0x82EC, 0x8340, 0x8342, 0x8344, 0x8346, 0x8348, 0x8383, 0x8385, 0x8387,
    0x838E, 0x8395, 0x8396, 0x814A, 0x814B, 0x8154, 0x8155, 0x8152, 0x8153, 0x8781, 0x8140};
// 「『（〝
constexpr uint16_t LINE_END_FORBIDDEN[] = {0x8175, 0x8177, 0x8169, 0x8780};
// ！？
constexpr uint16_t SPACE_TRIGGERS[] = {0x8149, 0x8148};
// 『』（）。！？．「」　
constexpr uint16_t NO_SPACE_BEFORE[] = {0x8177, 0x8178, 0x8169, 0x816A, 0x8142, 0x8149,
                                        0x8148, 0x8144, 0x8175, 0x8176, 0x8140};

constexpr char OPEN_QUOTE[] = "\x81\x75";          // 「
constexpr char CLOSE_QUOTE[] = "\x81\x76";         // 」
constexpr char OPEN_PAREN[] = "\x81\x69";          // （
constexpr char CLOSE_PAREN[] = "\x81\x6a";         // ）
constexpr char OPEN_DOUBLE[] = "\x81\x77";         // 『
constexpr char CLOSE_DOUBLE[] = "\x81\x78";        // 』
constexpr char IDEOGRAPHIC_SPACE[] = "\x81\x40";   // 　

template <size_t N>
bool member(const uint16_t (&set)[N], std::string_view c) {
  // Single-byte characters belong to no set, so half-width punctuation gets no special treatment
  // in line breaking.
  if (c.size() != 2) return false;
  const uint16_t code = uint16_t(uint8_t(c[0]) << 8 | uint8_t(c[1]));
  return std::find(set, set + N, code) != set + N;
}

// Start offset of the text's last character (boundaries found from the front).
size_t last_char_start(std::string_view text) {
  // The walk has to start at the front: a Shift-JIS trail byte can look like a lead byte or a
  // single-byte character, so stepping back from the end is ambiguous. Empty text gives 0.
  size_t pos = 0, last = 0;
  while (pos < text.size()) {
    last = pos;
    pos += sjis_char_len(text, pos);
  }
  return last;
}

// "「X...Y」" -> "X...Y" for one bracket pair X / Y.
void remove_outer_quotes(std::string* text, const char* inner_open, const char* inner_close) {
  // The two ends are handled separately, so an item that holds only the opening or only the
  // closing half of a quotation still loses its outer quote.
  if (text->size() >= 4 && text->compare(0, 2, OPEN_QUOTE) == 0 && text->compare(2, 2, inner_open) == 0)
    text->erase(0, 2);
  if (text->size() < 4) return;
  const size_t last = last_char_start(*text);
  if (last < 2 || text->compare(last, std::string::npos, CLOSE_QUOTE) != 0) return;
  // Makes sure the two bytes before the closing quote form one character. Without this, the trail
  // byte of one character and a following single byte could pass for the inner bracket.
  if (last_char_start(std::string_view(*text).substr(0, last)) != last - 2) return;
  if (text->compare(last - 2, 2, inner_close) != 0) return;
  text->erase(last);
}

}  // namespace

// Stores a terminated copy, so the view may point into text that is freed afterwards. An empty
// view clears the stored character.
void set_last_char(LayoutState* st, std::string_view c) {
  const size_t n = std::min<size_t>(c.size(), LAST_CHAR_CAPACITY);
  if (n) std::memcpy(st->last_char, c.data(), n);
  st->last_char[n] = '\0';
}

// Needs pos inside the text. A lead byte with nothing after it counts as one byte, which keeps
// callers from stepping past the end.
size_t sjis_char_len(std::string_view text, size_t pos) {
  return plat::sjis_lead(uint8_t(text[pos])) && pos + 1 < text.size() ? 2 : 1;
}

bool is_line_start_forbidden(std::string_view c) { return member(LINE_START_FORBIDDEN, c); }
bool is_line_end_forbidden(std::string_view c) { return member(LINE_END_FORBIDDEN, c); }
bool is_space_trigger(std::string_view c) { return member(SPACE_TRIGGERS, c); }
bool is_no_space_before(std::string_view c) { return member(NO_SPACE_BEFORE, c); }

// Room is what is left before c is placed, and a full-width character takes two pitches. At pitch
// 12, 72 pixels or more take any character; 48 to 71 take all but an opening bracket; below 48 a
// closing character hangs on this line and the rest move to the next.
BreakAction break_decision(int room, int char_pitch, std::string_view c) {
  // Fewer than three full-width cells left: an opening bracket never takes
  // one of them, the last cell only takes a hanging closing character, and a
  // line holds text until fewer than two cells remain.
  const int64_t r = room, p = char_pitch;
  if (r >= 6 * p) return BreakAction::Append;
  if (is_line_end_forbidden(c)) return BreakAction::BreakBefore;
  if (r >= 4 * p) return BreakAction::Append;
  if (is_line_start_forbidden(c)) return BreakAction::HangThenBreak;
  return BreakAction::BreakBefore;
}

std::string prepare_item(std::string_view text, const LayoutConfig& cfg, LayoutState* st) {
  st->line_continues = !cfg.autocrlf;
  std::string out(text);
  if (!out.empty()) {
    const size_t last = last_char_start(out);
    // The backslash counts only as a single-byte character of its own. A two-byte character whose
    // trail byte is 0x5C starts one byte earlier and is left whole.
    if (last == out.size() - 1 && out[last] == '\\') {
      out.pop_back();
      st->line_continues = false;
    }
  }
  // Runs after the backslash is gone, so that a closing quote in front of it is the last character
  // and can be matched.
  if (cfg.autodelkakko) remove_outer_quotes(&out, OPEN_PAREN, CLOSE_PAREN);
  if (cfg.autodelkakko2) remove_outer_quotes(&out, OPEN_DOUBLE, CLOSE_DOUBLE);
  return out;
}

void layout_text(std::string_view text, const LayoutConfig& cfg, LayoutState* st, const LayoutHost& host) {
  // Characters gather here and are drawn in one call when a line ends, a macro comes or the text
  // runs out.
  std::string run;
  std::string_view c;   // the character taken last
  auto draw = [&] {
    if (!run.empty()) host.draw_run(host.ctx, st, run);
    run.clear();
  };
  auto newline = [&] { host.newline(host.ctx, st); };
  size_t pos = 0;
  while (pos < text.size()) {
    // The undrawn run is subtracted because st->x does not include it yet; the host's callbacks
    // have to keep x current. With left 16, width 400, x 316 and 4 pending bytes at pitch 10, 60
    // pixels remain, just enough for the widest case in break_decision.
    const int64_t room = int64_t(st->left) + st->width - st->x - int64_t(run.size()) * st->char_pitch;
    if (text[pos] == '~' && pos + 1 < text.size()) {
      // "~" takes the next character literally, past the macro check.
      c = text.substr(pos + 1, sjis_char_len(text, pos + 1));
      pos += 1 + c.size();
    } else {
      int hit = -1;
      // The first keyword in the list that matches wins, so where one begins with another their
      // order matters. Empty keywords are skipped: they would match everywhere and advance pos by
      // nothing.
      for (size_t k = 0; k < host.macro_keywords.size() && hit < 0; k++) {
        const std::string& kw = host.macro_keywords[k];
        if (!kw.empty() && text.compare(pos, kw.size(), kw) == 0) hit = int(k);
      }
      if (hit >= 0) {
        // Drawing the pending text first lets the macro act at the pen position after it. The
        // macro may put text of its own into the now empty run, and the characters that follow are
        // appended to that.
        draw();
        host.macro(host.ctx, st, hit, &run);
        pos += host.macro_keywords[size_t(hit)].size();
        continue;
      }
      c = text.substr(pos, sjis_char_len(text, pos));
      pos += c.size();
    }
    const int room_i = int(std::clamp<int64_t>(room, INT32_MIN, INT32_MAX));
    switch (break_decision(room_i, st->char_pitch, c)) {
      case BreakAction::BreakBefore:
        draw();
        newline();
        // The character that did not fit opens the new line's run, without another break decision.
        run.assign(c);
        break;
      case BreakAction::HangThenBreak:
        run.append(c);
        draw();
        newline();
        break;
      case BreakAction::Append:
        if (cfg.autoenterspc && room >= 6 * int64_t(st->char_pitch) && c.size() == 2) {
          const std::string_view prev =
              run.size() >= 2 ? std::string_view(run).substr(run.size() - 2) : std::string_view(st->last_char);
          if (is_space_trigger(prev) && !is_no_space_before(c)) run.append(IDEOGRAPHIC_SPACE);
        }
        run.append(c);
        break;
    }
  }
  // An item that ended in a hanging break leaves the last character as the
  // line break left it.
  if (!run.empty()) {
    draw();
    set_last_char(st, c);
  }
}

void layout_item(std::string_view text, const LayoutConfig& cfg, LayoutState* st, const LayoutHost& host) {
  // Must come first, as it sets line_continues for this item and strips the marker and brackets
  // that are not to be drawn.
  const std::string prepared = prepare_item(text, cfg, st);
  layout_text(prepared, cfg, st, host);
}

bool end_of_line_breaks(LayoutState* st, const LayoutConfig& cfg) {
  // The flag works once: it is cleared here, so a second call without a new item decides by the
  // last character and the room.
  if (st->line_continues) {
    st->line_continues = false;
    return true;
  }
  if (std::strcmp(st->last_char, CLOSE_QUOTE) == 0 && !cfg.not_kaigyou) return true;
  // With not_kaigyou set, a closing quote also ends up at this test. At pitch 8 the answer is true
  // once fewer than 32 pixels remain, the same limit below which break_decision stops appending.
  if (int64_t(st->left) + st->width - st->x >= 4 * int64_t(st->char_pitch)) return false;
  return true;
}

int line_start_x(int left, int indent_bytes, int char_pitch, bool indent_on, const LayoutConfig& cfg) {
  if (!cfg.spaceindent || !indent_on) return left;
  // The indent is counted in bytes, so one full-width character is 2: left 40 at pitch 12 gives
  // 64.
  return int(std::clamp<int64_t>(int64_t(left) + int64_t(indent_bytes) * char_pitch, INT32_MIN, INT32_MAX));
}

// Skips half-width and full-width spaces in any mix. The result is a view into the caller's text,
// and is empty when there is nothing but spaces.
std::string_view skip_indent_spaces(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == ' ') pos++;
    else if (text.compare(pos, 2, IDEOGRAPHIC_SPACE) == 0) pos += 2;
    else break;
  }
  return text.substr(pos);
}

}  // namespace txt
