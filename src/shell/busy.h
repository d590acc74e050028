// The busy counter: held around every file operation and every timer dispatch;
// while it is held the 5 ms timer dispatcher skips its callbacks.
#pragma once

void busy_enter();
void busy_leave();
bool busy_flag();
