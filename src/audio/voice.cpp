// Voices and effects (see voice.h).
#include "audio/voice.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "audio/lipsync.h"
#include "audio/loudness.h"
#include "audio/music.h"
#include "audio/script_args.h"
#include "audio/sound.h"
#include "audio/upcalls.h"
#include "core/bind.h"
#include "core/interp.h"
#include "core/upcalls.h"
#include "data/datafile.h"
#include "data/env.h"
#include "platform/platform.h"
#include "platform/textconv.h"
#include "services/messages.h"
#include "shell/upcalls.h"
#include "shell/wait.h"
#include "ui/input.h"

namespace audio {

namespace {

constexpr int kNameSize = 64;
constexpr int kSpeakers = 64;
constexpr int kHistory = 8;
// Value that ends the speaker list; the searches in voice_category_from_line stop at it.
constexpr int32_t kListEnd = -9999;
// How long the BGM stays ducked after the voice channel was last stopped, so that closely spaced
// voices do not make it swell in between.
constexpr uint32_t kRestoreDelayMs = 800;

// Which categories each voice setting lets speak: female, male, hero.
constexpr bool kVoiceEnabled[5][3] = {
    {true, true, true}, {false, false, false}, {true, true, false}, {true, false, false}, {true, false, true},
};

// One remembered primary effect. A loop of 0 means that se_pop has nothing to start again.
struct HistoryEntry {
  char name[kNameSize];
  int loop;
};

struct State {
  // Voice channel.
  SoundSlot* voice = nullptr;
  // Kept apart from the slot, so the level carries over to voices loaded later.
  int voice_volume = 0;
  bool restore_pending = false;    // the voice channel emptied at stop_time
  uint32_t stop_time = 0;
  // Taken from the PCM size when a voice starts; it outlives the slot and is what voice_length_ms
  // returns to scripts.
  int32_t last_length = 0;
  // The pending voice.
  bool has_pending = false;
  char pending[kNameSize] = "";
  LipsyncTarget pending_target = LIPSYNC_NONE;
  // The current message.
  int category = 0;
  bool alternate = false;
  // Row of kVoiceEnabled, kept within 0-4 by voice_set_setting.
  int setting = 0;                 // Voice
  NamePair speakers[kSpeakers] = {};
  int speaker_count = 0;
  // Effects.
  SoundSlot* se = nullptr;
  SoundSlot* se2 = nullptr;
  int se_volume = 0;
  bool effects_off = false;        // Sound = 1
  // A ring of entries for the primary channel only; index marks the current one, which se_push and
  // se_pop move.
  HistoryEntry history[kHistory] = {};
  int index = 0;
};

State S;

uint32_t abs_diff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

// While this holds, new voices and effects do not start and the waits return at once. Music played
// through the effect channel is exempt.
bool skip_state() { return core::upcalls().skip_active() || core::upcalls().is_read(); }
void mark_read() { core::upcalls().mark_read(); }

void free_channel(SoundSlot** slot) {
  if (!*slot) return;
  sound_stop(*slot);
  sound_free(*slot);
  *slot = nullptr;
}

bool channel_playing(SoundSlot* slot) { return slot && sound_is_playing(slot); }

// Every 16-bit sample times num / den (toward zero), saturated: the capture
// mode's levels (effects halved, voices one and a half times).
void scale_samples(SoundSlot* slot, int num, int den) {
  SlotPcm p;
  // Works only on a slot whose PCM is still raw, so callers scale between loading and playing.
  if (!sound_slot_pcm(slot, &p) || p.format->bits != 16) return;
  for (size_t i = 0; i + 1 < p.bytes; i += 2) {
    // At 3/2 a sample of 30000 becomes 45000 and is held at 32767; at 1/2 a sample of -5 becomes
    // -2.
    int v = std::clamp(int(int16_t(le16(p.data + i))) * num / den, -32768, 32767);
    p.data[i] = uint8_t(v);
    p.data[i + 1] = uint8_t(unsigned(v) >> 8);
  }
}

// A press, a held button or key: what ends an effect wait.
bool input_given() {
  bool any = false;
  // The call stands left of the || so that all three buttons are queried even after one was found
  // clicked.
  for (int id : {ui::VBUTTON_LEFT, ui::VBUTTON_RIGHT, ui::VBUTTON_MIDDLE}) any = ui::VButtonClicked(id) || any;
  return any || ui::AnyInputHeld();
}

enum class Channel { Primary, Secondary };

SoundSlot** channel_slot(Channel c) { return c == Channel::Primary ? &S.se : &S.se2; }

// An effect started on a channel. music: a fallback list's WAVE file, which
// plays whatever the effect setting and the skip state.
void channel_play(Channel c, const char* name, int loop, bool music) {
  // With effects switched off, neither the playing slot nor the history is touched.
  if ((S.effects_off && !music) || !sound_available()) return;
  SoundSlot** slot = channel_slot(c);
  free_channel(slot);
  // Recorded before the skip test below, so a looping effect passed over while skipping can still
  // be resumed by se_pop.
  if (c == Channel::Primary && !music) {
    name_copy(S.history[S.index].name, kNameSize, name);
    S.history[S.index].loop = loop;
  }
  // The previous effect has already been stopped here, so skipping past a new effect silences the
  // old one.
  if (!music && skip_state()) return;
  // Presses made before the effect must not cut its wait short.
  if (!ui::AnyInputHeld()) ui::ResetVButtons();
  *slot = sound_load(name);
  if (!*slot) return;
  sound_set_volume(*slot, S.se_volume);
  // Has to come before the play call, which may turn the raw PCM into a mixer buffer.
  if (sound_capture_mode()) scale_samples(*slot, 1, 2);
  if (loop) sound_play_loop(*slot);
  else sound_play(*slot);
  if (!music) mark_read();
}

void channel_wait(Channel c) {
  if (skip_state()) return;
  if (!sound_available()) {
    // Without sound there is no end to wait for, so a click wait takes its place unless
    // NOPAUSEONSOUND is nonzero.
    if (!res::env_int_default("NOPAUSEONSOUND", 0)) upcalls().msg_pause();
    return;
  }
  SoundSlot** slot = channel_slot(c);
  if (channel_playing(*slot)) {
    // A looping effect ends only by the player's input.
    const bool looping = c == Channel::Primary && S.history[S.index].loop;
    // The optional keeps the PlayerWait alive for exactly the length of the loop, and only for a
    // looping effect.
    std::optional<shell::PlayerWait> held;
    if (looping) held.emplace(0);
    while (channel_playing(*slot) && !input_given() && !core::unwinding()) shell::frame_step(false);
  }
  // The effect is stopped however the wait ended, also when input cut it short. For the primary
  // channel this clears the loop flag in the history too.
  if (c == Channel::Primary) se_stop();
  else se2_stop();
  mark_read();
}

// Gives a finished effect's slot back to the pool. Until a poll, a stop or a new effect does so,
// the slot stays taken.
bool channel_poll(SoundSlot** slot) {
  if (!*slot) return false;
  if (sound_is_playing(*slot)) return true;
  sound_free(*slot);
  *slot = nullptr;
  return false;
}

// The alternate file of a voice whose message carries the hero's name: its
// base (up to the first '.') with the first character replaced by '_' when
// it has 8 bytes or more, else with '_' appended; then the extension.
std::string alternate_name(const char* name) {
  const char* dot = std::strchr(name, '.');
  std::string base(name, dot ? size_t(dot - name) : std::strlen(name));
  std::string ext = dot ? std::string(dot + 1) : std::string();
  // For example "AB012345.WAV" becomes "_B012345.WAV", while "AB01.WAV" becomes "AB01_.WAV".
  if (base.size() >= 8) {
    // A double-byte first character is replaced as a whole, so no stray trail byte is left at the
    // start of the name.
    size_t first = plat::sjis_lead(static_cast<unsigned char>(base[0])) && base.size() > 1 ? 2 : 1;
    base.replace(0, first, "_");
  } else {
    base += "_";
  }
  return base + "." + ext;
}

// Finds needle in hay at a character boundary (double-byte characters kept whole).
bool sjis_contains(const char* hay, const char* needle, bool prefix_only) {
  const size_t n = std::strlen(needle);
  for (size_t i = 0; hay[i]; ++i) {
    if (!std::strncmp(hay + i, needle, n)) return true;
    if (prefix_only) return false;
    // Skipping the trail byte keeps a match from starting in the middle of a character. A lead
    // byte right before the terminator is not skipped, or the loop would run past the end.
    if (plat::sjis_lead(static_cast<unsigned char>(hay[i])) && hay[i + 1]) ++i;
  }
  return false;
}

// ---- The control codes of the message stream ----
enum : int { MC_VOICE = 0x13, MC_SE = 0x14, MC_VOICE_WAIT = 0x15, MC_SE_WAIT = 0x16, MC_SE2 = 0x1E, MC_SE2_WAIT = 0x1F };

// The code into the message stream, a name with its extension made "WAV".
void put(int code, int loop = 0, const char* name = nullptr) {
  const std::string wav = name ? name_with_extension(name, "WAV") : std::string();
  // The pointer is valid only during this call, since the string belongs to this function; a
  // receiver that queues the code needs its own copy.
  upcalls().msg_put_code(code, loop, name ? wav.c_str() : nullptr);
}

void op_voice_play(const char* name) { put(MC_VOICE, 0, name); }   // the extension made "WAV"
void op_voice_wait() { put(MC_VOICE_WAIT); }
void op_se_play(const char* name, int loop) { put(MC_SE, loop, name); }
void op_se_wait() { put(MC_SE_WAIT); }
void op_se2_play(const char* name, int loop) { put(MC_SE2, loop, name); }
void op_se2_wait() { put(MC_SE2_WAIT); }

void op_speaker_table() { S.speaker_count = fetch_pair_list(S.speakers, kSpeakers, kListEnd); }

int32_t bi_voice_enabled_0() { return voice_enabled(0); }
int32_t bi_voice_enabled_1() { return voice_enabled(1); }
int32_t bi_voice_enabled_2() { return voice_enabled(2); }
int32_t bi_voice_length_ms() { return S.last_length; }

}  // namespace

// Default for msg_put_code: it runs the code immediately instead of queueing it. A missing name
// becomes an empty string, and unknown codes are ignored.
void sound_code_exec(int code, int loop, const char* name) {
  switch (code) {
    case MC_VOICE: voice_request(name ? name : ""); break;
    case MC_SE: se_play(name ? name : "", loop); break;
    case MC_VOICE_WAIT: voice_wait(); break;
    case MC_SE_WAIT: se_wait(); break;
    case MC_SE2: se2_play(name ? name : "", loop); break;
    case MC_SE2_WAIT: se2_wait(); break;
    default: break;
  }
}

// ---- Voice ----

void voice_issue(const char* name) { upcalls().msg_put_code(MC_VOICE, 0, name); }

// Stores the voice as pending and starts it at once only if the message has begun to appear;
// otherwise voice_start_pending has to be called later. A second request before that replaces the
// first.
void voice_request(const char* name) {
  // In debug mode the check comes before the skip test, so a missing file is reported even when
  // the voice would be skipped.
  if (core::debug_switch()) {
    if (!res::data_file_exists(name_with_extension(name, "ogg").c_str()) &&
        !res::data_file_exists(name_with_extension(name, "wav").c_str())) {
      core::report_script_error(svc::msgf(svc::Msg::voice_not_found, name).c_str());
      return;
    }
  }
  if (skip_state()) return;
  name_copy(S.pending, sizeof S.pending, name);
  S.has_pending = true;
  // Captured now, because the current target may have changed by the time the voice starts.
  S.pending_target = lipsync_current_target();
  mark_read();
  if (upcalls().msg_output_started()) voice_start_pending();
}

void voice_start_pending() {
  if (!S.has_pending) return;
  const LipsyncTarget target = S.pending_target;
  const bool lipsync = target != LIPSYNC_NONE;
  // Cleared ahead of the early returns below, so a request is tried once and a failed load is not
  // repeated.
  S.has_pending = false;
  S.pending_target = LIPSYNC_NONE;
  // A voice with a lipsync target goes on even if its category is muted, since the mouth still has
  // to move.
  if (!sound_available() || (!lipsync && !voice_enabled(S.category))) return;
  // The old voice is released before loading, which frees its slot for the new one.
  voice_stop();
  auto load = [lipsync](const char* name) { return lipsync ? sound_load_uninterruptible(name) : sound_load(name); };
  SoundSlot* slot = nullptr;
  if (S.alternate) {
    const std::string alt = alternate_name(S.pending);
    if (res::data_file_exists(alt.c_str())) slot = load(alt.c_str());
  }
  // Reached without an alternate file, and also when the alternate failed to load.
  if (!slot) slot = load(S.pending);
  if (!slot) return;
  SlotPcm p;
  // Length and scaling both need the raw PCM, so they come before sound_play.
  if (sound_slot_pcm(slot, &p)) S.last_length = voice_length_ms(*p.format, p.bytes);
  if (sound_capture_mode()) scale_samples(slot, 3, 2);
  // Stored before the branch below, because voice_stop frees the slot through this field.
  S.voice = slot;
  if (voice_enabled(S.category)) {
    // The BGM is lowered before the voice sounds. The restore flag set by voice_stop stays up, but
    // voice_poll does not act on it while the channel holds a slot.
    bgm_set_volume(kBgmDuck);
    sound_set_volume(slot, S.voice_volume);
    sound_play(slot);
  } else {
    voice_stop();   // only the mouth moves
  }
  if (lipsync) lipsync_voice_started(target);
}

// Starts the restore delay afresh even when the channel was already empty.
void voice_stop() {
  free_channel(&S.voice);
  S.stop_time = plat::ticks_ms();
  S.restore_pending = true;
}

bool voice_playing() { return channel_playing(S.voice); }

// Has to be called repeatedly: it releases a finished voice and later brings the BGM back. A voice
// stopped at tick 10000 leads to the restore on the first poll after 10800.
bool voice_poll() {
  if (S.voice) {
    if (sound_is_playing(S.voice)) return true;
    voice_stop();
    return false;
  }
  // The flag is dropped before the restore, so the volume is set back once for each stop.
  if (S.restore_pending && abs_diff(plat::ticks_ms(), S.stop_time) > kRestoreDelayMs) {
    S.restore_pending = false;
    bgm_set_volume(kBgmRestore);
  }
  return false;
}

// Returns true only if a voice was playing and was waited for, whether it ran out or was cut
// short.
bool voice_wait() {
  if (skip_state()) return false;
  if (!sound_available()) {
    upcalls().msg_pause();
    return false;
  }
  if (!channel_playing(S.voice)) return false;
  // Both modes are remembered at the start, so a change in either direction ends the wait, not
  // just switching one on.
  const bool skip = core::upcalls().skip_active(), automatic = shell::upcalls().auto_active();
  while (channel_playing(S.voice)) {
    audio_tick();
    if (core::upcalls().skip_active() != skip || shell::upcalls().auto_active() != automatic) break;
    if (shell::poll_click_interrupt(true)) break;
    shell::frame_step(false);
    if (core::unwinding()) break;
  }
  // A wait ended early cuts the voice off here, and in every case the BGM restore delay begins.
  voice_stop();
  mark_read();
  return true;
}

void voice_set_volume(int volume) {
  S.voice_volume = volume;
  if (S.voice) sound_set_volume(S.voice, volume);
}

int voice_volume() { return S.voice_volume; }
int32_t voice_last_length_ms() { return S.last_length; }

void voice_category_from_line(const char* line) {
  static const char kOpen[] = "\x81\x75";                      // 「
  // Only a line with an opening quotation bracket counts as speech; others keep the category
  // already set, as do lines where no name matches.
  if (!sjis_contains(line, kOpen, false)) return;
  const int n = S.speaker_count;
  // First pass: a name standing at the very start of the line, the first match in table order
  // winning.
  for (int i = 0; i < n && S.speakers[i].value != kListEnd; ++i)
    if (S.speakers[i].name[0] && sjis_contains(line, S.speakers[i].name, true)) {
      S.category = S.speakers[i].value;
      return;
    }
  // Second pass, only after the first found nothing: a name in full-width parentheses anywhere in
  // the line.
  for (int i = 0; i < n && S.speakers[i].value != kListEnd; ++i) {
    const std::string paren = std::string("\x81\x69") + S.speakers[i].name + "\x81\x6A";   // （name）
    if (sjis_contains(line, paren.c_str(), false)) {
      S.category = S.speakers[i].value;
      return;
    }
  }
}

void voice_category_reset() { S.category = 0; }
int voice_category() { return S.category; }
void voice_set_alternate(bool on) { S.alternate = on; }
void voice_set_setting(int setting) { S.setting = std::clamp(setting, 0, 4); }
int voice_setting() { return S.setting; }

bool voice_enabled(int category) {
  // Categories outside the table are never voiced. Under setting 2, categories 0 and 1 speak and
  // category 2 is silent.
  if (category < 0 || category > 2) return false;
  return kVoiceEnabled[S.setting][category];
}

// ---- Effects ----

void se_play(const char* name, int loop) { channel_play(Channel::Primary, name, loop, false); }
void se2_play(const char* name, int loop) { channel_play(Channel::Secondary, name, loop, false); }
void se_play_music(const char* name, bool loop) { channel_play(Channel::Primary, name, loop ? 1 : 0, true); }

void se_stop() {
  free_channel(&S.se);
  // Clears the flag of the current entry, so that popping back to it does not revive an effect
  // that was stopped.
  S.history[S.index].loop = 0;
}

void se2_stop() { free_channel(&S.se2); }
bool se_poll() { return channel_poll(&S.se); }
bool se2_poll() { return channel_poll(&S.se2); }
void se_wait() { channel_wait(Channel::Primary); }
void se2_wait() { channel_wait(Channel::Secondary); }

// Both effect channels share this level; it is stored for later effects and applied to those now
// loaded.
void se_set_volume(int volume) {
  S.se_volume = volume;
  if (S.se) sound_set_volume(S.se, volume);
  if (S.se2) sound_set_volume(S.se2, volume);
}

int se_volume() { return S.se_volume; }

// Copies the current entry to the next place without touching the sound. The index wraps from 7 to
// 0, so deep nesting overwrites the oldest entries.
void se_push() {
  const int prev = S.index;
  S.index = (S.index + 1) % kHistory;
  S.history[S.index] = S.history[prev];
}

void se_pop() {
  const int old = S.index;
  // Adding kHistory first keeps the index from going negative: from 0 it steps to 7.
  S.index = (S.index + kHistory - 1) % kHistory;
  const HistoryEntry& e = S.history[S.index];
  // The entry returned to had no loop, so whatever the inner level left playing is stopped.
  if (!e.loop) {
    se_stop();
    return;
  }
  // The same loop was current on both levels, so it plays on without restarting.
  if (S.history[old].loop && !std::strcmp(S.history[old].name, e.name)) return;
  // se_play writes the name into this same history entry, so it is given a copy and not a pointer
  // into its own target.
  const HistoryEntry copy = e;
  se_play(copy.name, copy.loop);
}

const char* se_history_name() { return S.history[S.index].name; }
bool se_history_loop() { return S.history[S.index].loop != 0; }

void effects_set_setting(int setting) { S.effects_off = setting != 0; }
int effects_setting() { return S.effects_off ? 1 : 0; }

void sound_stop_all() {
  // Dropped first, or a voice still waiting for its message would start after everything was
  // stopped.
  S.has_pending = false;
  voice_stop();
  se_stop();
  se2_stop();
  bgm_stop();
}

// (The BGM comes back only with ducking on: otherwise nothing waits for the restore.)
bool voice_animating() { return S.voice != nullptr || (S.restore_pending && music_duck_on_talk()); }

void effects_init() {
  // Only forgets the slots, while effects_reset stops and frees them.
  S.se = S.se2 = nullptr;
  for (HistoryEntry& h : S.history) h = HistoryEntry{};
  S.index = 0;
}

void effects_reset() {
  se_stop();
  se2_stop();
}

// Returns the whole shared state to its defaults, effects, speakers and settings included. It
// frees no slots, so playing sounds have to be stopped beforehand.
void voice_reset() { S = State{}; }

void voice_register_opcodes() {
  // The play and wait opcodes go through the message stream and take effect at its output point;
  // stop, push and pop are bound directly and act at once.
  core::bind<&op_voice_play>(core::Op::VOICE_PLAY);
  core::bind<&op_voice_wait>(core::Op::VOICE_WAIT);
  // Bound raw because the handler fetches its list of name and value pairs itself.
  core::bind_raw(core::Op::SPEAKER_TABLE, op_speaker_table);
  core::bind<&op_se_play>(core::Op::SE_PLAY);
  core::bind<&se_stop>(core::Op::SE_STOP);
  core::bind<&op_se_wait>(core::Op::SE_WAIT);
  core::bind<&voice_stop>(core::Op::VOICE_STOP);
  core::bind<&se_push>(core::Op::SE_PUSH);
  core::bind<&se_pop>(core::Op::SE_POP);
  core::bind<&op_se2_play>(core::Op::SE2_PLAY);
  core::bind<&se2_stop>(core::Op::SE2_STOP);
  core::bind<&op_se2_wait>(core::Op::SE2_WAIT);
  core::bind_builtin<&bi_voice_enabled_0>(core::Bi::voice_enabled_0);
  core::bind_builtin<&bi_voice_enabled_1>(core::Bi::voice_enabled_1);
  core::bind_builtin<&bi_voice_enabled_2>(core::Bi::voice_enabled_2);
  core::bind_builtin<&bi_voice_length_ms>(core::Bi::voice_length_ms);
}

}  // namespace audio
