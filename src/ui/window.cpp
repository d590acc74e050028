// The main window, its hook chain, the pump, the update region and painting.
// See window.h.
#include "ui/window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "data/env.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "services/messages.h"
#include "services/msgbox.h"
#include "services/shutdown.h"
#include "ui/input.h"
#include "ui/upcalls.h"

namespace ui {

namespace {

constexpr uint32_t kRepaintTimerId = 65540;

struct State {
  WndHook hooks[WND_HOOK_SLOTS] = {};
  IdleProc idle[IDLE_PROC_SLOTS] = {};
  IdleProc prepump = nullptr;
  int32_t claimed_result = 0;
  int idle_counter = 0;
  char title[128] = {};

  int width = 640, height = 480;
  bool fullscreen = false;
  bool menu_shown = false;
  int menu_offset = 0;
  int menu_height = 20;
  int menu_loop_depth = 0;

  plat::Rect region{640, 480, -1, -1};
  int area = 0;
  int slack = 2000;
  bool focus_repaint = false;
  // Set once the quit path has begun: the shutdown procedures pump too, and a
  // second quit message must not start the path again. Survives window_reset.
  bool quitting = false;
};

State S;

// Only for rectangles clipped to the screen (see MarkDirty): their area fits an int.
int rect_area(const plat::Rect& r) {
  int dx = r.right - r.left, dy = r.bottom - r.top;
  return dx > 0 && dy > 0 ? dx * dy : 0;
}

void region_empty() {
  S.region = plat::Rect{S.width, S.height, -1, -1};
  S.area = 0;
}

int mod_pos(int a, int m) {
  if (m <= 0) return 0;
  int r = a % m;
  return r < 0 ? r + m : r;
}

// The part of a client rectangle inside another one; false when empty.
bool rect_within(plat::Rect* r, const plat::Rect& bounds) {
  r->left = std::max(r->left, bounds.left);
  r->top = std::max(r->top, bounds.top);
  r->right = std::min(r->right, bounds.right);
  r->bottom = std::min(r->bottom, bounds.bottom);
  return r->left < r->right && r->top < r->bottom;
}

// Shows the frame in the paint rectangle pr, the frame's pixel (0, 0) at client (x0, y0).
void present_within(const plat::Frame& f, const plat::Rect& pr, int x0, int y0) {
  plat::Rect d{x0, y0, x0 + f.width, y0 + f.height};
  if (!rect_within(&d, pr)) return;
  plat::present(f, plat::Rect{d.left - x0, d.top - y0, d.right - x0, d.bottom - y0}, d.left, d.top);
}

void fill_within(plat::Rect r, const plat::Rect& pr, uint32_t rgb) {
  if (rect_within(&r, pr)) plat::fill_client(&r, rgb);
}

// Paints the paint rectangle pr (client coordinates) only: the cost of a
// paint follows what changed, not the size of the picture.
void paint_rect(const plat::Rect& pr) {
  const int mode = upcalls().display_paint_mode();
  plat::Frame f;
  if (mode == 1 || mode == 2 || !upcalls().display_frame(&f) || !f.pixels) {
    plat::Rect r = pr;
    plat::fill_client(&r, mode == 2 ? 0x000000 : 0xFFFFFF);
    return;
  }
  int sx = 0, sy = 0;
  if (upcalls().display_scroll(&sx, &sy)) {
    const int x0 = -mod_pos(sx, f.width), y0 = -mod_pos(sy, f.height) - S.menu_offset;
    present_within(f, pr, x0, y0);
    present_within(f, pr, x0 + f.width, y0);
    present_within(f, pr, x0, y0 + f.height);
    present_within(f, pr, x0 + f.width, y0 + f.height);
    return;
  }
  const int top = LetterboxOffset() - S.menu_offset;
  if (top > 0) fill_within(plat::Rect{0, 0, S.width, top}, pr, 0);
  present_within(f, pr, 0, top);
  const int bottom = top + f.height;
  if (S.fullscreen && bottom < EffectiveHeight()) fill_within(plat::Rect{0, bottom, S.width, EffectiveHeight()}, pr, 0);
}

void paint_window() {
  plat::Rect pr;
  if (!plat::begin_paint(&pr)) return;
  paint_rect(pr);
  plat::end_paint();
}

// Never claims: painting, focus repaint and the menu-loop depth.
int32_t PaintHook(uint32_t message, uint32_t wparam, int32_t /*lparam*/) {
  switch (message) {
    case plat::WM_PAINT: paint_window(); break;
    case plat::WM_KILLFOCUS: plat::set_timer(kRepaintTimerId, 500); break;
    case plat::WM_SETFOCUS:
      plat::kill_timer(kRepaintTimerId);
      plat::invalidate(nullptr);
      break;
    case plat::WM_ERASEBKGND:
    case plat::WM_NCPAINT: S.focus_repaint = true; break;
    case plat::WM_TIMER:
      if (wparam == kRepaintTimerId) {
        if (S.focus_repaint) plat::invalidate(nullptr);
        S.focus_repaint = false;
      }
      break;
    case plat::WM_ENTERMENULOOP: ++S.menu_loop_depth; break;
    case plat::WM_EXITMENULOOP:
      if (S.menu_loop_depth > 0) --S.menu_loop_depth;
      break;
    default: break;
  }
  return 0;
}

void paint_shutdown() {
  plat::kill_timer(kRepaintTimerId);
  DelWndPorc(PaintHook);
  SetPrePumpProc(nullptr);
}

}  // namespace

// ---- Start-up -------------------------------------------------------------------------

void window_reset() {
  const bool quitting = S.quitting;
  S = State();
  S.quitting = quitting;
  region_empty();
}

void window_set_geometry(int width, int height) {
  // Nonsense sizes would make a window nothing can be drawn in.
  if (width <= 0 || width > 8192) width = 640;
  if (height <= 0 || height > 8192) height = 480;
  if (width == 720) height = 480;
  S.width = width;
  S.height = height;
  region_empty();
}

void window_startup() {
  window_set_geometry(res::env_int_default("SCREEN_WIDTH", 640), res::env_int_default("SCREEN_HEIGHT", 480));
  plat::set_window_proc(MainWndProc);
  S.title[0] = 0;
  if (!plat::window_exists() && !plat::window_create(S.width, EffectiveHeight(), "")) {
    svc::MsgBoxError(svc::msg(svc::Msg::window_create_failed));
    svc::system_exit(1);
  }
  std::snprintf(S.title, sizeof S.title, "%s", plat::window_title().c_str());
  input_install_hooks();
  // The paint module.
  S.slack = 2000;
  region_empty();
  AddWndPorc(PaintHook);
  SetPrePumpProc(FlushDirty);
  svc::AddSystemEnd(paint_shutdown);
  MORLIN_LOG(plat::LOG_INPUT, "window %dx%d", S.width, S.height);
}

void window_apply_titlebar() {
  ImeDetach();
  SetInputSource(1);
  char title[128];
  if (res::env_string("TITLEBAR", title, sizeof title)) {
    std::memcpy(S.title, title, sizeof S.title);
    S.title[127] = 0;
    plat::window_set_title(S.title);
  }
}

// ---- Geometry -------------------------------------------------------------------------------

int ScreenWidth() { return S.width; }
int ScreenHeight() { return S.height; }
int EffectiveHeight() { return S.fullscreen ? std::max(S.height, 480) : S.height; }
int LetterboxOffset() { return S.fullscreen ? (480 - S.height) >> 1 : 0; }
bool ShortScreen() { return S.height < 480; }
bool FullScreenFlag() { return S.fullscreen; }

void SetFullScreenFlag(bool on) {
  S.fullscreen = on;
  S.menu_shown = false;
  S.menu_offset = 0;
}

void ShowMenuBar(bool on) {
  if (!S.fullscreen) return;
  if (on) {
    if (S.menu_shown) return;
    FlushDirty();
    S.menu_shown = true;
    S.menu_offset = S.menu_height;
    plat::invalidate(nullptr);
    FlushDirty();
  } else {
    if (!S.menu_shown) return;
    FlushDirty();
    int old = S.menu_offset;
    S.menu_shown = false;
    S.menu_offset = 0;
    plat::Rect strip{0, 0, S.width, old};
    plat::invalidate(&strip);
    if (ShortScreen()) {
      plat::Rect top{0, 0, S.width, 40}, bottom{0, 440, S.width, 480};
      plat::fill_client(&top, 0);
      plat::fill_client(&bottom, 0);
    }
    plat::invalidate(&strip);
    plat::window_update();
  }
}

bool MenuBarShown() { return S.menu_shown; }
void SetMenuHeight(int h) { S.menu_height = h; }
int MenuOffset() { return S.menu_offset; }

void FullScreenMenuMouse(int* y) {
  if (!S.fullscreen) return;
  if (S.menu_shown) {
    if (*y > 0 && S.menu_loop_depth <= 0) {
      ShowMenuBar(false);
      *y += S.menu_height;
    }
  } else if (*y < 2) {
    ShowMenuBar(true);
  }
}

// ---- Hooks and pump ---------------------------------------------------------------------------

int AddWndPorc(WndHook hook) {
  for (WndHook h : S.hooks)
    if (h == hook) return 1;
  for (WndHook& h : S.hooks)
    if (!h) {
      h = hook;
      return 0;
    }
  svc::MsgBoxInfo(svc::msg(svc::Msg::window_hook_overflow));
  return 1;
}

int DelWndPorc(WndHook hook) {
  int found = -1;
  for (int i = 0; i < WND_HOOK_SLOTS; ++i)
    if (S.hooks[i] == hook) found = i;
  if (found < 0) return 1;
  S.hooks[found] = nullptr;
  // Close the gap: registration order stays call order.
  for (int i = WND_HOOK_SLOTS - 2; i >= 0; --i) {
    if (!S.hooks[i] && S.hooks[i + 1]) {
      std::memmove(&S.hooks[i], &S.hooks[i + 1], sizeof(WndHook) * size_t(WND_HOOK_SLOTS - 1 - i));
      S.hooks[WND_HOOK_SLOTS - 1] = nullptr;
    }
  }
  return 0;
}

int AddIdolPorc(IdleProc proc) {
  for (IdleProc p : S.idle)
    if (p == proc) return 1;
  for (IdleProc& p : S.idle)
    if (!p) {
      p = proc;
      return 0;
    }
  svc::MsgBoxInfo(svc::msg(svc::Msg::idle_proc_overflow));
  return 1;
}

int DelIdolPorc(IdleProc proc) {
  for (IdleProc& p : S.idle)
    if (p == proc) {
      p = nullptr;
      return 0;
    }
  return 1;
}

void RunIdleProcs() {
  for (int i = 0; i < IDLE_PROC_SLOTS; ++i)
    if (S.idle[i]) S.idle[i]();
}

void SetWndResult(int32_t value) { S.claimed_result = value; }
void SetPrePumpProc(IdleProc proc) { S.prepump = proc; }
int IdleCounter() { return S.idle_counter; }
const char* WindowTitle() { return S.title; }

int32_t MainWndProc(uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message == plat::WM_DESTROY) plat::post_quit(0);
  S.claimed_result = 0;
  // A copy, so that a hook removing itself does not make the next one miss this message.
  WndHook hooks[WND_HOOK_SLOTS];
  std::memcpy(hooks, S.hooks, sizeof hooks);
  int32_t claimed = 0;
  for (WndHook h : hooks) {
    if (!h) break;
    claimed |= h(message, wparam, lparam);
  }
  if (claimed) return S.claimed_result;
  return plat::def_window_proc(message, wparam, lparam);
}

