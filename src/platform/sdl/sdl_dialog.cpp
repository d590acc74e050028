// Dialogs drawn with the ImGui overlay: one modal window centred over the
// game picture, its controls placed by their dialog-unit boxes. Edits hold
// UTF-8 for ImGui and hand Shift-JIS to the dialog; a character without a
// Shift-JIS form is refused as it is typed, and an edit that would pass its
// byte limit is undone.
#include "platform/sdl/sdl_dialog.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstring>

#include "platform/sdl/sdl_overlay.h"
#include "platform/textconv.h"

namespace plat {

namespace {

// Game pixels per dialog unit: the dialogs' 9-point font at 96 dpi is 6 by
// 12 pixels on average, a dialog unit a quarter of its width and an eighth
// of its height.
constexpr float kUnit = 1.5f;

struct EditBuffer {
  DialogControl* control = nullptr;
  std::vector<char> utf8;            // what ImGui edits, NUL-terminated
  std::string last_good;             // the last contents within the limit
  uint32_t revision = UINT32_MAX;
};

struct SdlDialog {
  RunningDialog* d = nullptr;
  std::vector<EditBuffer> edits;     // one per control (used by edits only)
  std::string title;                 // UTF-8, with the ImGui id
  int frames = 0;
};

SdlDialog g_sd;

std::string utf8(const std::string& sjis) { return sjis_to_utf8(sjis); }

int edit_callback(ImGuiInputTextCallbackData* data) {
  EditBuffer* eb = static_cast<EditBuffer*>(data->UserData);
  if (data->EventFlag == ImGuiInputTextFlags_CallbackCharFilter) {
    char u[5];
    std::string sj;
    return utf8_to_sjis(ImTextCharToUtf8(u, data->EventChar), &sj) ? 0 : 1;
  }
  if (data->EventFlag == ImGuiInputTextFlags_CallbackEdit) {
    std::string sj;
    utf8_to_sjis(std::string_view(data->Buf, size_t(data->BufTextLen)), &sj);
    if (dialog_edit_fits(*eb->control, sj)) return 0;
    // Too long: the edit is undone, the caret put back before what was added.
    const std::string& good = eb->last_good;
    int cursor = std::clamp(data->CursorPos - (data->BufTextLen - int(good.size())), 0, int(good.size()));
    while (cursor > 0 && (good[size_t(cursor)] & 0xC0) == 0x80) --cursor;
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, good.c_str());
    data->CursorPos = data->SelectionStart = data->SelectionEnd = cursor;
  }
  return 0;
}

void load_edit(EditBuffer& eb) {
  std::string u = utf8(eb.control->text);
  size_t cap = size_t(dialog_edit_limit(*eb.control)) * 3 + 1;   // a Shift-JIS byte is at most 3 bytes of UTF-8
  eb.utf8.assign(std::max(cap, u.size() + 1), 0);
  std::memcpy(eb.utf8.data(), u.data(), u.size());
  eb.last_good = u;
  eb.revision = eb.control->revision;
}

// Closing punctuation and marks that may not begin a line.
bool no_line_start(unsigned int c) {
  static const char32_t kMarks[] = U"、。，．・：；？！）」』】〕〉》］｝’”ー々ゝゞヽヾ゛゜"
                                   U"ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ｡｣､･ｧｨｩｪｫｬｭｮｯｰﾞﾟ),.:;?!]}";
  for (char32_t m : kMarks)
    if (m && m == c) return true;
  return false;
}

// Lines of a static text broken to the box's width, character by character;
// a mark that may not begin a line takes the character before it along.
std::vector<std::string> wrap(const std::string& text, float width) {
  std::vector<std::string> lines;
  ImFont* font = ImGui::GetFont();
  float size = ImGui::GetFontSize();
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!para.empty() && para.back() == '\r') para.pop_back();
    const char* b = para.c_str();
    const char* e = b + para.size();
    const char* line = b;
    const char* prev = b;    // start of the character before p
    for (const char* p = b; p < e;) {
      unsigned int c;
      int n = ImTextCharFromUtf8(&c, p, e);
      if (p > line && font->CalcTextSizeA(size, FLT_MAX, 0, line, p + n).x > width) {
        const char* cut = no_line_start(c) && prev > line ? prev : p;
        lines.emplace_back(line, cut);
        line = cut;
      }
      prev = p;
      p += n;
    }
    lines.emplace_back(line, e);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

void draw_text(const DialogControl& c, const ImVec2& pos, const ImVec2& size) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImVec2 origin = ImGui::GetWindowPos();
  ImVec2 p0(origin.x + pos.x, origin.y + pos.y), p1(p0.x + size.x, p0.y + size.y);
  float line_h = ImGui::GetFontSize();
  ImU32 col = ImGui::GetColorU32(c.enabled ? ImGuiCol_Text : ImGuiCol_TextDisabled);
  dl->PushClipRect(p0, p1, true);
  float y = p0.y;
  for (const std::string& line : wrap(utf8(c.text), size.x)) {
    float x = p0.x;
    if (c.item.kind == DlgKind::TextRight) x = p1.x - ImGui::CalcTextSize(line.c_str()).x;
    dl->AddText(ImVec2(x, y), col, line.c_str());
    y += line_h;
  }
  dl->PopClipRect();
}

