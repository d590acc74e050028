// The modal dialog loop shared by both backends: the controls' values, the
// dialog procedure and its timers, and the message pump that keeps the game
// window alive while input goes to the dialog.
#include "platform/dialog.h"

#include <algorithm>
#include <cstdio>

#include "platform/dialog_local.h"
#include "platform/font.h"
#include "platform/log.h"
#include "platform/platform_local.h"
#include "platform/textconv.h"

namespace plat {

namespace {

// Runs one modal dialog at a time on a nested message loop. dialog_run copies the template into
// controls on its own stack, publishes them through g_dlg and routes queued messages to the host,
// the dialog procedure or the window procedure. Hosts report presses and edits back, and the
// procedure reads and changes controls by id through g_dlg. Ending a dialog just sets a flag; the
// loop notices it and does the clean-up.
constexpr size_t kMaxDialogTimers = 8;
constexpr int kDefaultEditLimit = 255;
// Dialog timers are window timers with this bit in their id: the window's
// own ids never have it, and the dialog loop takes their WM_TIMER.
constexpr uint32_t kDialogTimerBit = 0x80000000u;

// Only while dialog_run runs: the dialog, its procedure and its timers.
struct DialogState {
  // Points at a local of dialog_run, so it must be cleared before that function returns.
  RunningDialog* current = nullptr;
  DialogProc proc = nullptr;
  void* user = nullptr;
  std::vector<uint32_t> timers;     // ids as the procedure knows them
};

DialogState g_dlg;

bool send(DialogEvent ev, int id) {
  // False means unhandled, which lets OK and Cancel end a dialog that has no procedure.
  if (!g_dlg.proc) return false;
  return g_dlg.proc(ev, id, g_dlg.user);
}

void end(RunningDialog& d, int result) {
  // The first result wins. If the procedure calls dialog_end(5) on IDOK and returns false,
  // dialog_pressed then tries to end with 1, but the result stays 5.
  if (d.ended) return;
  d.ended = true;
  d.result = result;
}

// Messages a disabled owner window does not get: they are the dialog's.
bool dialog_input(uint32_t message) {
  return (message >= WM_KEYDOWN && message <= WM_SYSKEYUP) || (message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL) ||
         message == WM_COMMAND || message == WM_NULL;
}

void deliver(const Msg& m) {
  WndProc p = window_proc();
  (p ? p : def_window_proc)(m.message, m.wparam, m.lparam);
}

void kill_dialog_timers() {
  // A timer left running would later send the window procedure an id with the dialog bit set.
  for (uint32_t id : g_dlg.timers) mq_kill_timer(id | kDialogTimerBit);
  g_dlg.timers.clear();
}

void append_quoted(std::string* out, const std::string& utf8) {
  out->push_back('"');
  for (char c : utf8) {
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(c);
    } else if (c == '\n') {
      out->append("\\n");
    } else if (c != '\r') {
      out->push_back(c);
    }
  }
  out->push_back('"');
}

// Length of the Shift-JIS character at s[i].
size_t char_len(std::string_view s, size_t i) {
  // A lead byte at the very end counts as one byte, so callers do not step past the text.
  return sjis_lead((unsigned char)s[i]) && i + 1 < s.size() ? 2 : 1;
}

}  // namespace

// ---- Hosts' side ----------------------------------------------------------------------

DialogControl* dialog_control(RunningDialog& d, int id) {
  for (DialogControl& c : d.controls)
    if (c.item.id == id) return &c;
  return nullptr;
}

bool dialog_focusable(const DialogControl& c) {
  return c.enabled && c.item.kind != DlgKind::Text && c.item.kind != DlgKind::TextRight;
}

int dialog_edit_limit(const DialogControl& c) { return c.item.limit > 0 ? c.item.limit : kDefaultEditLimit; }

bool dialog_edit_fits(const DialogControl& c, std::string_view sjis) {
  return sjis.size() <= size_t(dialog_edit_limit(c));
}

