// Screen transitions (see transition.h). Not built yet: nothing moves.
#include "graphics/transition.h"

namespace gfx {

void pic_black_out(int) {}
void pic_white_out(int) {}
void pic_trans(int) {}
void pic_wipe(int) {}
void pic_top(const char*, int, int) {}
void pic_back(const char*, int, int) {}
void grp_trans(int) {}
void grp_black_out(int) {}
void grp_white_out(int) {}
void grp_rule_trans(int, int, int) {}
void transition_random() {}
void transition_reset() {}
void transition_register_opcodes() {}

}  // namespace gfx
