// Picture encoders and PNG input/output for morlin-img and the tests.
#include "img_encode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include <png.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>

#include "graphics/ed8.h"
#include "graphics/edt.h"

namespace imgenc {

namespace {

// Writes the low 16 bits of x, low byte first, over bytes that must already exist in v; higher
// bits are dropped without a check.
void put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = uint8_t(x);
  v[at + 1] = uint8_t(x >> 8);
}
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; i++) v[at + i] = uint8_t(x >> (8 * i));
}

// Bits go LSB-first into 32-bit little-endian words; multi-bit values are
// written most significant bit first, as the decoders read them.
struct BitWriter {
  // Only whole 32-bit words reach this vector. Pending bits wait in acc, with the next free
  // position at bit n.
  std::vector<uint8_t> bytes;
  uint64_t acc = 0;
  int n = 0;
  // Emits the low 32 bits of acc and keeps whatever spilled past them. Called with n below 32, as
  // finish does, it would drive n negative, so finish first sets n to 32.
  void flush_word() {
    for (int i = 0; i < 4; i++) bytes.push_back(uint8_t(acc >> (8 * i)));
    acc >>= 32;
    n -= 32;
  }
  // Between calls n stays below 32, so adding up to 32 bits fits in the 64-bit accumulator and one
  // flush is enough. Bits of v above k must be zero, or they would be merged into later values.
  void put_raw(uint32_t v, int k) {   // first bit = bit 0 of v
    acc |= uint64_t(v) << n;
    n += k;
    if (n >= 32) flush_word();
  }
  void put_bit(int b) { put_raw(uint32_t(b & 1), 1); }
  // Reversing v and shifting the result down puts its top bit first while still using put_raw. k
  // must be 1 to 32, since k = 0 would shift a 32-bit value by 32.
  void put_bits(uint32_t v, int k) { put_raw(gfx::BitReader::bit_reverse(v) >> (32 - k), k); }
  // Codes v + 1 as k one bits, a zero, then the k bits below its leading one. For v = 4, v + 1 is
  // 5 and k is 2, so the output is 1 1 0 0 1. The addition is done in 64 bits so that the largest
  // v does not wrap to zero, for which __builtin_clzll is undefined.
  void put_gamma(uint32_t v) {
    uint64_t v1 = uint64_t(v) + 1;
    int k = 63 - __builtin_clzll(v1);
    for (int i = 0; i < k; i++) put_bit(1);
    put_bit(0);
    if (k) put_bits(uint32_t(v1 - (uint64_t(1) << k)), k);
  }
  // Pads the last partial word with zero bits, so the stream length is a multiple of four bytes.
  std::vector<uint8_t> finish() {
    if (n > 0) {
      n = 32;
      flush_word();
    }
    return bytes;
  }
};

// Cost of put_gamma without writing anything: k ones, one zero and k value bits. The two must
// change together, or the encoder's cost comparison goes wrong.
int gamma_bits(uint32_t v) {
  int k = 63 - __builtin_clzll(uint64_t(v) + 1);
  return 2 * k + 1;
}

// Offsets as {dx, dy}, indexed by copy code. The order is part of the format: codes 0 and 1 get
// the shortest prefix, codes 2 to 5 a middle one and the rest the longest.
const int8_t kEd8Disp[14][2] = {
    {-1, 0}, {0, -1}, {-2, 0}, {-1, -1}, {1, -1}, {0, -2}, {-2, -1},
    {2, -1}, {-2, -2}, {-1, -2}, {1, -2}, {2, -2}, {0, -3}, {-1, -3},
};

// Must match the lengths put_ed8_code writes: 0x is 2 bits, 10xx is 4 and 11xxx is 5.
int ed8_code_bits(int c) { return c < 2 ? 2 : (c < 6 ? 4 : 5); }

void put_ed8_code(BitWriter& bw, int c) {
  if (c < 2) {
    bw.put_bit(0);
    bw.put_bit(c);
  } else if (c < 6) {
    bw.put_bit(1);
    bw.put_bit(0);
    bw.put_bits(uint32_t(c - 2), 2);
  } else {
    bw.put_bit(1);
    bw.put_bit(1);
    bw.put_bits(uint32_t(c - 6), 3);
  }
}