std::string dialog_edit_cut(const DialogControl& c, std::string_view sjis) {
  size_t limit = size_t(dialog_edit_limit(c)), i = 0;
  // With a limit of 5 and three two-byte characters, i reaches 4 and stops because 6 exceeds 5;
  // the result is 4 bytes, with no half character.
  while (i < sjis.size()) {
    size_t n = char_len(sjis, i);
    if (i + n > limit) break;
    i += n;
  }
  return std::string(sjis.substr(0, i));
}

void dialog_pressed(RunningDialog& d, int id) {
  if (d.ended) return;
  DialogControl* c = dialog_control(d, id);
  // An id without a control still goes through, so Esc can cancel a dialog that has no Cancel
  // button; a disabled button swallows the press.
  if (c && !c->enabled) return;
  if (send(DialogEvent::Command, id)) return;
  if (id == IDOK || id == IDCANCEL) end(d, id);
}

void dialog_changed(RunningDialog& d, int id) {
  if (!d.ended) send(DialogEvent::Changed, id);
}

void dialog_pressed_default(RunningDialog& d) {
  for (const DialogControl& c : d.controls)
    if (c.item.kind == DlgKind::DefaultButton) {
      // If this button is disabled the press is dropped; IDOK is not tried instead.
      dialog_pressed(d, c.item.id);
      return;
    }
  dialog_pressed(d, IDOK);
}

bool dialog_font(std::string* path, std::string* why) { return font_find(FontFamily::Gothic, "", path, why); }

std::string dialog_summary(const RunningDialog& d) {
  std::string s = d.tpl ? d.tpl->name : std::string("?");
  s += ' ';
  s += d.result == IDOK ? std::string("ok") : d.result == IDCANCEL ? std::string("cancel") : std::to_string(d.result);
  for (const DialogControl& c : d.controls) {
    switch (c.item.kind) {
      case DlgKind::Edit:
        s += ' ' + std::to_string(c.item.id) + '=';
        // Converted before quoting because the second byte of a Shift-JIS character can equal a
        // backslash and would be escaped by mistake.
        append_quoted(&s, sjis_to_utf8(c.text));
        break;
      case DlgKind::Check:
      case DlgKind::Slider: s += ' ' + std::to_string(c.item.id) + '=' + std::to_string(c.value); break;
      default: break;
    }
  }
  return s;
}

// ---- Engine's side --------------------------------------------------------------------

int dialog_run(const DialogTemplate& t, DialogProc proc, void* user) {
  if (g_dlg.current) {
    MORLIN_LOG(LOG_PLATFORM, "dialog %s refused: %s is still open", t.name.c_str(), g_dlg.current->tpl->name.c_str());
    return IDCANCEL;
  }
  RunningDialog d;
  d.tpl = &t;
  for (const DialogItem& it : t.items) {
    DialogControl c;
    c.item = it;
    c.text = it.text;
    c.value = it.value;
    if (it.kind == DlgKind::Edit) c.text = dialog_edit_cut(c, c.text);
    // std::clamp needs ordered bounds. A range of 10 to 3 is treated as 10 to 10, giving 10.
    if (it.kind == DlgKind::Slider) c.value = std::clamp(c.value, it.min, std::max(it.min, it.max));
    if (it.kind == DlgKind::Check) c.value = c.value ? 1 : 0;
    d.controls.push_back(std::move(c));
  }
  const DialogHost* host = active_backend()->dialog;
  // Read before the host opens, so the earlier state can be restored whatever the host does to
  // text input.
  bool text_was_on = text_input_on();
  std::string why;
  if (!host->open(d, &why)) {
    std::string text = utf8_to_sjis("The dialog \"" + t.name + "\" cannot be shown: " + why);
    message_box(text.c_str(), "", BoxButtons::Ok, BoxIcon::Error);
    return IDCANCEL;
  }
  g_dlg = DialogState{};
  g_dlg.current = &d;
  g_dlg.proc = proc;
  g_dlg.user = user;
  MORLIN_LOG(LOG_PLATFORM, "dialog %s open", t.name.c_str());

  // Sent after g_dlg is filled, so the procedure can already set texts and timers. It may also end
  // the dialog here, and then the loop is skipped.
  send(DialogEvent::Init, 0);
  while (!d.ended) {
    Msg m;
    // Testing ended before each peek leaves messages behind the final answer in the queue for the
    // engine's own pump.
    while (!d.ended && peek_message(&m, true)) {
      if (m.message == WM_QUIT) {
        end(d, IDCANCEL);
        // Safe from being read back here, since end has already stopped both loops.
        post_quit(int(m.wparam));
      } else if (m.message == WM_TIMER && (m.wparam & kDialogTimerBit)) {
        send(DialogEvent::Timer, int(m.wparam & ~kDialogTimerBit));
      } else if (m.message == WM_CLOSE) {
        dialog_pressed(d, IDCANCEL);
      } else if (dialog_input(m.message)) {
        host->input(d, m);
      } else {
        deliver(m);
      }
    }
    if (d.ended) break;
    uint32_t wait = host->frame(d);
    // Drawing a frame can itself end the dialog, and waiting then would delay the return.
    if (!d.ended) wait_input(wait);
  }

  // Must run before g_dlg is reset, because the list of ids lives there.
  kill_dialog_timers();
  host->close(d);
  g_dlg = DialogState{};
  text_input(text_was_on);
  MORLIN_LOG(LOG_PLATFORM, "dialog %s", dialog_summary(d).c_str());
  return d.result;
}

