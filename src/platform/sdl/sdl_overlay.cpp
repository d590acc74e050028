// The Dear ImGui layer over the game picture (see sdl_overlay.h).
#include "platform/sdl/sdl_overlay.h"

#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "platform/dialog_local.h"
#include "platform/log.h"
#include "platform/platform_local.h"
#include "platform/sdl/sdl_local.h"

namespace plat {

namespace {

// The dialogs' font: 9 points at 96 dpi, the size dialog units are made for.
constexpr float kFontPixels = 12.0f;
constexpr int kKeys = 512;

struct OverlayState {
  ImGuiContext* ctx = nullptr;
  bool active = false;

  // The font file, read once; the atlas is rebuilt for a new scale or for
  // characters it lacks.
  std::string font_path;
  std::vector<unsigned char> font_data;
  float atlas_pixels = 0;            // glyph size the atlas was made at
  bool atlas_stale = true;
  // The atlas as a texture of the renderer that draws the layer: the
  // backend's, or without one a software renderer on the window surface.
  SDL_Texture* atlas = nullptr;
  SDL_Renderer* atlas_owner = nullptr;
  SDL_Renderer* soft = nullptr;
  SDL_Surface* soft_surface = nullptr;
  int soft_w = 0, soft_h = 0;
  std::set<ImWchar> extra;           // characters beyond the Japanese ranges
  std::set<ImWchar> tried;           // asked for already (the font may lack them)
  std::vector<ImWchar> ranges;       // kept alive for the atlas

  // Input between frames: a press and its release inside one frame must
  // still be seen pressed for a frame.
  bool mouse_held[3] = {}, mouse_pressed[3] = {};
  bool key_held[kKeys] = {}, key_pressed[kKeys] = {};
  bool input_since_frame = false;
  std::chrono::steady_clock::time_point last_frame;
  int frames = 0;

  // The input method's composition and where it is shown.
  std::string composition;
  int comp_start = 0, comp_length = 0;   // cursor and selection, in characters
  bool field = false;                     // a text field has the keyboard this frame
  ImVec2 caret, box_min, box_max;
  bool text_on = false;
  SDL_Rect ime_rect{};

