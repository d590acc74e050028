// EDT decoding: the predictive bit stream, the literal stream, EDT_DIFF.
#include "graphics/edt.h"

#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "graphics/ed8.h"

namespace gfx {

const uint8_t EDT_MAGIC[10] = {'.', 'T', 'R', 'U', 'E', 0x8D, 0x5D, 0x8C, 0xCB, 0};
const uint8_t EDT_DIFF_TAG[10] = {'.', 'E', 'D', 'T', '_', 'D', 'I', 'F', 'F', 0};

namespace {

// Decoding tables. The stream gives multi-bit fields most significant bit
// first; the tables take the raw bits as loaded (first bit in bit 0).
struct DeltaEntry { int8_t d[3]; uint8_t bits; };
struct EdtTables {
  uint8_t rev5[32], rev2[4];
  uint8_t level[512];        // 0-255: identity (literals), 256-511: the base held at 2..253
  DeltaEntry delta[513];     // the three deltas from the next 9 bits; entry 512: none, no bits
  uint32_t run[8 * 128];     // copy length from a short gamma code: [ones * 128 + following bits]
  EdtTables() {
    for (int v = 0; v < 32; v++) rev5[v] = uint8_t(BitReader::bit_reverse(uint32_t(v)) >> 27);
    for (int v = 0; v < 4; v++) rev2[v] = uint8_t(BitReader::bit_reverse(uint32_t(v)) >> 30);
    for (int v = 0; v < 256; v++) {
      level[v] = uint8_t(v);
      level[256 + v] = uint8_t(v < 2 ? 2 : (v > 253 ? 253 : v));
    }
    static const int8_t kDelta[4] = {-1, 1, -2, 2};
    for (int w = 0; w < 512; w++) {
      int used = 0;
      for (int k = 0; k < 3; k++) {
        if (((w >> used) & 1) == 0) {
          delta[w].d[k] = 0;
          used += 1;
        } else {
          int sel = (((w >> (used + 1)) & 1) << 1) | ((w >> (used + 2)) & 1);
          delta[w].d[k] = kDelta[sel];
          used += 3;
        }
      }
      delta[w].bits = uint8_t(used);
    }
    delta[512] = DeltaEntry{{0, 0, 0}, 0};
    for (int k = 0; k < 8; k++)
      for (int v = 0; v < 128; v++) {
        uint32_t low = uint32_t(v) & ((1u << k) - 1);
        run[k * 128 + v] = ((1u << k) - 1) + (k ? (BitReader::bit_reverse(low) >> (32 - k)) : 0) + 1;
      }
  }
};
const EdtTables& tables() {
  static const EdtTables t;
  return t;
}

// A pixel that is not a copy, by the first 5 bits: a literal (bit 0 clear),
// the previous pixel (bits 1, 1, 0) or a reference pixel (1, 1, 1 and 2
// bits), each with its deltas. One layout for all three keeps the hot loop
// free of a branch per kind.
struct PixelHead {
  int64_t ref;         // reference pixel relative to the current one (0 for a literal)
  uint32_t head_bits;  // bits before the deltas
  uint32_t delta_mask; // 511, or 0 for a literal (no deltas: entry 512)
  uint32_t delta_add;
  uint32_t level;      // 0 for a literal (bytes as stored), 256 otherwise
  uint32_t lit_step;   // 3 for a literal
};

// 16-byte move; the caller guarantees room behind the end of the copy.
inline void move16(uint8_t* d, const uint8_t* s) {
  uint8_t t[16];
  std::memcpy(t, s, 16);
  std::memcpy(d, t, 16);
}

// Source distances in pixels for a picture width: copies by the raw 5 bits of
// their index, and the four reference pixels by the raw 2 bits of theirs.
struct SourceOffsets {
  int64_t copy[32];
  int64_t ref[4];
};
SourceOffsets source_offsets(int width) {
  const EdtTables& T = tables();
  SourceOffsets o;
  for (int r = 0; r < 32; r++) {
    int i = T.rev5[r];
    o.copy[r] = i < 28 ? (i % 7 - 3) + int64_t(i / 7 - 4) * width : i - 32;
  }
  const int64_t by_index[4] = {-int64_t(width), -int64_t(width) - 1, -int64_t(width) + 1, -2 * int64_t(width)};
  for (int r = 0; r < 4; r++) o.ref[r] = by_index[T.rev2[r]];
  return o;
}

}  // namespace

int64_t edt_unpack_exact(const uint8_t* bits, size_t bits_size, const uint8_t* lits, size_t lits_size, int width,
                         int height, uint8_t* out, std::string* why) {
  int64_t total = int64_t(width) * height;
  if (total <= 0) return 0;
  const EdtTables& T = tables();
  const SourceOffsets so = source_offsets(width);
  const int64_t* disp = so.copy;
  PixelHead head[32];
  for (int v = 0; v < 32; v++) {
    PixelHead& h = head[v];
    if ((v & 1) == 0) h = PixelHead{0, 1, 0, 512, 0, 3};
    else if ((v & 4) == 0) h = PixelHead{-1, 3, 511, 0, 256, 0};
    else h = PixelHead{so.ref[(v >> 3) & 3], 5, 511, 0, 256, 0};   // (v & 3 == 1: copies, unused)
    // One pixel wide, "above right" is the pixel being decoded: refused like a pixel before the picture.
    if (h.ref >= 0 && h.lit_step == 0) h.ref = -(int64_t(1) << 40);
  }

  FastBits br(bits, bits_size);
  const uint8_t* lit = lits;
  const uint8_t* lit_end = lits + (lits_size / 3) * 3;
  if (lits_size < 3) { *why = "literal stream empty"; return 0; }
  std::memcpy(out, lits, 3);
  lit += 3;
  int64_t pos = 1;
  uint8_t* dst = out + 3;
  while (pos < total) {
    br.refill();
    uint64_t w = br.buf;
    if ((w & 3) != 1) {
      const PixelHead& h = head[w & 31];
      const DeltaEntry& e = T.delta[((w >> h.head_bits) & h.delta_mask) + h.delta_add];
      br.skip(h.head_bits + e.bits);
      if ((h.lit_step && lit == lit_end) || pos + h.ref < 0 || br.overrun()) [[unlikely]] {
        if (h.lit_step && lit == lit_end) *why = "literal stream ends early";
        else if (pos + h.ref < 0) *why = "reference pixel outside the picture";
        else *why = "bit stream ends early";
        return pos;
      }
      const uint8_t* src = h.lit_step ? lit : dst + 3 * h.ref;
      const uint8_t* lv = T.level + h.level;
      dst[0] = uint8_t(lv[src[0]] + e.d[0]);
      dst[1] = uint8_t(lv[src[1]] + e.d[1]);
      dst[2] = uint8_t(lv[src[2]] + e.d[2]);
      lit += h.lit_step;
      dst += 3;
      pos++;
      continue;
    }
    int64_t d = disp[(w >> 2) & 31];
    // Short lengths (up to 15 bits of gamma code) straight from the loaded bits.
    uint64_t g = w >> 7;
    int ones = __builtin_ctzll(~g);
    int64_t len;
    if (ones <= 7) [[likely]] {
      len = T.run[ones * 128 + int((g >> (ones + 1)) & 127)];
      br.skip(uint32_t(7 + 2 * ones + 1));
      if (br.overrun()) { *why = "bit stream ends early"; return pos; }
    } else {
      br.skip(7);
      bool bad = false;
      len = int64_t(br.gamma(&bad)) + 1;
      if (bad || br.overrun()) { *why = "bit stream ends early"; return pos; }
    }
    if (d >= 0 || pos + d < 0) { *why = "copy reaches outside the picture"; return pos; }
    int64_t left = total - pos;
    if (len > left) len = left;
    const uint8_t* src = dst + 3 * d;
    size_t nbytes = size_t(3 * len);
    if (len <= 4 && left > 4) {
      // Short copy: always four pixel moves (no loop to mispredict); the
      // pixels past the copy are written again later.
      uint32_t v;
      std::memcpy(&v, src, 4);
      std::memcpy(dst, &v, 4);
      std::memcpy(&v, src + 3, 4);
      std::memcpy(dst + 3, &v, 4);
      std::memcpy(&v, src + 6, 4);
      std::memcpy(dst + 6, &v, 4);
      std::memcpy(&v, src + 9, 4);
      std::memcpy(dst + 9, &v, 4);
    } else if (left - len >= 6) {
      // 16-byte moves; the last may spill up to 15 bytes onto pixels that are
      // written later. When source and copy overlap, the bytes repeat with
      // the period of the distance, and a move from at least 16 bytes back
      // is exact: below that, whole periods are written pixel by pixel until
      // there are 16 bytes of them.
      size_t period = size_t(-3 * d);
      size_t k = 0;
      if (period < 16) {
        size_t first = (15 / period + 1) * period;
        for (; k < first; k += 3) {
          uint32_t v;
          std::memcpy(&v, src + k, 4);
          std::memcpy(dst + k, &v, 4);
        }
        for (; k < nbytes; k += 16) move16(dst + k, dst + k - first);
      } else {
        for (; k < nbytes; k += 16) move16(dst + k, src + k);
      }
    } else if (-d >= len) {
      std::memcpy(dst, src, nbytes);
    } else {
      for (size_t k = 0; k < nbytes; k++) dst[k] = src[k];   // at the end of the buffer: byte by byte
    }
    dst += nbytes;
    pos += len;
  }
  return pos;
}

#if defined(__x86_64__) || defined(__i386__)

MORLIN_SSSE3_BEGIN

namespace {

// Fast decoding. Every code becomes one move: a source (a pixel before the
// current one, or the next literal), a length in pixels, and an adjustment
// of the first pixel (the clamp and deltas of a predicted pixel, or none).
// The move always writes two 16-byte chunks, whatever its length (longer
// ones go on in a loop), so the common short codes run without a branch on
// their kind or length; the bytes written past the move are overwritten by
// the codes that follow, and the last 22 pixels of the picture are written
// exactly.
//
// Sources closer than 16 bytes (the pixels to the left) repeat with their
// distance as period: the first chunk is built by a byte shuffle and stored
// at steps of a whole number of periods. Every other source is at least 64
// bytes back (pictures are at least EDT_FAST_MIN_WIDTH wide), so both
// chunks can be loaded before either is stored.
enum : uint8_t { SEL_PREV = 32, SEL_REF = 33, SEL_LIT = 37, SEL_COUNT = 38 };
enum : uint8_t { KIND_LIT, KIND_COPY, KIND_PIXEL };

// First lookup, by the low 7 bits: the kind of code and where its tail starts.
struct FastHead {
  uint8_t head_bits;
  uint8_t sel;
  uint8_t kind;
  uint16_t tail_base;
  uint16_t tail_mask;
};
// Second lookup: the deltas of a predicted pixel, or the length of a copy
// (len 0: a gamma code longer than the 9 bits looked at).
struct FastTail {
  uint8_t bits;
  uint8_t len;
  uint8_t adj;
  uint8_t pad;   // four bytes: the index scales in the address
};
constexpr int ADJ_COUNT = 126;   // 0: none; 1 + 25 d0 + 5 d1 + d2: clamped, deltas by index
constexpr int64_t FAST_TAIL_PIXELS = 22;   // room for a move of 64 bytes ahead

struct FastTables {
  FastHead head[128];
  FastTail tail[513 + 512];      // 0-511 deltas, 512 none, 513+ copy lengths
  alignas(16) uint8_t lo[ADJ_COUNT][16], hi[ADJ_COUNT][16], add[ADJ_COUNT][16];
  FastTables() {
    const EdtTables& T = tables();
    for (int v = 0; v < 128; v++) {
      FastHead& h = head[v];
      if ((v & 1) == 0) h = FastHead{1, SEL_LIT, KIND_LIT, 512, 0};
      else if ((v & 3) == 1) h = FastHead{7, uint8_t((v >> 2) & 31), KIND_COPY, 513, 511};
      else if ((v & 4) == 0) h = FastHead{3, SEL_PREV, KIND_PIXEL, 0, 511};
      else h = FastHead{5, uint8_t(SEL_REF + ((v >> 3) & 3)), KIND_PIXEL, 0, 511};
    }
    static const int8_t kDelta[5] = {0, -1, 1, -2, 2};
    auto delta_index = [](int8_t d) { for (int i = 0; i < 5; i++) if (kDelta[i] == d) return i; return 0; };
    for (int w = 0; w < 512; w++) {
      const DeltaEntry& e = T.delta[w];
      tail[w] = FastTail{e.bits, 1,
                         uint8_t(1 + 25 * delta_index(e.d[0]) + 5 * delta_index(e.d[1]) + delta_index(e.d[2])), 0};
    }
    tail[512] = FastTail{0, 1, 0, 0};
    for (int v = 0; v < 512; v++) {
      int ones = __builtin_ctz(~unsigned(v));
      if (ones > 4) tail[513 + v] = FastTail{0, 0, 0, 0};
      else tail[513 + v] = FastTail{uint8_t(2 * ones + 1), uint8_t(T.run[ones * 128 + ((v >> (ones + 1)) & 127)]), 0, 0};
    }
    for (int a = 0; a < ADJ_COUNT; a++)
      for (int k = 0; k < 16; k++) {
        bool clamped = a > 0 && k < 3;
        int di = k == 0 ? (a - 1) / 25 : k == 1 ? ((a - 1) / 5) % 5 : (a - 1) % 5;
        lo[a][k] = clamped ? 2 : 0;
        hi[a][k] = clamped ? 253 : 255;
        add[a][k] = clamped ? uint8_t(kDelta[di]) : 0;
      }
  }
};
const FastTables& fast_tables() {
  static const FastTables t;
  return t;
}

// What a code's first 7 bits say for one picture: the kind, where the tail
// starts, and the source with its distance, chunk step and shuffle.
struct PicHead {
  int32_t off;         // source distance in pixels (0 for a literal)
  int32_t off3;        // the same in bytes
  uint32_t step;       // bytes between chunks
  uint32_t load_mask;  // all ones: later chunks are loaded; 0: they repeat the first
  uint8_t head_bits;
  uint8_t kind;
  uint8_t sel;
  uint8_t is_lit;
  uint16_t tail_base;
  uint16_t tail_mask;
  uint64_t pad;   // 32 bytes: the index scales by a shift
};

// Codes are taken in groups of two when nothing can go wrong within the
// group: the bit stream has 8 more bytes (one refill holds the bits of two
// codes with the literals before each), the literals they may use are
// there, the longest two short copies leave the last pixels untouched and
// every source lies inside the picture. Any other code (a long copy, the first rows, the last pixels, the
// ends of the streams) is taken alone with every check.
constexpr int FAST_GROUP = 2;
constexpr int64_t FAST_SHORT_MAX = 31;   // longest copy read from the 9-bit table

// Literal runs: up to FAST_LIT_RUN literals (one bit each) are one move of
// their 3 bytes each from the literal stream, which is read 32 bytes at a
// time while at least FAST_LIT_READ are left.
constexpr int FAST_LIT_RUN = 10;
constexpr ptrdiff_t FAST_LIT_READ = 64;
// A grouped code also takes the literals before it, up to this many.
constexpr int FAST_LEAD_RUN = 10;

int64_t unpack_fast(const uint8_t* bits, size_t bits_size, const uint8_t* lits, size_t nlits, int width,
                    int64_t total, uint8_t* out, const char** why) {
  const FastTables& F = fast_tables();
  const SourceOffsets so = source_offsets(width);
  int64_t off[SEL_COUNT];
  for (int r = 0; r < 32; r++) off[r] = so.copy[r];
  off[SEL_PREV] = -1;
  for (int r = 0; r < 4; r++) off[SEL_REF + r] = so.ref[r];
  off[SEL_LIT] = 0;
  alignas(16) uint8_t mask[SEL_COUNT][16];
  uint32_t step[SEL_COUNT], load_mask[SEL_COUNT];
  for (int s = 0; s < SEL_COUNT; s++) {
    size_t period = size_t(-3 * off[s]);
    bool near = s != SEL_LIT && period < 16;
    for (int k = 0; k < 16; k++) mask[s][k] = uint8_t(near ? k % period : k);
    step[s] = uint32_t(near ? 16 / period * period : 16);
    load_mask[s] = near ? 0 : ~0u;
  }
  PicHead ph[128];
  for (int v = 0; v < 128; v++) {
    const FastHead& h = F.head[v];
    ph[v] = PicHead{int32_t(off[h.sel]), int32_t(3 * off[h.sel]), step[h.sel], load_mask[h.sel], h.head_bits, h.kind,
                    h.sel, uint8_t(h.kind == KIND_LIT), h.tail_base, h.tail_mask, 0};
  }
  const int64_t first_free = 4 * int64_t(width) + 3;   // from here on every source is inside the picture

  FastBits br(bits, bits_size);
  const uint8_t* lit = lits;
  const uint8_t* lit_end = lits + nlits;
  if (nlits < 3) { *why = "literal stream empty"; return 0; }
  std::memcpy(out, lit, 3);
  lit += 3;
  int64_t pos = 1;
  uint8_t* dst = out + 3;

  // The move of a code whose source and length are known, with room behind it.
  auto move = [&](const PicHead& h, const uint8_t* src, size_t nbytes, unsigned a) {
    const size_t s = h.step, lm = h.load_mask;
    const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(mask[h.sel]));
    __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + (16 & lm)));
    c0 = _mm_shuffle_epi8(c0, m);
    c1 = _mm_shuffle_epi8(c1, m);
    const __m128i first = c0;
    c0 = _mm_max_epu8(c0, _mm_load_si128(reinterpret_cast<const __m128i*>(F.lo[a])));
    c0 = _mm_min_epu8(c0, _mm_load_si128(reinterpret_cast<const __m128i*>(F.hi[a])));
    c0 = _mm_add_epi8(c0, _mm_load_si128(reinterpret_cast<const __m128i*>(F.add[a])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), c0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + s), c1);
    if (nbytes > s + 16) [[unlikely]] {
      // A longer copy: more chunks, loaded from the source or repeating the first.
      for (size_t k = 2 * s; k < nbytes; k += s) {
        __m128i c = lm ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k)) : first;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), c);
      }
    }
  };

  // One code inside a group, with the literals before it: no checks. False
  // (the code not consumed) for a long copy, which is taken alone. Few
  // instructions matter more here than a short chain of lookups: the head
  // and its tail are two dependent lookups, and the source is chosen by a
  // mask (literals and the other kinds follow each other at random).
  auto grouped = [&]() -> bool {
    // The literals before the code first: up to FAST_LEAD_RUN of them are
    // one 32-byte move (none: a move that the code overwrites).
    const uint32_t lead = uint32_t(__builtin_ctzll(br.buf | (uint64_t(1) << FAST_LEAD_RUN)));
    {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lit));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lit + 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), a);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), b);
    }
    br.skip(lead);
    lit += 3 * size_t(lead);
    dst += 3 * size_t(lead);
    pos += lead;
    uint64_t w = br.buf;
    const PicHead& h = ph[w & 127];
    const FastTail& t = F.tail[((w >> h.head_bits) & h.tail_mask) + h.tail_base];
    if (t.len == 0) [[unlikely]] return false;
    br.skip(uint32_t(h.head_bits + t.bits));
    const uintptr_t lit_mask = uintptr_t(0) - uintptr_t(h.is_lit);   // no branch: the kinds come at random
    const uintptr_t base = (uintptr_t(lit) & lit_mask) | (uintptr_t(dst) & ~lit_mask);
    const uint8_t* src = reinterpret_cast<const uint8_t*>(base) + h.off3;   // a literal's distance is 0
    const size_t nbytes = size_t(3) * t.len;
    move(h, src, nbytes, t.adj);
    lit += 3 * size_t(h.is_lit);
    dst += nbytes;
    pos += t.len;
    return true;
  };

  // One code with every check. False on a fault (why set).
  auto alone = [&]() -> bool {
    br.refill();
    uint64_t w = br.buf;
    const PicHead& h = ph[w & 127];
    const FastTail& t = F.tail[((w >> h.head_bits) & h.tail_mask) + h.tail_base];
    int64_t len = t.len;
    if (len != 0) {
      br.skip(uint32_t(h.head_bits + t.bits));
    } else {
      br.skip(7);
      bool bad = false;
      len = int64_t(br.gamma(&bad)) + 1;
      if (bad) { *why = "bit stream ends early"; return false; }
    }
    if (br.overrun() || pos + h.off < 0 || (h.is_lit && lit == lit_end)) {
      if (br.overrun()) *why = "bit stream ends early";
      else if (h.is_lit) *why = "literal stream ends early";
      else if (h.kind == KIND_COPY) *why = "copy reaches outside the picture";
      else *why = "reference pixel outside the picture";
      return false;
    }
    int64_t left = total - pos;
    if (len > left) len = left;
    const uint8_t* src = (h.is_lit ? lit : dst) + h.off3;
    const size_t nbytes = size_t(3 * len);
    const unsigned a = t.adj;
    if (left - len >= FAST_TAIL_PIXELS && !(h.is_lit && lit_end - lit < FAST_LIT_READ)) {
      move(h, src, nbytes, a);
    } else if (a != 0) {
      for (int k = 0; k < 3; k++) {
        uint8_t b = src[k];
        b = b < F.lo[a][k] ? F.lo[a][k] : b > F.hi[a][k] ? F.hi[a][k] : b;
        dst[k] = uint8_t(b + F.add[a][k]);
      }
    } else {
      for (size_t k = 0; k < nbytes; k++) dst[k] = src[k];   // byte by byte: the source may overlap
    }
    lit += 3 * size_t(h.is_lit);
    dst += nbytes;
    pos += len;
    return true;
  };

  static_assert(FAST_GROUP * (FAST_LEAD_RUN + 7 + 9) <= 56 && FAST_LIT_RUN <= 7 + 9, "a group's codes fit one refill");
  static_assert(3 * FAST_LIT_RUN <= 32 && 3 * FAST_LEAD_RUN <= 32, "a run of literals is one move");
  const int64_t group_end = total - FAST_GROUP * (FAST_LEAD_RUN + FAST_SHORT_MAX) - FAST_TAIL_PIXELS;
  const ptrdiff_t group_lits = FAST_GROUP * 3 * (FAST_LEAD_RUN + FAST_LIT_RUN) + FAST_LIT_READ;
  while (pos < total) {
    if (pos >= first_free && pos < group_end && br.end - br.next >= 8 && lit_end - lit >= group_lits) {
      br.refill();
      if (grouped() && grouped()) continue;
    }
    if (!alone()) return pos;
  }
  return pos;
}

}  // namespace

