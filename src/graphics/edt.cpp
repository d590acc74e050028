// EDT decoding: the predictive bit stream, the literal stream, EDT_DIFF.
#include "graphics/edt.h"

#include <cstring>

#include "graphics/ed8.h"

const uint8_t EDT_MAGIC[10] = {'.', 'T', 'R', 'U', 'E', 0x8D, 0x5D, 0x8C, 0xCB, 0};
const uint8_t EDT_DIFF_TAG[10] = {'.', 'E', 'D', 'T', '_', 'D', 'I', 'F', 'F', 0};

namespace {

// Predicted byte: the reference byte held away from the ends, plus a delta
// of 0 (bit 0) or -1, +1, -2, +2 (bit 1 and two bits).
inline uint8_t predict(BitReader& br, uint8_t base) {
  int b = base < 2 ? 2 : (base > 253 ? 253 : base);
  if (br.read_bit()) {
    static const int8_t kDelta[4] = {-1, 1, -2, 2};
    b += kDelta[br.read_bits(2)];
  }
  return uint8_t(b);
}

}  // namespace

int64_t edt_unpack(const uint8_t* bits, size_t bits_size, const uint8_t* lits, size_t lits_size, int width,
                   int height, uint8_t* out, std::string* why) {
  int64_t total = int64_t(width) * height;
  if (total <= 0) return 0;
  int64_t disp[32];
  for (int i = 0; i < 28; i++) disp[i] = (i % 7 - 3) + int64_t(i / 7 - 4) * width;
  for (int i = 28; i < 32; i++) disp[i] = i - 32;
  const int64_t ref[4] = {-int64_t(width), -int64_t(width) - 1, -int64_t(width) + 1, -2 * int64_t(width)};

  BitReader br(bits, bits_size);
  size_t lit = 0;
  if (lits_size < 3) { *why = "literal stream empty"; return 0; }
  std::memcpy(out, lits, 3);
  lit = 3;
  int64_t pos = 1;
  while (pos < total) {
    uint8_t* dst = out + 3 * pos;
    if (br.read_bit() == 0) {
      if (br.overrun) { *why = "bit stream ends early"; return pos; }
      if (lit + 3 > lits_size) { *why = "literal stream ends early"; return pos; }
      dst[0] = lits[lit];
      dst[1] = lits[lit + 1];
      dst[2] = lits[lit + 2];
      lit += 3;
      pos++;
    } else if (br.read_bit() == 0) {
      int i = int(br.read_bits(5));
      int64_t len = int64_t(br.read_gamma()) + 1;
      if (br.overrun) { *why = "bit stream ends early"; return pos; }
      int64_t d = disp[i];
      if (d >= 0 || pos + d < 0) { *why = "copy reaches outside the picture"; return pos; }
      if (len > total - pos) len = total - pos;
      const uint8_t* src = dst + 3 * d;
      size_t nbytes = size_t(3 * len);
      if (-d >= len) {
        std::memcpy(dst, src, nbytes);
      } else {
        for (size_t k = 0; k < nbytes; k++) dst[k] = src[k];   // overlapping: each byte feeds the next
      }
      pos += len;
    } else {
      int64_t r = -1;
      if (br.read_bit() == 1) r = ref[br.read_bits(2)];
      if (pos + r < 0) { *why = "reference pixel outside the picture"; return pos; }
      const uint8_t* src = dst + 3 * r;
      uint8_t b0 = predict(br, src[0]);
      uint8_t b1 = predict(br, src[1]);
      uint8_t b2 = predict(br, src[2]);
      if (br.overrun) { *why = "bit stream ends early"; return pos; }
      dst[0] = b0;
      dst[1] = b1;
      dst[2] = b2;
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
  *out = DecodedImage{};
  PictureInfo info;
  if (!edt_probe(data, size, &info, &out->error)) return false;
  int w = info.width, h = info.height;
  if (int64_t(w) * h > MAX_PICTURE_PIXELS) { out->error = "EDT too large"; return false; }
  out->width = w;
  out->height = h;
  out->stride = (3 * w + 3) & ~3;
  uint64_t e = rd32(data + 22), b = rd32(data + 26), l = rd32(data + 30);
  uint64_t avail = size - EDT_HEADER_SIZE;
  if (e > avail) { out->error = "extra data cut short"; return true; }
  avail -= e;
  if (b > avail) { b = avail; out->error = "bit stream cut short"; }
  avail -= b;
  if (l > avail) { l = avail; out->error = "literal stream cut short"; }
  const uint8_t* bits = data + EDT_HEADER_SIZE + e;
  std::string why;
  out->pixels.assign(size_t(out->stride) * h, 0);
  if (out->stride == 3 * w) {
    out->valid = edt_unpack(bits, size_t(b), bits + b, size_t(l), w, h, out->pixels.data(), &why);
  } else {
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
