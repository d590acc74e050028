// The main window, its hook chain, the pump, the update region and painting.
// See window.h.
#include "ui/window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "services/messages.h"
#include "services/shutdown.h"
#include "core/startup.h"
#include "data/env.h"
#include "graphics/display.h"
#include "graphics/page.h"
#include "graphics/pageops.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "ui/input.h"
#include "services/msgbox.h"

namespace {

constexpr uint32_t kRepaintTimerId = 65540;
constexpr int kSlackAlwaysMerge = 9999999;

struct WindowState {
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
};

// Set once the quit path has begun: the shutdown procedures pump too, and a
// second quit message must not start the path again.
bool g_quitting = false;

WindowState w;

int rect_area(const plat::Rect& r) {
  int dx = r.right - r.left, dy = r.bottom - r.top;
  return dx > 0 && dy > 0 ? dx * dy : 0;
}

void region_empty() {
  w.region = plat::Rect{w.width, w.height, -1, -1};
  w.area = 0;
}

int mod_pos(int a, int m) {
  if (m <= 0) return 0;
  int r = a % m;
  return r < 0 ? r + m : r;
}

// Paints the whole picture; the platform clips to the client area.
void paint_window() {
  plat::Rect pr;
  if (!plat::begin_paint(&pr)) return;
  int mode = display_paint_mode();
  plat::Frame f;
  if (mode == 1) {
    plat::fill_client(nullptr, 0xFFFFFF);
    return;
  }
  if (mode == 2) {
    plat::fill_client(nullptr, 0x000000);
    return;
  }
  if (!display_frame(&f) || !f.pixels) {
    plat::fill_client(nullptr, 0xFFFFFF);
    return;
  }
  plat::Rect all{0, 0, f.width, f.height};
  int sx = 0, sy = 0;
  if (display_scroll(&sx, &sy)) {
    int x0 = -mod_pos(sx, f.width), y0 = -mod_pos(sy, f.height) - w.menu_offset;
    plat::present(f, all, x0, y0);
    plat::present(f, all, x0 + f.width, y0);
    plat::present(f, all, x0, y0 + f.height);
    plat::present(f, all, x0 + f.width, y0 + f.height);
    return;
  }
  int top = LetterboxOffset() - w.menu_offset;
  if (top > 0) {
    plat::Rect bar{0, 0, w.width, top};
    plat::fill_client(&bar, 0);
  }
  plat::present(f, all, 0, top);
  int bottom = top + f.height;
  if (w.fullscreen && bottom < EffectiveHeight()) {
    plat::Rect bar{0, bottom, w.width, EffectiveHeight()};
    plat::fill_client(&bar, 0);
  }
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
    case plat::WM_NCPAINT: w.focus_repaint = true; break;
    case plat::WM_TIMER:
      if (wparam == kRepaintTimerId) {
        if (w.focus_repaint) plat::invalidate(nullptr);
        w.focus_repaint = false;
      }
      break;
    case plat::WM_ENTERMENULOOP: ++w.menu_loop_depth; break;
    case plat::WM_EXITMENULOOP:
      if (w.menu_loop_depth > 0) --w.menu_loop_depth;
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

// Time of one calibration pass: columns one pixel wide every 160 pixels.
uint32_t calibration_pass(int width, int height, bool real_fill) {
  UpdateNow();
  uint32_t t0 = plat::ticks_ms();
  for (int x = 1; x < width; x += 160) {
    if (real_fill) {
      grp_boxfill(0, x, 0, 1, height, 0);
    } else {
      plat::Rect r{x, 0, x + 1, height};
      MarkDirty(&r);
    }
  }
  UpdateNow();
  return plat::ticks_ms() - t0;
}

// Until the display modes and the menu bar take over the last start-up step,
// the window is simply shown.
void show_window_default() {
  plat::window_show(true);
  UpdateNow();
}


}  // namespace

// ---- Start-up -------------------------------------------------------------------------

void window_reset() {
  w = WindowState();
  region_empty();
}

void window_set_geometry(int width, int height) {
  // Nonsense sizes would make a window nothing can be drawn in.
  if (width <= 0 || width > 8192) width = 640;
  if (height <= 0 || height > 8192) height = 480;
  if (width == 720) height = 480;
  w.width = width;
  w.height = height;
  region_empty();
}

void window_startup() {
  window_set_geometry(env_int_default("SCREEN_WIDTH", 640), env_int_default("SCREEN_HEIGHT", 480));
  plat::set_window_proc(MainWndProc);
  w.title[0] = 0;
  if (!plat::window_exists() && !plat::window_create(w.width, EffectiveHeight(), "")) {
    svc::MsgBoxError(svc::msg(svc::Msg::window_create_failed));
    svc::system_exit(1);
  }
  std::snprintf(w.title, sizeof w.title, "%s", plat::window_title().c_str());
  input_install_hooks();
  // The paint module.
  w.slack = 2000;
  region_empty();
  AddWndPorc(PaintHook);
  SetPrePumpProc(FlushDirty);
  svc::AddSystemEnd(paint_shutdown);
  if (!startup_hooks().window_show) startup_hooks().window_show = show_window_default;
  MORLIN_LOG(plat::LOG_INPUT, "window %dx%d", w.width, w.height);
}

void window_apply_titlebar() {
  ImeDetach();
  SetInputSource(1);
  char title[128];
  if (env_string("TITLEBAR", title, sizeof title)) {
    std::memcpy(w.title, title, sizeof w.title);
    w.title[127] = 0;
    plat::window_set_title(w.title);
  }
}

void window_calibrate_merge_slack() {
  VideoBuffer* vb = page_buffer(0);
  int width = vb ? vb->width : w.width;
  int height = vb ? vb->height : w.height;
  int32_t old_target = target_id(), old_display = display_id();
  if (vb) {
    select_target(vb->id);
    select_display(vb->id);
  }
  int i = 0;
  while (i < 8) {
    w.slack = 0;
    uint32_t separate = calibration_pass(width, height, vb != nullptr);
    w.slack = kSlackAlwaysMerge;
    uint32_t merged = calibration_pass(width, height, vb != nullptr);
    if (separate >= merged) break;
    ++i;
    height /= 2;
  }
  w.slack = i == 0 ? kSlackAlwaysMerge : 160 * height;
  if (vb) {
    if (old_target != VB_FREE_ID) select_target(old_target);
    if (old_display != VB_FREE_ID) select_display(old_display);
  }
  MORLIN_LOG(plat::LOG_GFX, "merge slack %d", w.slack);
}

void window_register_opcodes() { input_register_opcodes(); }

// ---- Geometry -------------------------------------------------------------------------------

int ScreenWidth() { return w.width; }
int ScreenHeight() { return w.height; }
int EffectiveHeight() { return w.fullscreen ? std::max(w.height, 480) : w.height; }
int LetterboxOffset() { return w.fullscreen ? (480 - w.height) >> 1 : 0; }
bool ShortScreen() { return w.height < 480; }
bool FullScreenFlag() { return w.fullscreen; }

void SetFullScreenFlag(bool on) {
  w.fullscreen = on;
  w.menu_shown = false;
  w.menu_offset = 0;
}

void ShowMenuBar(bool on) {
  if (!w.fullscreen) return;
  if (on) {
    if (w.menu_shown) return;
    FlushDirty();
    w.menu_shown = true;
    w.menu_offset = w.menu_height;
    plat::invalidate(nullptr);
    FlushDirty();
  } else {
    if (!w.menu_shown) return;
    FlushDirty();
    int old = w.menu_offset;
    w.menu_shown = false;
    w.menu_offset = 0;
    plat::Rect strip{0, 0, w.width, old};
    plat::invalidate(&strip);
    if (ShortScreen()) {
      plat::Rect top{0, 0, w.width, 40}, bottom{0, 440, w.width, 480};
      plat::fill_client(&top, 0);
      plat::fill_client(&bottom, 0);
    }
    plat::invalidate(&strip);
    plat::window_update();
  }
}

bool MenuBarShown() { return w.menu_shown; }
void SetMenuHeight(int h) { w.menu_height = h; }
int MenuOffset() { return w.menu_offset; }

void FullScreenMenuMouse(int* y) {
  if (!w.fullscreen) return;
  if (w.menu_shown) {
    if (*y > 0 && w.menu_loop_depth <= 0) {
      ShowMenuBar(false);
      *y += w.menu_height;
    }
  } else if (*y < 2) {
    ShowMenuBar(true);
  }
}

// ---- Hooks and pump ---------------------------------------------------------------------------

int AddWndPorc(WndHook hook) {
  for (WndHook h : w.hooks)
    if (h == hook) return 1;
  for (WndHook& h : w.hooks)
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
    if (w.hooks[i] == hook) found = i;
  if (found < 0) return 1;
  w.hooks[found] = nullptr;
  // Close the gap: registration order stays call order.
  for (int i = WND_HOOK_SLOTS - 2; i >= 0; --i) {
    if (!w.hooks[i] && w.hooks[i + 1]) {
      std::memmove(&w.hooks[i], &w.hooks[i + 1], sizeof(WndHook) * size_t(WND_HOOK_SLOTS - 1 - i));
      w.hooks[WND_HOOK_SLOTS - 1] = nullptr;
    }
  }
  return 0;
}

int AddIdolPorc(IdleProc proc) {
  for (IdleProc p : w.idle)
    if (p == proc) return 1;
  for (IdleProc& p : w.idle)
    if (!p) {
      p = proc;
      return 0;
    }
  svc::MsgBoxInfo(svc::msg(svc::Msg::idle_proc_overflow));
  return 1;
}

int DelIdolPorc(IdleProc proc) {
  for (IdleProc& p : w.idle)
    if (p == proc) {
      p = nullptr;
      return 0;
    }
  return 1;
}

void RunIdleProcs() {
  for (int i = 0; i < IDLE_PROC_SLOTS; ++i)
    if (w.idle[i]) w.idle[i]();
}

void SetWndResult(int32_t value) { w.claimed_result = value; }
void SetPrePumpProc(IdleProc proc) { w.prepump = proc; }
int IdleCounter() { return w.idle_counter; }
const char* WindowTitle() { return w.title; }

int32_t MainWndProc(uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message == plat::WM_DESTROY) plat::post_quit(0);
  w.claimed_result = 0;
  // A copy, so that a hook removing itself does not make the next one miss this message.
  WndHook hooks[WND_HOOK_SLOTS];
  std::memcpy(hooks, w.hooks, sizeof hooks);
  int32_t claimed = 0;
  for (WndHook h : hooks) {
    if (!h) break;
    claimed |= h(message, wparam, lparam);
  }
  if (claimed) return w.claimed_result;
  return plat::def_window_proc(message, wparam, lparam);
}

