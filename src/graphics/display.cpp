// The display buffer, update lock, blackout bracket, scroll offset and the
// script's update bracket.
#include "graphics/display.h"

#include <string>

#include "core/bind.h"
#include "core/interp.h"
#include "data/env.h"
#include "graphics/blit.h"
#include "graphics/graphics_local.h"
#include "graphics/pageops.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "services/messages.h"
#include "services/msgbox.h"
#include "services/shutdown.h"
#include "ui/window.h"

namespace gfx {

namespace {

struct State {
  int32_t id = VB_FREE_ID;
  VideoBuffer* vb = nullptr;
  int lock = 0;
  int blackout = 0;
  int paint_mode = 0;
  int scroll_x = 0, scroll_y = 0;
  int wrap = 0;
  int nesting = 0;
  int is_update = -1;      // IS_UPDATE, read on first use
  int screen_w = 0, screen_h = 0;   // 0 until display_init (then from the environment)
};

State S;

void release_everything_at_exit() { release_all_video_buffers(); }

void apply_screen_rule(int* w, int* h) {
  if (*w == 720) *h = 480;
}

}  // namespace

void display_init(int width, int height) {
  int dw = 0, dh = 0, bpp = 32;
  plat::desktop_info(&dw, &dh, &bpp);
  // The window scales the picture, so a small desktop is no reason to stop;
  // too few colours still is.
  if (bpp > 0 && bpp < 15) {
    svc::MsgBoxError(svc::msg(svc::Msg::colour_depth));
    svc::system_exit(-1);
  }
  release_all_video_buffers();
  S = State{};
  apply_screen_rule(&width, &height);
  S.screen_w = width;
  S.screen_h = height;
  svc::AddSystemEnd(release_everything_at_exit);
}

int display_screen_width() {
  if (S.screen_w <= 0) {
    int w = res::env_int_default("SCREEN_WIDTH", 640), h = res::env_int_default("SCREEN_HEIGHT", 480);
    apply_screen_rule(&w, &h);
    S.screen_w = w;
    S.screen_h = h;
  }
  return S.screen_w;
}

int display_screen_height() {
  if (S.screen_w <= 0) display_screen_width();
  return S.screen_h;
}

void display_set_screen_size(int width, int height) {
  S.screen_w = width;
  S.screen_h = height;
}

void display_reset() { S = State{}; }

int select_display(int32_t id) {
  VideoBuffer* vb = find_video_buffer(id);
  if (!vb) return 1;
  if (vb == S.vb) return 0;
  if (S.vb) S.vb->is_display = 0;
  S.vb = vb;
  S.id = id;
  vb->is_display = 1;
  report_change(nullptr, nullptr);
  return 0;
}

int32_t display_id() { return S.vb ? S.id : VB_FREE_ID; }
VideoBuffer* display_buffer() { return S.vb; }

void display_forget(const VideoBuffer* vb) {
  if (vb && vb == S.vb) {
    S.vb->is_display = 0;
    S.vb = nullptr;
    S.id = VB_FREE_ID;
  }
}

void lock_updates() { S.lock++; }
void unlock_updates() {
  if (S.lock > 0) S.lock--;
}
int update_lock_depth() { return S.lock; }

void report_change(const VideoBuffer* vb, const GRect* r) {
  if (S.lock > 0) return;
  if (vb && vb != S.vb) return;
  if (!r) {
    ui::MarkDirty(nullptr);
    return;
  }
  // Scripts and picture headers can name any rectangle: only the part on the
  // page reaches the window, so nothing beyond it enters the area arithmetic.
  GRect c = *r;
  if (S.vb && clip_to_buffer(S.vb, &c) != 0) return;
  if (!S.vb) {
    c.x = clamp_coord(r->x);
    c.y = clamp_coord(r->y);
    c.w = clamp_coord(r->w);
    c.h = clamp_coord(r->h);
  }
  plat::Rect wr{c.x, c.y, c.x + c.w, c.y + c.h};
  ui::MarkDirty(&wr);
}

void flush_display() { ui::UpdateNow(); }

void mark_palette_changed(VideoBuffer* vb, bool redraw) {
  if (!vb) return;
  vb->palette_changed = 1;
  if (redraw) {
    GRect r{0, 0, vb->width, vb->height};
    report_change(vb, &r);
  }
}

void set_scroll_offset(int x, int y) {
  S.scroll_x = x;
  S.scroll_y = y;
  S.wrap = (x != 0 || y != 0) ? 1 : 0;
}

void display_scroll_by(int dx, int dy) {
  flush_display();
  set_scroll_offset(S.scroll_x - dx, S.scroll_y - dy);
  plat::scroll_window(dx, dy);
  // The wrapped picture moved as a whole: repaint all of it at the new offset.
  report_change(nullptr, nullptr);
  flush_display();
}

void blackout_begin() {
  if (S.blackout++ == 0) {
    lock_updates();
    S.paint_mode = 2;
  }
}

void blackout_end() {
  if (S.blackout <= 0) return;
  if (--S.blackout == 0) {
    unlock_updates();
    S.paint_mode = 0;
    // Paints copy only what was reported: what the bracket drew (the cleared
    // screen page) is reported as a whole, so no earlier picture stays shown.
    report_change(nullptr, nullptr);
  }
}

int script_update_nesting() { return S.nesting; }

bool display_frame(plat::Frame* out) {
  if (!S.vb) return false;
  if (out) *out = buffer_frame(S.vb);
  return true;
}

int display_paint_mode() { return S.paint_mode; }

bool display_scroll(int* sx, int* sy) {
  if (sx) *sx = S.scroll_x;
  if (sy) *sy = S.scroll_y;
  return S.wrap != 0;
}

// ---- Opcodes ----

void grp_update_begin() {
  if (S.is_update < 0) S.is_update = res::env_int_default("IS_UPDATE", 1);
  if (S.nesting == 0 && S.is_update != 0) flush_display();
  lock_updates();
  S.nesting++;
}

void grp_update_end() {
  unlock_updates();
  // An end without its begin leaves the bracket closed rather than negative.
  if (S.nesting > 0) S.nesting--;
}

void grp_refresh(int x, int y, int w, int h) {
  GRect r{x, y, w, h};
  report_change(nullptr, &r);
  flush_display();
}


void display_register_opcodes() {
  core::bind<&grp_update_begin>(core::Op::grp_update_begin);
  core::bind<&grp_update_end>(core::Op::grp_update_end);
  core::bind<&grp_refresh>(core::Op::grp_refresh);
}

// ---- Drawing-speed calibration ----

namespace {

constexpr int kSlackAlwaysMerge = 9999999;

// Time of one calibration pass: columns one pixel wide every 160 pixels.
uint32_t calibration_pass(int width, int height, bool real_fill) {
  ui::UpdateNow();
  uint32_t t0 = plat::ticks_ms();
  for (int x = 1; x < width; x += 160) {
    if (real_fill) {
      grp_boxfill(0, x, 0, 1, height, 0);
    } else {
      plat::Rect r{x, 0, x + 1, height};
      ui::MarkDirty(&r);
    }
  }
  ui::UpdateNow();
  return plat::ticks_ms() - t0;
}

}  // namespace

void display_calibrate_merge_slack() {
  VideoBuffer* vb = page_buffer(0);
  int width = vb ? vb->width : ui::ScreenWidth();
  int height = vb ? vb->height : ui::ScreenHeight();
  int32_t old_target = target_id(), old_display = display_id();
  if (vb) {
    select_target(vb->id);
    select_display(vb->id);
  }
  int i = 0;
  while (i < 8) {
    ui::SetMergeSlack(0);
    uint32_t separate = calibration_pass(width, height, vb != nullptr);
    ui::SetMergeSlack(kSlackAlwaysMerge);
    uint32_t merged = calibration_pass(width, height, vb != nullptr);
    if (separate >= merged) break;
    ++i;
    height /= 2;
  }
  ui::SetMergeSlack(i == 0 ? kSlackAlwaysMerge : 160 * height);
  if (vb) {
    if (old_target != VB_FREE_ID) select_target(old_target);
    if (old_display != VB_FREE_ID) select_display(old_display);
  }
  MORLIN_LOG(plat::LOG_GFX, "merge slack %d", ui::MergeSlack());
}

}  // namespace gfx
