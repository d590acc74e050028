// Mouse gestures and cursor visibility. See gesture.h.
#include "ui/gesture.h"

#include <algorithm>
#include <cstdlib>

#include "core/bind.h"
#include "core/interp.h"
#include "platform/platform.h"
#include "ui/input.h"
#include "ui/window.h"

namespace ui {

namespace {

// One button's gesture state. Times are ms of the platform clock; the flags
// stand beside their times so that a press at clock 0 still counts.
struct Button {
  int down = 0;
  int press_x = 0, press_y = 0;
  uint32_t press_time = 0;
  int pressed = 0;          // a press not yet reported
  int click_pending = 0;    // left only: the press may still become a click or a drag
  uint32_t click_time = 0;
  int dbl = 0;              // a double click not yet reported
  int drag_ended = 0;       // a drag ended, not yet reported
  uint32_t drag_end = 0;
  int state = 0;            // 0 normal, 1 second click of a double click held, 2 dragging
};

struct Gesture {
  int x = 0, y = 0;
  Button l, r;
  int canceled = 0;         // both buttons together, or the cursor was shown or hidden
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

struct ButtonCalls { McCallback clickstart, single, dbl, dragstart, dragging, dragged; };
constexpr ButtonCalls kLeftCalls{McCallback::lclickstart, McCallback::lsingleclicked, McCallback::ldoubleclicked,
                                 McCallback::ldragstart,  McCallback::ldragging,      McCallback::ldragged};
constexpr ButtonCalls kRightCalls{McCallback::rclickstart, McCallback::rsingleclicked, McCallback::rdoubleclicked,
                                  McCallback::rdragstart,  McCallback::rdragging,      McCallback::rdragged};

// One button's part of a poll, in the order the scripts get the calls. The
// right button never has a click pending, so it has no confirmed click and
// becomes a drag only by moving.
void poll_button(GestureCalls* out, Button& b, const Button& prev, const ButtonCalls& c, int px, int py,
                 uint32_t now) {
  if (b.down && !prev.down) add(out, c.clickstart, {px, py});
  if (b.pressed) {
    add(out, c.single, {px, py});
    b.pressed = 0;
  }
  if (b.dbl) {
    add(out, c.dbl, {px, py});
    b.dbl = 0;
    b.click_pending = 0;
  } else if (b.click_pending) {
    const int d = std::max(std::abs(b.press_x - px), std::abs(b.press_y - py));
    const int t = std::abs(int32_t(now - b.click_time));
    if (d > GESTURE_CLICK_SLOP || t > GESTURE_CLICK_MS) {
      if (b.down) b.state = 2;
      else add(out, McCallback::real_lclicked, {b.press_x, b.press_y});
      b.click_pending = 0;
    }
  }
  if (b.state == 2) {
    if (prev.state == 2) add(out, c.dragging, {px, py, b.press_x, b.press_y});
    else add(out, c.dragstart, {b.press_x, b.press_y});
  }
  if (b.drag_ended) {
    add(out, c.dragged, {px, py, b.press_x, b.press_y, int32_t(b.drag_end - b.press_time)});
    b.drag_ended = 0;
    b.drag_end = 0;
    b.state = 0;
    b.press_time = 0;
  }
}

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
  const bool left = message <= plat::WM_LBUTTONDBLCLK;
  Button& b = left ? g.l : g.r;
  switch (message) {
    case plat::WM_LBUTTONDOWN:
    case plat::WM_RBUTTONDOWN:
    case plat::WM_LBUTTONDBLCLK:
    case plat::WM_RBUTTONDBLCLK:
      capture(true);
      keep_inside(&x, &y);
      b.down = 1;
      b.press_x = x;
      b.press_y = y;
      if (message == plat::WM_LBUTTONDBLCLK || message == plat::WM_RBUTTONDBLCLK) {
        b.dbl = 1;
        b.state = 1;
      } else {
        b.press_time = now;
        b.state = 0;
        b.pressed = 1;
        // Only a left press may become a confirmed click.
        b.click_pending = left;
        b.click_time = now;
      }
      if (g.l.down && g.r.down) {
        // Both buttons together cancel whatever either was doing.
        release_capture();
        g.canceled = 1;
        g.l.down = 0;
        g.r.down = 0;
      }
      break;
    case plat::WM_LBUTTONUP:
    case plat::WM_RBUTTONUP:
      keep_inside(&x, &y);
      release_capture();
      if (b.down) {
        b.down = 0;
        if (b.state == 1) {
          b.click_pending = 0;
          b.pressed = 0;
        } else if (b.state == 2) {
          b.drag_ended = 1;
          b.drag_end = now;
          b.state = 0;
        }
      }
      break;
    default:   // WM_MOUSEMOVE
      keep_inside(&x, &y);
      break;
  }
  g.x = x;
  g.y = y;
  for (Button* h : {&g.l, &g.r})
    if (h->down && h->state != 2 &&
        (std::abs(x - h->press_x) > GESTURE_DRAG_SLOP || std::abs(y - h->press_y) > GESTURE_DRAG_SLOP))
      h->state = 2;
}

GestureCalls gesture_poll(int px, int py, uint32_t now) {
  GestureCalls out;
  keep_inside(&px, &py);
  Gesture w = S.live;
  const Gesture& prev = S.prev;
  w.x = px;
  w.y = py;
  add(&out, McCallback::everytime, {px, py, w.l.down, w.r.down});
  if (px != prev.x || py != prev.y) add(&out, McCallback::move, {px, py, w.l.down, w.r.down});

  if (w.canceled) {
    add(&out, McCallback::canceled, {});
    for (const Button* b : {&prev.l, &prev.r})
      if (b->state == 2)
        add(&out, b == &prev.l ? McCallback::ldragged : McCallback::rdragged,
            {b->press_x, b->press_y, b->press_x, b->press_y, int32_t(now - b->press_time)});
    // Everything is forgotten but where the pointer is, so the next poll
    // reports no move that did not happen.
    w = Gesture();
    w.x = px;
    w.y = py;
  } else {
    poll_button(&out, w.l, prev.l, kLeftCalls, px, py, now);
    poll_button(&out, w.r, prev.r, kRightCalls, px, py, now);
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
  S.live.l.down = 0;
  S.live.r.down = 0;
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
    if (core::unwinding()) break;
    script_call_run_if_exists(calls.calls[i]);
  }
}

bool mc_active() { return S.hook_installed; }

void gesture_reset() {
  if (S.captured) plat::mouse_capture(false);
  if (S.hook_installed) DelWndPorc(GestureHook);
  S = State();
}

void gesture_register_opcodes() {
  core::bind<&cursor_show>(core::Op::MC_CURSOR);
  core::bind<&mc_on>(core::Op::MC_ON);
  core::bind<&mc_off>(core::Op::MC_OFF);
  core::bind<&mc_poll>(core::Op::MC_POLL);
}

}  // namespace ui
