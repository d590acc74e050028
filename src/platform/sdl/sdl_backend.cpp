// The SDL2 backend: the game window with its picture scaled to the window
// (aspect kept, letterboxed, optionally by whole factors only), SDL events
// translated into the Windows messages of the message core, message boxes,
// game controllers, text input, and a real periodic tick on its own thread.
//
// What the engine presents goes straight into a streaming texture of the
// client size: only the presented rectangle is converted and uploaded, and
// the window is drawn once per paint (or once per present outside a paint).
// Exposures and resizes draw the texture again without asking the engine;
// when the texture is lost or resized the window is invalidated instead.
#include "platform/sdl/sdl_backend.h"

#include <SDL.h>
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>
#include <link.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "platform/platform_local.h"
#include "platform/sdl/sdl_dialog.h"
#include "platform/sdl/sdl_local.h"
#include "platform/sdl/sdl_overlay.h"

namespace plat {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxPads = 4;

struct Pad {
  SDL_GameController* ctl = nullptr;
  SDL_JoystickID id = -1;
};

struct SdlState {
  Options opt;
  bool up = false;
  std::thread::id main_thread;
  Clock::time_point start;
  uint32_t wake_event = 0;

  SDL_Window* win = nullptr;
  SDL_Renderer* ren = nullptr;    // none: the window surface is drawn directly
  SDL_Texture* tex = nullptr;
  int w = 0, h = 0;
  bool fullscreen = false;
  bool painting = false;          // between paint_begin and paint_end
  bool frame_pending = false;     // the picture changed since the window was last drawn
  Rect pending{};                 // the picture rectangle changed since then
  bool has_pending = false;

  // Without a renderer: the picture at client size (0x00RRGGBB words), the
  // window surface, the picture's place in it and the nearest-sample maps.
  std::vector<uint32_t> shadow;
  SDL_Surface* surf = nullptr;
  SDL_Rect pic{};
  std::vector<int> col_first, row_first, col_src, row_src;

  SDL_Cursor* cursors[5] = {};
  Cursor cursor = Cursor::Arrow;
  bool cursor_visible = true;

  // Tick thread.
  std::thread tick;
  std::atomic<bool> tick_run{false};
  std::atomic<TickFn> tick_fn{nullptr};
  uint32_t tick_period = 5;

  // Controllers: the main thread keeps the cache from controller events; the
  // tick thread's joystick poll reads it under the lock.
  Pad pads[kMaxPads];
  std::mutex joy_mu;
  JoyState joy[kMaxPads];
  int joy_count = 0;

  // Sound device: the engine's pull runs on SDL's audio thread.
  SDL_AudioDeviceID audio = 0;
  AudioPull pull = nullptr;
  void* pull_ctx = nullptr;
};

SdlState g_sdl;

uint32_t sdl_ticks() {
  return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - g_sdl.start).count());
}

// ---- Geometry -------------------------------------------------------------------

// The window's drawable size in pixels (above the window size on high-density displays).
void output_size(int* ow, int* oh) {
  *ow = *oh = 0;
  if (g_sdl.ren) SDL_GetRendererOutputSize(g_sdl.ren, ow, oh);
  else if (g_sdl.win) SDL_GetWindowSizeInPixels(g_sdl.win, ow, oh);
}

// Where the picture goes in the window's drawable (pixels), and the factor.
SDL_Rect picture_rect(double* factor) {
  int ow = 0, oh = 0;
  output_size(&ow, &oh);
  double f = (g_sdl.w > 0 && g_sdl.h > 0) ? std::min(double(ow) / g_sdl.w, double(oh) / g_sdl.h) : 1.0;
  if (g_sdl.opt.integer_scale && f >= 1.0) f = std::floor(f);
  if (f <= 0) f = 1.0;
  SDL_Rect r;
  r.w = int(std::lround(g_sdl.w * f));
  r.h = int(std::lround(g_sdl.h * f));
  r.x = (ow - r.w) / 2;
  r.y = (oh - r.h) / 2;
  if (factor) *factor = f;
  return r;
}

// Output pixels per window coordinate (above 1 on high-density displays).
double output_ratio() {
  int ww = 0, wh = 0, ow = 0, oh = 0;
  SDL_GetWindowSize(g_sdl.win, &ww, &wh);
  output_size(&ow, &oh);
  return ww > 0 ? double(ow) / ww : 1.0;
}

// Window coordinates -> game picture coordinates (may lie outside the picture).
void to_game(int wx, int wy, int* gx, int* gy) {
  if (!g_sdl.win || g_sdl.w <= 0) {
    *gx = wx;
    *gy = wy;
    return;
  }
  double f;
  SDL_Rect r = picture_rect(&f);
  double k = output_ratio();
  *gx = int(std::floor((wx * k - r.x) / f));
  *gy = int(std::floor((wy * k - r.y) / f));
}

// ---- Window surface (presenting without a GPU) -------------------------------------

