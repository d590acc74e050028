// The blit kernels. Every kernel clips once, then walks rows with a per-row
// routine; the routines that carry the engine's frame time (level, multiply,
// blend, palette conversion, keyed copy) have SIMD forms (SSE2, and AVX2
// chosen at run time) beside the scalar reference.
#include "graphics/blit.h"

#include <algorithm>
#include <cstring>

#include "graphics/display.h"
#include "graphics/graphics_local.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define MORLIN_BLIT_SSE2 1
#else
#define MORLIN_BLIT_SSE2 0
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define MORLIN_BLIT_AVX2 1
#else
#define MORLIN_BLIT_AVX2 0
#endif

namespace gfx {

bool cpu_has_avx2() {
#if MORLIN_BLIT_AVX2
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

namespace {

struct State {
  bool reference = false;
  bool avx2 = cpu_has_avx2();  // the AVX2 rows are in use
  int level_alpha = -1;        // alpha the level tables were built for
  uint8_t keep_tab[256];       // v * (255 - alpha) / 255
  uint8_t mix_tab[256];        // v * alpha / 255
  std::vector<uint8_t> row_tmp;
  // The scaler's source maps, kept between calls so that scaling allocates
  // only when a larger picture comes.
  std::vector<int> xs, ys, xo;
};

State S;

const GRect EMPTY{0, 0, 0, 0};

inline int bpp_of(const VideoBuffer* vb) { return vb->is_8bit ? 1 : 3; }

uint8_t* scratch_row(size_t bytes) {
  if (S.row_tmp.size() < bytes) S.row_tmp.resize(bytes);
  return S.row_tmp.data();
}

// Palette entries as little-endian blue | green << 8 | red << 16.
void palette_words(const uint8_t* pal, uint32_t out[256]) {
  for (int i = 0; i < 256; i++)
    out[i] = uint32_t(pal[4 * i]) | (uint32_t(pal[4 * i + 1]) << 8) | (uint32_t(pal[4 * i + 2]) << 16);
}

// 8-bit indices to 24-bit pixels through the palette.
void row_pal24_scalar(uint8_t* d, const uint8_t* s, int n, const uint32_t* tab) {
  if (n <= 0) return;
  // Four-byte stores overlap the next pixel; the last pixel is stored exactly.
  for (int i = 0; i < n - 1; i++) {
    uint32_t v = tab[s[i]];
    memcpy(d + 3 * i, &v, 4);
  }
  const uint32_t v = tab[s[n - 1]];
  uint8_t* p = d + 3 * (n - 1);
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
}

// Rotated run 24->24, one sample at a time: four-byte moves as in the
// scaler, the last sample exact.
void run_rotate24_scalar(uint8_t* o, const uint8_t* base, ptrdiff_t stride, int64_t u, int64_t v, int64_t ax,
                         int64_t ay, int n) {
  if (n <= 0) return;
  for (int k = 0; k < n - 1; k++, u += ax, v += ay, o += 3) memcpy(o, base + (v >> 13) * stride + 3 * (u >> 13), 4);
  const uint8_t* p = base + (v >> 13) * stride + 3 * (u >> 13);
  o[0] = p[0];
  o[1] = p[1];
  o[2] = p[2];
}

// Scaled row 24->24, one pixel at a time: four-byte moves overlap the next
// pixel, the last one is exact.
void row_scale24_scalar(uint8_t* d, const uint8_t* s, const int* xo, int n) {
  if (n <= 0) return;
  for (int i = 0; i < n - 1; i++) memcpy(d + 3 * i, s + xo[i], 4);
  const uint8_t* p = s + xo[n - 1];
  uint8_t* q = d + 3 * (n - 1);
  q[0] = p[0];
  q[1] = p[1];
  q[2] = p[2];
}

// The half-key blend of a keyed copy: byte = (keep * old + add[c]) >> 16.
struct KeyTint {
  int64_t keep;
  int64_t add[3];
};

// Keyed row 8->24, one pixel at a time (the reference).
void row_keyed24_scalar(uint8_t* d, const uint8_t* s, int n, const uint32_t* tab, int t_index, int h_index,
                        const KeyTint& tint) {
  for (int i = 0; i < n; i++, d += 3) {
    const int a = s[i];
    if (a == t_index) continue;
    if (a == h_index) {
      for (int c = 0; c < 3; c++) d[c] = uint8_t((tint.keep * d[c] + tint.add[c]) >> 16);
      continue;
    }
    const uint32_t v = tab[a];
    d[0] = uint8_t(v);
    d[1] = uint8_t(v >> 8);
    d[2] = uint8_t(v >> 16);
  }
}

void build_level_tables(int alpha) {
  if (alpha == S.level_alpha) return;
  S.level_alpha = alpha;
  for (int v = 0; v < 256; v++) {
    S.keep_tab[v] = uint8_t(v * (255 - alpha) / 255);
    S.mix_tab[v] = uint8_t(v * alpha / 255);
  }
}

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

void blit_use_reference(bool on) { S.reference = on; }
bool blit_use_avx2(bool on) {
  S.avx2 = on && cpu_has_avx2();
  return S.avx2;
}
bool blit_reference() { return S.reference; }

// ---- Clipping ----

int clip_to_buffer(const VideoBuffer* vb, GRect* r) {
  if (!vb) {
    *r = EMPTY;
    return -1;
  }
  int64_t x = r->x, y = r->y, w = r->w, h = r->h;
  if (x < 0) { w += x; x = 0; }
  if (y < 0) { h += y; y = 0; }
  if (x + w > vb->width) w = vb->width - x;
  if (y + h > vb->height) h = vb->height - y;
  if (w > 0 && h > 0) {
    *r = GRect{int(x), int(y), int(w), int(h)};
    return 0;
  }
  *r = EMPTY;
  return -1;
}

int clip_to_target(GRect* r) { return clip_to_buffer(target_buffer(), r); }

int clip_pair(const VideoBuffer* src, GRect* sr, const VideoBuffer* dst, GRect* dr) {
  if (!src || !dst) {
    *sr = *dr = EMPTY;
    return -1;
  }
  int64_t sx = sr->x, sy = sr->y, w = sr->w, h = sr->h, dx = dr->x, dy = dr->y;
  if (sx < 0) { dx -= sx; w += sx; sx = 0; }
  if (sy < 0) { dy -= sy; h += sy; sy = 0; }
  if (sx + w > src->width) w = src->width - sx;
  if (sy + h > src->height) h = src->height - sy;
  if (dx < 0) { sx -= dx; w += dx; dx = 0; }
  if (dy < 0) { sy -= dy; h += dy; dy = 0; }
  if (dx + w > dst->width) w = dst->width - dx;
  if (dy + h > dst->height) h = dst->height - dy;
  if (w > 0 && h > 0) {
    *sr = GRect{int(sx), int(sy), int(w), int(h)};
    *dr = GRect{int(dx), int(dy), int(w), int(h)};
    return 0;
  }
  *sr = *dr = EMPTY;
  return -1;
}

// ---- Row routines ----

void row_level24_ref(uint8_t* d, const uint8_t* s, int bytes, int c) {
  for (int i = 0; i < bytes; i++) d[i] = uint8_t((s[i] * (256 - c) + d[i] * c) >> 8);
}

void row_level24(uint8_t* d, const uint8_t* s, int bytes, int c) {
  int i = 0;
#if MORLIN_BLIT_SSE2
  const __m128i z = _mm_setzero_si128();
  const __m128i ks = _mm_set1_epi16(short(256 - c));
  const __m128i kd = _mm_set1_epi16(short(c));
  // s*(256-c) + d*c <= 255*256 fits an unsigned 16-bit lane.
  for (; i + 16 <= bytes; i += 16) {
    __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(vs, z), ks),
                               _mm_mullo_epi16(_mm_unpacklo_epi8(vd, z), kd));
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(vs, z), ks),
                               _mm_mullo_epi16(_mm_unpackhi_epi8(vd, z), kd));
    lo = _mm_srli_epi16(lo, 8);
    hi = _mm_srli_epi16(hi, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < bytes; i++) d[i] = uint8_t((s[i] * (256 - c) + d[i] * c) >> 8);
}

