// The message history: every item the message window executes, in the game
// state's 20,000-byte history field, packed at its end (oldest first, the
// free space zero at the front). An entry is the item, a zero byte and the
// item's length as 16 bits, little-endian; the newest entry ends at byte
// 19,998. A page starts at an MC_CLEAR item or at an entry whose first byte
// is zero. MSG_REPLAY, MSG_REPLAY_WAIT and the built-ins MSG_PREV_PAGE and
// MSG_NEXT_PAGE are bound here.
#pragma once

#include <string_view>

namespace txt {

constexpr int HISTORY_SIZE = 20000;
constexpr int HISTORY_END = HISTORY_SIZE - 1;   // the position after the newest entry

// Appends an item, pushing the oldest bytes out at the front.
void history_append(std::string_view item);
// Start of the newest page (HISTORY_END when the history holds none).
int history_last_page();
// Start of the page before the one at position; position itself when there
// is none (or the walk reaches the free space or the front).
int history_prev_page(int position);
// Start of the page after the one at position; position itself when none.
int history_next_page(int position);
// Redraws the page at position (-1: the last page) into the message window;
// wait = false skips pauses, voices, effects and delays.
void history_replay(int position, bool wait);
// A replay runs (its items are not recorded again).
bool history_replaying();
// The replay of the last page runs: a line that overflows the window is
// not drawn and no page break happens.
bool history_last_page_replay();

void history_reset();
void history_register_opcodes();

}  // namespace txt