// Takes the window surface (again after a resize): maps of the picture's
// rows and columns to the window's, the bars black. False when the surface
// cannot be had or has a pixel layout other than 0x00RRGGBB words.
bool surface_acquire() {
  g_sdl.surf = SDL_GetWindowSurface(g_sdl.win);
  if (!g_sdl.surf || SDL_BYTESPERPIXEL(g_sdl.surf->format->format) != 4 || g_sdl.surf->format->Rmask != 0xFF0000u ||
      g_sdl.surf->format->Gmask != 0xFF00u || g_sdl.surf->format->Bmask != 0xFFu) {
    g_sdl.surf = nullptr;
    return false;
  }
  g_sdl.pic = picture_rect(nullptr);
  const SDL_Rect& p = g_sdl.pic;
  // Picture column x covers window columns first[x] .. first[x + 1] - 1
  // (nearest sampling: window column o shows picture column o * w / p.w).
  g_sdl.col_first.resize(size_t(g_sdl.w) + 1);
  g_sdl.row_first.resize(size_t(g_sdl.h) + 1);
  g_sdl.col_src.resize(size_t(std::max(p.w, 0)));
  g_sdl.row_src.resize(size_t(std::max(p.h, 0)));
  for (int x = 0; x <= g_sdl.w; ++x) g_sdl.col_first[size_t(x)] = int((int64_t(x) * p.w + g_sdl.w - 1) / g_sdl.w);
  for (int y = 0; y <= g_sdl.h; ++y) g_sdl.row_first[size_t(y)] = int((int64_t(y) * p.h + g_sdl.h - 1) / g_sdl.h);
  for (int o = 0; o < p.w; ++o) g_sdl.col_src[size_t(o)] = int(int64_t(o) * g_sdl.w / p.w);
  for (int o = 0; o < p.h; ++o) g_sdl.row_src[size_t(o)] = int(int64_t(o) * g_sdl.h / p.h);
  SDL_FillRect(g_sdl.surf, nullptr, 0);
  return true;
}

// Copies picture rectangle r of the shadow to the window surface, scaled;
// returns the window rectangle it covers.
SDL_Rect surface_copy(const Rect& r) {
  const SDL_Rect& p = g_sdl.pic;
  const int x0 = g_sdl.col_first[size_t(r.left)], x1 = g_sdl.col_first[size_t(r.right)];
  const int y0 = g_sdl.row_first[size_t(r.top)], y1 = g_sdl.row_first[size_t(r.bottom)];
  SDL_Surface* s = g_sdl.surf;
  const bool same = p.w == g_sdl.w;
  for (int oy = y0; oy < y1; ++oy) {
    uint32_t* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + size_t(p.y + oy) * size_t(s->pitch)) + p.x;
    if (oy > y0 && g_sdl.row_src[size_t(oy)] == g_sdl.row_src[size_t(oy - 1)]) {
      // An enlarged row repeats the one above it.
      std::memcpy(out + x0, reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) - s->pitch) + x0, size_t(x1 - x0) * 4);
      continue;
    }
    const uint32_t* in = &g_sdl.shadow[size_t(g_sdl.row_src[size_t(oy)]) * size_t(g_sdl.w)];
    if (same) std::memcpy(out + x0, in + x0, size_t(x1 - x0) * 4);
    else for (int ox = x0; ox < x1; ++ox) out[ox] = in[g_sdl.col_src[size_t(ox)]];
  }
  return SDL_Rect{p.x + x0, p.y + y0, x1 - x0, y1 - y0};
}

// Draws the whole window again (exposure, resize, full screen).
void surface_redraw() {
  if (!g_sdl.surf || g_sdl.surf != SDL_GetWindowSurface(g_sdl.win) || picture_rect(nullptr).w != g_sdl.pic.w ||
      picture_rect(nullptr).h != g_sdl.pic.h) {
    if (!surface_acquire()) return;
  }
  surface_copy(Rect{0, 0, g_sdl.w, g_sdl.h});
  g_sdl.has_pending = false;
  overlay_draw();
  SDL_UpdateWindowSurface(g_sdl.win);
}

// Shows what changed since the last frame: one frame. With a renderer the
// texture is drawn into the window; on the window surface only the changed
// rectangle is scaled and sent.
void render() {
  g_sdl.frame_pending = false;
  if (!g_sdl.ren) {
    // Under a dialog the whole window is drawn again, the dialog on top.
    if (overlay_active()) return surface_redraw();
    if (!g_sdl.surf || !g_sdl.has_pending) return;
    g_sdl.has_pending = false;
    SDL_Rect wr = surface_copy(g_sdl.pending);
    if (wr.w > 0 && wr.h > 0) SDL_UpdateWindowSurfaceRects(g_sdl.win, &wr, 1);
    return;
  }
  SDL_Rect dst = picture_rect(nullptr);
  int ow = 0, oh = 0;
  output_size(&ow, &oh);
  // Clearing costs a pass over the whole window: only when bars show.
  if (!g_sdl.tex || dst.x > 0 || dst.y > 0 || dst.w < ow || dst.h < oh) {
    SDL_SetRenderDrawColor(g_sdl.ren, 0, 0, 0, 255);
    SDL_RenderClear(g_sdl.ren);
  }
  if (g_sdl.tex) SDL_RenderCopy(g_sdl.ren, g_sdl.tex, nullptr, &dst);
  overlay_draw();
  SDL_RenderPresent(g_sdl.ren);
}

// The whole window drawn again: exposures, resizes, full screen, showing.
void redraw() {
  if (g_sdl.ren) render();
  else if (g_sdl.win) surface_redraw();
}

// A change of picture rectangle r: shown at the end of the paint, or now
// outside one.
void changed(const Rect& r) {
  if (g_sdl.has_pending) {
    Rect& u = g_sdl.pending;
    u = Rect{std::min(u.left, r.left), std::min(u.top, r.top), std::max(u.right, r.right), std::max(u.bottom, r.bottom)};
  } else {
    g_sdl.pending = r;
    g_sdl.has_pending = true;
  }
  if (g_sdl.painting) g_sdl.frame_pending = true;
  else render();
}

// A paint left open (begin_paint without end_paint) is shown before the next
// message is read, so nothing the engine drew waits for another paint.
void finish_frame() {
  g_sdl.painting = false;
  if (g_sdl.frame_pending) render();
}