// Greedy encoder over the picture as one linear array, so copies run on across row ends. Outside a
// run, flag 0 starts a copy and flag 1 a literal. Straight after a copy no flag is written:
// another code continues with a new copy, and the same code repeated means a literal follows. At
// least one pixel is required.
std::vector<uint8_t> ed8_bitstream(const uint8_t* px, int w, int h) {
  BitWriter bw;
  int64_t total = int64_t(w) * h;
  int64_t disp[14];
  for (int i = 0; i < 14; i++) disp[i] = kEd8Disp[i][0] + int64_t(kEd8Disp[i][1]) * w;
  bw.put_bits(px[0], 8);
  int64_t pos = 1;
  int prev = -1;   // code of the copy just written (a run in progress), or -1
  while (pos < total) {
    int best = -1;
    int64_t best_len = 0;
    int best_gain = 0;
    for (int c = 0; c < 14; c++) {
      int64_t d = disp[c];
      // The previous copy ran to its first mismatch, so its code could not match here anyway.
      // Skipping it also keeps a repeated code free to mean the end of the run. In narrow pictures
      // some offsets come out zero or positive and would not point backwards, so they are skipped
      // too.
      if (c == prev || d >= 0 || pos + d < 0) continue;
      int64_t len = 0, max = total - pos;
      const uint8_t* a = px + pos;
      const uint8_t* b = a + d;
      while (len < max && a[len] == b[len]) len++;
      // Codes 2 and up start at a length of two, and the gamma value is stored relative to that
      // minimum: length 5 is written as 3 for code 2 but as 4 for code 0.
      int64_t minlen = c >= 2 ? 2 : 1;
      if (len < minlen) continue;
      uint32_t g = uint32_t(len - minlen);
      // Estimated bits saved, counting a literal as 9 bits (flag plus value). A two-pixel copy
      // with code 6 gives 18 - 5 - 1 = 12. Capping the length keeps the product within int.
      int gain = int((len > 4096 ? 4096 : len) * 9) - ed8_code_bits(c) - gamma_bits(g);
      if (gain > best_gain) {
        best_gain = gain;
        best = c;
        best_len = len;
      }
    }
    if (best >= 0) {
      if (prev < 0) bw.put_bit(0);
      put_ed8_code(bw, best);
      bw.put_gamma(uint32_t(best_len - (best >= 2 ? 2 : 1)));
      pos += best_len;
      prev = best;
    } else {
      if (prev >= 0) put_ed8_code(bw, prev);   // the same code again ends the run
      else bw.put_bit(1);
      bw.put_bits(px[pos], 8);
      pos++;
      prev = -1;
    }
  }
  return bw.finish();
}

// One CX container: escape-byte LZ77 over at most 65535 bytes.
void cx_one(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  // The rarest byte value becomes the escape, since each literal occurrence of it costs a second
  // byte. Ties go to the lowest value.
  size_t freq[256] = {};
  for (size_t i = 0; i < size; i++) freq[data[i]]++;
  int esc = 0;
  for (int c = 1; c < 256; c++) if (freq[c] < freq[esc]) esc = c;
  std::vector<uint8_t> body;
  size_t i = 0;
  while (i < size) {
    size_t best_len = 0, best_d = 0;
    // Distance must fit one byte, and the length limit of 258 makes length - 3 fit one as well. A
    // match may overlap its own output: distance 1 repeats the last byte.
    for (size_t d = 1; d <= 255 && d <= i; d++) {
      size_t len = 0;
      while (len < 258 && i + len < size && data[i + len] == data[i + len - d]) len++;
      if (len > best_len) {
        best_len = len;
        best_d = d;
      }
    }
    if (best_len >= 4 || (best_len == 3 && data[i] != esc)) {
      // A copy is escape, distance, length - 3. Distance is at least 1, so an escape followed by 0
      // is free to stand for the escape byte itself.
      body.push_back(uint8_t(esc));
      body.push_back(uint8_t(best_d));
      body.push_back(uint8_t(best_len - 3));
      i += best_len;
    } else {
      body.push_back(data[i]);
      if (data[i] == esc) body.push_back(0);
      i++;
    }
  }
  // When packing does not shrink the data, the raw bytes are stored and the flag at offset 8 is 0,
  // so a container never exceeds its input by more than the 10-byte header.
  bool packed = body.size() < size;
  const std::vector<uint8_t> plain(data, data + size);
  const std::vector<uint8_t>& payload = packed ? body : plain;
  size_t at = out->size();
  out->resize(at + 10);
  (*out)[at] = 'C';
  (*out)[at + 1] = 'X';
  (*out)[at + 2] = 0;
  (*out)[at + 3] = 0;
  // Both sizes are 16-bit fields, unpacked size first and then stored size, which is why the input
  // is limited to 65535 bytes.
  put16(*out, at + 4, uint32_t(size));
  put16(*out, at + 6, uint32_t(payload.size()));
  (*out)[at + 8] = packed ? 1 : 0;
  (*out)[at + 9] = uint8_t(esc);
  out->insert(out->end(), payload.begin(), payload.end());
}

// Reference pixels for EDT prediction as {dx, dy}; the index is the 2-bit number written to the
// stream.
const int kEdtRef[4][2] = {{0, -1}, {-1, -1}, {1, -1}, {0, -2}};

// Bits for predicting pixel p from reference q, or -1 when a delta is out of reach.
int predict_bits(const uint8_t* p, const uint8_t* q) {
  int bits = 0;
  for (int k = 0; k < 3; k++) {
    // The reference is clamped to 2..253 so that every delta from -2 to 2 stays within a byte.
    // With q = 0 the base is 2, and p = 0 is then reached with delta -2. An equal pixel at the
    // extremes therefore still costs 3 bits per channel instead of 1.
    int b = q[k] < 2 ? 2 : (q[k] > 253 ? 253 : q[k]);
    int d = int(p[k]) - b;
    if (d == 0) bits += 1;
    else if (d >= -2 && d <= 2) bits += 3;
    else return -1;
  }
  return bits;
}

