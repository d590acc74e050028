// The slot-screen button grid. See slotgrid.h.
#include "ui/slotgrid.h"

#include "core/interp.h"
#include "ui/upcalls.h"

namespace ui {

namespace {

// Runs one button choice as a polled state machine. The setters fill S.next, grid_start moves that
// into S.set, copies the table and installs the hot areas, and grid_step then runs grid_pass over
// S.flow.phase until a phase ends the step or a decision is made. Mouse and keyboard share
// highlight, remove_highlight and ask_decide, so both work on the same S.shown and S.current, and
// finish returns S.current as the result. There is a single static S, so one grid runs at a time
// and its settings must be made before grid_start.
struct Settings {
  GridProcs procs;
  int excluded_count = 0;
  int excluded[GRID_MAX_EXCLUDED] = {};
  bool abort_enabled = false;
};

struct State {
  Settings next;
  // The run.
  bool running = false;
  // Kept apart from next, so a setter called by a procedure during the run affects the following
  // run and not this one.
  Settings set;
  GridTable table;
  int count = 0;                 // buttons before the first with w 0
  int screen_page = 0, highlight_page = 0;
  int origin_x = 0, origin_y = 0;
  int first_id = 0;
  HotAreaSet areas;
  Flow flow;
  // Doubles as the result: decide, cancel and grid_abort leave their value here for finish to
  // return.
  int32_t current = GRID_NONE;
  bool shown = false;
  int shown_rect[4] = {};        // the swapped rectangle, in page coordinates
  bool decided = false;
  bool refused = false;          // the decide procedure said no in this step
};

State S;

const GridButton* button(int32_t id) {
  if (id == GRID_NONE) return nullptr;
  for (int i = 0; i < S.count; ++i)
    if (S.table.buttons[i].id == id) return &S.table.buttons[i];
  return nullptr;
}

bool excluded(int32_t id) {
  for (int i = 0; i < S.set.excluded_count; ++i)
    if (S.set.excluded[i] == id) return true;
  return false;
}

void swap_shown_rect() {
  const int* r = S.shown_rect;
  upcalls().page_swap(S.highlight_page, r[0], r[1], r[2], r[3], S.screen_page, r[0], r[1]);
}

void highlight(int32_t id) {
  // A second swap would overwrite shown_rect, and the first rectangle could no longer be put back.
  // Callers changing buttons call remove_highlight first.
  if (S.shown) return;
  const GridButton* b = button(id);
  if (!b) return;
  S.shown_rect[0] = b->x + S.origin_x;
  S.shown_rect[1] = b->y + S.origin_y;
  S.shown_rect[2] = b->w;
  S.shown_rect[3] = b->h;
  swap_shown_rect();
  S.shown = true;
  S.current = id;
  if (S.set.procs.on_highlight) S.set.procs.on_highlight(id);
}

void remove_highlight() {
  if (!S.shown) return;
  swap_shown_rect();
  S.shown = false;
  if (S.set.procs.on_unhighlight) S.set.procs.on_unhighlight();
  // Cleared after the procedure, which can still read the outgoing id through grid_current.
  S.current = GRID_NONE;
}

// Without a decide procedure the choice stands. A 0 from it takes the decision back and sets
// refused, which wait_after_refusal turns into a release wait.
void ask_decide() {
  S.decided = true;
  if (S.set.procs.decide && S.set.procs.decide() == 0) {
    S.decided = false;
    S.refused = true;
  }
}

// A refused decision is not asked again while its key or button is still held.
void wait_after_refusal(Loop loop) {
  if (!S.refused) return;
  S.refused = false;
  flow_wait_release(&S.flow, loop);
}

void decide() {
  if (!S.shown) {
    if (!S.table.default_enabled) return;
    // Set before asking, so the decide procedure sees the default id in grid_current although
    // nothing is highlighted.
    S.current = S.table.default_id;
  }
  ask_decide();
}

void cancel() {
  if (!S.table.cancel_enabled) return;
  // Must precede the assignment below, because taking a highlight off sets S.current to GRID_NONE.
  remove_highlight();
  S.current = S.table.cancel_id;
  ask_decide();
}

enum class Dir : uint8_t { left, right, up, down };

int32_t neighbour(const GridButton& b, Dir d) {
  switch (d) {
    case Dir::left: return b.left_id;
    case Dir::right: return b.right_id;
    case Dir::up: return b.up_id;
    case Dir::down: return b.down_id;
  }
  return GRID_NONE;
}

// Follows the neighbour chain from `from` in direction d past excluded ids;
// GRID_NONE when it leads to no button.
int32_t follow(int32_t from, Dir d, bool include_from) {
  // Example: moving right from 1, whose right_id is an excluded 2 with right_id 3, tries 2, then
  // returns 3.
  int32_t id = from;
  if (!include_from) {
    const GridButton* b = button(id);
    if (!b) return GRID_NONE;
    id = neighbour(*b, d);
  }
  // With at most 20 buttons, 21 lookups reach every button on the chain, so a longer walk can only
  // repeat itself.
  for (int hop = 0; hop <= GRID_MAX_BUTTONS; ++hop) {
    const GridButton* b = button(id);
    if (!b) return GRID_NONE;
    if (!excluded(id)) return id;
    id = neighbour(*b, d);
  }
  return GRID_NONE;   // a cycle of excluded buttons
}

void install_hot_areas() {
  hot_areas_set(&S.areas, "GRAMENU", S.origin_x, S.origin_y);
  for (int i = 0; i < S.count; ++i) {
    const GridButton& b = S.table.buttons[i];
    if (!excluded(b.id)) hot_area_add(&S.areas, b.x, b.y, b.w, b.h);
  }
}

// Hover highlights the button whose position matches the area's.
int32_t button_at_area(int area) {
  // Excluded buttons add no area, so area and button indexes can differ; the unshifted x and y are
  // what links the two.
  const HotArea& a = S.areas.areas[area];
  for (int i = 0; i < S.count; ++i) {
    const GridButton& b = S.table.buttons[i];
    if (!excluded(b.id) && b.x == a.x && b.y == a.y) return b.id;
  }
  return GRID_NONE;
}

void mouse_iteration(const InputSnapshot& in) {
  const HotAreaPoll p = hot_area_poll(&S.areas, in.mouse, in.keys);
  // Handled before entered and click: moving straight onto another button swaps the old one back
  // first, and a click in the same snapshot decides on the new one.
  if (p.left >= 0) remove_highlight();
  if (p.entered >= 0) {
    const int32_t id = button_at_area(p.entered);
    // A highlight left by the keyboard gives way to the button under the pointer.
    if (S.shown && S.current != id) remove_highlight();
    highlight(id);
  }
  if (p.click && p.click_area >= 0) decide();
  // A right click cancels over a button and beside them alike.
  if (p.rclick && !S.decided) cancel();
}

void keyboard_iteration(const InputSnapshot& in) {
  if (in.mouse.right_click) cancel();
  // An accepted cancel ends the iteration, so a key in the same snapshot cannot replace its id.
  if (S.decided) return;
  const KeyBits k = in.keys;
  if (k & KEY_CANCEL) {
    cancel();
    return;
  }
  if (k & KEY_DECIDE) {
    decide();
    return;
  }
  Dir d;
  // The order of the tests settles combined keys: right with down moves right.
  if (k & KEY_RIGHT) d = Dir::right;
  else if (k & KEY_LEFT) d = Dir::left;
  else if (k & (KEY_DOWN | KEY_TAB)) d = Dir::down;
  else if (k & (KEY_UP | KEY_BACKTAB)) d = Dir::up;
  else return;
  // Edges without a neighbour keep the highlight where it is.
  const int32_t target = follow(S.current, d, false);
  if (target == GRID_NONE) return;
  remove_highlight();
  highlight(target);
  // One press moves one button; a held key does nothing more until it is released.
  flow_wait_release(&S.flow, Loop::keyboard);
}

// A highlight still shown is not swapped back, so the chosen button keeps its highlighted look on
// the screen page.
void finish(GridStep* out) {
  out->finished = true;
  out->result = S.current;
  out->reset_vbuttons = true;
  out->waiting_release = false;
  S.running = false;
  hot_areas_clear(&S.areas);
  S.set = Settings();
}

}  // namespace

void grid_set_procs(const GridProcs& procs) { S.next.procs = procs; }

// Replaces just these two; a later grid_set_procs overwrites them along with the rest.
void grid_set_highlight_procs(void (*on_highlight)(int id), void (*on_unhighlight)()) {
  S.next.procs.on_highlight = on_highlight;
  S.next.procs.on_unhighlight = on_unhighlight;
}

// Repeated ids take no second slot, and ids beyond GRID_MAX_EXCLUDED are dropped silently.
void grid_exclude(int id) {
  Settings& s = S.next;
  for (int i = 0; i < s.excluded_count; ++i)
    if (s.excluded[i] == id) return;
  if (s.excluded_count < GRID_MAX_EXCLUDED) s.excluded[s.excluded_count++] = id;
}

void grid_enable_abort() { S.next.abort_enabled = true; }

void grid_abort(int32_t code) {
  if (!S.running || !S.set.abort_enabled) return;
  // Bypasses the decide procedure, so an abort is not put to it. The next grid_step skips its
  // passes and finishes.
  S.decided = true;
  S.current = code;
}

GridStep grid_start(const GridTable& table, int screen_page, int highlight_page, int origin_x, int origin_y,
                    int first_id, const InputSnapshot& in) {
  GridStep out;
  S.running = true;
  S.set = S.next;
  S.next = Settings();
  S.table = table;
  // A full table of 20 needs no end marker, as the index limit is tested first.
  S.count = 0;
  while (S.count < GRID_MAX_BUTTONS && S.table.buttons[S.count].w != 0) ++S.count;
  S.screen_page = screen_page;
  S.highlight_page = highlight_page;
  S.origin_x = origin_x == -1 ? table.origin_x : origin_x;
  // origin_x alone selects the table's origin; origin_y is then ignored, and its own -1 is an
  // ordinary coordinate.
  S.origin_y = origin_x == -1 ? table.origin_y : origin_y;
  S.first_id = first_id == -1 ? table.first_id : first_id;
  S.shown = false;
  S.current = GRID_NONE;
  S.decided = false;
  if (S.set.procs.prepare) S.set.procs.prepare();
  install_hot_areas();
  out.post_button_ups = in.source == 1;
  out.waiting_release = true;
  // Keeps the press that opened the grid from also choosing a button.
  flow_wait_release(&S.flow, Loop::choose_mode);
  return out;
}

namespace {

// One phase of a step; true when the step ends here.
bool grid_pass(const InputSnapshot& in, GridStep* out) {
  switch (S.flow.phase) {
    case Loop::release:
      return flow_release_step(&S.flow, in, &out->waiting_release, &out->reset_vbuttons);
    case Loop::choose_mode:
      // The hot areas of the start stay installed for a first mouse loop.
      S.flow.phase = in.source == 1 ? Loop::mouse : Loop::mouse_leave;
      // The keyboard goes on within the same step: choose_mode, mouse_leave and keyboard_start
      // take three passes, and the first button is lit when it ends.
      return S.flow.phase == Loop::mouse;
    case Loop::mouse_enter:
      // Needed again because mouse_leave cleared the areas.
      install_hot_areas();
      S.flow.phase = Loop::mouse;
      return true;
    case Loop::mouse:
    case Loop::keyboard: {
      const bool mouse = S.flow.phase == Loop::mouse;
      if ((in.source == 1) != mouse) {
        // Leaving the mouse waits for the release first; the mouse comes back at once.
        S.flow.phase = mouse ? Loop::release : Loop::mouse_enter;
        S.flow.after_release = Loop::mouse_leave;
        return false;
      }
      if (mouse) mouse_iteration(in);
      else keyboard_iteration(in);
      if (!S.decided) wait_after_refusal(mouse ? Loop::mouse : Loop::keyboard);
      return true;
    }
    case Loop::mouse_leave:
      hot_areas_clear(&S.areas);
      remove_highlight();
      S.flow.phase = Loop::keyboard_start;
      return false;
    case Loop::keyboard_start:
      // An excluded first_id gives way to the next allowed button down its chain.
      if (S.current == GRID_NONE) highlight(follow(S.first_id, Dir::down, true));
      S.flow.phase = Loop::keyboard;
      return true;
  }
  return true;
}

}  // namespace

GridStep grid_step(const InputSnapshot& in) {
  GridStep out;
  if (!S.running) {
    out.finished = true;
    return out;
  }
  bool end = false;
  // The limit keeps a step finite even if phases keep passing control on.
  for (int pass = 0; pass < 8 && !end && !S.decided; ++pass) end = grid_pass(in, &out);
  if (S.decided) finish(&out);
  return out;
}

int32_t grid_run(const GridTable& table, int screen_page, int highlight_page, int origin_x, int origin_y,
                 int first_id) {
  GridStep s = grid_start(table, screen_page, highlight_page, origin_x, origin_y, first_id, input_snapshot());
  PlayerWaitScope wait(0);   // only the player ends a slot screen
  for (;;) {
    if (s.post_button_ups) PostButtons(0);
    // Comes before the finished test, so the last step's reset is still carried out.
    if (s.reset_vbuttons) ResetVButtons();
    if (s.finished) return s.result;
    if (S.set.procs.idle) S.set.procs.idle();
    else upcalls().tick_sleep(10);
    if (core::unwinding()) {
      // No further step will run, so the run is closed here and the reset done directly.
      finish(&s);
      ResetVButtons();
      return s.result;
    }
    s = grid_step(input_snapshot());
  }
}

bool grid_running() { return S.running; }
int32_t grid_current() { return S.current; }
bool grid_highlight_shown() { return S.shown; }

void slotgrid_reset() { S = State(); }

}  // namespace ui
