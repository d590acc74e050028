// Script image format for the tools: the function table and code block
// layout. Opcodes, built-ins, shapes and the literal codec are the engine's
// own catalogue (core/catalogue.h), linked without the rest of the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hgo {

constexpr size_t kFunctionEntrySize = 36;   // 32-byte name field + int32 entry offset
constexpr size_t kFunctionNameField = 32;
constexpr size_t kMaxFunctionName = 27;     // call frames keep 27 bytes of a name
constexpr size_t kMaxVariableName = 27;
constexpr size_t kMaxCallName = 63;         // function and file names read by CALL and friends

// Appends the 4 bytes of a literal (core::literal_encode).
void put_literal(std::vector<uint8_t>& out, int32_t v);

inline void put_u16be(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

// A script image: function table and code block.
struct Function {
  std::string name;   // the 32-byte field without its trailing zero bytes
  int32_t entry = 0;
};
struct Image {
  std::vector<Function> functions;
  std::vector<uint8_t> code;
};
std::vector<uint8_t> write_image(const Image& image);
// Parses the table; false with a message when the table does not fit.
bool read_image(const uint8_t* data, size_t size, Image* out, std::string* error);

// Shift-JIS text as UTF-8 for listings; when the bytes do not survive the
// round trip, non-ASCII bytes and controls are written as \xNN escapes.
// The result is the inside of a double-quoted literal.
std::string quote_sjis(std::string_view sjis);

}  // namespace hgo
