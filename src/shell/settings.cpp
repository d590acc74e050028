// The settings store (see settings.h) on the platform's per-title settings
// file. Start-up reads every key in the engine's order and validates it
// against the title's environment, the crash guard keeps AbnormalTermination
// at "1" while the run lasts, and the normal end writes the real values back.
#include "shell/settings.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/env.h"
#include "data/savefolder.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "platform/settings_store.h"
#include "platform/textconv.h"
#include "services/messages.h"
#include "services/msgbox.h"
#include "services/shutdown.h"

namespace shell {

namespace {

// Keeps the values in effect as integers in S.values, while kTable gives each key its section and
// default. Reads go through read_int or an eval_ function that checks the value against the
// title's environment; settings_load and settings_report share these, so the report follows the
// same rules but stores nothing. settings_store_open comes first, as it sets the section used by
// keys that name none. crash_guard_check must run before settings_load, because it may store a
// UseDS that settings_load then reads and overwrites. From then until settings_save, the real
// DirectX and music choices live only in S.
constexpr const char* kDebugSection = "DEBUGMODE";
// The INI file of the debug section (GetPrivateProfileInt's file), in the config folder.
constexpr const char* kIniFile = "DIDIREVA.INI";
// Counts the terminating zero, so setting_get_string passes on at most 255 bytes of a stored text.
constexpr size_t kFetchBytes = 256;   // a string read fetches at most this much

// The rows must stand in the order of the Setting enum, because info() uses the enum value as the
// row index. A null section means the title's own section.
constexpr SettingInfo kTable[] = {
    {Setting::AbnormalTermination, "AbnormalTermination", nullptr, false, "0", nullptr,
     "1 while the title runs, 0 after a normal end: 1 at start-up means the last run did not end normally"},
    {Setting::ErrDetect, "ErrDetect", nullptr, true, "", nullptr,
     "set to 1 when a run that did not end normally was detected (not read)"},
    {Setting::WinShow, "WinShow", nullptr, true, "Normal", nullptr,
     "Normal: a window; Zoomed2: full screen; Fault: full screen with the position reset to 0, 0"},
    {Setting::WinPosX, "WinPosX", nullptr, false, "0", nullptr, "window position on the desktop, left"},
    {Setting::WinPosY, "WinPosY", nullptr, false, "0", nullptr, "window position on the desktop, top"},
    {Setting::UseDD, "UseDD", nullptr, false, "0", nullptr,
     "draw through DirectDraw (needs USE_DD; there is no DirectDraw here, so it is always off)"},
    {Setting::UseDS, "UseDS", nullptr, false, "1", nullptr,
     "sound through DirectSound, i.e. the mixer with every sound at once (needs USE_DS); off: one sound at a time"},
    {Setting::Music, "Music", nullptr, false, "2", nullptr,
     "music: 0 MIDI, 1-3 streamed loud/medium/soft, 4 none, 5 CD audio, 6-8 DirectMusic, 9 MIDI for the SC-88"},
    {Setting::Voice, "Voice", nullptr, false, "0", nullptr,
     "voices: 0 all, 1 none, 2 all but the hero, 3 women only, 4 women and the hero (needs VOICE)"},
    {Setting::Sound, "Sound", nullptr, false, "0", nullptr, "sound effects: 0 on, 1 off (needs SOUNDFX)"},
    {Setting::Font, "Font", nullptr, false, "0", "FONT",
     "message font: 0 gothic bold, 1 mincho bold, 2 terminal, 3 system, 4 gothic, 5 mincho"},
    {Setting::CAPS_MODE, "CAPS_MODE", nullptr, false, "0", nullptr,
     "Caps Lock: 0 skips read text (F5), 1 skips to the next choice (F9), 2 auto mode (F8), 3 nothing"},
    {Setting::FF_KEY, "FF_KEY", nullptr, false, "1", nullptr,
     "1: F5 skips read text and F9 skips to the next choice; 0: the other way round"},
    {Setting::EffectSpd, "EffectSpd", nullptr, false, "100", nullptr,
     "screen effect speed in percent (0: at once; more than 148 counts as 149)"},
    {Setting::AutoSpd, "AutoSpd", nullptr, false, "100", nullptr, "auto mode pace in percent of the normal pauses"},
    {Setting::MojiSpd, "MojiSpd", nullptr, false, "0", "MOJI_SPEED", "text speed (0: the whole text at once)"},
    {Setting::UseAntiAlias, "UseAntiAlias", nullptr, false, "0", "ANTI_USE", "smooth font edges"},
    {Setting::Controll, "Controll", nullptr, false, "1", nullptr,
     "input device: 1 keyboard and mouse only, 2 game controller 1, 3 game controller 2"},
    {Setting::VolControl, "VolControl", nullptr, false, "0", nullptr, "master volume control on"},
    {Setting::VolumeMaster, "VolumeMaster", nullptr, false, "1000", nullptr,
     "master volume 0-1000 (default: the master volume at start-up)"},
    {Setting::VolCtrlOnTalk, "VolCtrlOnTalk", nullptr, false, "0", nullptr,
     "music 8 dB softer while a voice plays"},
    {Setting::VolumeBGM, "VolumeBGM", nullptr, false, "-500", nullptr,
     "music volume in hundredths of a dB (with USEVOLUME)"},
    {Setting::VolumeCV, "VolumeCV", nullptr, false, "0", nullptr, "voice volume in hundredths of a dB (with USEVOLUME)"},
    {Setting::VolumeSE, "VolumeSE", nullptr, false, "0", nullptr,
     "sound effect volume in hundredths of a dB (with USEVOLUME)"},
    {Setting::CDPLAYDRIVE, "CDPLAYDRIVE", nullptr, false, "-1", nullptr,
     "CD drive of the CD audio, 0 = A: (-1: none; CD audio is read from track files)"},
    {Setting::CDROM, "CDROM", nullptr, true, "(null)", nullptr, "drive letter of the installation CD (an installer's)"},
    {Setting::InstModel, "InstModel", nullptr, false, "0", nullptr,
     "installation model: below 3, a title with CDDANEEDFULL offers no CD audio"},
    {Setting::SaveDir, "SaveDir", nullptr, true, "(null)", nullptr,
     "save folder, a path on this computer ((null): a folder per title in the user's data folder)"},
    {Setting::CaptureCount, "CaptureCount", nullptr, false, "1", nullptr, "number of the next screen capture file"},
    {Setting::DEBUG, "DEBUG", kDebugSection, false, "0", nullptr,
     "debug switch: script errors shown as boxes (when missing: DEBUG of [DEBUGMODE] in DIDIREVA.INI)"},
    {Setting::SWPCTRLSHIFT, "SWPCTRLSHIFT", kDebugSection, false, "0", nullptr,
     "Shift instead of Ctrl holds the skip (default: SWPCTRLSHIFT of [DEBUGMODE] in DIDIREVA.INI)"},
};
// This checks the number of rows, not their order: two swapped rows would still compile and
// exchange their settings.
static_assert(sizeof kTable / sizeof kTable[0] == size_t(Setting::Count), "one row per key");

constexpr size_t index_of(Setting s) { return size_t(s); }

struct State {
  bool opened = false;
  std::string config_dir;
  std::string section = "MORLIN_SEC";    // INISECTION (Shift-JIS)
  // Indexed by Setting. String keys have a slot as well, which stays 0 unless a setter writes to
  // it.
  int values[size_t(Setting::Count)] = {};
  bool loaded = false;                   // settings_load ran
  bool guarded = false;                  // crash_guard_check wrote "1"
  bool saved = false;                    // the normal end was recorded
  WindowState window;
  // The DirectDraw and DirectSound choices for the next start, which settings_save writes; what
  // this run uses is in values.
  int pending_dd = 0, pending_ds = 1;
  int debug = -1;                        // cached debug_mode, -1 = not read
  bool force_debug = false;

