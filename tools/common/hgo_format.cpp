// Script image format for the tools (see hgo_format.h).
#include "common/hgo_format.h"

#include <cstring>

#include "core/catalogue.h"
#include "platform/textconv.h"

namespace hgo {

namespace {

// Converts script images between bytes and the Image structure, and script text into printable
// form. An image is a little-endian function count, one fixed-size entry per function, then the
// code block up to the end of the data. write_image and read_image describe this layout separately
// and must be changed together.
uint32_t get_u32le(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put_u32le(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

void put_literal(std::vector<uint8_t>& out, int32_t v) {
  uint8_t b[4];
  core::literal_encode(v, b);
  out.insert(out.end(), b, b + 4);
}

std::vector<uint8_t> write_image(const Image& image) {
  std::vector<uint8_t> out;
  put_u32le(out, uint32_t(image.functions.size()));
  for (const Function& f : image.functions) {
    uint8_t field[kFunctionNameField] = {};
    // A shorter name is padded by the zeroed field. A longer one is cut to 32 bytes, and one of
    // exactly 32 has no terminating zero.
    std::memcpy(field, f.name.data(), f.name.size() < kFunctionNameField ? f.name.size() : kFunctionNameField);
    out.insert(out.end(), field, field + kFunctionNameField);
    put_u32le(out, uint32_t(f.entry));
  }
  out.insert(out.end(), image.code.begin(), image.code.end());
  return out;
}

bool read_image(const uint8_t* data, size_t size, Image* out, std::string* error) {
  out->functions.clear();
  out->code.clear();
  if (size < 4) {
    *error = "image shorter than its function count";
    return false;
  }
  int32_t count = int32_t(get_u32le(data));
  // The product is taken in 64 bits so that a large count cannot wrap. An image of 80 bytes leaves
  // 76 for the table, so a count of 2 fits and 3 does not.
  if (count < 0 || uint64_t(count) * kFunctionEntrySize > size - 4) {
    *error = "function count " + std::to_string(count) + " does not fit in an image of " +
             std::to_string(size) + " bytes";
    return false;
  }
  const uint8_t* p = data + 4;
  for (int32_t i = 0; i < count; ++i, p += kFunctionEntrySize) {
    // Only zeros at the end are stripped. A zero between other bytes stays in the name.
    size_t n = kFunctionNameField;
    while (n > 0 && p[n - 1] == 0) --n;
    Function f;
    f.name.assign(reinterpret_cast<const char*>(p), n);
    f.entry = int32_t(get_u32le(p + kFunctionNameField));
    out->functions.push_back(std::move(f));
  }
  out->code.assign(p, data + size);
  return true;
}

std::string quote_sjis(std::string_view sjis) {
  bool plain = true;
  for (unsigned char c : sjis)
    if (c < 0x20 || c == 0x7F) plain = false;
  std::string utf8 = plat::sjis_to_utf8(sjis);
  std::string back;
  if (plain && (!plat::utf8_to_sjis(utf8, &back) || back != sjis)) plain = false;
  std::string out;
  static const char hex[] = "0123456789ABCDEF";
  if (plain) {
    for (char c : utf8) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out;
  }
  // One unsuitable byte puts the whole string in this form, so valid two-byte characters are also
  // split: lead bytes become escapes, and a second byte in the ASCII range appears as that
  // character.
  for (unsigned char c : sjis) {
    if (c >= 0x20 && c < 0x7F) {
      if (c == '"' || c == '\\') out += '\\';
      out += char(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace hgo
