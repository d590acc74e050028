// The slot-screen button grid: the selection runtime of the built-in save and
// load screens. Up to 20 image buttons with explicit keyboard neighbours; a
// button is highlighted by swapping its rectangle between the screen page and
// a page that holds the highlighted look (the swap is its own inverse, so
// taking the highlight off restores the screen exactly).
//
// Like the menu runtime it is a state machine over input snapshots
// (grid_start / grid_step); grid_run is the loop around it with the caller's
// idle step. The caller's procedures, the excluded ids and the abort switch
// are set before a run and consumed by it.
#pragma once

#include <cstdint>

#include "ui/hotarea.h"

namespace ui {

enum { GRID_MAX_BUTTONS = 20, GRID_MAX_EXCLUDED = 20 };
constexpr int32_t GRID_NONE = int32_t(0x80000000u);

struct GridButton {
  int id = 0;                   // the caller's value (any but GRID_NONE)
  int x = 0, y = 0, w = 0, h = 0;   // w 0 ends the list
  int left_id = 0, right_id = 0, up_id = 0, down_id = 0;
};

struct GridTable {
  int origin_x = 0, origin_y = 0;   // default origin, added to every button
  int first_id = 0;                 // highlighted first when the keyboard is used
  int cancel_enabled = 0, cancel_id = 0;
  int default_enabled = 0, default_id = 0;
  GridButton buttons[GRID_MAX_BUTTONS];
};

// The caller's procedures, each optional.
struct GridProcs {
  void (*prepare)() = nullptr;                // before the buttons get their hot areas
  void (*idle)() = nullptr;                   // grid_run's idle step; without one tick_sleep(10)
  void (*on_highlight)(int id) = nullptr;
  void (*on_unhighlight)() = nullptr;
  int (*decide)() = nullptr;                  // 0 refuses the decision (or the cancel)
};

struct GridStep {
  bool post_button_ups = false;   // PostButtons(0): the run starts in mouse mode
  bool reset_vbuttons = false;    // ResetVButtons(): after a release wait and at the end
  bool waiting_release = false;
  bool finished = false;
  int32_t result = GRID_NONE;     // when finished: an id, cancel_id or an abort code
};

// ---- Settings of the next run ----
void grid_set_procs(const GridProcs& procs);
void grid_set_highlight_procs(void (*on_highlight)(int id), void (*on_unhighlight)());
void grid_exclude(int id);        // the id cannot be chosen: no hot area, skipped by moves
void grid_enable_abort();
// Ends the running grid with code at its next step when abort is enabled
// (the save/load keys use 0x800000FA-0x800000FF).
void grid_abort(int32_t code);

// ---- Running ----
// origin_x -1 means the table's origin; first_id -1 keeps the table's first_id.
GridStep grid_start(const GridTable& table, int screen_page, int highlight_page, int origin_x, int origin_y,
                    int first_id, const InputSnapshot& in);
GridStep grid_step(const InputSnapshot& in);
// The whole run: steps with the idle step between them until a result, or
// until the interpreter unwinds (then the current id, usually GRID_NONE).
// Holds the player-wait marker (no deadline) while it runs.
int32_t grid_run(const GridTable& table, int screen_page, int highlight_page, int origin_x, int origin_y,
                 int first_id);
bool grid_running();
int32_t grid_current();           // the highlighted id, GRID_NONE when none
bool grid_highlight_shown();

void slotgrid_reset();

}  // namespace ui
