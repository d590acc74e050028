// The headless backend's parts that tests and tools reach directly: the
// input-script parser, the PNG writer and a view of the virtual screen.
// The engine itself only sees platform.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace plat::headless {

enum class Action { Key, KeyDown, KeyUp, Click, Down, Up, Move, Wheel, Menu, Close, Answer, Text, Pad };

// One line of an input script: "MS ACTION ARGS...".
struct InputEvent {
  uint32_t at_ms = 0;
  Action action = Action::Key;
  int vk = 0;                   // Key, KeyDown, KeyUp
  int button = 0;               // Click, Down, Up: 0 left, 1 right, 2 middle
  bool has_pos = false;         // Click, Down, Up: X Y given (Move always has them)
  int x = 0, y = 0;
  int amount = 0;               // Wheel: notches, positive away from the user
  uint32_t id = 0;              // Menu: command id
  BoxResult answer = BoxResult::Ok;  // Answer
  std::string text;             // Text: UTF-8 typed as characters
  JoyState pad;                 // Pad: the controller's position and buttons from then on
  int line = 0;                 // line number in the file, for messages
};

// Parses a whole input script. Blank lines and lines whose first non-blank
// character is '#' are skipped. Events come back sorted by time (stable, so
// lines with the same time keep their order). On a bad line returns false
// with "line N: what is wrong" in *error.
bool parse_input(std::string_view text, std::vector<InputEvent>* out, std::string* error);

// Virtual-key code of a key name (Enter, Esc, F1, A, 7 ...; case does not
// matter); 0 when unknown.
int key_code(std::string_view name);

// Writes 8-bit RGB pixels (3 bytes per pixel, rows top-down, no padding) as PNG.
bool write_png(const std::string& path, int width, int height, const uint8_t* rgb);

// The window contents as the engine last presented them: client-size RGB
// (3 bytes per pixel, no padding), converted at this call and valid until the
// next one. Empty before a window exists.
void screen(int* width, int* height, const uint8_t** rgb);

// Virtual clock in full width (ticks_ms() wraps at 2^32) and whether the run
// was stopped by --until, --max-steps or a wait that could never end.
uint64_t now_ms();
bool stopped();

}  // namespace plat::headless
