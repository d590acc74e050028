// The selection runtime and the assembly of a showing's table. See selection.h.
#include "ui/selection.h"

#include <cstring>

#include "core/interp.h"
#include "services/messages.h"

namespace ui {

namespace {

enum class Dir : uint8_t { up, down, left, right };

struct Pending {
  int hotkey_count = 0;
  struct { int key, index; } hotkeys[MENU_MAX_HOTKEYS] = {};
  int32_t timeout_code = 0;   // 0 = no time-out
  int timeout_ms = 0;
  bool mouse_only = false;
  int keymove_count = 0;      // entries in use are kept at the front
  KeyMove keymoves[MENU_MAX_KEYMOVES];
  bool use_keymoves = false;
  int excluded_count = 0;
  int excluded[MENU_MAX_EXCLUDED] = {};
};

struct Run {
  MenuTable table;
  Pending set;                 // what the set-up code made for this run
  HotAreaSet areas;
  int area_item[HOT_AREA_MAX] = {};
  Flow flow;
  int initial = 0;
  int shown = 0;
  int32_t current = MENU_NONE;
  int last = 0;
  int decided = 0;
  int pressed_hotkey = -1;     // item index of the hot key pressed, -1 none
  int32_t timeout_seen = MENU_NONE;
  uint32_t timeout_since = 0;
  int mx = 0, my = 0;
};

struct State {
  Pending next;
  Run runs[MENU_MAX_NESTING];
  int depth = 0;
};

State S;

void report(svc::Msg id) { core::report_script_error(svc::msg(id)); }

void emit(MenuStep* out, const Run& r, MenuEventKind kind, int index) {
  if (out->event_count >= MENU_STEP_EVENTS) return;   // cannot happen: a step makes at most 8
  out->events[out->event_count++] = MenuEvent{kind, index, r.mx, r.my};
}

bool valid_index(const Run& r, int32_t k) { return k >= 0 && k < r.table.count; }

bool excluded(const Run& r, int k) {
  for (int i = 0; i < r.set.excluded_count; ++i)
    if (r.set.excluded[i] == k) return true;
  return false;
}

bool choosable(const Run& r, int32_t k) {
  return valid_index(r, k) && r.table.items[k].w >= 1 && !excluded(r, int(k));
}

bool mouse_mode(const Run& r, const InputSnapshot& in) { return r.set.mouse_only || in.source == 1; }

void highlight(Run& r, MenuStep* out, int k) {
  r.shown = 1;
  r.current = k;
  r.last = k;
  emit(out, r, MenuEventKind::item_on, k);
}

void remove_highlight(Run& r, MenuStep* out) {
  if (!r.shown) return;
  emit(out, r, MenuEventKind::item_off, int(r.current));
  r.shown = 0;
  r.current = MENU_NONE;
}

// Highlights k, taking a different highlight off first.
void move_highlight(Run& r, MenuStep* out, int k) {
  if (r.shown && r.current == k) return;
  remove_highlight(r, out);
  highlight(r, out, k);
}

void decide(Run& r, MenuStep* out) {
  if (!r.shown) {
    // An item that cannot be chosen is not taken as the default either.
    if (!r.table.default_enabled || !choosable(r, r.table.default_item)) return;
    highlight(r, out, r.table.default_item);
    r.shown = 0;
  }
  r.decided = 1;
}

void cancel(Run& r, MenuStep* out) {
  if (!r.table.cancel_enabled) return;
  remove_highlight(r, out);
  r.current = r.table.cancel_value;
  if (choosable(r, r.current)) {
    highlight(r, out, int(r.current));
    r.shown = 0;
  }
  r.decided = 1;
}

void hotkey_check(Run& r, MenuStep* out) {
  const int k = r.pressed_hotkey;
  r.pressed_hotkey = -1;
  if (r.decided || !choosable(r, k)) return;
  move_highlight(r, out, k);
  decide(r, out);
}

void timeout_check(Run& r, const InputSnapshot& in) {
  // A decision made in this step stands even when the period ran out with it.
  if (!r.set.timeout_code || r.decided) return;
  if (r.current != r.timeout_seen) {
    r.timeout_seen = r.current;
    r.timeout_since = in.now;
  } else if (in.now - r.timeout_since >= uint32_t(r.set.timeout_ms)) {
    r.current = r.set.timeout_code;
    r.decided = 1;
  }
}

// The next (forward) or previous item from `from` that may be highlighted and
// does not share from's non-zero tag; from itself when there is none.
int index_move(const Run& r, int from, bool forward) {
  const int n = r.table.count;
  const int tag = r.table.items[from].tag;
  for (int i = 1; i < n; ++i) {
    const int k = forward ? (from + i) % n : (from - i + n) % n;
    if (!choosable(r, k)) continue;
    if (tag != 0 && r.table.items[k].tag == tag) continue;
    return k;
  }
  return from;
}

int rule_of(const KeyMove& e, Dir d) {
  switch (d) {
    case Dir::up: return e.up;
    case Dir::down: return e.down;
    case Dir::left: return e.left;
    case Dir::right: return e.right;
  }
  return 0;
}

// The key-move table: from the current item's tag follow the rules until an
// item that may be highlighted carries the target tag. -1 when the rules give
// nothing (the list order applies then).
int keymove_target(const Run& r, int from, Dir d) {
  int tag = r.table.items[from].tag;
  // Each hop visits an entry; more hops than entries means a cycle of missing targets.
  for (int hop = 0; tag != 0 && hop < MENU_MAX_KEYMOVES; ++hop) {
    const KeyMove* entry = nullptr;
    for (int i = 0; i < r.set.keymove_count; ++i)
      if (r.set.keymoves[i].tag == tag) { entry = &r.set.keymoves[i]; break; }
    if (!entry) return -1;
    const int target = rule_of(*entry, d);
    if (target == 0) return -1;
    for (int k = 0; k < r.table.count; ++k)
      if (r.table.items[k].tag == target) {
        if (choosable(r, k)) return k;
        break;   // the first item with the tag may not be highlighted: go on from its entry
      }
    tag = target;
  }
  return -1;
}

int move_target(const Run& r, Dir d) {
  const int from = int(r.current);
  if (r.set.use_keymoves) {
    const int k = keymove_target(r, from, d);
    if (k >= 0) return k;
  }
  return index_move(r, from, d == Dir::down || d == Dir::right);
}

void install_hot_areas(Run& r) {
  hot_areas_set(&r.areas, "IGMENU", 0, 0);
  for (int k = 0; k < r.table.count; ++k) {
    if (!choosable(r, k)) continue;
    const MenuItem& it = r.table.items[k];
    r.area_item[r.areas.count] = k;
    hot_area_add(&r.areas, it.x, it.y, it.w, it.h);
  }
}

// Hover highlights the item whose rectangle starts where the area does.
int item_at_area(const Run& r, int area) {
  const HotArea& a = r.areas.areas[area];
  for (int k = 0; k < r.table.count; ++k)
    if (choosable(r, k) && r.table.items[k].x == a.x && r.table.items[k].y == a.y) return k;
  return r.area_item[area];
}

void mouse_iteration(Run& r, MenuStep* out, const InputSnapshot& in) {
  const HotAreaPoll p = hot_area_poll(&r.areas, in.mouse, in.keys);
  if (p.left >= 0) remove_highlight(r, out);
  if (p.entered >= 0) move_highlight(r, out, item_at_area(r, p.entered));
  if (p.click) decide(r, out);
  // A decision is final within its step: both buttons at once decide.
  if (p.rclick && !r.decided) cancel(r, out);
  hotkey_check(r, out);
  timeout_check(r, in);
}

void keyboard_iteration(Run& r, MenuStep* out, const InputSnapshot& in) {
  if (in.mouse.right_click) cancel(r, out);
  if (!r.decided) {
    switch (in.keys) {
      case KEY_CANCEL: cancel(r, out); break;
      case KEY_DECIDE: decide(r, out); break;
      case KEY_RIGHT:
      case KEY_TAB:
      case KEY_LEFT:
      case KEY_BACKTAB:
      case KEY_DOWN:
      case KEY_UP: {
        if (!valid_index(r, r.current)) break;   // nothing can be highlighted
        const Dir d = in.keys == KEY_UP ? Dir::up
                      : in.keys == KEY_DOWN ? Dir::down
                      : (in.keys == KEY_LEFT || in.keys == KEY_BACKTAB) ? Dir::left
                                                                        : Dir::right;
        const int target = move_target(r, d);
        remove_highlight(r, out);
        highlight(r, out, target);
        // One press moves once: wait until it is released.
        flow_wait_release(&r.flow, Loop::keyboard);
        return;
      }
      default: break;   // any other combination does nothing
    }
  }
  hotkey_check(r, out);
  timeout_check(r, in);
}

void finish(MenuStep* out) {
  Run& r = S.runs[S.depth - 1];
  out->finished = true;
  out->result = r.current;
  out->last = r.last;
  out->reset_vbuttons = true;
  out->waiting_release = false;
  --S.depth;
  // Settings made while the run chose (by its callbacks) die with it.
  S.next = Pending();
}

}  // namespace

// ---- Settings of the next run ----------------------------------------------------

void menu_set_timeout(int ms) {
  if (ms < 0) {
    S.next.timeout_code = 0;
    return;
  }
  S.next.timeout_code = MENU_TIMED_OUT;
  S.next.timeout_ms = ms == 0 ? MENU_DEFAULT_TIMEOUT_MS : ms;
}

void menu_set_mouse_only() { S.next.mouse_only = true; }

bool gramenu_set_keymove(int tag, int up, int down, int left, int right) {
  Pending& p = S.next;
  p.use_keymoves = true;
  // Entries with tag 0 are free; the first free one takes the move.
  for (int i = 0; i < MENU_MAX_KEYMOVES; ++i) {
    if (p.keymoves[i].tag != 0) continue;
    p.keymoves[i] = KeyMove{tag, up, down, left, right};
    if (i >= p.keymove_count) p.keymove_count = i + 1;
    return true;
  }
  report(svc::Msg::keymove_overflow);
  return false;
}

void gramenu_clear_keymoves() {
  S.next.keymove_count = 0;
  for (KeyMove& k : S.next.keymoves) k = KeyMove();
  S.next.use_keymoves = false;
}

bool menu_add_hotkey(int key, int index) {
  Pending& p = S.next;
  if (p.hotkey_count >= MENU_MAX_HOTKEYS) return false;
  p.hotkeys[p.hotkey_count].key = key;
  p.hotkeys[p.hotkey_count].index = index;
  ++p.hotkey_count;
  return true;
}

void menu_exclude(int index) {
  Pending& p = S.next;
  for (int i = 0; i < p.excluded_count; ++i)
    if (p.excluded[i] == index) return;
  if (p.excluded_count < MENU_MAX_EXCLUDED) p.excluded[p.excluded_count++] = index;
}

// ---- One showing's table ------------------------------------------------------------

bool menu_settings_add_hotkey(MenuSettings* s, MenuKind kind, int key, int number) {
  if (s->hotkey_count >= MENU_MAX_HOTKEYS) {
    report(kind == MenuKind::ifmenu ? svc::Msg::ifmenu_hotkeys_overflow : svc::Msg::gramenu_hotkeys_overflow);
    return false;
  }
  s->hotkeys[s->hotkey_count].key = key;
  s->hotkeys[s->hotkey_count].number = number;
  ++s->hotkey_count;
  return true;
}

void menu_build_begin(MenuBuild* b, MenuKind kind, const MenuSettings& settings, int remembered_number,
                      bool rclick_menu_allowed, bool keyboard_last) {
  *b = MenuBuild();
  b->kind = kind;
  b->settings = settings;
  b->remembered = remembered_number;
  b->keyboard_last = keyboard_last;
  if (!settings.cancel_set && rclick_menu_allowed) {
    b->table.cancel_enabled = 1;
    b->table.cancel_value = MENU_RCLICK;
  }
}

int menu_build_item(MenuBuild* b, bool offered, const MenuItem& item) {
  const int number = b->items_seen++;
  if (!offered) return -1;
  MenuTable& t = b->table;
  if (t.count >= MENU_MAX_ITEMS) {
    if (!b->overflow_reported)
      report(b->kind == MenuKind::ifmenu ? svc::Msg::ifmenu_items_overflow : svc::Msg::gramenu_items_overflow);
    b->overflow_reported = true;
    return -1;
  }
  const int i = t.count++;
  MenuItem& it = t.items[i];
  it = item;
  if (b->kind == MenuKind::gramenu) {
    it.x += b->settings.dx;
    it.y += b->settings.dy;
  }
  b->numbers[i] = number;
  const MenuSettings& s = b->settings;
  if (b->first_remembered < 0 && b->remembered >= 0 && number == b->remembered) b->first_remembered = i;
  if (b->first_numbered < 0 && s.first_set && number == s.first_number) b->first_numbered = i;
  if (s.cancel_set && number == s.cancel_number) {
    t.cancel_enabled = 1;
    t.cancel_value = i;
    if (b->first_cancel < 0) b->first_cancel = i;
  }
  if (s.default_set && number == s.default_number) {
    t.default_enabled = 1;
    t.default_item = i;
  }
  for (int h = 0; h < s.hotkey_count; ++h)
    if (s.hotkeys[h].number == number) menu_add_hotkey(s.hotkeys[h].key, i);
  return i;
}

void menu_build_end(MenuBuild* b) {
  MenuTable& t = b->table;
  const MenuSettings& s = b->settings;
  if (b->kind == MenuKind::ifmenu) {
    // A cancel item number beyond the block means the last offered item.
    if (s.cancel_set && s.cancel_number >= b->items_seen && t.count > 0) {
      t.cancel_enabled = 1;
      t.cancel_value = t.count - 1;
      if (b->first_cancel < 0) b->first_cancel = t.count - 1;
    }
    // The item chosen last time, else IFMENU_FIRST's, else (keyboard users,
    // first showing) the cancel item.
    if (b->first_remembered >= 0) b->first = b->first_remembered;
    else if (b->first_numbered >= 0) b->first = b->first_numbered;
    else if (b->remembered < 0 && !s.first_set && b->keyboard_last) b->first = b->first_cancel;
  } else {
    // The remembered item is the first item number unless the set-up code sets one.
    b->first = s.first_set ? b->first_numbered : b->first_remembered;
  }
}

void ifmenu_area(MenuBuild* b, int x, int y, int w, int h) {
  b->area[0] = x;
  b->area[1] = y;
  b->area[2] = w;
  b->area[3] = h;
}

void ifmenu_take_area(MenuBuild* b, int index, bool spacer) {
  if (index < 0 || index >= b->table.count) return;
  MenuItem& it = b->table.items[index];
  if (spacer) {
    it.x = it.y = it.w = it.h = -1;
    return;
  }
  it.x = b->area[0];
  it.y = b->area[1];
  it.w = b->area[2];
  it.h = b->area[3];
}

bool ifmenu_is_spacer(const char* text_sjis) { return text_sjis && std::strcmp(text_sjis, "\x81\x40") == 0; }

int gramenu_tag_number(const char* text) {
  int64_t v = 0;
  for (const char* p = text; p && *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    if (v > INT32_MAX) return INT32_MAX;
  }
  return int(v);
}

// ---- Running ----------------------------------------------------------------------

MenuStep menu_start(const MenuTable& table, int initial, const InputSnapshot& in) {
  MenuStep out;
  if (S.depth >= MENU_MAX_NESTING) {
    // Cannot happen within the interpreter's 20 frames; refuse rather than
    // overwrite a run that is still choosing.
    report(svc::Msg::menu_nesting_deep);
    out.finished = true;
    S.next = Pending();
    return out;
  }
  Run& r = S.runs[S.depth++];
  r = Run();
  r.table = table;
  if (r.table.count < 0) r.table.count = 0;
  if (r.table.count > MENU_MAX_ITEMS) r.table.count = MENU_MAX_ITEMS;
  r.set = S.next;
  S.next = Pending();
  r.initial = initial;
  r.mx = in.mouse.x;
  r.my = in.mouse.y;
  r.timeout_seen = r.current;
  r.timeout_since = in.now;
  out.post_button_ups = mouse_mode(r, in);
  flow_wait_release(&r.flow, Loop::choose_mode);
  out.waiting_release = true;
  return out;
}

MenuStep menu_step(const InputSnapshot& in) {
  MenuStep out;
  if (S.depth == 0) {
    out.finished = true;
    return out;
  }
  Run& r = S.runs[S.depth - 1];
  r.mx = in.mouse.x;
  r.my = in.mouse.y;
  // Each pass either ends the step or moves to another phase; a step passes
  // through at most release, mouse_leave, keyboard_start and one loop.
  for (int pass = 0; pass < 8; ++pass) {
    if (r.decided) {
      finish(&out);
      return out;
    }
    switch (r.flow.phase) {
      case Loop::release:
        if (flow_release_step(&r.flow, in, &out.waiting_release, &out.reset_vbuttons)) return out;
        continue;
      case Loop::choose_mode:
        r.flow.phase = mouse_mode(r, in) ? Loop::mouse_enter : Loop::keyboard_start;
        continue;
      case Loop::mouse_enter:
        // The pointer is looked at with the next step's snapshot.
        install_hot_areas(r);
        r.flow.phase = Loop::mouse;
        return out;
      case Loop::mouse:
      case Loop::keyboard: {
        const bool mouse = r.flow.phase == Loop::mouse;
        if (mouse_mode(r, in) != mouse) {
          // Leaving the mouse waits for the release first; the mouse comes back at once.
          r.flow.phase = mouse ? Loop::release : Loop::mouse_enter;
          r.flow.after_release = Loop::mouse_leave;
          continue;
        }
        if (mouse) mouse_iteration(r, &out, in);
        else keyboard_iteration(r, &out, in);
        if (r.decided) finish(&out);
        return out;
      }
      case Loop::mouse_leave: {
        hot_areas_clear(&r.areas);
        const bool was_shown = r.shown;
        const int32_t keep = r.current;
        remove_highlight(r, &out);
        // The keyboard starts from the item the pointer was on.
        r.current = was_shown ? keep : MENU_NONE;
        r.flow.phase = Loop::keyboard_start;
        continue;
      }
      case Loop::keyboard_start: {
        int start = valid_index(r, r.current) ? int(r.current) : r.initial;
        if (!choosable(r, start)) {
          const int n = r.table.count;
          const int from = valid_index(r, start) ? start : n - 1;
          start = -1;
          for (int i = 1; i <= n && start < 0; ++i)
            if (choosable(r, (from + i) % n)) start = (from + i) % n;
        }
        if (start >= 0) highlight(r, &out, start);
        else r.current = MENU_NONE;
        r.flow.phase = Loop::keyboard;
        return out;
      }
    }
  }
  return out;
}

void menu_step_apply(const MenuStep& step) {
  if (step.post_button_ups) PostButtons(0);
  if (step.reset_vbuttons) ResetVButtons();
}

void menu_abort(int32_t code) {
  if (S.depth == 0) return;
  Run& r = S.runs[S.depth - 1];
  r.decided = 1;
  r.current = code;
}

bool menu_hotkey(int key) {
  if (S.depth == 0) return false;
  Run& r = S.runs[S.depth - 1];
  for (int i = 0; i < r.set.hotkey_count; ++i)
    if (r.set.hotkeys[i].key == key) {
      r.pressed_hotkey = r.set.hotkeys[i].index;
      return true;
    }
  return false;
}

bool menu_running() { return S.depth > 0; }
int menu_depth() { return S.depth; }

uint32_t menu_timeout_deadline() {
  if (S.depth == 0) return 0;
  const Run& r = S.runs[S.depth - 1];
  if (!r.set.timeout_code || r.decided) return 0;
  const uint32_t d = r.timeout_since + uint32_t(r.set.timeout_ms);
  return d == 0 ? 1 : d;   // 0 means none
}

// ---- Callbacks ------------------------------------------------------------------------

ScriptCall ifmenu_item_call(const MenuEvent& e, int32_t text) {
  return script_call(e.kind == MenuEventKind::item_on ? "$im_write_tag_on" : "$im_write_tag_off", {e.index, text});
}

ScriptCall gramenu_item_call(const MenuEvent& e, const MenuItem& item, int32_t tag) {
  return script_call(e.kind == MenuEventKind::item_on ? "$gm_write_tag_on" : "$gm_write_tag_off",
                     {tag, item.x, item.y, item.w, item.h, e.mx, e.my});
}

void selection_reset() { S = State(); }

}  // namespace ui