MORLIN_SSSE3_END

int64_t edt_unpack(const uint8_t* bits, size_t bits_size, const uint8_t* lits, size_t lits_size, int width,
                   int height, uint8_t* out, std::string* why) {
  int64_t total = int64_t(width) * height;
  if (total > 0 && width >= EDT_FAST_MIN_WIDTH && __builtin_cpu_supports("ssse3")) {
    const char* reason = nullptr;
    int64_t n = unpack_fast(bits, bits_size, lits, lits_size / 3 * 3, width, total, out, &reason);
    if (reason) *why = reason;
    return n;
  }
  return edt_unpack_exact(bits, bits_size, lits, lits_size, width, height, out, why);
}

#else

int64_t edt_unpack(const uint8_t* bits, size_t bits_size, const uint8_t* lits, size_t lits_size, int width,
                   int height, uint8_t* out, std::string* why) {
  return edt_unpack_exact(bits, bits_size, lits, lits_size, width, height, out, why);
}

#endif

bool edt_probe(const uint8_t* data, size_t size, PictureInfo* info, std::string* why) {
  std::string dummy;
  if (!why) why = &dummy;
  *info = PictureInfo{};
  if (size < EDT_HEADER_SIZE || std::memcmp(data, EDT_MAGIC, 10) != 0) { *why = "not an EDT file"; return false; }
  int w = int16_t(rd16(data + 14)), h = int16_t(rd16(data + 16));
  if (w <= 0 || h <= 0) { *why = "EDT size is not positive"; return false; }
  info->type = PicType::Edt;
  info->width = w;
  info->height = h;
  uint32_t e = rd32(data + 22);
  if (e == EDT_DIFF_EXTRA && size >= EDT_HEADER_SIZE + EDT_DIFF_EXTRA &&
      std::memcmp(data + EDT_HEADER_SIZE, EDT_DIFF_TAG, 10) == 0) {
    info->is_diff = true;
    info->diff_key = rd32(data + 44) & 0xFFFFFF;
    const char* name = reinterpret_cast<const char*>(data + 48);
    info->diff_base.assign(name, strnlen(name, 64));
  }
  return true;
}

