// The hero's names (see hero.h).
#include "text/hero.h"

#include <cstring>
#include <string_view>

#include "audio/voice.h"
#include "core/bind.h"
#include "core/gamestate.h"
#include "data/env.h"
#include "platform/name_entry.h"
#include "platform/textconv.h"
#include "services/messages.h"
#include "services/msgbox.h"
#include "shell/wait.h"
#include "text/msgitem.h"
#include "text/upcalls.h"
#include "ui/window.h"

namespace txt {

namespace {

namespace gs = core::gs;

// Compared with the byte length in name_check, so eight half-width characters reach the limit just
// as four full-width ones do.
constexpr size_t NAME_MAX_BYTES = 8;            // four full-width characters
constexpr char OPEN_QUOTE[] = "\x81\x75";       // 「

// Filled once by read_defaults. The name arrays must start zeroed, because the copies into them
// bring no terminator of their own.
struct State {
  bool read = false;
  char surname[HERO_NAME_BYTES] = {};
  char given[HERO_NAME_BYTES] = {};
  bool namechg = false;
};

State S;

// Loads the defaults on first use. Functions that use S.surname, S.given or S.namechg call this
// first, directly or through an accessor; without that they would see empty names and namechg off.
void read_defaults() {
  if (S.read) return;
  S.read = true;
  char buf[256];
  res::env_string_default("DEF_SEI", buf, sizeof buf, svc::msg(svc::Msg::default_family_name));
  // The limit of 59 leaves the last of the 60 bytes at the zero State gave it, and that zero ends
  // the string. Both names pass through the same buf, so each must be copied out before the next
  // lookup.
  std::memcpy(S.surname, buf, sjis_fit(buf, HERO_NAME_BYTES - 1));
  res::env_string_default("DEF_MEI", buf, sizeof buf, svc::msg(svc::Msg::default_given_name));
  std::memcpy(S.given, buf, sjis_fit(buf, HERO_NAME_BYTES - 1));
  S.namechg = res::env_int_default("NAMECHG", 0) != 0;
}

// A name field of the game state as a string (NUL within its 60 bytes).
std::string current_name(size_t offset) {
  const char* p = reinterpret_cast<const char*>(gs::live() + offset);
  // strnlen bounds the read to the field, so a field without a NUL yields 60 bytes instead of
  // running into the neighbouring game state.
  return std::string(p, strnlen(p, HERO_NAME_BYTES));
}

int changed(size_t offset, const char* fallback) {
  read_defaults();
  if (!S.namechg) return 0;
  const int c = std::strcmp(current_name(offset).c_str(), fallback);
  // strcmp promises only a sign, so the result is reduced to -1, 0 or 1. Scripts see a stable
  // value, and name_changed can combine two of them with a bitwise or.
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The title's environment text, or "" when the key is not set.
std::string env_text(const char* key) {
  char buf[512];
  return res::env_string(key, buf, sizeof buf) ? std::string(buf) : std::string();
}

// Lines of the environment keys that are set, joined with "\n" (the first
// key decides whether there is a text at all).
std::string env_lines(std::initializer_list<const char*> keys) {
  std::string out;
  bool first = true;
  for (const char* key : keys) {
    const std::string line = env_text(key);
    // Only the first key can end the function here, as first turns false once a line is in. With
    // the keys giving "A", unset, "C" the result is "A\nC"; with the first unset it is empty even
    // if the others have text.
    if (first && line.empty()) return {};
    if (!first && line.empty()) continue;
    if (!first) out += "\n";
    out += line;
    first = false;
  }
  return out;
}

// The confirmation text: the format's first two "%s" take the names, "%%"
// is a per cent sign, and nothing else in the title's text is a format code.
std::string confirmation(std::string_view format, const std::string& surname, const std::string& given) {
  std::string out;
  int used = 0;
  // Only the format is scanned, so a per cent sign inside a player's name is copied as it stands.
  // Looking at single bytes works in Shift-JIS because '%' (0x25) lies below the range of trail
  // bytes.
  for (size_t i = 0; i < format.size(); i++) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == 's' && used < 2) {
        // The first "%s" takes the surname and the second the given name. From the third on, used
        // is 2 and the characters fall through to be copied literally.
        out += used++ == 0 ? surname : given;
        i++;
        continue;
      }
      if (format[i + 1] == '%') {
        out += '%';
        i++;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

// Replaces every occurrence of from (on character boundaries) by to,
// continuing after each inserted name.
int replace_all(std::string* text, const std::string& from, const std::string& to) {
  if (from.empty()) return 0;
  int n = 0;
  size_t pos = 0;
  while ((pos = sjis_find(*text, from, pos)) != std::string::npos) {
    text->replace(pos, from.size(), to);
    // Stepping past the inserted name keeps the loop finite when the new name contains the old
    // one: replacing "A" by "AB" would otherwise find the same "A" again and again.
    pos += to.size();
    n++;
  }
  return n;
}

}  // namespace

// The pointer leads into S, so it stays valid, but hero_reset empties the text behind it.
const char* default_surname() {
  read_defaults();
  return S.surname;
}

const char* default_given_name() {
  read_defaults();
  return S.given;
}

// The length is tested before the characters, so a name that breaks both rules reports only the
// length. An empty name passes.
std::string name_check(const std::string& name) {
  if (name.size() > NAME_MAX_BYTES) return svc::msgf(svc::Msg::name_too_long, name.c_str());
  for (size_t i = 0; i < name.size();) {
    const uint8_t c = uint8_t(name[i]);
    // Tested only where a character starts. A trail byte may equal the backslash, as in 表 (0x95
    // 0x5C), and the two-byte step below keeps such a name from being refused.
    if (c <= 32 || c == '\\') return svc::msgf(svc::Msg::name_bad_char, name.c_str());
    i += plat::sjis_lead(c) && i + 1 < name.size() ? 2 : 1;
  }
  return {};
}

int name_entry() {
  read_defaults();
  const std::string surname_label = env_text("DEF_SEI_TOP"), given_label = env_text("DEF_MEI_TOP");
  const std::string intro = env_lines({"NAMELINE11", "NAMELINE12", "NAMELINE13"});
  const std::string note = env_lines({"NAMELINE21", "NAMELINE22"});
  const std::string surname_help = env_text("DEF_SEI_HELP"), given_help = env_text("DEF_MEI_HELP");
  // Hands out a pointer into its argument, so the named strings above must outlive texts; a
  // temporary passed here would leave a dangling pointer. Keys that are not set become null.
  auto or_null = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
  plat::NameEntryTexts texts;
  texts.surname_label = or_null(surname_label);
  texts.given_label = or_null(given_label);
  texts.intro = or_null(intro);
  texts.note = or_null(note);
  texts.surname_help = or_null(surname_help);
  texts.given_help = or_null(given_help);

  // Declared outside the loop so that a refused confirmation reopens the dialog with the names as
  // they were last entered, not with the defaults.
  std::string surname = S.surname, given = S.given;
  for (;;) {
    ui::PumpMessages();
    bool answered;
    {
      // The wait object covers the dialog alone; its scope ends before the error and confirmation
      // boxes appear.
      shell::PlayerWait player;
      answered = plat::name_entry(texts, &surname, &given);
    }
    if (!answered) return 0;
    bool failed = false;
    // Both names are checked in each round, so two bad names give two messages before the dialog
    // returns. Only the failing name falls back to its default; the other keeps what was entered.
    // The pairs hold pointers, so assigning through name changes the local strings.
    for (auto [name, fallback] : {std::pair{&surname, S.surname}, std::pair{&given, S.given}}) {
      const std::string error = name_check(*name);
      if (error.empty()) continue;
      svc::MsgBoxError(error.c_str());
      *name = fallback;
      failed = true;
    }
    if (failed) continue;
    // Names equal to the defaults, whether untouched or typed in again, select the separate
    // confirmation text.
    const bool kept = surname == S.surname && given == S.given;
    char format[512];
    res::env_string_default(kept ? "NAMECERTYFY_DEF" : "NAMECERTYFY", format, sizeof format,
                            svc::msg(kept ? svc::Msg::name_confirm_default : svc::Msg::name_confirm));
    if (svc::MsgBoxOkCancel(confirmation(format, surname, given).c_str())) {
      // The only place where the names are registered. Cancelling the dialog returns 0 before
      // reaching it, and declining the confirmation goes round the loop again.
      upcalls().set_hero_names(surname.c_str(), given.c_str());
      return 1;
    }
  }
}

int surname_changed() { return changed(gs::kHeroFamily, default_surname()); }
int given_name_changed() { return changed(gs::kHeroGiven, default_given_name()); }
namespace {
// Non-zero when either name differs. The value is not a count: 1 | 1 gives 1, and -1 | 1 gives -1.
int name_changed() { return surname_changed() | given_name_changed(); }
}  // namespace

std::string substitute_names(const char* text_sjis) {
  std::string text(text_sjis);
  read_defaults();
  if (!S.namechg) return text;
  int n = 0;
  // The surname goes first, and the given name is then searched in the text that this pass
  // produced. A name that equals its default is skipped and so does not count towards the
  // alternate voice.
  if (surname_changed()) n += replace_all(&text, S.surname, current_name(gs::kHeroFamily));
  if (given_name_changed()) n += replace_all(&text, S.given, current_name(gs::kHeroGiven));
  // Only switched on here. A line without replacements leaves the setting as it was, and
  // substitute_speaker is what switches it off.
  if (n) audio::voice_set_alternate(true);
  // The cut comes after the replacements because they can lengthen the line: 250 bytes with two
  // 4-byte names replaced by 8-byte ones make 258, over the limit of 255.
  text.resize(sjis_fit(text, SUBSTITUTION_LINE_BYTES));
  return text;
}

std::string substitute_speaker(const char* text_sjis) {
  std::string text(text_sjis);
  read_defaults();
  if (!S.namechg || sjis_find(text, OPEN_QUOTE) == std::string::npos) return text;
  // Cleared for each quoted line when NAMECHG is set, even if no name is replaced. Calling this
  // after substitute_names for the same line would therefore undo the alternate voice that
  // function had set.
  audio::voice_set_alternate(false);
  // The test for an empty name matters: a comparison of zero bytes succeeds on any line, and the
  // registered name would be put in front of it.
  auto starts = [&](const char* name) { return *name && text.compare(0, std::strlen(name), name) == 0; };
  // At most one name is replaced. The given name is tried when the surname is unchanged or does
  // not open the line.
  if (surname_changed() && starts(S.surname))
    text.replace(0, std::strlen(S.surname), current_name(gs::kHeroFamily));
  else if (given_name_changed() && starts(S.given))
    text.replace(0, std::strlen(S.given), current_name(gs::kHeroGiven));
  return text;
}

// Clears the read flag along with the names, so the next use reads the environment again.
void hero_reset() { S = State{}; }

void hero_register_opcodes() {
  using core::Bi;
  core::bind_builtin<&name_entry>(Bi::name_entry);
  core::bind_builtin<&name_changed>(Bi::NAME_CHANGED);
  core::bind_builtin<&surname_changed>(Bi::SURNAME_CHANGED);
  core::bind_builtin<&given_name_changed>(Bi::GIVEN_NAME_CHANGED);
}

}  // namespace txt