// The picture's pixels of client rectangle r for writing (the texture's, or
// the shadow's on the window surface); false when they cannot be had.
// unlock() sends what was written to the texture.
bool lock(const Rect& r, uint32_t** pixels, int* pitch_words) {
  if (!g_sdl.ren) {
    if (g_sdl.shadow.empty()) return false;
    *pixels = &g_sdl.shadow[size_t(r.top) * size_t(g_sdl.w) + size_t(r.left)];
    *pitch_words = g_sdl.w;
    return true;
  }
  if (!g_sdl.tex) return false;
  SDL_Rect sr{r.left, r.top, r.right - r.left, r.bottom - r.top};
  void* p = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(g_sdl.tex, &sr, &p, &pitch) != 0) return false;
  *pixels = static_cast<uint32_t*>(p);
  *pitch_words = pitch / 4;
  return true;
}
void unlock() {
  if (g_sdl.ren) SDL_UnlockTexture(g_sdl.tex);
}

// The picture store at the client size, black: a texture, or the shadow of
// the window surface.
bool make_texture() {
  if (!g_sdl.ren) {
    g_sdl.shadow.assign(size_t(g_sdl.w) * size_t(g_sdl.h), 0);
    g_sdl.has_pending = false;
    return surface_acquire();
  }
  if (g_sdl.tex) SDL_DestroyTexture(g_sdl.tex);
  g_sdl.tex = SDL_CreateTexture(g_sdl.ren, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, g_sdl.w, g_sdl.h);
  if (!g_sdl.tex) return false;
  SDL_SetTextureScaleMode(g_sdl.tex, g_sdl.opt.linear_filter ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  uint32_t* px;
  int pitch;
  if (lock(Rect{0, 0, g_sdl.w, g_sdl.h}, &px, &pitch)) {
    for (int y = 0; y < g_sdl.h; ++y) std::memset(px + size_t(y) * size_t(pitch), 0, size_t(g_sdl.w) * 4);
    unlock();
  }
  return true;
}

// ---- Pixel rows ------------------------------------------------------------------

// n pixels of blue, green, red bytes to the texture's 0x00RRGGBB words.
void row_bgr_plain(uint32_t* out, const uint8_t* in, int n) {
  int i = 0;
  // Four-byte loads overlap the next pixel; the last pixel is read exactly.
  for (; i + 1 < n; ++i) {
    uint32_t v;
    std::memcpy(&v, in + 3 * i, 4);
    out[i] = v & 0xFFFFFFu;
  }
  for (; i < n; ++i) out[i] = uint32_t(in[3 * i]) | uint32_t(in[3 * i + 1]) << 8 | uint32_t(in[3 * i + 2]) << 16;
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen pixels per step: each 16-byte load holds four pixels and a byte
// shuffle spreads them to four words.
__attribute__((target("ssse3"))) void row_bgr_ssse3(uint32_t* out, const uint8_t* in, int n) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  int i = 0;
  // The last load of a step reads 4 bytes past its 12: keep 2 pixels in reserve.
  for (; i + 18 <= n; i += 16) {
    const uint8_t* p = in + 3 * i;
    __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), spread);
    __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), spread);
    __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 24)), spread);
    __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 36)), spread);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 12), d);
  }
  row_bgr_plain(out + i, in + 3 * i, n - i);
}
#endif

using RowFn = void (*)(uint32_t*, const uint8_t*, int);

RowFn bgr_row() {
#if defined(__x86_64__) || defined(__i386__)
  static const RowFn fn = __builtin_cpu_supports("ssse3") ? row_bgr_ssse3 : row_bgr_plain;
  return fn;
#else
  return row_bgr_plain;
#endif
}

// ---- Keys -----------------------------------------------------------------------------

int vk_from_scancode(SDL_Scancode s) {
  if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return 'A' + (s - SDL_SCANCODE_A);
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) return '1' + (s - SDL_SCANCODE_1);
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12) return VK_F1 + (s - SDL_SCANCODE_F1);
  if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_9) return VK_NUMPAD1 + (s - SDL_SCANCODE_KP_1);
  switch (s) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_HOME: return VK_HOME;
    case SDL_SCANCODE_END: return VK_END;
    case SDL_SCANCODE_PAGEUP: return VK_PRIOR;
    case SDL_SCANCODE_PAGEDOWN: return VK_NEXT;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    case SDL_SCANCODE_DELETE: return VK_DELETE;
    case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT: return VK_SHIFT;
    case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: return VK_CONTROL;
    case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: return VK_MENU;
    case SDL_SCANCODE_CAPSLOCK: return VK_CAPITAL;
    case SDL_SCANCODE_PAUSE: return VK_PAUSE;
    case SDL_SCANCODE_PRINTSCREEN: return VK_SNAPSHOT;
    case SDL_SCANCODE_CLEAR: case SDL_SCANCODE_KP_CLEAR: return VK_CLEAR;
    case SDL_SCANCODE_KP_0: return VK_NUMPAD0;
    case SDL_SCANCODE_KP_MULTIPLY: return VK_MULTIPLY;
    case SDL_SCANCODE_KP_PLUS: return VK_ADD;
    case SDL_SCANCODE_KP_MINUS: return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PERIOD: return VK_DECIMAL;
    case SDL_SCANCODE_KP_DIVIDE: return VK_DIVIDE;
    // The US-layout punctuation keys' OEM codes.
    case SDL_SCANCODE_SEMICOLON: return 0xBA;
    case SDL_SCANCODE_EQUALS: return 0xBB;
    case SDL_SCANCODE_COMMA: return 0xBC;
    case SDL_SCANCODE_MINUS: return 0xBD;
    case SDL_SCANCODE_PERIOD: return 0xBE;
    case SDL_SCANCODE_SLASH: return 0xBF;
    case SDL_SCANCODE_GRAVE: return 0xC0;
    case SDL_SCANCODE_LEFTBRACKET: return 0xDB;
    case SDL_SCANCODE_BACKSLASH: return 0xDC;
    case SDL_SCANCODE_RIGHTBRACKET: return 0xDD;
    case SDL_SCANCODE_APOSTROPHE: return 0xDE;
    default: return 0;
  }
}