std::string dialog_text(int id) {
  DialogControl* c = g_dlg.current ? dialog_control(*g_dlg.current, id) : nullptr;
  return c ? c->text : std::string();
}

void dialog_set_text(int id, const char* sjis) {
  DialogControl* c = g_dlg.current ? dialog_control(*g_dlg.current, id) : nullptr;
  if (!c) return;
  std::string s = sjis ? sjis : "";
  c->text = c->item.kind == DlgKind::Edit ? dialog_edit_cut(*c, s) : s;
  // Tells the host its copy is stale. No Changed event is sent, so the procedure may call this
  // from its own handler without re-entering itself.
  ++c->revision;
}

int dialog_value(int id) {
  DialogControl* c = g_dlg.current ? dialog_control(*g_dlg.current, id) : nullptr;
  return c ? c->value : 0;
}

void dialog_set_value(int id, int value) {
  DialogControl* c = g_dlg.current ? dialog_control(*g_dlg.current, id) : nullptr;
  if (!c) return;
  if (c->item.kind == DlgKind::Slider) value = std::clamp(value, c->item.min, std::max(c->item.min, c->item.max));
  if (c->item.kind == DlgKind::Check) value = value ? 1 : 0;
  c->value = value;
  ++c->revision;
}

void dialog_enable(int id, bool on) {
  DialogControl* c = g_dlg.current ? dialog_control(*g_dlg.current, id) : nullptr;
  if (c && c->enabled != on) {
    c->enabled = on;
    ++c->revision;
  }
}

void dialog_end(int result) {
  if (g_dlg.current) end(*g_dlg.current, result);
}

void dialog_set_timer(uint32_t id, uint32_t ms) {
  if (!g_dlg.current) return;
  id &= ~kDialogTimerBit;
  auto& t = g_dlg.timers;
  // A known id is just set again with the new interval and takes no second slot, so this works
  // even with eight timers running.
  if (std::find(t.begin(), t.end(), id) == t.end()) {
    if (t.size() >= kMaxDialogTimers) {
      MORLIN_LOG(LOG_PLATFORM, "dialog timer %u dropped: %zu timers are running", id, kMaxDialogTimers);
      return;
    }
    t.push_back(id);
  }
  // Id 3 is queued as 0x80000003, and the loop strips the bit before the procedure sees it.
  mq_set_timer(id | kDialogTimerBit, ms, ticks_ms());
}

void dialog_kill_timer(uint32_t id) {
  id &= ~kDialogTimerBit;
  auto& t = g_dlg.timers;
  auto it = std::find(t.begin(), t.end(), id);
  if (it == t.end()) return;
  t.erase(it);
  mq_kill_timer(id | kDialogTimerBit);
}

bool dialog_running() { return g_dlg.current != nullptr; }

}  // namespace plat
