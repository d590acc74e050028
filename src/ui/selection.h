// The selection runtime (IGMENU) that interface menus (IFMENU) and graphic
// menus (GRAMENU) hand their choosing to, and the assembly of one showing's
// selection table from the items of a menu block.
//
// The runtime is a state machine free of the interpreter: menu_start() and
// menu_step() take an input snapshot (mouse, key bits, input source, engine
// clock) and report what happened: item-on / item-off events for the menu's
// drawing callbacks, the input-layer actions to take, and the result once the
// run is over. A menu opcode drives it like this (menu_run):
//
//   MenuStep s = menu_start(table, first, input_snapshot());
//   for (;;) {
//     menu_step_apply(s);                       // button-ups, virtual buttons
//     for each event: run its callback          // ifmenu_item_call / gramenu_item_call
//     if (s.finished) break;                    // s.result, s.last
//     frame_step(true);                         // the idle step (hot keys, sprites, sound)
//     if (unwinding()) menu_abort(0);
//     s = menu_step(input_snapshot());
//   }
//
// A game controller needs nothing here: the joystick poll turns the d-pad and
// stick into arrow keys and A/B into Enter/Esc, which arrive as key bits.
//
// Runs nest (a callback may run a menu while one is choosing); menu_abort,
// menu_hotkey and the event reports always concern the innermost run.
#pragma once

#include <cstdint>

#include "ui/hotarea.h"
#include "ui/uicall.h"

