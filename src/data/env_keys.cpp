// The environment keys (see env_keys.h), in alphabetical order.
#include "data/env_keys.h"

#include <cstring>

namespace res {

namespace {

// Each row holds the key, whether its value is text (true) or a number (false), the default
// written as text, and a description. Numeric defaults are strings too, so "480" has to be
// converted before use. The readers in env.cpp do not consult this table: env_int_default and
// env_string_default use the fallback their caller passes, so editing a default here does not by
// itself change what they return. Keep unusual spellings such as SOUND_CAPUTRE, because both
// lookups compare the whole key and a corrected spelling would no longer match existing
// environment files.
constexpr EnvKey kKeys[] = {
    {"ANTI_USE", false, "0", "Default of the player's anti-aliasing setting (UseAntiAlias): smooth font edges."},
    {"APPNAME", true, "", "Title name in the About box (without it the box shows its built-in line)."},
    {"ASAVE_DISABLE", false, "0", "1 turns the automatic save off."},
    {"AUTOCRLF", false, "0",
     "1: script text lines flow together and break only after a closing quote or when the line is nearly full; "
     "0: every text line ends a screen line unless it ends with a backslash."},
    {"AUTODELKAKKO", false, "0", "1: a text that starts with 「（ and ends with ）」 prints without the outer 「 」."},
    {"AUTODELKAKKO2", false, "0", "1: the same for 「『 and 』」."},
    {"AUTOENTERSPC", false, "1", "1: a full-width space is put after ！ and ？ when text follows them."},
    {"CAPTURE", false, "0", "1 offers the screen-capture command in the menu."},
    {"CDDA", false, "0", "1 offers CD audio as a music device (track files beside the title)."},
    {"CDDANEEDFULL", false, "0", "1: CD audio only with the full installation (InstModel 3 or more)."},
    {"CONFIGNAME", true, "KQZCFG",
     "Base name of the system data file: cut to 8 bytes and at its first full stop, then .SAW."},
    {"DEF_MEI", true, "みるかた", "Default given name of the hero."},
    {"DEF_MEI_HELP", true, "標準：みるかた", "Help line under the given-name field of the name entry."},
    {"DEF_MEI_TOP", true, "", "Label of the given-name field of the name entry."},
    {"DEF_SEI", true, "そるべん", "Default family name of the hero."},
    {"DEF_SEI_HELP", true, "標準：そるべん", "Help line under the family-name field of the name entry."},
    {"DEF_SEI_TOP", true, "", "Label of the family-name field of the name entry."},
    {"DISABLE_CAPS", false, "0", "1: Caps Lock does nothing (CAPS_MODE 3) and its menu is left out."},
    {"DISABLE_F5", false, "0", "1: no skip of read text (F5) in the menu and the keys."},
    {"DISABLE_F8", false, "0", "1: no auto mode (F8) in the menu and the keys."},
    {"DISABLE_F9", false, "0", "1: no skip to the next choice (F9) in the menu and the keys."},
    {"DISABLE_SPEED", false, "0", "1 leaves the speed menu out."},
    {"DISABLE_SS", false, "0", "1 keeps the screen saver from starting while the title runs."},
    {"DMCHG", false, "0", "Read by the DirectMusic device, which plays nothing: no effect."},
    {"DS_STREAM", false, "0", "1 offers streamed background music (Ogg Vorbis or WAV files) as a music device."},
    {"FONT", false, "0", "Default of the player's font setting (Font)."},
    {"HELPNAME", true, "", "Help file opened by F1 and the help menu; without it there is no help."},
    {"INIFILE", true, "DIDIREVA.INI", "First part of the name of the title's settings file (the registry file name)."},
    {"INISECTION", true, "MORLIN_SEC", "Second part of that name, and the section of its settings."},
    {"IS_UPDATE", false, "1", "1: the screen keeps updating while files load and while the engine waits."},
    {"JPG_PRIORITY", false, "0",
     "1: a picture name without extension finds NAME.JPG before NAME.EDT and NAME.ED8; 0: after them."},
    {"LOADSAVE", false, "0",
     "1: the title may save and load, and the system data file is written; 0: neither."},
    {"MENU_LOADSAVE", false, "0", "1: no save and load in the menu and no quick keys (the save/load menu lock)."},
    {"MIDI", false, "0", "1 offers MIDI music as a music device."},
    {"MOJI_ENABLE", false, "0", "1 puts a text-speed slider into the speed dialog."},
    {"MOJI_SPEED", false, "0", "Default of the player's text speed (MojiSpd); 0 shows text at once."},
    {"NAMECERTYFY", true, "[%s %s]で登録します。よろしいですか？",
     "Question that confirms the names entered (%s: family name, given name)."},
    {"NAMECERTYFY_DEF", true, "標準の名前 [%s %s]で開始します。よろしいですか？",
     "The same question when the default names are kept."},
    {"NAMECHG", false, "0",
     "1: the default hero names in the scenario text are replaced by the names the player entered."},
    {"NAMELINE11", true, "", "First line of the name entry's introduction (NAMELINE11 to NAMELINE13)."},
    {"NAMELINE12", true, "", "Second line of the name entry's introduction."},
    {"NAMELINE13", true, "", "Third line of the name entry's introduction."},
    {"NAMELINE21", true, "", "First line of the name entry's note (NAMELINE21 and NAMELINE22)."},
    {"NAMELINE22", true, "", "Second line of the name entry's note."},
    {"NAMEPOP", false, "0",
     "1: the text before 「 is the speaker's name, handed to $cb_name_disp instead of being printed."},
    {"NOPAUSEONSOUND", false, "0", "1: effect waits in the text do not wait when there is no sound device."},
    {"NOT_KAIGYOU", false, "0", "1: a line is not broken after a closing 」."},
    {"NOT_WARN_HAMI", false, "0", "1: text that runs off the message window is not reported."},
    {"PAUSEONREDRAW", false, "1", "1: the message window pauses after it is drawn again; 0: it waits for the voice."},
    {"SAVENAME", true, "MORLIN", "Base name of the save files (NAME01.SAV ...) and of screen captures."},
    {"SAVEONPICBACK", false, "1", "1: a save point after each picture restore."},
    {"SAVEONWIPE", false, "0", "1: a save point after each wipe of the message window."},
    {"SC88", false, "0", "1 offers MIDI music for the SC-88 as a music device."},
    {"SCREEN_HEIGHT", false, "480", "Height of the game picture in pixels."},
    {"SCREEN_WIDTH", false, "640", "Width of the game picture in pixels."},
    {"SOUNDFX", false, "0", "1 offers the player the sound-effect setting (Sound); without it effects stay on."},
    {"SOUND_CAPUTRE", true, "(NULL)", "Sound capture target (the key is spelt this way)."},
    {"SPACEINDENT", false, "0", "1: the lines of a spoken text are indented under its opening 「."},
    {"SPEED_MENU", false, "1", "1: the speed menu leads to the speed dialog; 0: three fixed effect speeds."},
    {"TITLEBAR", true, "", "Window title; | stands for a space."},
    {"TSE", true, "", "Sound effect the volume dialog plays to test the effect volume."},
    {"TVOICE", true, "", "Voice the volume dialog plays to test the voice volume."},
    {"USEQUICKKEY", false, "0", "1 turns the quick save and quick load keys on."},
    {"USEVOLUME", false, "0", "1: the player sets music, voice and effect volumes (VolumeBGM, VolumeCV, VolumeSE)."},
    {"USE_DD", false, "0", "1 offers DirectDraw drawing (there is none here: no effect)."},
    {"USE_DM", false, "0", "1 offers DirectMusic (it plays nothing)."},
    {"USE_DS", false, "0",
     "1: sound through DirectSound, i.e. the mixer with every sound at once; 0: one sound at a time."},
    {"VERSION", true, "", "Version line in the About box (without it the box shows its built-in line)."},
    {"VIDEO_CAPUTRE", true, "(NULL)", "Video capture target (the key is spelt this way)."},
    {"VOICE", false, "0",
     "Voice choices offered: 0 none (voices off), 1 on and off only, 2 and more every choice of the Voice setting."},
    {"WALLPAPER", true, "ソルヴェン", "File name prefix of the wallpaper copies."},
};

}  // namespace

// Hands out the table itself, not a copy: the rows are constant and live as long as the program,
// so the caller frees nothing and may keep the pointer. count must not be null, because it is
// written without a test. The number of rows is worked out from the array's size at compile time,
// so adding or removing a row needs no other change here.
const EnvKey* env_keys(size_t* count) {
  *count = sizeof kKeys / sizeof kKeys[0];
  // The array turns into a pointer to its first row here and loses its length, which is why the
  // count has to travel separately.
  return kKeys;
}

// Finds the row of a key by exact comparison, capitals included. This is stricter than find_value
// in env.cpp, which ignores the case of ASCII letters: a line starting with "titlebar" in an
// environment file answers a request for TITLEBAR, while env_key_find("titlebar") returns nullptr.
// Callers holding a key in another case must convert it to capitals first. The key must be a valid
// zero-terminated string, as it goes straight to strcmp.
const EnvKey* env_key_find(const char* key) {
  // The scan goes row by row and does not rely on the alphabetical order, so a misplaced row is
  // still found. Whole strings are compared, so "CDDA" cannot match CDDANEEDFULL, nor
  // "AUTODELKAKKO" its neighbour ending in 2. If a key were listed twice, the first row would win.
  for (const EnvKey& k : kKeys)
    if (std::strcmp(k.key, key) == 0) return &k;
  // This says only that the table has no such row. Whether the loaded environment file sets a key
  // is a separate question, answered by the result of env_int or env_string.
  return nullptr;
}

}  // namespace res
