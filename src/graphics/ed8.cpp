// ED8 decoding: header, bit-stream and CX-container codings, palette.
#include "graphics/ed8.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "data/datafile.h"

namespace gfx {

const uint8_t ED8_MAGIC[10] = {'.', '8', 'B', 'i', 't', 0x8D, 0x5D, 0x8C, 0xCB, 0};

namespace {

// Copy displacements (dx, dy) of the bit-stream coding, codes 0..13.
const int8_t kEd8Disp[14][2] = {
    {-1, 0}, {0, -1}, {-2, 0}, {-1, -1}, {1, -1}, {0, -2}, {-2, -1},
    {2, -1}, {-2, -2}, {-1, -2}, {1, -2}, {2, -2}, {0, -3}, {-1, -3},
};

inline int read_copy_code(BitReader& br) {
  if (br.read_bit() == 0) return br.read_bit();
  if (br.read_bit() == 1) return int(br.read_bits(3)) + 6;
  return int(br.read_bits(2)) + 2;
}

// Where the bit-stream decoding stands between two codes: the bit position,
// the output position and, inside a run of copies, the code of the last copy
// (-1 outside a run, where a flag bit comes first).
struct Cursor {
  uint64_t bit = 0;
  int64_t pos = 0;
  int prev = -1;
};

void copy_displacements(int width, int64_t disp[14]) {
  for (int i = 0; i < 14; i++) disp[i] = kEd8Disp[i][0] + int64_t(kEd8Disp[i][1]) * width;
}

// The plain decoding, one read at a time, from a cursor until the picture is
// complete or, between two codes, the position reaches stop_at. false on a
// fault (*why set; cur->pos is then the number of valid indices).
bool run_exact(const uint8_t* data, size_t size, int width, int64_t total, uint8_t* out, Cursor* cur,
               int64_t stop_at, std::string* why) {
  size_t first = size_t(cur->bit / 8);
  BitReader br(data + first, size - first);
  if (cur->bit % 8) br.read_raw(int(cur->bit % 8));
  int64_t disp[14];
  copy_displacements(width, disp);
  int64_t pos = cur->pos;
  int prev = cur->prev;
  bool ok = true;
  while (pos < total && pos < stop_at) {
    int c;
    if (prev < 0) {
      if (br.read_bit() == 1) {
        uint8_t v = uint8_t(br.read_bits(8));
        if (br.overrun) { *why = "bit stream ends early"; ok = false; break; }
        out[pos++] = v;
        continue;
      }
      c = read_copy_code(br);
    } else {
      // Inside a run of copies: the same code again ends it, and a literal follows.
      c = read_copy_code(br);
      if (br.overrun) { *why = "bit stream ends early"; ok = false; break; }
      if (c == prev) {
        uint8_t v = uint8_t(br.read_bits(8));
        if (br.overrun) { *why = "bit stream ends early"; ok = false; break; }
        out[pos++] = v;
        prev = -1;
        continue;
      }
    }
    int64_t len = int64_t(br.read_gamma()) + 1 + (c >= 2 ? 1 : 0);
    if (br.overrun) { *why = "bit stream ends early"; ok = false; break; }
    int64_t d = disp[c];
    // A copy must read bytes already written.
    if (d >= 0 || pos + d < 0) { *why = "copy reaches outside the picture"; ok = false; break; }
    if (len > total - pos) len = total - pos;
    uint8_t* dst = out + pos;
    const uint8_t* src = dst + d;
    if (-d >= len) {
      std::memcpy(dst, src, size_t(len));
    } else if (d == -1) {
      std::memset(dst, src[0], size_t(len));
    } else {
      for (int64_t i = 0; i < len; i++) dst[i] = src[i];   // overlapping: each byte feeds the next
    }
    pos += len;
    prev = c;
  }
  cur->bit = uint64_t(first) * 8 + uint64_t(br.p - (data + first)) * 8 - uint64_t(br.n);
  cur->pos = pos;
  cur->prev = prev;
  return ok;
}

void run_fast(const uint8_t* data, size_t size, int width, int64_t total, uint8_t* out, Cursor* cur);

int64_t unpack_bitstream(const uint8_t* data, size_t size, int width, int64_t total, uint8_t* out, bool fast,
                         std::string* why) {
  BitReader br(data, size);
  out[0] = uint8_t(br.read_bits(8));
  if (br.overrun) { *why = "bit stream empty"; return 0; }
  Cursor cur{8, 1, -1};
  if (!fast) {
    run_exact(data, size, width, total, out, &cur, total, why);
    return cur.pos;
  }
  // The first rows plainly (copies there may reach before the picture), the
  // bulk by the fast decoder, the end and any fault plainly again.
  if (!run_exact(data, size, width, total, out, &cur, 3 * int64_t(width) + 2, why)) return cur.pos;
  run_fast(data, size, width, total, out, &cur);
  run_exact(data, size, width, total, out, &cur, total, why);
  return cur.pos;
}

#if defined(__x86_64__) || defined(__i386__)

MORLIN_SSSE3_BEGIN

// A copy code and its length from the next 12 bits, in one lookup.
struct CodeEntry {
  uint8_t code;
  uint8_t code_bits;
  uint8_t bits;   // code and length
  uint8_t len;    // 0: the length code is longer than the 12 bits
};
struct FastTables {
  uint8_t rev8[256];
  CodeEntry code[4096];
  FastTables() {
    for (int v = 0; v < 256; v++) rev8[v] = uint8_t(BitReader::bit_reverse(uint32_t(v)) >> 24);
    for (int v = 0; v < 4096; v++) {
      int c, cb;
      if ((v & 1) == 0) { c = (v >> 1) & 1; cb = 2; }
      else if ((v >> 1) & 1) { c = (rev8[(v >> 2) & 7] >> 5) + 6; cb = 5; }
      else { c = (rev8[(v >> 2) & 3] >> 6) + 2; cb = 4; }
      int g = v >> cb, room = 12 - cb;
      int ones = __builtin_ctz(~unsigned(g));
      CodeEntry& e = code[v];
      e = CodeEntry{uint8_t(c), uint8_t(cb), uint8_t(cb), 0};
      if (2 * ones + 1 <= room) {
        int low = (g >> (ones + 1)) & ((1 << ones) - 1);
        int value = ((1 << ones) - 1) + (ones ? (rev8[low] >> (8 - ones)) : 0);
        e.len = uint8_t(value + 1 + (c >= 2 ? 1 : 0));
        e.bits = uint8_t(cb + 2 * ones + 1);
      }
    }
  }
};
const FastTables& fast_tables() {
  static const FastTables t;
  return t;
}

// Literal flags outside a run: a literal is 9 bits, so three flags sit at
// bits 0, 9, 18, and a copy after them (13 bits) still fits the bits left of
// a 56-bit refill after the end of a run (13 bits).
constexpr uint64_t kLitFlags = 0x0000000000040201ull;

// The bulk of the picture: at least 3 rows + 2 in (every copy reads inside
// the picture), at least 64 indices before the end (every move has room
// behind it), 16 bytes of bit stream left (no refill reads zeros). Up to
// three literals are taken with the copy after them in one step; a copy is
// one 16-byte move, built from the one or two indices before it for the
// codes whose source is that close (codes 0 and 2: other sources are at
// least 16 bytes back). Leaves the cursor where the plain decoder goes on:
// the end of the picture, or a code it should read itself (a length code
// that runs past the data), which it then reports.
void run_fast(const uint8_t* data, size_t size, int width, int64_t total, uint8_t* out, Cursor* cur) {
  if (width < ED8_FAST_MIN_WIDTH) return;
  const FastTables& T = fast_tables();
  int64_t disp[14];
  copy_displacements(width, disp);
  alignas(16) uint8_t near_mask[14][16];
  alignas(16) uint8_t far_sel[14][16];
  int64_t far_off[14];
  for (int c = 0; c < 14; c++) {
    bool near = c == 0 || c == 2;
    for (int k = 0; k < 16; k++) {
      near_mask[c][k] = uint8_t(c == 0 ? 1 : (k & 1));
      far_sel[c][k] = near ? 0 : 0xFF;
    }
    far_off[c] = near ? disp[13] : disp[c];   // near codes load from a harmless place
  }
  FastBits br(data, size);
  br.next = data + cur->bit / 8;
  br.refill();
  br.skip(uint32_t(cur->bit % 8));
  int64_t pos = cur->pos;
  int prev = cur->prev;
  const int64_t fast_end = total - 64;
  while (pos < fast_end && br.end - br.next >= 16) {
    br.refill();
    uint64_t w = br.buf;
    CodeEntry e;
    if (prev >= 0) {
      // Inside a run of copies: the same code again ends it, with a literal.
      e = T.code[w & 4095];
      if (e.code == prev) {
        out[pos++] = T.rev8[(w >> e.code_bits) & 255];
        br.skip(e.code_bits + 8u);
        prev = -1;
        w = br.buf;   // at least 43 bits left: three literals and a copy
      }
    }
    if (prev < 0) {
      // Outside a run: up to three literals, then (unless a fourth follows)
      // the flag and code of a copy, in the same step.
      uint32_t p = uint32_t(__builtin_ctzll((~w & kLitFlags) | (uint64_t(1) << 27)));
      uint32_t v = 0;
      for (int j = 0; j < 3; j++) v |= uint32_t(T.rev8[(w >> (9 * j + 1)) & 255]) << (8 * j);
      std::memcpy(out + pos, &v, 4);
      pos += (p * 57) >> 9;   // p / 9 for p = 0, 9, 18, 27
      br.skip(p);
      if (br.buf & 1) continue;
      br.skip(1);
      w = br.buf;
      e = T.code[w & 4095];
    }
    const int c = e.code;
    int64_t len = e.len;
    uint8_t* dst = out + pos;
    if (len != 0) {
      br.skip(e.bits);   // at most 31: the move has room (64 indices before the end)
    } else {
      uint64_t at = br.bit_pos();
      br.skip(e.code_bits);
      bool bad = false;
      len = int64_t(br.gamma(&bad)) + 1 + (c >= 2 ? 1 : 0);
      if (bad || br.overrun()) {
        // Undo the code: the plain decoder reads it again and says what is wrong.
        *cur = Cursor{at - (prev < 0 ? 1 : 0), pos, prev};
        return;
      }
      if (len > total - pos - 16) {
        // A long copy to the end of the picture: cut there, byte by byte.
        if (len > total - pos) len = total - pos;
        const uint8_t* src = dst + disp[c];
        for (int64_t i = 0; i < len; i++) dst[i] = src[i];
        pos += len;
        prev = c;
        continue;
      }
    }
    const __m128i sel = _mm_load_si128(reinterpret_cast<const __m128i*>(far_sel[c]));
    const __m128i far = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + far_off[c]));
    const __m128i two = _mm_cvtsi32_si128(int(dst[-2]) | (int(dst[-1]) << 8));
    const __m128i near = _mm_shuffle_epi8(two, _mm_load_si128(reinterpret_cast<const __m128i*>(near_mask[c])));
    const __m128i v = _mm_or_si128(_mm_and_si128(sel, far), _mm_andnot_si128(sel, near));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
    if (len > 16) [[unlikely]] {
      const uint8_t* src = dst + disp[c];
      bool is_near = far_sel[c][0] == 0;
      for (int64_t k = 16; k < len; k += 16) {
        __m128i chunk = is_near ? v : _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), chunk);
      }
    }
    pos += len;
    prev = c;
  }
  *cur = Cursor{br.bit_pos(), pos, prev};
}

