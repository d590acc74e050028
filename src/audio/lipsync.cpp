// Lip-sync (see lipsync.h): voice files decoded whole, their loudness as
// mouth levels, and the two opcodes that start the mouth animations.
#include "audio/lipsync.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "audio/sound_reader.h"
#include "audio/voice.h"
#include "audio/vorbis.h"
#include "audio/wav.h"
#include "core/bind.h"
#include "core/expr.h"
#include "graphics/sprite.h"
#include "platform/log.h"
#include "shell/timer.h"

namespace audio {

namespace {

struct State {
  LipsyncTarget issuing = LIPSYNC_NONE;        // while a voice is being issued
  int levels[kMaxMouthLevels + 1] = {-1};      // voice_kuchipaku_sync's voice
};

State S;

int draw() { return core::engine_random(); }

// The name without its extension (the part after the last '.' of the last
// path component).
std::string base_name(const char* name) {
  std::string s(name ? name : "");
  const size_t dot = s.rfind('.');
  const size_t sep = s.find_last_of("\\/");
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) s.resize(dot);
  return s;
}

// Decodes a voice file whole (Ogg Vorbis by its magic, else WAVE).
bool load_pcm(const std::string& name, Pcm* out) {
  SoundReader r;
  if (!reader_open_data_file(&r, name.c_str())) return false;
  uint8_t magic[4] = {};
  const bool ogg = reader_read(&r, magic, 4) == 4 && std::memcmp(magic, "OggS", 4) == 0;
  ReadResult res = ReadResult::Failed;
  if (reader_seek(&r, 0)) res = ogg ? ogg_load(&r, nullptr, out) : wav_load(&r, nullptr, nullptr, out);
  reader_close(&r);
  return res == ReadResult::Ok;
}

void issue_voice(const char* file_sjis, LipsyncTarget target) {
  S.issuing = target;
  voice_issue(file_sjis);   // through the message stream, which makes it the pending voice
  S.issuing = LIPSYNC_NONE;
}

}  // namespace

int lipsync_levels_of_pcm(const WaveFormat& fmt, const uint8_t* pcm, size_t bytes, int* levels) {
  if (!shell::capture_clock_active() || fmt.bits != 16) return loudness_levels(fmt, pcm, bytes, draw, levels);
  std::vector<uint8_t> loud(pcm, pcm + bytes);
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    const int v = std::clamp(int(int16_t(le16(&loud[i]))) * 3 / 2, -32768, 32767);
    loud[i] = uint8_t(v);
    loud[i + 1] = uint8_t(v >> 8);
  }
  return loudness_levels(fmt, loud.data(), bytes, draw, levels);
}

int lipsync_levels_of_file(const char* name_sjis, int* levels) {
  levels[0] = -1;
  const std::string base = base_name(name_sjis);
  Pcm pcm;
  for (const std::string& name : {base + ".OGG", base + ".WAV", std::string(name_sjis ? name_sjis : "")}) {
    if (name.empty() || !load_pcm(name, &pcm)) continue;
    return lipsync_levels_of_pcm(pcm.format, pcm.data.data(), pcm.data.size(), levels);
  }
  MORLIN_LOG(plat::LOG_AUDIO, "lip-sync: no voice file for %s", name_sjis ? name_sjis : "");
  return 0;
}

void voice_kuchipaku(const char* file_sjis, int sprite, int f0, int f1, int f2) {
  int levels[kMaxMouthLevels + 1];
  lipsync_levels_of_file(file_sjis, levels);
  if (!gfx::sprite_lipsync_start(sprite, levels, f0, f1, f2)) return;
  issue_voice(file_sjis, LIPSYNC_AT_ONCE);
}

void voice_kuchipaku_sync(const char* file_sjis, int sprite, int f0, int f1, int f2, int f3) {
  gfx::sprite_lipsync_set(sprite, f0, f1, f2, f3);
  lipsync_levels_of_file(file_sjis, S.levels);
  issue_voice(file_sjis, LIPSYNC_WITH_VOICE);
}

LipsyncTarget lipsync_current_target() { return S.issuing; }

void lipsync_voice_started(LipsyncTarget target) {
  if (target == LIPSYNC_WITH_VOICE) gfx::sprite_lipsync_voice_started(S.levels);
}

void lipsync_reset() { S = State{}; }

void lipsync_register_opcodes() {
  core::bind<&voice_kuchipaku>(core::Op::voice_kuchipaku);
  core::bind<&voice_kuchipaku_sync>(core::Op::voice_kuchipaku_sync);
}

}  // namespace audio
