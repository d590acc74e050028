// JPEG decoding with libjpeg; errors longjmp back here and end the picture.
#include "graphics/jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "platform/log.h"

namespace gfx {

namespace {

// Joins libjpeg's error manager to a jump target and a text buffer. Because mgr is the first
// member, the error manager pointer libjpeg holds in cinfo->err can be cast back to the whole
// struct in on_error_exit.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

void on_error_exit(j_common_ptr cinfo) {
  JpegError* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->text);
  // libjpeg requires error_exit not to return, so control goes to the setjmp of the running
  // jpeg_probe or jpeg_decode, with the message already formatted into text.
  std::longjmp(err->jump, 1);
}

// Warnings (corrupt data the library recovers from) go to the gfx log, not stderr.
void on_output_message(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  MORLIN_LOG(plat::LOG_GFX, "jpeg: %s", text);
}

// Must run before jpeg_create_decompress, which can itself raise an error and keeps the err
// pointer it finds in cinfo.
void init_error(jpeg_decompress_struct* cinfo, JpegError* err) {
  cinfo->err = jpeg_std_error(&err->mgr);
  err->mgr.error_exit = on_error_exit;
  err->mgr.output_message = on_output_message;
  err->text[0] = 0;
}

}  // namespace

// Fills info only after the header was read, so on failure it keeps its default values. No pixels
// are decoded.
bool jpeg_probe(const uint8_t* data, size_t size, PictureInfo* info, std::string* why) {
  *info = PictureInfo{};
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
    if (why) *why = "not a JPEG file";
    return false;
  }
  jpeg_decompress_struct cinfo;
  JpegError err;
  init_error(&cinfo, &err);
  if (setjmp(err.jump)) {
    if (why) *why = err.text;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  info->type = PicType::Jpeg;
  info->width = int(cinfo.image_width);
  info->height = int(cinfo.image_height);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool jpeg_decode(const uint8_t* data, size_t size, DecodedImage* out, int max_rows) {
  picture_reset_image(out);
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
    out->error = "not a JPEG file";
    return false;
  }
  jpeg_decompress_struct cinfo;
  JpegError err;
  init_error(&cinfo, &err);
  // Nothing with a destructor is created between setjmp and the last library call.
  std::vector<uint8_t> cmyk_row;
  if (setjmp(err.jump)) {
    out->error = err.text;
    // Rows read before the error stay valid.
    bool any = out->stride > 0;
    // A non-zero stride means the pixel buffer was already sized. An error at scanline 40 of a
    // picture 100 wide gives valid = 4000, and the rest is zeroed; an earlier error fails the
    // whole decode.
    if (any) {
      out->valid = int64_t(cinfo.output_scanline) * out->width;
      size_t done = size_t(cinfo.output_scanline) * out->stride;
      std::memset(out->pixels.data() + done, 0, out->pixels.size() - done);
    }
    jpeg_destroy_decompress(&cinfo);
    return any;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  // libjpeg converts YCCK to CMYK but neither of them to BGR, so these pictures are read as CMYK
  // and converted row by row below.
  bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  // Checked on the header's size, widened to 64 bits, before any pixel memory is allocated.
  if (int64_t(cinfo.image_width) * cinfo.image_height > MAX_PICTURE_PIXELS) {
    out->error = "JPEG too large";
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_start_decompress(&cinfo);
  int w = int(cinfo.output_width), h = int(cinfo.output_height);
  if (cmyk) cmyk_row.resize(size_t(w) * 4);
  out->width = w;
  out->height = h;
  out->is_8bit = 0;
  // Rounds the row up to a multiple of 4 bytes: a width of 5 needs 15 bytes and gets 16.
  out->stride = (3 * w + 3) & ~3;
  // Rows are cleared as they come (padding) or after decoding (rows not read).
  out->pixels.resize(size_t(out->stride) * h);
  int rows = h < max_rows ? h : (max_rows < 0 ? 0 : max_rows);
  while (int(cinfo.output_scanline) < rows) {
    uint8_t* row = out->pixels.data() + size_t(cinfo.output_scanline) * out->stride;
    if (cmyk) {
      JSAMPROW rp = cmyk_row.data();
      jpeg_read_scanlines(&cinfo, &rp, 1);
      // Adobe files store CMYK inverted: each channel times K gives the colour.
      for (int x = 0; x < w; x++) {
        const uint8_t* s = &cmyk_row[size_t(x) * 4];
        // With s[2] = 200 and s[3] = 128, blue becomes 25600 / 255 = 100.
        row[3 * x] = uint8_t(s[2] * s[3] / 255);
        row[3 * x + 1] = uint8_t(s[1] * s[3] / 255);
        row[3 * x + 2] = uint8_t(s[0] * s[3] / 255);
      }
    } else {
      JSAMPROW rp = row;
      jpeg_read_scanlines(&cinfo, &rp, 1);
    }
    std::memset(row + 3 * w, 0, size_t(out->stride - 3 * w));
  }
  std::memset(out->pixels.data() + size_t(rows) * out->stride, 0, size_t(h - rows) * out->stride);
  out->valid = int64_t(rows) * w;
  // jpeg_finish_decompress raises an error when scanlines are left unread, so a decode cut short
  // by max_rows is aborted instead.
  if (rows == h) jpeg_finish_decompress(&cinfo);
  else jpeg_abort_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace gfx
