// The message history: the items of recent pages in the game state's
// 20,000-byte history field, page navigation and replay. MSG_REPLAY,
// MSG_REPLAY_WAIT and the built-ins MSG_PREV_PAGE and MSG_NEXT_PAGE belong
// here (not bound yet).
#pragma once

namespace txt {

void history_append(const char* item_sjis);
int history_last_page();
int history_prev_page(int position);
int history_next_page(int position);
void history_replay(int position, bool wait);

void history_reset();
void history_register_opcodes();

}  // namespace txt