// Call only when predict_bits accepted the same pair: its clamping must be the same, and any delta
// outside -2..2 would be written as +2. Each channel is a 0 bit, or a 1 bit and a 2-bit index into
// -1, +1, -2, +2.
void put_predicted(BitWriter& bw, const uint8_t* p, const uint8_t* q) {
  for (int k = 0; k < 3; k++) {
    int b = q[k] < 2 ? 2 : (q[k] > 253 ? 253 : q[k]);
    int d = int(p[k]) - b;
    if (d == 0) {
      bw.put_bit(0);
    } else {
      bw.put_bit(1);
      bw.put_bits(d == -1 ? 0 : d == 1 ? 1 : d == -2 ? 2 : 3, 2);
    }
  }
}

// Longest run of pixels at pos equal to those at one of the 32 EDT copy
// displacements; *which gets the displacement.
int64_t longest_copy(const uint8_t* px, int64_t pos, int64_t total, const int64_t disp[32], int* which) {
  // Positions and displacements count pixels, so they are scaled by 3 to get bytes. Returns 0 and
  // leaves *which at -1 when nothing matches; ties go to the lowest index.
  const uint8_t* p = px + 3 * pos;
  int64_t best = 0;
  *which = -1;
  for (int i = 0; i < 32; i++) {
    int64_t d = disp[i];
    if (d >= 0 || pos + d < 0) continue;
    const uint8_t* q = p + 3 * d;
    int64_t len = 0, max = total - pos;
    while (len < max && p[3 * len] == q[3 * len] && p[3 * len + 1] == q[3 * len + 1] && p[3 * len + 2] == q[3 * len + 2])
      len++;
    if (len > best) {
      best = len;
      *which = i;
    }
  }
  return best;
}

}  // namespace

// ---- PNG ----

bool png_read(const std::string& path, Rgba* out, std::string* err) {
  *out = Rgba{};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *err = "cannot open " + path;
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    std::fclose(f);
    *err = "out of memory";
    return false;
  }
  // Declared ahead of setjmp so that a libpng error jump does not leave their scope and skip their
  // destructors.
  std::vector<png_bytep> rows;
  std::vector<uint8_t> raw;
  // libpng reports errors by jumping back here, so this one branch releases the structs and the
  // file for every failure from here on. The caller's width and height are set only after a
  // complete read.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    *err = path + " is not a readable PNG file";
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  int w = int(png_get_image_width(png, info)), h = int(png_get_image_height(png, info));
  int type = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
  // png_error does not return; it lands in the setjmp branch above. The product is taken in 64
  // bits so the check itself cannot overflow.
  if (int64_t(w) * h > gfx::MAX_PICTURE_PIXELS || w > 32767 || h > 32767) png_error(png, "too large");
  bool indexed = type == PNG_COLOR_TYPE_PALETTE;
  if (indexed) {
    // Keep the indices and the palette as the file has them.
    if (depth < 8) png_set_packing(png);
    png_read_update_info(png, info);
    raw.resize(size_t(w) * h);
    rows.resize(size_t(h));
    for (int y = 0; y < h; y++) rows[size_t(y)] = raw.data() + size_t(y) * w;
    png_read_image(png, rows.data());
    png_colorp pal = nullptr;
    int n = 0;
    png_get_PLTE(png, info, &pal, &n);
    png_bytep trans = nullptr;
    int ntrans = 0;
    png_get_tRNS(png, info, &trans, &ntrans, nullptr);
    out->indices = raw;
    // The raw indices and the full palette are kept beside the RGBA pixels so that to_indexed can
    // reuse them unchanged.
    for (int i = 0; i < n; i++) {
      out->palette.push_back(pal[i].red);
      out->palette.push_back(pal[i].green);
      out->palette.push_back(pal[i].blue);
    }
    out->rgba.resize(size_t(w) * h * 4);
    for (size_t i = 0; i < raw.size(); i++) {
      // An index beyond the palette takes colour 0, or black if there is no palette. The tRNS
      // table may be shorter than the palette, and indices past its end are opaque.
      int c = raw[i] < n ? raw[i] : 0;
      out->rgba[4 * i] = n ? pal[c].red : 0;
      out->rgba[4 * i + 1] = n ? pal[c].green : 0;
      out->rgba[4 * i + 2] = n ? pal[c].blue : 0;
      out->rgba[4 * i + 3] = raw[i] < ntrans ? trans[raw[i]] : 255;
    }
  } else {
    // These transforms bring every non-palette type to 8-bit RGBA. The filler adds an alpha of 255
    // only to rows that have no alpha channel, so each row ends up w * 4 bytes long, as the row
    // pointers below assume.
    if (depth == 16) png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    out->rgba.resize(size_t(w) * h * 4);
    rows.resize(size_t(h));
    for (int y = 0; y < h; y++) rows[size_t(y)] = out->rgba.data() + size_t(y) * w * 4;
    png_read_image(png, rows.data());
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  out->width = w;
  out->height = h;
  return true;
}

