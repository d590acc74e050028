// The busy counter: held around every file operation and every timer
// dispatch; while it is held the 5 ms tick skips its callbacks. It is the
// only lock shared across subsystems and threads.
#pragma once

namespace svc {

void busy_enter();
void busy_leave();
// True while anyone holds the counter.
bool busy_flag();
// Tests: the counter released.
void busy_reset();

}  // namespace svc
