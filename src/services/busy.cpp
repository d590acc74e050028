// The busy counter (see busy.h). The counter starts at -1 ("free"); the flag
// is derived from the same atomic, so an enter on one thread can never be
// undone by a leave that another thread is finishing.
#include "services/busy.h"

#include <atomic>

namespace svc {

namespace {

struct State {
  std::atomic<int> count{-1};
};
State S;

}  // namespace

void busy_enter() { S.count.fetch_add(1, std::memory_order_acq_rel); }
void busy_leave() { S.count.fetch_sub(1, std::memory_order_acq_rel); }
bool busy_flag() { return S.count.load(std::memory_order_acquire) >= 0; }
void busy_reset() { S.count.store(-1); }

}  // namespace svc
