// The hero's names (see hero.h). Not built yet: no dialog, no substitution.
#include "text/hero.h"

namespace txt {

int name_entry() { return 0; }
void reset_hero_names() {}
std::string substitute_names(const char* text_sjis) { return text_sjis; }
std::string substitute_speaker(const char* text_sjis) { return text_sjis; }
void hero_reset() {}
void hero_register_opcodes() {}

}  // namespace txt
