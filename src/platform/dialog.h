// Modal dialogs drawn in the game window, over the game picture.
//
// A dialog is described the way a dialog resource describes it: a caption, a
// size in dialog units and a list of controls, each with an id, a kind and a
// box. dialog_run shows it and returns only when it is answered. Meanwhile
// the message pump keeps working, as under a modal Windows dialog whose
// owner is disabled: paint, timer, focus and posted messages still reach the
// window procedure, while keyboard, mouse and menu input goes to the dialog.
//
// The SDL backend draws dialogs with Dear ImGui and takes text through SDL
// text input (so an input method composes in the field); the headless
// backend answers them from the input script. Texts are Shift-JIS both ways.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Ids of the standard buttons; also the results of a dialog they end.
enum : int { IDOK = 1, IDCANCEL = 2 };

enum class DlgKind : uint8_t {
  Text,           // static text, left-aligned, wrapped to its box, '\n' breaks lines
  TextRight,      // static text, right-aligned
  Edit,           // one-line text field holding at most `limit` Shift-JIS bytes
  Button,
  DefaultButton,  // the button Enter presses
  Check,          // check box, value 0 or 1
  Slider,         // horizontal track bar, value min..max
};

struct DialogItem {
  int id = 0;
  DlgKind kind = DlgKind::Text;
  int x = 0, y = 0, w = 0, h = 0;   // dialog units from the client area's top left
  std::string text;                 // Shift-JIS: label, caption or the edit's contents
  int limit = 0;                    // Edit: most bytes (0: 255)
  int min = 0, max = 100;           // Slider range
  int tick = 0;                     // Slider: a tick mark every `tick` positions (0: none)
  int value = 0;                    // Check, Slider: initial value
};

struct DialogTemplate {
  std::string name;                 // resource name ("NAME_ENTRY"), for logs
  std::string title;                // Shift-JIS caption
  int width = 0, height = 0;        // client area in dialog units
  std::vector<DialogItem> items;    // in tab order; the first edit, button or box has the focus first
};

// What the dialog procedure hears about. id: the control (Timer: the timer id).
enum class DialogEvent {
  Init,      // before the first frame: set texts, values, timers
  Command,   // a button was pressed or a check box clicked (its value already toggled)
  Changed,   // the player changed an edit's text or moved a slider
  Timer,     // a dialog timer fell due
};

// Returns true when it handled the event. An unhandled Command of IDOK or
// IDCANCEL ends the dialog with that id. Enter presses the default button,
// Esc and closing the window press IDCANCEL.
using DialogProc = bool (*)(DialogEvent event, int id, void* user);

// Shows the dialog and runs it until dialog_end or a standard button ends it;
// returns the result. proc may be null (the standard buttons end it). A quit
// message while it runs ends it with IDCANCEL and is posted again, so the
// engine's own pump sees it. Dialogs do not nest: a second one while one runs
// returns IDCANCEL at once. When the backend cannot show dialogs (no
// Japanese font, no window) an error box says why and IDCANCEL is returned.
int dialog_run(const DialogTemplate& dialog, DialogProc proc, void* user);

// The running dialog's controls (for its procedure). Unknown ids are ignored
// (reads give "" and 0).
std::string dialog_text(int id);                   // Shift-JIS
void dialog_set_text(int id, const char* sjis);    // an edit keeps at most its limit, whole characters
int dialog_value(int id);
void dialog_set_value(int id, int value);          // clamped to the slider's range, 0/1 for a check box
void dialog_enable(int id, bool on);
void dialog_end(int result);
// Timers of the running dialog (Timer events every ms milliseconds until
// killed or the dialog ends); at most 8.
void dialog_set_timer(uint32_t id, uint32_t ms);
void dialog_kill_timer(uint32_t id);
bool dialog_running();

}  // namespace plat