void DispatchOneMessage(const plat::Msg& m) {
  if (m.message == plat::WM_QUIT) {
    if (S.quitting) return;
    S.quitting = true;
    MORLIN_LOG(plat::LOG_INPUT, "quit %u", m.wparam);
    svc::system_exit(int(m.wparam));
  }
  MainWndProc(m.message, m.wparam, m.lparam);
}

void PumpMessages() {
  plat::note_pump_step();
  if (S.prepump) S.prepump();
  plat::Msg m;
  int n = 0;
  while (plat::peek_message(&m, true)) {
    if (m.message == plat::WM_QUIT && S.quitting) break;
    ++n;
    DispatchOneMessage(m);
  }
  if (n > 0) {
    S.idle_counter = 0;
    return;
  }
  if (++S.idle_counter > 256) {
    RunIdleProcs();
    S.idle_counter = 0;
  }
}

void PumpOneMessage() {
  plat::note_pump_step();
  if (S.prepump) S.prepump();
  plat::Msg m;
  while (!plat::peek_message(&m, true)) plat::wait_message(1000);
  DispatchOneMessage(m);
}

namespace {
// The quit path is running and the queue only repeats the quit message: let time pass instead.
bool quit_repeat(const plat::Msg& m, uint32_t timeout_ms) {
  if (m.message != plat::WM_QUIT || !S.quitting) return false;
  if (timeout_ms) plat::sleep_ms(timeout_ms);
  return true;
}
}  // namespace

