// Menus (see menu.h): the IFMENU and GRAMENU opcodes with their set-up
// opcodes, the body runner, and the loop of the selection runtime.
#include "ui/menu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/bind.h"
#include "core/catalogue.h"
#include "core/gamestate.h"
#include "core/interp.h"
#include "core/strpool.h"
#include "core/upcalls.h"
#include "core/variables.h"
#include "services/messages.h"
#include "ui/buttons.h"
#include "ui/gesture.h"
#include "ui/input.h"
#include "ui/uicall.h"
#include "ui/upcalls.h"
#include "ui/window.h"

namespace ui {

namespace {

constexpr int kTextSize = 256;    // an item's text or tag, NUL included (longer ones are cut)
constexpr int kSaveLoadRounds = 64;

// One menu opcode being executed: its showing's settings and table, and the
// text and body of every offered item. Levels stack as menus nest in bodies
// and callbacks; the set-up opcodes and markers act on the innermost one.
struct Level {
  MenuKind kind = MenuKind::ifmenu;
  MenuSettings settings;
  MenuBuild build;
  int area[4] = {};               // the last IFMENU_AREA
  bool repeat = false;            // a body ran into an item or end marker
  char text[MENU_MAX_ITEMS][kTextSize];
  int32_t body[MENU_MAX_ITEMS];
};

struct State {
  Level levels[MENU_MAX_NESTING];
  int depth = 0;
  int active = 0;                 // menus in their choosing run
  int runs = 0;                   // menu_run loops (the hot-key hook is in while any runs)
};

State S;

const Upcalls& up() { return upcalls(); }

Level* top_level() { return S.depth > 0 ? &S.levels[S.depth - 1] : nullptr; }

// The settings a set-up opcode changes: the innermost menu's, or a scratch
// copy when none is set up (a stray opcode changes nothing).
MenuSettings& settings() {
  static MenuSettings scratch;
  if (Level* l = top_level()) return l->settings;
  scratch = MenuSettings();
  return scratch;
}

bool rclick_menu_allowed() { return !up().rclick_disabled() && up().rclick_inside() == 0; }

// A callback with a string argument: the text lives in a temporary string for
// the duration of the call and its handle goes into slot `at`.
void call_with_text(ScriptCall call, int at, const char* text) {
  const int number = core::temp_string_register(text);
  call.args[at] = core::temp_string_handle(number);
  if (call.argc <= at) call.argc = at + 1;
  script_call_run(call);
  core::temp_string_release(number);
}

void pointer(int* x, int* y) {
  MouseLivePos(x, y);
  *y -= LetterboxOffset();
}

// "$gm_*" (tag, x, y, w, h, mouse x, mouse y).
void gramenu_call(const char* name, const Level& l, int index) {
  const MenuItem& it = l.build.table.items[index];
  int mx = 0, my = 0;
  pointer(&mx, &my);
  call_with_text(script_call(name, {0, it.x, it.y, it.w, it.h, mx, my}), 0, l.text[index]);
}

void ifmenu_item_proc(const MenuEvent& e) {
  const Level* l = top_level();
  if (!l || e.index < 0 || e.index >= l->build.table.count) return;
  call_with_text(ifmenu_item_call(e, 0), 1, l->text[e.index]);
}

void gramenu_item_proc(const MenuEvent& e) {
  const Level* l = top_level();
  if (!l || e.index < 0 || e.index >= l->build.table.count) return;
  call_with_text(gramenu_item_call(e, l->build.table.items[e.index], 0), 0, l->text[e.index]);
}

// ---- Reading a block ----------------------------------------------------------------

// Reads the items of one showing from the first marker into the table; pc
// ends after the end marker. False (reported) at anything else where a
// marker belongs, or at a next-marker offset that does not move forward.
bool read_items(Level& l, int32_t first) {
  const bool graphic = l.kind == MenuKind::gramenu;
  const uint16_t item_op = uint16_t(graphic ? core::Op::GRAMENU_ITEM : core::Op::IFMENU_ITEM);
  const uint16_t end_op = uint16_t(graphic ? core::Op::GRAMENU_END : core::Op::IFMENU_END);
  core::set_pc(first);
  for (;;) {
    if (core::unwinding()) return false;
    const int32_t marker = core::current_pc();
    const uint16_t op = core::fetch_opcode();
    if (op == end_op) return true;
    if (op != item_op) break;
    char text[kTextSize];
    MenuItem item;
    if (graphic) {
      // The tag is taken literally: its bytes in the code.
      std::snprintf(text, sizeof text, "%s", core::fetch_name_inplace());
      item.x = core::fetch_int();
      item.y = core::fetch_int();
      item.w = core::fetch_int();
      item.h = core::fetch_int();
      item.tag = gramenu_tag_number(text);
    } else {
      core::fetch_string(text, sizeof text);
    }
    const bool offered = core::fetch_int() != 0;
    const int32_t next = core::fetch_literal();
    if (core::interp_stopped()) return false;
    const int index = menu_build_item(&l.build, offered, item);
    if (index >= 0) {
      std::memcpy(l.text[index], text, sizeof text);
      l.body[index] = core::current_pc();
    }
    if (next <= marker) break;
    core::set_pc(next);
  }
  core::report_script_error(svc::msg(graphic ? svc::Msg::gramenu_marker_bad : svc::Msg::ifmenu_marker_bad));
  return false;
}

// ---- Drawing and choosing ----------------------------------------------------------------

void draw_ifmenu(Level& l) {
  MenuTable& t = l.build.table;
  int longest = 0;
  for (int i = 0; i < t.count; ++i) longest = std::max(longest, int(std::strlen(l.text[i])));
  script_call_run(script_call("$im_make_ifmenu_start", {longest, t.count}));
  for (int i = 0; i < t.count && !core::unwinding(); ++i) {
    call_with_text(script_call("$im_write_tag_off", {i, 0}), 1, l.text[i]);
    call_with_text(script_call("$im_set_tagarea", {i, 0}), 1, l.text[i]);
    // The callback tells the rectangle with IFMENU_AREA; the last one carries over.
    ifmenu_area(&l.build, l.area[0], l.area[1], l.area[2], l.area[3]);
    ifmenu_take_area(&l.build, i, ifmenu_is_spacer(l.text[i]));
  }
  script_call_run(script_call("$im_make_ifmenu_end", {longest, t.count}));
}

void draw_gramenu(const Level& l) {
  const int count = l.build.table.count;
  script_call_run(script_call("$gm_make_gramenu_start", {count}));
  for (int i = 0; i < count && !core::unwinding(); ++i) gramenu_call("$gm_write_tag_off", l, i);
  script_call_run(script_call("$gm_make_gramenu_end", {count}));
}

// Carries out the pending saves and loads of the menu bar and the keys.
void carry_out_saveload() {
  for (int n = 0; n < kSaveLoadRounds && up().menu_saveload_pending() && !core::unwinding(); ++n) {
    up().menu_save();
    if (up().menu_load()) return;
  }
}

bool is_item(const Level& l, int32_t r) { return r >= 0 && r < l.build.table.count; }

// The opcode of a menu block (IFMENU or GRAMENU), operands read from the literal on.
void run_menu(MenuKind kind) {
  const bool graphic = kind == MenuKind::gramenu;
  const int32_t first = core::fetch_literal();
  const int32_t setup = core::current_pc();
  if (core::interp_stopped()) return;
  if (S.depth >= MENU_MAX_NESTING) {
    // Cannot happen within the 20 frames; refuse rather than reuse a level.
    core::report_script_error(svc::msg(svc::Msg::menu_nesting_deep));
    core::set_result_register(0);
    core::return_from_frame();
    return;
  }
  Level& l = S.levels[S.depth++];
  l.kind = kind;
  if (!graphic) up().saveload_push();
  int remembered = -1;
  int32_t result = 0;
  bool returns = true;   // the menu ends the function that contains it
  for (;;) {
    // A showing: the set-up code first.
    l.settings = MenuSettings();
    l.area[0] = l.area[1] = l.area[2] = l.area[3] = 0;
    if (graphic) {
      if (remembered >= 0) {
        l.settings.first_set = 1;
        l.settings.first_number = remembered;
        remembered = -1;
      }
      gramenu_clear_keymoves();
    }
    const bool cursor_was_shown = cursor_shown();
    cursor_show(1);
    core::upcalls().deliver_mode_changes();
    menu_run_body(setup);
    if (core::unwinding()) {
      cursor_show(cursor_was_shown);
      break;
    }
    l.repeat = false;
    menu_build_begin(&l.build, kind, l.settings, graphic ? -1 : remembered, rclick_menu_allowed(),
                     InputSource() == 0);
    if (!read_items(l, first)) {
      cursor_show(cursor_was_shown);
      result = 0;
      break;
    }
    menu_build_end(&l.build);
    if (l.build.table.count == 0) {
      // Nothing to offer: execution goes on after the block.
      cursor_show(cursor_was_shown);
      result = graphic ? 0 : -1;
      returns = false;
      break;
    }
    if (graphic) draw_gramenu(l);
    else draw_ifmenu(l);
    if (core::unwinding()) {
      cursor_show(cursor_was_shown);
      break;
    }

    ++S.active;
    const bool rclick_was = up().rclick_set_disabled(true);
    up().saveload_refresh();
    MenuProcs procs;
    procs.item_on = procs.item_off = graphic ? gramenu_item_proc : ifmenu_item_proc;
    int last = 0;
    const int32_t r = menu_run(l.build.table, l.build.first < 0 ? 0 : l.build.first, procs, &last);
    up().rclick_set_disabled(rclick_was);
    --S.active;
    up().saveload_refresh();

    if (graphic) {
      if (is_item(l, last)) remembered = l.build.numbers[last];
      if (is_item(l, r) && !core::unwinding()) gramenu_call("$gm_write_tag_selecting", l, r);
    } else if (is_item(l, r)) {
      remembered = l.build.numbers[r];
    }
    if (!core::unwinding()) script_call_run(script_call(graphic ? "$gm_break_gramenu" : "$im_break_ifmenu", {}));
    cursor_show(cursor_was_shown);
    if (core::unwinding()) break;

    if (menu_is_load_request(r)) {
      up().menu_load();
    } else if (menu_is_save_request(r)) {
      up().menu_save();
    } else if (r == MENU_TIMED_OUT) {
      // Nobody chose: the run of "start" ends as with RESTART.
      core::upcalls().console_close();
      core::upcalls().deliver_mode_changes();
      core::set_unwinding(true);
      break;
    } else if (r == MENU_BUTTON) {
      buttons_run_pending();
    } else if (r == MENU_RCLICK) {
      up().rclick_callback();
    } else if (is_item(l, r)) {
      l.repeat = false;
      result = menu_run_body(l.body[r]);
      if (!l.repeat) break;
    } else {
      result = r;
      break;
    }
    if (core::unwinding()) break;
    carry_out_saveload();
    if (core::unwinding()) break;
  }
  --S.depth;
  if (!graphic) up().saveload_pop();
  if (core::unwinding()) return;
  core::set_result_register(result);
  if (returns) core::return_from_frame();
}

void op_ifmenu() { run_menu(MenuKind::ifmenu); }
void op_gramenu() { run_menu(MenuKind::gramenu); }

// An item or end marker reached by running on: the body (or the set-up code)
// ends, and the menu is shown again.
void op_marker() {
  if (Level* l = top_level()) l->repeat = true;
  core::return_from_frame();
}

// ---- Set-up opcodes ---------------------------------------------------------------------

void op_ifmenu_area(int x, int y, int w, int h) {
  Level* l = top_level();
  if (!l) return;
  l->area[0] = x;
  l->area[1] = y;
  l->area[2] = w;
  l->area[3] = h;
}

void op_cancel(int number) {
  MenuSettings& s = settings();
  s.cancel_set = 1;
  s.cancel_number = number;
}

void op_default(int number) {
  MenuSettings& s = settings();
  s.default_set = 1;
  s.default_number = number;
}

void op_first(int number) {
  MenuSettings& s = settings();
  s.first_set = 1;
  s.first_number = number;
}

void op_ifmenu_hotkey(int key, int number) { menu_settings_add_hotkey(&settings(), MenuKind::ifmenu, key, number); }
void op_gramenu_hotkey(int key, int number) { menu_settings_add_hotkey(&settings(), MenuKind::gramenu, key, number); }

void op_gramenu_offset(int dx, int dy) {
  MenuSettings& s = settings();
  s.dx = dx;
  s.dy = dy;
}

void op_keymove(int tag, int up_tag, int down_tag, int left_tag, int right_tag) {
  gramenu_set_keymove(tag, up_tag, down_tag, left_tag, right_tag);
}

// ---- The runtime's loop ----------------------------------------------------------------

// Message 0x1405 (a key after the alias table) goes to the running menu's hot
// keys first; a key it takes is claimed.
int32_t MenuHotkeyHook(uint32_t message, uint32_t wparam, int32_t) {
  if (message != MSG_KEY_DOWN) return 0;
  return menu_hotkey(int(wparam)) ? 1 : 0;
}

void default_idle(uint32_t deadline) {
  // Without a time-out the step still wakes at least every 100 ms.
  up().frame_step_until(true, deadline ? deadline : up().engine_clock() + 100);
}

// After a step that changed something without waiting for the player (the
// run started, a release wait ended, the highlight moved) the next step
// comes after one tick, not after the next message.
void short_idle(uint32_t) { up().frame_step(true); }

}  // namespace

int32_t menu_run(const MenuTable& table, int initial, const MenuProcs& procs, int* last) {
  if (S.runs++ == 0) AddWndPorc(MenuHotkeyHook);
  MenuStep s = menu_start(table, initial, input_snapshot());
  PlayerWaitScope wait(menu_timeout_deadline());
  for (;;) {
    menu_step_apply(s);
    for (int i = 0; i < s.event_count; ++i) {
      const MenuEvent& e = s.events[i];
      void (*proc)(const MenuEvent&) = e.kind == MenuEventKind::item_on ? procs.item_on : procs.item_off;
      if (proc) proc(e);
    }
    if (s.finished) break;
    const uint32_t deadline = menu_timeout_deadline();
    wait.set_deadline(deadline);
    const bool busy = s.waiting_release || s.reset_vbuttons || s.post_button_ups || s.event_count > 0;
    (procs.idle ? procs.idle : busy ? short_idle : default_idle)(deadline);
    if (core::unwinding()) menu_abort(MENU_NONE);
    s = menu_step(input_snapshot());
  }
  if (--S.runs == 0) DelWndPorc(MenuHotkeyHook);
  if (last) *last = s.last;
  return s.result;
}

int32_t menu_run_body(int32_t pos) {
  const int caller = core::call_depth();
  char function[core::gs::kFrameFunctionSize];
  std::memcpy(function, core::top_frame() + core::gs::kFrameFunction, sizeof function);
  function[sizeof function - 1] = 0;
  if (!core::push_frame()) return 0;
  core::frame_set_function(function);
  core::var_copy_locals(caller, caller + 1);
  core::set_pc(pos);
  // Save points are not taken while a body runs.
  const bool native = core::native_call();
  core::set_native_call(true);
  const int32_t result = core::interp_stopped() ? 0 : core::dispatch();
  core::set_native_call(native);
  if (core::call_depth() == caller + 1) {
    core::var_copy_locals(caller + 1, caller);
    core::pop_frame(true);
    core::make_top_current();
  }
  return result;
}

bool menu_active() { return S.active > 0; }

void menu_reset() {
  if (S.runs > 0) DelWndPorc(MenuHotkeyHook);
  S.depth = 0;
  S.active = 0;
  S.runs = 0;
}

void menu_register_opcodes() {
  using core::Op;
  core::bind_raw(Op::IFMENU, op_ifmenu);
  core::bind_raw(Op::GRAMENU, op_gramenu);
  // What both kinds share: the markers and the item-number settings.
  for (Op op : {Op::IFMENU_ITEM, Op::IFMENU_END, Op::GRAMENU_ITEM, Op::GRAMENU_END}) core::bind<&op_marker>(op);
  for (Op op : {Op::IFMENU_CANCEL, Op::GRAMENU_CANCEL}) core::bind<&op_cancel>(op);
  for (Op op : {Op::IFMENU_DEFAULT, Op::GRAMENU_DEFAULT}) core::bind<&op_default>(op);
  for (Op op : {Op::IFMENU_FIRST, Op::GRAMENU_FIRST}) core::bind<&op_first>(op);
  core::bind<&menu_set_timeout>(Op::MENU_TIMEOUT);   // and its graphic-menu number
  core::bind<&op_ifmenu_hotkey>(Op::IFMENU_HOTKEY);
  core::bind<&op_gramenu_hotkey>(Op::GRAMENU_HOTKEY);
  core::bind<&op_ifmenu_area>(Op::IFMENU_AREA);
  core::bind<&op_gramenu_offset>(Op::GRAMENU_OFFSET);
  core::bind<&op_keymove>(Op::gramenu_set_keymove);
  core::bind<&menu_set_mouse_only>(Op::GRAMENU_MOUSEONLY);
}

}  // namespace ui
