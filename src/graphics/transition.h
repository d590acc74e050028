// Screen transitions and picture effects: pattern and rule transitions and
// crossfades from page 1 to page 0, fades to black and white, and the
// picture opcodes that hand the effect to the scenario's callbacks
// ($cb_trans, $cb_pic_wipe, $cb_black_out, ...). The effects run inside
// their opcode: they wait on the engine clock (pattern waits scaled by the
// effect speed, timed effects by elapsed time), pump window messages, and
// end at once with the final picture on a click, a press or skip mode. The
// pixel work is trans_kernels.h.
#pragma once

#include "graphics/page.h"

namespace gfx {

// The picture-level opcodes: each calls its scenario callback. The speed
// becomes -255 where the effect is to be skipped.
void pic_black_out(int speed);
void pic_white_out(int speed);
void pic_trans(int speed);
void pic_wipe(int speed);
void pic_top(const char* name_sjis, int x, int y);
// opcode_pc: where the opcode starts (a save point taken here resumes there).
void pic_back(const char* name_sjis, int x, int y, int32_t opcode_pc);
// type >= 0: pattern transition from page 1 to page 0; type < 0: crossfade
// with the rate -type * 100 / effect speed.
void grp_trans(int type);
void grp_black_out(int type);
void grp_white_out(int type);
void grp_rule_trans(int mask_page, int speed, int softness);
// One of the effects 0..11, chosen at random, from page 1 to page 0 (after a
// saved game is restored).
void transition_random();

// The picture-shown flag: set once a picture was brought on (mode changes
// are delivered only while it is set).
bool picture_shown();

// The effects themselves, for any source and rectangle of the screen page.
// Each returns true when a press or skip mode cut it short (the final
// picture is shown then too).
bool crossfade(int src_page, GRect r, int rate);
bool fade(GRect r, int rate, bool white);
bool rule_transition(int src_page, int mask_page, int rate, int softness);
bool pattern_transition(int type);

void transition_reset();
void transition_register_opcodes();

}  // namespace gfx
