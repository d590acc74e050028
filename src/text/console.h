// The console: the message window's lifecycle through the scenario's
// callbacks ($cb_console_make, _on, _off, _cls, _break). MSG_CLS, MSG_SHOW
// and MSG_HIDE belong here (not bound yet).
#pragma once

namespace txt {

void console_make();    // $cb_console_make unless made; pen reset
void console_show();    // made, then $cb_console_on unless shown
void console_hide();    // $cb_console_off when shown
void console_break();   // hide, then $cb_console_break when made
void console_close();   // hide, then break
void console_cls();     // $cb_console_cls when made; pen reset
bool console_on();      // the window is shown (built-in IS_MSG_SHOWN)

void console_reset();
void console_register_opcodes();

}  // namespace txt
