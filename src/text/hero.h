// The hero's names: the name-entry dialog and the substitution of the names
// in message text (the names themselves are stored by persist/sysdata.h).
// The built-ins NAME_ENTRY, NAME_CHANGED, SURNAME_CHANGED and
// GIVEN_NAME_CHANGED belong here (not bound yet).
#pragma once

#include <string>

namespace txt {

// Runs the name-entry dialog; 1 when names were registered, 0 when cancelled.
int name_entry();
// Writes both default names into the system data.
void reset_hero_names();
// The substitution rules for message text and for speaker names.
std::string substitute_names(const char* text_sjis);
std::string substitute_speaker(const char* text_sjis);

void hero_reset();
void hero_register_opcodes();

}  // namespace txt