MORLIN_SSSE3_END

bool fast_decoder_available() { return __builtin_cpu_supports("ssse3"); }

#else

void run_fast(const uint8_t*, size_t, int, int64_t, uint8_t*, Cursor*) {}
bool fast_decoder_available() { return false; }

#endif

int64_t unpack_containers(const uint8_t* data, size_t size, int64_t total, uint8_t* out, std::string* why) {
  int64_t pos = 0;
  size_t off = 0;
  std::vector<uint8_t> tmp;
  while (off < size && pos < total) {
    const uint8_t* c = data + off;
    size_t left = size - off;
    if (left < 10 || res::container_kind(c, left) != 2) { *why = "packed data is not a CX container"; return pos; }
    size_t clen = 10 + size_t(rd16(c + 6));
    if (clen > left) { *why = "CX container cut short"; return pos; }
    uint32_t esize = res::container_size(c, clen);
    int64_t room = total - pos;
    int64_t got;
    if (int64_t(esize) <= room) {
      got = res::container_expand(out + pos, size_t(room), c, clen);
    } else {
      // The last container may hold more than the picture needs: expand aside, keep what fits.
      tmp.assign(esize, 0);
      got = res::container_expand(tmp.data(), tmp.size(), c, clen);
      if (got > room) got = room;
      if (got > 0) std::memcpy(out + pos, tmp.data(), size_t(got));
    }
    if (got < 0) { *why = "CX container damaged"; return pos; }
    pos += got;
    off += clen;
  }
  if (pos < total) *why = "CX containers end early";
  return pos;
}

}  // namespace

