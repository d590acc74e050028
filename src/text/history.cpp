// The message history (see history.h). Not built yet: nothing is recorded.
#include "text/history.h"

namespace txt {

void history_append(const char*) {}
int history_last_page() { return 0; }
int history_prev_page(int position) { return position; }
int history_next_page(int position) { return position; }
void history_replay(int, bool) {}
void history_reset() {}
void history_register_opcodes() {}

}  // namespace txt