bool PumpOneMessageWithin(uint32_t timeout_ms) {
  plat::note_pump_step();
  if (S.prepump) S.prepump();
  plat::Msg m;
  if (!plat::peek_message(&m, true)) {
    if (timeout_ms == 0 || !plat::wait_message(timeout_ms)) return false;
    if (!plat::peek_message(&m, true)) return false;
  }
  if (quit_repeat(m, timeout_ms)) return false;
  DispatchOneMessage(m);
  return true;
}

// ---- Update region ------------------------------------------------------------------------------

bool QuitInProgress() { return S.quitting; }

void MarkDirty(const plat::Rect* r) {
  if (!r) {
    S.region = plat::Rect{0, 0, S.width, EffectiveHeight()};
    S.area = S.width * S.height;
    return;
  }
  // Reported rectangles can reach far outside the screen (a script's
  // grp_refresh, a picture header): clip before any area is computed.
  const plat::Rect c{std::max(r->left, 0), std::max(r->top, 0), std::min(r->right, S.width),
                     std::min(r->bottom, EffectiveHeight())};
  if (c.right <= c.left || c.bottom <= c.top) return;  // nothing visible changed
  r = &c;
  plat::Rect u{std::min(S.region.left, r->left), std::min(S.region.top, r->top),
               std::max(S.region.right, r->right), std::max(S.region.bottom, r->bottom)};
  int64_t ua = int64_t(u.right - u.left) * (u.bottom - u.top);
  if (ua < int64_t(S.area) + rect_area(*r) + S.slack) {
    S.region = u;
    S.area = int(ua);
    return;
  }
  FlushDirty();
  S.region = *r;
  S.area = rect_area(*r);
}