// ---- Controllers ------------------------------------------------------------------------

void pad_open(int device) {
  if (!SDL_IsGameController(device)) return;
  for (Pad& p : g_sdl.pads) {
    if (p.ctl) continue;
    p.ctl = SDL_GameControllerOpen(device);
    if (!p.ctl) return;
    p.id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(p.ctl));
    std::lock_guard<std::mutex> lock(g_sdl.joy_mu);
    ++g_sdl.joy_count;
    return;
  }
}

int pad_index(SDL_JoystickID id) {
  for (int i = 0; i < kMaxPads; ++i)
    if (g_sdl.pads[i].ctl && g_sdl.pads[i].id == id) return i;
  return -1;
}

void pad_close(SDL_JoystickID id) {
  int i = pad_index(id);
  if (i < 0) return;
  SDL_GameControllerClose(g_sdl.pads[i].ctl);
  g_sdl.pads[i] = Pad{};
  std::lock_guard<std::mutex> lock(g_sdl.joy_mu);
  g_sdl.joy[i] = JoyState{};
  --g_sdl.joy_count;
}

// Left stick or d-pad as the joystick position; A, B, X, Y, shoulders,
// back and start as buttons 1..8.
void pad_update(int i) {
  SDL_GameController* c = g_sdl.pads[i].ctl;
  JoyState s;
  int ax = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
  int ay = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
  s.x = ax + 32768;
  s.y = ay + 32768;
  if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT)) s.x = 0;
  if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) s.x = 65535;
  if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_UP)) s.y = 0;
  if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN)) s.y = 65535;
  static const SDL_GameControllerButton kButtons[] = {
      SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_Y,
      SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_BACK,
      SDL_CONTROLLER_BUTTON_START};
  for (int b = 0; b < 8; ++b)
    if (SDL_GameControllerGetButton(c, kButtons[b])) s.buttons |= 1u << b;
  std::lock_guard<std::mutex> lock(g_sdl.joy_mu);
  g_sdl.joy[i] = s;
}

// ---- Events -------------------------------------------------------------------------------

void translate(const SDL_Event& e) {
  if (overlay_event(e)) return;     // a dialog has the keyboard and the mouse
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      int vk = vk_from_scancode(e.key.keysym.scancode);
      if (vk) mq_key(vk, e.type == SDL_KEYDOWN, e.key.repeat != 0);
      break;
    }
    case SDL_TEXTINPUT: mq_text(e.text.text); break;
    case SDL_MOUSEMOTION: {
      if (e.motion.which == SDL_TOUCH_MOUSEID) break;
      int x, y;
      to_game(e.motion.x, e.motion.y, &x, &y);
      mq_mouse_move(x, y);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1
            : e.button.button == SDL_BUTTON_MIDDLE ? 2 : -1;
      if (b < 0) break;
      int x, y;
      to_game(e.button.x, e.button.y, &x, &y);
      mq_mouse_button(b, e.type == SDL_MOUSEBUTTONDOWN, x, y, sdl_ticks());
      break;
    }
    case SDL_MOUSEWHEEL: {
      int n = e.wheel.y;
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) n = -n;
      if (n) mq_mouse_wheel(n * 120);
      break;
    }
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          mq_post(WM_ACTIVATEAPP, 1, 0);
          mq_post(WM_ACTIVATE, 1, 0);
          mq_post(WM_SETFOCUS, 0, 0);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          mq_release_all();
          mq_post(WM_ACTIVATE, 0, 0);
          mq_post(WM_ACTIVATEAPP, 0, 0);
          mq_post(WM_KILLFOCUS, 0, 0);
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          redraw();
          break;
        case SDL_WINDOWEVENT_CLOSE: mq_post(WM_CLOSE, 0, 0); break;
        default: break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      // The texture's contents are lost: the engine paints the window again.
      make_texture();
      mq_invalidate(nullptr);
      redraw();
      break;
    case SDL_CONTROLLERDEVICEADDED: pad_open(e.cdevice.which); break;
    case SDL_CONTROLLERDEVICEREMOVED: pad_close(e.cdevice.which); break;
    case SDL_CONTROLLERAXISMOTION:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      int i = pad_index(e.type == SDL_CONTROLLERAXISMOTION ? e.caxis.which : e.cbutton.which);
      if (i >= 0) pad_update(i);
      break;
    }
    case SDL_QUIT:
      // Only an interrupt or the session ending: the window's close button
      // arrives as a window event (the engine asks before quitting).
      mq_post(WM_QUIT, 0, 0);
      break;
    default: break;
  }
}

void pump_events() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) translate(e);
}

// ---- Backend functions -----------------------------------------------------------------------

// SDL loads D-Bus and udev at start and unloads them at SDL_Quit, leaving
// their one-time allocations without an owner (or a name) for the leak
// checker of sanitizer builds. Keeping the libraries loaded until the
// process ends keeps those allocations reachable.
void pin_system_libraries() {
  static bool done = false;
  if (done) return;
  done = true;
  for (const char* lib : {"libdbus-1.so.3", "libudev.so.1"}) dlopen(lib, RTLD_NOW | RTLD_NODELETE);
}

// The same for the drivers the renderer brought in (the GL driver of the
// display): every library loaded now stays until the process ends.
void pin_loaded_libraries() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        if (info->dlpi_name && info->dlpi_name[0]) dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}

