// The message stream and window (see message.h).
#include "text/message.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/voice.h"
#include "core/bind.h"
#include "core/callbacks.h"
#include "core/gamestate.h"
#include "core/interp.h"
#include "core/script_cache.h"
#include "core/strpool.h"
#include "core/upcalls.h"
#include "data/env.h"
#include "graphics/display.h"
#include "graphics/page.h"
#include "graphics/sprite.h"
#include "graphics/upcalls.h"
#include "platform/log.h"
#include "platform/textconv.h"
#include "services/messages.h"
#include "services/msgbox.h"
#include "services/shutdown.h"
#include "shell/settings.h"
#include "shell/wait.h"
#include "text/console.h"
#include "text/font.h"
#include "text/hero.h"
#include "text/history.h"
#include "text/label.h"
#include "text/msgitem.h"
#include "text/upcalls.h"
#include "ui/input.h"
#include "ui/window.h"

namespace txt {

namespace {

namespace gs = core::gs;

// The index wraps at 16, so a seventeenth msg_push without a pop overwrites the oldest saved
// window.
constexpr int RING_SIZE = 16;
constexpr int MACRO_KEYWORDS_MAX = 99;
constexpr size_t MACRO_KEYWORD_BYTES = 15;
constexpr size_t MACRO_REPLACEMENT_BYTES = 17;
constexpr size_t CALLBACK_NAME_BYTES = 127;
constexpr int32_t PEN_RESET_WORD = 10;   // written by every pen reset, read by nobody
constexpr char NONE_MARKER[] = "[!none!]";
constexpr char OPEN_QUOTE[] = "\x81\x75";      // 「
constexpr char CLOSE_QUOTE[] = "\x81\x76";     // 」
constexpr char OPEN_PAREN[] = "\x81\x69";      // （
constexpr char WIDE_SPACE[] = "\x81\x40";      // 　

// Fields of the rectangle at kMsgRect.
enum RectField { kLeft, kTop, kWidth, kHeight };

// The seven font words are stored by FontField index, 0 to 6, so the field order in the game state
// and the loops in msg_push and msg_pop must agree. The window rectangle is not part of it: a pop
// puts font and pen back into whatever rectangle is set by then.
struct SavedWindow {
  int32_t font[7];   // face .. shadow colour
  int32_t x, y;
};

// One rectangle of text that is drawn on the message page but not yet shown. accumulate widens it
// run by run, and reveal_flush hands it to the page and to the script callback.
struct Reveal {
  bool pending = false;
  int x = 0, y = 0, w = 0, h = 0;
  bool skip = false;        // a reveal callback returned non-zero
  bool in_reveal = false;   // $cb_moji_out runs
};

// What the message window remembers outside the game state. Rectangle, font block and pen live in
// the game state and are read from there each time; the copies in layout are refreshed by
// layout_state and go stale as soon as the pen moves.
struct State {
  MessageConfig cfg;
  LayoutState layout;       // last character and line-continues flag; the pen copied in
  bool font_changed = true;
  bool font_antialias = false;   // anti-aliasing when the window's font was made
  bool indent_on = false;
  int indent_bytes = 0;
  // Set by msg_pause and cleared by the next drawn run, so a page that overflows right after a
  // pause does not make the player wait twice.
  bool paused = false;
  // Holds from MC_NOWAIT to the next pause or clear, and makes each reveal in between instant.
  bool nowait = false;
  // Bytes of recorded text plus 10 for each line break, collected until chars_since_auto takes the
  // sum and sets it back to zero.
  int text_length = 0;
  bool output_started = false;
  Reveal reveal;
  bool moji_out_found = false;   // remembered once found
  SavedWindow ring[RING_SIZE] = {};
  int ring_index = 0;
  // Text macros.
  char value_callback[CALLBACK_NAME_BYTES + 1] = {};
  char action_callback[CALLBACK_NAME_BYTES + 1] = {};
  std::vector<std::string> keywords;
  // Read once when first needed.
  int saveonwipe = -1;
  int screen_width = 0;
};

State S;

// ---- The window's fields in the game state ----

int32_t rect(RectField f) { return gs::rd32(gs::live() + gs::kMsgRect + 4 * f); }
void set_rect(RectField f, int32_t v) { gs::wr32(gs::live() + gs::kMsgRect + 4 * f, v); }
int32_t fb(gs::FontField f) { return gs::rd32(gs::live() + gs::kFontBlock + 4 * f); }
void set_fb(gs::FontField f, int32_t v) { gs::wr32(gs::live() + gs::kFontBlock + 4 * f, v); }

// Pen and width sums are made in 64 bits and pinned to the int range here, so extreme script
// values stop at the limit and do not overflow.
int clamp_int(int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

void report(svc::Msg m) { core::report_script_error(svc::msg(m)); }
bool skip_state() { return core::upcalls().skip_active() || core::upcalls().is_read(); }
void mark_read() { core::upcalls().mark_read(); }

// A callback with one string argument, kept alive for the call.
void call_with_string(const char* callback, std::string_view text) {
  // The view need not end in a zero byte, and the pool is given a plain C string, so a local copy
  // has to outlive the callback and the release after it.
  const std::string s(text);
  const int number = core::temp_string_register(s.c_str());
  core::call_script_callback(callback, 1, {core::temp_string_handle(number)});
  core::temp_string_release(number);
}

// A user setting of the title's settings key (INIFILE / INISECTION).
void settings_key(char* file, size_t file_cap, char* section, size_t section_cap) {
  res::env_string_default("INIFILE", file, file_cap, "DIDIREVA.INI");
  res::env_string_default("INISECTION", section, section_cap, "MORLIN_SEC");
}
int user_setting(const char* key, int fallback) {
  char file[128], section[128];
  settings_key(file, sizeof file, section, sizeof section);
  return shell::setting_get_int(section, key, fallback, file);
}
std::string user_setting_string(const char* key) {
  char file[128], section[128], value[512];
  settings_key(file, sizeof file, section, sizeof section);
  if (shell::setting_get_string(section, key, "", value, sizeof value, file) != 0) return {};
  return value;
}

int screen_width() {
  if (S.screen_width <= 0) {
    S.screen_width = res::env_int_default("SCREEN_WIDTH", 640);
    if (S.screen_width <= 0) S.screen_width = 640;   // the reveal's duration divides by it
  }
  return S.screen_width;
}

// ---- Layout ----

// The pen and the window as the layout loop sees them.
LayoutState* layout_state() {
  // Only the pen, window edge, width and pitch are refreshed. last_char and line_continues have no
  // other home than S.layout and must carry over from one item to the next.
  LayoutState* st = &S.layout;
  st->x = fb(gs::kFontPenX);
  st->left = rect(kLeft);
  st->width = rect(kWidth);
  st->char_pitch = fb(gs::kFontCharPitch);
  return st;
}

struct LayoutContext {
  bool wait;
};

// st points at S.layout itself, so what matters after the draw is the call of layout_state: it
// brings in the pen that msg_draw_run moved, possibly to a new page.
void host_draw_run(void* ctx, LayoutState* st, std::string_view run) {
  msg_draw_run(run, static_cast<LayoutContext*>(ctx)->wait);
  *st = *layout_state();
}
void host_newline(void*, LayoutState* st) {
  msg_newline();
  *st = *layout_state();
}
// A text macro keyword: its value callback gives the start of the new run,
// then its action callback runs at the pen.
void host_macro(void*, LayoutState* st, int index, std::string* replacement) {
  // The returned text is copied into the replacement before the action callback starts. Both
  // callbacks are script code that can move the pen or change the font, hence the refresh of the
  // layout state at the end.
  const int32_t value = core::call_script_callback(S.value_callback, 1, {index});
  const std::string_view text = core::string_peek(value);
  replacement->assign(text.substr(0, sjis_fit(text, MACRO_REPLACEMENT_BYTES)));
  core::call_script_callback(S.action_callback, 1, {index, fb(gs::kFontPenX), fb(gs::kFontPenY)});
  *st = *layout_state();
}

void layout(std::string_view text, bool wait) {
  LayoutContext ctx{wait};
  LayoutHost host;
  host.ctx = &ctx;
  host.draw_run = host_draw_run;
  host.newline = host_newline;
  host.macro = host_macro;
  host.macro_keywords = S.keywords;
  layout_item(text, S.cfg.layout, layout_state(), host);
}

// The speaker name of a spoken line: cut at "（", without trailing spaces
// (half-width or full-width) unless it begins with one.
std::string speaker_name(std::string_view name) {
  // The double-byte bracket is looked for with sjis_find rather than a plain byte search, because
  // the second byte of one character and the first of the next can together look like it.
  const size_t paren = sjis_find(name, OPEN_PAREN);
  if (paren != std::string_view::npos) name = name.substr(0, paren);
  if (name.empty() || name[0] == ' ' || name.substr(0, 2) == WIDE_SPACE) return std::string(name);
  // Character starts can only be found from the front. "メ@" is the bytes 83 81 40: its last two
  // look like a full-width space, but 81 belongs to "メ", so a test from the back would cut the
  // name in the middle of a character.
  std::vector<size_t> starts;   // of each character, so a trailing "　" is a whole one
  for (size_t pos = 0; pos < name.size(); pos += sjis_char_len(name, pos)) starts.push_back(pos);
  size_t end = name.size();
  // The first character is known not to be a space, so the loop stops there at the latest and the
  // name never becomes empty.
  while (!starts.empty()) {
    const std::string_view last = name.substr(starts.back(), end - starts.back());
    if (last != " " && last != WIDE_SPACE) break;
    end = starts.back();
    starts.pop_back();
  }
  return std::string(name.substr(0, end));
}

// A plain text item.
void exec_text(std::string_view item, bool wait) {
  // The voice category is taken from the line as the script wrote it, before any name is
  // substituted. Speaker substitution must come before the search for the quote, since it can
  // change the length of the name and with it the indent.
  std::string text(item);
  audio::voice_category_from_line(text.c_str());
  text = substitute_speaker(text.c_str());
  const size_t quote = sjis_find(text, OPEN_QUOTE);
  if (quote != std::string::npos) {
    if (S.cfg.namepop) {
      call_with_string("$cb_name_disp", speaker_name(std::string_view(text).substr(0, quote)));
      // The name is cut off, so only the two bytes of the opening bracket remain in front of the
      // speech.
      S.indent_bytes = 2;
      text.erase(0, quote);
    } else {
      // Without the name popup the name stays in the line: a name of 4 bytes puts the quote at 4
      // and the indent at 6, just behind the bracket.
      S.indent_bytes = int(quote) + 2;
    }
    S.indent_on = true;
  }
  layout(substitute_names(text.c_str()), wait);
  // Tested after the layout, so that lines wrapped inside this very item are still indented; only
  // what follows the closing bracket starts at the left edge again.
  if (sjis_find(text, CLOSE_QUOTE) != std::string::npos) S.indent_on = false;
}

// ---- Control items ----

void set_font_block(int32_t height, int32_t line_pitch, int32_t char_pitch, int32_t face) {
  set_fb(gs::kFontHeight, height);
  set_fb(gs::kFontLinePitch, line_pitch);
  set_fb(gs::kFontCharPitch, char_pitch);
  // The width is one more than the pitch, which make_message_font takes as close enough to half
  // the height for an ordinary font. The sum is made in 64 bits because a pitch of INT32_MAX would
  // overflow an int.
  set_fb(gs::kFontWidth, int32_t(int64_t(char_pitch) + 1));
  set_fb(gs::kFontFace, face);
  S.font_changed = true;
}

// $cb_face_disp (name), or $cb_face_erase when the name is empty.
void face(std::string_view name) {
  call_with_string(name.empty() ? "$cb_face_erase" : "$cb_face_disp", name);
  mark_read();
}

// With wait false, line breaks, clears, faces, fonts, colours and the nowait flag still take
// effect, while sounds, pauses and delays are passed over. Cases that hold the script up flush the
// reveal first, or the player would wait in front of text not yet shown.
void exec_control(std::string_view item, bool wait) {
  const std::string name(item_string(item, 0));
  switch (item_code(item)) {
    case MC_EOL:
      if (end_of_line_breaks(layout_state(), S.cfg.layout)) msg_newline();
      break;
    case MC_NEWLINE:
      msg_newline();
      break;
    case MC_PAUSE:
      if (!wait) break;
      reveal_flush(wait);
      // While the history is replayed, a pause only waits for the voice unless pauseonredraw asks
      // for the real one.
      if (history_replaying() && !S.cfg.pauseonredraw) audio::voice_wait();
      else msg_pause();
      break;
    case MC_CLEAR:
      msg_clear();
      break;
    case MC_VOICE:
      if (!wait) break;
      reveal_flush(wait);
      audio::voice_request(name.c_str());
      break;
    case MC_SE:
    case MC_SE2:
      if (!wait) break;
      (item_code(item) == MC_SE ? audio::se_play : audio::se2_play)(std::string(item_string(item, 1)).c_str(),
                                                                    item_int(item, 0));
      break;
    case MC_VOICE_WAIT:
      if (!wait) break;
      reveal_flush(wait);
      audio::voice_wait();
      break;
    case MC_SE_WAIT:
    case MC_SE2_WAIT:
      if (!wait) break;
      reveal_flush(wait);
      (item_code(item) == MC_SE_WAIT ? audio::se_wait : audio::se2_wait)();
      break;
    case MC_DELAY:
      if (!wait || skip_state()) break;
      reveal_flush(wait);
      shell::wait_ms(item_int(item, 0));
      break;
    case MC_FACE:
      face(name);
      break;
    case MC_FONT:
      // The parameter order height, line pitch, character pitch, face is the one op_msg_font packs
      // into the item.
      set_font_block(item_int(item, 0), item_int(item, 1), item_int(item, 2), item_int(item, 3));
      break;
    case MC_COLOR:
      set_fb(gs::kFontTextColour, item_int(item, 0));
      set_fb(gs::kFontShadowColour, item_int(item, 1));
      break;
    case MC_NOWAIT:
      S.nowait = true;
      break;
    default:
      break;   // 0x18, 0x19 and unknown codes do nothing
  }
}

// ---- Reveal ----

bool moji_out_exists() {
  // Only a positive answer is kept. While the callback is missing each flush asks again, so one
  // defined later is still found.
  if (!S.moji_out_found) S.moji_out_found = core::function_exists("$cb_moji_out", true);
  return S.moji_out_found;
}

// The rectangle of a drawn run joins the pending one on the same line, or
// the pending one is revealed first.
void accumulate(int x, int y, int w, int h, bool wait) {
  Reveal& r = S.reveal;
  if (r.pending && r.y == y && r.h == h) {
    // Each rectangle is 2 pixels wider than its run, so neighbours overlap. A run at x 100 with w
    // 50 followed by one at x 148 with w 34 gives left 100, right 182 and w 82.
    const int64_t left = std::min<int64_t>(r.x, x), right = std::max<int64_t>(int64_t(r.x) + r.w, int64_t(x) + w);
    r.x = int(left);
    r.w = clamp_int(right - left);
    return;
  }
  // Taken before the flush, which clears pending. A line that pushes out a pending one keeps the
  // skip flag, so once the player has skipped a reveal the following lines appear at once too; the
  // flag falls only when text starts with nothing pending.
  const bool was_empty = !r.pending;
  if (r.pending) reveal_flush(wait);
  r.pending = true;
  r.x = x;
  r.y = y;
  r.w = w;
  r.h = h;
  if (was_empty) r.skip = false;
}

// ---- Window state ring ----

void msg_push() {
  SavedWindow& w = S.ring[S.ring_index];
  for (int i = 0; i < 7; i++) w.font[i] = fb(gs::FontField(i));
  w.x = fb(gs::kFontPenX);
  w.y = fb(gs::kFontPenY);
  S.ring_index = (S.ring_index + 1) % RING_SIZE;
}

// No depth is kept, so pushes and pops have to pair up: a pop at index 0 steps back to slot 15, (0
// + 15) % 16, and loads whatever that slot holds. The font must be made again because the block
// was replaced.
void msg_pop() {
  S.ring_index = (S.ring_index + RING_SIZE - 1) % RING_SIZE;
  const SavedWindow& w = S.ring[S.ring_index];
  for (int i = 0; i < 7; i++) set_fb(gs::FontField(i), w.font[i]);
  set_fb(gs::kFontPenX, w.x);
  set_fb(gs::kFontPenY, w.y);
  S.font_changed = true;
}

// ---- Opcodes ----

void op_msg_window(int32_t left, int32_t top, int32_t width, int32_t height) {
  set_rect(kLeft, left);
  set_rect(kTop, top);
  set_rect(kWidth, width);
  set_rect(kHeight, height);
  // Must follow the four writes, as it places the pen at the new left and top.
  msg_pen_reset();
}

void op_msg_font(int32_t height, int32_t line_pitch, int32_t char_pitch, int32_t face) {
  // -1 asks for a pitch derived from the height: height 24 gives a line pitch of 24 * 5 / 4 = 30
  // and a character pitch of 12. The values are settled before the item is built, so a recorded
  // item holds the final numbers.
  if (line_pitch == -1) line_pitch = int32_t(int64_t(height) * 5 / 4);
  if (char_pitch == -1) char_pitch = height / 2;
  msg_put(msg_item(MC_FONT, {height, line_pitch, char_pitch, face}));
}

void op_msg_color(int32_t colour, int32_t shadow) { msg_put(msg_item(MC_COLOR, {colour, shadow})); }

// Writes the pen directly instead of going through msg_put, so unlike fonts and colours the move
// is not recorded in the history.
void op_msg_locate(int32_t x, int32_t y) {
  set_fb(gs::kFontPenX, x);
  set_fb(gs::kFontPenY, y);
}

void op_text(const char* text) {
  console_show();
  std::string_view t(text);
  // msg_newline has already placed the pen at the indent, and the script's own leading spaces
  // would indent the line a second time. An item that is empty afterwards is reported but still
  // put into the stream.
  if (S.cfg.layout.spaceindent && S.indent_on) t = skip_indent_spaces(t);
  if (t.empty()) report(svc::Msg::text_empty);
  msg_put(t);
}

void op_text_eol() { msg_put(msg_item(MC_EOL)); }

void op_text_line(const char* text) {
  console_show();
  msg_put(text);
  msg_put(msg_item(MC_EOL));
}

void op_face(const char* name) { msg_put(msg_item(MC_FACE, {}, name)); }

// The code byte of TEXT_CTRL, read from the code block.
int fetch_code_byte() {
  const core::ScriptImage* img = core::current_script();
  const int32_t pc = core::current_pc();
  if (!img || pc < 0 || pc >= img->code_size) {
    core::fetch_opcode();   // the interpreter's report of a read outside the code
    return -1;
  }
  // The position moves past the code byte before it is returned, so the operand fetches in
  // op_text_ctrl start at the right place.
  core::set_pc(pc + 1);
  return img->code[pc];
}

// A page clear with SAVEONWIPE: a save point whose resume position is this
// instruction, so that loading the save repeats the clear.
void save_on_wipe(int32_t instruction_start) {
  if (S.saveonwipe < 0) S.saveonwipe = res::env_int_default("SAVEONWIPE", 0);
  if (!S.saveonwipe || !gfx::upcalls().save_point()) return;
  // The depth is held inside the frame table, because the address computed from it is written to.
  // The write goes to the snapshot, not to the live state, so the running script carries on after
  // the clear.
  const int32_t depth = std::clamp<int32_t>(gs::depth(), 0, gs::kMaxFrames - 1);
  uint8_t* frame = gs::snapshot() + gs::kFrames + size_t(depth) * gs::kFrameSize;
  gs::wr32(frame + gs::kFramePc, instruction_start);
}

void op_text_ctrl() {
  // The position is already two bytes past the start of the instruction here. It has to be taken
  // before the code byte and the operands move it further.
  const int32_t start = core::current_pc() - 2;
  const int code = fetch_code_byte();
  if (code < 0) return;
  char str[core::kStringOperand];
  console_show();
  switch (code) {
    case MC_NEWLINE:
    case MC_PAUSE:
    case MC_VOICE_WAIT:
    case MC_SE_WAIT:
    case MC_NOWAIT:
    case MC_SE2_WAIT:
      msg_put(msg_item(code));
      break;
    case MC_CLEAR:
      msg_put(msg_item(code));
      save_on_wipe(start);
      break;
    case MC_VOICE:
    case MC_FACE:
      core::fetch_string(str, sizeof str);
      msg_put(msg_item(code, {}, str));
      break;
    case MC_SE:
    case MC_SE2: {
      core::fetch_string(str, sizeof str);
      // Operands are read in the order they stand in the code, string first, although msg_item
      // takes the number first.
      const int32_t loop = core::fetch_int();
      msg_put(msg_item(code, {loop}, str));
      break;
    }
    case MC_DELAY:
      msg_put(msg_item(code, {core::fetch_int()}));
      break;
    case 0x18: {   // a number, or a string value's text, as plain text
      const int32_t v = core::fetch_int();
      // The second operand is not used, but it must be fetched or the interpreter would run on
      // into it.
      core::fetch_int();
      if (core::is_pool_handle(v)) {
        msg_put(core::string_peek(v));
      } else {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%d", v);
        msg_put(digits);
      }
      break;
    }
    case MC_FONT: {
      // Separate declarators are evaluated from left to right. Written as arguments of one call,
      // the four fetches could run in any order and mix up the operands.
      const int32_t h = core::fetch_int(), lp = core::fetch_int(), cp = core::fetch_int(), f = core::fetch_int();
      op_msg_font(h, lp, cp, f);
      break;
    }
    case MC_COLOR: {
      const int32_t c = core::fetch_int(), s = core::fetch_int();
      op_msg_color(c, s);
      break;
    }
    default:
      report(svc::Msg::text_ctrl_unknown);
      break;
  }
}

// A callback name into its field (cut to the field).
void copy_name(char (&field)[CALLBACK_NAME_BYTES + 1], const char* name) {
  const size_t n = strnlen(name, CALLBACK_NAME_BYTES);
  std::memcpy(field, name, n);
  field[n] = '\0';
}

// TEXT_MACRO: the value callback, then (unless it is "[!none!]") the action
// callback and the keywords up to "[!none!]".
void op_text_macro() {
  char buf[core::kStringOperand];
  S.keywords.clear();
  // The old macros are dropped before anything is read, so an instruction that starts with
  // "[!none!]" simply switches them off.
  S.value_callback[0] = S.action_callback[0] = '\0';
  core::fetch_string(buf, sizeof buf);
  if (std::strcmp(buf, NONE_MARKER) == 0) return;
  copy_name(S.value_callback, buf);
  core::fetch_string(buf, sizeof buf);
  copy_name(S.action_callback, buf);
  int32_t last = core::current_pc();
  for (;;) {
    core::fetch_string(buf, sizeof buf);
    if (std::strcmp(buf, NONE_MARKER) == 0) return;
    // A damaged list without its end stops where the position stops moving.
    if (core::current_pc() <= last || core::unwinding() || core::interp_stopped()) return;
    last = core::current_pc();
    if (int(S.keywords.size()) >= MACRO_KEYWORDS_MAX) {
      MORLIN_LOG(plat::LOG_TEXT, "TEXT_MACRO: more than %d keywords, the rest ignored", MACRO_KEYWORDS_MAX);
      // The surplus keywords are still fetched one by one, so that the script position ends up
      // behind the list and not in the middle of it.
      continue;
    }
    const std::string_view kw(buf);
    // An empty keyword is stored as well. It never matches, but it keeps the index passed to the
    // callbacks equal to the keyword's place in the script's list.
    S.keywords.emplace_back(kw.substr(0, sjis_fit(kw, MACRO_KEYWORD_BYTES)));
  }
}

}  // namespace

// ---- Start-up ----

void message_configure(const MessageConfig& cfg) { S.cfg = cfg; }
const MessageConfig& message_config() { return S.cfg; }

void text_startup() {
  FontFiles files;
  files.gothic = user_setting_string("FontFileGothic");
  files.mincho = user_setting_string("FontFileMincho");
  std::string error;
  if (text_init(files, &error)) return;
  svc::MsgBoxError(svc::msgf(svc::Msg::font_missing, plat::utf8_to_sjis(error).c_str()).c_str());
  svc::system_exit(1);
}

void text_apply_settings() {
  // The user's setting wins, and the environment value serves as the default when there is none.
  // The font is only marked as changed here; msg_draw_run makes it before the next run.
  select_system_font(user_setting("Font", res::env_int_default("FONT", 0)));
  text_set_antialias(user_setting("UseAntiAlias", res::env_int_default("ANTI_USE", 0)) != 0);
  S.font_changed = true;
}

// ---- The stream ----

void msg_put(std::string_view item) {
  const std::string it = msg_text_item(item);
  if (it.size() < item.size())
    MORLIN_LOG(plat::LOG_TEXT, "a message item of %zu bytes is cut to %zu", item.size(), it.size());
  // A replay runs items that are already in the history, and recording them again would double
  // them. Text put out from inside a script callback is not recorded or counted either.
  if (!history_replaying() && core::callback_depth() == 0) {
    history_append(it);
    if (!item_is_control(it)) S.text_length += int(it.size());
  }
  msg_exec(it, true);
}

void msg_exec(std::string_view item, bool wait) {
  if (item_is_control(item)) exec_control(item, wait);
  else exec_text(item, wait);
}

void put_pause() { msg_put(msg_item(MC_PAUSE)); }

// The loop value is used for the two sound effect codes only, and a null name becomes an empty
// string.
void msg_put_code(int code, int loop, const char* name_sjis) {
  if (code == MC_SE || code == MC_SE2) msg_put(msg_item(code, {loop}, name_sjis ? name_sjis : ""));
  else if (code == MC_VOICE) msg_put(msg_item(code, {}, name_sjis ? name_sjis : ""));
  else msg_put(msg_item(code));
}

// ---- Layout operations ----

void msg_newline() {
  const int32_t left = rect(kLeft);
  // All three conditions are needed: a pen that was moved after the clear, or text drawn since,
  // makes the line break count as a normal one.
  if (fb(gs::kFontPenX) == left && fb(gs::kFontPenY) == rect(kTop) && std::strcmp(S.layout.last_char, CLEAR_MARKER) == 0) {
    set_last_char(&S.layout, "");   // the first line break after a clear is swallowed
    return;
  }
  const int32_t cp = fb(gs::kFontCharPitch);
  set_fb(gs::kFontPenY, clamp_int(int64_t(fb(gs::kFontPenY)) + fb(gs::kFontLinePitch)));
  set_fb(gs::kFontPenX, line_start_x(left, S.indent_bytes, cp, S.indent_on, S.cfg.layout));
  // A line break weighs as much as ten bytes of text in the sum that chars_since_auto returns.
  S.text_length += 10;
  set_last_char(&S.layout, "");
}

void msg_clear() {
  console_cls();
  audio::voice_category_reset();
  audio::voice_set_alternate(false);
  // The marker stands where the last character would be, so the next character laid out replaces
  // it, and only a line break that comes first finds it.
  set_last_char(&S.layout, CLEAR_MARKER);
  S.nowait = false;
  S.output_started = false;
}

void msg_pause() {
  if (!skip_state()) {
    upcalls().readskip_end();
    core::upcalls().deliver_mode_changes();
    MORLIN_LOG(plat::LOG_TEXT, "pause at (%d, %d)", fb(gs::kFontPenX), fb(gs::kFontPenY));
    {
      // $cb_pause draws the wait cursor and waits for the player.
      shell::PlayerWait player;
      // The braces end the player's wait before clicks are polled below. While text is being
      // skipped the callback is left out, but the flags after it are set and the voice is stopped
      // all the same.
      core::call_script_callback("$cb_pause", 1, {fb(gs::kFontPenX), fb(gs::kFontPenY)});
    }
    shell::poll_click_interrupt(false);
    mark_read();
  }
  S.paused = true;
  S.nowait = false;
  S.output_started = false;
  audio::voice_stop();
  ui::PumpMessages();
}

void msg_draw_run(std::string_view run, bool wait) {
  // 1. A line that does not fit starts a new page.
  if (int64_t(fb(gs::kFontPenY)) + fb(gs::kFontLinePitch) > int64_t(rect(kTop)) + rect(kHeight)) {
    // When the last page is being replayed, a run that falls off it is dropped instead of opening
    // another page.
    if (history_last_page_replay()) return;
    // With top 400, height 100 and line pitch 30, a pen at y 490 would need 520, past the bottom
    // at 500. Text still pending is revealed first, so the player can read the full page before it
    // is cleared.
    if (!S.paused && wait) {
      reveal_flush(wait);
      msg_pause();
    }
    // The pause runs script code. If that leaves the interpreter unwinding, nothing more may be
    // cleared or drawn for this run.
    if (core::unwinding()) return;
    if (!S.cfg.not_warn_hami) report(svc::Msg::text_overflow);
    msg_clear();
  }
  // 2. The font, when the block changed (or anti-aliasing was switched).
  if (S.font_changed || S.font_antialias != text_antialias()) {
    make_message_font(fb(gs::kFontFace), fb(gs::kFontHeight), fb(gs::kFontWidth), fb(gs::kFontLinePitch),
                      fb(gs::kFontCharPitch));
    S.font_changed = false;
    S.font_antialias = text_antialias();
    label_font_touched();
  }
  // 3. The run into the message page (and opaque into its multiply page).
  const int x = fb(gs::kFontPenX), y = fb(gs::kFontPenY), lp = fb(gs::kFontLinePitch);
  // The pen was read after the page check, which may have moved it. The width counts bytes: three
  // two-byte characters at a pitch of 12 make 6 * 12 = 72 pixels.
  const int w = clamp_int(int64_t(run.size()) * fb(gs::kFontCharPitch));
  gfx::lock_updates();
  draw_message_run(gfx::PAGE_MESSAGE, run, x, y, w, lp, fb(gs::kFontTextColour), fb(gs::kFontShadowColour));
  if (const gfx::Page* p = gfx::find_page(gfx::PAGE_MESSAGE); p && p->multiply_page >= 0)
    draw_message_run(p->multiply_page, run, x, y, w, lp, 0, 0);
  gfx::unlock_updates();
  // 4. Into the reveal accumulator (which may reveal the previous line).
  accumulate(x, y, clamp_int(int64_t(w) + 2), lp, wait);
  // 5. The pen moves on.
  set_fb(gs::kFontPenX, clamp_int(int64_t(x) + w));
  S.paused = false;
  S.output_started = true;
  // 6. A voice waiting for the first character starts now.
  audio::voice_start_pending();
}

// ---- Reveal ----

void reveal_flush(bool wait) {
  Reveal& r = S.reveal;
  if (!r.pending) return;
  // Cleared before the callback, so a flush that the callback itself causes returns at once
  // instead of revealing the same rectangle again.
  r.pending = false;
  gfx::notify_page_change(gfx::PAGE_MESSAGE, r.x, r.y, r.w, r.h);
  // Without the script callback the page change notice above is the whole reveal.
  if (!moji_out_exists()) return;
  MORLIN_LOG(plat::LOG_TEXT, "reveal (%d, %d, %d, %d)%s", r.x, r.y, r.w, r.h, wait ? "" : " at once");
  r.in_reveal = true;
  // The frame that output the text is held one byte back while the callback
  // runs: read marks are keyed by code position.
  const int32_t depth = std::clamp<int32_t>(gs::depth(), 0, gs::kMaxFrames - 1);
  uint8_t* frame = gs::frame(depth);
  const int32_t pc = gs::rd32(frame + gs::kFramePc);
  gs::wr32(frame + gs::kFramePc, pc - 1);
  const bool instant = skip_state() || r.skip || S.nowait || !wait;
  int32_t result;
  if (instant) {
    result = core::call_script_callback("$cb_moji_out", 1, {r.x, r.y, r.w, r.h, 0, 0});
  } else {
    const int speed = user_setting("MojiSpd", res::env_int_default("MOJI_SPEED", 0));
    // The duration grows with the width of the text: speed 30 and a run of 320 pixels on a screen
    // of 640 give 30 * 320 * 20 / 640 = 300.
    const int duration = clamp_int(int64_t(speed) * r.w * 20 / screen_width());
    result = core::call_script_callback("$cb_moji_out", 1, {r.x, r.y, r.w, r.h, duration, speed});
  }
  // The real position must be back before mark_read below and before the script goes on, or the
  // frame would resume one byte early.
  gs::wr32(frame + gs::kFramePc, pc);
  if (result) r.skip = true;
  if (!instant) mark_read();
  if (r.skip) ui::ResetVButtons();
  r.in_reveal = false;
}

// Forgets the rectangle without a page notice or a callback; the skip flag is left as it is.
void reveal_drop() { S.reveal.pending = false; }
bool reveal_running() { return S.reveal.in_reveal; }

// ---- Window state ----

void msg_pen_reset() {
  set_fb(gs::kFontPenX, rect(kLeft));
  set_fb(gs::kFontPenY, rect(kTop));
  set_fb(gs::kFontPenReset, PEN_RESET_WORD);
  S.text_length = 0;
  S.font_changed = true;
}

void msg_forget_line() {
  set_last_char(&S.layout, "");
  S.indent_on = false;
}

void msg_font_touched() { S.font_changed = true; }

void make_message_font(int face, int height, int width, int line_pitch, int char_pitch) {
  if (face < 0 || face > 5) face = default_font_face();
  // A width within 2 of half the height becomes 0. Height 24 and pitch 12 arrive here with width
  // 13, and 13 - 12 = 1 passes, so only clearly narrower or wider fonts are given a width of their
  // own.
  if (std::llabs(int64_t(width) - height / 2) <= 2) width = 0;
  // With anti-aliasing on, each measure is passed four times as large, so a height of 24 becomes
  // 96.
  const int64_t k = text_antialias() ? 4 : 1;
  set_message_font(face, clamp_int(k * height), clamp_int(k * width), clamp_int(k * line_pitch),
                   clamp_int(k * char_pitch));
}

bool msg_output_started() { return S.output_started; }

// Reading also resets the sum, so each caller gets only what was added since the call before.
int chars_since_auto() {
  const int n = S.text_length;
  S.text_length = 0;
  return n;
}

// This drops the configuration, the macros and the saved windows too, so message_configure has to
// be called again afterwards. Font block, pen and rectangle are in the game state and stay
// untouched.
void message_reset() { S = State{}; }

void message_register_opcodes() {
  using core::Op;
  core::bind<&op_text>(Op::TEXT);
  core::bind<&op_text_eol>(Op::TEXT_EOL);
  // These two are bound raw because they fetch their operands themselves: what TEXT_CTRL takes
  // depends on its code byte, and the keyword list of TEXT_MACRO has no fixed length.
  core::bind_raw(Op::TEXT_CTRL, op_text_ctrl);
  core::bind_raw(Op::TEXT_MACRO, op_text_macro);
  core::bind<&op_msg_window>(Op::MSG_WINDOW);
  core::bind<&op_msg_font>(Op::MSG_FONT);
  core::bind<&op_msg_color>(Op::MSG_COLOR);
  core::bind<&op_msg_locate>(Op::MSG_LOCATE);
  core::bind<&msg_push>(Op::MSG_PUSH);
  core::bind<&msg_pop>(Op::MSG_POP);
  core::bind<&op_text_line>(Op::TEXT_LINE);
  core::bind<&op_face>(Op::FACE);
  core::bind<&put_pause>(Op::PAUSE);
  core::bind_builtin<&default_font_face>(core::Bi::DEFAULT_FONT_FACE);
}

}  // namespace txt
