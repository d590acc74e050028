// Inside the SDL backend: what its other files (the ImGui overlay and the
// dialogs drawn with it) use of the window and the renderer. Implemented by
// sdl_backend.cpp.
#pragma once

#include <SDL.h>

namespace plat {

SDL_Window* sdl_window();
SDL_Renderer* sdl_renderer();             // null when the window surface is drawn directly
SDL_Surface* sdl_window_surface();        // that surface (null with a renderer)
// The game picture: its size in game pixels, its place in the renderer's
// output (pixels) and the scale from one to the other.
void sdl_game_size(int* w, int* h);
SDL_Rect sdl_picture_rect(double* factor);
// Output pixels per window coordinate (above 1 on high-density displays).
double sdl_output_ratio();
// Draws the window now: the game picture, the overlay, present.
void sdl_redraw();
// Puts the engine's cursor shape and visibility back.
void sdl_restore_cursor();

}  // namespace plat
