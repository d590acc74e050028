// Line breaking: lays one plain text item of the message window out into
// runs and lines. Decides character by character where lines break, keeps
// Japanese punctuation off the wrong end of a line (kinsoku), removes
// redundant brackets, inserts a space after "！" or "？", handles "~" quoting,
// the trailing backslash and text macro keywords, and decides whether the end
// of a script text line ends the screen line.
//
// Everything here is a pure function of its arguments: the message window
// passes its layout state in and gives the loop its draw, line-break and
// macro operations, so the rules can be tested without a window.
//
// Text is Shift-JIS; widths are counted in bytes (a one-byte character is one
// unit of char_pitch pixels, a two-byte character two).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace txt {

// The environment flags the layout reads (read once at start-up).
struct LayoutConfig {
  bool autocrlf = false;       // AUTOCRLF: the end of a script line does not force a break
  bool not_kaigyou = false;    // NOT_KAIGYOU: a closing "」" at the end of a line no longer forces one
  bool autoenterspc = true;    // AUTOENTERSPC: "　" after "！"/"？" when another character follows
  bool autodelkakko = false;   // AUTODELKAKKO: "「（...）」" loses its outer brackets
  bool autodelkakko2 = false;  // AUTODELKAKKO2: "「『...』」" loses its outer brackets
  bool spaceindent = false;    // SPACEINDENT: indented continuation lines of a spoken line
};

constexpr int LAST_CHAR_CAPACITY = 7;
// The last character after a window clear: the first line break after it is swallowed.
constexpr char CLEAR_MARKER[] = "\\w";

// The part of the message window's state the layout reads and keeps.
struct LayoutState {
  int x = 0;             // pen
  int left = 0;          // window left edge
  int width = 0;         // window width
  int char_pitch = 8;    // pixels per byte
  char last_char[LAST_CHAR_CAPACITY + 1] = {};   // last character of the previous item ("" after a line break)
  bool line_continues = false;                   // the end-of-line rule breaks unconditionally
};
void set_last_char(LayoutState* st, std::string_view c);   // cut to LAST_CHAR_CAPACITY bytes

// What the layout loop asks of the message window. All three are required.
struct LayoutHost {
  void* ctx = nullptr;
  // msg_draw_run: draws the run at the pen and advances st->x by its width
  // (it may first break the page, which moves the pen back to the top left).
  void (*draw_run)(void* ctx, LayoutState* st, std::string_view run) = nullptr;
  // msg_newline: moves st->x to the start of the next line and empties st->last_char.
  void (*newline)(void* ctx, LayoutState* st) = nullptr;
  // A text macro keyword (index into macro_keywords) starts here: call its
  // value callback, put the text it returns (at most 17 bytes) into
  // *replacement, then call its action callback.
  void (*macro)(void* ctx, LayoutState* st, int index, std::string* replacement) = nullptr;
  std::span<const std::string> macro_keywords;   // table order, first match wins; empty ones never match
};

// ---- Characters and the kinsoku sets ----

// Length of the character at pos: 2 for a lead byte (0x81-0x9F, 0xE0-0xFC)
// with a byte after it, else 1.
size_t sjis_char_len(std::string_view text, size_t pos);
// Membership of one character (its bytes); one-byte characters are never members.
bool is_line_start_forbidden(std::string_view c);   // "ー、。」』）？！ぁぃぅぇぉっゃゅょゎァィゥェォャュョヮヵヶ゛゜ゝゞヽヾ〟　"
bool is_line_end_forbidden(std::string_view c);     // "「『（〝"
bool is_space_trigger(std::string_view c);          // "！？"
bool is_no_space_before(std::string_view c);        // "『』（）。！？．「」　"

// ---- The break decision ----

enum class BreakAction {
  Append,          // c goes into the run
  BreakBefore,     // draw the run, break the line, the run becomes c
  HangThenBreak,   // append c (it hangs into the last cell), draw the run, break the line
};
// room: pixels left on the line after the run collected so far.
BreakAction break_decision(int room, int char_pitch, std::string_view c);

// ---- One text item ----

// Prepares an item (already through hero-name substitution): line_continues
// := !AUTOCRLF; a trailing one-byte backslash is removed and clears
// line_continues (the item joins the next one); AUTODELKAKKO and
// AUTODELKAKKO2 remove the outer bracket pair.
std::string prepare_item(std::string_view text, const LayoutConfig& cfg, LayoutState* st);
// The character loop over a prepared item: draws runs and breaks lines
// through the host, and leaves the item's last character in st->last_char.
void layout_text(std::string_view text, const LayoutConfig& cfg, LayoutState* st, const LayoutHost& host);
// prepare_item, then layout_text.
void layout_item(std::string_view text, const LayoutConfig& cfg, LayoutState* st, const LayoutHost& host);

// ---- Ends of lines ----

// The end-of-line rule (MC_EOL): true when the line must break now (the
// caller then does msg_newline). Clears line_continues when it was set.
bool end_of_line_breaks(LayoutState* st, const LayoutConfig& cfg);
// SPACEINDENT: where a new line starts.
int line_start_x(int left, int indent_bytes, int char_pitch, bool indent_on, const LayoutConfig& cfg);
// SPACEINDENT: a later text line of a spoken line without its leading
// half-width and full-width spaces.
std::string_view skip_indent_spaces(std::string_view text);

}  // namespace txt