// Standard error written into a memory file from construction to end().
struct StderrCapture {
  int saved = -1, file = -1;
  StderrCapture() {
    std::fflush(stderr);
    file = ::memfd_create("morlin-stderr", MFD_CLOEXEC);
    saved = file >= 0 ? ::dup(2) : -1;
    if (saved >= 0) ::dup2(file, 2);
  }
  std::string end() {
    std::string out;
    if (saved < 0) return out;
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    saved = -1;
    char buf[4096];
    ssize_t n;
    while ((n = ::pread(file, buf, sizeof buf, off_t(out.size()))) > 0) out.append(buf, size_t(n));
    return out;
  }
  ~StderrCapture() {
    end();
    if (file >= 0) ::close(file);
  }
};

constexpr const char* kNoDisplay = "no display to open a window on (use --headless to run without one)";

// The video driver is named in SDL_VIDEODRIVER (a comma list).
bool driver_asked_for(const char* driver) {
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (!asked) return false;
  const std::string list = asked;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    if (SDL_strcasecmp(list.substr(start, comma - start).c_str(), driver) == 0) return true;
    start = comma + 1;
  }
  return false;
}

bool sdl_init(const Options& o, std::string* error) {
  pin_system_libraries();
  g_sdl.opt = o;
  g_sdl.main_thread = std::this_thread::get_id();
  g_sdl.start = Clock::now();
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_APP_NAME, "Morlin");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");   // Ctrl-C is the platform's (process.h)
  // The video drivers that fail to connect on the way say so on stderr in
  // their own words: kept aside, and shown only when a display was found
  // (else the one line below says it all; --log platform shows them).
  StderrCapture drivers_said;
  const bool video = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
  const std::string said = drivers_said.end();
  // Without a display SDL falls back to drivers that show nothing: only a
  // player who asked for one of them by SDL_VIDEODRIVER gets it.
  const char* driver = video ? SDL_GetCurrentVideoDriver() : nullptr;
  const bool invisible = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
                         !driver_asked_for(driver);
  if (!video || invisible) {
    if (!said.empty()) MORLIN_LOG(LOG_PLATFORM, "video drivers said: %s", said.c_str());
    if (video) MORLIN_LOG(LOG_PLATFORM, "SDL chose the %s video driver, which shows nothing", driver);
    else MORLIN_LOG(LOG_PLATFORM, "no SDL video driver: %s", SDL_GetError());
    if (video) SDL_Quit();
    if (error) *error = kNoDisplay;
    return false;
  }
  if (!said.empty()) std::fputs(said.c_str(), stderr);
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
    MORLIN_LOG(LOG_PLATFORM, "no game controller support: %s", SDL_GetError());
  g_sdl.wake_event = SDL_RegisterEvents(1);
  SDL_StopTextInput();                    // on by default in SDL; the engine turns it on for name entry
  static const SDL_SystemCursor kShapes[5] = {SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_WAIT, SDL_SYSTEM_CURSOR_HAND,
                                              SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_IBEAM};
  for (int i = 0; i < 5; ++i) g_sdl.cursors[i] = SDL_CreateSystemCursor(kShapes[i]);
  g_sdl.up = true;
  MORLIN_LOG(LOG_PLATFORM, "SDL video driver %s", SDL_GetCurrentVideoDriver());
  return true;
}

void sdl_tick_stop();

void sdl_audio_close();

void sdl_shutdown() {
  if (!g_sdl.up) return;
  sdl_audio_close();
  sdl_tick_stop();
  overlay_shutdown();
  for (Pad& p : g_sdl.pads)
    if (p.ctl) SDL_GameControllerClose(p.ctl);
  if (g_sdl.tex) SDL_DestroyTexture(g_sdl.tex);
  if (g_sdl.ren) SDL_DestroyRenderer(g_sdl.ren);
  if (g_sdl.win) SDL_DestroyWindow(g_sdl.win);
  for (SDL_Cursor* c : g_sdl.cursors)
    if (c) SDL_FreeCursor(c);
  SDL_Quit();
  g_sdl.tex = nullptr;
  g_sdl.ren = nullptr;
  g_sdl.win = nullptr;
  for (SDL_Cursor*& c : g_sdl.cursors) c = nullptr;
  for (Pad& p : g_sdl.pads) p = Pad{};
  g_sdl.joy_count = 0;
  g_sdl.painting = g_sdl.frame_pending = g_sdl.has_pending = false;
  g_sdl.surf = nullptr;
  g_sdl.shadow.clear();
  g_sdl.w = g_sdl.h = 0;
  g_sdl.up = false;
}

bool sdl_peek(Msg* out, bool remove) {
  finish_frame();
  pump_events();
  return mq_peek(out, remove, sdl_ticks());
}

bool sdl_wait(uint32_t timeout_ms) {
  uint32_t start = sdl_ticks();
  finish_frame();
  for (;;) {
    pump_events();
    uint32_t now = sdl_ticks();
    if (mq_has_message(now)) return true;
    if (timeout_ms == 0) return false;
    uint32_t elapsed = now - start;
    if (timeout_ms != UINT32_MAX && elapsed >= timeout_ms) return false;
    int64_t wait = timeout_ms == UINT32_MAX ? INT_MAX : int64_t(timeout_ms - elapsed);
    uint32_t due;
    if (mq_next_timer(&due)) {
      int32_t d = int32_t(due - now);
      if (d < wait) wait = d < 0 ? 0 : d;
    }
    // Sleeps in the video driver until an event, a wake event pushed by
    // another thread's post, or the timeout.
    SDL_WaitEventTimeout(nullptr, int(wait));
  }
}

void sdl_wake() {
  if (!g_sdl.up || std::this_thread::get_id() == g_sdl.main_thread) return;
  SDL_Event e;
  SDL_zero(e);
  e.type = g_sdl.wake_event;
  SDL_PushEvent(&e);
}

