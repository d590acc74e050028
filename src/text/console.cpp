// The console (see console.h).
#include "text/console.h"

#include "core/bind.h"
#include "core/callbacks.h"
#include "core/upcalls.h"
#include "platform/log.h"
#include "text/message.h"
#include "ui/input.h"

namespace txt {

namespace {

struct State {
  bool made = false;
  bool on = false;
};

State S;

// Each lifecycle callback runs without arguments; the read marks follow it.
// The engine makes the console for every run, also in titles that never show
// text, so a title without these callbacks is not reported.
void lifecycle(const char* callback) {
  const int32_t found = core::call_callback_if_exists(callback, 1);
  MORLIN_LOG(plat::LOG_TEXT, "console: %s%s", callback, found == -1 ? " (not defined)" : "");
  core::upcalls().mark_read();
}

}  // namespace

void console_make() {
  if (S.made) return;
  lifecycle("$cb_console_make");
  msg_pen_reset();
  S.made = true;
}

void console_show() {
  if (!S.made) console_make();
  if (!S.on) {
    lifecycle("$cb_console_on");
    S.on = true;
  }
  ui::ResetVButtons();
}

void console_hide() {
  if (!S.made || !S.on) return;
  lifecycle("$cb_console_off");
  S.on = false;
}

void console_break() {
  if (!S.made) return;
  console_hide();
  lifecycle("$cb_console_break");
  S.made = false;
}

void console_close() {
  console_hide();
  console_break();
}

void console_cls() {
  if (S.made) {
    lifecycle("$cb_console_cls");
    msg_pen_reset();
  }
  ui::ResetVButtons();
  msg_forget_line();
}

bool console_on() { return S.on; }
bool console_made() { return S.made; }

void console_reset() { S = State{}; }

void console_register_opcodes() {
  core::bind<&console_cls>(core::Op::MSG_CLS);
  core::bind<&console_show>(core::Op::MSG_SHOW);
  core::bind<&console_hide>(core::Op::MSG_HIDE);
  core::bind_builtin<&console_on>(core::Bi::IS_MSG_SHOWN);
}

}  // namespace txt
