// Pages and video buffers: the video buffer table (128 surfaces), the page
// table (123 numbered pages on top of them), the default palette, the drawing
// target with its 4-entry lookup cache, palette matching, and the page
// management opcodes (0x15xx) with the page built-ins.
//
// Every buffer is top-down with rows padded to 4 bytes: 24-bit pixels are
// blue, green, red; 8-bit pixels index a 256-entry palette of blue, green,
// red, 0 kept right behind the 40-byte bitmap header. Kernels, decoders and
// the presentation all work on that memory directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace gfx {

constexpr int MAX_VIDEO_BUFFER = 128;
constexpr int MAX_PAGE = 123;
constexpr int32_t VB_FREE_ID = int32_t(0x80000000u);

// Special ids.
constexpr int PAGE_SCREEN = 0;        // the displayed page
constexpr int PAGE_TRANSITION = 1;    // next screen for transitions
constexpr int PAGE_MESSAGE = 10;
constexpr int PAGE_BACKGROUND = 11;   // restored under sprites; has an origin
constexpr int PAGE_TEMPORARY_FIRST = 1000;  // released in bulk by the engine reset
constexpr int32_t VB_TEMP_PICTURE = 0x7F000001;   // picture drawn with a companion multiply file
constexpr int32_t VB_TEMP_MULTIPLY = 0x7F000002;  // the companion itself
constexpr int32_t VB_TEMP_BASE = 0x1000000;       // temporary buffers without a page

// Colour values: bits 0-7 red, 8-15 green, 16-23 blue; 0x01000000 + index is
// a palette colour; -1 means none.
constexpr int32_t COLOUR_NONE = -1;
inline int32_t colour_rgb(int r, int g, int b) { return ((b & 0xFF) << 16) | ((g & 0xFF) << 8) | (r & 0xFF); }
// The palette colour value of an index (built-in palette_color).
int32_t palette_color(int32_t index);
inline bool colour_is_palette(int32_t c) { return ((uint32_t(c) >> 24) & 0xFF) == 1; }

// A rectangle in pixels (x, y, w, h).
struct GRect { int x = 0, y = 0, w = 0, h = 0; };

// One surface (fields in the engine's record order).
struct VideoBuffer {
  int32_t id;           // owner's number; VB_FREE_ID marks a free slot
  int is_display;       // 1 while this is the display buffer
  int is_target;        // 1 while this is the drawing target
  int is_8bit;          // 1 = indexed, 0 = 24-bit
  int width;
  int height;           // always positive (rows are top-down)
  int stride;           // bytes per row, a multiple of 4
  uint8_t* header;      // BITMAPINFO: 40-byte header (+1024-byte palette for 8-bit)
  uint8_t* pixels;      // height * stride bytes
  uint8_t* palette;     // header + 40 for 8-bit buffers, null for 24-bit
  int palette_changed;  // set on creation and on every palette write; the text renderer clears it
  uint32_t bitmap;      // handle of the surface that owns the pixels (0 = none)
};

// One page (fields in the engine's record order).
struct Page {
  int number;           // -1 marks a free slot
  int is_8bit;
  int origin_x, origin_y;   // read offset as background page (page 11 only)
  int has_attributes;   // any of transparent / half_key / multiply_page set
  int transparent;      // transparent colour (8-bit pages) or -1
  int half_key;         // half-transparency key colour or -1
  int half_tint;        // colour mixed in where the key occurs
  int half_percent;     // share of the destination kept there (0-100)
  int multiply_page;    // number of the page's multiply page ("AntiPage") or -1
};

inline int stride_for(int width, bool is_8bit) { return is_8bit ? ((width + 3) & ~3) : ((3 * width + 3) & ~3); }
inline uint8_t* vb_row(const VideoBuffer* vb, int y) { return vb->pixels + std::ptrdiff_t(y) * vb->stride; }

// A page and its video buffer, looked up once for a whole operation (both
// nullptr when there is no such page; vb nullptr when it has no buffer).
struct PageRef {
  Page* page = nullptr;
  VideoBuffer* vb = nullptr;
  explicit operator bool() const { return page != nullptr; }
};

// ---- Video buffers ----
// Releases any buffer with this id, then fills the first free slot; a full
// table shows "CreateVideoBuffer : MAX_VIDEO_BUFFER足りん！" and ends the program.
int32_t create_video_buffer(int width, int height, int32_t id, int is_8bit);
void release_video_buffer(int32_t id);
void release_all_video_buffers();
VideoBuffer* find_video_buffer(int32_t id);   // cached; nullptr when none
// The buffer slots themselves (tests and the capture code walk them).
VideoBuffer* video_buffer_slot(int index);

// ---- Drawing target ----
int select_target(int32_t id);                // 0, or 1 when no buffer has the id (unchanged)
VideoBuffer* target_buffer();                 // nullptr when no target
int32_t target_id();                          // VB_FREE_ID when no target
void clear_target();

// ---- Pages ----
Page* find_page(int number);                  // nullptr when none
VideoBuffer* page_buffer(int number);         // the page's video buffer, nullptr when none
PageRef page_ref(int number);
// CreateVIDPAGE: re-creating a number replaces the page; not selected as target.
// Returns false when the page table is full (reported as a script error).
bool create_page(int number, int width, int height, int truecolour);
void release_page(int number);
void refresh_page_attributes(Page* page);
// Releases every page numbered 1000 or higher (engine reset).
void page_release_temporary();
// Fills a whole page with a colour value (nearest palette entry on 8-bit pages)
// and reports the change.
void page_fill(int page, int32_t colour);

// ---- Palettes ----
// Nearest entry of a 1024-byte BGR0 palette to a colour value (palette colours
// give their index). Caches the last answer.
int nearest_palette_index(const uint8_t* palette, int32_t colour);
void write_default_palette(uint8_t* palette);
// Colour value of a palette entry (bits 0-7 red, 8-15 green, 16-23 blue).
inline int32_t palette_entry_colour(const uint8_t* palette, int index) {
  const uint8_t* e = palette + 4 * index;
  return colour_rgb(e[2], e[1], e[0]);
}

// ---- The page opcodes and built-ins with their script errors ----
void page_create(int page, int width, int height, int truecolour);
void page_release(int page);                  // 0: error; 1-9: never released
void page_set_transparencyi(int page, int colour);
void page_set_halftransparencyi(int page, int key, int tint, int percent);
void page_set_antidata(int page, int multiply_page);
void page_create_file(int page, const char* name_sjis);
void page_create_file_contrast(int page, const char* name_sjis, int contrast);
int page_len_x(int page);
int page_len_y(int page);
int page_check(int page);                     // 0 none, 1 24-bit, 2 8-bit
int page_free_number();                       // pages n .. n+15 all free
// The 256-entry contrast curve of page_create_file_contrast.
void page_contrast_table(int contrast, uint8_t table[256]);

// ---- Start-up, reset and opcodes ----
// Resets both tables, creates pages 0 and 1 at the screen size, sets the display
// scroll offset to (0, 0) and selects page 0 as drawing target and display.
void page_system_init();
// Frees everything and forgets all state (tests start fresh with this).
void page_reset();
// Binds the page opcodes and built-ins.
void page_register_opcodes();

// A frame description of a buffer for the platform's present / screenshot.
plat::Frame buffer_frame(const VideoBuffer* vb);

}  // namespace gfx
