// Message items: what the message stream carries. An item is a NUL-free
// Shift-JIS byte string of at most 127 bytes: plain text, or a control item
// (a backslash, a code byte, then its operands). An integer operand is four
// bytes that are never zero, so items stay C strings; a string operand is
// the last one and runs to the end of the item.
//
// Pure functions: the message window, the history and the tests build and
// read items with them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace txt {

constexpr size_t MSG_ITEM_MAX = 127;   // bytes of one item
constexpr char MSG_CONTROL = '\\';     // first byte of a control item

// Control codes.
enum MsgCode : uint8_t {
  MC_EOL = 0x0F,         // end of a script text line: the end-of-line rule
  MC_NEWLINE = 0x10,
  MC_PAUSE = 0x11,       // click wait
  MC_CLEAR = 0x12,       // new page
  MC_VOICE = 0x13,       // string name
  MC_SE = 0x14,          // int loop, string name
  MC_VOICE_WAIT = 0x15,
  MC_SE_WAIT = 0x16,
  MC_DELAY = 0x17,       // int ms
  MC_FACE = 0x1A,        // string name ("" erases the face)
  MC_FONT = 0x1B,        // int height, int line pitch, int char pitch, int face
  MC_COLOR = 0x1C,       // int text colour, int shadow colour
  MC_NOWAIT = 0x1D,      // the rest of the page without animation
  MC_SE2 = 0x1E,         // int loop, string name
  MC_SE2_WAIT = 0x1F,
};

// The four bytes of an integer operand: base-255 digits + 1, least
// significant first, computed from |v|; a negative value adds 128 to the
// last byte. So magnitudes reach 127 * 255^3 - 1 (2,105,834,624): larger
// ones are stored as that limit, which keeps every byte non-zero.
void item_int_encode(int32_t v, char out[4]);
int32_t item_int_decode(const char* p);

// A control item: the code, its integer operands, then the string operand
// (nullptr: none). The string is cut so that the item stays within
// MSG_ITEM_MAX bytes on a whole character.
std::string msg_item(int code, std::initializer_list<int32_t> ints = {}, const char* str = nullptr);

// A plain text item cut to MSG_ITEM_MAX bytes on a whole character.
std::string msg_text_item(std::string_view text);

inline bool item_is_control(std::string_view item) { return !item.empty() && item[0] == MSG_CONTROL; }
// Code of a control item (0 for a bare backslash).
inline int item_code(std::string_view item) { return item.size() >= 2 ? uint8_t(item[1]) : 0; }

// The operands of a control item as read by the window: the integer at
// operand position i (0 when the item is too short), and the string that
// follows `ints` integer operands ("" when there is none).
int32_t item_int(std::string_view item, int i);
std::string_view item_string(std::string_view item, int ints);

// ---- Shift-JIS helpers ----
// The whole prefix of text that fits in cap bytes without splitting a
// two-byte character.
size_t sjis_fit(std::string_view text, size_t cap);
// Offset of the first occurrence of c (a whole character or a run of them)
// that starts on a character boundary at or after from; npos when none.
size_t sjis_find(std::string_view text, std::string_view c, size_t from = 0);

}  // namespace txt
