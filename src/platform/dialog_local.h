// Inside the platform layer: the running dialog as the backends' dialog
// hosts see it, the host table, and what a host reports back to the dialog.
//
// dialog.cpp runs the modal loop and owns the controls' values; a host
// shows them and turns the player's input into changes and presses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialog.h"
#include "platform/platform.h"

namespace plat {

struct DialogControl {
  DialogItem item;            // kind, box, limit, range from the template
  std::string text;           // Shift-JIS
  int value = 0;
  bool enabled = true;
  uint32_t revision = 0;      // bumped whenever the procedure changes text or value
};

struct RunningDialog {
  const DialogTemplate* tpl = nullptr;
  std::vector<DialogControl> controls;
  bool ended = false;
  int result = 0;
};

// One per backend (Backend::dialog). open fails with a reason the player is
// shown; input gets the keyboard, mouse and menu messages the queue holds
// while the dialog runs; frame draws it and returns how many milliseconds
// may pass before the next frame (UINT32_MAX: only when something happens).
struct DialogHost {
  bool (*open)(RunningDialog& d, std::string* why);
  void (*input)(RunningDialog& d, const Msg& m);
  uint32_t (*frame)(RunningDialog& d);
  void (*close)(RunningDialog& d);
};

// ---- What hosts report (dialog.cpp) -----------------------------------------------

// The player pressed a button or clicked a check box (the host has toggled its value).
void dialog_pressed(RunningDialog& d, int id);
// The player changed an edit's text or a slider's value (already stored).
void dialog_changed(RunningDialog& d, int id);
// Enter: the default button (IDOK when there is none).
void dialog_pressed_default(RunningDialog& d);

DialogControl* dialog_control(RunningDialog& d, int id);
// Can the control take input (an enabled edit, button, check box or slider)?
bool dialog_focusable(const DialogControl& c);
// The edit's byte limit.
int dialog_edit_limit(const DialogControl& c);
// Whether the Shift-JIS text fits the edit; and text cut to fit on whole characters.
bool dialog_edit_fits(const DialogControl& c, std::string_view sjis);
std::string dialog_edit_cut(const DialogControl& c, std::string_view sjis);

// The file of the dialogs' font (IPA Gothic); false with the reason and the
// package to install.
bool dialog_font(std::string* path, std::string* why);

// The one line the headless backend logs for an answered dialog:
// `NAME ANSWER ID="TEXT" ID=VALUE ...` (edits, check boxes, sliders; UTF-8).
std::string dialog_summary(const RunningDialog& d);

}  // namespace plat
