// SDL_ttf peer of the text benchmark; see sdl_ttf.h.
#include "sdl_ttf.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

namespace ttf_peer {

namespace {

// Both are set by open() and released by close(); drawing uses them unchecked, so a successful
// open() has to come first.
TTF_Font* g_font = nullptr;
SDL_Surface* g_dst = nullptr;

// The narrowing to a byte drops the higher channels: 0x204080 gives 0x20, 0x40 and 0x80, at full
// opacity.
SDL_Color colour_of(uint32_t rgb) { return SDL_Color{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255}; }

void blit_text(const char* utf8, int x, int y, bool blended, uint32_t rgb) {
  SDL_Surface* s = blended ? TTF_RenderUTF8_Blended(g_font, utf8, colour_of(rgb))
                           : TTF_RenderUTF8_Solid(g_font, utf8, colour_of(rgb));
  // Without a rendered surface this text is skipped, and the caller is not told.
  if (!s) return;
  // Only x and y place the blit; SDL ignores the zero width and height here.
  SDL_Rect at{x, y, 0, 0};
  SDL_BlitSurface(s, nullptr, g_dst, &at);
  SDL_FreeSurface(s);
}

}  // namespace

bool open(const std::string& font_path, int pixel_size, int width, int height, std::string* error) {
  if (TTF_WasInit() == 0 && TTF_Init() != 0) {
    *error = TTF_GetError();
    return false;
  }
  g_font = TTF_OpenFont(font_path.c_str(), pixel_size);
  if (!g_font) {
    *error = TTF_GetError();
    return false;
  }
  // The engine's own layout: blue, green, red bytes per pixel.
  g_dst = SDL_CreateRGBSurfaceWithFormat(0, width, height, 24, SDL_PIXELFORMAT_BGR24);
  if (!g_dst) {
    *error = SDL_GetError();
    return false;
  }
  SDL_FillRect(g_dst, nullptr, SDL_MapRGB(g_dst->format, 32, 64, 128));
  return true;
}

void draw_line(const char* utf8, int x, int y, bool blended, uint32_t colour, uint32_t shadow, int sdx, int sdy) {
  // The shadow goes first so that the text covers it where they overlap.
  blit_text(utf8, x + sdx, y + sdy, blended, shadow);
  blit_text(utf8, x, y, blended, colour);
}

void close() {
  // The font has to be closed before TTF_Quit() shuts the library down.
  if (g_font) TTF_CloseFont(g_font);
  if (g_dst) SDL_FreeSurface(g_dst);
  g_font = nullptr;
  g_dst = nullptr;
  TTF_Quit();
}

}  // namespace ttf_peer
