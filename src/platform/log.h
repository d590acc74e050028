// Diagnostics by channel, written to standard error; every channel is off
// unless the command line names it (--log script,gfx or --log all).
#pragma once

#include <cstdint>

namespace plat {

enum LogChannel : uint32_t {
  LOG_SCRIPT = 1u << 0,    // interpreter, expressions, variables, opcodes not implemented yet
  LOG_DATA = 1u << 1,      // data files, archives, containers, environment file
  LOG_GFX = 1u << 2,       // pages, pictures, drawing
  LOG_TEXT = 1u << 3,      // message window, fonts
  LOG_INPUT = 1u << 4,     // window messages, keyboard, mouse, joystick
  LOG_TIMER = 1u << 5,     // timers and waits
  LOG_AUDIO = 1u << 6,
  LOG_PERSIST = 1u << 7,   // saves, system data, read flags
  LOG_UI = 1u << 8,        // menus, buttons
  LOG_SHELL = 1u << 9,     // settings, dialogs, movies, display modes
  LOG_PLATFORM = 1u << 10, // backends
};

// Parses "script,gfx" / "all" / "" into the enabled set; false on an unknown name.
bool log_configure(const char* channels);
bool log_enabled(LogChannel ch);
// Writes "[channel] text\n" to stderr when the channel is on. Text is UTF-8;
// pass Shift-JIS through sjis_to_utf8 first.
void log_printf(LogChannel ch, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Logs the message only the first time this (channel, key) pair is seen.
void log_once(LogChannel ch, uint32_t key, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// Writes "morlin: text\n" to stderr whatever --log says, once per distinct
// text: what a player or title author must be told (a damaged script image,
// a missing file that ends the run). False when the text was written before
// or notices are off. The morlin command turns them on; tests and fuzz
// targets that run engine code leave them off unless they look at them.
bool notice_once(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void notices_enable(bool on);
// Forgets the texts notice_once has written and turns notices off (tests).
void notices_reset();

}  // namespace plat

#define MORLIN_LOG(ch, ...) do { if (::plat::log_enabled(ch)) ::plat::log_printf(ch, __VA_ARGS__); } while (0)
