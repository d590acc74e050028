// Headless dialogs: the keys and characters of the input script act on the
// dialog as on a Windows dialog without a mouse. Tab and Shift+Tab move the
// focus; characters go to the focused field (the whole contents are selected
// when a field takes the focus, so typing replaces them), Backspace deletes
// the last character; Space presses the focused button or toggles the
// focused check box; the arrows, Page Up/Down, Home and End move the focused
// slider; Enter presses the focused button, else the default button; Esc
// and Alt+F4 press IDCANCEL. Nothing is drawn.
#include "platform/headless/headless_dialog.h"

#include <algorithm>
#include <cstdio>

#include "platform/textconv.h"

namespace plat {

namespace {

struct HeadlessDialog {
  bool placed = false;     // the first focus is given after the procedure's Init
  int focus = -1;          // index into the controls
  bool all_selected = false;
  int lead = -1;           // first byte of a double-byte character being typed
};

HeadlessDialog g_hd;

void set_focus(RunningDialog& d, int index) {
  g_hd.focus = index;
  g_hd.lead = -1;
  bool edit = index >= 0 && d.controls[size_t(index)].item.kind == DlgKind::Edit;
  g_hd.all_selected = edit;
  text_input(edit);
}

void move_focus(RunningDialog& d, int step) {
  int n = int(d.controls.size()), from = g_hd.focus;
  for (int k = 1; k <= n; ++k) {
    int i = from < 0 ? (step > 0 ? k - 1 : n - k) : ((from + step * k) % n + n) % n;
    if (dialog_focusable(d.controls[size_t(i)])) {
      set_focus(d, i);
      return;
    }
  }
}

DialogControl* focused(RunningDialog& d) {
  if (g_hd.focus < 0 || g_hd.focus >= int(d.controls.size())) return nullptr;
  DialogControl* c = &d.controls[size_t(g_hd.focus)];
  return dialog_focusable(*c) ? c : nullptr;
}

// Start of the last Shift-JIS character of s.
size_t last_char_start(const std::string& s) {
  size_t i = 0, last = 0;
  while (i < s.size()) {
    last = i;
    i += sjis_lead((unsigned char)s[i]) && i + 1 < s.size() ? 2 : 1;
  }
  return last;
}

void type(RunningDialog& d, DialogControl& c, const std::string& ch) {
  std::string text = (g_hd.all_selected ? std::string() : c.text) + ch;
  // A full field takes nothing more, like an edit control at its limit.
  if (!dialog_edit_fits(c, text)) return;
  c.text = text;
  g_hd.all_selected = false;
  dialog_changed(d, c.item.id);
}

void slide(RunningDialog& d, DialogControl& c, int to) {
  to = std::clamp(to, c.item.min, std::max(c.item.min, c.item.max));
  if (to == c.value) return;
  c.value = to;
  dialog_changed(d, c.item.id);
}

void key(RunningDialog& d, int vk) {
  DialogControl* c = focused(d);
  DlgKind kind = c ? c->item.kind : DlgKind::Text;
  bool button = kind == DlgKind::Button || kind == DlgKind::DefaultButton;
  switch (vk) {
    case VK_RETURN:
      if (button) dialog_pressed(d, c->item.id);
      else dialog_pressed_default(d);
      return;
    case VK_ESCAPE: dialog_pressed(d, IDCANCEL); return;
    case VK_TAB: move_focus(d, key_down(VK_SHIFT) ? -1 : 1); return;
    default: break;
  }
  if (!c) return;
  if (kind == DlgKind::Edit && vk == VK_BACK) {
    if (c->text.empty()) return;
    c->text = g_hd.all_selected ? std::string() : c->text.substr(0, last_char_start(c->text));
    g_hd.all_selected = false;
    dialog_changed(d, c->item.id);
  } else if (vk == VK_SPACE && button) {
    dialog_pressed(d, c->item.id);
  } else if (vk == VK_SPACE && kind == DlgKind::Check) {
    c->value = !c->value;
    dialog_pressed(d, c->item.id);
  } else if (kind == DlgKind::Slider) {
    // A track bar's keys: a line is 1, a page a fifth of the range.
    int page = std::max(1, (c->item.max - c->item.min) / 5);
    switch (vk) {
      case VK_LEFT: case VK_UP: slide(d, *c, c->value - 1); break;
      case VK_RIGHT: case VK_DOWN: slide(d, *c, c->value + 1); break;
      case VK_PRIOR: slide(d, *c, c->value - page); break;
      case VK_NEXT: slide(d, *c, c->value + page); break;
      case VK_HOME: slide(d, *c, c->item.min); break;
      case VK_END: slide(d, *c, c->item.max); break;
      default: break;
    }
  }
}

void character(RunningDialog& d, unsigned char b) {
  DialogControl* c = focused(d);
  if (!c || c->item.kind != DlgKind::Edit) return;
  if (g_hd.lead >= 0) {
    std::string ch{char(g_hd.lead), char(b)};
    g_hd.lead = -1;
    type(d, *c, ch);
  } else if (sjis_lead(b)) {
    g_hd.lead = b;
  } else if (b >= 0x20) {
    type(d, *c, std::string(1, char(b)));
  }
}

void place_focus(RunningDialog& d) {
  if (g_hd.placed) return;
  g_hd.placed = true;
  set_focus(d, -1);
  move_focus(d, 1);
}

bool hd_open(RunningDialog&, std::string*) {
  g_hd = HeadlessDialog{};
  return true;
}

void hd_input(RunningDialog& d, const Msg& m) {
  place_focus(d);
  switch (m.message) {
    case WM_KEYDOWN: key(d, int(m.wparam)); break;
    case WM_SYSKEYDOWN:
      if (m.wparam == VK_F4) dialog_pressed(d, IDCANCEL);
      break;
    case WM_CHAR: character(d, (unsigned char)m.wparam); break;
    default: break;
  }
}

uint32_t hd_frame(RunningDialog& d) {
  place_focus(d);
  return UINT32_MAX;
}

void hd_close(RunningDialog& d) {
  g_hd = HeadlessDialog{};
  std::fprintf(stderr, "dialog: %s\n", dialog_summary(d).c_str());
  std::fflush(stderr);
}

}  // namespace

const DialogHost headless_dialog_host = {hd_open, hd_input, hd_frame, hd_close};

}  // namespace plat
