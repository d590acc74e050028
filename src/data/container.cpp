// Compressed containers: kind detection and the escape-byte LZ77 expansion.
// Bad data never reads or writes outside the given buffers: the expansion
// stops and reports failure.
#include "data/container.h"

#include <cstring>

#include "platform/log.h"

namespace res {

namespace {

// Points at string literals, so nothing is owned or freed.
struct State {
  const char* error = "";
};
State S;

struct Header {
  int kind;
  size_t header;      // bytes before the data
  uint32_t expanded;  // expanded size
  uint8_t flag;       // 0: stored
  uint8_t escape;
};

uint32_t rd32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t rd16(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8); }

// The size check against the full header covers every field read below. When it returns false,
// only kind and header have been set.
bool read_header(const uint8_t* b, size_t size, Header* h) {
  h->kind = container_kind(b, size);
  h->header = container_header_size(h->kind);
  if (h->kind == 0 || size < h->header) return false;
  switch (h->kind) {
    // Kinds 1 and 2 store a 16-bit size, low byte first: bytes 34 12 (hex) give 4660, and 65535 is
    // the most they can declare.
    case 1: h->expanded = rd16(b + 24); h->flag = b[28]; h->escape = b[29]; break;
    case 2: h->expanded = rd16(b + 4); h->flag = b[8]; h->escape = b[9]; break;
    default: h->expanded = rd32(b + 8); h->flag = b[16]; h->escape = b[17]; break;
  }
  return true;
}

// Returns -1 so that container_expand can record the reason and leave in one statement.
int64_t fail(const char* why) {
  S.error = why;
  MORLIN_LOG(plat::LOG_DATA, "container: %s", why);
  return -1;
}

}  // namespace

// Only the signature is tested, so a kind can be reported for data too short for its header: 4
// bytes suffice for kind 2, whose header takes 10.
int container_kind(const uint8_t* b, size_t size) {
  if (size >= 8 && std::memcmp(b, "32bCPX\0\0", 8) == 0) return 3;
  if (size >= 4 && std::memcmp(b, "CX\0\0", 4) == 0) return 2;
  if (size >= 20 && std::memcmp(b, "CPX One-Pass SD     ", 20) == 0) return 1;
  return 0;
}

size_t container_header_size(int kind) {
  switch (kind) {
    case 1: return 30;
    case 2: return 10;
    case 3: return 18;
    default: return 0;
  }
}

// A result of 0 can mean no container, a cut-off header or a container that is really empty.
uint32_t container_size(const uint8_t* b, size_t size) {
  Header h;
  return read_header(b, size, &h) ? h.expanded : 0;
}

uint32_t container_cx_payload(const uint8_t* b, size_t size) {
  if (container_kind(b, size) != 2 || size < 10) return 0;
  return rd16(b + 6);
}

bool container_compressed(const uint8_t* b, size_t size) {
  Header h;
  return read_header(b, size, &h) && h.flag != 0;
}

const char* container_error() { return S.error; }

int64_t container_expand(uint8_t* dest, size_t dest_cap, const uint8_t* bytes, size_t size) {
  S.error = "";
  Header h;
  if (!read_header(bytes, size, &h)) return fail(container_kind(bytes, size) ? "truncated header" : "not a container");
  // Checked before anything is written; later writes stay below want, so they also stay inside
  // dest.
  if (h.expanded > dest_cap) return fail("expanded size larger than the destination");
  const uint8_t* in = bytes + h.header;
  const uint8_t* end = bytes + size;
  size_t want = h.expanded;
  if (h.flag == 0) {
    if (size_t(end - in) < want) return fail("stored data truncated");
    if (want) std::memcpy(dest, in, want);  // dest may be null for an empty container
    return int64_t(want);
  }
  size_t out = 0;
  // Stops once want bytes are out and ignores any input left over. A failure midway leaves the
  // bytes already written in dest.
  while (out < want) {
    if (in >= end) return fail("compressed data truncated");
    uint8_t c = *in++;
    if (c != h.escape) {
      dest[out++] = c;
      continue;
    }
    if (in >= end) return fail("compressed data truncated after an escape byte");
    uint8_t d = *in++;
    // Distance 0 cannot refer to earlier output, so it encodes a literal byte equal to the escape
    // value.
    if (d == 0) {
      dest[out++] = h.escape;
      continue;
    }
    if (in >= end) return fail("compressed data truncated in a back-reference");
    // Lengths run from 3 to 258. After output "AB", distance 2 and length byte 1 copy 4 bytes,
    // giving "ABABAB".
    size_t len = size_t(*in++) + 3;
    if (d > out) return fail("back-reference before the start of the output");
    // Since out is below want here, the subtraction cannot wrap.
    if (len > want - out) return fail("back-reference past the expanded size");
    // Byte by byte: overlapping copies repeat the recent bytes.
    for (size_t k = 0; k < len; ++k, ++out) dest[out] = dest[out - d];
  }
  return int64_t(out);
}

}  // namespace res