void FlushDirty() {
  if (S.region.bottom < 0) return;
  // The region is in page coordinates. Exactly the changed rows are
  // invalidated (the paint copies only those); a region of the whole page
  // takes the whole window along, letterbox bars included.
  plat::Rect r = S.region;
  region_empty();
  if (r.left <= 0 && r.top <= 0 && r.right >= S.width && r.bottom >= S.height) {
    plat::invalidate(nullptr);
    return;
  }
  int sx = 0, sy = 0;
  const bool wrap = upcalls().display_scroll(&sx, &sy);
  // The picture's place in the window: below the letterbox bar (not while
  // wrapping), above the full-screen menu bar.
  const int shift = (wrap ? 0 : LetterboxOffset()) - S.menu_offset;
  r.top += shift;
  r.bottom += shift;
  if (!wrap) {
    plat::invalidate(&r);
    return;
  }
  int pw = S.width, ph = S.height;
  plat::Frame f;
  if (upcalls().display_frame(&f) && f.width > 0 && f.height > 0) {
    pw = f.width;
    ph = f.height;
  }
  const int dx = -mod_pos(sx, pw), dy = -mod_pos(sy, ph);
  plat::Rect a{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
  plat::invalidate(&a);
  plat::Rect b{a.left, a.top + ph, a.right, a.bottom + ph};
  plat::invalidate(&b);
  plat::Rect c{a.left + pw, a.top + ph, a.right + pw, a.bottom + ph};
  plat::invalidate(&c);
  plat::Rect d{a.left + pw, a.top, a.right + pw, a.bottom};
  plat::invalidate(&d);
}

void UpdateNow() {
  FlushDirty();
  plat::window_update();
}

int MergeSlack() { return S.slack; }
void SetMergeSlack(int slack) { S.slack = slack; }

bool DirtyRegion(plat::Rect* r, int* area) {
  if (r) *r = S.region;
  if (area) *area = S.area;
  return S.region.bottom >= 0;
}

}  // namespace ui