namespace ui {

enum {
  MENU_MAX_ITEMS = 64,
  MENU_MAX_HOTKEYS = 64,
  MENU_MAX_KEYMOVES = 64,
  MENU_MAX_EXCLUDED = 64,
  MENU_MAX_NESTING = 20,      // a run inside a run needs a callback frame: never more than the 20 frames
  MENU_STEP_EVENTS = 16,
};

// Results besides item indexes.
constexpr int32_t MENU_NONE = int32_t(0x80000000u);        // nothing highlighted
constexpr int32_t MENU_TIMED_OUT = int32_t(0xFFAF5CA6u);   // MENU_TIMEOUT expired
constexpr int32_t MENU_BUTTON = int32_t(0xFFAF5CA7u);      // a script button was clicked
constexpr int32_t MENU_RCLICK = int32_t(0xFFAF5CA8u);      // cancelled with no cancel item: the right-click menu
constexpr int32_t MENU_LOAD_NAMED = int32_t(0x800000FAu);
constexpr int32_t MENU_SAVE_NAMED = int32_t(0x800000FBu);
constexpr int32_t MENU_LOAD_QUICK = int32_t(0x800000FCu);
constexpr int32_t MENU_SAVE_QUICK = int32_t(0x800000FDu);
constexpr int32_t MENU_LOAD = int32_t(0x800000FEu);
constexpr int32_t MENU_SAVE = int32_t(0x800000FFu);
constexpr int MENU_DEFAULT_TIMEOUT_MS = 60000;             // MENU_TIMEOUT 0

inline bool menu_is_load_request(int32_t r) { return r == MENU_LOAD_NAMED || r == MENU_LOAD_QUICK || r == MENU_LOAD; }
inline bool menu_is_save_request(int32_t r) { return r == MENU_SAVE_NAMED || r == MENU_SAVE_QUICK || r == MENU_SAVE; }

// One item: its screen rectangle and key-move tag (0 = none). An item whose
// w is below 1 can be neither highlighted nor chosen.
struct MenuItem { int x = 0, y = 0, w = 0, h = 0, tag = 0; };

// The selection table of one run.
struct MenuTable {
  int cancel_enabled = 0;
  int32_t cancel_value = 0;     // an index or a special code
  int default_enabled = 0;
  int default_item = 0;         // taken when deciding with nothing highlighted
  int count = 0;
  MenuItem items[MENU_MAX_ITEMS];
};

// A key-move entry: from the items tagged `tag`, each direction names a target
// tag (0 = no rule). tag 0 marks a free entry.
struct KeyMove { int tag = 0, up = 0, down = 0, left = 0, right = 0; };

// ---- Settings of the next run (made by set-up code, consumed by one run) ----
// MENU_TIMEOUT: the run ends with MENU_TIMED_OUT after ms without a highlight
// change; 0 means 60000 ms, below 0 sets none.
void menu_set_timeout(int ms);
// GRAMENU_MOUSEONLY: the next run follows the pointer whatever the last input was.
void menu_set_mouse_only();
// gramenu_set_keymove: first free entry; false after reporting
// "gramenu_set_keymove: 設定数が多すぎ" when all 64 are used.
bool gramenu_set_keymove(int tag, int up, int down, int left, int right);
// Forgets the key moves (every GRAMENU showing starts without them).
void gramenu_clear_keymoves();
// A hot key for an item index of the next run; false when 64 are registered.
bool menu_add_hotkey(int key, int index);
// An index that the next run may not highlight.
void menu_exclude(int index);

// ---- One showing's table from the items of a block ----
enum class MenuKind : uint8_t { ifmenu, gramenu };

// Settings of the next showing by item number (every item of the block
// counts, offered or not): IFMENU_CANCEL / _DEFAULT / _FIRST / _HOTKEY and
// GRAMENU_CANCEL / _DEFAULT / _FIRST / _HOTKEY / _OFFSET.
struct MenuSettings {
  int cancel_set = 0, cancel_number = 0;
  int default_set = 0, default_number = 0;
  int first_set = 0, first_number = 0;
  int dx = 0, dy = 0;                           // GRAMENU_OFFSET
  int hotkey_count = 0;
  struct HotKey { int key = 0, number = 0; } hotkeys[MENU_MAX_HOTKEYS];
};
// IFMENU_HOTKEY / GRAMENU_HOTKEY; false after reporting
// "IFMENU_HOTKEY: 設定数が多すぎ" (or "GRAMENU_HOTKEY: ...") when 64 are set.
bool menu_settings_add_hotkey(MenuSettings* s, MenuKind kind, int key, int number);

struct MenuBuild {
  MenuKind kind = MenuKind::ifmenu;
  MenuSettings settings;
  MenuTable table;
  int numbers[MENU_MAX_ITEMS] = {};   // item number of each offered index
  int items_seen = 0;                 // items read so far, offered or not
  int remembered = -1;                // item number remembered from the previous showing
  bool keyboard_last = false;         // the last input came from the keyboard
  int first = -1;                     // after menu_build_end: the index highlighted first, -1 none
  int area[4] = {};                   // the last IFMENU_AREA (carries over to the next item)
  bool overflow_reported = false;
  int first_remembered = -1, first_numbered = -1, first_cancel = -1;
};
// Starts a showing. rclick_menu_allowed: the right-click callback is neither
// disabled nor running; then, without a cancel item, cancelling gives MENU_RCLICK.
void menu_build_begin(MenuBuild* b, MenuKind kind, const MenuSettings& settings, int remembered_number,
                      bool rclick_menu_allowed, bool keyboard_last);
// The next item of the block. Returns its index among the offered items, or
// -1 when it is not offered (condition 0) or the table already holds 64 items
// (the first such item reports "IFMENU: 項目数が多すぎ" / "GRAMENU: 項目数が多すぎ").
// Graphic menus give the rectangle and tag here (the offset is added);
// hot keys of the item's number are registered for the next run.
int menu_build_item(MenuBuild* b, bool offered, const MenuItem& item);
// After the last item: the cancel item beyond the block (IFMENU: the last
// offered item) and the item highlighted first.
void menu_build_end(MenuBuild* b);
// IFMENU_AREA: the rectangle for the item being set up.
void ifmenu_area(MenuBuild* b, int x, int y, int w, int h);
// After $im_set_tagarea for item `index`: the last IFMENU_AREA becomes its
// rectangle; a spacer (text "　") gets (-1, -1, -1, -1) and cannot be chosen.
void ifmenu_take_area(MenuBuild* b, int index, bool spacer);
// The IFMENU spacer text: one full-width space.
bool ifmenu_is_spacer(const char* text_sjis);
// A graphic menu item's tag: the leading decimal digits of its tag text, 0 without.
int gramenu_tag_number(const char* text);

// ---- Running ----
enum class MenuEventKind : uint8_t { item_on, item_off };
struct MenuEvent {
  MenuEventKind kind = MenuEventKind::item_on;
  int index = 0;
  int mx = 0, my = 0;                 // the pointer in the step's snapshot
};

struct MenuStep {
  int event_count = 0;
  MenuEvent events[MENU_STEP_EVENTS];
  bool post_button_ups = false;       // PostButtons(0): the run starts in mouse mode
  bool reset_vbuttons = false;        // ResetVButtons(): after a release wait and at the end
  bool waiting_release = false;       // the run waits until every button and key is up
  bool finished = false;
  int32_t result = MENU_NONE;         // when finished: an index or a special code
  int last = 0;                       // when finished: the last index highlighted
};

// Starts a run over the table with the settings made for it; initial is the
// index the keyboard starts on (IFMENU/GRAMENU pass their first item or 0).
MenuStep menu_start(const MenuTable& table, int initial, const InputSnapshot& in);
// One step of the innermost run (a finished step if none runs).
MenuStep menu_step(const InputSnapshot& in);
// The input-layer actions a step asks for.
void menu_step_apply(const MenuStep& step);
// Ends the innermost run with code at its next step (load/save requests,
// script buttons). Nothing when no menu runs.
void menu_abort(int32_t code);
// A key (after the alias table) from message 0x1405: true when it is a hot
// key of the innermost run, which then chooses its item at the next step.
bool menu_hotkey(int key);
bool menu_running();
int menu_depth();
// When the innermost run's time-out expires unless the highlight changes
// first (engine clock); 0 when it has none.
uint32_t menu_timeout_deadline();

// ---- The menus' drawing callbacks for an event ----
// "$im_write_tag_on" / "$im_write_tag_off" (index, text).
ScriptCall ifmenu_item_call(const MenuEvent& e, int32_t text);
// "$gm_write_tag_on" / "$gm_write_tag_off" (tag, x, y, w, h, mouse x, mouse y).
ScriptCall gramenu_item_call(const MenuEvent& e, const MenuItem& item, int32_t tag);

// Forgets every run and setting (tests start fresh).
void selection_reset();

}  // namespace ui