void DispatchOneMessage(const plat::Msg& m) {
  if (m.message == plat::WM_QUIT) {
    if (g_quitting) return;
    g_quitting = true;
    MORLIN_LOG(plat::LOG_INPUT, "quit %u", m.wparam);
    svc::system_exit(int(m.wparam));
  }
  MainWndProc(m.message, m.wparam, m.lparam);
}

void PumpMessages() {
  plat::note_pump_step();
  if (w.prepump) w.prepump();
  plat::Msg m;
  int n = 0;
  while (plat::peek_message(&m, true)) {
    if (m.message == plat::WM_QUIT && g_quitting) break;
    ++n;
    DispatchOneMessage(m);
  }
  if (n > 0) {
    w.idle_counter = 0;
    return;
  }
  if (++w.idle_counter > 256) {
    RunIdleProcs();
    w.idle_counter = 0;
  }
}

void PumpOneMessage() {
  plat::note_pump_step();
  if (w.prepump) w.prepump();
  plat::Msg m;
  while (!plat::peek_message(&m, true)) plat::wait_message(1000);
  DispatchOneMessage(m);
}

namespace {
// The quit path is running and the queue only repeats the quit message: let time pass instead.
bool quit_repeat(const plat::Msg& m, uint32_t timeout_ms) {
  if (m.message != plat::WM_QUIT || !g_quitting) return false;
  if (timeout_ms) plat::sleep_ms(timeout_ms);
  return true;
}
}  // namespace

