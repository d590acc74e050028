// Shift-JIS (code page 932) <-> UTF-8 through the C library's iconv.
#include "platform/textconv.h"

#include <iconv.h>

#include <cerrno>

namespace plat {

namespace {

// One converter per direction and thread (iconv_t keeps shift state).
struct Converter {
  iconv_t cd = iconv_t(-1);
  Converter(const char* to, const char* from) {
    cd = iconv_open(to, from);
    if (cd == iconv_t(-1) && std::string(from) == "CP932") cd = iconv_open(to, "SHIFT_JIS");
    if (cd == iconv_t(-1) && std::string(to) == "CP932") cd = iconv_open("SHIFT_JIS", from);
  }
  ~Converter() {
    if (cd != iconv_t(-1)) iconv_close(cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
};

// Length of the UTF-8 sequence that starts with c (1 for a stray byte).
size_t utf8_len(unsigned char c) {
  if (c >= 0xF0 && c <= 0xF4) return 4;
  if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
  if (c >= 0xC2) return 2;
  return 1;
}

// Converts as much as possible; at each byte iconv refuses, bad(in, left)
// appends a replacement and returns how many input bytes to skip.
template <typename Bad>
bool convert(iconv_t cd, std::string_view in, std::string* out, Bad bad) {
  out->clear();
  bool clean = true;
  if (cd == iconv_t(-1)) {
    // No converter on this system: keep ASCII, replace the rest.
    for (size_t i = 0; i < in.size();) {
      if ((unsigned char)in[i] < 0x80) { out->push_back(in[i]); ++i; }
      else { clean = false; i += bad(in.data() + i, in.size() - i, out); }
    }
    return clean;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char buf[1024];
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out->append(buf, size_t(dst - buf));
    if (r != size_t(-1)) continue;
    if (errno == E2BIG) continue;
    clean = false;
    size_t skip = bad(src, left, out);
    if (skip > left) skip = left;
    src += skip;
    left -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return clean;
}

}  // namespace

std::string sjis_to_utf8(std::string_view sjis) {
  thread_local Converter conv("UTF-8", "CP932");
  std::string out;
  convert(conv.cd, sjis, &out, [](const char* p, size_t left, std::string* o) -> size_t {
    o->append("\xEF\xBF\xBD");
    unsigned char c = (unsigned char)p[0];
    // An unmapped double-byte character is skipped whole; a lead byte
    // followed by something that cannot be a trail byte only by itself.
    if (sjis_lead(c) && left >= 2) {
      unsigned char t = (unsigned char)p[1];
      if (t >= 0x40 && t <= 0xFC && t != 0x7F) return 2;
    }
    return 1;
  });
  return out;
}

bool utf8_to_sjis(std::string_view utf8, std::string* out) {
  thread_local Converter conv("CP932", "UTF-8");
  return convert(conv.cd, utf8, out, [](const char* p, size_t left, std::string* o) -> size_t {
    o->push_back('?');
    size_t n = utf8_len((unsigned char)p[0]);
    // Never skip past a byte that does not continue the sequence.
    size_t k = 1;
    while (k < n && k < left && ((unsigned char)p[k] & 0xC0) == 0x80) ++k;
    return k;
  });
}

bool sjis_decode_char(std::string_view one_char, char32_t* out) {
  thread_local Converter conv("UTF-32LE", "CP932");
  if (conv.cd == iconv_t(-1) || one_char.empty() || one_char.size() > 2) return false;
  iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(one_char.data());
  size_t left = one_char.size();
  unsigned char buf[8];
  char* dst = reinterpret_cast<char*>(buf);
  size_t room = sizeof buf;
  // One character must come out whole: a lead byte alone is incomplete, and
  // two bytes that decode as two characters are not one character.
  if (iconv(conv.cd, &src, &left, &dst, &room) == size_t(-1) || left != 0 || sizeof buf - room != 4) {
    iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
    return false;
  }
  *out = char32_t(buf[0]) | char32_t(buf[1]) << 8 | char32_t(buf[2]) << 16 | char32_t(buf[3]) << 24;
  return true;
}

std::string utf8_to_sjis(std::string_view utf8) {
  std::string out;
  utf8_to_sjis(utf8, &out);
  return out;
}

int sjis_icompare(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  bool trail = false;
  for (;; ++p, ++q) {
    int x = *p, y = *q;
    if (!trail) {
      if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
      if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    }
    if (x != y || !x) return x - y;
    trail = !trail && sjis_lead(*p);
  }
}

}  // namespace plat
