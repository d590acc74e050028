// The message stream and window: message items (text and control codes)
// put into the stream and recorded in the history, laid out by the
// line-breaking rules and drawn into the message page (page 10), revealed
// through the scenario's $cb_moji_out at the text speed; pauses through
// $cb_pause, faces, the speaker name and the indentation of spoken lines,
// the window-state ring and the text macros; the fonts step of start-up.
// The opcodes TEXT, TEXT_EOL, TEXT_CTRL, MSG_WINDOW, MSG_FONT, MSG_COLOR,
// MSG_LOCATE, MSG_PUSH, MSG_POP, TEXT_LINE, FACE, PAUSE and TEXT_MACRO, and
// the built-in DEFAULT_FONT_FACE, are bound here.
//
// The window rectangle, the font block and the pen live in the game-state
// block (core/gamestate.h kMsgRect, kFontBlock), so saved games carry them;
// everything else here is run state. Revealed text reaches the screen as a
// change of the message page (gfx::notify_page_change): the sprites that
// show that page compose it onto the screen.
#pragma once

#include <string>
#include <string_view>

#include "text/linebreak.h"

namespace txt {

// ---- Start-up ----

// The environment flags the window reads once at start-up.
struct MessageConfig {
  LayoutConfig layout;          // AUTOCRLF, NOT_KAIGYOU, AUTOENTERSPC, AUTODELKAKKO(2), SPACEINDENT
  bool namepop = false;         // NAMEPOP: the speaker name before "「" goes to $cb_name_disp
  bool not_warn_hami = false;   // NOT_WARN_HAMI: a page overflow is not reported
  bool pauseonredraw = true;    // PAUSEONREDRAW: a replay with waits pauses at MC_PAUSE
};
void message_configure(const MessageConfig& cfg);
const MessageConfig& message_config();

// The fonts step: the fonts found (IPA Gothic / IPA Mincho, or the files the
// settings FontFileGothic / FontFileMincho name). A missing font is an error
// box naming the Debian package, and the program ends with code 1.
void text_startup();
// The user settings the text reads at start-up: Font (the system font and
// the default message face, default: environment FONT) and UseAntiAlias
// (default: environment ANTI_USE).
void text_apply_settings();

// ---- The stream ----

// Records the item in the history (unless a replay or a script callback is
// running; plain text also counts into the text length), then executes it
// with waiting allowed. Items longer than 127 bytes are cut on a whole character.
void msg_put(std::string_view item);
// Executes one item. wait = false (instant replays) skips the control codes
// that would wait or play: pauses, voices, effects, delays.
void msg_exec(std::string_view item, bool wait);
// PAUSE: a click-wait code into the stream at the current output point.
void put_pause();
// The voice and effect opcodes: their code into the stream (MC_VOICE and
// the waits; MC_SE and MC_SE2 with the loop flag).
void msg_put_code(int code, int loop, const char* name_sjis);

// ---- The layout loop's operations ----
void msg_newline();
void msg_clear();     // new page: the console's clear, voice category and alternate voice reset
void msg_pause();     // $cb_pause at the pen unless a skip state lets the pause pass
void msg_draw_run(std::string_view run, bool wait);

// ---- Reveal ----
// Reveals the accumulated text now: the message page's rectangle is reported
// changed and $cb_moji_out animates it. The interpreter calls it before every
// opcode except the text opcodes, so consecutive text is revealed together.
void reveal_flush(bool wait);
// Empties the reveal accumulator without revealing (engine reset).
void reveal_drop();
// $cb_moji_out runs (the skip_state built-in reads it).
bool reveal_running();

// ---- Window state used by the console and the labels ----
// Pen to the window's top left; the text length counter to 0; font changed.
void msg_pen_reset();
// The console's clear: no last character, no indentation.
void msg_forget_line();
// The window's font is made again before its next run (labels share the
// renderer's one message font).
void msg_font_touched();
// Makes the renderer's message font: face -1 or above 5 is the default face,
// a width within 2 of height / 2 is the face's natural width, and with
// anti-aliasing on every size is four times as large.
void make_message_font(int face, int height, int width, int line_pitch, int char_pitch);

// ---- For voices and auto mode ----
// A character of the current message has been drawn (a voice waits for the first).
bool msg_output_started();
// The text length counter: characters output since the last auto-mode wait,
// counted (two per full-width character, ten per line break) and reset.
int chars_since_auto();

void message_reset();
void message_register_opcodes();

}  // namespace txt
