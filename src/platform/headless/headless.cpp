// The headless backend: no display, no sound device, fully deterministic.
//
// A virtual clock starts at 0 and moves only when the engine sleeps or waits,
// by the time it asked for (a wait ends early when a message becomes
// available). The periodic tick runs synchronously inside the clock's
// advance, once per period boundary passed. Scripted input (--input) turns
// into the same Windows messages the SDL backend makes; message boxes are
// written to stderr as "box: TEXT" and answered as configured; the window
// contents live in a client-size picture in the engine's own pixel order
// (blue, green, red), so that presenting copies rows and only a screenshot
// converts them to RGB for the PNG.
// Sound is pulled from the engine for exactly the frames of the virtual
// time that passes (44.1 per millisecond), before the clock moves on, and
// written to the --audio-out file when one was asked for.
#include "platform/headless/headless.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/headless/headless_dialog.h"
#include "platform/log.h"
#include "platform/platform_local.h"

namespace plat {

namespace {

using headless::Action;
using headless::InputEvent;

struct HeadlessState {
  Options opt;
  uint64_t now = 0;
  uint64_t steps = 0;
  bool stopped = false;

  uint32_t tick_period = 0;
  TickFn tick_fn = nullptr;
  uint64_t tick_next = 0;
  bool in_tick = false;

  std::vector<InputEvent> input;
  size_t input_next = 0;
  std::vector<Options::Screenshot> shots;   // sorted by time
  size_t shot_next = 0;
  bool has_next_answer = false;
  BoxResult next_answer = BoxResult::Ok;
  // The last box and when it was shown, to break retry loops nobody can end.
  std::string last_box;
  uint64_t last_box_now = 0, last_box_steps = 0;
  int box_repeats = 0;
  // A wait only the player can end found nothing more to come (hl_wait_input).
  bool input_exhausted_seen = false;

  int w = 0, h = 0;
  std::vector<uint8_t> bgr;                 // client-size picture: blue, green, red, rows of 3 * w bytes
  std::vector<uint8_t> rgb_view;            // headless::screen()'s conversion
  int win_x = 0, win_y = 0;
  bool visible = false, shown_once = false, fullscreen = false;
  bool cursor_visible = true;
  Cursor cursor = Cursor::Arrow;
  // A game controller is connected when the input script has a pad line.
  bool pad_connected = false;
  JoyState pad;

