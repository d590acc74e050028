// The platform interface: the only way engine modules reach the host system.
//
// The engine is written around a window-message model (hooks that receive
// messages, a pump that removes them, posted private messages, WM_PAINT after
// invalidation, window timers). This header gives it exactly that model with
// Windows message and virtual-key numbers, so the engine modules can keep
// their logic while the backends (SDL2 for players, headless for tests and
// automation) translate to and from the host.
//
// Everything here is called from the main thread unless it says otherwise.
// Text passed in is Shift-JIS (CP932) bytes; the backends convert to UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// ---- Messages ---------------------------------------------------------------

// Message codes (the numbers the engine's hooks compare against).
enum : uint32_t {
  WM_NULL = 0x0000,
  WM_DESTROY = 0x0002,
  WM_ACTIVATE = 0x0006,      // wParam: 0 inactive, 1 active
  WM_SETFOCUS = 0x0007,
  WM_KILLFOCUS = 0x0008,
  WM_PAINT = 0x000F,         // generated when the queue is empty and a region is invalid
  WM_CLOSE = 0x0010,         // the player asked to close the window
  WM_QUIT = 0x0012,          // wParam: exit code
  WM_ERASEBKGND = 0x0014,
  WM_ACTIVATEAPP = 0x001C,
  WM_NCPAINT = 0x0085,
  WM_KEYDOWN = 0x0100,       // wParam: virtual-key code; lParam: repeat count | bit 30 previous state
  WM_KEYUP = 0x0101,         // lParam bit 31 set
  WM_CHAR = 0x0102,          // wParam: one Shift-JIS byte (lead then trail byte for double-byte characters)
  WM_SYSKEYDOWN = 0x0104,    // key down while Alt is held (and F10)
  WM_SYSKEYUP = 0x0105,
  WM_COMMAND = 0x0111,       // wParam low word: menu command id
  WM_SYSCOMMAND = 0x0112,    // wParam: SC_* code
  WM_TIMER = 0x0113,         // wParam: timer id given to set_timer
  WM_MENUSELECT = 0x011F,    // wParam high word 0xFFFF and lParam 0: menu closed
  WM_MOUSEMOVE = 0x0200,     // lParam: x in the low 16 bits, y in the high 16 bits (client coords)
  WM_LBUTTONDOWN = 0x0201,   // wParam: MK_* flags
  WM_LBUTTONUP = 0x0202,
  WM_LBUTTONDBLCLK = 0x0203,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_RBUTTONDBLCLK = 0x0206,
  WM_MBUTTONDOWN = 0x0207,
  WM_MBUTTONUP = 0x0208,
  WM_MBUTTONDBLCLK = 0x0209,
  WM_MOUSEWHEEL = 0x020A,    // wParam high 16 bits: signed delta, 120 per notch
  WM_ENTERMENULOOP = 0x0211,
  WM_EXITMENULOOP = 0x0212,
  WM_USER = 0x0400,          // private messages (0x1403, 0x1404, 0x1405, 0x1406...) are WM_USER and up
};

// Mouse message wParam flags.
enum : uint32_t { MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08, MK_MBUTTON = 0x10 };

// System command codes carried by WM_SYSCOMMAND.
enum : uint32_t { SC_CLOSE = 0xF060, SC_KEYMENU = 0xF100, SC_SCREENSAVE = 0xF140, SC_MONITORPOWER = 0xF170 };

// Virtual-key codes used by the engine (letters and digits are their ASCII codes).
enum : int {
  VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04,
  VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D,
  VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14,
  VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
  VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SNAPSHOT = 0x2C,
  VK_INSERT = 0x2D, VK_DELETE = 0x2E,
  VK_NUMPAD0 = 0x60, VK_NUMPAD1, VK_NUMPAD2, VK_NUMPAD3, VK_NUMPAD4, VK_NUMPAD5, VK_NUMPAD6,
  VK_NUMPAD7, VK_NUMPAD8, VK_NUMPAD9,
  VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SEPARATOR = 0x6C, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F,
  VK_F1 = 0x70, VK_F2, VK_F3, VK_F4, VK_F5, VK_F6, VK_F7, VK_F8, VK_F9, VK_F10, VK_F11, VK_F12,
};

struct Msg {
  uint32_t message = 0;
  uint32_t wparam = 0;
  int32_t lparam = 0;
  uint32_t time = 0;  // ticks_ms() when the message was queued
};

inline int32_t make_lparam(int lo, int hi) { return int32_t((uint32_t(hi) << 16) | (uint32_t(lo) & 0xFFFF)); }
inline int lparam_x(int32_t l) { return int(uint32_t(l) & 0xFFFF); }         // unsigned 16 bits, as the engine reads it
inline int lparam_y(int32_t l) { return int((uint32_t(l) >> 16) & 0xFFFF); }

