// Pointer areas of the selection runtimes (menus and the slot-screen grid) and
// the input snapshot those runtimes consume each step.
//
// A hot-area set is a value owned by its runtime: an origin, an 8-byte label
// ("IGMENU" for menus, "GRAMENU" for the grid), up to 64 rectangles and the
// area the pointer was last found in. hot_area_poll() reports what happened
// (left, entered, click, right-click) and the runtime acts on it.
#pragma once

#include <cstdint>

#include "ui/input.h"

namespace ui {

enum { HOT_AREA_MAX = 64 };
// An area larger than this (square pixels) is left as soon as the pointer
// enters a smaller area of at most this size inside it.
constexpr int64_t HOT_AREA_SMALL = 4000;

struct HotArea { int x = 0, y = 0, w = 0, h = 0; };

struct HotAreaSet {
  int origin_x = 0, origin_y = 0;   // added to every area
  char label[8] = {};
  int count = 0;
  HotArea areas[HOT_AREA_MAX];
  int inside = -1;                  // the remembered area, -1 none
};

struct HotAreaPoll {
  int left = -1;        // the area the pointer left this poll
  int entered = -1;     // the area it entered (its on-hover)
  bool click = false;   // left held: on click_area, or the global click when -1
  int click_area = -1;
  bool rclick = false;  // right held: on rclick_area, or the global right-click when -1
  int rclick_area = -1;
};

// Empties the set and gives it its label (at most 7 bytes kept) and origin.
void hot_areas_set(HotAreaSet* set, const char* label, int origin_x, int origin_y);
// Appends an area; false when all 64 are used.
bool hot_area_add(HotAreaSet* set, int x, int y, int w, int h);
// No areas and nothing remembered.
void hot_areas_clear(HotAreaSet* set);
// One step. KEY_DECIDE counts as the left button held and KEY_CANCEL as the
// right one; a button counts as held when it is down now or was pressed since
// the previous snapshot (so a press and release between two steps is a click).
HotAreaPoll hot_area_poll(HotAreaSet* set, const MouseState& mouse, KeyBits keys);
// Index of the area under (x, y): the smallest containing one, the first on ties; -1 none.
int hot_area_at(const HotAreaSet& set, int x, int y);

// What a selection runtime reads once per step.
struct InputSnapshot {
  uint32_t now = 0;      // engine clock, ms
  MouseState mouse;      // ReadMouse
  KeyBits keys = 0;      // the key bits
  bool any_held = false; // a button or any tracked key held (AnyInputHeld)
  int source = 1;        // InputSource(): 1 mouse, 0 keyboard
};
// Pumps messages (through ReadMouse) and takes the snapshot.
InputSnapshot input_snapshot();

// Held by a choosing loop for its duration: it waits for what only a player
// can give, until deadline (engine clock, 0 = none). The shell's player-wait
// marker, reached through the call-up table; nests.
struct PlayerWaitScope {
  explicit PlayerWaitScope(uint32_t deadline);
  ~PlayerWaitScope();
  PlayerWaitScope(const PlayerWaitScope&) = delete;
  PlayerWaitScope& operator=(const PlayerWaitScope&) = delete;
  // A new deadline (a menu's time-out restarts with each highlight change).
  void set_deadline(uint32_t deadline);
  uint32_t deadline;
  uint32_t previous;
};

// The course both choosing runtimes (menus and the slot grid) take: a wait
// until all input is released, then the mouse loop while the pointer is
// followed, the keyboard loop otherwise, with a release wait before the
// keyboard takes over and after each keyboard move.
enum class Loop : uint8_t { release, choose_mode, mouse_enter, mouse, mouse_leave, keyboard_start, keyboard };
struct Flow {
  Loop phase = Loop::release;
  Loop after_release = Loop::choose_mode;
};
// Waits for the release, then goes on to `then`.
inline void flow_wait_release(Flow* f, Loop then) {
  f->phase = Loop::release;
  f->after_release = then;
}
// One step of the release wait. True when the step ends here: input is still
// held (*waiting), or the wait is over (*reset_vbuttons) and the next phase
// is a loop, which reads input afresh at the next step.
bool flow_release_step(Flow* f, const InputSnapshot& in, bool* waiting, bool* reset_vbuttons);

}  // namespace ui