bool png_write(const std::string& path, const Rgba& img, std::string* err) {
  bool alpha = false;
  // A single pixel that is not fully opaque keeps the alpha channel; otherwise the file is written
  // as plain RGB. Indices and palette are not used here.
  for (size_t i = 3; i < img.rgba.size(); i += 4) if (img.rgba[i] != 255) { alpha = true; break; }
  png_image pi;
  std::memset(&pi, 0, sizeof pi);
  pi.version = PNG_IMAGE_VERSION;
  pi.width = png_uint_32(img.width);
  pi.height = png_uint_32(img.height);
  pi.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgb;
  const void* buf = img.rgba.data();
  if (!alpha) {
    pi.format = PNG_FORMAT_RGB;
    rgb.resize(size_t(img.width) * img.height * 3);
    for (size_t i = 0, n = size_t(img.width) * img.height; i < n; i++) std::memcpy(&rgb[3 * i], &img.rgba[4 * i], 3);
    buf = rgb.data();
  }
  if (!png_image_write_to_file(&pi, path.c_str(), 0, buf, 0, nullptr)) {
    *err = "cannot write " + path + ": " + pi.message;
    return false;
  }
  return true;
}

// ---- ED8 ----

bool to_indexed(const Rgba& img, bool alpha_index, Indexed* out, std::string* err) {
  *out = Indexed{};
  out->width = img.width;
  out->height = img.height;
  size_t n = size_t(img.width) * img.height;
  bool any_clear = false;
  if (alpha_index) {
    // Alpha below 128 counts as clear and anything else as opaque. If alpha_index is false, alpha
    // is ignored altogether.
    for (size_t i = 0; i < n; i++) if (img.rgba[4 * i + 3] < 128) { any_clear = true; break; }
  }
  // A palette PNG without transparency keeps its own palette and indices.
  if (!img.indices.empty() && !any_clear) {
    out->indices = img.indices;
    out->palette = img.palette;
    if (out->palette.size() > 3 * 256) out->palette.resize(3 * 256);
    return true;
  }
  std::map<uint32_t, int> index;
  out->indices.resize(n);
  // Index 0 is reserved for clear pixels. Its key has the top byte set, so no 24-bit colour can
  // collide with it, and real black still gets an index of its own.
  if (any_clear) {
    out->transparent = 0;
    out->palette = {0, 0, 0};
    index[0xFFFFFFFFu] = 0;
  }
  for (size_t i = 0; i < n; i++) {
    const uint8_t* p = &img.rgba[4 * i];
    uint32_t key = (any_clear && p[3] < 128) ? 0xFFFFFFFFu : (uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16));
    auto it = index.find(key);
    if (it == index.end()) {
      // The transparent entry counts towards the 256, leaving 255 colours when it is present. On
      // failure out is left partly filled.
      if (index.size() >= 256) {
        *err = "more than 256 colours" + std::string(any_clear ? " (one index is the transparent one)" : "") +
               ": use EDT for this picture";
        return false;
      }
      it = index.emplace(key, int(index.size())).first;
      out->palette.push_back(p[0]);
      out->palette.push_back(p[1]);
      out->palette.push_back(p[2]);
    }
    out->indices[i] = uint8_t(it->second);
  }
  return true;
}

