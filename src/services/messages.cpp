// The message table (see messages.h).
#include "services/messages.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/textconv.h"
#include "services/check.h"

namespace svc {

namespace {

// Expands the header's list a second time, keeping only the texts, so each text sits at the index
// its Msg enumerator has. Both sides come from the same list and cannot drift apart, as long as
// nothing is added to this array by hand.
constexpr const char* kTexts[] = {
#define MORLIN_MESSAGE_TEXT(id, text) text,
    MORLIN_MESSAGES(MORLIN_MESSAGE_TEXT)
#undef MORLIN_MESSAGE_TEXT
};
constexpr size_t kCount = sizeof kTexts / sizeof kTexts[0];

// The Shift-JIS copies, one slot per message, filled by msg() as messages are asked for. Callers
// hold pointers into these strings, so a filled slot must not be assigned again, and the array
// must stay at a fixed size and place.
struct State {
  std::string sjis[kCount];
  // Kept apart from the strings so that a message whose text is empty still counts as done after
  // its first conversion.
  bool converted[kCount] = {};
};
State S;

}  // namespace

const char* msg(Msg id) {
  // A negative id turns into a huge unsigned value here, so the single upper bound check below
  // catches both ends of the range.
  const size_t i = size_t(id);
  MORLIN_ASSERT(i < kCount);
  // Where MORLIN_ASSERT is compiled out, a bad id ends here with an empty text; where it is
  // active, the program has already aborted on the line above.
  if (i >= kCount) return "";
  if (!S.converted[i]) {
    // A character without a Shift-JIS form comes out as '?', and msg() does not report it, because
    // this overload drops the converter's success flag.
    S.sjis[i] = plat::utf8_to_sjis(kTexts[i]);
    S.converted[i] = true;
  }
  return S.sjis[i].c_str();
}

// Returns the table's own literal with no conversion and no cache. Format codes are left unfilled,
// and a bad id gives an empty text without an assertion.
const char* msg_utf8(Msg id) { return size_t(id) < kCount ? kTexts[size_t(id)] : ""; }

std::string vmsgf(Msg id, va_list args) {
  char buf[1024];
  // Scanning the Shift-JIS template byte by byte is sound because trail bytes start at 0x40, so
  // '%' (0x25) cannot be half of a character. The result is cut at 1023 bytes plus the terminating
  // NUL.
  std::vsnprintf(buf, sizeof buf, msg(id), args);
  return buf;
}

std::string msgf(Msg id, ...) {
  va_list ap;
  va_start(ap, id);
  // Held in a local so that va_end runs before the function returns; the list cannot be read again
  // once vmsgf has used it.
  std::string text = vmsgf(id, ap);
  va_end(ap);
  return text;
}

}  // namespace svc