// The engine's window procedure. The platform calls it for messages it must
// deliver synchronously (WM_PAINT from window_update, WM_CLOSE confirmation is
// left to the engine's hooks). Returns the window procedure's result.
using WndProc = int32_t (*)(uint32_t message, uint32_t wparam, int32_t lparam);
void set_window_proc(WndProc proc);
WndProc window_proc();
// What Windows' default window procedure does for the messages the engine
// leaves alone: WM_PAINT validates the window, WM_CLOSE destroys it
// (WM_DESTROY goes to the window procedure), Alt+F4 (WM_SYSKEYDOWN VK_F4) and
// WM_SYSCOMMAND SC_CLOSE become WM_CLOSE. Everything else returns 0.
int32_t def_window_proc(uint32_t message, uint32_t wparam, int32_t lparam);

// Removes (remove = true) or looks at the next message without blocking.
// WM_PAINT is returned only when no other message is queued and part of the
// window is invalid; removing it does not validate the window (begin_paint does).
bool peek_message(Msg* out, bool remove);
// Blocks until a message can be peeked or timeout_ms passes (0 = do not block).
// Returns true when a message is waiting. The headless backend advances its
// virtual clock instead of sleeping.
bool wait_message(uint32_t timeout_ms);
// wait_message for a wait that only the player can end (a dialog waiting for
// its answer, a click wait with nothing else that could end it). The
// headless backend stops the run (as --until does) when its input script has
// nothing more to give and no input is left in the queue, since such a wait
// would never end: stderr gets "headless: waiting for input at MS ms, and the
// input script has no more" and every peek from then on returns WM_QUIT.
bool wait_input(uint32_t timeout_ms);
// How many times the engine has waited (wait_message or wait_input with a
// timeout, sleep_ms) since the platform started: the main loop tells a
// "start" that never waits from one that does.
uint64_t wait_count();
// Queues a message. Thread-safe (the 5 ms tick posts 0x1403 from its thread).
void post_message(uint32_t message, uint32_t wparam, int32_t lparam);
// Queues WM_QUIT with the exit code; peek_message returns it after the messages before it.
void post_quit(int exit_code);
// Called by the engine once per message-pump step; the headless backend counts
// them for --max-steps.
void note_pump_step();

// ---- Clock, sleeping and timers ------------------------------------------------

// Milliseconds since the platform started (the multimedia clock). Headless: the virtual clock.
uint32_t ticks_ms();
// Sleeps (headless: advances the virtual clock by ms).
void sleep_ms(uint32_t ms);

// A periodic tick on its own thread (the multimedia timer). The callback runs on
// the tick thread in the SDL backend and synchronously inside the virtual clock's
// advance in the headless backend (deterministic). Returns false when no tick
// can be started. Only one tick exists; starting again replaces the callback.
using TickFn = void (*)();
bool tick_start(uint32_t period_ms, TickFn fn);
void tick_stop();

// Window timers: WM_TIMER with wparam = id every ms milliseconds until killed.
void set_timer(uint32_t id, uint32_t ms);
void kill_timer(uint32_t id);

// ---- Window -------------------------------------------------------------------------

struct Rect { int left = 0, top = 0, right = 0, bottom = 0; };  // right/bottom exclusive

// Creates the one game window with a client area of the game's picture size.
bool window_create(int client_w, int client_h, const char* title_sjis);
bool window_exists();
void window_set_title(const char* title_sjis);
std::string window_title();             // Shift-JIS, as last set
void window_show(bool visible);
void window_move(int x, int y);          // outer position on the desktop
bool window_position(int* x, int* y);
void window_set_client_size(int w, int h);  // the game picture size changed (full-screen letterbox height)
void window_client_size(int* w, int* h);
void window_set_fullscreen(bool on);     // borderless full screen on the current display
bool window_fullscreen();
void window_raise();                     // bring to the foreground
bool window_focused();
// Desktop size (for the display checks) and colour depth in bits per pixel.
void desktop_info(int* w, int* h, int* bits_per_pixel);

// Painting. invalidate adds a rectangle (nullptr = whole client area) to the
// window's invalid region; a WM_PAINT follows when the queue is empty.
// begin_paint returns the invalid region's bounding box and validates it
// (false when nothing is invalid); after a true begin_paint, end_paint shows
// what the paint presented and filled as one frame. window_update delivers
// WM_PAINT at once through the window procedure when something is invalid.
void invalidate(const Rect* r);
bool begin_paint(Rect* r);
void end_paint();
void window_update();

