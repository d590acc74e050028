// Background music (see music.h).
#include "audio/music.h"

#include <cstring>
#include <string>

#include "audio/cd_tracks.h"
#include "audio/midi_synth.h"
#include "audio/script_args.h"
#include "audio/sound.h"
#include "audio/sound_settings.h"
#include "audio/stream.h"
#include "audio/upcalls.h"
#include "audio/voice.h"
#include "core/bind.h"
#include "core/gamestate.h"
#include "data/datafile.h"
#include "data/env.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/textconv.h"
#include "platform/platform.h"
#include "services/messages.h"
#include "services/msgbox.h"
#include "shell/settings.h"

namespace audio {

namespace {

// Size of the fixed name buffers, so a BGM name holds at most 100 bytes plus its terminating zero.
// bgm_stop copies the whole of one such buffer into another, which relies on both having this
// size.
constexpr int kNameSize = 101;
constexpr int kTableSize = 64;
constexpr int kFallbackSize = 12;
constexpr int kTrackLengths = 64;
constexpr int32_t kListEnd = -9999;

// The CD track playing, as the worker of the original keeps it.
struct CdState {
  bool playing = false;
  bool loop = false;
  int track = 0;
  uint32_t start = 0;         // ticks at the play
  int32_t duration_ms = 0;    // from the alternate length table; 0: the track file's own end
};

// What should play is kept apart from what can play it. The play functions record the name in
// current and set playing even while disabled is set, and music_set_device later starts that name
// on the new device. With fallback set, the device in use is chosen rather than device, so code
// that acts on the sounding music must ask effective_device.
struct State {
  int device = 0;             // 0-3
  bool disabled = false;
  bool playing = false;       // a BGM is current (also while disabled)
  char current[kNameSize] = "";
  char stopped[kNameSize] = "";
  bool fallback = false;
  int32_t list[kFallbackSize] = {};
  int list_count = 0;
  int chosen = -1;            // the device the fallback chose: 0-3, 99, -1
  int volume = 0;             // hundredths of a dB
  bool duck = false;          // VolCtrlOnTalk
  NamePair table[kTableSize] = {};
  int table_count = 0;
  bool table_defined = false;
  int music_dir = -1;         // a MUSIC folder beside the title: -1 not looked yet
  int applied = -1;           // the music setting applied
  // CD audio.
  int drive = -1;
  int track_offset = 0;
  int check_track = 0, expect_s = 0, alternate_s = 0;
  int32_t alt_lengths[kTrackLengths] = {};
  int alt_count = 0;
  bool alternate_disc = false;   // identified as the alternate pressing
  bool alt_in_use = false;       // its length table applies
  bool identified_once = false;
  bool cd_failure_reported = false;
  bool first_cd_play = true;
  CdState cd;
  // MIDI: -1 not tried, 0 usable, -2 no synthesizer for the run.
  int midi_state = -1;
  bool midi_device = false;
  char soundfont[260] = "";
  // Capture mode: the BGM is a sound slot.
  SoundSlot* capture_bgm = nullptr;
};

State S;

uint32_t abs_diff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

int env_flag(const char* key) { return res::env_int_default(key, 0); }

// ---- The BGM table ----

// The table key of a name: the text after its last ':', without extension.
std::string table_key(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return name_without_extension(colon ? colon + 1 : name);
}

}  // namespace

// Gives a 1-based position, because 0 means the name is not listed or no table has been defined.
// music_cd_track adds this number to the track offset, so the order of the table entries also
// decides the CD tracks.
int bgm_table_index(const char* name) {
  if (!S.table_defined) return 0;
  const std::string key = table_key(name);
  for (int i = 0; i < S.table_count && S.table[i].value != kListEnd; ++i)
    if (!plat::sjis_icompare(S.table[i].name, key.c_str())) return i + 1;
  return 0;
}

// A name missing from the table loops; only a listed name with the value 0 plays once.
bool bgm_table_loop(const char* name) {
  int i = bgm_table_index(name);
  return i ? S.table[i - 1].value != 0 : true;
}

namespace {

// ---- Devices ----

bool music_dir_present() {
  if (S.music_dir < 0) S.music_dir = plat::is_dir(plat::resolve_path("", "MUSIC")) ? 1 : 0;
  return S.music_dir == 1;
}

// Fails only when there is no synthesizer (the original: when the MIDI
// worker is not running); a missing file plays nothing, as the worker's
// failed open does.
bool midi_play_name(const char* name, bool loop) {
  if (S.midi_state == -2) return false;
  if (!midi_available() && !midi_init(S.soundfont)) {
    S.midi_state = -2;
    return false;
  }
  S.midi_state = 0;
  std::string path = music_dir_present() ? "MUSIC\\" : "";
  // bgm_play strips the extension from a name it is given, while bgm_play_fallback keeps it, so
  // both forms arrive here. With setting 9 applied and a MUSIC folder present, "town" becomes
  // "MUSIC\towns.mid"; a name that came with an extension gets no "s".
  if (name_extension_at(name) != std::string::npos) path += name_with_extension(name, "mid");
  else path += std::string(name) + (S.applied == 9 ? "s" : "") + ".mid";
  if (midi_play_file(path.c_str(), loop)) MORLIN_LOG(plat::LOG_AUDIO, "BGM %s: MIDI %s%s", name, path.c_str(), loop ? ", looping" : "");
  else MORLIN_LOG(plat::LOG_AUDIO, "BGM %s: %s not played", name, path.c_str());
  return true;
}

void cd_command_play(int track, bool loop) {
  S.cd = CdState{};
  // Tracks count from 1 and the table from 0, in seconds: track 3 with alt_lengths[2] = 180 gets
  // 180000 ms. A track outside the table keeps duration 0, which leaves the end or the loop to the
  // track file.
  if (S.alt_in_use && track >= 1 && track <= S.alt_count) S.cd.duration_ms = S.alt_lengths[track - 1] * 1000;
  S.cd.playing = true;
  S.cd.loop = loop;
  S.cd.track = track;
  S.cd.start = plat::ticks_ms();
  // With a length from the table the loop check restarts the track; else
  // the track file loops by itself, seamlessly.
  if (!cd_play(track, loop && S.cd.duration_ms == 0))
    MORLIN_LOG(plat::LOG_AUDIO, "CD track %d: no track file, skipped", track);
}

void cd_command_stop() {
  S.cd.playing = false;
  cd_stop();
}

}  // namespace

// Compares the length of check_track in whole seconds, so 245999 ms counts as 245. A check track
// of 0 or a length that cannot be read passes as right; only a readable length matching neither
// expected value fails. The CD is stopped first, so a caller must start its track after this call.
bool cd_identify_right() {
  if (!S.check_track) return true;
  cd_command_stop();
  int32_t ms = cd_track_length_ms(S.check_track);
  if (ms < 0) return true;
  int seconds = ms / 1000;
  if (seconds == S.expect_s) return true;
  if (seconds != S.alternate_s) return false;
  S.alternate_disc = true;
  // The length table may arrive before or after the disc is identified. Here the table came first;
  // op_cd_track_lengths handles the other order by testing alternate_disc.
  if (S.alt_count) S.alt_in_use = true;
  return true;
}

namespace {

// The original refuses CD audio when its archive is read-only (the title
// runs from the CD, whose drive cannot play music then); track files have
// no such limit, so that test is not made.
bool cd_play_name(const char* name, bool loop) {
  // The media test is repeated at each attempt until one succeeds, then skipped until music_reset.
  // After that this returns true even when the track has no file, since cd_command_play only logs
  // that.
  if (S.first_cd_play) {
    if (!cd_media_present()) return false;
    S.first_cd_play = false;
  }
  cd_command_play(music_cd_track(name), loop);
  return true;
}

bool stream_play_name(const char* name, bool loop) {
  const std::string ogg = name_with_extension(name, "ogg");
  const std::string file = res::data_file_exists(ogg.c_str()) ? ogg : name_with_extension(name, "wav");
  if (!sound_capture_mode()) {
    // stream_start reports success as 0. The false returned here is what makes fallback_walk turn
    // to se_play_music; in capture mode the function returns true even if no slot could be loaded.
    if (stream_start(file.c_str(), loop) != 0) return false;
    stream_set_volume(S.volume);
    return true;
  }
  if (S.capture_bgm) {
    sound_stop(S.capture_bgm);
    sound_free(S.capture_bgm);
  }
  S.capture_bgm = sound_load_uninterruptible(name);
  if (S.capture_bgm) (loop ? sound_play_loop : sound_play)(S.capture_bgm);
  return true;
}

// During a fallback this is -1 until the walk has chosen something, so stopping or setting the
// volume then touches no device.
int effective_device() { return S.fallback ? S.chosen : S.device; }

// Must run before device, fallback or chosen is changed, because those fields tell it which player
// is sounding. It leaves playing and current alone, so music_set_device can start the same music
// again elsewhere.
void music_stop_device() {
  switch (effective_device()) {
    case 0: midi_stop(); break;
    case 1: cd_command_stop(); break;
    case 2: stream_stop(); break;
    case 99: se_stop(); break;
    default: break;
  }
  if (S.capture_bgm) {
    sound_stop(S.capture_bgm);
    sound_free(S.capture_bgm);
    S.capture_bgm = nullptr;
  }
  S.chosen = -1;
}

void music_play_current() {
  S.fallback = false;
  if (S.disabled) return;
  const bool loop = bgm_table_loop(S.current);
  switch (S.device) {
    case 0: midi_play_name(S.current, loop); break;
    case 1:
      // The disc check runs once until music_reset, and a wrong disc only brings up the message:
      // the track is still tried afterwards. A failure to play is likewise reported a single time.
      if (!S.identified_once) {
        S.identified_once = true;
        if (!cd_identify_right()) svc::MsgBoxError(svc::msg(svc::Msg::cd_wrong_disc));
      }
      if (!cd_play_name(S.current, loop) && !S.cd_failure_reported) {
        S.cd_failure_reported = true;
        svc::MsgBoxError(svc::msg(svc::Msg::cd_play_failed));
      }
      break;
    case 2: stream_play_name(S.current, loop); break;
    default: break;   // DirectMusic: nothing plays
  }
}

// The fallback list walked from its start.
void fallback_walk() {
  S.chosen = -1;
  if (S.disabled) return;
  const bool loop = bgm_table_loop(S.current);
  for (int i = 0; i < S.list_count; ++i) {
    const int32_t d = S.list[i];
    if (d < 0) return;
    switch (d) {
      case 0:
        if (midi_play_name(S.current, loop)) {
          S.chosen = 0;
          return;
        }
        break;
      case 1:
        if (cd_identify_right() && cd_media_present() && cd_play_name(S.current, loop)) {
          S.chosen = 1;
          return;
        }
        break;
      case 3: S.chosen = 3; return;
      case 2:
        if (stream_play_name(S.current, loop)) {
          S.chosen = 2;
        } else {
          se_play_music(name_with_extension(S.current, "WAV").c_str(), loop);
          S.chosen = 99;
        }
        return;
      default: break;
    }
  }
}

// ---- Opcodes ----

bool save_locked() { return upcalls().save_locked(); }

void set_state_music_name(uint8_t* block, const char* name) {
  namespace gs = core::gs;
  std::memset(block + gs::kMusicName, 0, gs::kMusicNameSize);
  name_copy(reinterpret_cast<char*>(block + gs::kMusicName), gs::kMusicNameSize, name);
}

// The name goes into the live state, while the snapshot's name is emptied unless saving is locked.
void op_bgm_play(const char* name) {
  bgm_play(name);
  set_state_music_name(core::gs::live(), name);
  if (!save_locked()) set_state_music_name(core::gs::snapshot(), "");
}

void op_bgm_stop() {
  bgm_stop();
  set_state_music_name(core::gs::live(), "");
  set_state_music_name(core::gs::snapshot(), "");
}

void op_bgm_nop() {}

void op_bgm_table() {
  S.table_count = fetch_pair_list(S.table, kTableSize, kListEnd);
  S.table_defined = true;
}

// Unlike op_bgm_play, this clears the name in the live state too, so music started through a list
// leaves no name there.
void op_bgm_play_fallback() {
  char name[kNameSize];
  core::fetch_string(name, sizeof name);
  int32_t list[kFallbackSize];
  int n = fetch_int_list(list, kFallbackSize, kFallbackSize, kListEnd);
  bgm_play_fallback(name, list, n);
  set_state_music_name(core::gs::live(), "");
  if (!save_locked()) set_state_music_name(core::gs::snapshot(), "");
}

void op_cd_track_offset(int offset) { S.track_offset = offset; }

void op_cd_identify2(int track, int seconds, int alternate) {
  S.check_track = track;
  S.expect_s = seconds;
  S.alternate_s = alternate;
}

void op_cd_identify(int track, int seconds) { op_cd_identify2(track, seconds, 0); }

void op_cd_track_lengths() {
  S.alt_count = fetch_int_list(S.alt_lengths, kTrackLengths - 1, 1 << 30, kListEnd);
  if (S.alternate_disc && S.alt_count) S.alt_in_use = true;
}

int32_t bi_music_device() { return S.device; }

}  // namespace

// ---- Playing ----

void bgm_play(const char* name) {
  if (!std::strcmp(name, "-")) {
    bgm_stop();
    return;
  }
  std::string n;
  if (!std::strcmp(name, "*")) {
    if (!S.stopped[0]) return;
    n = S.stopped;
  } else {
    n = name_without_extension(name);
  }
  // Asking for the current music again, in any letter case, lets it run on instead of restarting
  // it. bgm_stop empties current, so "*" after a stop gets past this test.
  if (!plat::sjis_icompare(n.c_str(), S.current)) return;
  // music_play_current clears fallback, after which effective_device would name the user's device;
  // the player chosen from the list has to be stopped while it is still known.
  if (S.fallback) bgm_stop();
  name_copy(S.current, sizeof S.current, n.c_str());
  S.playing = true;
  music_play_current();
}

void bgm_play_fallback(const char* name, const int32_t* devices, int count) {
  if (!std::strcmp(name, "-")) {
    bgm_stop();
    return;
  }
  std::string n = name;
  if (n == "*") {
    if (!S.stopped[0]) return;
    n = S.stopped;
  }
  if (!plat::sjis_icompare(n.c_str(), S.current)) return;
  // Whatever played stops first, also on the user's device: the list may
  // choose another device, and two musics must not play at once.
  if (S.fallback) bgm_stop();
  else if (S.playing && !S.disabled) music_stop_device();
  name_copy(S.current, sizeof S.current, n.c_str());
  S.playing = true;
  S.fallback = true;
  S.list_count = std::min(count, kFallbackSize);
  std::memcpy(S.list, devices, sizeof(int32_t) * size_t(S.list_count));
  fallback_walk();
}

void bgm_stop() {
  // The test keeps a second stop from overwriting the remembered name with an empty one, so "*"
  // still finds the last music stopped.
  if (S.current[0]) std::memcpy(S.stopped, S.current, sizeof S.stopped);
  S.current[0] = 0;
  if (!S.disabled) music_stop_device();
  S.playing = false;
}

bool bgm_playing() { return S.playing; }
const char* bgm_current_name() { return S.current; }

// ---- Devices and settings ----

void music_disable() {
  if (S.disabled) return;
  if (S.playing) music_stop_device();
  S.device = 0;
  S.disabled = true;
}

void music_set_device(int type) {
  if (!S.disabled && S.playing) music_stop_device();
  S.device = type;
  S.disabled = false;
  if (!S.playing) return;
  if (S.fallback) fallback_walk();
  else music_play_current();
}

int music_device_type() { return S.device; }

// Settings outside 0 to 9 are ignored, and so is the one already applied, except 5, which starts
// the CD music afresh. applied is set before the device is switched because midi_play_name reads
// it to pick the file names of setting 9.
void music_apply_setting(int setting) {
  if (setting < 0 || setting > 9) return;
  if (setting == S.applied && setting != 5) return;
  S.applied = setting;
  shell::setting_set_in_effect(shell::Setting::Music, setting);   // what the normal end writes
  music_disable();
  const bool own_volume = !env_flag("USEVOLUME");
  static constexpr int kVolumes[3] = {0, -500, -1000};
  switch (setting) {
    case 0: case 9: music_set_device(0); break;
    case 1: case 2: case 3:
      // At this point music_disable has left no stream as the effective device, so the volume is
      // only stored; stream_play_name passes it on when the stream starts. Setting 3 stores -1000,
      // that is -10 dB.
      if (own_volume) bgm_set_volume(kVolumes[setting - 1]);
      music_set_device(2);
      shell::set_pending_ds(1);
      break;
    case 4: music_disable(); break;
    case 5: music_set_device(1); break;
    case 6: case 7: case 8:
      if (own_volume) bgm_set_volume(kVolumes[setting - 6]);
      music_set_device(3);
      shell::set_pending_ds(1);
      break;
    default: break;
  }
}

int music_applied_setting() { return S.applied; }

// The tests form a chain in which each may hand its result to a later one, so their order matters.
// Without CD, streaming, and the MIDI and SC88 flags, 5 goes to 2, 7, 0, 9, 2 and ends at 4, which
// is music off. The streaming test at the end repeats because the MIDI tests can bring 2 back.
int music_valid_setting(int s) {
  const bool cd_usable =
      env_flag("CDDA") && !(audio_setting_get("InstModel", 0) < 3 && env_flag("CDDANEEDFULL"));
  if (s == 5 && (!cd_usable || !cd_available())) s = 2;
  const bool streaming = env_flag("DS_STREAM") && sound_use_ds();
  if (!streaming && s >= 1 && s <= 3) s = 7;
  if (s >= 6 && s <= 8) s = 0;   // no DirectMusic player here
  if (!env_flag("MIDI") && s == 0) s = 9;
  if (!env_flag("SC88") && s == 9) s = 2;
  if (!S.midi_device && (s == 0 || s == 9)) s = 2;
  if (!streaming && s >= 1 && s <= 3) s = 4;
  return s;
}

void bgm_set_volume(int v) {
  auto apply = [](int x) {
    if (effective_device() == 2) stream_set_volume(x);
  };
  // kBgmDuck and kBgmRestore are commands, not levels, and are never stored: S.volume keeps the
  // undimmed level that the restore returns to. Only a playing stream follows the volume; MIDI and
  // CD music do not.
  if (v == kBgmDuck) {
    if (S.duck) apply(S.volume - kBgmDuckAmount);
    return;
  }
  if (v == kBgmRestore) {
    if (S.duck) apply(S.volume);
    return;
  }
  S.volume = v;
  apply(v);
}

int bgm_volume() { return S.volume; }
void music_set_duck_on_talk(bool on) { S.duck = on; }
bool music_duck_on_talk() { return S.duck; }

bool cd_available() { return true; }
void music_set_cd_drive(int drive) { S.drive = drive; }
int music_cd_drive() { return S.drive; }
// The third table entry with an offset of 1 gives track 4; a name not in the table gives the
// offset itself.
int music_cd_track(const char* name) { return bgm_table_index(name) + S.track_offset; }
int32_t music_cd_duration_ms() { return S.cd.playing ? S.cd.duration_ms : 0; }
int music_chosen_device() { return S.fallback ? S.chosen : -1; }

// Has to be called repeatedly, since nothing else here ends or restarts a track timed by the
// length table. A restart goes through cd_command_play, which takes a new start time for the next
// round.
void music_cd_loop_check() {
  if (!S.cd.playing || S.cd.duration_ms <= 0) return;
  if (abs_diff(plat::ticks_ms(), S.cd.start) < uint32_t(S.cd.duration_ms)) return;
  if (S.cd.loop) cd_command_play(S.cd.track, true);
  else cd_command_stop();
}

// Sets midi_device, which music_valid_setting consults, so settings checked before this call find
// MIDI unusable and move away from 0 and 9.
void music_workers_start() {
  cd_set_folder(plat::current_dir());
  audio_setting_get_string("SoundFont", "", S.soundfont, sizeof S.soundfont);
  const char* sf = S.soundfont[0] ? S.soundfont : kDefaultSoundfont;
  S.midi_device = plat::is_file(sf);
  // Without a soundfont the one message about silent MIDI comes now.
  if (!S.midi_device) midi_init(S.soundfont);
}

void music_gm_reset() {
  if (S.device != 0 || S.disabled) return;
  const char* file = res::data_file_exists("GM_RES.MID")          ? "GM_RES.MID"
                     : res::data_file_exists("MUSIC\\GM_RES.MID") ? "MUSIC\\GM_RES.MID"
                                                                  : nullptr;
  // A synthesizer that failed once is not tried again: -2 is shared with midi_play_name and lasts
  // until music_reset.
  if (!file || S.midi_state == -2) return;
  if (!midi_available() && !midi_init(S.soundfont)) {
    S.midi_state = -2;
    return;
  }
  midi_play_file(file, false);
}

void music_reset() {
  midi_reset();
  cd_reset();
  S = State{};
}

void music_register_opcodes() {
  core::bind<&op_bgm_play>(core::Op::BGM_PLAY);
  core::bind<&op_bgm_stop>(core::Op::BGM_STOP);
  core::bind<&op_bgm_nop>(core::Op::BGM_NOP);
  core::bind_raw(core::Op::BGM_TABLE, op_bgm_table);
  core::bind_raw(core::Op::BGM_PLAY_FALLBACK, op_bgm_play_fallback);
  core::bind<&op_cd_track_offset>(core::Op::CD_TRACK_OFFSET);
  core::bind<&op_cd_identify>(core::Op::CD_IDENTIFY);
  core::bind<&op_cd_identify2>(core::Op::CD_IDENTIFY2);
  core::bind_raw(core::Op::CD_TRACK_LENGTHS, op_cd_track_lengths);
  core::bind_builtin<&bi_music_device>(core::Bi::music_device);
}

}  // namespace audio