void sdl_note_step() {}

void sdl_sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void tick_loop(uint32_t period) {
  auto next = Clock::now();
  const auto step = std::chrono::milliseconds(period);
  while (g_sdl.tick_run.load()) {
    next += step;
    std::this_thread::sleep_until(next);
    if (!g_sdl.tick_run.load()) break;
    if (TickFn fn = g_sdl.tick_fn.load()) fn();
    // After a stall (suspend, debugger) carry on from now instead of bursting.
    auto now = Clock::now();
    if (now - next > std::chrono::milliseconds(100)) next = now;
  }
}

bool sdl_tick_start(uint32_t period, TickFn fn) {
  if (g_sdl.tick_run.load() && g_sdl.tick_period == period) {
    g_sdl.tick_fn = fn;
    return true;
  }
  sdl_tick_stop();
  g_sdl.tick_fn = fn;
  g_sdl.tick_period = period;
  g_sdl.tick_run = true;
  g_sdl.tick = std::thread(tick_loop, period);
  return true;
}

void sdl_tick_stop() {
  g_sdl.tick_run = false;
  g_sdl.tick_fn = nullptr;
  if (!g_sdl.tick.joinable()) return;
  if (std::this_thread::get_id() == g_sdl.tick.get_id()) {
    g_sdl.tick.detach();      // stopped from its own callback: it ends by itself
    return;
  }
  g_sdl.tick.join();
}

// True when the renderer is OpenGL drawn by a software rasteriser (no GPU).
bool software_gl() {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(g_sdl.ren, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned);
  auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const char* name = get ? reinterpret_cast<const char*>(get(0x1F01)) : nullptr;   // GL_RENDERER
  if (!name) return false;
  MORLIN_LOG(LOG_PLATFORM, "OpenGL renderer: %s", name);
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"})
    if (std::strstr(name, soft)) return true;
  return false;
}

int fit_scale(int w, int h) {
  if (g_sdl.opt.scale > 0) return g_sdl.opt.scale;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
  int k = std::min(usable.w * 9 / 10 / w, usable.h * 9 / 10 / h);
  return k < 1 ? 1 : k;
}

// A renderer that draws on the GPU, or none: without a GPU (a software
// renderer, or OpenGL by a software rasteriser) the window surface is drawn
// directly, so that a frame sends only the rectangle that changed instead of
// compositing the whole window on the processor. The window surface scales
// by nearest samples. MORLIN_SDL_PRESENT=surface or texture forces a path.
bool choose_presentation() {
  const char* force = SDL_getenv("MORLIN_SDL_PRESENT");
  const bool want_surface = force && std::strcmp(force, "surface") == 0;
  const bool want_texture = force && std::strcmp(force, "texture") == 0;
  if (!want_surface) {
    g_sdl.ren = SDL_CreateRenderer(g_sdl.win, -1, SDL_RENDERER_ACCELERATED);
    if (g_sdl.ren && !want_texture && software_gl()) {
      SDL_DestroyRenderer(g_sdl.ren);
      g_sdl.ren = nullptr;
    }
    if (g_sdl.ren) return true;
    if (want_texture) {
      g_sdl.ren = SDL_CreateRenderer(g_sdl.win, -1, SDL_RENDERER_SOFTWARE);
      return g_sdl.ren != nullptr;
    }
  }
  // The display server's own image of the window, not one emulated by a renderer.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_GetWindowSurface(g_sdl.win)) {
    MORLIN_LOG(LOG_PLATFORM, "presenting on the window surface");
    return true;
  }
  g_sdl.ren = SDL_CreateRenderer(g_sdl.win, -1, SDL_RENDERER_SOFTWARE);
  return g_sdl.ren != nullptr;
}

bool sdl_window_create(int w, int h, const char* title) {
  if (g_sdl.win) return false;
  int k = fit_scale(w, h);
  g_sdl.win = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w * k, h * k,
                               SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!g_sdl.win) {
    std::fprintf(stderr, "morlin: cannot create the window: %s\n", SDL_GetError());
    return false;
  }
  SDL_SetWindowMinimumSize(g_sdl.win, std::min(w, 320), std::min(h, 240));
  g_sdl.w = w;
  g_sdl.h = h;
  if (!choose_presentation()) {
    std::fprintf(stderr, "morlin: cannot draw in the window: %s\n", SDL_GetError());
    SDL_DestroyWindow(g_sdl.win);
    g_sdl.win = nullptr;
    return false;
  }
  pin_loaded_libraries();
  if (!make_texture()) {
    std::fprintf(stderr, "morlin: cannot make the picture texture: %s\n", SDL_GetError());
    return false;
  }
  if (g_sdl.opt.fullscreen) {
    SDL_SetWindowFullscreen(g_sdl.win, SDL_WINDOW_FULLSCREEN_DESKTOP);
    g_sdl.fullscreen = true;
  }
  SDL_ShowCursor(SDL_ENABLE);
  if (g_sdl.cursors[0]) SDL_SetCursor(g_sdl.cursors[0]);
  redraw();
  return true;
}

void sdl_set_title(const char* title) {
  if (g_sdl.win) SDL_SetWindowTitle(g_sdl.win, title);
}

void sdl_show(bool visible) {
  if (!g_sdl.win) return;
  if (visible) {
    SDL_ShowWindow(g_sdl.win);
    redraw();
  } else {
    SDL_HideWindow(g_sdl.win);
  }
}

void sdl_move(int x, int y) {
  if (g_sdl.win && !g_sdl.fullscreen) SDL_SetWindowPosition(g_sdl.win, x, y);
}

bool sdl_position(int* x, int* y) {
  if (!g_sdl.win) return false;
  SDL_GetWindowPosition(g_sdl.win, x, y);
  return true;
}