// Frame padding that makes a control of one text line exactly h high.
ImVec2 padding_for(float h) { return ImVec2(4.0f, std::max(0.0f, (h - ImGui::GetFontSize()) * 0.5f)); }

void draw_edit(RunningDialog& d, size_t index, const ImVec2& pos, const ImVec2& size, bool focus_now) {
  DialogControl& c = d.controls[index];
  EditBuffer& eb = g_sd.edits[index];
  ImGuiID id = ImGui::GetID("##edit");
  if (eb.revision != c.revision) {
    // Changed by the dialog procedure: ImGui drops its own copy while editing.
    if (ImGui::GetActiveID() == id) ImGui::ClearActiveID();
    load_edit(eb);
  }
  ImGui::SetCursorPos(pos);
  ImGui::SetNextItemWidth(size.x);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, padding_for(size.y));
  if (focus_now) ImGui::SetKeyboardFocusHere();
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_CallbackCharFilter |
                              ImGuiInputTextFlags_CallbackEdit;
  bool changed = ImGui::InputText("##edit", eb.utf8.data(), eb.utf8.size(), flags, edit_callback, &eb);
  ImGui::PopStyleVar();
  if (ImGui::IsItemActive()) {
    // ImGui's caret, where it asks the input method to compose; with text
    // selected, the start of the selection, which the composition replaces.
    ImVec2 caret = GImGui->PlatformImePos;
    caret.x += 1.0f;
    const ImGuiInputTextState* st = ImGui::GetInputTextState(id);
    if (st && st->HasSelection()) {
      int a = std::min(st->Stb.select_start, st->Stb.select_end);
      std::vector<char> before(size_t(a) * 3 + 1);
      ImTextStrToUtf8(before.data(), int(before.size()), st->TextW.Data, st->TextW.Data + a);
      caret.x = ImGui::GetItemRectMin().x + padding_for(size.y).x - st->ScrollX +
                ImGui::CalcTextSize(before.data()).x;
    }
    overlay_text_field(caret, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  }
  if (changed) {
    eb.last_good = eb.utf8.data();
    c.text = dialog_edit_cut(c, utf8_to_sjis(eb.last_good));
    dialog_changed(d, c.item.id);
  }
}

void draw_slider(RunningDialog& d, DialogControl& c, const ImVec2& pos, const ImVec2& size) {
  float frame_h = std::min(size.y, ImGui::GetFontSize() + 6.0f);
  ImGui::SetCursorPos(pos);
  ImGui::SetNextItemWidth(size.x);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, padding_for(frame_h));
  int v = c.value;
  if (ImGui::SliderInt("##slider", &v, c.item.min, c.item.max, "", ImGuiSliderFlags_AlwaysClamp) && v != c.value) {
    c.value = v;
    dialog_changed(d, c.item.id);
  }
  ImGui::PopStyleVar();
  // Tick marks under the track, where the box leaves room for them.
  int range = c.item.max - c.item.min;
  if (c.item.tick > 0 && range > 0 && size.y >= frame_h + 3.0f) {
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    float grab = ImGui::GetStyle().GrabMinSize, pad = ImGui::GetStyle().FramePadding.x;
    float x0 = a.x + pad + grab * 0.5f, x1 = b.x - pad - grab * 0.5f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImU32 col = ImGui::GetColorU32(ImGuiCol_Text);
    for (int t = 0; t <= range; t += c.item.tick) {
      float x = std::floor(x0 + (x1 - x0) * float(t) / float(range)) + 0.5f;
      dl->AddLine(ImVec2(x, b.y + 1.0f), ImVec2(x, b.y + 3.0f), col);
    }
  }
}

void draw_button(RunningDialog& d, DialogControl& c, const ImVec2& pos, const ImVec2& size) {
  bool def = c.item.kind == DlgKind::DefaultButton;
  ImGui::SetCursorPos(pos);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, padding_for(size.y));
  // The default button has the heavier frame, as on Windows.
  if (def) {
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 2.0f);
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.0f, 0.47f, 0.84f, 1.0f));
  }
  std::string label = utf8(c.text) + "##button";
  bool pressed = ImGui::Button(label.c_str(), size);
  if (def) {
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
  }
  ImGui::PopStyleVar();
  if (pressed) dialog_pressed(d, c.item.id);
}

