// EDT decoding: the predictive bit stream, the literal stream, EDT_DIFF.
#include "graphics/edt.h"

#include <cstring>

#include "graphics/ed8.h"

const uint8_t EDT_MAGIC[10] = {'.', 'T', 'R', 'U', 'E', 0x8D, 0x5D, 0x8C, 0xCB, 0};
const uint8_t EDT_DIFF_TAG[10] = {'.', 'E', 'D', 'T', '_', 'D', 'I', 'F', 'F', 0};

namespace {

// Decoding tables: 5- and 2-bit fields reversed (the stream gives their most
// significant bit first), and the three deltas of a predicted pixel looked up
// from the next 9 bits at once.
struct DeltaEntry { int8_t d[3]; uint8_t bits; };
struct EdtTables {
  uint8_t rev5[32], rev2[4];
  uint8_t clamp[256];
  DeltaEntry delta[512];
  EdtTables() {
    for (int v = 0; v < 32; v++) rev5[v] = uint8_t(BitReader::bit_reverse(uint32_t(v)) >> 27);
    for (int v = 0; v < 4; v++) rev2[v] = uint8_t(BitReader::bit_reverse(uint32_t(v)) >> 30);
    for (int v = 0; v < 256; v++) clamp[v] = uint8_t(v < 2 ? 2 : (v > 253 ? 253 : v));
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
  }
};
const EdtTables& tables() {
  static const EdtTables t;
  return t;
}

// The bit stream copied with zero padding behind it, so the hot loop can
// load 8 bytes at any bit position without bounds checks (at least 57 bits
// come with each load); bits consumed past the real end are detected once
// per step.
struct FastBits {
  const uint8_t* start;
  uint64_t pos = 0;           // bits consumed
  uint64_t total_bits;
  uint64_t peek() const {
    uint64_t v;
    std::memcpy(&v, start + (pos >> 3), 8);
    return v >> (pos & 7);
  }
  void skip(int k) { pos += uint64_t(k); }
  bool overrun() const { return pos > total_bits; }
  // Gamma code of any length (up to 31 ones and 31 bits).
  uint32_t gamma(bool* bad) {
    int k = 0;
    for (;;) {
      uint64_t w = peek() & ((uint64_t(1) << 56) - 1);   // 56 bits at a time
      int ones = __builtin_ctzll(~w);
      if (ones < 56) {
        k += ones;
        skip(ones + 1);
        break;
      }
      k += 56;
      skip(56);
      if (k > 31 || overrun()) { *bad = true; return 0; }
    }
    if (k == 0) return 0;
    if (k > 31 || overrun()) { *bad = true; return 0; }
    uint32_t v = uint32_t(peek() & ((uint64_t(1) << k) - 1));
    skip(k);
    return ((uint32_t(1) << k) - 1) + (BitReader::bit_reverse(v) >> (32 - k));
  }
};

}  // namespace

int64_t edt_unpack(const uint8_t* bits, size_t bits_size, const uint8_t* lits, size_t lits_size, int width,
                   int height, uint8_t* out, std::string* why) {
  int64_t total = int64_t(width) * height;
  if (total <= 0) return 0;
  const EdtTables& T = tables();
  int64_t disp[32];
  for (int i = 0; i < 28; i++) disp[i] = (i % 7 - 3) + int64_t(i / 7 - 4) * width;
  for (int i = 28; i < 32; i++) disp[i] = i - 32;
  const int64_t ref[4] = {-int64_t(width), -int64_t(width) - 1, -int64_t(width) + 1, -2 * int64_t(width)};

  std::vector<uint8_t> padded(bits_size + 32, 0);
  if (bits_size) std::memcpy(padded.data(), bits, bits_size);
  FastBits br{padded.data(), 0, uint64_t(bits_size) * 8};
  const uint8_t* lit = lits;
  const uint8_t* lit_end = lits + (lits_size / 3) * 3;
  if (lits_size < 3) { *why = "literal stream empty"; return 0; }
  std::memcpy(out, lits, 3);
  lit += 3;
  int64_t pos = 1;
  uint8_t* dst = out + 3;
  while (pos < total) {
    uint64_t w64 = br.peek();
    uint32_t w = uint32_t(w64);
    if ((w & 1) == 0) {
      br.skip(1);
      if (lit == lit_end) { *why = "literal stream ends early"; return pos; }
      if (br.overrun()) { *why = "bit stream ends early"; return pos; }
      dst[0] = lit[0];
      dst[1] = lit[1];
      dst[2] = lit[2];
      lit += 3;
      dst += 3;
      pos++;
    } else if ((w & 2) == 0) {
      int i = T.rev5[(w >> 2) & 31];
      // Short lengths (up to 15 bits of gamma code) straight from the loaded bits.
      uint64_t g = w64 >> 7;
      int ones = __builtin_ctzll(~g);
      int64_t len;
      if (ones <= 7) {
        uint32_t v = uint32_t(g >> (ones + 1)) & ((1u << ones) - 1);
        br.skip(7 + 2 * ones + 1);
        len = int64_t((1u << ones) - 1) + (ones ? (BitReader::bit_reverse(v) >> (32 - ones)) : 0) + 1;
        if (br.overrun()) { *why = "bit stream ends early"; return pos; }
      } else {
        br.skip(7);
        bool bad = false;
        len = int64_t(br.gamma(&bad)) + 1;
        if (bad || br.overrun()) { *why = "bit stream ends early"; return pos; }
      }
      int64_t d = disp[i];
      if (d >= 0 || pos + d < 0) { *why = "copy reaches outside the picture"; return pos; }
      if (len > total - pos) len = total - pos;
      const uint8_t* src = dst + 3 * d;
      size_t nbytes = size_t(3 * len);
      if (len <= 4 && total - pos > 4) {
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
      } else if (-d >= len && len > 4) {
        std::memcpy(dst, src, nbytes);
      } else if (pos + len < total) {
        // Pixel by pixel (each may read one written by this copy) with 4-byte
        // moves; the spare byte lands on the next pixel, which is written later.
        for (int64_t k = 0; k < len; k++) {
          uint32_t v;
          std::memcpy(&v, src + 3 * k, 4);
          std::memcpy(dst + 3 * k, &v, 4);
        }
      } else {
        for (size_t k = 0; k < nbytes; k++) dst[k] = src[k];   // at the end of the buffer: byte by byte
      }
      dst += nbytes;
      pos += len;
    } else {
      const uint8_t* src;
      const DeltaEntry* e;
      if ((w & 4) == 0) {
        src = dst - 3;
        e = &T.delta[(w >> 3) & 511];
        br.skip(3 + e->bits);
      } else {
        int64_t r = ref[T.rev2[(w >> 3) & 3]];
        if (pos + r < 0) { *why = "reference pixel outside the picture"; return pos; }
        src = dst + 3 * r;
        e = &T.delta[(w >> 5) & 511];
        br.skip(5 + e->bits);
      }
      if (br.overrun()) { *why = "bit stream ends early"; return pos; }
      dst[0] = uint8_t(T.clamp[src[0]] + e->d[0]);
      dst[1] = uint8_t(T.clamp[src[1]] + e->d[1]);
      dst[2] = uint8_t(T.clamp[src[2]] + e->d[2]);
      dst += 3;
      pos++;
    }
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