void row_multiply24_ref(uint8_t* d, const uint8_t* s, const uint8_t* m, int pixels) {
  for (int i = 0; i < pixels; i++) {
    int k = m[i];
    if (k == 255) continue;
    uint8_t* p = d + 3 * i;
    const uint8_t* q = s + 3 * i;
    if (k == 0) {
      p[0] = q[0]; p[1] = q[1]; p[2] = q[2];
      continue;
    }
    for (int c = 0; c < 3; c++) p[c] = uint8_t((k * p[c] + (256 - k) * q[c]) >> 8);
  }
}

namespace {

#if MORLIN_BLIT_SSE2
// The 16-bit values of 8 pixels spread to the 24 bytes they cover, as three
// sets of 8 lanes: lane j of part q holds the value of pixel (8q + j) / 3.
inline void spread3(__m128i k, __m128i out[3]) {
  auto low_high = [](__m128i lo, __m128i hi) {   // low half of lo, high half of hi
    return _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(hi), _mm_castsi128_pd(lo)));
  };
  out[0] = _mm_unpacklo_epi64(_mm_shufflelo_epi16(k, _MM_SHUFFLE(1, 0, 0, 0)),
                              _mm_shufflelo_epi16(k, _MM_SHUFFLE(2, 2, 1, 1)));   // 0 0 0 1 1 1 2 2
  out[1] = low_high(_mm_shufflelo_epi16(k, _MM_SHUFFLE(3, 3, 3, 2)),
                    _mm_shufflehi_epi16(k, _MM_SHUFFLE(1, 0, 0, 0)));             // 2 3 3 3 4 4 4 5
  out[2] = _mm_unpackhi_epi64(_mm_shufflehi_epi16(k, _MM_SHUFFLE(2, 2, 1, 1)),
                              _mm_shufflehi_epi16(k, _MM_SHUFFLE(3, 3, 3, 2)));   // 5 5 6 6 6 7 7 7
}

// Sixteen per-pixel bytes spread to one 16-bit lane per pixel byte (48):
// lane l of k[j] (pixel bytes 8j..8j+7) takes byte (8j + l) / 3.
inline void spread3_words(__m128i vm, __m128i k[6]) {
  const __m128i z = _mm_setzero_si128();
  spread3(_mm_unpacklo_epi8(vm, z), k);
  spread3(_mm_unpackhi_epi8(vm, z), k + 3);
}

// Blends 16 pixels (48 bytes) whose multiply bytes are mixed.
inline void blend16_multiply(uint8_t* d, const uint8_t* s, const uint8_t* m) {
  const __m128i z = _mm_setzero_si128();
  const __m128i c256 = _mm_set1_epi16(256);
  const __m128i c255 = _mm_set1_epi16(255);
  __m128i k[6];
  spread3_words(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m)), k);
#pragma GCC unroll 3
  for (int c = 0; c < 3; c++) {
    const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * c));
    const __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 16 * c));
    __m128i out[2];
#pragma GCC unroll 2
    for (int h = 0; h < 2; h++) {
      // Level 255 keeps the destination: as 256 the formula gives it exactly.
      const __m128i kk = _mm_sub_epi16(k[2 * c + h], _mm_cmpeq_epi16(k[2 * c + h], c255));
      const __m128i sv = h ? _mm_unpackhi_epi8(vs, z) : _mm_unpacklo_epi8(vs, z);
      const __m128i dv = h ? _mm_unpackhi_epi8(vd, z) : _mm_unpacklo_epi8(vd, z);
      // k*d + (256-k)*s <= 256*255 fits an unsigned lane.
      out[h] = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(kk, dv), _mm_mullo_epi16(_mm_sub_epi16(c256, kk), sv)), 8);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * c), _mm_packus_epi16(out[0], out[1]));
  }
}
#endif

// ---- AVX2 rows ----
//
// Chosen at run time when the processor has AVX2 (blit_use_avx2 lets the
// tests run the SSE2 rows too); each gives exactly the bytes of its
// reference row.

#if MORLIN_BLIT_AVX2

// Multiply row, 32 pixels (96 bytes) per step. The levels are spread to one
// per pixel byte with in-lane byte shuffles: 16-byte chunk c of the spread
// row starts at pixel floor(16c / 3).
__attribute__((target("avx2"))) void row_multiply24_avx2(uint8_t* d, const uint8_t* s, const uint8_t* m, int pixels) {
  static const int kFirst[6] = {0, 5, 10, 16, 21, 26};
  alignas(32) static const auto kSpread = [] {
    struct { uint8_t b[3][32]; } t{};
    for (int c = 0; c < 6; c++)
      for (int j = 0; j < 16; j++) t.b[c / 2][16 * (c % 2) + j] = uint8_t((16 * c + j) / 3 - kFirst[c]);
    return t;
  }();
  __m256i spread[3];
  for (int q = 0; q < 3; q++) spread[q] = _mm256_load_si256(reinterpret_cast<const __m256i*>(kSpread.b[q]));
  const __m256i z = _mm256_setzero_si256();
  const __m256i c255 = _mm256_set1_epi16(255), c256 = _mm256_set1_epi16(256);
  const __m256i ones = _mm256_set1_epi8(char(0xFF));
  int i = 0;
  // The level loads of a step read up to pixel 26 + 15: keep 10 in reserve.
  for (; i + 42 <= pixels; i += 32) {
    const uint8_t* mi = m + i;
    const __m256i vm = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mi));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(vm, ones)) == -1) continue;        // fully transparent run
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(vm, z)) == -1) {                   // fully opaque run
      memcpy(d + 3 * i, s + 3 * i, 96);
      continue;
    }
#pragma GCC unroll 3
    for (int q = 0; q < 3; q++) {
      const __m256i lv = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(mi + kFirst[2 * q + 1]),
                                             reinterpret_cast<const __m128i*>(mi + kFirst[2 * q]));
      const __m256i vk = _mm256_shuffle_epi8(lv, spread[q]);
      const __m256i vs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 3 * i + 32 * q));
      const __m256i vd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 3 * i + 32 * q));
      __m256i out[2];
#pragma GCC unroll 2
      for (int h = 0; h < 2; h++) {
        __m256i k = h ? _mm256_unpackhi_epi8(vk, z) : _mm256_unpacklo_epi8(vk, z);
        const __m256i sv = h ? _mm256_unpackhi_epi8(vs, z) : _mm256_unpacklo_epi8(vs, z);
        const __m256i dv = h ? _mm256_unpackhi_epi8(vd, z) : _mm256_unpacklo_epi8(vd, z);
        // Level 255 keeps the destination: as 256 the formula gives it exactly.
        k = _mm256_sub_epi16(k, _mm256_cmpeq_epi16(k, c255));
        out[h] = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(k, dv), _mm256_mullo_epi16(_mm256_sub_epi16(c256, k), sv)), 8);
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 3 * i + 32 * q), _mm256_packus_epi16(out[0], out[1]));
    }
  }
  row_multiply24_ref(d + 3 * i, s + 3 * i, m + i, pixels - i);
}

