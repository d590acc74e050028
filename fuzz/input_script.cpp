// Fuzz target: the headless backend's input-script parser, and the
// Shift-JIS/UTF-8 conversions and the name splitter of the resolver on the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"
#include "platform/headless/headless.h"
#include "platform/textconv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<plat::headless::InputEvent> events;
  std::string error;
  if (plat::headless::parse_input(text, &events, &error)) {
    for (size_t i = 1; i < events.size(); ++i)
      if (events[i].at_ms < events[i - 1].at_ms) __builtin_trap();   // sorted by time
  } else if (error.rfind("line ", 0) != 0) {
    __builtin_trap();                                                // every error names its line
  }
  std::string utf8 = plat::sjis_to_utf8(text);
  std::string back;
  plat::utf8_to_sjis(text, &back);
  plat::utf8_to_sjis(utf8, &back);
  // Names are resolved against a folder that does not exist: nothing may match.
  if (!plat::resolve_path("/nonexistent-morlin-fuzz", text.substr(0, 256)).empty() && !text.empty() && text[0] != '/' &&
      text[0] != '\\')
    __builtin_trap();
  return 0;
}
