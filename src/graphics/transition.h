// Screen transitions and picture effects: pattern and rule transitions and
// crossfades from page 1 to page 0, fades to black and white, and the
// picture opcodes that hand the effect to the scenario's callbacks
// ($cb_trans, $cb_pic_wipe, $cb_black_out, ...). The opcodes below belong
// here (not bound yet).
#pragma once

namespace gfx {

void pic_black_out(int speed);
void pic_white_out(int speed);
void pic_trans(int speed);
void pic_wipe(int speed);
void pic_top(const char* name_sjis, int x, int y);
void pic_back(const char* name_sjis, int x, int y);
void grp_trans(int type);
void grp_black_out(int type);
void grp_white_out(int type);
void grp_rule_trans(int mask_page, int speed, int softness);
// One of the effects 0..11, chosen at random, from page 1 to page 0 (after a
// saved game is restored).
void transition_random();

void transition_reset();
void transition_register_opcodes();

}  // namespace gfx
