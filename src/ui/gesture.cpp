// Mouse gestures and cursor visibility. See gesture.h.
#include "ui/gesture.h"

#include <algorithm>
#include <cstdlib>

#include "core/interp.h"
#include "platform/platform.h"
#include "ui/input.h"
#include "ui/window.h"

namespace ui {

namespace {

// The gesture state. Times are ms of the platform clock; the *_pending /
// *_pressed / *_dbl / *_drag_ended flags stand beside their times so that a
// press at clock 0 still counts.
struct Gesture {
  int x = 0, y = 0;
  int l_down = 0, r_down = 0;
  int l_press_x = 0, r_press_x = 0, l_press_y = 0, r_press_y = 0;
  uint32_t l_press_time = 0, r_press_time = 0;
  int l_pressed = 0, r_pressed = 0;           // a press not yet reported
  int l_click_pending = 0;                    // the press may still become a click or a drag
  uint32_t l_click_time = 0;
  int l_dbl = 0, r_dbl = 0;                   // a double click not yet reported
  int l_drag_ended = 0, r_drag_ended = 0;     // a drag ended, not yet reported
  uint32_t l_drag_end = 0, r_drag_end = 0;
  int l_state = 0, r_state = 0;               // 0 normal, 1 second click of a double click held, 2 dragging
  int canceled = 0;
};

struct State {
  Gesture live;
  Gesture prev;                // as of the previous poll
  bool captured = false;
  bool hook_installed = false;
  bool cursor_hidden = false;
  int saved_cursor = -1;       // the cursor to show again
};

State S;

const char* const kNames[] = {
    "$mc_on_everytime",      "$mc_on_move",          "$mc_on_canceled",
    "$mc_on_lclickstart",    "$mc_on_lsingleclicked", "$mc_on_ldoubleclicked", "$mc_on_real_lclicked",
    "$mc_on_ldragstart",     "$mc_on_ldragging",     "$mc_on_ldragged",
    "$mc_on_rclickstart",    "$mc_on_rsingleclicked", "$mc_on_rdoubleclicked",
    "$mc_on_rdragstart",     "$mc_on_rdragging",     "$mc_on_rdragged",
};
static_assert(sizeof kNames / sizeof kNames[0] == size_t(McCallback::rdragged) + 1);

void add(GestureCalls* out, McCallback c, std::initializer_list<int32_t> args) {
  if (out->count >= GESTURE_MAX_CALLS) return;
  out->which[out->count] = c;
  out->calls[out->count] = script_call(kNames[int(c)], args);
  ++out->count;
}

void capture(bool on) {
  if (S.captured == on) return;
  S.captured = on;
  plat::mouse_capture(on);
}

// While captured the pointer is held inside the client area (0 .. width - 1,
// 0 .. effective height - 1).
void keep_inside(int* x, int* y) {
  if (!S.captured) return;
  const int w = ScreenWidth(), h = EffectiveHeight();
  if (*x < 0) *x = 0;
  if (*x > w - 1) *x = w - 1;
  if (*y < 0) *y = 0;
  if (*y > h - 1) *y = h - 1;
}

void release_capture() { capture(false); }

}  // namespace

const char* mc_callback_name(McCallback c) { return kNames[int(c)]; }

void gesture_start(int x, int y) {
  S.live = Gesture();
  S.prev = Gesture();
  S.live.x = x;
  S.live.y = y;
  S.prev.x = x - 999;
  S.prev.y = y - 999;
}

void gesture_message(uint32_t message, int32_t lparam, uint32_t now) {
  if (message < plat::WM_MOUSEMOVE || message > plat::WM_RBUTTONDBLCLK) return;
  Gesture& g = S.live;
  // Signed: a captured pointer left of or above the window gives negative positions.
  int x = int16_t(plat::lparam_x(lparam)), y = int16_t(plat::lparam_y(lparam));
  switch (message) {
    case plat::WM_LBUTTONDOWN:
      capture(true);
      keep_inside(&x, &y);
      g.l_down = 1;
      g.l_press_time = now;
      g.l_press_x = x;
      g.l_press_y = y;
      g.l_state = 0;
      g.l_click_pending = 1;
      g.l_click_time = now;
      g.l_pressed = 1;
      break;
    case plat::WM_LBUTTONDBLCLK:
      capture(true);
      keep_inside(&x, &y);
      g.l_down = 1;
      g.l_dbl = 1;
      g.l_press_x = x;
      g.l_press_y = y;
      g.l_state = 1;
      break;
    case plat::WM_LBUTTONUP:
      keep_inside(&x, &y);
      release_capture();
      if (g.l_down) {
        g.l_down = 0;
        if (g.l_state == 1) {
          g.l_click_pending = 0;
          g.l_pressed = 0;
        } else if (g.l_state == 2) {
          g.l_drag_ended = 1;
          g.l_drag_end = now;
          g.l_state = 0;
        }
      }
      break;
    case plat::WM_RBUTTONDOWN:
      capture(true);
      keep_inside(&x, &y);
      g.r_down = 1;
      g.r_press_time = now;
      g.r_press_x = x;
      g.r_press_y = y;
      g.r_state = 0;
      g.r_pressed = 1;
      break;
    case plat::WM_RBUTTONDBLCLK:
      capture(true);
      keep_inside(&x, &y);
      g.r_down = 1;
      g.r_dbl = 1;
      g.r_press_x = x;
      g.r_press_y = y;
      g.r_state = 1;
      break;
    case plat::WM_RBUTTONUP:
      keep_inside(&x, &y);
      release_capture();
      if (g.r_down) {
        g.r_down = 0;
        if (g.r_state == 1) {
          g.r_pressed = 0;
        } else if (g.r_state == 2) {
          g.r_drag_ended = 1;
          g.r_drag_end = now;
          g.r_state = 0;
        }
      }
      break;
    default:   // WM_MOUSEMOVE
      keep_inside(&x, &y);
      break;
  }
  const bool press = message == plat::WM_LBUTTONDOWN || message == plat::WM_LBUTTONDBLCLK ||
                     message == plat::WM_RBUTTONDOWN || message == plat::WM_RBUTTONDBLCLK;
  if (press && g.l_down && g.r_down) {
    // Both buttons together cancel whatever either was doing.
    release_capture();
    g.canceled = 1;
    g.l_down = 0;
    g.r_down = 0;
  }
  g.x = x;
  g.y = y;
  if (g.l_down && g.l_state != 2 &&
      (std::abs(x - g.l_press_x) > GESTURE_DRAG_SLOP || std::abs(y - g.l_press_y) > GESTURE_DRAG_SLOP))
    g.l_state = 2;
  if (g.r_down && g.r_state != 2 &&
      (std::abs(x - g.r_press_x) > GESTURE_DRAG_SLOP || std::abs(y - g.r_press_y) > GESTURE_DRAG_SLOP))
    g.r_state = 2;
}

GestureCalls gesture_poll(int px, int py, uint32_t now) {
  GestureCalls out;
  keep_inside(&px, &py);
  Gesture w = S.live;
  const Gesture& prev = S.prev;
  w.x = px;
  w.y = py;
  add(&out, McCallback::everytime, {px, py, w.l_down, w.r_down});
  if (px != prev.x || py != prev.y) add(&out, McCallback::move, {px, py, w.l_down, w.r_down});

  if (w.canceled) {
    add(&out, McCallback::canceled, {});
    if (prev.l_state == 2)
      add(&out, McCallback::ldragged,
          {prev.l_press_x, prev.l_press_y, prev.l_press_x, prev.l_press_y, int32_t(now - prev.l_press_time)});
    if (prev.r_state == 2)
      add(&out, McCallback::rdragged,
          {prev.r_press_x, prev.r_press_y, prev.r_press_x, prev.r_press_y, int32_t(now - prev.r_press_time)});
    // Everything is forgotten but where the pointer is, so the next poll
    // reports no move that did not happen.
    w = Gesture();
    w.x = px;
    w.y = py;
  } else {
    // Left button.
    if (w.l_down && !prev.l_down) add(&out, McCallback::lclickstart, {px, py});
    if (w.l_pressed) {
      add(&out, McCallback::lsingleclicked, {px, py});
      w.l_pressed = 0;
    }
    if (w.l_dbl) {
      add(&out, McCallback::ldoubleclicked, {px, py});
      w.l_dbl = 0;
      w.l_click_pending = 0;
    } else if (w.l_click_pending) {
      const int d = std::max(std::abs(w.l_press_x - px), std::abs(w.l_press_y - py));
      const int t = std::abs(int32_t(now - w.l_click_time));
      if (d > GESTURE_CLICK_SLOP || t > GESTURE_CLICK_MS) {
        if (w.l_down) w.l_state = 2;
        else add(&out, McCallback::real_lclicked, {w.l_press_x, w.l_press_y});
        w.l_click_pending = 0;
      }
    }
    if (w.l_state == 2) {
      if (prev.l_state == 2) add(&out, McCallback::ldragging, {px, py, w.l_press_x, w.l_press_y});
      else add(&out, McCallback::ldragstart, {w.l_press_x, w.l_press_y});
    }
    if (w.l_drag_ended) {
      add(&out, McCallback::ldragged, {px, py, w.l_press_x, w.l_press_y, int32_t(w.l_drag_end - w.l_press_time)});
      w.l_drag_ended = 0;
      w.l_drag_end = 0;
      w.l_state = 0;
      w.l_press_time = 0;
    }
    // Right button: no confirmed click; a drag only by moving.
    if (w.r_down && !prev.r_down) add(&out, McCallback::rclickstart, {px, py});
    if (w.r_pressed) {
      add(&out, McCallback::rsingleclicked, {px, py});
      w.r_pressed = 0;
    }
    if (w.r_dbl) {
      add(&out, McCallback::rdoubleclicked, {px, py});
      w.r_dbl = 0;
    }
    if (w.r_state == 2) {
      if (prev.r_state == 2) add(&out, McCallback::rdragging, {px, py, w.r_press_x, w.r_press_y});
      else add(&out, McCallback::rdragstart, {w.r_press_x, w.r_press_y});
    }
    if (w.r_drag_ended) {
      add(&out, McCallback::rdragged, {px, py, w.r_press_x, w.r_press_y, int32_t(w.r_drag_end - w.r_press_time)});
      w.r_drag_ended = 0;
      w.r_drag_end = 0;
      w.r_state = 0;
      w.r_press_time = 0;
    }
  }
  S.live = w;
  S.prev = w;
  return out;
}

int32_t GestureHook(uint32_t message, uint32_t /*wparam*/, int32_t lparam) {
  gesture_message(message, lparam, plat::ticks_ms());
  return 0;
}

// ---- Cursor -------------------------------------------------------------------------

void cursor_show(int show) {
  if (!show && !S.cursor_hidden) {
    S.saved_cursor = CurrentCursorShape();
    S.cursor_hidden = true;
    SetCursorShape(int(plat::Cursor::None));
  } else if (show && S.cursor_hidden) {
    SetCursorShape(S.saved_cursor < 0 ? int(plat::Cursor::Arrow) : S.saved_cursor);
    S.saved_cursor = -1;
    S.cursor_hidden = false;
  }
  release_capture();
  S.live.canceled = 1;
  S.live.l_down = 0;
  S.live.r_down = 0;
}

bool cursor_shown() { return !S.cursor_hidden; }

// ---- MC_* -------------------------------------------------------------------------------

void mc_on() {
  const MouseState m = ReadMouse();
  gesture_start(m.x, m.y);
  AddWndPorc(GestureHook);
  S.hook_installed = true;
}

void mc_off() {
  DelWndPorc(GestureHook);
  S.hook_installed = false;
  release_capture();
  ReadMouse();
  ResetVButtons();
  PostButtons(0);
  ArmInputGuard(7);
}

void mc_poll() {
  int px = 0, py = 0;
  if (!plat::cursor_pos(&px, &py)) {
    px = S.live.x;
    py = S.live.y;
  }
  const GestureCalls calls = gesture_poll(px, py, plat::ticks_ms());
  for (int i = 0; i < calls.count; ++i) {
    // A load or a jump in one callback ends the poll.
    if (unwinding()) break;
    script_call_run_if_exists(calls.calls[i]);
  }
}

bool mc_active() { return S.hook_installed; }

void gesture_reset() {
  if (S.captured) plat::mouse_capture(false);
  S = State();
}

}  // namespace ui