// Blend row: the SSE2 row's carry method on 32-byte vectors. A 16-bit lane
// of vector q holds byte 32q + (0..7, 16..23) (low unpack) or 32q + (8..15,
// 24..31) (high unpack); its addend is that byte's channel's.
__attribute__((target("avx2"))) void row_blend24_avx2(uint8_t* d, int pixels, int keep, int mix, int32_t colour) {
  const int bytes = 3 * pixels;
  const int32_t cb[3] = {(colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF};
  alignas(32) uint16_t ah[6][16], al[6][16];
  for (int q = 0; q < 3; q++)
    for (int h = 0; h < 2; h++)
      for (int lane = 0; lane < 16; lane++) {
        const int byte = 32 * q + (lane < 8 ? lane : lane + 8) + 8 * h;
        const uint32_t a = uint32_t(mix) * uint32_t(cb[byte % 3]);
        ah[2 * q + h][lane] = uint16_t(a >> 16);
        al[2 * q + h][lane] = uint16_t((65535u - (a & 0xFFFF)) ^ 0x8000u);
      }
  __m256i AH[6], AL[6];
  for (int q = 0; q < 6; q++) {
    AH[q] = _mm256_load_si256(reinterpret_cast<const __m256i*>(ah[q]));
    AL[q] = _mm256_load_si256(reinterpret_cast<const __m256i*>(al[q]));
  }
  const __m256i z = _mm256_setzero_si256();
  const __m256i k = _mm256_set1_epi16(short(uint16_t(keep)));
  const __m256i bias = _mm256_set1_epi16(short(0x8000));
  int i = 0;
  for (; i + 96 <= bytes; i += 96) {
#pragma GCC unroll 3
    for (int q = 0; q < 3; q++) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i + 32 * q));
      __m256i r[2];
#pragma GCC unroll 2
      for (int h = 0; h < 2; h++) {
        const __m256i x = h ? _mm256_unpackhi_epi8(v, z) : _mm256_unpacklo_epi8(v, z);
        const __m256i lo = _mm256_mullo_epi16(x, k), hi = _mm256_mulhi_epu16(x, k);
        const __m256i carry = _mm256_cmpgt_epi16(_mm256_xor_si256(lo, bias), AL[2 * q + h]);
        r[h] = _mm256_sub_epi16(_mm256_add_epi16(hi, AH[2 * q + h]), carry);
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 32 * q), _mm256_packus_epi16(r[0], r[1]));
    }
  }
  // i is a multiple of 3 here (96-byte blocks).
  row_blend24_ref(d + i, (bytes - i) / 3, keep, mix, colour);
}

// Eight palette words packed to 24 bytes: the low three bytes of each word,
// in order (in-lane shuffle to 12 bytes per lane, then the lanes joined).
__attribute__((target("avx2"))) inline __m256i pack_words24(__m256i v) {
  const __m256i squeeze = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                           0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, squeeze), join);
}

__attribute__((target("avx2"))) inline void store24(uint8_t* d, __m256i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(v));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm256_extracti128_si256(v, 1));
}

// Palette row: eight table words gathered per step.
__attribute__((target("avx2"))) void row_pal24_avx2(uint8_t* d, const uint8_t* s, int n, const uint32_t* tab) {
  const int* t = reinterpret_cast<const int*>(tab);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i a = _mm256_i32gather_epi32(t, _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i))), 4);
    const __m256i c = _mm256_i32gather_epi32(t, _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i + 8))), 4);
    store24(d + 3 * i, pack_words24(a));
    store24(d + 3 * i + 24, pack_words24(c));
  }
  row_pal24_scalar(d + 3 * i, s + i, n - i, tab);
}

// Scaled row 24->24: output pixel i is the source pixel at byte offset xo[i]
// (the four-byte loads may pass the row end by a byte: buffers carry slack).
__attribute__((target("avx2"))) void row_scale24_avx2(uint8_t* d, const uint8_t* s, const int* xo, int n) {
  const int* base = reinterpret_cast<const int*>(s);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i a = _mm256_i32gather_epi32(base, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xo + i)), 1);
    const __m256i c = _mm256_i32gather_epi32(base, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xo + i + 8)), 1);
    store24(d + 3 * i, pack_words24(a));
    store24(d + 3 * i + 24, pack_words24(c));
  }
  row_scale24_scalar(d + 3 * i, s, xo + i, n - i);
}

// Rotated run 24->24: n samples from (u, v) stepping (ax, ay), every one
// inside the source (so u, v and the byte offsets fit 32 bits; the lane sums
// may wrap on the way, their results do not). Eight offsets per step.
__attribute__((target("avx2"))) void run_rotate24_avx2(uint8_t* o, const uint8_t* base, ptrdiff_t stride, int64_t u,
                                                       int64_t v, int64_t ax, int64_t ay, int n) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i au = _mm256_mullo_epi32(_mm256_set1_epi32(int32_t(ax)), lane);
  const __m256i av = _mm256_mullo_epi32(_mm256_set1_epi32(int32_t(ay)), lane);
  const __m256i st = _mm256_set1_epi32(int32_t(stride));
  const int* b32 = reinterpret_cast<const int*>(base);
  int k = 0;
  // The last sample is written exactly by the scalar tail.
  for (; k + 9 <= n; k += 8, u += 8 * ax, v += 8 * ay) {
    const __m256i uu = _mm256_srai_epi32(_mm256_add_epi32(_mm256_set1_epi32(int32_t(u)), au), 13);
    const __m256i vv = _mm256_srai_epi32(_mm256_add_epi32(_mm256_set1_epi32(int32_t(v)), av), 13);
    const __m256i off = _mm256_add_epi32(_mm256_mullo_epi32(vv, st), _mm256_add_epi32(uu, _mm256_add_epi32(uu, uu)));
    store24(o + 3 * k, pack_words24(_mm256_i32gather_epi32(b32, off, 1)));
  }
  run_rotate24_scalar(o + 3 * k, base, stride, u, v, ax, ay, n - k);
}

// Keyed row 8->24: key pixels keep the destination, half-key pixels blend
// with the tint (scalar, they are rare), the rest take their palette colour.
// Eight pixels per step; runs of the key cost one compare.
__attribute__((target("avx2"))) void row_keyed24_avx2(uint8_t* d, const uint8_t* s, int n, const uint32_t* tab,
                                                      int t_index, int h_index, const KeyTint& tint) {
  const int* t = reinterpret_cast<const int*>(tab);
  const __m256i tk = _mm256_set1_epi32(t_index), hk = _mm256_set1_epi32(h_index);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i idx = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i)));
    const __m256i key = _mm256_cmpeq_epi32(idx, tk);
    const int keyed = _mm256_movemask_ps(_mm256_castsi256_ps(key));
    if (keyed == 0xFF) continue;
    if (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(idx, hk))) & ~keyed & 0xFF) {
      row_keyed24_scalar(d + 3 * i, s + i, 8, tab, t_index, h_index, tint);
      continue;
    }
    const __m256i v = pack_words24(_mm256_i32gather_epi32(t, idx, 4));
    uint8_t* o = d + 3 * i;
    if (keyed == 0) {
      store24(o, v);
      continue;
    }
    // Mixed: the old bytes where the key is (the key mask packed like the pixels).
    const __m256i keep = pack_words24(key);
    __m256i old = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(o)));
    old = _mm256_inserti128_si256(old, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(o + 16)), 1);
    store24(o, _mm256_blendv_epi8(v, old, keep));
  }
  row_keyed24_scalar(d + 3 * i, s + i, n - i, tab, t_index, h_index, tint);
}

