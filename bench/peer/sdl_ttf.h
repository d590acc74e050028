// SDL_ttf as the text benchmark's peer: one line of UTF-8 text rendered with
// a shadow into a 24-bit 640x480 surface, the way a program on SDL_ttf draws
// text (a rendered surface per colour, blitted). Kept apart so the benchmark
// itself needs no SDL header.
#pragma once

#include <cstdint>
#include <string>

namespace ttf_peer {

// Opens the font file at a pixel size (SDL_ttf sizes at 72 dpi: points are
// pixels) and makes the destination surface. False with *error when SDL_ttf fails.
bool open(const std::string& font_path, int pixel_size, int width, int height, std::string* error);
// Shadow at (x + sdx, y + sdy) in the shadow colour, then the text at (x, y);
// colours 0xRRGGBB. blended: anti-aliased (alpha blended), else SDL_ttf's solid mode.
void draw_line(const char* utf8, int x, int y, bool blended, uint32_t colour, uint32_t shadow, int sdx, int sdy);
void close();

}  // namespace ttf_peer
