// Menus: the text menus (IFMENU) and graphic menus (GRAMENU) of the scripts,
// and the loop of the selection runtime (IGMENU) both hand the choosing to.
//
// A menu block in the code:
//
//   IFMENU  first-item   set-up code...
//   IFMENU_ITEM  text  condition  next   body...      (one per item)
//   IFMENU_END
//
//   GRAMENU first-item   set-up code...
//   GRAMENU_ITEM tag x y w h condition next  body...
//   GRAMENU_END
//
// Each showing runs the set-up code (IFMENU_* / GRAMENU_* settings, any other
// statements) in a body frame, reads the items whose condition holds, lets the
// script draw them through its $im_* / $gm_* callbacks, runs the selection and
// then the chosen item's body. A body that returns ends the menu and the
// function containing it with the body's value; a body that runs into the next
// item marker shows the menu again. The state of a block lives for one
// execution of its opcode, so bodies and callbacks may run further menus.
//
// The IFMENU_*, GRAMENU_*, MENU_TIMEOUT and gramenu_set_keymove opcodes are
// bound here; the runtime's state machine is selection.h.
#pragma once

#include <cstdint>

#include "ui/selection.h"   // the runtime: menu_abort, menu_hotkey, menu_running

namespace ui {

// The item-on and item-off procedures and the idle step of one run.
struct MenuProcs {
  void (*item_on)(const MenuEvent& e) = nullptr;
  void (*item_off)(const MenuEvent& e) = nullptr;
  // One idle step while waiting until deadline (engine clock; 0 = none);
  // without one: one frame step with hot keys.
  void (*idle)(uint32_t deadline) = nullptr;
};

// Runs a selection over the table with the settings made for the next run
// (hot keys, time-out, key moves, mouse only). Returns the chosen item's index
// or a result code (MENU_TIMED_OUT, MENU_BUTTON, MENU_RCLICK, a save or load
// request, MENU_NONE when the interpreter unwound); *last gets the last index
// highlighted. Holds the player-wait marker with the time-out as deadline and
// takes the hot keys of message 0x1405 while it runs.
int32_t menu_run(const MenuTable& table, int initial, const MenuProcs& procs, int* last = nullptr);

// Runs script code at pos in a frame one depth up with the locals of the
// current function (copied in and back), save points forbidden, until a
// RETURN or an item or end marker; the result of its dispatch loop.
int32_t menu_run_body(int32_t pos);

// An interface or graphic menu is choosing (the save/load commands stay
// available then).
bool menu_active();

void menu_reset();
void menu_register_opcodes();

}  // namespace ui
