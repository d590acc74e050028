// Inside the platform layer: the backend function table and the message core
// that both backends share (posted-message queue, invalid region, window
// timers, key and mouse state, Windows-style input translation).
//
// Engine modules never include this header; they use platform.h.
#pragma once

#include <cstdint>
#include <string>

#include "platform/audio_out.h"
#include "platform/platform.h"

namespace plat {

struct DialogHost;                    // dialog_local.h

// One table per backend; platform.cpp forwards the free functions of
// platform.h to the active one. No entry may be null.
struct Backend {
  const char* name;
  bool headless;

  bool (*init)(const Options& options, std::string* error);
  void (*shutdown)();

  bool (*peek_message)(Msg* out, bool remove);
  bool (*wait_message)(uint32_t timeout_ms);
  void (*wake)();                       // a message was posted from another thread
  void (*note_pump_step)();

  uint32_t (*ticks_ms)();
  void (*sleep_ms)(uint32_t ms);
  bool (*tick_start)(uint32_t period_ms, TickFn fn);
  void (*tick_stop)();

  bool (*window_create)(int w, int h, const char* title_utf8);
  void (*window_set_title)(const char* title_utf8);
  void (*window_show)(bool visible);
  void (*window_move)(int x, int y);
  bool (*window_position)(int* x, int* y);
  void (*window_set_client_size)(int w, int h);
  void (*window_set_fullscreen)(bool on);
  bool (*window_fullscreen)();
  void (*window_raise)();
  bool (*window_focused)();
  void (*desktop_info)(int* w, int* h, int* bpp);

  // A paint runs from begin_paint to end_paint: what it presents and fills is
  // shown at its end, as one frame.
  void (*paint_begin)();
  void (*paint_end)();
  void (*present)(const Frame& frame, const Rect& src, int dst_x, int dst_y);
  void (*fill_client)(const Rect* r, uint32_t rgb);
  void (*scroll_window)(int dx, int dy);

  void (*cursor_set)(Cursor c);
  void (*cursor_show)(bool visible);
  bool (*cursor_pos)(int* x, int* y);
  void (*cursor_move)(int x, int y);
  void (*mouse_capture)(bool on);

  int (*joystick_count)();
  bool (*joystick_read)(int index, JoyState* out);

  void (*text_input)(bool on);

  BoxResult (*message_box)(const std::string& text_utf8, const std::string& caption_utf8,
                           BoxButtons buttons, BoxIcon icon);

  bool (*audio_open)(AudioPull pull, void* ctx, AudioInfo* info, std::string* error);
  void (*audio_close)();

  bool (*wait_input)(uint32_t timeout_ms);
  const DialogHost* dialog;             // shows the modal dialogs of dialog.h
};

// The backend in use (the headless one with its defaults when none was started).
const Backend* active_backend();

// ---- Message core (msgqueue.cpp) -------------------------------------------------
//
// The backends feed it; platform.cpp and the backends' peek_message read it.
// Posting and the key/mouse entry points are thread-safe; the rest is main thread.

void mq_reset(uint32_t (*clock)());          // empties everything; clock stamps Msg::time
void mq_post(uint32_t message, uint32_t wparam, int32_t lparam);
// Takes or looks at the next message in Windows order: posted and input
// messages, then WM_PAINT while part of the window is invalid, then WM_TIMER
// for a timer that is due at `now`.
bool mq_peek(Msg* out, bool remove, uint32_t now);
bool mq_has_message(uint32_t now);
bool mq_posted_empty();
// Earliest time a window timer falls due; false when no timer is set.
bool mq_next_timer(uint32_t* due);

void mq_set_window(bool exists, int client_w, int client_h);
bool mq_window_exists();
void mq_client_size(int* w, int* h);

void mq_invalidate(const Rect* r);
bool mq_begin_paint(Rect* r);
bool mq_invalid();

void mq_set_timer(uint32_t id, uint32_t ms, uint32_t now);
void mq_kill_timer(uint32_t id);

void mq_set_title(const char* title_sjis);
std::string mq_title();

// Keyboard: updates the key state and posts WM_KEYDOWN/UP (WM_SYSKEY* while
// Alt is held, and for F10). With text input on, keys that type a control
// character (Enter, Backspace, Tab, Esc) also post WM_CHAR.
void mq_key(int vk, bool down, bool repeat);
bool mq_key_down(int vk);
bool mq_caps_lock();
// Text typed (UTF-8): posts WM_CHAR per Shift-JIS byte, when text input is on.
void mq_text(const std::string& utf8);
void mq_set_text_input(bool on);
bool mq_text_input();

// Mouse in client coordinates (may be outside the client area). button: 0
// left, 1 right, 2 middle. A second press of the same button within 500 ms
// and 2 pixels (clock ms `now`) becomes a double-click message.
void mq_mouse_move(int x, int y);
void mq_mouse_button(int button, bool down, int x, int y, uint32_t now);
void mq_mouse_wheel(int delta);               // 120 per notch, positive away from the user
void mq_mouse_pos(int* x, int* y);
// Forgets every held key and button without messages (focus moved to another
// application, which receives the releases).
void mq_release_all();

// A host string from a Shift-JIS one (and back) with line breaks kept.
std::string to_utf8(const char* sjis);

// ---- Small helpers -----------------------------------------------------------------

// Intersection of two rectangles; false when empty.
inline bool rect_clip(Rect* r, const Rect& bounds) {
  if (r->left < bounds.left) r->left = bounds.left;
  if (r->top < bounds.top) r->top = bounds.top;
  if (r->right > bounds.right) r->right = bounds.right;
  if (r->bottom > bounds.bottom) r->bottom = bounds.bottom;
  return r->left < r->right && r->top < r->bottom;
}

// Reads one pixel of a frame as 0x00RRGGBB (24-bit BGR or 8-bit through the palette).
inline uint32_t frame_pixel(const Frame& f, const uint8_t* row, int x) {
  if (f.bpp == 8) {
    uint8_t i = row[x];
    if (!f.palette) return uint32_t(i) << 16 | uint32_t(i) << 8 | i;
    const uint8_t* p = f.palette + 4 * i;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  const uint8_t* p = row + 3 * x;
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Clips a present() call: the source rectangle to the frame, then the
// destination to the client area. Returns false when nothing is left; on
// success *src is the source rectangle and (*dx, *dy) its client position.
inline bool present_clip(const Frame& f, Rect* src, int* dx, int* dy, int client_w, int client_h) {
  if (!f.pixels || f.width <= 0 || f.height <= 0 || (f.bpp != 8 && f.bpp != 24)) return false;
  Rect s = *src;
  int ox = *dx - s.left, oy = *dy - s.top;        // client = source + offset
  if (!rect_clip(&s, Rect{0, 0, f.width, f.height})) return false;
  Rect d{s.left + ox, s.top + oy, s.right + ox, s.bottom + oy};
  if (!rect_clip(&d, Rect{0, 0, client_w, client_h})) return false;
  *src = Rect{d.left - ox, d.top - oy, d.right - ox, d.bottom - oy};
  *dx = d.left;
  *dy = d.top;
  return true;
}

}  // namespace plat
