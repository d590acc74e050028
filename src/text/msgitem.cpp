// Message items (see msgitem.h).
#include "text/msgitem.h"

#include <cstdlib>

#include "platform/textconv.h"

namespace txt {

namespace {

// Place values of the base-255 digits. The lowest digit needs none, as it is the remainder itself.
constexpr int64_t D1 = 255, D2 = 255 * 255, D3 = 255 * 255 * 255;
// The last byte holds the quotient + 1 (+ 128 for a negative value) and must
// stay a byte below 256 that reads back with the right sign.
constexpr int64_t MAGNITUDE_MAX = 127 * D3 - 1;

}  // namespace

void item_int_encode(int32_t v, char out[4]) {
  // Widened to 64 bits first, because the magnitude of the lowest int32_t does not fit in 32 bits.
  int64_t m = std::llabs(int64_t(v));
  if (m > MAGNITUDE_MAX) m = MAGNITUDE_MAX;
  // 1000 is 3 * 255 + 235, so it is stored as 236, 4, 1, 1, and -1000 as 236, 4, 1, 129.
  out[0] = char(m % 255 + 1);
  out[1] = char(m / D1 % 255 + 1);
  out[2] = char(m / D2 % 255 + 1);
  out[3] = char(m / D3 + 1 + (v < 0 ? 128 : 0));
}

int32_t item_int_decode(const char* p) {
  int b3 = uint8_t(p[3]);
  // A positive value ends in 1 to 127 and a negative one in 129 to 255, so the last byte alone
  // gives the sign.
  const bool negative = b3 > 128;
  if (negative) b3 -= 128;
  const int64_t m = int64_t(b3 - 1) * D3 + int64_t(uint8_t(p[2]) - 1) * D2 + int64_t(uint8_t(p[1]) - 1) * D1 +
                    (uint8_t(p[0]) - 1);
  return int32_t(negative ? -m : m);
}

size_t sjis_fit(std::string_view text, size_t cap) {
  size_t pos = 0;
  while (pos < text.size()) {
    // A lead byte with nothing after it counts as one byte, which keeps pos within the text.
    const size_t n = plat::sjis_lead(uint8_t(text[pos])) && pos + 1 < text.size() ? 2 : 1;
    if (pos + n > cap) break;
    pos += n;
  }
  return pos;
}

size_t sjis_find(std::string_view text, std::string_view c, size_t from) {
  if (c.empty()) return std::string_view::npos;
  // Walks from the start even for a large from, since character boundaries are known only by
  // stepping over each character. A plain search could match the second byte of a character, which
  // in Shift-JIS can equal a backslash.
  size_t pos = 0;
  while (pos < text.size()) {
    if (pos >= from && text.compare(pos, c.size(), c) == 0) return pos;
    pos += plat::sjis_lead(uint8_t(text[pos])) && pos + 1 < text.size() ? 2 : 1;
  }
  return std::string_view::npos;
}

std::string msg_item(int code, std::initializer_list<int32_t> ints, const char* str) {
  std::string item;
  item.push_back(MSG_CONTROL);
  item.push_back(char(code));
  for (int32_t v : ints) {
    char b[4];
    item_int_encode(v, b);
    item.append(b, 4);
  }
  if (str) {
    std::string_view s(str);
    // The check keeps the unsigned subtraction from wrapping. Only the string is ever cut, never
    // the integers.
    const size_t room = item.size() < MSG_ITEM_MAX ? MSG_ITEM_MAX - item.size() : 0;
    item.append(s.substr(0, sjis_fit(s, room)));
  }
  return item;
}

std::string msg_text_item(std::string_view text) { return std::string(text.substr(0, sjis_fit(text, MSG_ITEM_MAX))); }

int32_t item_int(std::string_view item, int i) {
  const size_t at = 2 + 4 * size_t(i);
  if (item.size() < at + 4) return 0;
  return item_int_decode(item.data() + at);
}

std::string_view item_string(std::string_view item, int ints) {
  // The result points into item, so it is valid only as long as the caller's bytes are.
  const size_t at = 2 + 4 * size_t(ints);
  return item.size() > at ? item.substr(at) : std::string_view();
}

}  // namespace txt
