// The message boxes (see msgbox.h).
#include "services/msgbox.h"

#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/platform.h"
#include "platform/textconv.h"
#include "services/upcalls.h"

namespace svc {

namespace {

// Maps each kind of box onto one call of show(), which takes the text, caption, buttons, icon and
// whether to raise the window. Error boxes first ask msgbox_hidden_repeat, which keeps the texts
// seen so far in S. That list grows even while hiding is off, so turning it on also covers reports
// shown earlier.
constexpr size_t kShownMax = 64;   // texts remembered for msgbox_hide_repeats

struct State {
  bool hide_repeats = false;
  std::vector<std::string> shown;
};
State S;


std::string caption() {
  std::string t = plat::window_title();
  if (t.size() > 255) t.resize(255);
  return t;
}

plat::BoxResult show(const char* text, const std::string& cap, plat::BoxButtons buttons, plat::BoxIcon icon,
                     bool raise) {
  upcalls().before_box();
  if (raise) plat::window_raise();
  plat::BoxResult r = plat::message_box(text, cap.c_str(), buttons, icon);
  upcalls().after_box();
  return r;
}

}  // namespace

bool MsgBoxOkCancel(const char* text_sjis) {
  return show(text_sjis, caption(), plat::BoxButtons::OkCancel, plat::BoxIcon::None, true) == plat::BoxResult::Ok;
}

void MsgBoxInfo(const char* text_sjis) {
  show(text_sjis, caption(), plat::BoxButtons::Ok, plat::BoxIcon::None, false);
}

void MsgBoxError(const char* text_sjis) {
  if (msgbox_hidden_repeat(text_sjis)) return;
  show(text_sjis, caption(), plat::BoxButtons::Ok, plat::BoxIcon::Error, true);
}

bool MsgBoxYesNo(const char* text_sjis, const char* caption_sjis) {
  plat::BoxResult r = show(text_sjis, caption_sjis ? std::string(caption_sjis) : caption(), plat::BoxButtons::YesNo,
                           plat::BoxIcon::Warning, true);
  // Ok is accepted as a yes too; any other result means no.
  return r == plat::BoxResult::Yes || r == plat::BoxResult::Ok;
}

bool msgbox_hidden_repeat(const char* text) {
  // Null is compared and remembered as the empty text.
  if (!text) text = "";
  for (const std::string& t : S.shown)
    if (t == text) {
      if (!S.hide_repeats) return false;
      MORLIN_LOG(plat::LOG_SHELL, "box shown before, not again: %s", plat::sjis_to_utf8(text).c_str());
      return true;
    }
  // A text already listed has returned above, so none is held twice. Once 64 are held, a new text
  // is not remembered and is shown each time.
  if (S.shown.size() < kShownMax) S.shown.emplace_back(text);
  return false;
}

void msgbox_hide_repeats(bool on) { S.hide_repeats = on; }
void msgbox_forget_shown() { S.shown.clear(); }
void msgbox_reset() { S = State(); }

}  // namespace svc
