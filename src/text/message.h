// The message stream and window: message items (text and control codes) put
// into the stream, laid out and drawn into the message page, revealed at the
// text speed; the label text; the text macros. The opcodes TEXT, TEXT_EOL,
// TEXT_CTRL, MSG_WINDOW, MSG_FONT, MSG_COLOR, MSG_LOCATE, MSG_PUSH, MSG_POP,
// TEXT_LINE, LABEL_*, FACE and TEXT_MACRO belong here (not bound yet: their
// operands are skipped).
#pragma once

namespace txt {

// Appends an item (at most 127 bytes, NUL-terminated Shift-JIS: text or a
// control code) to the message history, then executes it.
void msg_put(const char* item_sjis);
// Executes one item (history replays call it directly).
void msg_exec(const char* item_sjis, bool wait);
// Reveals the accumulated text now. The interpreter calls it before every
// opcode except the text opcodes, so consecutive text is revealed together.
void reveal_flush(bool wait);
// Empties the reveal accumulator without revealing (engine reset).
void reveal_drop();
// A click wait placed into the message at the current output point.
void msg_pause();
// A character of the current message has been drawn.
bool msg_output_started();
// Characters output since the last auto-mode wait (auto pacing).
int chars_since_auto();

void message_reset();
void message_register_opcodes();

}  // namespace txt
