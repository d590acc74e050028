// The sound opcodes as scripts give them: the fuzz input becomes a scenario
// of effects, voices, BGM (streamed, on the effect channel, from CD track
// files), their tables and fallback lists, the CD identification, the effect
// history, lip-sync and SOUND_OFF/SOUND_ON, with waits between, compiled by
// the scenario compiler and run on the headless platform with the sound
// layer up; a part of the input is also a sound file the scenario plays,
// loads as a voice and streams (FZ.WAV, FZ.OGG). Besides surviving, the
// slot pool must never hold more than its 30 sounds, and every slot must be
// free again once everything was stopped.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/engine.h"
#include "audio/sound.h"
#include "audio/sound_settings.h"
#include "audio/voice.h"
#include "core/interp.h"
#include "core/script_cache.h"
#include "data/env.h"
#include "fuzz_input.h"
#include "morlinc/compiler.h"
#include "platform/fs.h"
#include "platform/platform.h"
#include "ui/window.h"

namespace {

using Bytes = FuzzBytes;

// A number operand, small mostly.
std::string arg(Bytes& b, int lo, int hi) { return "(" + std::to_string(b.num(lo, hi)) + ")"; }

const char* const kNames[] = {"A", "B", "FZ", "FZ.OGG", "LONG", "MISS", "cd\\\\track01", "A.WAV", "long.ogg", "*", "-"};
std::string name(Bytes& b) { return std::string("\"") + kNames[b.u8() % (sizeof kNames / sizeof *kNames)] + "\""; }

// A list of device types for BGM_PLAY_FALLBACK (MIDI left out: a
// synthesizer per run would make the target slow, and its own target
// covers MIDI files).
std::string devices(Bytes& b) {
  static const char* kDevices[] = {"1", "2", "3", "99", "7", "-1"};
  std::string t;
  const int n = b.u8() % 5;
  for (int i = 0; i < n; ++i) t += std::string(", ") + kDevices[b.u8() % 6];
  return t;
}

void statement(Bytes& b, std::string* t) {
  switch (b.u8() % 24) {
    case 0: case 1: *t += "SE_PLAY(" + name(b) + ", " + arg(b, 0, 1) + ");\n"; break;
    case 2: *t += "SE2_PLAY(" + name(b) + ", " + arg(b, 0, 1) + ");\n"; break;
    case 3: *t += "SE_STOP;\n"; break;
    case 4: *t += "SE2_STOP;\n"; break;
    // Effect waits only on a one-shot effect: a looping one waits for the player.
    case 5: *t += "SE_PLAY(" + name(b) + ", 0); SE_WAIT;\n"; break;
    case 6: *t += "SE2_PLAY(" + name(b) + ", 0); SE2_WAIT;\n"; break;
    case 7: *t += "VOICE_PLAY(" + name(b) + ");\n"; break;
    case 8: *t += "VOICE_PLAY(" + name(b) + "); WAIT(0); VOICE_WAIT;\n"; break;
    case 9: *t += "VOICE_STOP;\n"; break;
    case 10: *t += "SPEAKER_TABLE(\"Ann\", " + arg(b, -1, 3) + ", \"Bob\", " + arg(b, -1, 3) + ");\n"; break;
    case 11: case 12: *t += "BGM_PLAY(" + name(b) + ");\n"; break;
    case 13: *t += "BGM_STOP;\n"; break;
    case 14: *t += "BGM_TABLE(\"LONG\", " + arg(b, 0, 1) + ", \"FZ\", " + arg(b, 0, 1) + ");\n"; break;
    case 15: *t += "BGM_PLAY_FALLBACK(" + name(b) + devices(b) + ");\n"; break;
    case 16: *t += "CD_TRACK_OFFSET(" + arg(b, -2, 3) + "); CD_IDENTIFY(" + arg(b, 0, 3) + ", " + arg(b, 0, 2) + ");\n"; break;
    case 17:
      *t += "CD_IDENTIFY2(" + arg(b, 0, 3) + ", " + arg(b, 0, 2) + ", " + arg(b, 0, 2) + "); CD_TRACK_LENGTHS(" +
            arg(b, 0, 2) + ", " + arg(b, 0, 2) + ");\n";
      break;
    case 18: *t += b.u8() % 2 ? "SE_PUSH;\n" : "SE_POP;\n"; break;
    case 19: *t += b.u8() % 2 ? "SOUND_OFF;\n" : "SOUND_ON;\n"; break;
    case 20:
      *t += "voice_kuchipaku" + std::string(b.u8() % 2 ? "_sync(" : "(") + name(b) + ", " + arg(b, -1, 3) +
            ", 0, 1, 2, 3);\n";
      break;
    case 21:
      *t += "v = sound_is_directsound() + sound_ready_flag() + music_device() + voice_enabled_0() + "
            "voice_enabled_1() + voice_enabled_2() + voice_length_ms();\n";
      break;
    default: *t += "WAIT(" + std::to_string(b.u8() % 200) + ");\n"; break;
  }
}

bool answer_ok(const char*) { return true; }
bool no_exit(int) { return true; }

void write(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

void put16(std::vector<uint8_t>* v, uint32_t x) {
  v->push_back(uint8_t(x));
  v->push_back(uint8_t(x >> 8));
}
void put32(std::vector<uint8_t>* v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

// A PCM WAV of a square tone.
std::vector<uint8_t> wav(int channels, uint32_t rate, int bits, uint32_t frames) {
  const uint32_t block = uint32_t(channels * bits / 8), bytes = frames * block;
  std::vector<uint8_t> v = {'R', 'I', 'F', 'F'};
  put32(&v, 36 + bytes);
  v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(&v, 16);
  put16(&v, 1);
  put16(&v, uint32_t(channels));
  put32(&v, rate);
  put32(&v, rate * block);
  put16(&v, block);
  put16(&v, uint32_t(bits));
  v.insert(v.end(), {'d', 'a', 't', 'a'});
  put32(&v, bytes);
  for (uint32_t i = 0; i < bytes; ++i) v.push_back(uint8_t((i / 64) % 2 ? 0x60 : 0xA0));
  return v;
}

std::string g_folder;

void remove_folder() {
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}

// The title folder, the current folder from the first input on (so give
// libFuzzer absolute corpus paths): fixed sounds once, the fuzzed file
// every run; removed at exit.
bool make_folder() {
  char dir[] = "/tmp/morlin-fuzz-sound-XXXXXX";
  if (!mkdtemp(dir)) return false;
  g_folder = dir;
  std::atexit(remove_folder);
  if (!plat::set_current_dir(dir)) return false;
  plat::make_dirs(std::string(dir) + "/cd");
  write("A.WAV", wav(2, 44100, 16, 4410));
  write("B.wav", wav(1, 11025, 8, 1100));
  write("LONG.wav", wav(2, 22050, 16, 44100));
  write("cd/track01.wav", wav(2, 44100, 16, 22050));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    std::string error;
    if (!make_folder() || !plat::init(plat::headless_backend(), plat::Options{}, &error)) return false;
    ui::window_set_geometry(64, 48);
    plat::window_create(64, 48, "");
    return true;
  }();
  if (!ready) return 0;
  Bytes b{data, size};
  // The first part of the input is the sound file the scenario may load.
  const size_t file_size = std::min<size_t>(b.n, size_t(b.u8()) * 16);
  std::vector<uint8_t> file(b.p, b.p + file_size);
  b.p += file_size;
  b.n -= file_size;
  write("FZ.WAV", file);
  write("FZ.OGG", file);
  std::string body;
  for (int i = 0; i < 150 && !b.empty(); ++i) statement(b, &body);
  std::vector<uint8_t> image;
  std::string error;
  if (!morlinc::compile_source("fuzz.mrl", "function $main() {\n" + body + "}\n", &image, &error)) return 0;
  plat::fs_reset();
  app::engine_reset_for_tests();
  plat::set_window_proc(ui::MainWndProc);
  const char env[] = "USE_DS 1\nDS_STREAM 1\nMIDI 1\nVOICE 2\nSOUNDFX 1\nCDDA 1\nUSEVOLUME 1\n";
  res::env_load_bytes(env, sizeof env - 1, true);
  app::engine_start_sound_for_tests();
  core::test_seams().error_box = answer_ok;
  core::test_seams().exit_intercept = no_exit;
  core::interp_set_step_limit(20000);
  core::script_cache_install("t.hgo", image.data(), image.size(), false);
  core::run_script_file("t", false);
  if (audio::sound_slots_used() > audio::kSoundSlots) __builtin_trap();
  audio::sound_stop_all();
  if (audio::sound_slots_used() != 0) __builtin_trap();
  return 0;
}
