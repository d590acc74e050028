// Compressed containers: kinds, stored copies, escapes, back-references and bad data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/container.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A kind-3 container around the given payload (flag, escape byte, expanded size).
Bytes kind3(uint32_t expanded, uint8_t flag, uint8_t esc, const Bytes& payload) {
  // The signature comes first, then the expanded size in little-endian order at offset 8, the flag
  // at 16 and the escape byte at 17, with the payload from 18.
  Bytes b = {'3', '2', 'b', 'C', 'P', 'X', 0, 0, uint8_t(expanded), uint8_t(expanded >> 8), uint8_t(expanded >> 16),
             uint8_t(expanded >> 24), 0, 0, 0, 0, flag, esc};
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

int64_t expand(const Bytes& c, Bytes* out, size_t cap = 4096) {
  // The 0xEE fill makes bytes the expander did not write stand out; on success out shrinks to the
  // returned length, so comparisons cover exactly that.
  out->assign(cap, 0xEE);
  int64_t n = res::container_expand(out->data(), out->size(), c.data(), c.size());
  if (n >= 0) out->resize(size_t(n));
  return n;
}

TEST(Container, KindsBySignature) {
  Bytes k1(30, 0);
  std::string m1 = "CPX One-Pass SD     ";
  std::copy(m1.begin(), m1.end(), k1.begin());
  // Kind 1 keeps its expanded size at offset 24, kind 2 below at offset 4.
  k1[24] = 7;
  Bytes k2 = {'C', 'X', 0, 0, 9, 0, 0, 0, 0, 0};
  Bytes k3 = kind3(0x12345, 0, 0, {});
  EXPECT_EQ(res::container_kind(k1.data(), k1.size()), 1);
  EXPECT_EQ(res::container_size(k1.data(), k1.size()), 7u);
  EXPECT_EQ(res::container_kind(k2.data(), k2.size()), 2);
  EXPECT_EQ(res::container_size(k2.data(), k2.size()), 9u);
  EXPECT_EQ(res::container_kind(k3.data(), k3.size()), 3);
  EXPECT_EQ(res::container_size(k3.data(), k3.size()), 0x12345u);
  Bytes raw = {'H', 'G', 'O', 0};
  EXPECT_EQ(res::container_kind(raw.data(), raw.size()), 0);
  EXPECT_EQ(res::container_size(raw.data(), raw.size()), 0u);
}

TEST(Container, StoredCopiesExactlyTheExpandedSize) {
  Bytes out;
  Bytes c = kind3(3, 0, 0, {'a', 'b', 'c', 'd', 'e'});
  ASSERT_EQ(expand(c, &out), 3);
  EXPECT_EQ(out, (Bytes{'a', 'b', 'c'}));
}

TEST(Container, EscapeCases) {
  // An escape byte is followed by 0 for itself, or by a distance and a length stored minus 3: 1, 2
  // copies five bytes from one back, and 255 gives 258. When the distance is shorter than the
  // length, the copy reads bytes it has just written.
  struct Case {
    const char* what;
    uint32_t expanded;
    Bytes payload;
    Bytes want;  // empty: invalid
  } cases[] = {
      {"escape then 0 is the escape byte", 3, {'x', 0xE0, 0, 'y'}, {'x', 0xE0, 'y'}},
      {"distance 1 length 5 repeats the previous byte", 6, {'q', 0xE0, 1, 2}, {'q', 'q', 'q', 'q', 'q', 'q'}},
      {"distance 3 length 3", 6, {'a', 'b', 'c', 0xE0, 3, 0}, {'a', 'b', 'c', 'a', 'b', 'c'}},
      {"maximum length 258", 259, {'z', 0xE0, 1, 255}, Bytes(259, 'z')},
      {"reference before the start", 4, {'a', 0xE0, 2, 0}, {}},
      {"reference past the expanded size", 3, {'a', 0xE0, 1, 5}, {}},
      {"truncated literal run", 4, {'a', 'b'}, {}},
      {"truncated after the escape byte", 2, {'a', 0xE0}, {}},
      {"truncated inside a reference", 5, {'a', 0xE0, 1}, {}},
  };
  for (const Case& c : cases) {
    Bytes out;
    // Flag 1 selects the escape coding; flag 0 in the other tests means a stored copy.
    int64_t n = expand(kind3(c.expanded, 1, 0xE0, c.payload), &out);
    if (c.want.empty()) {
      EXPECT_EQ(n, -1) << c.what;
      EXPECT_STRNE(res::container_error(), "") << c.what;
    } else {
      EXPECT_EQ(out, c.want) << c.what;
    }
  }
}

TEST(Container, RefusesShortHeadersAndSmallDestinations) {
  Bytes out;
  // The signature is enough to name the kind, but these five bytes end inside the ten-byte header,
  // so expansion refuses.
  Bytes shortk2 = {'C', 'X', 0, 0, 5};
  EXPECT_EQ(res::container_kind(shortk2.data(), shortk2.size()), 2);
  EXPECT_EQ(expand(shortk2, &out), -1);
  Bytes big = kind3(100, 0, 0, Bytes(100, 1));
  // A destination one byte short is refused outright; the output is not cut to fit.
  EXPECT_EQ(expand(big, &out, 99), -1);
  // Kind 2 carries the payload size that lets a reader step to the next container.
  Bytes k2 = {'C', 'X', 0, 0, 2, 0, 2, 0, 0, 0, 'h', 'i'};
  EXPECT_EQ(res::container_cx_payload(k2.data(), k2.size()), 2u);
  ASSERT_EQ(expand(k2, &out), 2);
  EXPECT_EQ(out, (Bytes{'h', 'i'}));
}

}  // namespace
