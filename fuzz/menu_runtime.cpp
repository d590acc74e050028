// Fuzz target: the selection runtime and the gesture recogniser under random
// item sets, key-move tables, settings and input sequences. Besides surviving,
// the runtime must never show two items highlighted at once, must only name
// items of its table, and must end at the step after an abort.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "ui/gesture.h"
#include "ui/selection.h"
#include "ui/window.h"

namespace {

// Reads past the end give 0 instead of failing, so the generators below need no length checks, and
// a loop whose count was already drawn still ends on a short input.
struct Bytes {
  const uint8_t* p;
  size_t n;
  uint8_t u8() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  // Reads the byte as two's complement: 0xFF gives -1, and the range is -128 to 127.
  int s8() { return int(int8_t(u8())); }
  int u16() { return u8() | u8() << 8; }
};

// Traps rather than using assert, so the rules hold in builds with NDEBUG too.
void check(bool ok) {
  if (!ok) __builtin_trap();
}

// The item shown highlighted by the events so far, -1 none.
struct Watch {
  int on = -1;
  // Size of the table in play; it has to be set before the first see(), as 0 rejects every event.
  int count = 0;
  // Replays a step's events in order. On 2, off 2, on 5 passes; on 2, on 5 traps, because item 2
  // is still lit when 5 comes on. State carries over between steps, so each step's events must go
  // through here.
  void see(const ui::MenuStep& s) {
    for (int i = 0; i < s.event_count; ++i) {
      const ui::MenuEvent& e = s.events[i];
      check(e.index >= 0 && e.index < count);
      if (e.kind == ui::MenuEventKind::item_on) {
        check(on < 0);
        on = e.index;
      } else {
        check(on == e.index);
        on = -1;
      }
    }
    // A decision may leave the chosen item drawn highlighted.
    if (s.finished) on = -1;
  }
};

// Builds one input sample and moves the caller's clock forward. The top bit of the flag byte picks
// the pace: a following byte of 10 adds 30 normally and 3000 with the bit set, so long waits cost
// few input bytes.
ui::InputSnapshot snapshot(Bytes& b, uint32_t* now) {
  ui::InputSnapshot s;
  const uint8_t f = b.u8();
  *now += b.u8() * (f & 0x80 ? 300u : 3u);
  s.now = *now;
  s.mouse.x = b.s8() * 3;
  s.mouse.y = b.s8() * 3;
  s.mouse.left = f & 1;
  s.mouse.right = (f >> 1) & 1;
  // A held button always counts as clicked; the extra bit also gives a click with the button
  // already up again.
  s.mouse.left_click = s.mouse.left | ((f >> 2) & 1);
  s.mouse.right_click = s.mouse.right | ((f >> 3) & 1);
  s.keys = (f & 0x10) ? b.u8() : 0;
  // Bit 0x20 reports something held while no button or key in this sample is down.
  s.any_held = s.mouse.left || s.mouse.right || s.keys || (f & 0x20);
  s.source = (f >> 6) & 1;
  return s;
}

// Makes a table in one of two ways, chosen by the low bit of h: through the build calls, or by
// filling the fields directly. The other bits of h mean different things in each branch. The item
// count goes out through count for the checks on events and results.
ui::MenuTable table_from(Bytes& b, int* count) {
  ui::MenuTable t;
  const uint8_t h = b.u8();
  if (h & 1) {
    // Through the block assembly, with conditions and item-number settings.
    ui::MenuSettings st;
    const ui::MenuKind kind = (h & 2) ? ui::MenuKind::gramenu : ui::MenuKind::ifmenu;
    // Item numbers up to 79 are drawn before the number of items is, so they can name an item that
    // is never added.
    if (h & 4) st.cancel_set = 1, st.cancel_number = b.u8() % 80;
    if (h & 8) st.default_set = 1, st.default_number = b.u8() % 80;
    if (h & 16) st.first_set = 1, st.first_number = b.u8() % 80;
    st.dx = b.s8();
    st.dy = b.s8();
    // Letters A to D only, the same four that fuzz_menu later sends, so that hotkeys often match.
    for (int k = b.u8() % 8; k > 0; --k) ui::menu_settings_add_hotkey(&st, kind, b.u8() % 4 + 'A', b.u8() % 80);
    ui::MenuBuild build;
    ui::menu_build_begin(&build, kind, st, (h & 32) ? b.u8() % 80 : -1, h & 64, h & 128);
    for (int n = b.u8() % 80; n > 0; --n) {
      // Braced initialisers are evaluated left to right, so the input bytes map to the fields in a
      // fixed order. Sizes can come out negative or zero.
      const ui::MenuItem it{b.s8() * 4, b.s8() * 4, b.s8() * 2, b.s8() * 2, b.u8() % 6};
      const int idx = ui::menu_build_item(&build, b.u8() & 1, it);
      check(idx >= -1 && idx < ui::MENU_MAX_ITEMS);
    }
    ui::menu_build_end(&build);
    check(build.table.count <= ui::MENU_MAX_ITEMS);
    // An empty table leaves -1 as the only accepted first item.
    check(build.first >= -1 && build.first < build.table.count);
    *count = build.table.count;
    return build.table;
  }
  t.count = b.u8() % (ui::MENU_MAX_ITEMS + 1);
  for (int i = 0; i < t.count; ++i) t.items[i] = ui::MenuItem{b.s8() * 4, b.s8() * 4, b.s8() * 2, b.s8() * 2, b.u8() % 6};
  t.cancel_enabled = h & 2;
  t.cancel_value = (h & 4) ? int32_t(ui::MENU_RCLICK) : b.s8();
  t.default_enabled = h & 8;
  // Can lie outside the table, from -128 to 127, whatever the count is.
  t.default_item = b.s8();
  *count = t.count;
  return t;
}

// Settings, hotkeys and exclusions are given after the reset and before menu_start. Then the menu
// is stepped until it finishes, the input runs out or 400 steps have passed.
void fuzz_menu(Bytes& b) {
  ui::selection_reset();
  const uint8_t setup = b.u8();
  if (setup & 1) ui::menu_set_timeout(b.u16() - 100);
  if (setup & 2) ui::menu_set_mouse_only();
  // The upper six bits of setup give 0 to 63 moves: 0x0F sets the time-out, sets mouse only and
  // adds 3 moves.
  for (int k = (setup >> 2) % 70; k > 0; --k) ui::gramenu_set_keymove(b.u8() % 7, b.u8() % 7, b.u8() % 7, b.u8() % 7, b.u8() % 7);
  for (int k = b.u8() % 4; k > 0; --k) ui::menu_add_hotkey(b.u8() % 4 + 'A', b.s8());
  for (int k = b.u8() % 3; k > 0; --k) ui::menu_exclude(b.s8());
  int count = 0;
  const ui::MenuTable t = table_from(b, &count);
  uint32_t now = 0;
  Watch w;
  w.count = count;
  w.see(ui::menu_start(t, b.s8(), snapshot(b, &now)));
  for (int step = 0; step < 400 && b.n; ++step) {
    const uint8_t op = b.u8();
    // Values 0 to 7 send a hotkey, 8 aborts, and the rest just step with the new input.
    if (op < 8) ui::menu_hotkey(op % 4 + 'A');
    if (op == 8) ui::menu_abort(int32_t(b.u8()));
    // Runs after the abort above, so the abort code may be this same step's result; the result
    // check relies on that through op == 8.
    const ui::MenuStep s = ui::menu_step(snapshot(b, &now));
    w.see(s);
    if (s.finished) {
      check(!ui::menu_running());
      // An item, the cancel value, the time-out, or this step's abort code.
      check((s.result >= 0 && s.result < count) || s.result == t.cancel_value || s.result == ui::MENU_TIMED_OUT ||
            op == 8);
      return;
    }
  }
  // The menu is still running here. An abort followed by one step on a default snapshot must end
  // it with the abort's own code, 0.
  ui::menu_abort(0);
  ui::InputSnapshot quiet;
  const ui::MenuStep s = ui::menu_step(quiet);
  w.see(s);
  check(s.finished && s.result == 0 && !ui::menu_running());
}

// Bits 4 to 6 of each op byte choose the action: all three set polls, 0x60 shows or hides the
// cursor, and the other values send a mouse message.
void fuzz_gestures(Bytes& b) {
  ui::gesture_reset();
  ui::gesture_start(b.s8(), b.s8());
  uint32_t now = b.u8();
  static const uint32_t kMessages[] = {0x200, 0x201, 0x202, 0x203, 0x204, 0x205, 0x206, 0x207, 0x20A};
  for (int i = 0; i < 600 && b.n; ++i) {
    const uint8_t op = b.u8();
    // Steps of 0 to 7 keep events close together; with the top bit set a step can reach 1020.
    now += (op & 0x80) ? b.u8() * 4u : op & 7;
    if ((op & 0x70) == 0x70) {
      const ui::GestureCalls c = ui::gesture_poll(b.s8() * 4, b.s8() * 4, now);
      // Every poll must hand back at least one call, even when nothing has happened.
      check(c.count >= 1 && c.count <= ui::GESTURE_MAX_CALLS);
      for (int k = 0; k < c.count; ++k) check(c.calls[k].name && c.calls[k].argc <= ui::SCRIPT_CALL_MAX_ARGS);
    } else if ((op & 0x70) == 0x60) {
      ui::cursor_show(op & 1);
    } else {
      ui::gesture_message(kMessages[op % 9], plat::make_lparam(b.s8() * 6, b.s8() * 6), now);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Set up once per process and kept; after a failed set-up every input returns at once.
  static bool ready = [] {
    std::string error;
    if (!plat::init(plat::headless_backend(), plat::Options{}, &error)) return false;
    ui::window_set_geometry(640, 480);
    return true;
  }();
  if (!ready || size == 0) return 0;
  // The first byte only selects the target. The size test above guards both data[0] and size - 1,
  // which would wrap for an empty input.
  Bytes b{data + 1, size - 1};
  if (data[0] & 1) fuzz_gestures(b);
  else fuzz_menu(b);
  return 0;
}