int64_t ed8_unpack(const uint8_t* data, size_t size, int width, int height, int coding, uint8_t* out,
                   std::string* why) {
  int64_t total = int64_t(width) * height;
  if (total <= 0) return 0;
  if (coding == ED8_CODING_BITSTREAM)
    return unpack_bitstream(data, size, width, total, out, width >= ED8_FAST_MIN_WIDTH && fast_decoder_available(), why);
  return unpack_containers(data, size, total, out, why);
}

int64_t ed8_unpack_exact(const uint8_t* data, size_t size, int width, int height, int coding, uint8_t* out,
                         std::string* why) {
  int64_t total = int64_t(width) * height;
  if (total <= 0) return 0;
  if (coding == ED8_CODING_BITSTREAM) return unpack_bitstream(data, size, width, total, out, false, why);
  return unpack_containers(data, size, total, out, why);
}

namespace {

void expand_opaque(const uint8_t* idx, int n, const uint8_t* palette, uint8_t* dst) {
  // Two pixels per 8-byte store; its last 2 bytes are written again by the next pair.
  int i = 0;
  for (; i + 3 <= n; i += 2) {
    uint32_t a, b;
    std::memcpy(&a, palette + 4 * idx[i], 4);
    std::memcpy(&b, palette + 4 * idx[i + 1], 4);
    uint64_t v = uint64_t(a & 0xFFFFFF) | (uint64_t(b) << 24);
    std::memcpy(dst + 3 * i, &v, 8);
  }
  for (; i < n; i++) std::memcpy(dst + 3 * i, palette + 4 * idx[i], 3);
}

#if defined(__x86_64__) || defined(__i386__)
// Eight pixels per step: the palette entries by one gather, packed to 24
// bytes by a shuffle in each half. Each 16-byte store carries 12 bytes of
// pixels; its last 4 are written again by the next one.
__attribute__((target("avx2"))) void expand_opaque_avx2(const uint8_t* idx, int n, const uint8_t* palette,
                                                        uint8_t* dst) {
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const int* pal = reinterpret_cast<const int*>(palette);
  int i = 0;
  for (; i + 8 + 2 <= n; i += 8) {
    __m128i ix = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(idx + i));
    __m256i px = _mm256_i32gather_epi32(pal, _mm256_cvtepu8_epi32(ix), 4);
    px = _mm256_shuffle_epi8(px, pack);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i), _mm256_castsi256_si128(px));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i + 12), _mm256_extracti128_si256(px, 1));
  }
  expand_opaque(idx + i, n - i, palette, dst + 3 * i);
}
#endif

}  // namespace