void draw_check(RunningDialog& d, DialogControl& c, const ImVec2& pos, const ImVec2& size) {
  float box = ImGui::GetFontSize() + 2.0f;
  ImGui::SetCursorPos(ImVec2(pos.x, pos.y + std::max(0.0f, (size.y - box) * 0.5f)));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(1.0f, 1.0f));
  bool on = c.value != 0;
  std::string label = utf8(c.text) + "##check";
  if (ImGui::Checkbox(label.c_str(), &on)) {
    c.value = on ? 1 : 0;
    dialog_pressed(d, c.item.id);
  }
  ImGui::PopStyleVar();
}

void build(void* ctx) {
  RunningDialog& d = *static_cast<RunningDialog*>(ctx);
  const DialogTemplate& t = *d.tpl;
  ImGuiStyle& style = ImGui::GetStyle();
  float title_h = ImGui::GetFontSize() + style.FramePadding.y * 2.0f;
  ImVec2 size(float(t.width) * kUnit, float(t.height) * kUnit + title_h);
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);
  // A modal popup keeps the keyboard and the clicks while it is up; the
  // game picture behind it is left as it is.
  if (!ImGui::IsPopupOpen(g_sd.title.c_str())) ImGui::OpenPopup(g_sd.title.c_str());
  bool open = true;
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoScrollbar |
                           ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;
  if (!ImGui::BeginPopupModal(g_sd.title.c_str(), &open, flags)) {
    if (!open) dialog_pressed(d, IDCANCEL);
    return;
  }
  // The first field takes the keyboard when the dialog appears.
  int first = -1;
  for (size_t i = 0; i < d.controls.size() && first < 0; ++i)
    if (dialog_focusable(d.controls[i])) first = int(i);
  if (first >= 0 && d.controls[size_t(first)].item.kind != DlgKind::Edit) first = -1;

  for (size_t i = 0; i < d.controls.size() && !d.ended; ++i) {
    DialogControl& c = d.controls[i];
    ImVec2 pos(float(c.item.x) * kUnit, title_h + float(c.item.y) * kUnit);
    ImVec2 box(float(c.item.w) * kUnit, float(c.item.h) * kUnit);
    ImGui::PushID(c.item.id);
    ImGui::BeginDisabled(!c.enabled);
    switch (c.item.kind) {
      case DlgKind::Text:
      case DlgKind::TextRight: draw_text(c, pos, box); break;
      case DlgKind::Edit: draw_edit(d, i, pos, box, g_sd.frames < 2 && int(i) == first); break;
      case DlgKind::Button:
      case DlgKind::DefaultButton: draw_button(d, c, pos, box); break;
      case DlgKind::Check: draw_check(d, c, pos, box); break;
      case DlgKind::Slider: draw_slider(d, c, pos, box); break;
    }
    ImGui::EndDisabled();
    ImGui::PopID();
  }
  if (!d.ended) {
    // Enter presses the default button, Esc cancels (the input method takes
    // both while it composes).
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false))
      dialog_pressed_default(d);
    else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
      dialog_pressed(d, IDCANCEL);
  }
  ImGui::EndPopup();
  ++g_sd.frames;
}

bool sd_open(RunningDialog& d, std::string* why) {
  if (!overlay_begin(why)) return false;
  g_sd = SdlDialog{};
  g_sd.d = &d;
  g_sd.title = utf8(d.tpl->title) + "##" + d.tpl->name;
  g_sd.edits.resize(d.controls.size());
  for (size_t i = 0; i < d.controls.size(); ++i) {
    g_sd.edits[i].control = &d.controls[i];
    if (d.controls[i].item.kind == DlgKind::Edit) load_edit(g_sd.edits[i]);
  }
  ImGui::GetStyle().Colors[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 0);
  return true;
}

// Keyboard and mouse reach the overlay as SDL events; queued input (a
// joystick's synthesised keys) is not the dialog's.
void sd_input(RunningDialog&, const Msg&) {}

uint32_t sd_frame(RunningDialog& d) {
  overlay_need_glyphs(g_sd.title);
  for (const DialogControl& c : d.controls) overlay_need_glyphs(utf8(c.text));
  return overlay_frame(build, &d);
}

void sd_close(RunningDialog&) {
  // The popup goes with the dialog; the next one opens afresh.
  if (GImGui && GImGui->OpenPopupStack.Size > 0) ImGui::ClosePopupToLevel(0, false);
  overlay_end();
  g_sd = SdlDialog{};
}

}  // namespace

const DialogHost sdl_dialog_host = {sd_open, sd_input, sd_frame, sd_close};

}  // namespace plat
