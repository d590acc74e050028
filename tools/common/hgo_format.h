// Script image format for the tools: the integer literal encoding, the
// function table and code block layout, and the opcode catalogue read from
// the engine's own list (core/opcode_table.h), without linking the engine.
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

// Literals: 4 bytes, base 255 digits + 1, least significant first, zig-zag
// signed. The engine decodes only codes below 2^31 correctly, so the tools
// write literals in this range and build other constants by expressions.
constexpr int32_t kLiteralMax = 1073741823;
constexpr int32_t kLiteralMin = -1073741823;
inline bool literal_fits(int64_t v) { return v >= kLiteralMin && v <= kLiteralMax; }
void put_literal(std::vector<uint8_t>& out, int32_t v);
// Decodes 4 bytes. Returns false when the bytes are not a literal the
// engine reads as written (a zero byte, or a code of 2^31 - 1 or more).
bool decode_literal(const uint8_t* p, int32_t* value);

inline void put_u16be(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

// Opcode catalogue (same data as the engine's table).
struct OpDef {
  uint16_t number;
  const char* name;
  const char* shape;
};
const OpDef* op_table(int* count);
const OpDef* find_op(uint16_t number);
const OpDef* find_op_name(std::string_view name);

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
