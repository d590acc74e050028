// The hero's names: the default names (DEF_SEI / DEF_MEI), the "NAME_ENTRY"
// dialog with its checks and confirmation, the substitution of the
// registered names into message text (when NAMECHG is set), and the
// built-ins name_entry, NAME_CHANGED, SURNAME_CHANGED and GIVEN_NAME_CHANGED.
// The names themselves live in the game state (kHeroFamily, kHeroGiven) and
// in the system data, where persist stores them.
#pragma once

#include <string>

namespace txt {

constexpr size_t HERO_NAME_BYTES = 60;          // the name fields, NUL included
constexpr size_t SUBSTITUTION_LINE_BYTES = 255; // a line after the names went in

// The default names (environment DEF_SEI / DEF_MEI, read once).
const char* default_surname();
const char* default_given_name();

// Runs the name-entry dialog until the player registers names (1) or
// cancels (0: the defaults stay).
int name_entry();
// The check of one entered name: "" when it passes, else the error text.
std::string name_check(const std::string& name_sjis);

// 0 unless NAMECHG is set; else the sign of the byte comparison of the
// current name with its default (0: unchanged).
int surname_changed();
int given_name_changed();

// Every occurrence of a default name in the line replaced by the registered
// one (when NAMECHG is set and the name changed); each replacement sets the
// alternate voice. Cut to SUBSTITUTION_LINE_BYTES.
std::string substitute_names(const char* text_sjis);
// A spoken line that opens with a default name opens with the registered
// one instead (NAMECHG, lines with "「" only); clears the alternate voice.
std::string substitute_speaker(const char* text_sjis);

void hero_reset();
void hero_register_opcodes();

}  // namespace txt
