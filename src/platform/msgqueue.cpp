// The message core shared by the backends: the queue of posted and input
// messages, the window's invalid region, window timers, and the key and
// mouse state that input translation keeps (as a Windows message queue does).
#include <cstdlib>
#include <deque>
#include <mutex>

#include "platform/platform_local.h"
#include "platform/textconv.h"

namespace plat {

namespace {

constexpr int kMaxTimers = 64;
constexpr uint32_t kDoubleClickMs = 500;
// Pixels allowed on each axis, either way, between the two presses.
constexpr int kDoubleClickSlop = 2;

struct Timer {
  uint32_t id = 0, period = 0, due = 0;
  bool used = false;
};

// State behind all the mq_ functions. Only posted and input messages sit in msgs; WM_PAINT and
// WM_TIMER are made up by mq_peek from the invalid flag and the timer table, so neither can pile
// up in the queue. Functions ending in _locked expect the caller to hold mu, which is not
// recursive.
struct MsgCore {
  std::mutex mu;                    // guards everything below
  std::deque<Msg> msgs;
  uint32_t (*clock)() = nullptr;

  bool window = false;
  int client_w = 0, client_h = 0;
  bool invalid = false;
  Rect inv;

  Timer timers[kMaxTimers];
  std::string title;

  bool keys[256] = {};
  bool caps = false;
  bool text_input = false;