void sdl_set_client_size(int w, int h) {
  if (!g_sdl.win || (w == g_sdl.w && h == g_sdl.h)) return;
  int ww, wh;
  SDL_GetWindowSize(g_sdl.win, &ww, &wh);
  int k = std::max(1, (int)std::lround(double(ww) / g_sdl.w));
  g_sdl.w = w;
  g_sdl.h = h;
  make_texture();
  if (!g_sdl.fullscreen) SDL_SetWindowSize(g_sdl.win, w * k, h * k);
  // The new picture store starts black: the engine paints it again.
  mq_set_window(true, w, h);
  mq_invalidate(nullptr);
  redraw();
}

void sdl_set_fullscreen(bool on) {
  if (!g_sdl.win || on == g_sdl.fullscreen) return;
  SDL_SetWindowFullscreen(g_sdl.win, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  g_sdl.fullscreen = on;
  redraw();
}

bool sdl_fullscreen() { return g_sdl.fullscreen; }

void sdl_raise() {
  if (g_sdl.win) SDL_RaiseWindow(g_sdl.win);
}

bool sdl_focused() { return g_sdl.win && (SDL_GetWindowFlags(g_sdl.win) & SDL_WINDOW_INPUT_FOCUS); }

void sdl_desktop(int* w, int* h, int* bpp) {
  SDL_DisplayMode m;
  int display = g_sdl.win ? SDL_GetWindowDisplayIndex(g_sdl.win) : 0;
  if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &m) != 0) {
    *w = 1920;
    *h = 1080;
    *bpp = 32;
    return;
  }
  *w = m.w;
  *h = m.h;
  int bits = int(SDL_BITSPERPIXEL(m.format));
  *bpp = bits >= 24 ? 32 : bits;    // 24-bit colour is stored as 32 bits per pixel
}

void sdl_paint_begin() { g_sdl.painting = true; }

void sdl_paint_end() { finish_frame(); }

void sdl_present(const Frame& f, const Rect& src, int dx, int dy) {
  Rect s = src;
  if (!g_sdl.win || !present_clip(f, &s, &dx, &dy, g_sdl.w, g_sdl.h)) return;
  const int n = s.right - s.left;
  uint32_t* px;
  int pitch;
  if (!lock(Rect{dx, dy, dx + n, dy + (s.bottom - s.top)}, &px, &pitch)) return;
  const RowFn row = bgr_row();
  for (int y = s.top; y < s.bottom; ++y, px += pitch) {
    const uint8_t* in = f.pixels + size_t(y) * size_t(f.stride);
    if (f.bpp == 24) {
      row(px, in + 3 * size_t(s.left), n);
    } else {
      for (int x = 0; x < n; ++x) px[x] = frame_pixel(f, in, s.left + x);
    }
  }
  unlock();
  changed(Rect{dx, dy, dx + n, dy + (s.bottom - s.top)});
}

void sdl_fill(const Rect* r, uint32_t rgb) {
  if (!g_sdl.win) return;
  Rect c = r ? *r : Rect{0, 0, g_sdl.w, g_sdl.h};
  if (!rect_clip(&c, Rect{0, 0, g_sdl.w, g_sdl.h})) return;
  uint32_t* px;
  int pitch;
  if (!lock(c, &px, &pitch)) return;
  for (int y = c.top; y < c.bottom; ++y, px += pitch) std::fill(px, px + (c.right - c.left), rgb & 0xFFFFFFu);
  unlock();
  changed(c);
}

// The texture is written, never read back: the moved picture is painted
// again by the engine, which reports the whole window after every scroll.
void sdl_scroll(int dx, int dy) {
  if (!g_sdl.win || (dx == 0 && dy == 0)) return;
  mq_invalidate(nullptr);
}

void apply_cursor() {
  bool show = g_sdl.cursor_visible && g_sdl.cursor != Cursor::None;
  if (show) {
    SDL_Cursor* c = g_sdl.cursors[int(g_sdl.cursor)];
    if (c) SDL_SetCursor(c);
  }
  SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void sdl_cursor_set(Cursor c) {
  g_sdl.cursor = c;
  apply_cursor();
}

void sdl_cursor_show(bool v) {
  g_sdl.cursor_visible = v;
  apply_cursor();
}

bool sdl_cursor_pos(int* x, int* y) {
  if (!g_sdl.win) return false;
  int gx, gy, wx, wy;
  SDL_GetGlobalMouseState(&gx, &gy);
  SDL_GetWindowPosition(g_sdl.win, &wx, &wy);
  to_game(gx - wx, gy - wy, x, y);
  return true;
}

void sdl_cursor_move(int x, int y) {
  if (!g_sdl.win) return;
  double f;
  SDL_Rect r = picture_rect(&f);
  double k = output_ratio();
  SDL_WarpMouseInWindow(g_sdl.win, int((r.x + (x + 0.5) * f) / k), int((r.y + (y + 0.5) * f) / k));
}

void sdl_capture(bool on) { SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE); }

int sdl_joy_count() {
  std::lock_guard<std::mutex> lock(g_sdl.joy_mu);
  return g_sdl.joy_count;
}

bool sdl_joy_read(int index, JoyState* out) {
  if (index < 0 || index >= kMaxPads) return false;
  // Controllers fill the slots in order of arrival; index counts open ones.
  std::lock_guard<std::mutex> lock(g_sdl.joy_mu);
  int seen = 0;
  for (int i = 0; i < kMaxPads; ++i) {
    if (!g_sdl.pads[i].ctl) continue;
    if (seen++ == index) {
      *out = g_sdl.joy[i];
      return true;
    }
  }
  return false;
}

void sdl_text_input(bool on) {
  if (on) SDL_StartTextInput();
  else SDL_StopTextInput();
}