void ed8_expand_bgr(const uint8_t* idx, int n, const uint8_t* palette, int transparent, uint8_t* dst) {
  if (transparent < 0 || transparent > 255) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
      expand_opaque_avx2(idx, n, palette, dst);
      return;
    }
#endif
    expand_opaque(idx, n, palette, dst);
    return;
  }
  for (int i = 0; i < n; i++) {
    if (idx[i] == transparent) continue;
    std::memcpy(dst + 3 * i, palette + 4 * idx[i], 3);
  }
}

bool ed8_probe(const uint8_t* data, size_t size, PictureInfo* info, std::string* why) {
  std::string dummy;
  if (!why) why = &dummy;
  *info = PictureInfo{};
  if (size < ED8_HEADER_SIZE || std::memcmp(data, ED8_MAGIC, 10) != 0) { *why = "not an ED8 file"; return false; }
  int w = int16_t(rd16(data + 14)), h = int16_t(rd16(data + 16));
  int n = int16_t(rd16(data + 18));
  int e = rd16(data + 20);
  int mode = rd16(data + 12);
  if (w <= 0 || h <= 0) { *why = "ED8 size is not positive"; return false; }
  if (n < 0 || n > 256) { *why = "ED8 palette count out of range"; return false; }
  info->type = PicType::Ed8;
  info->width = w;
  info->height = h;
  info->is_8bit = 1;
  info->ed8_mode = mode;
  info->extra_length = e;
  size_t extra = ED8_HEADER_SIZE + 3 * size_t(n);
  if (mode == 1 && e == 4 && extra < size) info->transparent = data[extra];
  return true;
}