  SDL_Cursor* cursors[ImGuiMouseCursor_COUNT] = {};
  ImGuiMouseCursor cursor = ImGuiMouseCursor_COUNT;
};

OverlayState g_ov;

// ---- Font -----------------------------------------------------------------------------

bool load_font(std::string* why) {
  if (!g_ov.font_data.empty()) return true;
  if (!dialog_font(&g_ov.font_path, why)) return false;
  std::ifstream f(g_ov.font_path, std::ios::binary);
  g_ov.font_data.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  if (g_ov.font_data.size() < 12) {
    g_ov.font_data.clear();
    *why = "cannot read the font " + g_ov.font_path;
    return false;
  }
  MORLIN_LOG(LOG_PLATFORM, "dialog font %s", g_ov.font_path.c_str());
  return true;
}

// Glyph size for the picture's current scale.
float wanted_pixels() {
  double f = 1.0;
  sdl_picture_rect(&f);
  return std::max(6.0f, std::round(kFontPixels * float(f)));
}

// The renderer the layer draws with; null when there is nothing to draw on.
SDL_Renderer* target_renderer() {
  if (SDL_Renderer* r = sdl_renderer()) return r;
  SDL_Surface* surf = sdl_window_surface();
  if (!surf) return nullptr;
  if (surf != g_ov.soft_surface || surf->w != g_ov.soft_w || surf->h != g_ov.soft_h || !g_ov.soft) {
    // A new window surface (the window was resized): a renderer for it.
    if (g_ov.atlas) SDL_DestroyTexture(g_ov.atlas);
    g_ov.atlas = nullptr;
    g_ov.atlas_owner = nullptr;
    if (g_ov.soft) SDL_DestroyRenderer(g_ov.soft);
    g_ov.soft = SDL_CreateSoftwareRenderer(surf);
    g_ov.soft_surface = surf;
    g_ov.soft_w = surf->w;
    g_ov.soft_h = surf->h;
  }
  return g_ov.soft;
}

// The atlas ImGui holds (one byte of coverage a pixel) as a white texture
// of the target renderer.
bool upload_atlas(SDL_Renderer* ren) {
  if (g_ov.atlas) SDL_DestroyTexture(g_ov.atlas);
  g_ov.atlas = nullptr;
  g_ov.atlas_owner = nullptr;
  unsigned char* alpha = nullptr;
  int w = 0, h = 0;
  ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&alpha, &w, &h);
  if (!ren || !alpha) return false;
  std::vector<uint32_t> rgba(size_t(w) * size_t(h));
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = IM_COL32(255, 255, 255, alpha[i]);
  g_ov.atlas = SDL_CreateTexture(ren, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, w, h);
  if (!g_ov.atlas) return false;
  SDL_UpdateTexture(g_ov.atlas, nullptr, rgba.data(), w * 4);
  SDL_SetTextureBlendMode(g_ov.atlas, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(g_ov.atlas, SDL_ScaleModeLinear);
  g_ov.atlas_owner = ren;
  return true;
}

bool build_atlas() {
  ImGuiIO& io = ImGui::GetIO();
  float px = wanted_pixels();
  io.Fonts->Clear();
  ImFontGlyphRangesBuilder b;
  b.AddRanges(io.Fonts->GetGlyphRangesJapanese());
  for (ImWchar c : g_ov.extra) b.AddChar(c);
  ImVector<ImWchar> built;
  b.BuildRanges(&built);
  g_ov.ranges.assign(built.begin(), built.end());
  ImFontConfig cfg;
  cfg.FontDataOwnedByAtlas = false;
  // Rasterised at the size it is shown at: no oversampling needed.
  cfg.OversampleH = 1;
  cfg.OversampleV = 1;
  cfg.PixelSnapH = true;
  g_ov.atlas_stale = false;
  g_ov.atlas_pixels = px;
  io.FontGlobalScale = kFontPixels / px;
  bool ok = io.Fonts->AddFontFromMemoryTTF(g_ov.font_data.data(), int(g_ov.font_data.size()), px, &cfg,
                                           g_ov.ranges.data()) && io.Fonts->Build();
  if (!ok) {
    // ImGui cannot run a frame without a font: its own, at least.
    io.Fonts->Clear();
    io.Fonts->AddFontDefault();
    io.Fonts->Build();
    io.FontGlobalScale = 1.0f;
  }
  int w = 0, h = 0;
  unsigned char* alpha = nullptr;
  io.Fonts->GetTexDataAsAlpha8(&alpha, &w, &h);
  // The id only marks the atlas: the texture is whichever the target renderer has.
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(&g_ov));
  MORLIN_LOG(LOG_PLATFORM, "dialog font atlas %dx%d at %.0f px", w, h, double(px));
  return upload_atlas(target_renderer()) && ok;
}

// Builds the atlas again when the scale changed, characters are missing or
// the renderer lost its textures.
bool ensure_atlas() {
  if (!g_ov.atlas_stale && wanted_pixels() == g_ov.atlas_pixels) {
    SDL_Renderer* ren = target_renderer();
    return g_ov.atlas && g_ov.atlas_owner == ren ? true : upload_atlas(ren);
  }
  return build_atlas();
}

void need_char(ImWchar c) {
  if (c < 0x20 || g_ov.tried.count(c)) return;
  ImFont* font = ImGui::GetIO().Fonts->Fonts.empty() ? nullptr : ImGui::GetIO().Fonts->Fonts[0];
  if (font && font->FindGlyphNoFallback(c)) return;
  g_ov.tried.insert(c);
  g_ov.extra.insert(c);
  g_ov.atlas_stale = true;
}

// ---- Coordinates ----------------------------------------------------------------------------

ImVec2 to_game(float wx, float wy) {
  double f = 1.0;
  SDL_Rect r = sdl_picture_rect(&f);
  double k = sdl_output_ratio();
  return ImVec2(float((wx * k - r.x) / f), float((wy * k - r.y) / f));
}

SDL_Rect to_window(const ImVec2& a, const ImVec2& b) {
  double f = 1.0;
  SDL_Rect r = sdl_picture_rect(&f);
  double k = sdl_output_ratio();
  int x0 = int(std::floor((r.x + a.x * f) / k)), y0 = int(std::floor((r.y + a.y * f) / k));
  int x1 = int(std::ceil((r.x + b.x * f) / k)), y1 = int(std::ceil((r.y + b.y * f) / k));
  return SDL_Rect{x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0)};
}

