// The Dear ImGui layer drawn in the game window over the game picture: the
// ImGui context, the Japanese font (IPA Gothic, from the font service), input while
// the layer is up (keyboard, mouse, SDL text input with the input method's
// composition), and drawing through SDL_RenderGeometry.
//
// ImGui works in game-picture coordinates (DisplaySize is the picture size);
// glyphs are rasterised at the picture's scale so text stays sharp in a
// scaled window. While the layer is up it takes all keyboard and mouse
// events: the game window gets none, as an owner under a modal dialog.
#pragma once

#include <SDL.h>
#include <imgui.h>

#include <cstdint>
#include <string>

namespace plat {

// Puts the layer up (making the context and font on first use). False with
// the reason when it cannot (no Japanese font, no window).
bool overlay_begin(std::string* why);
// Takes the layer down: input returns to the game window.
void overlay_end();
bool overlay_active();
// Called first for every SDL event; true when the layer took it.
bool overlay_event(const SDL_Event& e);
// Draws the layer's last frame over the picture, with the backend's
// renderer before it presents, or into the window surface before it is sent.
void overlay_draw();
// Makes a frame: build adds the widgets between ImGui's NewFrame and Render,
// then the window is redrawn. Returns how many milliseconds may pass before
// the next frame (sooner after input, so presses and hovering settle).
uint32_t overlay_frame(void (*build)(void* ctx), void* ctx);
// Characters the next frames draw: added to the font when missing.
void overlay_need_glyphs(const std::string& utf8);
// Called by build for the text field that has the keyboard: the caret (top
// left, game coordinates) and the field's box. The layer shows the input
// method's composition there and puts its candidate window below the field;
// text input is on only in frames that call this.
void overlay_text_field(const ImVec2& caret, const ImVec2& box_min, const ImVec2& box_max);
// The backend ends: frees the context, the font and the texture.
void overlay_shutdown();

}  // namespace plat
