// ED8 decoding: header, bit-stream and CX-container codings, palette.
#include "graphics/ed8.h"

#include <cstring>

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

int64_t unpack_bitstream(const uint8_t* data, size_t size, int width, int64_t total, uint8_t* out,
                         std::string* why) {
  BitReader br(data, size);
  int64_t disp[14];
  for (int i = 0; i < 14; i++) disp[i] = kEd8Disp[i][0] + int64_t(kEd8Disp[i][1]) * width;
  out[0] = uint8_t(br.read_bits(8));
  if (br.overrun) { *why = "bit stream empty"; return 0; }
  int64_t pos = 1;
  while (pos < total) {
    if (br.read_bit() == 0) {
      int c = read_copy_code(br);
      for (;;) {
        int prev = c;
        int64_t len = int64_t(br.read_gamma()) + 1 + (c >= 2 ? 1 : 0);
        if (br.overrun) { *why = "bit stream ends early"; return pos; }
        int64_t d = disp[c];
        // A copy must read bytes already written.
        if (d >= 0 || pos + d < 0) { *why = "copy reaches outside the picture"; return pos; }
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
        if (pos >= total) return pos;
        c = read_copy_code(br);
        if (br.overrun) { *why = "bit stream ends early"; return pos; }
        if (c == prev) break;
      }
    }
    uint8_t v = uint8_t(br.read_bits(8));
    if (br.overrun) { *why = "bit stream ends early"; return pos; }
    out[pos++] = v;
  }
  return pos;
}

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
  if (coding == ED8_CODING_BITSTREAM) return unpack_bitstream(data, size, width, total, out, why);
  return unpack_containers(data, size, total, out, why);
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