bool ed8_decode(const uint8_t* data, size_t size, DecodedImage* out) {
  picture_reset_image(out);
  PictureInfo info;
  if (!ed8_probe(data, size, &info, &out->error)) return false;
  int w = info.width, h = info.height;
  if (int64_t(w) * h > MAX_PICTURE_PIXELS) { out->error = "ED8 too large"; return false; }
  int n = int16_t(rd16(data + 18));
  size_t e = rd16(data + 20);
  size_t packed = rd32(data + 22);
  size_t pal_end = ED8_HEADER_SIZE + 3 * size_t(n);
  out->width = w;
  out->height = h;
  out->is_8bit = 1;
  out->stride = (w + 3) & ~3;
  // Palette: n entries, the rest black. A cut palette keeps what is there.
  for (int i = 0; i < n; i++) {
    size_t o = ED8_HEADER_SIZE + 3 * size_t(i);
    if (o + 3 > size) { out->error = "palette cut short"; return false; }
    out->palette[4 * i] = data[o];
    out->palette[4 * i + 1] = data[o + 1];
    out->palette[4 * i + 2] = data[o + 2];
  }
  out->transparent = info.transparent;
  out->drawable = info.ed8_mode == 0 || info.ed8_mode == 1;
  size_t bytes = size_t(out->stride) * h;
  size_t start = pal_end + e;
  if (start > size) {
    out->pixels.assign(bytes, 0);
    out->error = "extra data cut short";
    return true;
  }
  if (packed > size - start) {
    packed = size - start;
    out->error = "packed data cut short";
  }
  std::string why;
  int coding = rd16(data + 10);
  if (out->stride == w) {
    // Every byte up to the valid ones is written by the decoder; only the rest is cleared.
    out->pixels.resize(bytes);
    out->valid = ed8_unpack(data + start, packed, w, h, coding, out->pixels.data(), &why);
    std::memset(out->pixels.data() + out->valid, 0, bytes - size_t(out->valid));
  } else {
    out->pixels.assign(bytes, 0);
    // Unpacked rows have no padding: unpack at the front, then spread rows
    // to the stride, last row first so nothing is overwritten before it moves.
    out->valid = ed8_unpack(data + start, packed, w, h, coding, out->pixels.data(), &why);
    for (int y = h - 1; y >= 1; y--) {
      std::memmove(out->pixels.data() + size_t(y) * out->stride, out->pixels.data() + size_t(y) * w, size_t(w));
    }
    for (int y = 0; y < h; y++) {
      std::memset(out->pixels.data() + size_t(y) * out->stride + w, 0, size_t(out->stride - w));
    }
    // Indices past the valid ones are stale after the spread; clear them.
    int64_t vy = out->valid / w, vx = out->valid % w;
    for (int64_t y = vy; y < h; y++) {
      int64_t x0 = (y == vy) ? vx : 0;
      std::memset(out->pixels.data() + y * out->stride + x0, 0, size_t(w - x0));
    }
  }
  if (!why.empty()) out->error = why;
  return true;
}

}  // namespace gfx
