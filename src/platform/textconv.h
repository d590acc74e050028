// Shift-JIS (CP932) <-> UTF-8 conversion, used only at the edges: window
// title, message boxes, logs, the scenario compiler's string literals, and
// the font renderer's look-up of a character's glyph.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// Invalid or unmappable bytes become U+FFFD / '?' rather than failing.
std::string sjis_to_utf8(std::string_view sjis);
// Returns false (with the best-effort result in *out) when a character has no
// Shift-JIS form.
bool utf8_to_sjis(std::string_view utf8, std::string* out);
std::string utf8_to_sjis(std::string_view utf8);

// Decodes one Shift-JIS character (a single byte, or a lead byte with its
// trail byte) to a Unicode code point. False when the converter rejects the
// bytes (unassigned codes, a lead byte without a valid trail byte, 0x80, 0xA0,
// 0xFD-0xFF); the caller decides what such bytes show.
bool sjis_decode_char(std::string_view one_char, char32_t* out);

// True when the byte starts a double-byte Shift-JIS character.
inline bool sjis_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Compares two Shift-JIS strings without regard to the case of one-byte
// letters (double-byte characters compare as bytes): <0, 0 or >0.
int sjis_icompare(const char* a, const char* b);

}  // namespace plat
