// Pointer areas and the input snapshot. See hotarea.h.
#include "ui/hotarea.h"

#include <cstring>

#include "ui/upcalls.h"

namespace ui {

namespace {

// The product is taken in 64 bits so that large sides cannot overflow.
int64_t area_size(const HotArea& a) { return int64_t(a.w) * int64_t(a.h); }

bool contains(const HotAreaSet& s, const HotArea& a, int x, int y) {
  // Right and bottom edges are outside: an area at 10 with width 5 covers 10 to 14, and a zero
  // width or height contains nothing.
  const int64_t left = int64_t(s.origin_x) + a.x, top = int64_t(s.origin_y) + a.y;
  return x >= left && x < left + a.w && y >= top && y < top + a.h;
}

}  // namespace

void hot_areas_set(HotAreaSet* set, const char* label, int origin_x, int origin_y) {
  *set = HotAreaSet();
  set->origin_x = origin_x;
  set->origin_y = origin_y;
  // The last byte stays zero from the reset above, so a longer label is still terminated.
  if (label) std::strncpy(set->label, label, sizeof set->label - 1);
}

bool hot_area_add(HotAreaSet* set, int x, int y, int w, int h) {
  if (set->count >= HOT_AREA_MAX) return false;
  set->areas[set->count++] = HotArea{x, y, w, h};
  return true;
}

// Origin and label stay, so areas can be added again without another hot_areas_set.
void hot_areas_clear(HotAreaSet* set) {
  set->count = 0;
  set->inside = -1;
}

int hot_area_at(const HotAreaSet& set, int x, int y) {
  int best = -1;
  for (int i = 0; i < set.count; ++i) {
    if (!contains(set, set.areas[i], x, y)) continue;
    if (best < 0 || area_size(set.areas[i]) < area_size(set.areas[best])) best = i;
  }
  return best;
}

HotAreaPoll hot_area_poll(HotAreaSet* set, const MouseState& mouse, KeyBits keys) {
  HotAreaPoll r;
  const int x = mouse.x, y = mouse.y;
  // The remembered index may be stale when the set has shrunk. It is dropped without being
  // reported as left.
  if (set->inside >= set->count) set->inside = -1;
  if (set->inside >= 0) {
    const HotArea& in = set->areas[set->inside];
    bool left = !contains(*set, in, x, y);
    // With a 100 x 50 area (5000) remembered, moving onto a 20 x 20 one (400) inside it counts as
    // leaving, and the step below enters the small one in the same poll. A remembered area of 4000
    // or less is kept until the pointer is outside it, even where another overlaps.
    if (!left && area_size(in) > HOT_AREA_SMALL) {
      int under = hot_area_at(*set, x, y);
      left = under >= 0 && under != set->inside && area_size(set->areas[under]) <= HOT_AREA_SMALL &&
             area_size(set->areas[under]) < area_size(in);
    }
    if (left) {
      r.left = set->inside;
      set->inside = -1;
    }
  }
  if (set->inside < 0) {
    set->inside = hot_area_at(*set, x, y);
    r.entered = set->inside;
  }
  // Tested after the move, so a click goes to the area entered in this same poll.
  if (mouse.left_click || (keys & KEY_DECIDE)) {
    r.click = true;
    r.click_area = set->inside;
  }
  if (mouse.right_click || (keys & KEY_CANCEL)) {
    r.rclick = true;
    r.rclick_area = set->inside;
  }
  return r;
}

InputSnapshot input_snapshot() {
  InputSnapshot s;
  s.mouse = ReadMouse();
  s.keys = KeyBitsNow();
  bool key = false;
  for (int vk = 0; vk < 128 && !key; ++vk) key = KeyHeld(vk);
  s.any_held = key || s.mouse.left || s.mouse.right || s.mouse.middle;
  s.source = InputSource();
  s.now = upcalls().engine_clock();
  return s;
}

// The value player_wait_begin returns is kept and handed back to player_wait_end.
PlayerWaitScope::PlayerWaitScope(uint32_t d) : deadline(d), previous(upcalls().player_wait_begin(d)) {}

PlayerWaitScope::~PlayerWaitScope() { upcalls().player_wait_end(previous); }

void PlayerWaitScope::set_deadline(uint32_t d) {
  if (d == deadline) return;
  // The old wait is ended with its own value before the new one begins, so begins and ends stay
  // paired.
  upcalls().player_wait_end(previous);
  previous = upcalls().player_wait_begin(d);
  deadline = d;
}

// The two flags are only ever set to true here, so the caller must clear them first.
bool flow_release_step(Flow* f, const InputSnapshot& in, bool* waiting, bool* reset_vbuttons) {
  if (in.any_held) {
    *waiting = true;
    return true;
  }
  *reset_vbuttons = true;
  f->phase = f->after_release;
  // False for the other phases, such as choose_mode: the caller can go on with the new phase in
  // the same step.
  return f->phase == Loop::mouse || f->phase == Loop::keyboard;
}

}  // namespace ui
