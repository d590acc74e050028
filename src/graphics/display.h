// The display buffer and its presentation state: which video buffer the
// window shows, the update lock that holds change reports back, the blackout
// bracket, the paint mode, the display scroll offset with its wrap flag, the
// screen size, and the script's update bracket (grp_update_begin/end,
// grp_refresh). Change reports go to the window's update region (MarkDirty).
#pragma once

#include <cstdint>

#include "graphics/page.h"
#include "platform/platform.h"

namespace gfx {

// Start-up: colour-depth check (fewer than 15 bits per pixel shows
// "256色以上を表示できる環境で実行してください" and ends the program), resets
// the video buffer table and the presentation state, and registers the
// shutdown procedure that releases every buffer. width/height: the screen size.
void display_init(int width, int height);
// The screen size given to display_init (from SCREEN_WIDTH / SCREEN_HEIGHT
// before it ran; a width of 720 forces the height to 480).
int display_screen_width();
int display_screen_height();
void display_set_screen_size(int width, int height);   // full-screen height changes
// Forgets all state (tests).
void display_reset();

// 0, or 1 when no buffer has the id. Reports a change of the whole window.
int select_display(int32_t id);
int32_t display_id();                 // VB_FREE_ID when nothing is displayed
VideoBuffer* display_buffer();
void display_forget(const VideoBuffer* vb);   // the buffer is going away

// Update lock: while above 0 change reports are dropped (not deferred).
void lock_updates();
void unlock_updates();                // never goes below 0
int update_lock_depth();

// Hands a changed rectangle of a buffer to the window. vb = nullptr means "the
// display", r = nullptr the whole window. Dropped while locked or when vb is
// not the display buffer.
void report_change(const VideoBuffer* vb, const GRect* r);
// The pending update region is painted at once.
void flush_display();
void mark_palette_changed(VideoBuffer* vb, bool redraw);

// Display scroll offset (painting wraps the buffer around while it is not 0).
void set_scroll_offset(int x, int y);
// Scrolls the display by (dx, dy): offset (x - dx, y - dy), window contents moved.
void display_scroll_by(int dx, int dy);

// Blackout bracket: the first begin takes the lock and paints black, the last
// end releases the lock and paints the display buffer again.
void blackout_begin();
void blackout_end();

// Depth of the script's update bracket (the sprite layer skips recomposition
// while it is above 0).
int script_update_nesting();

// Times the column fill on page 0 with the merge slack 0 and with "always
// merge" and sets the window's merge slack (run once after the script "init").
void display_calibrate_merge_slack();

// ---- For the window's paint hook ----
// The displayed buffer as a frame; false when no page is displayed.
bool display_frame(plat::Frame* out);
// 0 = paint the display buffer, 2 = paint the window black (1 = white, unused here).
int display_paint_mode();
// The scroll offset; true when wrapping is on (offset not (0, 0)).
bool display_scroll(int* sx, int* sy);

// Binds grp_update_begin, grp_update_end and grp_refresh.
void display_register_opcodes();
// The script's update bracket and refresh.
void grp_update_begin();
void grp_update_end();
void grp_refresh(int x, int y, int w, int h);

}  // namespace gfx