  // Gives setting_value an answer before settings_load has run, for example 100 for EffectSpd.
  // String rows are skipped, since their default text is not a number.
  State() {
    for (const SettingInfo& k : kTable)
      if (!k.is_string) values[size_t(k.id)] = decimal_literal(k.default_text);
  }
  // The table's defaults are plain decimal literals.
  static int decimal_literal(const char* t) { return int(std::strtol(t, nullptr, 10)); }
};
State S;

int decimal(const std::string& text) { return res::decimal_value(text.c_str()); }

// Null and empty both stand for the title's section, so callers by name can pass nullptr for an
// ordinary key.
std::string section_of(const char* section) {
  return section && *section ? std::string(section) : S.section;
}

// The stored text of a key (REG_SZ only: a DWORD or a missing key is none).
bool stored_text(const char* section, const char* key, std::string* text) {
  return plat::settings_get_string(section_of(section), key, text);
}
bool stored_text(const SettingInfo& k, std::string* text) { return stored_text(k.section, k.key, text); }

const SettingInfo& info(Setting s) { return kTable[index_of(s)]; }

// A key's default: the environment key that gives it, else the table's text.
int default_int(const SettingInfo& k) {
  // For a row with an environment key the default text is not consulted: a title that lacks the
  // key gets 0.
  return k.default_env ? res::env_int_default(k.default_env, 0) : decimal(k.default_text);
}

// A value read with its source.
struct Read {
  int value = 0;
  std::string text;        // for string keys
  std::string source;
  // Why the value differs from the one read; empty when nothing was corrected.
  std::string note;
};

// For fallbacks known only at run time, such as the master volume or a switch from the INI file.
// The stored text wins over the fallback whenever there is one.
Read read_int(Setting s, int fallback, const char* fallback_source) {
  const SettingInfo& k = info(s);
  Read r;
  std::string t;
  if (stored_text(k, &t)) {
    r.value = decimal(t);
    r.source = "settings file";
  } else {
    r.value = fallback;
    r.source = fallback_source;
  }
  return r;
}

Read read_int(Setting s) {
  const SettingInfo& k = info(s);
  int env = 0;
  // The value itself comes from default_int; this lookup only finds out whether the title has the
  // key, so that a missing one is reported as "default".
  const bool from_env = k.default_env && res::env_int(k.default_env, &env);
  return read_int(s, default_int(k), from_env ? "environment file" : "default");
}

// Use flush for what must already be in the file if the run crashes. The result of the write is
// dropped, so a failed write does not change the value in effect.
void put(Setting s, int value, bool flush) {
  const SettingInfo& k = info(s);
  const std::string text = std::to_string(value);
  if (flush) setting_put_flush(k.section, k.key, text.c_str(), nullptr);
  else setting_put(k.section, k.key, text.c_str(), nullptr);
}

// A value that already fits gets no note. After two corrections in a row the note tells of the
// second one only, with the value it had just before.
void corrected(Read* r, int value, const char* why) {
  if (r->value == value) return;
  r->note = "was " + std::to_string(r->value) + ": " + why;
  r->value = value;
}

// ---- Validation of each key against the environment, as start-up applies it ----

Read eval_voice() {
  Read r = read_int(Setting::Voice);
  int env = 0;
  res::env_int("VOICE", &env);
  // VOICE 0 or below forces 1, no voices. With VOICE 1 only 0 and 1 can remain, so a stored 3
  // becomes 0 with the note "was 3: ...". From VOICE 2 up the value is taken as read.
  if (env <= 0) corrected(&r, 1, "no voice setting offered (VOICE is 0)");
  else if (env == 1 && r.value != 1) corrected(&r, 0, "VOICE 1 offers only on and off");
  return r;
}

Read eval_sound() {
  Read r = read_int(Setting::Sound);
  // When the title offers no choice, effects are on: a stored 1 (off) goes back to 0.
  if (!res::env_int_default("SOUNDFX", 0)) corrected(&r, 0, "no effect setting offered (SOUNDFX is 0)");
  return r;
}

Read eval_caps_mode() {
  Read r = read_int(Setting::CAPS_MODE);
  // DISABLE_CAPS is tested first and outranks the rest. Otherwise a mode is changed only when its
  // own function is disabled, for example a stored 2 under DISABLE_F8 becomes 3, and at most one
  // of these rules applies.
  if (res::env_int_default("DISABLE_CAPS", 0)) corrected(&r, 3, "DISABLE_CAPS");
  else if (r.value == 0 && res::env_int_default("DISABLE_F5", 0)) corrected(&r, 1, "DISABLE_F5");
  else if (r.value == 1 && res::env_int_default("DISABLE_F9", 0)) corrected(&r, 3, "DISABLE_F9");
  else if (r.value == 2 && res::env_int_default("DISABLE_F8", 0)) corrected(&r, 3, "DISABLE_F8");
  return r;
}

Read eval_ff_key() {
  Read r = read_int(Setting::FF_KEY);
  // Each switch forces a fixed value whatever is stored. DISABLE_F9 is tested first, so with both
  // set the result is 0.
  if (res::env_int_default("DISABLE_F9", 0)) corrected(&r, 0, "DISABLE_F9");
  else if (res::env_int_default("DISABLE_F5", 0)) corrected(&r, 1, "DISABLE_F5");
  return r;
}

// check_devices: whether a missing game controller turns 2 and 3 into 1
// (start-up); --settings does not know the controllers of the next run.
// A first run (nothing stored) with a game controller connected plays with
// it: without the menu bar there is no other way for a player to choose it.
Read eval_controll(bool check_devices) {
  Read r = read_int(Setting::Controll);
  // The source has to be "default": a player who stored 1 keeps keyboard and mouse even with a
  // controller connected. settings_load stores the outcome, so later starts find a stored value
  // and skip this step.
  if (check_devices && r.source == "default" && r.value == 1 && plat::joystick_count() > 0)
    corrected(&r, 2, "a game controller is connected");
  // Value 2 needs one controller and 3 needs two, hence the comparison with r.value - 1. With a
  // single controller connected, a stored 3 goes back to 1, not to 2.
  if (r.value > 3 || r.value < 0) corrected(&r, 1, "not an input device");
  else if (check_devices && r.value >= 2 && plat::joystick_count() < r.value - 1)
    corrected(&r, 1, "that game controller is not connected");
  return r;
}

Read eval_use_dd() {
  Read r = read_int(Setting::UseDD);
  corrected(&r, 0, "there is no DirectDraw here");
  return r;
}

Read eval_use_ds() {
  Read r = read_int(Setting::UseDS);
  if (!res::env_int_default("USE_DS", 0)) corrected(&r, 0, "the title does not offer DirectSound (USE_DS is 0)");
  return r;
}

// CDPLAYDRIVE -1 asks for the installation CD's drive, else the first CD-ROM
// drive: there are no drives here (CD audio comes from track files), so -1 stays.
Read eval_cd_drive() { return read_int(Setting::CDPLAYDRIVE); }

Read eval_debug() {
  Read r;
  // The first source that has a value decides: the command line, then the settings file, then the
  // INI file, then 0.
  if (S.force_debug) {
    r.value = 1;
    r.source = "command line (--debug)";
    return r;
  }
  std::string t;
  if (stored_text(info(Setting::DEBUG), &t)) {
    r.value = decimal(t);
    r.source = "settings file";
    return r;
  }
  // INT_MIN marks a missing key, so an explicit 0 in the INI file is told apart from no entry and
  // is reported with the INI file as its source.
  r.value = plat::ini_file_get_int(S.config_dir, kIniFile, kDebugSection, "DEBUG", INT_MIN);
  r.source = "INI file " + std::string(kIniFile);
  if (r.value == INT_MIN) {
    r.value = 0;
    r.source = "default";
  }
  return r;
}

Read eval_swap_ctrl_shift() {
  // The INI value serves as the fallback only; a SWPCTRLSHIFT in the settings file wins over it.
  const int ini = plat::ini_file_get_int(S.config_dir, kIniFile, kDebugSection, "SWPCTRLSHIFT", INT_MIN);
  return read_int(Setting::SWPCTRLSHIFT, ini == INT_MIN ? 0 : ini,
                  ini == INT_MIN ? "default" : "INI file DIDIREVA.INI");
}

// WinShow as the show state: "Fault" -1, "Zoomed2" 1, anything else 0.
int show_state(const std::string& text) { return text == "Fault" ? -1 : text == "Zoomed2" ? 1 : 0; }

// The stored position pulled onto the desktop (of desk_w x desk_h at 0, 0) so
// that enough of a window of w x h stays visible to grab.
// (In 64 bits: the screen size comes from the title's environment file.)
void clamp_position(int* x, int* y, int w, int h, int desk_w, int desk_h) {
  // For a 640 x 480 window on a 1920 x 1080 desktop the limits are -512 and 1792 across, -4 and
  // 920 down. At least 128 pixels of the width and 160 of the height stay in view, and a stored x
  // of 5000 becomes 1792.
  const int64_t left = -int64_t(w) * 4 / 5, right = int64_t(desk_w) - w / 5, top = -4,
                bottom = int64_t(desk_h) - h / 3;
  int64_t px = *x, py = *y;
  if (px < left) px = left;
  if (px >= right) px = right;
  if (py < top) py = top;
  if (py >= bottom) py = bottom;
  *x = int(std::clamp<int64_t>(px, INT_MIN, INT_MAX));
  *y = int(std::clamp<int64_t>(py, INT_MIN, INT_MAX));
}

void window_size(int* w, int* h) {
  *w = res::env_int_default("SCREEN_WIDTH", 640);
  *h = res::env_int_default("SCREEN_HEIGHT", 480);
}

void at_exit() { record_normal_termination(); }

std::string utf8(const std::string& sjis) { return plat::sjis_to_utf8(sjis); }

}  // namespace

const SettingInfo& setting_info(Setting s) { return info(s); }

const SettingInfo* setting_table(size_t* count) {
  *count = sizeof kTable / sizeof kTable[0];
  return kTable;
}

// ---- By name ------------------------------------------------------------------------------

int setting_get_int(const char* section, const char* key, int default_value, const char*) {
  std::string t;
  // No validation and no table default applies here: a null key or one without stored text gives
  // the caller's default.
  if (!key || !stored_text(section, key, &t)) return default_value;
  return decimal(t);
}

int setting_get_string(const char* section, const char* key, const char* default_value, char* buffer, size_t size,
                       const char*) {
  std::string t;
  // The buffer is filled either way; the result tells the cases apart, 0 for stored text and -1
  // for the default. Only stored text is cut to the fetch limit.
  const bool found = key && stored_text(section, key, &t);
  if (!found) t = default_value ? default_value : "";
  if (found && t.size() > kFetchBytes - 1) t.resize(kFetchBytes - 1);
  // One byte is kept for the terminator, so "Normal" read into 4 bytes gives "Nor". With size 0
  // the buffer is not touched.
  if (size) {
    const size_t n = t.size() < size - 1 ? t.size() : size - 1;
    std::memcpy(buffer, t.data(), n);
    buffer[n] = 0;
  }
  return found ? 0 : -1;
}

int setting_put(const char* section, const char* key, const char* text, const char*) {
  if (!key) return -1;
  // A null text is stored as an empty one. The result is 0 when the platform took the value and -1
  // when it did not or the key is null.
  return plat::settings_put_string(section_of(section), key, text ? text : "", false) ? 0 : -1;
}

int setting_put_flush(const char* section, const char* key, const char* text, const char*) {
  if (!key) return -1;
  return plat::settings_put_string(section_of(section), key, text ? text : "", true) ? 0 : -1;
}

// ---- Start-up ------------------------------------------------------------------------------

void settings_store_open(const std::string& config_dir) {
  char file[256], section[256];
  res::env_string_default("INIFILE", file, sizeof file, "DIDIREVA.INI");
  res::env_string_default("INISECTION", section, sizeof section, "MORLIN_SEC");
  plat::settings_store_open(config_dir, file, section);
  S.opened = true;
  S.config_dir = config_dir;
  S.section = section;
  // The save folder is a host path: read as UTF-8.
  std::string dir;
  res::save_folder_setting(plat::settings_get_string(S.section, "SaveDir", &dir, true) ? dir : "(null)");
  MORLIN_LOG(plat::LOG_SHELL, "settings file %s", plat::settings_store_path().c_str());
}

void settings_load_window_position() {
  std::string show;
  if (!stored_text(info(Setting::WinShow), &show)) show = "Normal";
  WindowState& w = S.window;
  w.show = show_state(show);
  // The stored mode has been read above, so it can be replaced now. A run that crashes in full
  // screen then starts in a window next time; settings_save puts the real mode back.
  setting_put_flush(nullptr, "WinShow", "Normal", nullptr);
  w.x = read_int(Setting::WinPosX).value;
  w.y = read_int(Setting::WinPosY).value;
  int ww, wh, dw = 0, dh = 0;
  window_size(&ww, &wh);
  plat::desktop_info(&dw, &dh, nullptr);
  clamp_position(&w.x, &w.y, ww, wh, dw, dh);
  // Done after the clamping so that the reset has the last word. -1 counts as full screen below,
  // just as 1 does.
  if (w.show == -1) w.x = w.y = 0;
  w.fullscreen = w.show != 0;
  S.values[index_of(Setting::WinPosX)] = w.x;
  S.values[index_of(Setting::WinPosY)] = w.y;
}

const WindowState& settings_window_state() { return S.window; }

void crash_guard_check() {
  // A run of this title that is running now (a headless run beside this one)
  // keeps "1" too: only a "1" that no running run holds is a crash.
  const bool alone = plat::settings_store_hold();
  if (setting_get_int(nullptr, "AbnormalTermination", 0, nullptr) != 0) {
    if (!alone) {
      MORLIN_LOG(plat::LOG_SHELL, "another run uses these settings now: its AbnormalTermination is not a crash");
    } else {
      // Stored before the question is asked, so it does not depend on the answer.
      setting_put_flush(nullptr, "ErrDetect", "1", nullptr);
      // After a crash the file holds the UseDS 0 that settings_load wrote for the length of that
      // run. Yes sets it to 1 again, in time for settings_load to read it; after No it stays 0.
      if (svc::MsgBoxYesNo(svc::msg(svc::Msg::crash_guard_question), svc::msg(svc::Msg::crash_guard_caption))) {
        // DirectDraw is never there to turn back on; DirectSound (the mixer) always is.
        setting_put_flush(nullptr, "UseDS", "1", nullptr);
      }
    }
  }
  // Must follow the check above, which would otherwise find this run's own mark and take every
  // start for a crash.
  setting_put_flush(nullptr, "AbnormalTermination", "1", nullptr);
  // Allows settings_save to write the "0". A run that never came through here leaves the mark in
  // the file as it is.
  S.guarded = true;
}

void settings_load(int master_volume) {
  int* v = S.values;
  v[index_of(Setting::VolControl)] = read_int(Setting::VolControl).value;
  // With nothing stored, the run starts at the volume the caller measured, not at the table's
  // 1000.
  v[index_of(Setting::VolumeMaster)] = read_int(Setting::VolumeMaster, master_volume, "default").value;
  v[index_of(Setting::SWPCTRLSHIFT)] = eval_swap_ctrl_shift().value;
  v[index_of(Setting::Font)] = read_int(Setting::Font).value;
  // Validated against what the title offers, and stored so.
  const struct { Setting s; Read (*eval)(); } validated[] = {
      {Setting::Voice, eval_voice}, {Setting::Sound, eval_sound},
      {Setting::CAPS_MODE, eval_caps_mode}, {Setting::FF_KEY, eval_ff_key}};
  // The corrected value replaces the player's own in the file. A Voice of 3 under VOICE 1 is
  // stored as 0 and stays 0 even if the title later offers more.
  for (const auto& e : validated) {
    v[index_of(e.s)] = e.eval().value;
    put(e.s, v[index_of(e.s)], false);
  }
  v[index_of(Setting::EffectSpd)] = read_int(Setting::EffectSpd).value;
  put(Setting::EffectSpd, v[index_of(Setting::EffectSpd)], false);
  for (Setting s : {Setting::AutoSpd, Setting::MojiSpd, Setting::UseAntiAlias}) v[index_of(s)] = read_int(s).value;
  v[index_of(Setting::Controll)] = eval_controll(true).value;
  put(Setting::Controll, v[index_of(Setting::Controll)], false);
  // DirectX and the music device are stored as "off" and "2" while the run
  // lasts, so that a crash leaves them safe; the normal end writes the real ones.
  v[index_of(Setting::UseDD)] = eval_use_dd().value;
  put(Setting::UseDD, 0, true);
  S.pending_dd = v[index_of(Setting::UseDD)];
  v[index_of(Setting::UseDS)] = eval_use_ds().value;
  put(Setting::UseDS, 0, true);
  // The pending choice starts equal to the one in effect, so settings_save writes back the same
  // value when the player changes nothing.
  S.pending_ds = v[index_of(Setting::UseDS)];
  v[index_of(Setting::Music)] = read_int(Setting::Music).value;
  // The value has to be read before this line overwrites it; settings_save later restores it from
  // S.values.
  put(Setting::Music, 2, true);
  v[index_of(Setting::CDPLAYDRIVE)] = eval_cd_drive().value;
  put(Setting::CDPLAYDRIVE, v[index_of(Setting::CDPLAYDRIVE)], false);
  for (Setting s : {Setting::VolCtrlOnTalk, Setting::VolumeBGM, Setting::VolumeCV, Setting::VolumeSE,
                    Setting::InstModel, Setting::CaptureCount})
    v[index_of(s)] = read_int(s).value;
  // The position as the window has it now.
  int x, y;
  // Without a window, S.window keeps the position that settings_load_window_position worked out.
  if (plat::window_exists() && plat::window_position(&x, &y)) {
    S.window.x = x;
    S.window.y = y;
  }
  S.loaded = true;
  // The normal end of every run through the engine's exit, whatever its code.
  svc::AddSystemEnd(at_exit);
}

// ---- Values in effect ------------------------------------------------------------------------

int setting_value(Setting s) { return S.values[index_of(s)]; }

// Changes the value in effect and stores it at once, without a flush. For a string key only the
// slot in memory changes, since a number must not replace its text.
void setting_set(Setting s, int value) {
  // 0 is not one of the input devices, so it is taken as keyboard and mouse.
  if (s == Setting::Controll && value == 0) value = 1;
  S.values[index_of(s)] = value;
  const SettingInfo& k = info(s);
  if (!k.is_string) put(s, value, false);
}

// Nothing is written here. Music is a special case: settings_save stores its value in effect, so a
// change made this way still reaches the file at the normal end.
void setting_set_in_effect(Setting s, int value) { S.values[index_of(s)] = value; }

void set_pending_dd(int on) {
  S.pending_dd = on ? 1 : 0;
  // The choice is for the next start, so the player is told only when it differs from what this
  // run uses; setting it back again shows no box.
  if (S.pending_dd != S.values[index_of(Setting::UseDD)]) svc::MsgBoxInfo(svc::msg(svc::Msg::directdraw_next_start));
}

void set_pending_ds(int on) {
  S.pending_ds = on ? 1 : 0;
  if (S.pending_ds != S.values[index_of(Setting::UseDS)]) svc::MsgBoxInfo(svc::msg(svc::Msg::directsound_next_start));
}

int pending_dd() { return S.pending_dd; }
int pending_ds() { return S.pending_ds; }
int moji_speed() { return S.values[index_of(Setting::MojiSpd)]; }

int debug_mode() {
  // Tested before the cache and never stored in it, so turning the force off brings back the value
  // from the files.
  if (S.force_debug) return 1;
  // Read once and then kept: a later change of the stored DEBUG key has no effect on this run.
  if (S.debug < 0) S.debug = eval_debug().value;
  return S.debug;
}

void settings_force_debug(bool on) { S.force_debug = on; }

// ---- The end of a run -----------------------------------------------------------------------------

void settings_save() {
  // The last run still using these settings writes the "0"; before it, no
  // other run may start and take the "1" for a crash.
  if (S.guarded && plat::settings_store_exclusive(true)) {
    setting_put(nullptr, "AbnormalTermination", "0", nullptr);
    plat::settings_store_exclusive(false);
  }
  if (!S.loaded) return;   // nothing was read: nothing to write back
  // These three replace the values that settings_load stored for the length of the run.
  put(Setting::UseDD, S.pending_dd, false);
  put(Setting::UseDS, S.pending_ds, false);
  put(Setting::Music, S.values[index_of(Setting::Music)], false);
  int x = S.window.x, y = S.window.y;
  bool fullscreen = S.window.fullscreen;
  if (plat::window_exists()) {
    fullscreen = plat::window_fullscreen();
    // In full screen the position is not asked for, so the last windowed one is kept and written.
    // Without a window at all, both mode and position come from S.window.
    if (!fullscreen && plat::window_position(&x, &y)) {
      S.window.x = x;
      S.window.y = y;
    }
  }
  setting_put(nullptr, "WinShow", fullscreen ? "Zoomed2" : "Normal", nullptr);
  put(Setting::WinPosX, S.window.x, false);
  put(Setting::WinPosY, S.window.y, false);
}

void record_normal_termination() {
  // The flag is set before saving, so a further call does nothing, and changes made after the
  // first one are not written by it.
  if (S.saved) return;
  S.saved = true;
  settings_save();
}

// ---- morlin --settings -----------------------------------------------------------------------------

std::vector<SettingReport> settings_report(const std::string& save_dir_option) {
  std::vector<SettingReport> out;
  // Each row is evaluated afresh from the files and not taken from S.values, so the report does
  // not need settings_load to have run.
  for (const SettingInfo& k : kTable) {
    Read r;
    switch (k.id) {
      case Setting::Voice: r = eval_voice(); break;
      case Setting::Sound: r = eval_sound(); break;
      case Setting::CAPS_MODE: r = eval_caps_mode(); break;
      case Setting::FF_KEY: r = eval_ff_key(); break;
      case Setting::Controll: r = eval_controll(false); break;
      case Setting::UseDD: r = eval_use_dd(); break;
      case Setting::UseDS: r = eval_use_ds(); break;
      case Setting::CDPLAYDRIVE: r = eval_cd_drive(); break;
      case Setting::DEBUG: r = eval_debug(); break;
      case Setting::SWPCTRLSHIFT: r = eval_swap_ctrl_shift(); break;
      default:
        if (k.is_string) {
          r.source = stored_text(k, &r.text) ? "settings file" : "default";
          if (r.source == "default") r.text = k.default_text;
          r.text = k.id == Setting::SaveDir ? r.text : utf8(r.text);
        } else {
          r = read_int(k.id);
        }
        break;
    }
    SettingReport rep;
    rep.info = &k;
    rep.value = k.is_string ? r.text : std::to_string(r.value);
    rep.source = r.source;
    rep.note = r.note;
    // Both coordinates are worked out for either row, because clamp_position and the "Fault" reset
    // act on the pair. A stored x of 2000 for a 640 wide window on a 1920 wide desktop is reported
    // as 1792 with the note "was 2000: kept on the desktop".
    if (k.id == Setting::WinPosX || k.id == Setting::WinPosY) {
      int x = read_int(Setting::WinPosX).value, y = read_int(Setting::WinPosY).value;
      std::string show;
      if (!stored_text(info(Setting::WinShow), &show)) show = "Normal";
      int ww, wh, dw = 0, dh = 0;
      window_size(&ww, &wh);
      plat::desktop_info(&dw, &dh, nullptr);
      const int sx = x, sy = y;
      clamp_position(&x, &y, ww, wh, dw, dh);
      if (show_state(show) == -1) x = y = 0;
      const int got = k.id == Setting::WinPosX ? x : y, had = k.id == Setting::WinPosX ? sx : sy;
      if (got != had) rep.note = "was " + std::to_string(had) + ": kept on the desktop";
      rep.value = std::to_string(got);
    }
    if (k.id == Setting::SaveDir) {
      if (!save_dir_option.empty()) {
        rep.note = "the settings say " + rep.value;
        rep.value = save_dir_option;
        rep.source = "command line (--save-dir)";
      }
      std::string folder = res::save_folder();
      // The trailing slash is dropped so that it alone does not count as a difference; a lone "/"
      // is kept. The folder is then noted whenever it is not the value itself, as with "(null)".
      if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      if (rep.value != folder) rep.note += std::string(rep.note.empty() ? "" : "; ") + "the folder: " + folder;
    }
    // The device number is one above the controller's: a value of 3 is reported as game controller
    // 2.
    if (k.id == Setting::Controll && r.value >= 2)
      rep.note = "used when game controller " + std::to_string(r.value - 1) + " is connected";
    out.push_back(std::move(rep));
  }
  return out;
}

// Also forgets the config folder, the title's section and the forced debug switch, so
// settings_store_open has to run again before keys are read from the title's section. Nothing in
// the settings file changes.
void settings_reset() { S = State(); }

}  // namespace shell
