// Shift-JIS (CP932) <-> UTF-8 conversion, used only at the edges: window
// title, message boxes, logs, the scenario compiler's string literals.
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

// True when the byte starts a double-byte Shift-JIS character.
inline bool sjis_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

}  // namespace plat