bool PumpOneMessageWithin(uint32_t timeout_ms) {
  plat::note_pump_step();
  if (w.prepump) w.prepump();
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

bool QuitInProgress() { return g_quitting; }

void MarkDirty(const plat::Rect* r) {
  if (!r) {
    w.region = plat::Rect{0, 0, w.width, EffectiveHeight()};
    w.area = w.width * w.height;
    return;
  }
  if (r->right <= r->left || r->bottom <= r->top) return;  // nothing changed
  plat::Rect u{std::min(w.region.left, r->left), std::min(w.region.top, r->top),
               std::max(w.region.right, r->right), std::max(w.region.bottom, r->bottom)};
  int64_t ua = int64_t(u.right - u.left) * (u.bottom - u.top);
  if (ua < int64_t(w.area) + rect_area(*r) + w.slack) {
    w.region = u;
    w.area = int(ua);
    return;
  }
  FlushDirty();
  w.region = *r;
  w.area = rect_area(*r);
}

void FlushDirty() {
  if (w.region.bottom < 0) return;
  plat::Rect r = w.region;
  r.bottom = std::max(EffectiveHeight(), 480);
  if (w.menu_offset) {
    r.top -= w.menu_offset;
    r.bottom -= w.menu_offset;
  }
  int sx = 0, sy = 0;
  if (display_scroll(&sx, &sy)) {
    int pw = w.width, ph = w.height;
    plat::Frame f;
    if (display_frame(&f) && f.width > 0 && f.height > 0) {
      pw = f.width;
      ph = f.height;
    }
    int dx = -mod_pos(sx, pw), dy = -mod_pos(sy, ph);
    plat::Rect a{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    plat::invalidate(&a);
    plat::Rect b{a.left, a.top + ph, a.right, a.bottom + ph};
    plat::invalidate(&b);
    plat::Rect c{a.left + pw, a.top + ph, a.right + pw, a.bottom + ph};
    plat::invalidate(&c);
    plat::Rect d{a.left + pw, a.top, a.right + pw, a.bottom};
    plat::invalidate(&d);
  } else {
    plat::invalidate(&r);
  }
  region_empty();
}

void UpdateNow() {
  FlushDirty();
  plat::window_update();
}

int MergeSlack() { return w.slack; }
void SetMergeSlack(int slack) { w.slack = slack; }

bool DirtyRegion(plat::Rect* r, int* area) {
  if (r) *r = w.region;
  if (area) *area = w.area;
  return w.region.bottom >= 0;
}
