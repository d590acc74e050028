// The console: the message window's lifecycle. The engine keeps two flags
// (made, shown) and calls the scenario's callbacks $cb_console_make, _on,
// _off, _cls and _break when the window must be created, shown, hidden,
// cleared or destroyed; the title draws or removes its frame there. MSG_CLS,
// MSG_SHOW, MSG_HIDE and the built-in IS_MSG_SHOWN are bound here.
#pragma once

namespace txt {

void console_make();    // $cb_console_make unless made; pen reset
void console_show();    // made, then $cb_console_on unless shown; virtual buttons reset
void console_hide();    // $cb_console_off when made and shown
void console_break();   // when made: hide, then $cb_console_break
void console_close();   // hide, then break
void console_cls();     // $cb_console_cls and pen reset when made; always no indent, buttons reset
bool console_on();      // the window is shown (IS_MSG_SHOWN, the save point's @_@_IsConsoleOn)
bool console_made();

void console_reset();
void console_register_opcodes();

}  // namespace txt
