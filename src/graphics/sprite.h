// Sprites: rectangles of data pages composed over the background page onto
// the screen, with moves, fades, frame animations, draw callbacks and the
// mouth shapes of lip-sync. The records, the recomposition and the tick's
// pixel work are the compositor's (sprite_compose.h); this module is the
// engine side: the sprite opcodes and built-ins, grp_update_region, the
// change notice through which pages reach the screen, the tick of every
// frame step with its draw and move-end callbacks, and the lip-sync state.
#pragma once

#include "graphics/page.h"

namespace gfx {

// A rectangle of a page changed: page 0 goes to the display (report_change);
// another page recomposes the visible sprites that show it (the message page
// reaches the screen this way). Nothing happens while the script's update
// bracket is open.
void notify_page_change(int page, int x, int y, int w, int h);
// Composes a rectangle of a page (nullptr: the whole screen): the background
// first when restore is set, then the visible sprites. True when a sprite was drawn.
bool recompose(int page, const GRect* r, bool restore);
// The background under every visible sprite, and every visible sprite
// again (scrolling the screen moves them with it).
void restore_under_sprites();
void draw_all_sprites();
// One animation step: the draw callbacks with the clock, the moves, fades and
// animations, the changed cells recomposed, then the move-end callbacks. At
// most every 12 ms unless forced (grp_update_region on page 0, which marks r).
void sprite_tick(bool force, const GRect* r);
// True while a sprite moves, fades or animates, or a draw callback is set
// (the frame step then runs every 5 ms).
bool sprites_animating();

// ---- Lip-sync (levels: 0 closed, 1 half open, 2 open per 125 ms, ended by -1) ----
// voice_kuchipaku's animation, started at once: frames f0/f1/f2 per level,
// then f0 held. False (with the voice_kuchipaku error) when there is no sprite n.
bool sprite_lipsync_start(int n, const int* levels, int f0, int f1, int f2);
// voice_kuchipaku_sync's lip-sync state: the sprite and the four frames the
// next voice started for it animates.
void sprite_lipsync_set(int n, int f0, int f1, int f2, int f3);
// The voice issued by voice_kuchipaku_sync started playing with these levels:
// the state's sprite gets one frame per level, then f0, then f3 held.
void sprite_lipsync_voice_started(const int* levels);

// ---- The opcodes that do more than the compositor's call (the others are
// bound to the compose_* functions directly) ----
// Frames and durations in script order, ended by the frame -9999.
void sprite_animate_define(int n, const int* frames, const int* durations, int count);
void sprite_sprite_move(int n, int x, int y, int time);   // time scaled by the effect speed
void sprite_wait(int n);                                  // n = -1: any sprite
void sprite_set_callback(int n, const char* name_sjis);
void sprite_tl_set(int n, int level, int time);           // time scaled by the effect speed
void grp_update_region(int page, int x, int y, int w, int h);
int sprite_get_x(int n);
int sprite_get_y(int n);

// Start-up (the sprite tables), engine reset (all sprites and draw callbacks
// gone; the lip-sync state forgotten).
void sprites_init();
void sprites_reset();
void sprite_register_opcodes();

}  // namespace gfx
