// Sprites (see sprite.h). Not built yet: there are no sprites, so a page
// change reaches the display only for page 0, and composing restores the
// background alone.
#include "graphics/sprite.h"

#include "graphics/display.h"
#include "graphics/pageops.h"

namespace gfx {

void notify_page_change(int page, int x, int y, int w, int h) {
  if (script_update_nesting() > 0) return;
  if (page == 0) {
    GRect r{x, y, w, h};
    report_change(page_buffer(0), &r);
  }
}

void recompose(int page, const GRect* r, bool restore) {
  if (!restore) return;
  const GRect all{0, 0, 9999, 9999};
  restore_background(page, r ? *r : all);
}

void restore_under_sprites() {}
void draw_all_sprites() {}
void sprite_tick(bool, const GRect*) {}
bool sprites_animating() { return false; }
void sprite_mouth_shape(int, int) {}
void sprites_init() {}
void sprites_reset() {}
void sprite_register_opcodes() {}

}  // namespace gfx
