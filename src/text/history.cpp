// The message history (see history.h). Positions come from scripts (the
// page built-ins, saved games), so every read is kept inside the buffer.
#include "text/history.h"

#include <cstring>
#include <string>

#include "core/bind.h"
#include "core/gamestate.h"
#include "shell/wait.h"
#include "text/message.h"
#include "text/msgitem.h"

namespace txt {

namespace {

namespace gs = core::gs;

constexpr int NEWEST_END = HISTORY_SIZE - 2;   // the newest entry's last byte (19,998)

struct State {
  bool replaying = false;
  bool last_page_replay = false;
};

State S;

uint8_t* buffer() { return gs::live() + gs::kHistory; }

// The item of the entry at p (up to its terminator, within the buffer).
std::string_view entry_at(int p) {
  if (p < 0 || p >= HISTORY_SIZE) return {};
  const char* s = reinterpret_cast<const char*>(buffer() + p);
  return std::string_view(s, strnlen(s, size_t(HISTORY_SIZE - p)));
}

bool page_start(int p) {
  if (p < 0 || p >= HISTORY_SIZE) return false;
  const uint8_t* b = buffer() + p;
  return b[0] == 0 || (p + 1 < HISTORY_SIZE && b[0] == uint8_t(MSG_CONTROL) && b[1] == MC_CLEAR);
}

// The position after the entry at p.
int entry_next(int p) { return p + int(entry_at(p).size()) + 3; }

}  // namespace

void history_append(std::string_view item) {
  // At most the buffer's room; items are at most 127 bytes anyway.
  item = item.substr(0, std::min<size_t>(item.size(), NEWEST_END - 2));
  const int n = int(item.size());
  uint8_t* b = buffer();
  std::memmove(b, b + n + 3, size_t(HISTORY_SIZE - 1 - (n + 3)));
  std::memcpy(b + NEWEST_END - 2 - n, item.data(), size_t(n));
  b[NEWEST_END - 2] = 0;
  gs::wr16(b + NEWEST_END - 1, uint16_t(n));
}

int history_last_page() { return history_prev_page(HISTORY_END); }

int history_prev_page(int position) {
  if (position < 2 || position > HISTORY_END) return position;
  const uint8_t* b = buffer();
  int p = position;
  for (;;) {
    const int n = gs::rd16(b + p - 2);
    if (n == 0) return position;   // the free space
    const int start = p - n - 3;
    if (start < 2) return position;
    if (page_start(start)) return start;
    p = start;
  }
}

int history_next_page(int position) {
  if (position < 0 || position >= HISTORY_END) return position;
  for (int p = entry_next(position); p < HISTORY_END; p = entry_next(p))
    if (page_start(p)) return p;
  return position;
}

void history_replay(int position, bool wait) {
  S.replaying = true;
  S.last_page_replay = false;
  if (position == -1) {
    position = history_last_page();
    const int newest_len = gs::rd16(buffer() + NEWEST_END - 1);
    const std::string_view newest = entry_at(NEWEST_END - 2 - newest_len);
    S.last_page_replay = !(item_is_control(newest) && item_code(newest) == MC_PAUSE);
  }
  msg_clear();
  for (int p = position; p >= 0 && p < HISTORY_END; p = entry_next(p)) {
    if (p != position && page_start(p)) break;
    // Entries are executed from a copy: the item may record or draw anything.
    const std::string item(entry_at(p).substr(0, MSG_ITEM_MAX));
    msg_exec(item, wait);
  }
  S.replaying = false;
  S.last_page_replay = false;
}

bool history_replaying() { return S.replaying; }
bool history_last_page_replay() { return S.last_page_replay; }

void history_reset() { S = State{}; }

namespace {

// The replay opcodes run with the inside-callback counter raised (no save,
// no load, no right-click callback meanwhile).
void replay(int32_t position, bool wait) {
  shell::rclick_inside_enter();
  history_replay(position, wait);
  shell::rclick_inside_leave();
  reveal_flush(wait);
}
void msg_replay(int32_t position) { replay(position, false); }
void msg_replay_wait(int32_t position) { replay(position, true); }

int msg_prev_page(int32_t position) {
  return history_prev_page(position == -1 ? history_last_page() : position);
}
int msg_next_page(int32_t position) {
  return history_next_page(position == -1 ? history_last_page() : position);
}

}  // namespace

void history_register_opcodes() {
  core::bind<&msg_replay>(core::Op::MSG_REPLAY);
  core::bind<&msg_replay_wait>(core::Op::MSG_REPLAY_WAIT);
  core::bind_builtin<&msg_prev_page>(core::Bi::MSG_PREV_PAGE);
  core::bind_builtin<&msg_next_page>(core::Bi::MSG_NEXT_PAGE);
}

}  // namespace txt