#endif

#if MORLIN_BLIT_SSE2
// Keyed row 8->24 with SSE2: sixteen indices compared at once; a run of the
// key is skipped, a run without keys is converted without per-pixel tests,
// a mixed one is converted and merged with the old bytes by the key mask.
void row_keyed24_sse2(uint8_t* d, const uint8_t* s, int n, const uint32_t* tab, int t_index, int h_index,
                      const KeyTint& tint) {
  const __m128i tk = _mm_set1_epi8(char(t_index)), hk = _mm_set1_epi8(char(h_index));
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const int keyed = t_index >= 0 ? _mm_movemask_epi8(_mm_cmpeq_epi8(v, tk)) : 0;
    if (keyed == 0xFFFF) continue;
    const int half = h_index >= 0 ? _mm_movemask_epi8(_mm_cmpeq_epi8(v, hk)) : 0;
    if ((keyed | half) == 0) {
      row_pal24_scalar(d + 3 * i, s + i, 16, tab);
    } else if (half) {
      row_keyed24_scalar(d + 3 * i, s + i, 16, tab, t_index, h_index, tint);
    } else {
      alignas(16) uint8_t conv[48];
      row_pal24_scalar(conv, s + i, 16, tab);
      __m128i kw[6];
      spread3_words(_mm_cmpeq_epi8(v, tk), kw);
      for (int c = 0; c < 3; c++) {
        const __m128i keep = _mm_packus_epi16(kw[2 * c], kw[2 * c + 1]);
        uint8_t* o = d + 3 * i + 16 * c;
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o));
        const __m128i neu = _mm_load_si128(reinterpret_cast<const __m128i*>(conv + 16 * c));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, neu)));
      }
    }
  }
  row_keyed24_scalar(d + 3 * i, s + i, n - i, tab, t_index, h_index, tint);
}
#endif

// The fast palette row in use.
void row_pal24(uint8_t* d, const uint8_t* s, int n, const uint32_t* tab) {
#if MORLIN_BLIT_AVX2
  if (S.avx2) {
    row_pal24_avx2(d, s, n, tab);
    return;
  }
#endif
  row_pal24_scalar(d, s, n, tab);
}

}  // namespace

void row_multiply24(uint8_t* d, const uint8_t* s, const uint8_t* m, int pixels) {
#if MORLIN_BLIT_AVX2
  if (S.avx2) {
    row_multiply24_avx2(d, s, m, pixels);
    return;
  }
#endif
  int i = 0;
#if MORLIN_BLIT_SSE2
  const __m128i all0 = _mm_setzero_si128();
  const __m128i all255 = _mm_set1_epi8(char(0xFF));
  for (; i + 16 <= pixels; i += 16) {
    __m128i vm = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i));
    int ones = _mm_movemask_epi8(_mm_cmpeq_epi8(vm, all255));
    if (ones == 0xFFFF) continue;                       // fully transparent run
    int zeros = _mm_movemask_epi8(_mm_cmpeq_epi8(vm, all0));
    if (zeros == 0xFFFF) {                              // fully opaque run
      memcpy(d + 3 * i, s + 3 * i, 48);
      continue;
    }
    blend16_multiply(d + 3 * i, s + 3 * i, m + i);
  }
#endif
  row_multiply24_ref(d + 3 * i, s + 3 * i, m + i, pixels - i);
}

void row_multiply24_level_ref(uint8_t* d, const uint8_t* s, const uint8_t* m, int pixels, int shift) {
  for (int i = 0; i < pixels; i++) {
    const int k = m[i] + shift;
    if (k > 255) continue;
    for (int c = 0; c < 3; c++) d[3 * i + c] = uint8_t((k * d[3 * i + c] + (256 - k) * s[3 * i + c]) >> 8);
  }
}

#if MORLIN_BLIT_SSE2
namespace {

// 16 pixels of the level form: k = m + shift per pixel, kept where k > 255.
inline void blend16_multiply_level(uint8_t* d, const uint8_t* s, __m128i vm, __m128i vshift) {
  const __m128i z = _mm_setzero_si128();
  const __m128i c256 = _mm_set1_epi16(256), c255 = _mm_set1_epi16(255);
  __m128i k[6];
  spread3(_mm_add_epi16(_mm_unpacklo_epi8(vm, z), vshift), k);
  spread3(_mm_add_epi16(_mm_unpackhi_epi8(vm, z), vshift), k + 3);
#pragma GCC unroll 3
  for (int j = 0; j < 3; j++) {
    const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * j));
    const __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 16 * j));
    __m128i out[2];
#pragma GCC unroll 2
    for (int h = 0; h < 2; h++) {
      const __m128i kk = k[2 * j + h];
      const __m128i sv = h ? _mm_unpackhi_epi8(vs, z) : _mm_unpacklo_epi8(vs, z);
      const __m128i dv = h ? _mm_unpackhi_epi8(vd, z) : _mm_unpacklo_epi8(vd, z);
      // k*d + (256-k)*s <= 255*256 where it counts; kept lanes are discarded.
      const __m128i r =
          _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(kk, dv), _mm_mullo_epi16(_mm_sub_epi16(c256, kk), sv)), 8);
      const __m128i keep = _mm_cmpgt_epi16(kk, c255);
      out[h] = _mm_or_si128(_mm_and_si128(keep, dv), _mm_andnot_si128(keep, r));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * j), _mm_packus_epi16(out[0], out[1]));
  }
}

}  // namespace
#endif

void row_multiply24_level(uint8_t* d, const uint8_t* s, const uint8_t* m, int pixels, int shift) {
  int i = 0;
#if MORLIN_BLIT_SSE2
  if (shift >= 1 && shift <= 255) {
    // m > 255 - shift everywhere: the run stays as it is.
    const __m128i lim = _mm_set1_epi8(char(255 - shift));
    const __m128i vshift = _mm_set1_epi16(short(shift));
    for (; i + 16 <= pixels; i += 16) {
      const __m128i vm = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(vm, lim), _mm_setzero_si128())) == 0) continue;
      blend16_multiply_level(d + 3 * i, s + 3 * i, vm, vshift);
    }
  }
#endif
  row_multiply24_level_ref(d + 3 * i, s + 3 * i, m + i, pixels - i, shift);
}

void row_blend24_ref(uint8_t* d, int pixels, int keep, int mix, int32_t colour) {
  const int64_t add[3] = {int64_t(mix) * ((colour >> 16) & 0xFF), int64_t(mix) * ((colour >> 8) & 0xFF),
                          int64_t(mix) * (colour & 0xFF)};
  for (int i = 0; i < pixels; i++)
    for (int c = 0; c < 3; c++) {
      uint8_t* p = d + 3 * i + c;
      *p = uint8_t((int64_t(keep) * *p + add[c]) >> 16);
    }
}

namespace {

// Bytes n of a blend row from byte `first` of a pixel on (channel (first + i) % 3).
void blend_bytes(uint8_t* d, int n, int first, int keep, int mix, int32_t colour) {
  const int64_t add[3] = {int64_t(mix) * ((colour >> 16) & 0xFF), int64_t(mix) * ((colour >> 8) & 0xFF),
                          int64_t(mix) * (colour & 0xFF)};
  for (int i = 0; i < n; i++) d[i] = uint8_t((int64_t(keep) * d[i] + add[(first + i) % 3]) >> 16);
}

}  // namespace