  int mouse_x = 0, mouse_y = 0;
  bool buttons[3] = {};
  int last_down_button = -1;        // double-click candidate
  uint32_t last_down_time = 0;
  int last_down_x = 0, last_down_y = 0;
  bool last_was_dbl = false;
};

MsgCore g_mq;

// Due test that survives the 32-bit clock wrapping.
bool due_at(uint32_t due, uint32_t now) { return int32_t(now - due) >= 0; }

// The clock is called with mu held, so it must not call back into an mq_ function. Without a
// clock, as after mq_reset(nullptr), messages are stamped 0.
void post_locked(uint32_t message, uint32_t wparam, int32_t lparam) {
  Msg m;
  m.message = message;
  m.wparam = wparam;
  m.lparam = lparam;
  m.time = g_mq.clock ? g_mq.clock() : 0;
  g_mq.msgs.push_back(m);
}

// Reports the state at the moment of the call, so callers update buttons and keys first when the
// message should show the change.
uint32_t mk_flags_locked() {
  uint32_t f = 0;
  if (g_mq.buttons[0]) f |= MK_LBUTTON;
  if (g_mq.buttons[1]) f |= MK_RBUTTON;
  if (g_mq.buttons[2]) f |= MK_MBUTTON;
  if (g_mq.keys[VK_SHIFT]) f |= MK_SHIFT;
  if (g_mq.keys[VK_CONTROL]) f |= MK_CONTROL;
  return f;
}

}  // namespace

void mq_reset(uint32_t (*clock)()) {
  std::lock_guard<std::mutex> lock(g_mq.mu);
  g_mq.msgs.clear();
  g_mq.clock = clock;
  g_mq.window = false;
  g_mq.client_w = g_mq.client_h = 0;
  g_mq.invalid = false;
  g_mq.inv = Rect{};
  for (Timer& t : g_mq.timers) t = Timer{};
  g_mq.title.clear();
  for (bool& k : g_mq.keys) k = false;
  g_mq.caps = false;
  g_mq.text_input = false;
  g_mq.mouse_x = g_mq.mouse_y = 0;
  for (bool& b : g_mq.buttons) b = false;
  // No button matches -1, which alone rules out a double click; the old press position can
  // therefore stay.
  g_mq.last_down_button = -1;
  g_mq.last_down_time = 0;
  g_mq.last_was_dbl = false;
}

void mq_post(uint32_t message, uint32_t wparam, int32_t lparam) {
  std::lock_guard<std::mutex> lock(g_mq.mu);
  post_locked(message, wparam, lparam);
}

// Takes posted messages first, then a paint, then timers, so a timer is seen only when nothing
// else waits. The time passed in decides which timers are due.
bool mq_peek(Msg* out, bool remove, uint32_t now) {
  std::lock_guard<std::mutex> lock(g_mq.mu);
  if (!g_mq.msgs.empty()) {
    if (out) *out = g_mq.msgs.front();
    if (remove) g_mq.msgs.pop_front();
    return true;
  }
  // The remove flag has no effect on a paint: WM_PAINT comes back at every peek until
  // mq_begin_paint clears the region.
  if (g_mq.window && g_mq.invalid) {
    if (out) *out = Msg{WM_PAINT, 0, 0, now};
    return true;
  }
  // Timers come last and never pile up: one WM_TIMER per expiry, however late.
  for (Timer& t : g_mq.timers) {
    if (!t.used || !due_at(t.due, now)) continue;
    if (out) *out = Msg{WM_TIMER, t.id, 0, now};
    if (remove) {
      // Stepping from the old due time keeps the rhythm when the peek is a little late; if the
      // next expiry has passed too, counting restarts from now. With period 100 and due 1000, a
      // peek at 1030 gives 1100, while one at 1250 gives 1350 and the missed expiries are dropped.
      t.due += t.period;
      if (due_at(t.due, now)) t.due = now + t.period;
    }
    return true;
  }
  return false;
}

bool mq_has_message(uint32_t now) { return mq_peek(nullptr, false, now); }

bool mq_posted_empty() {
  std::lock_guard<std::mutex> lock(g_mq.mu);
  return g_mq.msgs.empty();
}

// Writes *due only when a timer is live; the result tells whether it holds a value.
bool mq_next_timer(uint32_t* due) {
  std::lock_guard<std::mutex> lock(g_mq.mu);
  bool any = false;
  for (const Timer& t : g_mq.timers) {
    if (!t.used) continue;
    // The signed difference orders times across the clock's wrap: 0xFFFFFFF0 counts as earlier
    // than 5, because 5 minus it is 21.
    if (!any || int32_t(t.due - *due) < 0) *due = t.due;
    any = true;
  }
  return any;
}

void mq_set_window(bool exists, int client_w, int client_h) {
  std::lock_guard<std::mutex> lock(g_mq.mu);
  g_mq.window = exists;
  g_mq.client_w = client_w;
  g_mq.client_h = client_h;
  // A pending region is cut to the new client size, and the paint is dropped when nothing of it is
  // left.
  if (g_mq.invalid) {
    Rect r = g_mq.inv;
    g_mq.invalid = rect_clip(&r, Rect{0, 0, client_w, client_h});
    g_mq.inv = r;
  }
}

bool mq_window_exists() {
  std::lock_guard<std::mutex> lock(g_mq.mu);
  return g_mq.window;
}

void mq_client_size(int* w, int* h) {
  std::lock_guard<std::mutex> lock(g_mq.mu);
  if (w) *w = g_mq.client_w;
  if (h) *h = g_mq.client_h;
}

void mq_invalidate(const Rect* r) {
  std::lock_guard<std::mutex> lock(g_mq.mu);
  // Null means the whole client area. A rectangle that misses the client area adds nothing.
  Rect c = r ? *r : Rect{0, 0, g_mq.client_w, g_mq.client_h};
  if (!rect_clip(&c, Rect{0, 0, g_mq.client_w, g_mq.client_h})) return;
  if (!g_mq.invalid) {
    g_mq.inv = c;
    g_mq.invalid = true;
    return;
  }
  // One bounding rectangle stands for everything invalid: (0,0,10,10) joined with (90,90,100,100)
  // becomes (0,0,100,100), so untouched pixels between them are repainted too.
  Rect& u = g_mq.inv;
  if (c.left < u.left) u.left = c.left;
  if (c.top < u.top) u.top = c.top;
  if (c.right > u.right) u.right = c.right;
  if (c.bottom > u.bottom) u.bottom = c.bottom;
}

bool mq_begin_paint(Rect* r) {
  std::lock_guard<std::mutex> lock(g_mq.mu);
  if (!g_mq.invalid) {
    if (r) *r = Rect{};
    return false;
  }
  if (r) *r = g_mq.inv;
  // Cleared before the caller draws, so an invalidation made while painting leads to another
  // WM_PAINT.
  g_mq.invalid = false;
  return true;
}

bool mq_invalid() {
  std::lock_guard<std::mutex> lock(g_mq.mu);
  return g_mq.window && g_mq.invalid;
}

void mq_set_timer(uint32_t id, uint32_t ms, uint32_t now) {
  std::lock_guard<std::mutex> lock(g_mq.mu);
  if (ms == 0) ms = 1;                        // as SetTimer: a zero period is the shortest one
  Timer* slot = nullptr;
  // The search goes on past a free slot because the same id may be live further along; stopping
  // early would leave two timers with one id. Setting a live id restarts it with the new period.
  for (Timer& t : g_mq.timers) {
    if (t.used && t.id == id) { slot = &t; break; }
    if (!t.used && !slot) slot = &t;
  }
  if (!slot) return;                          // 64 live timers: the engine uses a handful
  *slot = Timer{id, ms, now + ms, true};
}

void mq_kill_timer(uint32_t id) {
  std::lock_guard<std::mutex> lock(g_mq.mu);
  for (Timer& t : g_mq.timers)
    if (t.used && t.id == id) t = Timer{};
  // A WM_TIMER already queued stays, as on Windows; none is queued here since
  // timer messages are made at peek time.
}

void mq_set_title(const char* title_sjis) {
  std::lock_guard<std::mutex> lock(g_mq.mu);
  g_mq.title = title_sjis ? title_sjis : "";
}

std::string mq_title() {
  std::lock_guard<std::mutex> lock(g_mq.mu);
  return g_mq.title;
}

void mq_key(int vk, bool down, bool repeat) {
  if (vk <= 0 || vk > 255) return;
  std::lock_guard<std::mutex> lock(g_mq.mu);
  // Both are read before the table changes: was_down tells a repeat from a new press, and alt is
  // the state before this event. That is why VK_MENU itself is tested separately below.
  bool was_down = g_mq.keys[vk];
  bool alt = g_mq.keys[VK_MENU];
  // Only a fresh press toggles; a held key that repeats would otherwise flip the state each time.
  if (down && vk == VK_CAPITAL && !was_down) g_mq.caps = !g_mq.caps;
  g_mq.keys[vk] = down;
  bool sys = alt || vk == VK_MENU || vk == VK_F10;
  uint32_t l = 1;                                   // repeat count
  if (alt || vk == VK_MENU) l |= 1u << 29;          // context code: Alt held
  if (down) {
    if (was_down || repeat) l |= 1u << 30;          // previous state
    post_locked(sys ? WM_SYSKEYDOWN : WM_KEYDOWN, uint32_t(vk), int32_t(l));
    // Only these four keys make their own WM_CHAR; other characters arrive through mq_text, so a
    // typed letter is not delivered twice.
    if (g_mq.text_input && !sys) {
      int ch = vk == VK_RETURN ? 0x0D : vk == VK_BACK ? 0x08 : vk == VK_TAB ? 0x09 : vk == VK_ESCAPE ? 0x1B : 0;
      if (ch) post_locked(WM_CHAR, uint32_t(ch), int32_t(l));
    }
  } else {
    // Sets bits 30 and 31, key was down and is being released. Without Alt, a first press carries
    // 1, a repeat 0x40000001 and a release 0xC0000001.
    l |= 3u << 30;
    post_locked(sys ? WM_SYSKEYUP : WM_KEYUP, uint32_t(vk), int32_t(l));
  }
}

bool mq_key_down(int vk) {
  std::lock_guard<std::mutex> lock(g_mq.mu);
  // Mouse buttons are kept in their own array, not in keys, so their codes need separate cases.
  switch (vk) {
    case VK_LBUTTON: return g_mq.buttons[0];
    case VK_RBUTTON: return g_mq.buttons[1];
    case VK_MBUTTON: return g_mq.buttons[2];
    default: return vk > 0 && vk < 256 && g_mq.keys[vk];
  }
}

bool mq_caps_lock() {
  std::lock_guard<std::mutex> lock(g_mq.mu);
  return g_mq.caps;
}

void mq_text(const std::string& utf8) {
  std::string sjis;
  utf8_to_sjis(utf8, &sjis);                 // unmappable characters arrive as '?'
  std::lock_guard<std::mutex> lock(g_mq.mu);
  if (!g_mq.text_input) return;
  // A double-byte character becomes two WM_CHAR messages, lead byte first. Posting them all under
  // one lock keeps other threads' messages from falling between the halves.
  for (unsigned char c : sjis) post_locked(WM_CHAR, c, 1);
}

void mq_set_text_input(bool on) {
  std::lock_guard<std::mutex> lock(g_mq.mu);
  g_mq.text_input = on;
}

bool mq_text_input() {
  std::lock_guard<std::mutex> lock(g_mq.mu);
  return g_mq.text_input;
}

void mq_mouse_move(int x, int y) {
  std::lock_guard<std::mutex> lock(g_mq.mu);
  g_mq.mouse_x = x;
  g_mq.mouse_y = y;
  post_locked(WM_MOUSEMOVE, mk_flags_locked(), make_lparam(x, y));
}

void mq_mouse_button(int button, bool down, int x, int y, uint32_t now) {
  if (button < 0 || button > 2) return;
  static const uint32_t kDown[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  std::lock_guard<std::mutex> lock(g_mq.mu);
  // A press or release at a new place is preceded by a move there. That move still carries the
  // button state from before the event.
  if (x != g_mq.mouse_x || y != g_mq.mouse_y) {
    g_mq.mouse_x = x;
    g_mq.mouse_y = y;
    post_locked(WM_MOUSEMOVE, mk_flags_locked(), make_lparam(x, y));
  }
  // Set before the flags are built, so a press includes its own button and a release does not.
  g_mq.buttons[button] = down;
  if (!down) {
    // Windows numbers the messages of each button in a row: down, up (+1), double click (+2).
    post_locked(kDown[button] + 1, mk_flags_locked(), make_lparam(x, y));
    return;
  }
  // Windows' double-click rule: the second press of a pair within the
  // double-click time and rectangle; a third press starts a new pair.
  bool dbl = !g_mq.last_was_dbl && g_mq.last_down_button == button &&
             now - g_mq.last_down_time <= kDoubleClickMs &&
             std::abs(x - g_mq.last_down_x) <= kDoubleClickSlop && std::abs(y - g_mq.last_down_y) <= kDoubleClickSlop;
  g_mq.last_down_button = button;
  g_mq.last_down_time = now;
  g_mq.last_down_x = x;
  g_mq.last_down_y = y;
  // Three quick presses at 0, 200 and 400 ms give down, double click, down: the second sets this
  // flag, which bars the third from pairing.
  g_mq.last_was_dbl = dbl;
  post_locked(kDown[button] + (dbl ? 2 : 0), mk_flags_locked(), make_lparam(x, y));
}

void mq_mouse_wheel(int delta) {
  std::lock_guard<std::mutex> lock(g_mq.mu);
  // The high word holds the delta as a signed 16-bit number, so -120 is stored as 0xFF88; the low
  // word holds the held keys and buttons.
  uint32_t w = (uint32_t(uint16_t(int16_t(delta))) << 16) | mk_flags_locked();
  post_locked(WM_MOUSEWHEEL, w, make_lparam(g_mq.mouse_x, g_mq.mouse_y));
}

void mq_mouse_pos(int* x, int* y) {
  std::lock_guard<std::mutex> lock(g_mq.mu);
  if (x) *x = g_mq.mouse_x;
  if (y) *y = g_mq.mouse_y;
}

// Only the tables change; no key-up or button-up messages are posted. The Caps Lock key keeps its
// held mark, since a repeat after clearing it would look like a new press and toggle the state.
void mq_release_all() {
  std::lock_guard<std::mutex> lock(g_mq.mu);
  for (int i = 0; i < 256; ++i)
    if (i != VK_CAPITAL) g_mq.keys[i] = false;
  for (bool& b : g_mq.buttons) b = false;
}

std::string to_utf8(const char* sjis) { return sjis ? sjis_to_utf8(sjis) : std::string(); }

}  // namespace plat