// A picture the engine shows: 24-bit blue-green-red or 8-bit indexed, top-down,
// rows padded to 4 bytes (the engine's video buffer layout).
struct Frame {
  const uint8_t* pixels = nullptr;
  int width = 0, height = 0, stride = 0;
  int bpp = 24;                       // 24 or 8
  const uint8_t* palette = nullptr;   // bpp 8: 256 entries of blue, green, red, reserved
};
// Copies the rectangle src of the frame to client position (dst_x, dst_y) of
// the window and shows it (inside a paint: at end_paint). Parts outside the
// frame or the client area are clipped. The cost follows the rectangle's size.
void present(const Frame& frame, const Rect& src, int dst_x, int dst_y);
// Fills a client rectangle (nullptr = all) with a colour (0x00RRGGBB) and shows
// it (inside a paint: at end_paint).
void fill_client(const Rect* r, uint32_t rgb);
// Scrolls the window contents by (dx, dy) (the displayed picture moves; the
// uncovered area becomes invalid).
void scroll_window(int dx, int dy);

// ---- Cursor, mouse and keyboard state --------------------------------------------------

enum class Cursor { Arrow, Wait, Hand, Cross, IBeam, None };
void cursor_set(Cursor c);
void cursor_show(bool visible);
// Pointer position in client (game picture) coordinates; may lie outside the
// client area. False when the position cannot be read.
bool cursor_pos(int* x, int* y);
void cursor_move(int x, int y);          // warp the pointer to client coordinates
void mouse_capture(bool on);
// State of a key as the platform sees it now (Shift, Ctrl, Alt and the mouse buttons).
bool key_down(int vk);
// Toggle state of Caps Lock. Hosts that cannot toggle the real key keep a
// state of their own, changed by synth_key(VK_CAPITAL).
bool caps_lock_on();
// Synthesises a key press or release; it arrives as WM_KEYDOWN / WM_KEYUP
// through the queue like a real key. Thread-safe (the joystick poll calls it).
void synth_key(int vk, bool down);

// ---- Joystick / game controller -----------------------------------------------------------

struct JoyState {
  int x = 32768, y = 32768;   // 0..65535, centre 32768
  uint32_t buttons = 0;       // bit 0 = button 1 ...
};
int joystick_count();
bool joystick_read(int index, JoyState* out);  // thread-safe; false when absent

// ---- Text input (the IME) ------------------------------------------------------------------

// Text input on: typed characters arrive as WM_CHAR in Shift-JIS. Off: only keys.
void text_input(bool on);
bool text_input_on();

// ---- Message boxes ---------------------------------------------------------------------------

enum class BoxButtons { Ok, OkCancel, YesNo };
enum class BoxIcon { None, Info, Warning, Error };
enum class BoxResult { Ok, Cancel, Yes, No };
// Modal box with Shift-JIS text and caption. The headless backend writes
// "box: TEXT" to stderr and answers as configured.
BoxResult message_box(const char* text_sjis, const char* caption_sjis, BoxButtons buttons, BoxIcon icon);

// ---- Calendar ---------------------------------------------------------------------------------
// The engine never reads the wall calendar itself: dates come from here, so
// headless runs are reproducible.
struct CalendarTime {
  int year = 2000, month = 1, day = 1;      // month 1-12, day 1-31
  int hour = 0, minute = 0, second = 0;
};
// The date and time now, in UTC. Headless: the fixed date of Options::date
// (2000-01-01 00:00:00 unless --date says otherwise); it does not advance.
CalendarTime calendar_utc();
// Parses "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM[:SS]"; false when it is not a valid date.
bool parse_calendar(const std::string& text, CalendarTime* out);

// ---- Backends ------------------------------------------------------------------------------------

struct Options {
  // Both backends.
  int scale = 0;                  // window scale factor (0 = fit the desktop)
  bool integer_scale = false;     // scale by whole factors only
  bool linear_filter = true;      // linear or nearest filtering when scaling
  bool fullscreen = false;
  // Headless backend.
  struct Screenshot { uint32_t at_ms; std::string path; };
  std::vector<Screenshot> screenshots;
  std::string screenshot_exit;    // written by shutdown()
  std::string input_file;         // scripted input
  int64_t until_ms = -1;          // stop when the virtual clock reaches it
  int64_t max_steps = -1;         // stop after this many pump steps
  BoxResult default_answer = BoxResult::Ok;  // Ok/Yes or Cancel/No
  std::string audio_out;          // the run's whole sound as a 44.1 kHz 16-bit stereo WAV file
  CalendarTime date;              // what calendar_utc() answers
};

struct Backend;                   // a table of the functions above; see platform_local.h
const Backend* headless_backend();
// The SDL backend: load_sdl_backend() in platform/sdl_module.h (the morlin
// command), or sdl_backend() in platform/sdl/sdl_backend.h linked in (tests).

// Starts the platform with a backend. Returns false with a message in *error.
bool init(const Backend* backend, const Options& options, std::string* error);
// Ends the platform (closes the window, stops the tick, writes the exit screenshot).
void shutdown();
bool is_headless();

}  // namespace plat
