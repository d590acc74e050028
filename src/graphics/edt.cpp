// EDT decoding: the predictive bit stream, the literal stream, EDT_DIFF.
#include "graphics/edt.h"

#include <cstring>

#include "graphics/ed8.h"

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

// The bit stream read through a 64-bit buffer that a refill tops up to at
// least 56 bits with one unaligned load; the last 8 bytes are loaded byte by
// byte, with zeros past the end. Bits consumed past the real end are detected
// once per step.
struct FastBits {
  const uint8_t* start;
  const uint8_t* next;   // where the next load starts (runs up to 16 bytes past the end, only compared there)
  const uint8_t* end;
  uint64_t buf = 0;
  uint32_t cnt = 0;      // valid bits in buf
  uint64_t total_bits;
  void refill() {
    uint64_t v = 0;
    if (end - next >= 8) [[likely]] {
      std::memcpy(&v, next, 8);
    } else {
      for (ptrdiff_t i = 0; i < end - next; i++) v |= uint64_t(next[i]) << (8 * i);
    }
    buf |= v << cnt;
    next += (63 - cnt) >> 3;
    cnt |= 56;
  }
  void skip(uint32_t k) { buf >>= k; cnt -= k; }
  bool overrun() const { return uint64_t(next - start) * 8 - cnt > total_bits; }
  // Gamma code of any length (up to 31 ones and 31 bits).
  uint32_t gamma(bool* bad) {
    int k = 0;
    for (;;) {
      refill();
      int ones = __builtin_ctzll(~buf | (uint64_t(1) << 56));   // 56 bits at a time
      if (ones < 56) {
        k += ones;
        skip(uint32_t(ones + 1));
        break;
      }
      k += 56;
      skip(56);
      if (k > 31 || overrun()) { *bad = true; return 0; }
    }
    if (k == 0) return 0;
    if (k > 31 || overrun()) { *bad = true; return 0; }
    refill();
    uint32_t v = uint32_t(buf & ((uint64_t(1) << k) - 1));
    skip(uint32_t(k));
    return ((uint32_t(1) << k) - 1) + (BitReader::bit_reverse(v) >> (32 - k));
  }
};

// 16-byte move; the caller guarantees room behind the end of the copy.
inline void move16(uint8_t* d, const uint8_t* s) {
  uint8_t t[16];
  std::memcpy(t, s, 16);
  std::memcpy(d, t, 16);
}

}  // namespace

int64_t edt_unpack(const uint8_t* bits, size_t bits_size, const uint8_t* lits, size_t lits_size, int width,
                   int height, uint8_t* out, std::string* why) {
  int64_t total = int64_t(width) * height;
  if (total <= 0) return 0;
  const EdtTables& T = tables();
  // Copy displacements by the raw 5 bits of their index.
  int64_t disp[32];
  for (int r = 0; r < 32; r++) {
    int i = T.rev5[r];
    disp[r] = i < 28 ? (i % 7 - 3) + int64_t(i / 7 - 4) * width : i - 32;
  }
  const int64_t ref[4] = {-int64_t(width), -int64_t(width) - 1, -int64_t(width) + 1, -2 * int64_t(width)};
  PixelHead head[32];
  for (int v = 0; v < 32; v++) {
    PixelHead& h = head[v];
    if ((v & 1) == 0) h = PixelHead{0, 1, 0, 512, 0, 3};
    else if ((v & 4) == 0) h = PixelHead{-1, 3, 511, 0, 256, 0};
    else h = PixelHead{ref[T.rev2[(v >> 3) & 3]], 5, 511, 0, 256, 0};   // (v & 3 == 1: copies, unused)
    // One pixel wide, "above right" is the pixel being decoded: refused like a pixel before the picture.
    if (h.ref >= 0 && h.lit_step == 0) h.ref = -(int64_t(1) << 40);
  }

  FastBits br{bits, bits, bits + bits_size, 0, 0, uint64_t(bits_size) * 8};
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