// ---- Input ------------------------------------------------------------------------------------

void forget_input() {
  for (int i = 0; i < 3; ++i) g_ov.mouse_held[i] = g_ov.mouse_pressed[i] = false;
  for (int i = 0; i < kKeys; ++i) g_ov.key_held[i] = g_ov.key_pressed[i] = false;
}

void set_composition(const char* text, int start, int length) {
  g_ov.composition = text ? text : "";
  g_ov.comp_start = start;
  g_ov.comp_length = length;
  overlay_need_glyphs(g_ov.composition);
}

void map_keys(ImGuiIO& io) {
  static const struct { ImGuiKey key; SDL_Scancode sc; } kMap[] = {
      {ImGuiKey_Tab, SDL_SCANCODE_TAB}, {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
      {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT}, {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
      {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN}, {ImGuiKey_PageUp, SDL_SCANCODE_PAGEUP},
      {ImGuiKey_PageDown, SDL_SCANCODE_PAGEDOWN}, {ImGuiKey_Home, SDL_SCANCODE_HOME},
      {ImGuiKey_End, SDL_SCANCODE_END}, {ImGuiKey_Insert, SDL_SCANCODE_INSERT},
      {ImGuiKey_Delete, SDL_SCANCODE_DELETE}, {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE},
      {ImGuiKey_Space, SDL_SCANCODE_SPACE}, {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
      {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE}, {ImGuiKey_KeyPadEnter, SDL_SCANCODE_KP_ENTER},
      {ImGuiKey_A, SDL_SCANCODE_A}, {ImGuiKey_C, SDL_SCANCODE_C}, {ImGuiKey_V, SDL_SCANCODE_V},
      {ImGuiKey_X, SDL_SCANCODE_X}, {ImGuiKey_Y, SDL_SCANCODE_Y}, {ImGuiKey_Z, SDL_SCANCODE_Z},
  };
  for (const auto& m : kMap) io.KeyMap[m.key] = m.sc;
}

const char* clipboard_get(void*) {
  static std::string text;
  char* t = SDL_GetClipboardText();
  text = t ? t : "";
  SDL_free(t);
  return text.c_str();
}

void clipboard_set(void*, const char* text) { SDL_SetClipboardText(text); }

bool make_context(std::string* why) {
  if (g_ov.ctx) return true;
  if (!load_font(why)) return false;
  g_ov.ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.BackendPlatformName = "morlin_sdl";
  io.BackendRendererName = "morlin_sdl_renderer";
  io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors | ImGuiBackendFlags_RendererHasVtxOffset;
  io.GetClipboardTextFn = clipboard_get;
  io.SetClipboardTextFn = clipboard_set;
  map_keys(io);

  // Close to a classic Windows dialog: light grey face, square corners.
  ImGui::StyleColorsLight();
  ImGuiStyle& s = ImGui::GetStyle();
  s.WindowRounding = 0;
  s.FrameRounding = 0;
  s.GrabRounding = 0;
  s.WindowBorderSize = 1;
  s.FrameBorderSize = 1;
  s.WindowPadding = ImVec2(2, 2);
  s.FramePadding = ImVec2(4, 3);
  s.ItemSpacing = ImVec2(4, 0);
  s.WindowTitleAlign = ImVec2(0.0f, 0.5f);
  // Square pixel edges like a Windows dialog; also what the software
  // renderer of the window-surface path draws right (no blended fringes).
  s.AntiAliasedLines = false;
  s.AntiAliasedLinesUseTex = false;
  s.AntiAliasedFill = false;
  ImVec4* c = s.Colors;
  c[ImGuiCol_WindowBg] = ImVec4(0.94f, 0.94f, 0.94f, 1.0f);
  c[ImGuiCol_PopupBg] = c[ImGuiCol_WindowBg];      // dialogs are modal popups
  c[ImGuiCol_TitleBg] = ImVec4(0.82f, 0.86f, 0.93f, 1.0f);
  c[ImGuiCol_TitleBgActive] = ImVec4(0.73f, 0.82f, 0.96f, 1.0f);
  c[ImGuiCol_FrameBg] = ImVec4(1.0f, 1.0f, 1.0f, 1.0f);
  c[ImGuiCol_FrameBgHovered] = ImVec4(1.0f, 1.0f, 1.0f, 1.0f);
  c[ImGuiCol_FrameBgActive] = ImVec4(1.0f, 1.0f, 1.0f, 1.0f);
  c[ImGuiCol_Border] = ImVec4(0.48f, 0.48f, 0.48f, 1.0f);
  c[ImGuiCol_Button] = ImVec4(0.88f, 0.88f, 0.88f, 1.0f);
  c[ImGuiCol_ButtonHovered] = ImVec4(0.90f, 0.94f, 0.99f, 1.0f);
  c[ImGuiCol_ButtonActive] = ImVec4(0.80f, 0.89f, 0.98f, 1.0f);
  c[ImGuiCol_TextSelectedBg] = ImVec4(0.0f, 0.47f, 0.84f, 0.35f);

  static const SDL_SystemCursor kShapes[ImGuiMouseCursor_COUNT] = {
      SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_IBEAM, SDL_SYSTEM_CURSOR_SIZEALL, SDL_SYSTEM_CURSOR_SIZENS,
      SDL_SYSTEM_CURSOR_SIZEWE, SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_HAND,
      SDL_SYSTEM_CURSOR_NO};
  for (int i = 0; i < ImGuiMouseCursor_COUNT; ++i) g_ov.cursors[i] = SDL_CreateSystemCursor(kShapes[i]);
  // Compositions longer than the basic event's 32 bytes arrive whole.
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  return true;
}

void update_cursor() {
  ImGuiMouseCursor want = ImGui::GetMouseCursor();
  if (want == g_ov.cursor) return;
  g_ov.cursor = want;
  SDL_Cursor* c = want >= 0 && want < ImGuiMouseCursor_COUNT ? g_ov.cursors[want] : nullptr;
  if (!c) c = g_ov.cursors[ImGuiMouseCursor_Arrow];
  if (c) SDL_SetCursor(c);
  SDL_ShowCursor(SDL_ENABLE);
}

// Text input on while a field has the keyboard, with the candidate window
// placed below the field.
void update_text_input() {
  if (g_ov.field != g_ov.text_on) {
    g_ov.text_on = g_ov.field;
    if (g_ov.text_on) {
      SDL_StartTextInput();
    } else {
      SDL_StopTextInput();
      g_ov.composition.clear();
    }
    g_ov.ime_rect = SDL_Rect{};
  }
  if (!g_ov.text_on) return;
  SDL_Rect r = to_window(ImVec2(g_ov.caret.x, g_ov.box_min.y), g_ov.box_max);
  if (std::memcmp(&r, &g_ov.ime_rect, sizeof r) != 0) {
    g_ov.ime_rect = r;
    SDL_SetTextInputRect(&r);
  }
}

// The composition over the field at the caret, as the input method would
// draw it inline: underlined, the part being converted highlighted.
void draw_composition() {
  if (!g_ov.field || g_ov.composition.empty()) return;
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  ImFont* font = ImGui::GetFont();
  float size = ImGui::GetFontSize();
  const char* s = g_ov.composition.c_str();
  const char* e = s + g_ov.composition.size();
  // Byte offsets of the selection, from the character counts SDL gives.
  auto offset = [&](int chars) {
    const char* p = s;
    for (int i = 0; i < chars && p < e; ++i) {
      unsigned int c;
      p += ImTextCharFromUtf8(&c, p, e);
    }
    return p;
  };
  const char* sel0 = offset(g_ov.comp_start);
  const char* sel1 = offset(g_ov.comp_start + g_ov.comp_length);
  float w = font->CalcTextSizeA(size, FLT_MAX, 0, s, e).x;
  // The box runs to the field's end at least, hiding selected text the
  // composition is about to replace.
  ImVec2 p0(g_ov.caret.x, g_ov.box_min.y + 1);
  ImVec2 p1(std::max(p0.x + w + 2, g_ov.box_max.x - 1), g_ov.box_max.y - 1);
  float ty = g_ov.caret.y;
  dl->AddRectFilled(p0, p1, IM_COL32(255, 255, 255, 255));
  float x0 = p0.x + 1 + font->CalcTextSizeA(size, FLT_MAX, 0, s, sel0).x;
  float x1 = p0.x + 1 + font->CalcTextSizeA(size, FLT_MAX, 0, s, sel1).x;
  if (sel1 > sel0) dl->AddRectFilled(ImVec2(x0, ty), ImVec2(x1, ty + size), IM_COL32(178, 214, 255, 255));
  dl->AddText(font, size, ImVec2(p0.x + 1, ty), IM_COL32(0, 0, 0, 255), s, e);
  float uy = ty + size + 0.5f;
  dl->AddLine(ImVec2(p0.x + 1, uy), ImVec2(p0.x + 1 + w, uy), IM_COL32(0, 0, 0, 255), 1.0f);
  if (sel1 > sel0) dl->AddLine(ImVec2(x0, uy), ImVec2(x1, uy), IM_COL32(0, 0, 0, 255), 2.0f);
  else dl->AddLine(ImVec2(x0, ty), ImVec2(x0, ty + size), IM_COL32(0, 0, 0, 255), 1.0f);
}

}  // namespace

// ---- Layer -------------------------------------------------------------------------------------

bool overlay_begin(std::string* why) {
  if (!sdl_window() || !target_renderer()) {
    *why = "there is no game window";
    return false;
  }
  if (!make_context(why)) return false;
  ImGui::SetCurrentContext(g_ov.ctx);
  forget_input();
  ImGuiIO& io = ImGui::GetIO();
  int mx = 0, my = 0;
  SDL_GetMouseState(&mx, &my);
  io.MousePos = (SDL_GetWindowFlags(sdl_window()) & SDL_WINDOW_MOUSE_FOCUS) ? to_game(float(mx), float(my))
                                                                            : ImVec2(-FLT_MAX, -FLT_MAX);
  if (!ensure_atlas()) {
    *why = std::string("cannot make the font texture: ") + SDL_GetError();
    return false;
  }
  g_ov.active = true;
  g_ov.frames = 0;
  g_ov.input_since_frame = true;
  g_ov.last_frame = std::chrono::steady_clock::now();
  g_ov.composition.clear();
  g_ov.field = false;
  g_ov.text_on = true;          // so that the first frame turns it off unless a field takes it
  g_ov.cursor = ImGuiMouseCursor_COUNT;
  return true;
}

void overlay_end() {
  if (!g_ov.active) return;
  g_ov.active = false;
  g_ov.composition.clear();
  if (g_ov.text_on) SDL_StopTextInput();
  g_ov.text_on = false;
  forget_input();
  // The layer swallowed releases the game window would have seen.
  mq_release_all();
  sdl_restore_cursor();
  sdl_redraw();
}

bool overlay_active() { return g_ov.active; }

bool overlay_event(const SDL_Event& e) {
  if (!g_ov.active) {
    if (e.type == SDL_RENDER_TARGETS_RESET || e.type == SDL_RENDER_DEVICE_RESET) g_ov.atlas_stale = true;
    // Asked for by this layer; its text is SDL's to free whoever gets it.
    if (e.type == SDL_TEXTEDITING_EXT) SDL_free(e.editExt.text);
    return false;
  }
  ImGuiIO& io = ImGui::GetIO();
  bool taken = true;
  switch (e.type) {
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) break;
      io.MousePos = to_game(float(e.motion.x), float(e.motion.y));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1
            : e.button.button == SDL_BUTTON_MIDDLE ? 2 : -1;
      io.MousePos = to_game(float(e.button.x), float(e.button.y));
      if (b < 0) break;
      g_ov.mouse_held[b] = e.type == SDL_MOUSEBUTTONDOWN;
      if (g_ov.mouse_held[b]) g_ov.mouse_pressed[b] = true;
      break;
    }
    case SDL_MOUSEWHEEL: {
      float y = float(e.wheel.y);
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
      io.MouseWheel += y;
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      int sc = e.key.keysym.scancode;
      if (sc <= 0 || sc >= kKeys) break;
      g_ov.key_held[sc] = e.type == SDL_KEYDOWN;
      if (e.type == SDL_KEYDOWN && !e.key.repeat) g_ov.key_pressed[sc] = true;
      break;
    }
    case SDL_TEXTINPUT:
      overlay_need_glyphs(e.text.text);
      io.AddInputCharactersUTF8(e.text.text);
      // A commit ends the composition even when the input method says nothing more.
      g_ov.composition.clear();
      break;
    case SDL_TEXTEDITING: set_composition(e.edit.text, e.edit.start, e.edit.length); break;
    case SDL_TEXTEDITING_EXT:
      set_composition(e.editExt.text, e.editExt.start, e.editExt.length);
      SDL_free(e.editExt.text);
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_LEAVE) io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) forget_input();
      taken = false;
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      g_ov.atlas_stale = true;
      taken = false;
      break;
    default: taken = false; break;
  }
  if (taken) {
    g_ov.input_since_frame = true;
    // Wakes the dialog's wait: the event itself never reaches the queue.
    mq_post(WM_NULL, 0, 0);
  }
  return taken;
}

