// The console (see console.h). Not built yet: the window is never made.
#include "text/console.h"

namespace txt {

void console_make() {}
void console_show() {}
void console_hide() {}
void console_break() {}
void console_close() {}
void console_cls() {}
bool console_on() { return false; }
void console_reset() {}
void console_register_opcodes() {}

}  // namespace txt