namespace {

// Median cut over a 5-5-5 histogram: the box holding the most pixels (among
// those with more than one colour) is split along its widest channel at the
// pixel median, until there are 256 boxes. Each palette colour is the mean of
// the pixels in its box.
struct CutBox { std::vector<uint16_t> cells; uint64_t pixels = 0; };

// Channel 0 is red in bits 10 to 14, 1 is green and 2 is blue, matching how median_cut builds the
// cell number.
int cell_channel(uint16_t c, int ch) { return (c >> (10 - 5 * ch)) & 31; }

std::vector<uint8_t> median_cut(const Rgba& img) {
  size_t n = size_t(img.width) * img.height;
  std::vector<uint32_t> count(1 << 15, 0);
  // Full 8-bit sums per cell and channel, so the palette means are exact even though boxes are
  // made of 5-bit cells.
  std::vector<uint64_t> sum(3 << 15, 0);
  for (size_t i = 0; i < n; i++) {
    const uint8_t* p = &img.rgba[4 * i];
    uint32_t c = (uint32_t(p[0] >> 3) << 10) | (uint32_t(p[1] >> 3) << 5) | (p[2] >> 3);
    count[c]++;
    for (int k = 0; k < 3; k++) sum[3 * c + k] += p[k];
  }
  std::vector<CutBox> boxes(1);
  for (uint32_t c = 0; c < (1u << 15); c++)
    if (count[c]) {
      boxes[0].cells.push_back(uint16_t(c));
      boxes[0].pixels += count[c];
    }
  while (boxes.size() < 256) {
    int best = -1;
    for (size_t b = 0; b < boxes.size(); b++)
      if (boxes[b].cells.size() > 1 && (best < 0 || boxes[b].pixels > boxes[size_t(best)].pixels)) best = int(b);
    // Every remaining box holds a single cell, so the palette ends up with fewer than 256 colours.
    if (best < 0) break;
    // This reference dies when push_back reallocates boxes, so the new box is appended only after
    // the last use of it.
    CutBox& box = boxes[size_t(best)];
    int ch = 0, widest = -1;
    for (int k = 0; k < 3; k++) {
      int lo = 31, hi = 0;
      for (uint16_t c : box.cells) {
        lo = std::min(lo, cell_channel(c, k));
        hi = std::max(hi, cell_channel(c, k));
      }
      if (hi - lo > widest) { widest = hi - lo; ch = k; }
    }
    std::sort(box.cells.begin(), box.cells.end(),
              [ch](uint16_t a, uint16_t b) { return cell_channel(a, ch) < cell_channel(b, ch); });
    // Split at the pixel median, keeping at least one cell on each side.
    uint64_t half = 0;
    // Cells move to the lower half while it holds no more than half the pixels. With counts 3, 3,
    // 4 the first cell gives 6 <= 10 and the second 12 > 10, so the split is 3 against 7.
    size_t at = 0;
    while (at + 1 < box.cells.size() && (half + count[box.cells[at]]) * 2 <= box.pixels) half += count[box.cells[at++]];
    // A first cell holding more than half the pixels stops the loop at once; it then forms the
    // lower box alone.
    if (at == 0) half += count[box.cells[at++]];
    CutBox upper;
    upper.cells.assign(box.cells.begin() + ptrdiff_t(at), box.cells.end());
    upper.pixels = box.pixels - half;
    box.cells.resize(at);
    box.pixels = half;
    boxes.push_back(std::move(upper));
  }
  std::vector<uint8_t> palette;
  for (const CutBox& box : boxes)
    for (int k = 0; k < 3; k++) {
      uint64_t s = 0;
      for (uint16_t c : box.cells) s += sum[3 * c + k];
      // Mean rounded to nearest. The divisor is not zero, because boxes are made only from cells
      // that have pixels and each split leaves a cell on both sides.
      palette.push_back(uint8_t((s + box.pixels / 2) / box.pixels));
    }
  return palette;
}

}  // namespace

// A picture that already fits in 256 colours is converted exactly, whatever the method. Alpha is
// ignored in both paths. Otherwise the palette comes from median_cut and pixels are mapped through
// a table over 5-5-5 cells.
void quantise(const Rgba& img, Quantise how, Indexed* out) {
  std::string err;
  if (to_indexed(img, false, out, &err)) return;
  *out = Indexed{};
  out->width = img.width;
  out->height = img.height;
  out->palette = median_cut(img);
  int ncol = int(out->palette.size() / 3);
  // Nearest palette colour for every 5-5-5 cell (its centre).
  std::vector<uint8_t> nearest(1 << 15);
  for (uint32_t c = 0; c < (1u << 15); c++) {
    // The centre of a cell is 8 * n + 4: red 200 falls in cell 25, which is looked up as 204. All
    // colours in a cell therefore share one palette index.
    int v[3] = {int((c >> 10) & 31) * 8 + 4, int((c >> 5) & 31) * 8 + 4, int(c & 31) * 8 + 4};
    int best = 0, best_d = 1 << 30;
    for (int i = 0; i < ncol; i++) {
      int d = 0;
      for (int k = 0; k < 3; k++) {
        int e = v[k] - out->palette[size_t(3 * i + k)];
        d += e * e;
      }
      if (d < best_d) { best_d = d; best = i; }
    }
    nearest[c] = uint8_t(best);
  }
  auto index_of = [&](int r, int g, int b) { return nearest[(uint32_t(r >> 3) << 10) | (uint32_t(g >> 3) << 5) | uint32_t(b >> 3)]; };
  int w = img.width, h = img.height;
  out->indices.resize(size_t(w) * h);
  if (how == Quantise::Flat) {
    for (size_t i = 0; i < out->indices.size(); i++) {
      const uint8_t* p = &img.rgba[4 * i];
      out->indices[i] = index_of(p[0], p[1], p[2]);
    }
    return;
  }
  // Floyd-Steinberg: errors in 1/16 units carried to the right and to the next row.
  std::vector<int> err_row(size_t(w + 2) * 3, 0), err_next(size_t(w + 2) * 3, 0);
  for (int y = 0; y < h; y++) {
    std::fill(err_next.begin(), err_next.end(), 0);
    for (int x = 0; x < w; x++) {
      const uint8_t* p = &img.rgba[(size_t(y) * w + x) * 4];
      int v[3];
      // Clamping keeps the value a valid argument for index_of, which shifts it into a table
      // position.
      for (int k = 0; k < 3; k++) v[k] = std::clamp(p[k] + (err_row[size_t(x + 1) * 3 + k] + 8) / 16, 0, 255);
      uint8_t idx = index_of(v[0], v[1], v[2]);
      out->indices[size_t(y) * w + x] = idx;
      for (int k = 0; k < 3; k++) {
        // The error is measured from the clamped value. The weights 7, 3, 5 and 1 add up to 16, so
        // the whole error is passed on; shares that fall into the spare columns are lost.
        int e = v[k] - out->palette[size_t(3 * idx + k)];
        err_row[size_t(x + 2) * 3 + k] += 7 * e;
        err_next[size_t(x) * 3 + k] += 3 * e;
        err_next[size_t(x + 1) * 3 + k] += 5 * e;
        err_next[size_t(x + 2) * 3 + k] += e;
      }
    }
    // The errors collected for the row below become the current ones, and the old buffer is
    // cleared at the top of the loop.
    std::swap(err_row, err_next);
  }
}

