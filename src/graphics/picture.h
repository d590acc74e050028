// Picture files: name resolution (JPG_PRIORITY), the header and name caches,
// drawing a picture into the drawing target (with its companion multiply file
// when it has one), and the picture opcodes and built-ins (pic_load, sal_load,
// image_len_x/y, image_has_antidata, image_is_truecolor).
//
// The decoders themselves (ed8, edt, jpeg modules) are pure functions from the
// bytes of a file to a DecodedImage in the engine's buffer layout: top-down,
// rows padded to 4 bytes, BGR 24-bit or 8-bit indices with a 256-entry BGR0
// palette. A damaged stream never reads or writes out of bounds: the image is
// valid as far as 'valid' says, and 'error' tells why it stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gfx {

// Largest picture the decoders accept (pixels); a header asking for more is refused.
constexpr int64_t MAX_PICTURE_PIXELS = int64_t(1) << 26;

enum class PicType { None, Ed8, Edt, Jpeg };

struct DecodedImage {
  int width = 0, height = 0;
  int is_8bit = 0;
  int stride = 0;                 // bytes per row, a multiple of 4
  std::vector<uint8_t> pixels;    // height * stride bytes, padding 0
  uint8_t palette[1024] = {};     // 8-bit: 256 entries blue, green, red, 0
  int transparent = -1;           // ED8: palette index that is not drawn, or -1
  bool drawable = true;           // ED8 with transparency mode >= 2: false (the palette still applies)
  int64_t valid = 0;              // pixels decoded, in row order (width * height when complete)
  std::string error;              // why decoding stopped early or failed (empty when complete)
};

// What a header says, without decoding.
struct PictureInfo {
  PicType type = PicType::None;
  int width = 0, height = 0;
  int is_8bit = 0;
  int ed8_mode = 0;               // ED8 transparency mode
  int transparent = -1;           // ED8 transparent index (mode 1 and extra length 4), else -1
  int extra_length = 0;           // ED8 extra length (4 when a transparent index is stored)
  bool is_diff = false;           // EDT_DIFF
  uint32_t diff_key = 0;          // EDT_DIFF: pixel bytes 0, 1, 2 in bits 0-7, 8-15, 16-23
  std::string diff_base;          // EDT_DIFF: base name part (Shift-JIS)
};

// ---- Decoders (ed8.cpp, edt.cpp, jpeg.cpp) ----
// Header checks: false (with *why) when the bytes are not a usable picture of that kind.
bool ed8_probe(const uint8_t* data, size_t size, PictureInfo* info, std::string* why = nullptr);
bool edt_probe(const uint8_t* data, size_t size, PictureInfo* info, std::string* why = nullptr);
bool jpeg_probe(const uint8_t* data, size_t size, PictureInfo* info, std::string* why = nullptr);
// Decodes a whole picture. false when nothing at all can be drawn; true with
// out->valid < width * height when the stream ends early or is damaged.
bool ed8_decode(const uint8_t* data, size_t size, DecodedImage* out);
bool edt_decode(const uint8_t* data, size_t size, DecodedImage* out);   // EDT_DIFF too: the diff pixels alone
// max_rows: decoding stops after that many rows (rows below the target are never decoded).
bool jpeg_decode(const uint8_t* data, size_t size, DecodedImage* out, int max_rows = 1 << 30);
// Overlays an EDT_DIFF's decoded pixels on its base (same size, 24-bit):
// diff pixels equal to the key colour keep the base pixel.
bool edt_apply_diff(DecodedImage* base, const DecodedImage& diff, uint32_t key);
// Empties an image but keeps its pixel memory for the next decode.
void picture_reset_image(DecodedImage* img);
// Decoder by contents (magic): ED8, EDT or JPEG.
PicType picture_detect(const uint8_t* data, size_t size);
bool picture_decode(const uint8_t* data, size_t size, DecodedImage* out);

// ---- Loader (picture.cpp) ----
// Script name -> file name: explicit name, then JPG/EDT/ED8 as JPG_PRIORITY
// says. A name with no file asks the retry prompt; Cancel ends the program.
std::string resolve_image_name(const char* name_sjis);
// Type query: true colour (EDT, JPEG) or 8-bit (ED8); ignores an explicit extension.
bool image_is_truecolour(const char* name_sjis);
// Size from the resolved file's header (cached); 0 when it cannot be read.
int image_width(const char* name_sjis);
int image_height(const char* name_sjis);
// Size and depth of a picture (page_create_file); false when the file cannot
// be read. truecolour: EDT or JPEG (a 24-bit page), else ED8 (8-bit).
bool picture_size(const char* name_sjis, int* width, int* height, bool* truecolour);
// 1 when the name with the extension EDT, ED8 or JPG (in this order) is found
// by the file layer (built-in image_exists).
int32_t image_exists(const char* name_sjis);
// The companion multiply file of a name ("" when none).
std::string companion_name(const char* name_sjis);
// Draws a resolved picture into the drawing target at (x, y) (update lock held,
// change reported to the sprite layer).
void draw_image(const char* name_sjis, int x, int y);
// pic_load / sal_load without the operand fetch; false when the page does not exist.
bool pic_load(int page, const char* name_sjis, int x, int y);
bool sal_load(int page, const char* name_sjis, int x, int y);
// Draws decoded pixels into the drawing target at (x, y), clipped. A 24-bit
// image goes only to a 24-bit target; an 8-bit image into an 8-bit target
// copies indices and takes over the palette.
void draw_decoded(const DecodedImage& img, int x, int y, uint32_t skip_key = 0xFFFFFFFFu);

// Forgets the name and header caches (tests start fresh).
void picture_reset();
// Binds pic_load, sal_load and the image built-ins.
void picture_register_opcodes();

}  // namespace gfx
