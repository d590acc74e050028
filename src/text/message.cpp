// The message stream and window (see message.h). Not built yet: nothing is
// queued, drawn or revealed.
#include "text/message.h"

namespace txt {

void msg_put(const char*) {}
void msg_exec(const char*, bool) {}
void reveal_flush(bool) {}
void reveal_drop() {}
void msg_pause() {}
bool msg_output_started() { return true; }
int chars_since_auto() { return 0; }
void message_reset() {}
void message_register_opcodes() {}

}  // namespace txt