// Splits the input into independent containers of at most 16384 bytes, well under the 16-bit size
// limit. Matches do not reach back across a boundary, and each container picks its own escape
// byte. Empty input gives empty output.
std::vector<uint8_t> cx_pack(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  const size_t chunk = 16384;
  for (size_t off = 0; off < size; off += chunk) cx_one(data + off, size - off < chunk ? size - off : chunk, &out);
  return out;
}

std::vector<uint8_t> ed8_encode(const Indexed& img, Ed8Coding coding) {
  int n = int(img.palette.size() / 3);
  std::vector<uint8_t> packed = coding == Ed8Coding::BitStream
                                    ? ed8_bitstream(img.indices.data(), img.width, img.height)
                                    : cx_pack(img.indices.data(), img.indices.size());
  // A transparent index adds four bytes between the palette and the pixel data: the index, then
  // three zeros. The flag at 12 and the size at 20 must agree with this.
  size_t e = img.transparent >= 0 ? 4 : 0;
  std::vector<uint8_t> f(gfx::ED8_HEADER_SIZE + 3 * size_t(n) + e);
  std::memcpy(f.data(), gfx::ED8_MAGIC, 10);
  put16(f, 10, coding == Ed8Coding::BitStream ? gfx::ED8_CODING_BITSTREAM : 1);
  put16(f, 12, img.transparent >= 0 ? 1 : 0);
  put16(f, 14, uint32_t(img.width));
  put16(f, 16, uint32_t(img.height));
  put16(f, 18, uint32_t(n));
  put16(f, 20, uint32_t(e));
  // Size of the coded pixels alone, without palette or transparency bytes.
  put32(f, 22, uint32_t(packed.size()));
  for (int i = 0; i < n; i++) {
    // Stored blue, green, red.
    f[gfx::ED8_HEADER_SIZE + 3 * i] = img.palette[3 * i + 2];
    f[gfx::ED8_HEADER_SIZE + 3 * i + 1] = img.palette[3 * i + 1];
    f[gfx::ED8_HEADER_SIZE + 3 * i + 2] = img.palette[3 * i];
  }
  if (e) f[gfx::ED8_HEADER_SIZE + 3 * n] = uint8_t(img.transparent);
  size_t at = f.size();
  f.resize(at + packed.size());
  if (!packed.empty()) std::memcpy(f.data() + at, packed.data(), packed.size());
  return f;
}

std::vector<uint8_t> multiply_encode(const Rgba& img) {
  Indexed m;
  m.width = img.width;
  m.height = img.height;
  size_t n = size_t(img.width) * img.height;
  m.indices.resize(n);
  // Only alpha is kept; the colours are dropped. Alpha 255 becomes index 0, which is black in the
  // grey ramp below, and alpha 0 becomes 255, which is white.
  for (size_t i = 0; i < n; i++) m.indices[i] = uint8_t(255 - img.rgba[4 * i + 3]);
  for (int i = 0; i < 256; i++) {
    m.palette.push_back(uint8_t(i));
    m.palette.push_back(uint8_t(i));
    m.palette.push_back(uint8_t(i));
  }
  return ed8_encode(m);
}

// ---- EDT ----