BoxResult sdl_box(const std::string& text, const std::string& caption, BoxButtons buttons, BoxIcon icon) {
  SDL_MessageBoxButtonData b[2];
  int n = 0;
  auto add = [&](int id, const char* label, uint32_t flags) { b[n++] = SDL_MessageBoxButtonData{flags, id, label}; };
  switch (buttons) {
    case BoxButtons::Ok:
      add(int(BoxResult::Ok), "OK", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
      break;
    case BoxButtons::OkCancel:
      add(int(BoxResult::Ok), "OK", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT);
      add(int(BoxResult::Cancel), "Cancel", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
      break;
    case BoxButtons::YesNo:
      add(int(BoxResult::Yes), "Yes", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT);
      add(int(BoxResult::No), "No", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
      break;
  }
  uint32_t flags = icon == BoxIcon::Error ? SDL_MESSAGEBOX_ERROR
                 : icon == BoxIcon::Warning ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
  std::string title = caption.empty() ? std::string(g_sdl.win ? SDL_GetWindowTitle(g_sdl.win) : "Morlin") : caption;
  if (title.empty()) title = "Morlin";
  SDL_MessageBoxData data{flags, g_sdl.win, title.c_str(), text.c_str(), n, b, nullptr};
  int pressed = -1;
  if (SDL_ShowMessageBox(&data, &pressed) != 0 || pressed < 0) {
    // No way to ask (no message box support on this display): say it on
    // stderr and take the first answer, as a player pressing Enter would.
    std::fprintf(stderr, "box: %s\n", text.c_str());
    pressed = b[0].buttonid;
  }
  // The box swallowed the button releases the window would have seen.
  mq_release_all();
  return BoxResult(pressed);
}

// ---- Sound device ---------------------------------------------------------------------------

// 512 frames are 11.6 ms at 44.1 kHz: a new sound waits for at most the
// buffer being played and the one being filled, about 23 ms, under the
// 30 ms a sound effect may take to be heard after its click.
constexpr int kAudioBufferFrames = 512;

void sdl_audio_callback(void*, Uint8* stream, int len) {
  int frames = len / int(sizeof(int16_t) * kAudioChannels);
  if (g_sdl.pull) g_sdl.pull(reinterpret_cast<int16_t*>(stream), frames, g_sdl.pull_ctx);
  else std::memset(stream, 0, size_t(len));
}

bool sdl_audio_open(AudioPull pull, void* ctx, AudioInfo* info, std::string* error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (error) *error = std::string("no sound: ") + SDL_GetError();
    return false;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = kAudioRate;
  want.format = AUDIO_S16SYS;
  want.channels = kAudioChannels;
  want.samples = kAudioBufferFrames;
  want.callback = sdl_audio_callback;
  g_sdl.pull = pull;
  g_sdl.pull_ctx = ctx;
  // No format changes allowed: SDL converts to whatever the device takes.
  g_sdl.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!g_sdl.audio) {
    if (error) *error = std::string("no sound device: ") + SDL_GetError();
    g_sdl.pull = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  info->rate = have.freq;
  info->channels = have.channels;
  info->buffer_frames = have.samples;
  info->latency_ms = 2 * have.samples * 1000 / (have.freq > 0 ? have.freq : kAudioRate);
  const char* drv = SDL_GetCurrentAudioDriver();
  info->driver = drv ? drv : "sdl";
  SDL_PauseAudioDevice(g_sdl.audio, 0);
  return true;
}

void sdl_audio_close() {
  if (!g_sdl.audio) return;
  SDL_CloseAudioDevice(g_sdl.audio);   // waits for a running callback to end
  g_sdl.audio = 0;
  g_sdl.pull = nullptr;
  g_sdl.pull_ctx = nullptr;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

const Backend kSdl = {
    "sdl", false,
    sdl_init, sdl_shutdown,
    sdl_peek, sdl_wait, sdl_wake, sdl_note_step,
    sdl_ticks, sdl_sleep, sdl_tick_start, sdl_tick_stop,
    sdl_window_create, sdl_set_title, sdl_show, sdl_move, sdl_position, sdl_set_client_size,
    sdl_set_fullscreen, sdl_fullscreen, sdl_raise, sdl_focused, sdl_desktop,
    sdl_paint_begin, sdl_paint_end, sdl_present, sdl_fill, sdl_scroll,
    sdl_cursor_set, sdl_cursor_show, sdl_cursor_pos, sdl_cursor_move, sdl_capture,
    sdl_joy_count, sdl_joy_read,
    sdl_text_input,
    sdl_box,
    sdl_audio_open, sdl_audio_close,
    sdl_wait, &sdl_dialog_host,
};

}  // namespace

const Backend* sdl_backend() { return &kSdl; }

SDL_Window* sdl_window() { return g_sdl.win; }
SDL_Renderer* sdl_renderer() { return g_sdl.ren; }
SDL_Surface* sdl_window_surface() {
  if (!g_sdl.ren && g_sdl.win && (!g_sdl.surf || g_sdl.surf != SDL_GetWindowSurface(g_sdl.win))) surface_acquire();
  return g_sdl.ren ? nullptr : g_sdl.surf;
}
void sdl_game_size(int* w, int* h) {
  *w = g_sdl.w;
  *h = g_sdl.h;
}
SDL_Rect sdl_picture_rect(double* factor) { return picture_rect(factor); }
double sdl_output_ratio() { return output_ratio(); }
void sdl_redraw() { redraw(); }
void sdl_restore_cursor() { apply_cursor(); }

}  // namespace plat

// The module's entry point (platform/sdl_module.h).
extern "C" __attribute__((visibility("default"))) const plat::Backend* morlin_sdl_backend() { return plat::sdl_backend(); }