  // Sound: frames are due for every virtual millisecond passed (44.1 per ms).
  AudioPull pull = nullptr;
  void* pull_ctx = nullptr;
  uint64_t audio_frames = 0;              // frames produced so far, from virtual time 0
  std::FILE* wav = nullptr;               // --audio-out
  uint64_t wav_frames = 0;
  bool wav_full = false;
};

HeadlessState g_hl;

constexpr uint64_t kWavMaxFrames = (0xFFFFFFFFull - 36) / 4;   // a RIFF size field holds at most this

void put_le(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The 44-byte header of a 44.1 kHz 16-bit stereo WAV file of `frames` frames.
void wav_header(uint8_t* h, uint64_t frames) {
  uint32_t data = uint32_t(frames * 4);
  std::memcpy(h, "RIFF", 4);
  put_le(h + 4, 36 + data, 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put_le(h + 16, 16, 4);
  put_le(h + 20, 1, 2);
  put_le(h + 22, kAudioChannels, 2);
  put_le(h + 24, kAudioRate, 4);
  put_le(h + 28, kAudioRate * 4, 4);
  put_le(h + 32, 4, 2);
  put_le(h + 34, 16, 2);
  std::memcpy(h + 36, "data", 4);
  put_le(h + 40, data, 4);
}

bool wav_open(const std::string& path, std::string* error) {
  g_hl.wav = std::fopen(path.c_str(), "wb");
  uint8_t h[44];
  wav_header(h, 0);
  if (!g_hl.wav || std::fwrite(h, 1, sizeof h, g_hl.wav) != sizeof h) {
    if (g_hl.wav) std::fclose(g_hl.wav);
    g_hl.wav = nullptr;
    if (error) *error = "cannot write the sound file " + path;
    return false;
  }
  return true;
}

void wav_close() {
  if (!g_hl.wav) return;
  uint8_t h[44];
  wav_header(h, g_hl.wav_frames);
  bool ok = std::fseek(g_hl.wav, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, g_hl.wav) == sizeof h;
  ok = std::fclose(g_hl.wav) == 0 && ok;
  g_hl.wav = nullptr;
  if (!ok) std::fprintf(stderr, "headless: cannot finish the sound file %s\n", g_hl.opt.audio_out.c_str());
}

// Produces the sound of the virtual time up to `ms`: pulled from the engine
// while the device is open, silence otherwise.
void audio_advance(uint64_t ms) {
  uint64_t target = ms * uint64_t(kAudioRate) / 1000;
  int16_t block[2048 * kAudioChannels];
  while (g_hl.audio_frames < target) {
    int n = int(std::min<uint64_t>(target - g_hl.audio_frames, 2048));
    if (g_hl.pull) g_hl.pull(block, n, g_hl.pull_ctx);
    else std::memset(block, 0, sizeof(int16_t) * size_t(n) * kAudioChannels);
    g_hl.audio_frames += uint64_t(n);
    if (!g_hl.wav) continue;
    uint64_t room = kWavMaxFrames - g_hl.wav_frames;
    size_t put = size_t(std::min<uint64_t>(room, uint64_t(n)));
    if (put < size_t(n) && !g_hl.wav_full) {
      g_hl.wav_full = true;
      std::fprintf(stderr, "headless: the sound file %s is full (a WAV file holds 6.7 hours); the rest is not written\n",
                   g_hl.opt.audio_out.c_str());
    }
    // The file is little-endian; so is every host this runs on.
    if (put && std::fwrite(block, 4, put, g_hl.wav) != put) {
      std::fprintf(stderr, "headless: cannot write the sound file %s\n", g_hl.opt.audio_out.c_str());
      std::fclose(g_hl.wav);
      g_hl.wav = nullptr;
      continue;
    }
    g_hl.wav_frames += put;
  }
}

// Stops the run: from now on every peek returns WM_QUIT. stderr gets one
// line that says why: "stopped at MS ms" (--until, --max-steps, a wait
// nothing can end) or the given line.
void stop_run(const char* why = nullptr) {
  if (g_hl.stopped) return;
  g_hl.stopped = true;
  if (why) std::fprintf(stderr, "headless: %s\n", why);
  else std::fprintf(stderr, "headless: stopped at %llu ms\n", (unsigned long long)g_hl.now);
  std::fflush(stderr);
}

// The window contents as RGB (red first), the order of the PNG.
void convert_screen(std::vector<uint8_t>* rgb) {
  rgb->resize(g_hl.bgr.size());
  const uint8_t* s = g_hl.bgr.data();
  uint8_t* d = rgb->data();
  for (size_t i = 0; i + 2 < g_hl.bgr.size(); i += 3) {
    d[i] = s[i + 2];
    d[i + 1] = s[i + 1];
    d[i + 2] = s[i];
  }
}

void write_screen(const std::string& path) {
  if (g_hl.w <= 0 || g_hl.h <= 0) {
    std::fprintf(stderr, "headless: no window to capture for %s\n", path.c_str());
    return;
  }
  std::vector<uint8_t> rgb;
  convert_screen(&rgb);
  if (!headless::write_png(path, g_hl.w, g_hl.h, rgb.data()))
    std::fprintf(stderr, "headless: cannot write %s\n", path.c_str());
  else
    MORLIN_LOG(LOG_PLATFORM, "screenshot %s at %llu ms", path.c_str(), (unsigned long long)g_hl.now);
}

void type_char(int vk) {
  if (!mq_text_input()) return;
  char c = 0;
  if (vk >= 'A' && vk <= 'Z') {
    bool upper = mq_key_down(VK_SHIFT) != mq_caps_lock();
    c = char(upper ? vk : vk - 'A' + 'a');
  } else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE) {
    c = char(vk);
  }
  if (c) mq_text(std::string(1, c));
}

void apply(const InputEvent& e) {
  uint32_t now = uint32_t(g_hl.now);
  int mx, my;
  mq_mouse_pos(&mx, &my);
  int x = e.has_pos ? e.x : mx, y = e.has_pos ? e.y : my;
  switch (e.action) {
    case Action::Key:
      mq_key(e.vk, true, false);
      type_char(e.vk);
      mq_key(e.vk, false, false);
      break;
    case Action::KeyDown:
      mq_key(e.vk, true, false);
      type_char(e.vk);
      break;
    case Action::KeyUp: mq_key(e.vk, false, false); break;
    case Action::Click:
      mq_mouse_button(e.button, true, x, y, now);
      mq_mouse_button(e.button, false, x, y, now);
      break;
    case Action::Down: mq_mouse_button(e.button, true, x, y, now); break;
    case Action::Up: mq_mouse_button(e.button, false, x, y, now); break;
    case Action::Move: mq_mouse_move(e.x, e.y); break;
    case Action::Wheel: mq_mouse_wheel(e.amount * 120); break;
    case Action::Menu: mq_post(WM_COMMAND, e.id & 0xFFFF, 0); break;
    case Action::Close: mq_post(WM_CLOSE, 0, 0); break;
    case Action::Answer:
      g_hl.has_next_answer = true;
      g_hl.next_answer = e.answer;
      break;
    case Action::Text: mq_text(e.text); break;
    case Action::Pad: g_hl.pad = e.pad; break;
  }
}

// Everything due at the current time: ticks, input, screenshots, the stop time.
void process_due() {
  while (g_hl.tick_fn && !g_hl.in_tick && g_hl.tick_next <= g_hl.now) {
    TickFn fn = g_hl.tick_fn;
    g_hl.tick_next += g_hl.tick_period;
    g_hl.in_tick = true;
    fn();
    g_hl.in_tick = false;
  }
  while (g_hl.input_next < g_hl.input.size() && g_hl.input[g_hl.input_next].at_ms <= g_hl.now)
    apply(g_hl.input[g_hl.input_next++]);
  while (g_hl.shot_next < g_hl.shots.size() && g_hl.shots[g_hl.shot_next].at_ms <= g_hl.now)
    write_screen(g_hl.shots[g_hl.shot_next++].path);
  if (!g_hl.stopped && g_hl.opt.until_ms >= 0 && g_hl.now >= uint64_t(g_hl.opt.until_ms)) {
    g_hl.now = uint64_t(g_hl.opt.until_ms);
    stop_run();
  }
}

// The next time anything is due after now (ticks, input, screenshots, timers,
// the stop time); false when nothing will ever happen.
bool next_event(uint64_t* at) {
  bool any = false;
  auto take = [&](uint64_t t) {
    if (t <= g_hl.now) t = g_hl.now + 1;
    if (!any || t < *at) *at = t;
    any = true;
  };
  if (g_hl.tick_fn) take(g_hl.tick_next);
  if (g_hl.input_next < g_hl.input.size()) take(g_hl.input[g_hl.input_next].at_ms);
  if (g_hl.shot_next < g_hl.shots.size()) take(g_hl.shots[g_hl.shot_next].at_ms);
  if (!g_hl.stopped && g_hl.opt.until_ms >= 0) take(uint64_t(g_hl.opt.until_ms));
  uint32_t due;
  if (mq_next_timer(&due)) {
    int32_t d = int32_t(due - uint32_t(g_hl.now));
    take(d <= 0 ? g_hl.now : g_hl.now + uint64_t(d));
  }
  return any;
}

// Moves the clock to target, stopping at each due event; with until_message,
// stops as soon as a message can be peeked. Returns at once when the run is
// stopped by --until (the engine then sees WM_QUIT).
void advance(uint64_t target, bool until_message) {
  process_due();
  while (g_hl.now < target) {
    if (until_message && mq_has_message(uint32_t(g_hl.now))) return;
    bool was_stopped = g_hl.stopped;
    uint64_t next = target;
    uint64_t ev;
    if (next_event(&ev) && ev < next) next = ev;
    audio_advance(next);
    g_hl.now = next;
    process_due();
    if (g_hl.stopped && !was_stopped) return;
  }
}

// ---- Backend functions -------------------------------------------------------------

uint32_t hl_ticks() { return uint32_t(g_hl.now); }

bool hl_init(const Options& o, std::string* error) {
  g_hl = HeadlessState{};
  g_hl.opt = o;
  if (!o.input_file.empty()) {
    std::ifstream f(o.input_file, std::ios::binary);
    if (!f) {
      if (error) *error = "cannot read the input script " + o.input_file;
      return false;
    }
    std::stringstream s;
    s << f.rdbuf();
    std::string why;
    if (!headless::parse_input(s.str(), &g_hl.input, &why)) {
      if (error) *error = o.input_file + ": " + why;
      return false;
    }
  }
  for (const InputEvent& e : g_hl.input)
    if (e.action == Action::Pad) g_hl.pad_connected = true;
  if (!o.audio_out.empty() && !wav_open(o.audio_out, error)) return false;
  g_hl.shots = o.screenshots;
  std::stable_sort(g_hl.shots.begin(), g_hl.shots.end(),
                   [](const Options::Screenshot& a, const Options::Screenshot& b) { return a.at_ms < b.at_ms; });
  process_due();
  return true;
}

void hl_shutdown() {
  if (!g_hl.opt.screenshot_exit.empty()) write_screen(g_hl.opt.screenshot_exit);
  audio_advance(g_hl.now);
  g_hl.pull = nullptr;
  wav_close();
  for (size_t i = g_hl.shot_next; i < g_hl.shots.size(); ++i)
    std::fprintf(stderr, "headless: no screenshot at %u ms for %s: the run ended at %llu ms\n",
                 g_hl.shots[i].at_ms, g_hl.shots[i].path.c_str(), (unsigned long long)g_hl.now);
  std::fflush(stderr);
  g_hl = HeadlessState{};
}

bool hl_peek(Msg* out, bool remove) {
  if (g_hl.stopped) {
    if (out) *out = Msg{WM_QUIT, 0, 0, uint32_t(g_hl.now)};
    return true;
  }
  Msg m;
  if (!mq_peek(&m, remove, uint32_t(g_hl.now))) return false;
  // Input (anything but paint requests and timers) taken: a wait that looked
  // hopeless may not be.
  if (remove && m.message != WM_PAINT && m.message != WM_TIMER) g_hl.input_exhausted_seen = false;
  if (out) *out = m;
  return true;
}

bool hl_wait(uint32_t timeout_ms) {
  if (g_hl.stopped || mq_has_message(uint32_t(g_hl.now))) return true;
  if (timeout_ms == 0) return false;
  if (timeout_ms == UINT32_MAX) {
    // A wait without end that nothing can ever satisfy would hang the run.
    uint64_t ev;
    if (!next_event(&ev)) {
      stop_run();
      return true;
    }
  }
  advance(g_hl.now + timeout_ms, true);
  return g_hl.stopped || mq_has_message(uint32_t(g_hl.now));
}

// Only the player can end this wait: with nothing left in the input script
// and no input still queued it would never end, so the run stops. (Paint
// requests and window timers do not count: they never end such a wait.)
// Input taken from the queue just before may still be on its way through the
// engine (a pressed button the wait has not looked at yet), so the first time
// the wait looks hopeless it only answers "look again" (true, without
// waiting); the run stops when it still looks so the next time, with no
// input taken in between.
bool hl_wait_input(uint32_t timeout_ms) {
  if (g_hl.stopped) return true;
  if (g_hl.input_next >= g_hl.input.size() && mq_posted_empty()) {
    if (!g_hl.input_exhausted_seen) {
      g_hl.input_exhausted_seen = true;
      return true;
    }
    char why[96];
    std::snprintf(why, sizeof why, "waiting for input at %llu ms, and the input script has no more",
                  (unsigned long long)g_hl.now);
    stop_run(why);
    return true;
  }
  return hl_wait(timeout_ms);
}

void hl_wake() {}

void hl_note_step() {
  ++g_hl.steps;
  if (g_hl.opt.max_steps >= 0 && g_hl.steps >= uint64_t(g_hl.opt.max_steps)) stop_run();
}

void hl_sleep(uint32_t ms) { advance(g_hl.now + ms, false); }

bool hl_tick_start(uint32_t period, TickFn fn) {
  g_hl.tick_period = period;
  g_hl.tick_fn = fn;
  g_hl.tick_next = (g_hl.now / period + 1) * period;   // boundaries are multiples of the period
  return true;
}

void hl_tick_stop() { g_hl.tick_fn = nullptr; }

void resize_screen(int w, int h) {
  std::vector<uint8_t> n(size_t(w) * size_t(h) * 3, 0);
  for (int y = 0; y < std::min(h, g_hl.h); ++y)
    std::memcpy(&n[size_t(y) * size_t(w) * 3], &g_hl.bgr[size_t(y) * size_t(g_hl.w) * 3], size_t(std::min(w, g_hl.w)) * 3);
  g_hl.bgr.swap(n);
  g_hl.w = w;
  g_hl.h = h;
}

bool hl_window_create(int w, int h, const char*) {
  g_hl.bgr.clear();
  g_hl.w = g_hl.h = 0;
  resize_screen(w, h);
  g_hl.fullscreen = g_hl.opt.fullscreen;
  return true;
}

void hl_set_title(const char*) {}

void hl_show(bool visible) {
  g_hl.visible = visible;
  if (visible && !g_hl.shown_once) {
    // Showing the window activates it, as on the desktop.
    g_hl.shown_once = true;
    mq_post(WM_ACTIVATEAPP, 1, 0);
    mq_post(WM_ACTIVATE, 1, 0);
    mq_post(WM_SETFOCUS, 0, 0);
    mq_invalidate(nullptr);
  }
}

void hl_move(int x, int y) {
  g_hl.win_x = x;
  g_hl.win_y = y;
}

bool hl_position(int* x, int* y) {
  *x = g_hl.win_x;
  *y = g_hl.win_y;
  return true;
}

void hl_set_client_size(int w, int h) { resize_screen(w, h); }
void hl_set_fullscreen(bool on) { g_hl.fullscreen = on; }
bool hl_fullscreen() { return g_hl.fullscreen; }
void hl_raise() {}
bool hl_focused() { return mq_window_exists(); }

void hl_desktop(int* w, int* h, int* bpp) {
  *w = 1920;
  *h = 1080;
  *bpp = 32;
}

uint8_t* screen_at(int x, int y) { return &g_hl.bgr[(size_t(y) * size_t(g_hl.w) + size_t(x)) * 3]; }

void hl_paint_begin() {}
void hl_paint_end() {}

// 24-bit frames have the window's pixel order: their rows are copied as they
// are. 8-bit frames go through the palette they have now.
void hl_present(const Frame& f, const Rect& src, int dx, int dy) {
  Rect s = src;
  if (!present_clip(f, &s, &dx, &dy, g_hl.w, g_hl.h)) return;
  const size_t n = size_t(s.right - s.left);
  for (int y = s.top; y < s.bottom; ++y) {
    const uint8_t* row = f.pixels + size_t(y) * size_t(f.stride);
    uint8_t* out = screen_at(dx, dy + y - s.top);
    if (f.bpp == 24) {
      std::memcpy(out, row + 3 * size_t(s.left), 3 * n);
      continue;
    }
    for (int x = s.left; x < s.right; ++x, out += 3) {
      const uint32_t c = frame_pixel(f, row, x);
      out[0] = uint8_t(c);
      out[1] = uint8_t(c >> 8);
      out[2] = uint8_t(c >> 16);
    }
  }
}

void hl_fill(const Rect* r, uint32_t rgb) {
  Rect c = r ? *r : Rect{0, 0, g_hl.w, g_hl.h};
  if (!rect_clip(&c, Rect{0, 0, g_hl.w, g_hl.h})) return;
  for (int y = c.top; y < c.bottom; ++y) {
    uint8_t* out = screen_at(c.left, y);
    for (int x = c.left; x < c.right; ++x, out += 3) {
      out[0] = uint8_t(rgb);
      out[1] = uint8_t(rgb >> 8);
      out[2] = uint8_t(rgb >> 16);
    }
  }
}

// Moves the picture in place, rows in the order that keeps them intact.
void hl_scroll(int dx, int dy) {
  const int w = g_hl.w, h = g_hl.h;
  if (w <= 0 || h <= 0 || (dx == 0 && dy == 0)) return;
  const Rect to{std::max(dx, 0), std::max(dy, 0), w + std::min(dx, 0), h + std::min(dy, 0)};
  if (to.left < to.right && to.top < to.bottom) {
    const size_t n = 3 * size_t(to.right - to.left);
    auto move_row = [&](int y) { std::memmove(screen_at(to.left, y), screen_at(to.left - dx, y - dy), n); };
    if (dy > 0)
      for (int y = to.bottom - 1; y >= to.top; --y) move_row(y);
    else
      for (int y = to.top; y < to.bottom; ++y) move_row(y);
  }
  // The strips the picture moved away from must be painted again.
  if (dx > 0) { Rect r{0, 0, dx, h}; mq_invalidate(&r); }
  if (dx < 0) { Rect r{w + dx, 0, w, h}; mq_invalidate(&r); }
  if (dy > 0) { Rect r{0, 0, w, dy}; mq_invalidate(&r); }
  if (dy < 0) { Rect r{0, h + dy, w, h}; mq_invalidate(&r); }
}

void hl_cursor_set(Cursor c) { g_hl.cursor = c; }
void hl_cursor_show(bool v) { g_hl.cursor_visible = v; }
bool hl_cursor_pos(int* x, int* y) {
  mq_mouse_pos(x, y);
  return true;
}
void hl_cursor_move(int x, int y) { mq_mouse_move(x, y); }
void hl_capture(bool) {}
int hl_joy_count() { return g_hl.pad_connected ? 1 : 0; }
bool hl_joy_read(int index, JoyState* out) {
  if (!g_hl.pad_connected || index != 0) return false;
  *out = g_hl.pad;
  return true;
}
void hl_text_input(bool) {}

BoxResult hl_box(const std::string& text, const std::string&, BoxButtons buttons, BoxIcon) {
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      line += "\\n";
    } else if (c == '\n') {
      line += "\\n";
    } else {
      line += c;
    }
  }
  std::fprintf(stderr, "box: %s\n", line.c_str());
  // A box shown again with the same text while neither time nor a pump step
  // passed is a retry loop (a missing file answered "retry"): nobody can fix
  // its cause in a headless run, so its third showing is answered Cancel/No.
  if (text == g_hl.last_box && g_hl.now == g_hl.last_box_now && g_hl.steps == g_hl.last_box_steps)
    g_hl.box_repeats++;
  else
    g_hl.box_repeats = 0;
  g_hl.last_box = text;
  g_hl.last_box_now = g_hl.now;
  g_hl.last_box_steps = g_hl.steps;
  std::fflush(stderr);
  BoxResult a = g_hl.opt.default_answer;
  if (g_hl.has_next_answer) {
    a = g_hl.next_answer;
    g_hl.has_next_answer = false;
  } else if (g_hl.box_repeats >= 2 && buttons != BoxButtons::Ok) {
    std::fprintf(stderr, "headless: the same box a third time with nothing in between: answered %s\n",
                 buttons == BoxButtons::YesNo ? "no" : "cancel");
    std::fflush(stderr);
    a = BoxResult::Cancel;
  }
  bool yes = a == BoxResult::Ok || a == BoxResult::Yes;
  switch (buttons) {
    case BoxButtons::Ok: return BoxResult::Ok;
    case BoxButtons::OkCancel: return yes ? BoxResult::Ok : BoxResult::Cancel;
    case BoxButtons::YesNo: return yes ? BoxResult::Yes : BoxResult::No;
  }
  return BoxResult::Ok;
}

bool hl_audio_open(AudioPull pull, void* ctx, AudioInfo* info, std::string*) {
  // Frames due up to now were silence; from here on they are pulled.
  audio_advance(g_hl.now);
  g_hl.pull = pull;
  g_hl.pull_ctx = ctx;
  info->rate = kAudioRate;
  info->channels = kAudioChannels;
  info->buffer_frames = 0;
  info->latency_ms = 0;
  info->driver = "headless";
  return true;
}

void hl_audio_close() {
  audio_advance(g_hl.now);
  g_hl.pull = nullptr;
  g_hl.pull_ctx = nullptr;
}

const Backend kHeadless = {
    "headless", true,
    hl_init, hl_shutdown,
    hl_peek, hl_wait, hl_wake, hl_note_step,
    hl_ticks, hl_sleep, hl_tick_start, hl_tick_stop,
    hl_window_create, hl_set_title, hl_show, hl_move, hl_position, hl_set_client_size,
    hl_set_fullscreen, hl_fullscreen, hl_raise, hl_focused, hl_desktop,
    hl_paint_begin, hl_paint_end, hl_present, hl_fill, hl_scroll,
    hl_cursor_set, hl_cursor_show, hl_cursor_pos, hl_cursor_move, hl_capture,
    hl_joy_count, hl_joy_read,
    hl_text_input,
    hl_box,
    hl_audio_open, hl_audio_close,
    hl_wait_input, &headless_dialog_host,
};

// ---- Input-script parsing ------------------------------------------------------------

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

bool parse_int(std::string_view s, int64_t lo, int64_t hi, int64_t* out) {
  if (s.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (s[0] == '-' || s[0] == '+') {
    neg = s[0] == '-';
    i = 1;
  }
  if (i >= s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    if (v > (int64_t(1) << 40)) return false;
  }
  if (neg) v = -v;
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

const Backend* headless_backend() { return &kHeadless; }

namespace headless {

int key_code(std::string_view n) {
  static const struct { const char* name; int vk; } kNames[] = {
      {"Enter", VK_RETURN}, {"Return", VK_RETURN}, {"Esc", VK_ESCAPE}, {"Escape", VK_ESCAPE},
      {"Space", VK_SPACE}, {"Tab", VK_TAB}, {"Backspace", VK_BACK}, {"Up", VK_UP}, {"Down", VK_DOWN},
      {"Left", VK_LEFT}, {"Right", VK_RIGHT}, {"Home", VK_HOME}, {"End", VK_END}, {"PageUp", VK_PRIOR},
      {"PageDown", VK_NEXT}, {"Insert", VK_INSERT}, {"Delete", VK_DELETE}, {"Shift", VK_SHIFT},
      {"Ctrl", VK_CONTROL}, {"Alt", VK_MENU}, {"CapsLock", VK_CAPITAL},
  };
  for (const auto& k : kNames)
    if (iequal(n, k.name)) return k.vk;
  if (n.size() == 1) {
    char c = char(std::toupper((unsigned char)n[0]));
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
  }
  if (n.size() >= 2 && n.size() <= 3 && (n[0] == 'F' || n[0] == 'f')) {
    int64_t f;
    if (parse_int(n.substr(1), 1, 12, &f) && n[1] != '+' && n[1] != '-') return VK_F1 + int(f) - 1;
  }
  return 0;
}

bool parse_input(std::string_view text, std::vector<InputEvent>* out, std::string* error) {
  out->clear();
  int lineno = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    ++lineno;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::vector<std::string_view> w;
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      size_t s = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
      if (i > s) w.push_back(line.substr(s, i - s));
    }
    if (w.empty() || w[0][0] == '#') continue;

    auto fail = [&](const std::string& why) {
      if (error) *error = "line " + std::to_string(lineno) + ": " + why;
      return false;
    };
    InputEvent e;
    e.line = lineno;
    int64_t v;
    if (!parse_int(w[0], 0, UINT32_MAX, &v)) return fail("expected a time in milliseconds, got \"" + std::string(w[0]) + "\"");
    e.at_ms = uint32_t(v);
    if (w.size() < 2) return fail("missing action after the time");
    std::string_view act = w[1];
    size_t nargs = w.size() - 2;
    auto arg = [&](size_t k) { return w[2 + k]; };

    auto want = [&](size_t lo, size_t hi) { return nargs >= lo && nargs <= hi; };
    if (iequal(act, "key") || iequal(act, "keydown") || iequal(act, "keyup")) {
      e.action = iequal(act, "key") ? Action::Key : iequal(act, "keydown") ? Action::KeyDown : Action::KeyUp;
      if (!want(1, 1)) return fail(std::string(act) + " needs one key name");
      e.vk = key_code(arg(0));
      if (!e.vk) return fail("unknown key \"" + std::string(arg(0)) + "\"");
    } else if (iequal(act, "click") || iequal(act, "down") || iequal(act, "up")) {
      e.action = iequal(act, "click") ? Action::Click : iequal(act, "down") ? Action::Down : Action::Up;
      if (!want(1, 3) || nargs == 2) return fail(std::string(act) + " needs left|right|middle and optionally X Y");
      std::string_view b = arg(0);
      e.button = iequal(b, "left") ? 0 : iequal(b, "right") ? 1 : iequal(b, "middle") ? 2 : -1;
      if (e.button < 0) return fail("unknown mouse button \"" + std::string(b) + "\"");
      if (nargs == 3) {
        int64_t x, y;
        if (!parse_int(arg(1), -32768, 65535, &x) || !parse_int(arg(2), -32768, 65535, &y))
          return fail("bad mouse position");
        e.has_pos = true;
        e.x = int(x);
        e.y = int(y);
      }
    } else if (iequal(act, "move")) {
      e.action = Action::Move;
      int64_t x, y;
      if (!want(2, 2) || !parse_int(arg(0), -32768, 65535, &x) || !parse_int(arg(1), -32768, 65535, &y))
        return fail("move needs X Y");
      e.has_pos = true;
      e.x = int(x);
      e.y = int(y);
    } else if (iequal(act, "wheel")) {
      e.action = Action::Wheel;
      if (!want(1, 1) || !parse_int(arg(0), -273, 273, &v)) return fail("wheel needs a number of notches");
      e.amount = int(v);
    } else if (iequal(act, "menu")) {
      e.action = Action::Menu;
      if (!want(1, 1) || !parse_int(arg(0), 0, 65535, &v)) return fail("menu needs a command id (0-65535)");
      e.id = uint32_t(v);
    } else if (iequal(act, "close")) {
      e.action = Action::Close;
      if (!want(0, 0)) return fail("close takes no arguments");
    } else if (iequal(act, "answer")) {
      e.action = Action::Answer;
      if (!want(1, 1)) return fail("answer needs ok|cancel|yes|no");
      std::string_view a = arg(0);
      if (iequal(a, "ok")) e.answer = BoxResult::Ok;
      else if (iequal(a, "cancel")) e.answer = BoxResult::Cancel;
      else if (iequal(a, "yes")) e.answer = BoxResult::Yes;
      else if (iequal(a, "no")) e.answer = BoxResult::No;
      else return fail("answer needs ok|cancel|yes|no");
    } else if (iequal(act, "pad")) {
      // The d-pad as the SDL backend reports it (the stick's extremes) and
      // the buttons in its order; the names not given are released.
      e.action = Action::Pad;
      static const char* const kButtons[] = {"a", "b", "x", "y", "lb", "rb", "back", "start"};
      for (size_t k = 0; k < nargs; ++k) {
        std::string_view n = arg(k);
        if (iequal(n, "left")) e.pad.x = 0;
        else if (iequal(n, "right")) e.pad.x = 65535;
        else if (iequal(n, "up")) e.pad.y = 0;
        else if (iequal(n, "down")) e.pad.y = 65535;
        else {
          int b = 0;
          while (b < 8 && !iequal(n, kButtons[b])) ++b;
          if (b == 8) return fail("unknown controller button \"" + std::string(n) + "\"");
          e.pad.buttons |= 1u << b;
        }
      }
    } else if (iequal(act, "text")) {
      e.action = Action::Text;
      if (nargs == 0) return fail("text needs the characters to type");
      size_t start = size_t(arg(0).data() - line.data());
      e.text = std::string(line.substr(start));
    } else {
      return fail("unknown action \"" + std::string(act) + "\"");
    }
    out->push_back(std::move(e));
  }
  std::stable_sort(out->begin(), out->end(), [](const InputEvent& a, const InputEvent& b) { return a.at_ms < b.at_ms; });
  return true;
}

bool write_png(const std::string& path, int width, int height, const uint8_t* rgb) {
  if (width <= 0 || height <= 0 || !rgb) return false;
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = png_uint_32(width);
  img.height = png_uint_32(height);
  img.format = PNG_FORMAT_RGB;
  // Written beside the target and renamed, so a reader never sees half a file.
  std::string tmp = path + ".part";
  if (!png_image_write_to_file(&img, tmp.c_str(), 0, rgb, png_int_32(width) * 3, nullptr)) {
    std::remove(tmp.c_str());
    return false;
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

void screen(int* width, int* height, const uint8_t** rgb) {
  *width = g_hl.w;
  *height = g_hl.h;
  if (g_hl.bgr.empty()) {
    *rgb = nullptr;
    return;
  }
  convert_screen(&g_hl.rgb_view);
  *rgb = g_hl.rgb_view.data();
}

uint64_t now_ms() { return g_hl.now; }
bool stopped() { return g_hl.stopped; }

}  // namespace headless

}  // namespace plat