std::vector<uint8_t> edt_encode(const uint8_t* px, int w, int h, const uint8_t* extra, size_t extra_size) {
  // Two streams are built side by side: flags, copies and predictions go into bw, raw literal
  // colours into lits. Prefixes are 0 for a literal, 10 for a copy, 110 for prediction from the
  // previous pixel and 111 for one from a numbered reference.
  BitWriter bw;
  std::vector<uint8_t> lits;
  int64_t total = int64_t(w) * h;
  int64_t disp[32];
  // Indices 0 to 27 cover the four rows above, dx from -3 to 3: index 0 is (-3, -4) and 27 is (3,
  // -1). Indices 28 to 31 are the 4, 3, 2 and 1 pixels just before. longest_copy skips any that do
  // not point backwards in a narrow picture.
  for (int i = 0; i < 28; i++) disp[i] = (i % 7 - 3) + int64_t(i / 7 - 4) * w;
  for (int i = 28; i < 32; i++) disp[i] = i - 32;
  // The first pixel has nothing to refer to, so it is stored as a literal with no flag bit. This
  // needs at least one pixel.
  lits.insert(lits.end(), px, px + 3);
  for (int64_t pos = 1; pos < total;) {
    const uint8_t* p = px + 3 * pos;
    // Longest copy among the 32 displacements.
    int best_i = -1;
    int64_t best_len = longest_copy(px, pos, total, disp, &best_i);
    // Lazy choice: when the copy from the next pixel is clearly longer, this
    // pixel goes alone (fewer, longer copies compress and decode better).
    if (best_len >= 2 && pos + 1 < total) {
      int next_i;
      // With a copy of 3 here and one of 5 from the next pixel, 5 > 4 holds and the length drops
      // to 1. best_i stays usable, since its first pixel still matches.
      if (longest_copy(px, pos + 1, total, disp, &next_i) > best_len + 1) best_len = best_len > 1 ? 1 : best_len;
    }
    if (best_len >= 2) {
      bw.put_bit(1);
      bw.put_bit(0);
      bw.put_bits(uint32_t(best_i), 5);
      bw.put_gamma(uint32_t(best_len - 1));
      pos += best_len;
      continue;
    }
    // One pixel: the cheapest of a one-pixel copy, a prediction and a literal.
    int best_bits = 25;   // literal: 1 bit + 24 in the literal stream
    int how = 0;          // 0 literal, 1 copy, 2 previous, 3+r reference r
    if (best_len == 1) {
      // A one-pixel copy costs 2 prefix bits, 5 index bits and 1 gamma bit.
      best_bits = 8;
      how = 1;
    }
    int b = predict_bits(p, p - 3);
    // Three prefix bits plus 3 to 9 for the deltas. An exact match away from the extremes totals
    // 6, which beats the one-pixel copy at 8.
    if (b >= 0 && b + 3 < best_bits) {
      best_bits = b + 3;
      how = 2;
    }
    int x = int(pos % w);
    for (int r = 0; r < 4; r++) {
      int64_t q = pos + kEdtRef[r][0] + int64_t(kEdtRef[r][1]) * w;
      (void)x;
      if (q < 0) continue;
      int rb = predict_bits(p, px + 3 * q);
      // Two more bits than the previous-pixel form, for the reference number. The comparison is
      // strict, so on a tie the earlier choice stays.
      if (rb >= 0 && rb + 5 < best_bits) {
        best_bits = rb + 5;
        how = 3 + r;
      }
    }
    if (how == 0) {
      bw.put_bit(0);
      lits.insert(lits.end(), p, p + 3);
    } else if (how == 1) {
      bw.put_bit(1);
      bw.put_bit(0);
      bw.put_bits(uint32_t(best_i), 5);
      bw.put_gamma(0);
    } else if (how == 2) {
      bw.put_bit(1);
      bw.put_bit(1);
      bw.put_bit(0);
      put_predicted(bw, p, p - 3);
    } else {
      int r = how - 3;
      bw.put_bit(1);
      bw.put_bit(1);
      bw.put_bit(1);
      bw.put_bits(uint32_t(r), 2);
      put_predicted(bw, p, px + 3 * (pos + kEdtRef[r][0] + int64_t(kEdtRef[r][1]) * w));
    }
    pos++;
  }
  std::vector<uint8_t> bits = bw.finish();
  // Zero-filled, so header bytes not set below stay 0. The order is header, extra, bit stream,
  // literals, and the three sizes in the header let a reader find each part.
  std::vector<uint8_t> f(gfx::EDT_HEADER_SIZE + extra_size + bits.size() + lits.size(), 0);
  std::memcpy(f.data(), gfx::EDT_MAGIC, 10);
  put16(f, 14, uint32_t(w));
  put16(f, 16, uint32_t(h));
  put32(f, 22, uint32_t(extra_size));
  put32(f, 26, uint32_t(bits.size()));
  put32(f, 30, uint32_t(lits.size()));
  uint8_t* o = f.data() + gfx::EDT_HEADER_SIZE;
  if (extra_size) std::memcpy(o, extra, extra_size);
  o += extra_size;
  if (!bits.empty()) std::memcpy(o, bits.data(), bits.size());
  o += bits.size();
  std::memcpy(o, lits.data(), lits.size());
  return f;
}

