// Sprites: rectangles of data pages composed over the background page onto
// the screen, with moves, fades, frame animations, draw callbacks and the
// mouth shapes of lip-sync. Other modules report changed page rectangles
// here; the frame step advances the animations. The sprite_* opcodes and
// built-ins and grp_update_region belong here (not bound yet).
#pragma once

#include "graphics/page.h"

namespace gfx {

// A rectangle of a page changed: page 0 goes to the display (report_change);
// another page recomposes the visible sprites that show it. Nothing happens
// while the script's update bracket is open.
void notify_page_change(int page, int x, int y, int w, int h);
// Composes a rectangle of a page (nullptr: the whole screen): the background
// first when restore is set, then the visible sprites.
void recompose(int page, const GRect* r, bool restore);
// The background under every visible sprite, and every visible sprite
// again (scrolling the screen moves them with it).
void restore_under_sprites();
void draw_all_sprites();
// One animation step (the frame step; force: grp_update_region on page 0).
void sprite_tick(bool force, const GRect* r);
// True while a sprite moves, fades or animates (the frame step then runs every 5 ms).
bool sprites_animating();
// The mouth shape of a lip-synced sprite: shows frame f of its animation.
void sprite_mouth_shape(int sprite, int frame);

// Start-up (the sprite tables), engine reset (all sprites and draw callbacks gone).
void sprites_init();
void sprites_reset();
void sprite_register_opcodes();

}  // namespace gfx