void overlay_need_glyphs(const std::string& utf8) {
  if (!g_ov.ctx) return;
  const char* p = utf8.c_str();
  const char* e = p + utf8.size();
  while (p < e) {
    unsigned int c = 0;
    int n = ImTextCharFromUtf8(&c, p, e);
    if (n <= 0) break;
    p += n;
    if (c <= IM_UNICODE_CODEPOINT_MAX) need_char(ImWchar(c));
  }
}

void overlay_text_field(const ImVec2& caret, const ImVec2& box_min, const ImVec2& box_max) {
  g_ov.field = true;
  g_ov.caret = caret;
  g_ov.box_min = box_min;
  g_ov.box_max = box_max;
}

uint32_t overlay_frame(void (*build)(void* ctx), void* ctx) {
  if (!g_ov.active) return UINT32_MAX;
  ImGui::SetCurrentContext(g_ov.ctx);
  ImGuiIO& io = ImGui::GetIO();
  if (!ensure_atlas()) {
    // Nothing can be drawn: the player can still answer with Enter or Esc.
    MORLIN_LOG(LOG_PLATFORM, "dialog font texture failed: %s", SDL_GetError());
  }
  int gw = 0, gh = 0;
  sdl_game_size(&gw, &gh);
  io.DisplaySize = ImVec2(float(std::max(gw, 1)), float(std::max(gh, 1)));
  io.DisplayFramebufferScale = ImVec2(1, 1);
  auto now = std::chrono::steady_clock::now();
  float dt = std::chrono::duration<float>(now - g_ov.last_frame).count();
  io.DeltaTime = dt > 1e-4f ? std::min(dt, 1.0f) : 1e-4f;
  g_ov.last_frame = now;
  for (int i = 0; i < 3; ++i) {
    io.MouseDown[i] = g_ov.mouse_held[i] || g_ov.mouse_pressed[i];
    g_ov.mouse_pressed[i] = false;
  }
  for (int i = 0; i < kKeys; ++i) {
    io.KeysDown[i] = g_ov.key_held[i] || g_ov.key_pressed[i];
    g_ov.key_pressed[i] = false;
  }
  SDL_Keymod mod = SDL_GetModState();
  io.KeyShift = (mod & KMOD_SHIFT) != 0;
  io.KeyCtrl = (mod & KMOD_CTRL) != 0;
  io.KeyAlt = (mod & KMOD_ALT) != 0;
  io.KeySuper = (mod & KMOD_GUI) != 0;
  bool settle = g_ov.input_since_frame || g_ov.frames < 3;
  g_ov.input_since_frame = false;

  g_ov.field = false;
  ImGui::NewFrame();
  build(ctx);
  draw_composition();
  ImGui::Render();
  ++g_ov.frames;
  update_text_input();
  update_cursor();
  sdl_redraw();
  // Soon after input (presses and hovering take a frame more), then often
  // enough for the caret to blink.
  if (settle) return 16;
  return g_ov.field ? 100 : 500;
}