void row_blend24(uint8_t* d, int pixels, int keep, int mix, int32_t colour) {
  const int bytes = 3 * pixels;
  int i = 0;
#if MORLIN_BLIT_AVX2
  if (S.avx2 && keep >= 0 && keep <= 65535 && mix >= 0 && keep + mix <= 65536) {
    row_blend24_avx2(d, pixels, keep, mix, colour);
    return;
  }
#endif
#if MORLIN_BLIT_SSE2
  if (keep >= 0 && keep <= 65535 && mix >= 0 && keep + mix <= 65536 && bytes >= 64) {
    // Bytes up to a 16-byte boundary first: the blocks then load and store aligned.
    const int head = int((16 - (reinterpret_cast<uintptr_t>(d) & 15)) & 15);
    blend_bytes(d, head, 0, keep, mix, colour);
    i = head;
    // (keep*old + A) >> 16 in 16-bit lanes: keep*old = H*65536 + L (mulhi/mullo),
    // A = mix * colour byte = AH*65536 + AL; the result is H + AH + carry(L + AL).
    // The carry test is an unsigned compare done as a signed one on values
    // offset by 0x8000: carry when (L ^ 0x8000) > ((65535 - AL) ^ 0x8000).
    // The addends repeat every 3 bytes: 48 bytes = 6 vectors of 8 lanes,
    // the first byte of the blocks being channel head % 3.
    const int32_t cb[3] = {(colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF};
    alignas(16) uint16_t ah[48], al[48];
    for (int j = 0; j < 48; j++) {
      uint32_t a = uint32_t(mix) * uint32_t(cb[(head + j) % 3]);
      ah[j] = uint16_t(a >> 16);
      al[j] = uint16_t((65535u - (a & 0xFFFF)) ^ 0x8000u);
    }
    __m128i AH[6], AL[6];
    for (int q = 0; q < 6; q++) {
      AH[q] = _mm_load_si128(reinterpret_cast<const __m128i*>(ah + 8 * q));
      AL[q] = _mm_load_si128(reinterpret_cast<const __m128i*>(al + 8 * q));
    }
    const __m128i z = _mm_setzero_si128();
    const __m128i k = _mm_set1_epi16(short(uint16_t(keep)));
    const __m128i bias = _mm_set1_epi16(short(0x8000));
    for (; i + 48 <= bytes; i += 48) {
#pragma GCC unroll 3
      for (int j = 0; j < 3; j++) {
        __m128i* p = reinterpret_cast<__m128i*>(d + i + 16 * j);
        const __m128i v = _mm_load_si128(p);
        __m128i r[2];
#pragma GCC unroll 2
        for (int h = 0; h < 2; h++) {
          __m128i x = h ? _mm_unpackhi_epi8(v, z) : _mm_unpacklo_epi8(v, z);
          __m128i lo = _mm_mullo_epi16(x, k), hi = _mm_mulhi_epu16(x, k);
          __m128i carry = _mm_cmpgt_epi16(_mm_xor_si128(lo, bias), AL[2 * j + h]);   // -1 where it carries
          r[h] = _mm_sub_epi16(_mm_add_epi16(hi, AH[2 * j + h]), carry);
        }
        _mm_store_si128(p, _mm_packus_epi16(r[0], r[1]));
      }
    }
  }
#endif
  blend_bytes(d + i, bytes - i, i % 3, keep, mix, colour);
}

// ---- Plain copies ----

GRect blit_plain_copy(const VideoBuffer* src, GRect sr, VideoBuffer* dst, int dx, int dy) {
  if (!src || !dst) return EMPTY;
  if (!src->is_8bit && dst->is_8bit) return EMPTY;   // 24->8 is never drawn
  GRect dr{dx, dy, 0, 0};
  if (clip_pair(src, &sr, dst, &dr) != 0) return EMPTY;
  if (src->is_8bit == dst->is_8bit) {
    const size_t row = size_t(sr.w) * bpp_of(src);
    const int bpp = bpp_of(src);
    if (row == size_t(src->stride) && src->stride == dst->stride) {
      // Whole rows of buffers with the same row length: one block, one move
      // (which keeps an overlapping block intact as the row order would).
      memmove(vb_row(dst, dr.y), vb_row(src, sr.y), row * size_t(sr.h));
    } else if (dr.y < sr.y) {
      for (int j = 0; j < sr.h; j++)
        memmove(vb_row(dst, dr.y + j) + dr.x * bpp, vb_row(src, sr.y + j) + sr.x * bpp, row);
    } else {
      for (int j = sr.h - 1; j >= 0; j--)
        memmove(vb_row(dst, dr.y + j) + dr.x * bpp, vb_row(src, sr.y + j) + sr.x * bpp, row);
    }
  } else {
    uint32_t tab[256];
    palette_words(src->palette, tab);
    auto row = S.reference ? row_pal24_scalar : row_pal24;
    for (int j = 0; j < sr.h; j++) row(vb_row(dst, dr.y + j) + 3 * dr.x, vb_row(src, sr.y + j) + sr.x, sr.w, tab);
  }
  report_change(dst, &dr);
  return dr;
}

GRect blit_keyed_copy(const VideoBuffer* src, GRect sr, VideoBuffer* dst, int dx, int dy,
                      int t_index, int h_index, int32_t tint, int percent) {
  if (!src || !dst || !src->is_8bit) return EMPTY;
  GRect dr{dx, dy, 0, 0};
  if (clip_pair(src, &sr, dst, &dr) != 0) return EMPTY;
  // Walk rows in the overlap-safe order (8->8 within one buffer).
  const bool down = dr.y < sr.y;
  if (dst->is_8bit) {
    for (int jj = 0; jj < sr.h; jj++) {
      int j = down ? jj : sr.h - 1 - jj;
      const uint8_t* s = vb_row(src, sr.y + j) + sr.x;
      uint8_t* d = vb_row(dst, dr.y + j) + dr.x;
      if (src == dst) {
        uint8_t* t = scratch_row(sr.w);
        memcpy(t, s, sr.w);
        s = t;
      }
      for (int i = 0; i < sr.w; i++)
        if (s[i] != t_index) d[i] = s[i];
    }
  } else {
    uint32_t tab[256];
    palette_words(src->palette, tab);
    const int64_t mix = (100 - int64_t(percent)) * 65536 / 100;
    const KeyTint kt{int64_t(percent) * 65536 / 100,
                     {mix * ((tint >> 16) & 0xFF), mix * ((tint >> 8) & 0xFF), mix * (tint & 0xFF)}};
    auto row = row_keyed24_scalar;
#if MORLIN_BLIT_SSE2
    if (!S.reference) row = row_keyed24_sse2;
#endif
#if MORLIN_BLIT_AVX2
    if (S.avx2 && !S.reference) row = row_keyed24_avx2;
#endif
    for (int j = 0; j < sr.h; j++)
      row(vb_row(dst, dr.y + j) + 3 * dr.x, vb_row(src, sr.y + j) + sr.x, sr.w, tab, t_index, h_index, kt);
  }
  report_change(dst, &dr);
  return dr;
}

GRect blit_level_copy(const VideoBuffer* src, GRect sr, VideoBuffer* dst, int dx, int dy, int alpha) {
  if (!src || !dst || dst->is_8bit) return EMPTY;
  GRect dr{dx, dy, 0, 0};
  if (clip_pair(src, &sr, dst, &dr) != 0) return EMPTY;
  alpha = int(clamp64(alpha, 0, 255));
  const bool down = dr.y < sr.y;
  if (!src->is_8bit) {
    int c = int(clamp64(int64_t(255 - alpha) * 256 / 255, 0, 256));
    auto row = S.reference ? row_level24_ref : row_level24;
    for (int jj = 0; jj < sr.h; jj++) {
      int j = down ? jj : sr.h - 1 - jj;
      const uint8_t* s = vb_row(src, sr.y + j) + 3 * sr.x;
      uint8_t* d = vb_row(dst, dr.y + j) + 3 * dr.x;
      if (src == dst) {
        uint8_t* t = scratch_row(size_t(3) * sr.w);
        memcpy(t, s, size_t(3) * sr.w);
        s = t;
      }
      row(d, s, 3 * sr.w, c);
    }
  } else {
    build_level_tables(alpha);
    const uint8_t* pal = src->palette;
    for (int j = 0; j < sr.h; j++) {
      const uint8_t* s = vb_row(src, sr.y + j) + sr.x;
      uint8_t* d = vb_row(dst, dr.y + j) + 3 * dr.x;
      for (int i = 0; i < sr.w; i++, d += 3) {
        const uint8_t* e = pal + 4 * s[i];
        d[0] = uint8_t(S.keep_tab[d[0]] + S.mix_tab[e[0]]);
        d[1] = uint8_t(S.keep_tab[d[1]] + S.mix_tab[e[1]]);
        d[2] = uint8_t(S.keep_tab[d[2]] + S.mix_tab[e[2]]);
      }
    }
  }
  report_change(dst, &dr);
  return dr;
}

GRect blit_multiply_copy(const VideoBuffer* src, const VideoBuffer* mul, GRect sr, VideoBuffer* dst,
                         int dx, int dy, int level, VideoBuffer* dst_mul) {
  if (!src || !mul || !dst || dst->is_8bit || !mul->is_8bit) return EMPTY;
  // The multiply page may be smaller than its picture: only the part both cover is drawn.
  VideoBuffer lim = *src;
  lim.width = std::min(src->width, mul->width);
  lim.height = std::min(src->height, mul->height);
  GRect dr{dx, dy, 0, 0};
  if (clip_pair(&lim, &sr, dst, &dr) != 0) return EMPTY;
  if (dst_mul && !dst_mul->is_8bit) dst_mul = nullptr;
  const bool down = dr.y < sr.y;
  const size_t rowbytes = size_t(3) * sr.w;
  uint8_t* conv = nullptr;
  uint32_t tab[256];
  if (src->is_8bit) palette_words(src->palette, tab);
  int shift = 0;
  if (level > 0) shift = src->is_8bit ? std::min(level, 254) : std::min(level + 1, 255);
  auto row = S.reference ? row_multiply24_ref : row_multiply24;
  auto row_level = S.reference ? row_multiply24_level_ref : row_multiply24_level;
  for (int jj = 0; jj < sr.h; jj++) {
    int j = down ? jj : sr.h - 1 - jj;
    const uint8_t* m = vb_row(mul, sr.y + j) + sr.x;
    uint8_t* d = vb_row(dst, dr.y + j) + 3 * dr.x;
    const uint8_t* s;
    if (src->is_8bit) {
      conv = scratch_row(rowbytes + 4);
      row_pal24(conv, vb_row(src, sr.y + j) + sr.x, sr.w, tab);
      s = conv;
    } else {
      s = vb_row(src, sr.y + j) + 3 * sr.x;
      if (src == dst) {
        conv = scratch_row(rowbytes);
        memcpy(conv, s, rowbytes);
        s = conv;
      }
    }
    if (level <= 0) row(d, s, m, sr.w);
    else row_level(d, s, m, sr.w, shift);
  }
  if (dst_mul) {
    // The destination's own multiply bytes combine with the source's levels.
    GRect mr{dr.x, dr.y, dr.w, dr.h};
    GRect cr = mr;
    if (clip_to_buffer(dst_mul, &cr) == 0) {
      for (int y = cr.y; y < cr.y + cr.h; y++) {
        const uint8_t* m = vb_row(mul, sr.y + (y - dr.y)) + sr.x + (cr.x - dr.x);
        uint8_t* o = vb_row(dst_mul, y) + cr.x;
        for (int i = 0; i < cr.w; i++) o[i] = uint8_t(o[i] * m[i] / 255);
      }
    }
  }
  report_change(dst, &dr);
  return dr;
}

// ---- Fills ----

GRect blit_fill(VideoBuffer* vb, GRect r, int32_t colour) {
  if (clip_to_buffer(vb, &r) != 0) return EMPTY;
  if (vb->is_8bit) {
    uint8_t idx = uint8_t(nearest_palette_index(vb->palette, colour));
    for (int j = 0; j < r.h; j++) memset(vb_row(vb, r.y + j) + r.x, idx, r.w);
  } else {
    uint8_t* first = vb_row(vb, r.y) + 3 * r.x;
    const uint8_t c0 = uint8_t(colour >> 16), c1 = uint8_t(colour >> 8), c2 = uint8_t(colour);
    for (int i = 0; i < r.w; i++) {
      first[3 * i] = c0;
      first[3 * i + 1] = c1;
      first[3 * i + 2] = c2;
    }
    for (int j = 1; j < r.h; j++) memcpy(vb_row(vb, r.y + j) + 3 * r.x, first, size_t(3) * r.w);
  }
  report_change(vb, &r);
  return r;
}

GRect blit_blend_fill(VideoBuffer* vb, GRect r, int32_t colour, int percent) {
  if (clip_to_buffer(vb, &r) != 0) return EMPTY;
  const int64_t keep = int64_t(percent) * 65536 / 100, mix = (100 - int64_t(percent)) * 65536 / 100;
  if (vb->is_8bit) {
    const int64_t add = mix * (colour & 0xFF);
    for (int j = 0; j < r.h; j++) {
      uint8_t* p = vb_row(vb, r.y + j) + r.x;
      for (int i = 0; i < r.w; i++) p[i] = uint8_t((keep * p[i] + add) >> 16);
    }
  } else {
    const bool fits = keep >= INT32_MIN && keep <= INT32_MAX && mix >= INT32_MIN && mix <= INT32_MAX;
    auto row = (S.reference || !fits) ? row_blend24_ref : row_blend24;
    if (!fits) {
      // Out-of-range percentages: the byte arithmetic wraps as stored.
      for (int j = 0; j < r.h; j++) {
        uint8_t* p = vb_row(vb, r.y + j) + 3 * r.x;
        const int64_t add[3] = {mix * ((colour >> 16) & 0xFF), mix * ((colour >> 8) & 0xFF), mix * (colour & 0xFF)};
        for (int i = 0; i < 3 * r.w; i++) p[i] = uint8_t((keep * p[i] + add[i % 3]) >> 16);
      }
    } else if (size_t(3) * r.w == size_t(vb->stride)) {
      // Whole rows without padding: the channels run on across them, one row of w*h pixels.
      row(vb_row(vb, r.y), r.w * r.h, int(keep), int(mix), colour);
    } else {
      for (int j = 0; j < r.h; j++) row(vb_row(vb, r.y + j) + 3 * r.x, r.w, int(keep), int(mix), colour);
    }
  }
  report_change(vb, &r);
  return r;
}

GRect blit_gradient_v(VideoBuffer* vb, GRect r, int32_t top, int32_t bottom) {
  GRect c = r;
  if (clip_to_buffer(vb, &c) != 0) return EMPTY;
  if (r.h <= 0) return EMPTY;
  const int t[3] = {top & 0xFF, (top >> 8) & 0xFF, (top >> 16) & 0xFF};
  const int bo[3] = {bottom & 0xFF, (bottom >> 8) & 0xFF, (bottom >> 16) & 0xFF};
  // Only the rows inside the buffer are visited; k stays the row's place in r.
  for (int y = c.y; y < c.y + c.h; y++) {
    const int64_t k = int64_t(y) - r.y;
    int ch[3];
    for (int q = 0; q < 3; q++) ch[q] = int((k * bo[q] + (int64_t(r.h) - k) * t[q]) / r.h);
    int32_t colour = colour_rgb(ch[0], ch[1], ch[2]);
    if (vb->is_8bit) {
      memset(vb_row(vb, y) + c.x, nearest_palette_index(vb->palette, colour), c.w);
    } else {
      uint8_t* p = vb_row(vb, y) + 3 * c.x;
      for (int i = 0; i < c.w; i++) {
        p[3 * i] = uint8_t(ch[2]);
        p[3 * i + 1] = uint8_t(ch[1]);
        p[3 * i + 2] = uint8_t(ch[0]);
      }
    }
  }
  report_change(vb, &c);
  return c;
}

// ---- Saved rectangles and moves ----

void blit_save_rect(const VideoBuffer* vb, GRect r, SavedRect* out) {
  // The pixel memory is kept for the next save: a swap per frame allocates nothing.
  out->w = out->h = out->is_8bit = out->off_x = out->off_y = 0;
  out->pixels.clear();
  if (!vb) return;
  GRect c = r;
  out->is_8bit = vb->is_8bit;
  if (clip_to_buffer(vb, &c) != 0) return;
  const int bpp = bpp_of(vb);
  out->w = c.w;
  out->h = c.h;
  out->off_x = clamp_coord(int64_t(c.x) - r.x);
  out->off_y = clamp_coord(int64_t(c.y) - r.y);
  out->pixels.resize(size_t(c.w) * c.h * bpp);
  for (int j = 0; j < c.h; j++)
    memcpy(out->pixels.data() + size_t(j) * c.w * bpp, vb_row(vb, c.y + j) + c.x * bpp, size_t(c.w) * bpp);
}

GRect blit_restore_rect(VideoBuffer* vb, const SavedRect& saved, int x, int y) {
  if (!vb || vb->is_8bit != saved.is_8bit || saved.w <= 0 || saved.h <= 0) return EMPTY;
  const int bpp = bpp_of(vb);
  GRect dr{clamp_coord(int64_t(x) + saved.off_x), clamp_coord(int64_t(y) + saved.off_y), saved.w, saved.h};
  GRect c = dr;
  if (clip_to_buffer(vb, &c) != 0) return EMPTY;
  for (int j = 0; j < c.h; j++) {
    const uint8_t* s = saved.pixels.data() + (size_t(c.y - dr.y + j) * saved.w + (c.x - dr.x)) * bpp;
    memcpy(vb_row(vb, c.y + j) + c.x * bpp, s, size_t(c.w) * bpp);
  }
  report_change(vb, &c);
  return c;
}

GRect blit_move(VideoBuffer* vb, GRect r, int dx, int dy) {
  if (!vb) return EMPTY;
  GRect dr{clamp_coord(int64_t(r.x) + dx), clamp_coord(int64_t(r.y) + dy), 0, 0};
  if (clip_pair(vb, &r, vb, &dr) != 0) return EMPTY;
  const int bpp = bpp_of(vb);
  const size_t row = size_t(r.w) * bpp;
  if (dr.y < r.y) {
    for (int j = 0; j < r.h; j++) memmove(vb_row(vb, dr.y + j) + dr.x * bpp, vb_row(vb, r.y + j) + r.x * bpp, row);
  } else {
    for (int j = r.h - 1; j >= 0; j--) memmove(vb_row(vb, dr.y + j) + dr.x * bpp, vb_row(vb, r.y + j) + r.x * bpp, row);
  }
  return dr;
}

// ---- Scaled copy ----

namespace {

// Source index of every output position of a DDA from n_src to n_dst.
void dda_map(int n_dst, int n_src, std::vector<int>* map, bool enlarge) {
  map->resize(size_t(n_dst));
  if (n_dst <= 0 || n_src <= 0) return;
  if (!enlarge) {
    int64_t err = n_src / 2;
    int out = 0;
    for (int j = 0; j < n_src && out < n_dst; j++) {
      err -= n_dst;
      if (err < 0) {
        (*map)[size_t(out++)] = j;
        err += n_src;
      }
    }
    for (; out < n_dst; out++) (*map)[size_t(out)] = n_src - 1;
  } else {
    int64_t err = n_dst - 1;
    int j = 0;
    for (int out = 0; out < n_dst; out++) {
      (*map)[size_t(out)] = std::min(j, n_src - 1);
      err -= n_src;
      if (err < 0) {
        j++;
        err += n_dst;
      }
    }
  }
}

}  // namespace

void blit_scaled_copy(const VideoBuffer* src, GRect sr, VideoBuffer* dst, GRect dr,
                      const VideoBuffer* mul_src, VideoBuffer* mul_dst) {
  if (!src || !dst || (!src->is_8bit && dst->is_8bit)) return;
  if (sr.w <= 0 || sr.h <= 0 || dr.w <= 0 || dr.h <= 0) return;
  // Callers clip; these checks keep a bad rectangle from leaving the buffers.
  if (sr.x < 0 || sr.y < 0 || int64_t(sr.x) + sr.w > src->width || int64_t(sr.y) + sr.h > src->height) return;
  if (dr.x < 0 || dr.y < 0 || int64_t(dr.x) + dr.w > dst->width || int64_t(dr.y) + dr.h > dst->height) return;
  std::vector<int>& xs = S.xs;
  std::vector<int>& ys = S.ys;
  std::vector<int>& xo = S.xo;
  dda_map(dr.w, sr.w, &xs, dr.w >= sr.w);
  dda_map(dr.h, sr.h, &ys, dr.h > sr.h);
  xo.resize(xs.size());
  for (size_t i = 0; i < xs.size(); i++) xo[i] = 3 * xs[i];
  uint32_t tab[256];
  if (src->is_8bit && !dst->is_8bit) palette_words(src->palette, tab);
  const int dbpp = bpp_of(dst);
  const bool mul = mul_src && mul_dst && mul_src->is_8bit && mul_dst->is_8bit;
  for (int j = 0; j < dr.h; j++) {
    uint8_t* d = vb_row(dst, dr.y + j) + dr.x * dbpp;
    const int sy = sr.y + ys[size_t(j)];
    if (j > 0 && ys[size_t(j)] == ys[size_t(j - 1)] && src != dst) {
      // A repeated source row: copy the converted row above.
      memcpy(d, vb_row(dst, dr.y + j - 1) + dr.x * dbpp, size_t(dr.w) * dbpp);
    } else {
      const uint8_t* s = vb_row(src, sy) + sr.x * bpp_of(src);
      if (src->is_8bit && dst->is_8bit) {
        if (dr.w == sr.w) memmove(d, s, size_t(dr.w));
        else for (int i = 0; i < dr.w; i++) d[i] = s[xs[size_t(i)]];
      } else if (src->is_8bit) {
        for (int i = 0; i < dr.w; i++) {
          uint32_t v = tab[s[xs[size_t(i)]]];
          d[3 * i] = uint8_t(v);
          d[3 * i + 1] = uint8_t(v >> 8);
          d[3 * i + 2] = uint8_t(v >> 16);
        }
      } else {
        // The source reads may pass the row end by one byte: buffers carry slack.
#if MORLIN_BLIT_AVX2
        if (S.avx2 && !S.reference) row_scale24_avx2(d, s, xo.data(), dr.w);
        else
#endif
          row_scale24_scalar(d, s, xo.data(), dr.w);
      }
    }
    if (mul) {
      const int my = dr.y + j;
      if (sy < mul_src->height && my < mul_dst->height) {
        const uint8_t* ms = vb_row(mul_src, sy);
        uint8_t* md = vb_row(mul_dst, my);
        for (int i = 0; i < dr.w; i++) {
          int sx = sr.x + xs[size_t(i)], dx = dr.x + i;
          if (sx < mul_src->width && dx < mul_dst->width) md[dx] = ms[sx];
        }
      }
    }
  }
}

// ---- Rotated copy ----

void blit_rotated_copy(const VideoBuffer* src, VideoBuffer* dst, GRect dr, int64_t us, int64_t vs,
                       int64_t ax, int64_t ay, int64_t bx, int64_t by, int row_mode,
                       const VideoBuffer* mul_src, VideoBuffer* mul_dst) {
  if (!src || !dst || (!src->is_8bit && dst->is_8bit)) return;
  if (clip_to_buffer(dst, &dr) != 0) return;
  const int64_t W = int64_t(src->width) * 8192, H = int64_t(src->height) * 8192;
  uint32_t tab[256];
  if (src->is_8bit && !dst->is_8bit) palette_words(src->palette, tab);
  const bool mul = mul_src && mul_dst && mul_src->is_8bit && mul_dst->is_8bit;
  for (int i = 0; i < dr.h; i++) {
    if (row_mode == 1 && (i & 1)) continue;
    if (row_mode == 2 && !(i & 1)) continue;
    int64_t u = us + i * bx, v = vs + i * by;
    int x = 0;
    // Skip to the first sample inside the source, then draw until the first one outside.
    while (x < dr.w && !(u >= 0 && u < W && v >= 0 && v < H)) {
      u += ax;
      v += ay;
      x++;
    }
    int end = x;
    {
      int64_t uu = u, vv = v;
      while (end < dr.w && uu >= 0 && uu < W && vv >= 0 && vv < H) {
        uu += ax;
        vv += ay;
        end++;
      }
    }
    if (end == x) continue;
    uint8_t* d = vb_row(dst, dr.y + i);
    const int ox0 = dr.x + x;
    const int n = end - x;
    const uint8_t* base = src->pixels;
    const ptrdiff_t stride = src->stride;
    if (dst->is_8bit) {
      for (int k = 0; k < n; k++, u += ax, v += ay) d[ox0 + k] = base[(v >> 13) * stride + (u >> 13)];
    } else if (src->is_8bit) {
      uint8_t* o = d + 3 * ox0;
      for (int k = 0; k < n; k++, u += ax, v += ay, o += 3) {
        uint32_t c = tab[base[(v >> 13) * stride + (u >> 13)]];
        o[0] = uint8_t(c);
        o[1] = uint8_t(c >> 8);
        o[2] = uint8_t(c >> 16);
      }
    } else {
      uint8_t* o = d + 3 * ox0;
#if MORLIN_BLIT_AVX2
      // Offsets in 32 bits need a source under 2 GiB (every page is).
      if (S.avx2 && !S.reference && int64_t(stride) * src->height < (int64_t(1) << 31))
        run_rotate24_avx2(o, base, stride, u, v, ax, ay, n);
      else
#endif
        run_rotate24_scalar(o, base, stride, u, v, ax, ay, n);
    }
    if (mul) {
      int64_t mu = us + i * bx + int64_t(x) * ax, mv = vs + i * by + int64_t(x) * ay;
      const int my = dr.y + i;
      for (int k = 0; k < n; k++, mu += ax, mv += ay) {
        int px = int(mu >> 13), py = int(mv >> 13), ox = ox0 + k;
        if (px < mul_src->width && py < mul_src->height && ox < mul_dst->width && my < mul_dst->height)
          vb_row(mul_dst, my)[ox] = vb_row(mul_src, py)[px];
      }
    }
  }
}

// ---- Stripe copy ----

void blit_stripe_copy(const VideoBuffer* src, GRect sr, VideoBuffer* dst, int dx, int dy, int stripe,
                      int (*phase)(int row, void* ctx), void* ctx) {
  if (!src || !dst || src->is_8bit || dst->is_8bit || stripe <= 0) return;
  GRect dr{dx, dy, 0, 0};
  if (clip_pair(src, &sr, dst, &dr) != 0) return;
  const int64_t G = 2 * int64_t(stripe);
  for (int j = 0; j < sr.h; j++) {
    const uint8_t* s = vb_row(src, sr.y + j) + 3 * sr.x;
    uint8_t* d = vb_row(dst, dr.y + j) + 3 * dr.x;
    int64_t R = phase(sr.y + j, ctx);
    // Pixel p is copied when ((p - R) mod G) >= F: runs of F copied, F skipped.
    int64_t start = ((-R) % G + G) % G;   // (0 - R) mod G
    int p = 0;
    while (p < sr.w) {
      int64_t pos = (start + p) % G;
      if (pos < stripe) {
        p += int(std::min<int64_t>(stripe - pos, sr.w - p));
      } else {
        int n = int(std::min<int64_t>(G - pos, sr.w - p));
        memmove(d + 3 * p, s + 3 * p, size_t(3) * n);
        p += n;
      }
    }
  }
}

// ---- Fades ----

void blit_fade_step(VideoBuffer* vb, GRect r, int amount) {
  if (!vb || vb->is_8bit || clip_to_buffer(vb, &r) != 0) return;
  for (int j = 0; j < r.h; j++) {
    uint8_t* p = vb_row(vb, r.y + j) + 3 * r.x;
    const int n = 3 * r.w;
    if (amount >= 0) {
      const int a = std::min(amount, 255);
      for (int i = 0; i < n; i++) p[i] = uint8_t(p[i] > a ? p[i] - a : 0);
    } else {
      const int a = std::min(-int64_t(amount), int64_t(255));
      for (int i = 0; i < n; i++) p[i] = uint8_t(p[i] + a > 255 ? 255 : p[i] + a);
    }
  }
  report_change(vb, &r);
}

void blit_crossfade_step(VideoBuffer* dst, const VideoBuffer* next, GRect r, int m) {
  if (!dst || !next || dst->is_8bit || next->is_8bit) return;
  GRect dr{r.x, r.y, 0, 0};
  if (clip_pair(next, &r, dst, &dr) != 0) return;
  m = int(clamp64(m, 0, 256));
  auto row = S.reference ? row_level24_ref : row_level24;
  for (int j = 0; j < r.h; j++)
    // (old*(256-M) + new*M) >> 8 is the level row with the roles of the operands swapped.
    row(vb_row(dst, dr.y + j) + 3 * dr.x, vb_row(next, r.y + j) + 3 * r.x, 3 * r.w, 256 - m);
  report_change(dst, &dr);
}

}  // namespace gfx