std::vector<uint8_t> edt_diff_encode(const uint8_t* px, const uint8_t* base, int w, int h,
                                     const std::string& base_name, std::string* err) {
  size_t n = size_t(w) * h;
  if (base_name.size() >= 64) {
    *err = "base name longer than 63 bytes";
    return {};
  }
  // The key colour must not occur among the changed pixels.
  std::vector<uint8_t> used(1 << 21, 0);
  for (size_t i = 0; i < n; i++) {
    const uint8_t* p = px + 3 * i;
    if (std::memcmp(p, base + 3 * i, 3) == 0) continue;
    uint32_t c = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    used[c >> 3] |= uint8_t(1 << (c & 7));
  }
  // The search starts here and counts upwards, wrapping after 0xFFFFFF. If this colour is taken,
  // 0xFF0100 is tried next.
  uint32_t key = 0xFF00FF;
  while (used[key >> 3] & (1 << (key & 7))) key = (key + 1) & 0xFFFFFF;
  std::vector<uint8_t> diff(px, px + 3 * n);
  for (size_t i = 0; i < n; i++) {
    if (std::memcmp(px + 3 * i, base + 3 * i, 3) == 0) {
      // The key's low byte goes first, in the same order as the colours were packed into used, so
      // it compares equal to a pixel read that way.
      diff[3 * i] = uint8_t(key);
      diff[3 * i + 1] = uint8_t(key >> 8);
      diff[3 * i + 2] = uint8_t(key >> 16);
    }
  }
  std::vector<uint8_t> extra(gfx::EDT_DIFF_EXTRA, 0);
  std::memcpy(extra.data(), gfx::EDT_DIFF_TAG, 10);
  // The extra block is the 10-byte tag, the key in 4 bytes, then the base name from offset 14.
  // Bytes after the name stay zero.
  put32(extra, 10, key);
  std::memcpy(extra.data() + 14, base_name.data(), base_name.size());
  return edt_encode(diff.data(), w, h, extra.data(), extra.size());
}

// Swaps red and blue and drops alpha, giving tightly packed rows of three bytes per pixel.
std::vector<uint8_t> rgba_to_bgr(const Rgba& img) {
  size_t n = size_t(img.width) * img.height;
  std::vector<uint8_t> out(3 * n);
  for (size_t i = 0; i < n; i++) {
    out[3 * i] = img.rgba[4 * i + 2];
    out[3 * i + 1] = img.rgba[4 * i + 1];
    out[3 * i + 2] = img.rgba[4 * i];
  }
  return out;
}

Rgba decoded_to_rgba(const gfx::DecodedImage& img) {
  Rgba out;
  out.width = img.width;
  out.height = img.height;
  out.rgba.assign(size_t(img.width) * img.height * 4, 0);
  for (int y = 0; y < img.height; y++) {
    // Rows are stride bytes apart, which may be more than the pixel data needs, so each row start
    // is computed from stride and not from the width.
    const uint8_t* row = img.pixels.data() + size_t(y) * img.stride;
    for (int x = 0; x < img.width; x++) {
      uint8_t* d = &out.rgba[(size_t(y) * img.width + x) * 4];
      // valid counts pixels in row order; those beyond it keep the zeros from assign.
      if (int64_t(y) * img.width + x >= img.valid) continue;   // not decoded: transparent
      if (img.is_8bit) {
        int i = row[x];
        // Palette entries take four bytes, in blue, green, red order; the fourth is not used.
        const uint8_t* e = img.palette + 4 * i;
        d[0] = e[2];
        d[1] = e[1];
        d[2] = e[0];
        d[3] = (i == img.transparent) ? 0 : 255;
      } else {
        d[0] = row[3 * x + 2];
        d[1] = row[3 * x + 1];
        d[2] = row[3 * x];
        d[3] = 255;
      }
    }
  }
  return out;
}

std::vector<uint8_t> jpeg_encode(const Rgba& img, JpegOptions o) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // The library allocates the output buffer and updates buf and size. It belongs to this function,
  // which must release it with free.
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = JDIMENSION(img.width);
  c.image_height = JDIMENSION(img.height);
  c.input_components = o.grey ? 1 : 3;
  c.in_color_space = o.grey ? JCS_GRAYSCALE : JCS_RGB;
  // Defaults depend on in_color_space, so that is set first. Quality and progression come
  // afterwards, because the defaults would overwrite them.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, o.quality, TRUE);
  if (o.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(img.width) * 3);
  while (c.next_scanline < c.image_height) {
    const uint8_t* s = &img.rgba[size_t(c.next_scanline) * img.width * 4];
    for (int x = 0; x < img.width; x++) {
      // Grey output takes the green channel as it is, with no weighting of the three, so it suits
      // pictures whose channels are equal. Only the first third of row is used then.
      if (o.grey) row[size_t(x)] = s[4 * x + 1];
      else std::memcpy(&row[size_t(x) * 3], s + 4 * x, 3);
    }
    JSAMPROW rp = row.data();
    // This call advances next_scanline, which is what ends the loop.
    jpeg_write_scanlines(&c, &rp, 1);
  }
  jpeg_finish_compress(&c);
  // Copied only after jpeg_finish_compress, which writes out the remaining data and sets the final
  // size.
  std::vector<uint8_t> out(buf, buf + size);
  jpeg_destroy_compress(&c);
  std::free(buf);
  return out;
}

}  // namespace imgenc