void overlay_draw() {
  if (!g_ov.active || !g_ov.ctx) return;
  ImGui::SetCurrentContext(g_ov.ctx);
  ImDrawData* dd = ImGui::GetDrawData();
  if (!dd || !dd->Valid || dd->CmdListsCount == 0) return;
  SDL_Renderer* ren = target_renderer();
  if (!ren) return;
  // The window surface changed under the software renderer: the same atlas
  // for the new one (the draw data's glyph places stay valid).
  if (g_ov.atlas_owner != ren) upload_atlas(ren);
  double f = 1.0;
  SDL_Rect pic = sdl_picture_rect(&f);
  float fx = float(f), ox = float(pic.x), oy = float(pic.y);
  std::vector<float> xy;
  for (int n = 0; n < dd->CmdListsCount; ++n) {
    const ImDrawList* cl = dd->CmdLists[n];
    const ImDrawVert* vtx = cl->VtxBuffer.Data;
    // Positions move from game coordinates to output pixels; colours and
    // texture coordinates are read in place.
    xy.resize(size_t(cl->VtxBuffer.Size) * 2);
    for (int i = 0; i < cl->VtxBuffer.Size; ++i) {
      xy[size_t(i) * 2] = ox + vtx[i].pos.x * fx;
      xy[size_t(i) * 2 + 1] = oy + vtx[i].pos.y * fx;
    }
    for (const ImDrawCmd& cmd : cl->CmdBuffer) {
      if (cmd.UserCallback) {
        if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(cl, &cmd);
        continue;
      }
      ImVec4 c = cmd.ClipRect;
      SDL_Rect clip{int(std::floor(ox + c.x * fx)), int(std::floor(oy + c.y * fx)), 0, 0};
      clip.w = int(std::ceil(ox + c.z * fx)) - clip.x;
      clip.h = int(std::ceil(oy + c.w * fx)) - clip.y;
      if (clip.w <= 0 || clip.h <= 0) continue;
      SDL_RenderSetClipRect(ren, &clip);
      const ImDrawVert* v = vtx + cmd.VtxOffset;
      // The font atlas is the only texture the layer draws with.
      SDL_RenderGeometryRaw(ren, g_ov.atlas, &xy[size_t(cmd.VtxOffset) * 2],
                            int(sizeof(float) * 2), reinterpret_cast<const SDL_Color*>(&v->col), int(sizeof(ImDrawVert)),
                            &v->uv.x, int(sizeof(ImDrawVert)), cl->VtxBuffer.Size - int(cmd.VtxOffset),
                            cl->IdxBuffer.Data + cmd.IdxOffset, int(cmd.ElemCount), int(sizeof(ImDrawIdx)));
    }
  }
  SDL_RenderSetClipRect(ren, nullptr);
  if (ren == g_ov.soft) SDL_RenderFlush(ren);   // into the window surface now
}

void overlay_shutdown() {
  if (g_ov.ctx) ImGui::DestroyContext(g_ov.ctx);
  if (g_ov.atlas) SDL_DestroyTexture(g_ov.atlas);
  if (g_ov.soft) SDL_DestroyRenderer(g_ov.soft);
  for (SDL_Cursor* c : g_ov.cursors)
    if (c) SDL_FreeCursor(c);
  g_ov = OverlayState{};
}

}  // namespace plat