bool edt_decode(const uint8_t* data, size_t size, DecodedImage* out) {
  picture_reset_image(out);
  PictureInfo info;
  if (!edt_probe(data, size, &info, &out->error)) return false;
  int w = info.width, h = info.height;
  if (int64_t(w) * h > MAX_PICTURE_PIXELS) { out->error = "EDT too large"; return false; }
  out->width = w;
  out->height = h;
  out->stride = (3 * w + 3) & ~3;
  uint64_t e = rd32(data + 22), b = rd32(data + 26), l = rd32(data + 30);
  uint64_t avail = size - EDT_HEADER_SIZE;
  if (e > avail) {
    out->pixels.assign(size_t(out->stride) * h, 0);
    out->error = "extra data cut short";
    return true;
  }
  avail -= e;
  if (b > avail) { b = avail; out->error = "bit stream cut short"; }
  avail -= b;
  if (l > avail) { l = avail; out->error = "literal stream cut short"; }
  const uint8_t* bits = data + EDT_HEADER_SIZE + e;
  std::string why;
  size_t bytes = size_t(out->stride) * h;
  if (out->stride == 3 * w) {
    // Every byte up to the valid ones is written by the decoder; only the rest is cleared.
    out->pixels.resize(bytes);
    out->valid = edt_unpack(bits, size_t(b), bits + b, size_t(l), w, h, out->pixels.data(), &why);
    std::memset(out->pixels.data() + size_t(out->valid) * 3, 0, bytes - size_t(out->valid) * 3);
  } else {
    out->pixels.assign(bytes, 0);
    std::vector<uint8_t> work(size_t(w) * h * 3);
    out->valid = edt_unpack(bits, size_t(b), bits + b, size_t(l), w, h, work.data(), &why);
    for (int y = 0; y < h; y++) {
      int64_t row_valid = out->valid - int64_t(y) * w;
      if (row_valid <= 0) break;
      if (row_valid > w) row_valid = w;
      std::memcpy(out->pixels.data() + size_t(y) * out->stride, work.data() + size_t(y) * w * 3, size_t(row_valid) * 3);
    }
  }
  if (!why.empty()) out->error = why;
  return true;
}

bool edt_apply_diff(DecodedImage* base, const DecodedImage& diff, uint32_t key) {
  if (base->is_8bit || diff.is_8bit) return false;
  uint8_t k0 = uint8_t(key), k1 = uint8_t(key >> 8), k2 = uint8_t(key >> 16);
  int w = base->width < diff.width ? base->width : diff.width;
  int h = base->height < diff.height ? base->height : diff.height;
  for (int y = 0; y < h; y++) {
    int64_t row_valid = diff.valid - int64_t(y) * diff.width;
    if (row_valid <= 0) break;
    int xe = row_valid < w ? int(row_valid) : w;
    const uint8_t* s = diff.pixels.data() + size_t(y) * diff.stride;
    uint8_t* d = base->pixels.data() + size_t(y) * base->stride;
    for (int x = 0; x < xe; x++, s += 3, d += 3) {
      if (s[0] == k0 && s[1] == k1 && s[2] == k2) continue;
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
  return true;
}

}  // namespace gfx
