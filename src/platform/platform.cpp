// The platform interface: forwards every call of platform.h to the active
// backend's function table, and keeps what both backends share (window
// procedure, invalid region, timers, key state) in the message core.
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <mutex>

#include "platform/log.h"
#include "platform/platform_local.h"
#include "platform/process.h"

namespace plat {

namespace {

struct PlatformState {
  const Backend* backend = nullptr;
  WndProc proc = nullptr;
  bool atexit_registered = false;
  bool exited = false;          // the process is ending: no backend starts again
  CalendarTime headless_date;   // Options::date of the headless backend
  uint64_t waits = 0;           // wait_count()
};

PlatformState g_plat;

// Calls made before init() (unit tests of engine modules, tools) get the
// headless backend with its defaults rather than a crash.
const Backend* B() {
  if (!g_plat.backend) {
    // Static destructors may still log or read the clock after the exit
    // shutdown: they get the headless functions without a new start.
    if (g_plat.exited) return headless_backend();
    std::string error;
    init(headless_backend(), Options{}, &error);
  }
  return g_plat.backend;
}

void shutdown_at_exit() {
  shutdown();
  g_plat.exited = true;
}

}  // namespace

const Backend* active_backend() { return B(); }

bool init(const Backend* backend, const Options& options, std::string* error) {
  if (g_plat.backend) shutdown();
  if (!backend) {
    if (error) *error = "no platform backend";
    return false;
  }
  mq_reset(backend->ticks_ms);
  g_plat.proc = nullptr;
  if (!backend->init(options, error)) return false;
  g_plat.backend = backend;
  g_plat.headless_date = options.date;
  // Engine code ends the process with std::exit; the exit screenshot, the
  // window and the tick thread are closed from here.
  if (!g_plat.atexit_registered) {
    g_plat.atexit_registered = true;
    std::atexit(shutdown_at_exit);
  }
  MORLIN_LOG(LOG_PLATFORM, "%s backend started", backend->name);
  return true;
}

void shutdown() {
  const Backend* b = g_plat.backend;
  if (!b) return;
  audio_close();
  b->shutdown();
  g_plat.backend = nullptr;
  g_plat.proc = nullptr;
  mq_reset(nullptr);
}

bool is_headless() { return B()->headless; }

// ---- Messages ----------------------------------------------------------------

void set_window_proc(WndProc proc) { g_plat.proc = proc; }
WndProc window_proc() { return g_plat.proc; }

int32_t def_window_proc(uint32_t message, uint32_t wparam, int32_t lparam) {
  (void)lparam;
  switch (message) {
    case WM_PAINT:
      mq_begin_paint(nullptr);
      return 0;
    case WM_CLOSE: {
      if (!mq_window_exists()) return 0;
      int w, h;
      mq_client_size(&w, &h);
      mq_set_window(false, w, h);
      if (g_plat.proc) g_plat.proc(WM_DESTROY, 0, 0);
      else post_quit(0);
      return 0;
    }
    case WM_SYSKEYDOWN:
      if (wparam == uint32_t(VK_F4) && mq_key_down(VK_MENU)) {
        WndProc p = g_plat.proc ? g_plat.proc : def_window_proc;
        p(WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_SYSCOMMAND:
      if ((wparam & 0xFFF0) == SC_CLOSE) {
        WndProc p = g_plat.proc ? g_plat.proc : def_window_proc;
        p(WM_CLOSE, 0, 0);
      }
      return 0;
    default:
      return 0;
  }
}

bool peek_message(Msg* out, bool remove) {
  // A later start of this title handed over to this window: to the front.
  if (hand_over_requested()) {
    MORLIN_LOG(LOG_PLATFORM, "a later start of this title handed over: the window comes to the front");
    B()->window_raise();
  }
  return B()->peek_message(out, remove);
}
bool wait_message(uint32_t timeout_ms) {
  if (timeout_ms) ++g_plat.waits;
  return B()->wait_message(timeout_ms);
}
bool wait_input(uint32_t timeout_ms) {
  if (timeout_ms) ++g_plat.waits;
  return B()->wait_input(timeout_ms);
}
uint64_t wait_count() { return g_plat.waits; }

void post_message(uint32_t message, uint32_t wparam, int32_t lparam) {
  const Backend* b = B();
  mq_post(message, wparam, lparam);
  b->wake();
}

void post_quit(int exit_code) { post_message(WM_QUIT, uint32_t(exit_code), 0); }
void note_pump_step() { B()->note_pump_step(); }

// ---- Clock, sleeping and timers ----------------------------------------------------

uint32_t ticks_ms() { return B()->ticks_ms(); }
void sleep_ms(uint32_t ms) {
  if (ms) ++g_plat.waits;
  B()->sleep_ms(ms);
}
bool tick_start(uint32_t period_ms, TickFn fn) {
  if (!fn || period_ms == 0) return false;
  return B()->tick_start(period_ms, fn);
}
void tick_stop() { B()->tick_stop(); }

void set_timer(uint32_t id, uint32_t ms) { mq_set_timer(id, ms, B()->ticks_ms()); }
void kill_timer(uint32_t id) { mq_kill_timer(id); }

// ---- Window -----------------------------------------------------------------------------

bool window_create(int client_w, int client_h, const char* title_sjis) {
  const Backend* b = B();
  if (client_w <= 0 || client_h <= 0) return false;
  mq_set_title(title_sjis);
  if (!b->window_create(client_w, client_h, to_utf8(title_sjis).c_str())) return false;
  mq_set_window(true, client_w, client_h);
  return true;
}

bool window_exists() { return mq_window_exists(); }

void window_set_title(const char* title_sjis) {
  mq_set_title(title_sjis);
  B()->window_set_title(to_utf8(title_sjis).c_str());
}

std::string window_title() { return mq_title(); }
void window_show(bool visible) { B()->window_show(visible); }
void window_move(int x, int y) { B()->window_move(x, y); }
bool window_position(int* x, int* y) { return B()->window_position(x, y); }

void window_set_client_size(int w, int h) {
  if (w <= 0 || h <= 0) return;
  B()->window_set_client_size(w, h);
  mq_set_window(mq_window_exists(), w, h);
}

void window_client_size(int* w, int* h) { mq_client_size(w, h); }
void window_set_fullscreen(bool on) { B()->window_set_fullscreen(on); }
bool window_fullscreen() { return B()->window_fullscreen(); }
void window_raise() { B()->window_raise(); }
bool window_focused() { return B()->window_focused(); }
void desktop_info(int* w, int* h, int* bits_per_pixel) {
  int dw = 0, dh = 0, bpp = 0;
  B()->desktop_info(&dw, &dh, &bpp);
  if (w) *w = dw;
  if (h) *h = dh;
  if (bits_per_pixel) *bits_per_pixel = bpp;
}

void invalidate(const Rect* r) { mq_invalidate(r); }
bool begin_paint(Rect* r) {
  if (!mq_begin_paint(r)) return false;
  B()->paint_begin();
  return true;
}
void end_paint() { B()->paint_end(); }

void window_update() {
  if (!mq_invalid()) return;
  WndProc p = g_plat.proc ? g_plat.proc : def_window_proc;
  p(WM_PAINT, 0, 0);
}

void present(const Frame& frame, const Rect& src, int dst_x, int dst_y) { B()->present(frame, src, dst_x, dst_y); }
void fill_client(const Rect* r, uint32_t rgb) { B()->fill_client(r, rgb); }
void scroll_window(int dx, int dy) { B()->scroll_window(dx, dy); }

// ---- Cursor, mouse and keyboard ------------------------------------------------------------

void cursor_set(Cursor c) { B()->cursor_set(c); }
void cursor_show(bool visible) { B()->cursor_show(visible); }
bool cursor_pos(int* x, int* y) { return B()->cursor_pos(x, y); }
void cursor_move(int x, int y) { B()->cursor_move(x, y); }
void mouse_capture(bool on) { B()->mouse_capture(on); }
bool key_down(int vk) { return mq_key_down(vk); }
bool caps_lock_on() { return mq_caps_lock(); }

void synth_key(int vk, bool down) {
  const Backend* b = B();
  mq_key(vk, down, false);
  b->wake();
}

int joystick_count() { return B()->joystick_count(); }
bool joystick_read(int index, JoyState* out) {
  JoyState tmp;
  return B()->joystick_read(index, out ? out : &tmp);
}

void text_input(bool on) {
  mq_set_text_input(on);
  B()->text_input(on);
}
bool text_input_on() { return mq_text_input(); }

BoxResult message_box(const char* text_sjis, const char* caption_sjis, BoxButtons buttons, BoxIcon icon) {
  return B()->message_box(to_utf8(text_sjis), to_utf8(caption_sjis), buttons, icon);
}

CalendarTime calendar_utc() {
  if (B()->headless) return g_plat.headless_date;
  CalendarTime c;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (gmtime_r(&now, &tm)) {
    c.year = tm.tm_year + 1900;
    c.month = tm.tm_mon + 1;
    c.day = tm.tm_mday;
    c.hour = tm.tm_hour;
    c.minute = tm.tm_min;
    c.second = tm.tm_sec;
  }
  return c;
}

bool parse_calendar(const std::string& text, CalendarTime* out) {
  CalendarTime c;
  c.hour = c.minute = c.second = 0;
  // The whole text must be one of the three forms.
  int used = 0;
  char t = 0;
  bool ok = false;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &c.year, &c.month, &c.day, &used) == 3 && used == int(text.size()))
    ok = true;
  else if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d%n", &c.year, &c.month, &c.day, &t, &c.hour, &c.minute,
                       &used) == 6 && used == int(text.size()) && t == 'T')
    ok = true;
  else if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &c.year, &c.month, &c.day, &t, &c.hour,
                       &c.minute, &c.second, &used) == 7 && used == int(text.size()) && t == 'T')
    ok = true;
  if (!ok) return false;
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (c.year < 1900 || c.year > 9999 || c.month < 1 || c.month > 12 || c.day < 1 || c.day > kDays[c.month - 1])
    return false;
  if (c.month == 2 && c.day == 29 && !(c.year % 4 == 0 && (c.year % 100 != 0 || c.year % 400 == 0))) return false;
  if (c.hour < 0 || c.hour > 23 || c.minute < 0 || c.minute > 59 || c.second < 0 || c.second > 59) return false;
  *out = c;
  return true;
}

}  // namespace plat

// Memory that system libraries allocate once per process and never free (the
// libraries SDL's video drivers load), or free only at exit (fontconfig's
// configuration, which a leak check in the middle of a fuzzing run sees as
// lost). Read by LeakSanitizer in sanitizer builds only; one definition for
// every program that links the platform layer.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libX11.so\nleak:libxcb.so\nleak:libGLX\nleak:libGL.so\nleak:libEGL\n"
         "leak:libgallium\nleak:dri.so\nleak:libLLVM\nleak:libSDL2\nleak:libfontconfig.so\n";
}
