// Mouse gestures for scripts that take the mouse themselves (MC_ON, MC_POLL,
// MC_OFF), and the cursor show/hide that menus use too (MC_CURSOR).
//
// A window hook keeps the live gesture state from the mouse messages (press
// positions and times, double clicks, drags, both buttons together); each
// poll turns what changed since the previous poll into `$mc_on_*` calls.
// The recogniser itself is fed messages and the clock explicitly
// (gesture_message, gesture_poll), so tests drive it without a window.
//
// While a button is held the mouse is captured; the positions reported
// while captured are kept inside the client area.
#pragma once

#include <cstdint>

#include "ui/uicall.h"

namespace ui {

enum class McCallback : uint8_t {
  everytime, move, canceled,
  lclickstart, lsingleclicked, ldoubleclicked, real_lclicked, ldragstart, ldragging, ldragged,
  rclickstart, rsingleclicked, rdoubleclicked, rdragstart, rdragging, rdragged,
};
// "$mc_on_everytime" ... "$mc_on_rdragged".
const char* mc_callback_name(McCallback c);

enum { GESTURE_MAX_CALLS = 16 };   // a poll makes at most 13
// Time thresholds and distances of the recogniser.
enum : int {
  GESTURE_CLICK_MS = 300,      // a press held longer becomes a drag; a click is confirmed after it
  GESTURE_CLICK_SLOP = 5,      // pixels a click may move by the poll
  GESTURE_DRAG_SLOP = 8,       // pixels from the press that start a drag at a message
};

struct GestureCalls {
  int count = 0;
  McCallback which[GESTURE_MAX_CALLS] = {};
  ScriptCall calls[GESTURE_MAX_CALLS];
};

// ---- The recogniser ----
// Zeroes both copies; the live position becomes (x, y) and the previous
// poll's (x - 999, y - 999), so the first poll reports a move.
void gesture_start(int x, int y);
// The hook's work for one mouse message (0x200-0x206; others are ignored) at time now.
void gesture_message(uint32_t message, int32_t lparam, uint32_t now);
// One poll with the pointer at (px, py) (client coordinates) at time now:
// the calls, in the order the scripts get them. The state is stored before
// they run, so messages that arrive while they run count for the next poll.
GestureCalls gesture_poll(int px, int py, uint32_t now);
// The window hook (never claims): gesture_message at the platform clock.
int32_t GestureHook(uint32_t message, uint32_t wparam, int32_t lparam);

// ---- Cursor ----
// show 0 hides the cursor (the current cursor is remembered once), non-zero
// shows the remembered cursor again. Either way gestures in progress are
// cancelled: the capture is released and the next poll reports $mc_on_canceled.
void cursor_show(int show);
bool cursor_shown();

// ---- The MC_* opcodes' work ----
void mc_on();        // MC_ON: start the recogniser at the pointer, install the hook
void mc_off();       // MC_OFF: remove the hook, release the capture, drop presses, guard input
void mc_poll();      // MC_POLL: one poll; calls the callbacks the scenario defines
bool mc_active();    // between MC_ON and MC_OFF

void gesture_reset();
// Binds MC_CURSOR, MC_ON, MC_OFF and MC_POLL.
void gesture_register_opcodes();

}  // namespace ui
