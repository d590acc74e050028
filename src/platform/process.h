// The process around the engine: Ctrl-C and termination requests, and the
// hand-over of a second start of a title to the window already running it.
#pragma once

#include <string>

namespace plat {

// Ctrl-C (SIGINT) and SIGTERM end the run through the engine's own quit path:
// the first one posts WM_QUIT with the exit code 128 + signal number (130 for
// Ctrl-C), so the shutdown procedures run (the exit screenshot and sound file
// are written, lock files removed); a second one ends the process at once
// with that code. Call once, first thing in main, before any thread starts:
// the signals are blocked in every thread and taken by a watcher thread.
// (A program started from the engine would inherit the blocked signals and
// has to unblock them.)
void process_signals_start();

// The window of this run listens for hand-overs: a later start of the same
// title (hand_over_to_running) brings it to the front. Beside the title's
// lock file (fs.h), as a FIFO removed when the run ends.
void hand_over_listen(const std::string& title_dir);
// Asks the window listening for this title to come to the front; false when
// none listens.
bool hand_over_to_running(const std::string& title_dir);
// True once after a hand-over arrived (the platform then raises the window).
bool hand_over_requested();

}  // namespace plat
