// The sound engine as a player hears it: compiled titles run headless with
// --audio-out, and the run's sound file is read back sample by sample
// (frame n is virtual time n / 44.1 ms).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "audio/pcm.h"
#include "audio/wav.h"
#include "e2e/demo_input.h"
#include "e2e/support.h"
#include "unit/audio/audio_fixture.h"

namespace {

using e2e::TempDir;

// DirectSound with streamed BGM, MIDI, voices; no frame steps while a
// sound loads, so a sound starts when its opcode runs.
const std::string kEnv = std::string(e2e::kDefaultEnv) + "USE_DS 1\nDS_STREAM 1\nMIDI 1\nVOICE 2\nIS_UPDATE 0\n";

struct Heard {
  e2e::RunResult result;
  std::vector<int16_t> s;          // interleaved stereo
  std::map<std::string, int> vars; // SHOW_VARIABLE boxes "name=value"
  size_t frames() const { return s.size() / 2; }
  int left(size_t frame) const { return s[2 * frame]; }
  int right(size_t frame) const { return s[2 * frame + 1]; }
  // The frame of virtual time ms.
  static size_t at(double ms) { return size_t(ms * 44.1); }
};

struct Title {
  TempDir home, dir;
  std::map<std::string, std::string> scripts;
  std::string env = kEnv;

  void wav(const std::string& name, int channels, uint32_t rate, const std::vector<int16_t>& samples) {
    ASSERT_TRUE(e2e::write_file(dir / name, afx::wav_s16(channels, rate, samples)));
  }
  void file(const std::string& name, const std::vector<uint8_t>& bytes) { ASSERT_TRUE(e2e::write_file(dir / name, bytes)); }
  // A setting in the title's settings file (the registry of the original).
  void setting(const std::string& key, const std::string& value) {
    std::string path = home / "config/morlin/DIDIREVA.INI+MORLIN_SEC.ini";
    std::string text = e2e::read_file(path);
    if (text.empty()) text = "[MORLIN_SEC]\n";
    ASSERT_TRUE(e2e::write_file(path, text + key + "=" + value + "\n"));
  }

  Heard run(const std::string& main_body, const std::string& more = "") {
    Heard r;
    scripts["start"] = "function $main() {\n" + main_body + "\nEXIT;\n}\n" + more;
    std::string err = e2e::make_title(dir.path, scripts, env);
    EXPECT_EQ(err, "");
    const std::string out = home / "run.wav";
    r.result = e2e::run_morlin(home.path, {"--headless", "--debug", "--audio-out", out, dir.path}, e2e::with_timeout(60000));
    EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
    std::string bytes = e2e::read_file(out);
    audio::Pcm pcm;
    EXPECT_TRUE(audio::wav_load_memory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), nullptr, &pcm));
    EXPECT_EQ(pcm.format.rate, 44100u);
    EXPECT_EQ(pcm.format.channels, 2);
    r.s = afx::samples_s16(pcm.data);
    for (const std::string& l : e2e::lines(r.result.err)) {
      if (l.rfind("box: ", 0) != 0) continue;
      size_t eq = l.find('=');
      if (eq != std::string::npos) r.vars[l.substr(5, eq - 5)] = std::atoi(l.c_str() + eq + 1);
    }
    return r;
  }
};

// The gain of a DirectSound volume in hundredths of a decibel.
double gain(int hundredths) { return std::pow(10.0, hundredths / 2000.0); }

int first_sound(const Heard& r, size_t from = 0) { return int(afx::first_sound(r.s, from)); }

TEST(Sound, AnEffectStartsAtTheSampleOfItsVirtualTime) {
  Title t;
  t.wav("se.wav", 1, 44100, afx::constant(1, 4410, 4000));   // 100 ms
  Heard r = t.run("WAIT(1000); t = timer_ms(); SE_PLAY(\"se\", 0); WAIT(500); SHOW_VARIABLE(\"t\");");
  ASSERT_TRUE(r.vars.count("t")) << r.result.err;
  const size_t start = Heard::at(r.vars["t"]);
  EXPECT_EQ(first_sound(r), int(start)) << "t = " << r.vars["t"];
  for (size_t i = start; i < start + 4410; ++i) {
    ASSERT_EQ(r.left(i), 4000) << i - start;
    ASSERT_EQ(r.right(i), 4000) << i - start;
  }
  EXPECT_EQ(first_sound(r, start + 4410), -1) << "played once";
}

TEST(Sound, VolumesAreHundredthsOfADecibelAndLoopingRepeats) {
  Title t;
  // A BGM of a 1 s ramp (the Music setting 2, "DirectSound medium", plays it
  // at -500), and a looping effect of 50 ms at full volume on the right.
  std::vector<int16_t> ramp(44100 * 2);
  for (size_t i = 0; i < 44100; ++i) ramp[2 * i] = ramp[2 * i + 1] = int16_t(i % 1000 * 20);
  t.wav("ramp.wav", 2, 44100, ramp);
  std::vector<int16_t> beep(2205 * 2);
  for (size_t i = 0; i < 2205; ++i) beep[2 * i + 1] = int16_t(i + 1);
  t.wav("beep.wav", 2, 44100, beep);
  Heard r = t.run(
      "BGM_TABLE(\"ramp\", 1); b = timer_ms(); BGM_PLAY(\"ramp\"); WAIT(2500); BGM_STOP;"
      "s = timer_ms(); SE_PLAY(\"beep\", 1); WAIT(200); SE_STOP; e = timer_ms(); WAIT(100);"
      "SHOW_VARIABLE(\"b\"); SHOW_VARIABLE(\"s\"); SHOW_VARIABLE(\"e\");");
  ASSERT_EQ(r.vars.size(), 3u) << r.result.err;
  const size_t b = Heard::at(r.vars["b"]);
  const double g = gain(-500);
  // The ring wraps the 1 s file twice: every sample is the file's, lowered by 5 dB.
  for (size_t i = 0; i < 44100 * 2 + 22050; ++i) {
    const int want = int(std::lround(double(i % 44100 % 1000 * 20) * g));
    ASSERT_NEAR(r.left(b + i), want, 1) << "frame " << i << " of the BGM";
  }
  const size_t s = Heard::at(r.vars["s"]), e = Heard::at(r.vars["e"]);
  for (size_t i = s; i < e; ++i) {
    ASSERT_EQ(r.left(i), 0) << "the BGM stopped";
    ASSERT_EQ(r.right(i), int((i - s) % 2205 + 1)) << "the effect loops, frame " << i - s;
  }
  EXPECT_EQ(first_sound(r, e), -1) << "SE_STOP stops it";
}

TEST(Sound, ABgmThatDoesNotLoopEndsInSilence) {
  Title t;
  t.wav("once.wav", 2, 44100, afx::constant(2, 44100, 8000));
  Heard r = t.run("BGM_TABLE(\"once\", 0); b = timer_ms(); BGM_PLAY(\"once\"); WAIT(3000); SHOW_VARIABLE(\"b\");");
  const size_t b = Heard::at(r.vars["b"]);
  const int level = int(std::lround(8000 * gain(-500)));
  EXPECT_EQ(first_sound(r), int(b));
  EXPECT_NEAR(r.left(b + 44099), level, 1);
  EXPECT_EQ(first_sound(r, b + 44100), -1) << "one pass, then the ring plays silence";
}

TEST(Sound, AVoiceDucksTheBgmByEightDecibelsUntil800MsAfterItEnds) {
  Title t;
  t.setting("VolCtrlOnTalk", "1");
  t.wav("bgm.wav", 2, 44100, afx::constant(2, 44100, 10000));
  t.wav("v.wav", 1, 44100, afx::constant(1, 22050, 3000));   // 500 ms
  Heard r = t.run("BGM_PLAY(\"bgm\"); WAIT(1000); v = timer_ms(); VOICE_PLAY(\"v\"); WAIT(2000); SHOW_VARIABLE(\"v\");");
  ASSERT_TRUE(r.vars.count("v")) << r.result.err;
  const size_t v = Heard::at(r.vars["v"]);
  const int normal = int(std::lround(10000 * gain(-500))), ducked = int(std::lround(10000 * gain(-1300)));
  EXPECT_NEAR(r.left(v - 1), normal, 1);
  EXPECT_NEAR(r.left(v), ducked + 3000, 1) << "the voice at 0 dB over the BGM at -13 dB";
  EXPECT_NEAR(r.left(v + 22049), ducked + 3000, 1);
  EXPECT_NEAR(r.left(v + 22050), ducked, 1) << "the voice ended";
  // The level comes back once 800 ms have passed since the voice ended
  // (seen by the voice poll of the next 5 ms frame step).
  size_t back = v + 22050;
  while (back < r.frames() && std::abs(r.left(back) - normal) > 1) ++back;
  const double after_ms = double(back - (v + 22050)) / 44.1;
  EXPECT_GE(after_ms, 800.0);
  EXPECT_LE(after_ms, 815.0);
  EXPECT_NEAR(r.left(back + 4410), normal, 1);
}

TEST(Sound, TheWaveOutDevicePlaysOneSoundAtATime) {
  Title t;
  t.env = std::string(e2e::kDefaultEnv) + "IS_UPDATE 0\n";   // no USE_DS: the waveOut device
  t.wav("a.wav", 1, 44100, afx::constant(1, 4410, 1000));
  t.wav("b.wav", 1, 44100, afx::constant(1, 4410, 2000));
  Heard r = t.run(
      "v = sound_is_directsound(); a = timer_ms(); SE_PLAY(\"a\", 1); WAIT(300); b = timer_ms(); SE2_PLAY(\"b\", 0);"
      "WAIT(300); SHOW_VARIABLE(\"v\"); SHOW_VARIABLE(\"a\"); SHOW_VARIABLE(\"b\");");
  ASSERT_EQ(r.vars.size(), 3u) << r.result.err;
  EXPECT_EQ(r.vars["v"], 0);
  const size_t a = Heard::at(r.vars["a"]), b = Heard::at(r.vars["b"]);
  for (size_t i = a; i < b; ++i) ASSERT_EQ(r.left(i), 1000) << "the looping effect, frame " << i - a;
  for (size_t i = b; i < b + 4410; ++i) ASSERT_EQ(r.left(i), 2000) << "only the second effect, frame " << i - b;
  EXPECT_EQ(first_sound(r, b + 4410), -1) << "the first one does not come back";
}

TEST(Sound, FallbackListsTakeTheFirstDeviceThatPlays) {
  // 1 (CD), 0 (MIDI), 2 (stream): no track files, so the MIDI file plays.
  {
    Title t;
    t.file("m.mid", afx::midi_song(192));
    t.wav("m.wav", 2, 44100, afx::constant(2, 44100 * 2, 1234));
    Heard r = t.run("BGM_PLAY_FALLBACK(\"m\", 1, 0, 2); WAIT(800);");
    ASSERT_GT(r.frames(), Heard::at(700));
    EXPECT_GT(afx::rms(r.s, 0, 0, r.frames()), 100.0) << "the MIDI note sounds";
    int wav_like = 0;
    for (size_t i = 0; i < r.frames(); ++i) wav_like += r.left(i) == int(std::lround(1234 * gain(-500)));
    EXPECT_LT(wav_like, 100) << "not the streamed file";
  }
  // With the disc's track files the CD comes first: track 1 of the table.
  {
    Title t;
    t.wav("cd/track01.wav", 2, 44100, afx::constant(2, 44100, 777));
    t.file("m.mid", afx::midi_song(192));
    Heard r = t.run("BGM_TABLE(\"m\", 1); BGM_PLAY_FALLBACK(\"m\", 1, 0, 2); c = timer_ms(); WAIT(500); SHOW_VARIABLE(\"c\");");
    const size_t c = Heard::at(r.vars["c"]);
    EXPECT_EQ(r.left(c + 100), 777) << "the CD track at its own level";
  }
  // Without DirectSound, 2 cannot stream: the WAVE file plays on the effect
  // channel. (MIDI 1: with no music device offered at all, music is off.)
  {
    Title t;
    t.env = std::string(e2e::kDefaultEnv) + "MIDI 1\nIS_UPDATE 0\n";
    t.wav("m.wav", 2, 44100, afx::constant(2, 44100, 555));
    Heard r = t.run("BGM_PLAY_FALLBACK(\"m\", 1, 2); c = timer_ms(); WAIT(300); BGM_STOP; s = timer_ms(); WAIT(100);"
                  "SHOW_VARIABLE(\"c\"); SHOW_VARIABLE(\"s\");");
    const size_t c = Heard::at(r.vars["c"]), s = Heard::at(r.vars["s"]);
    EXPECT_EQ(r.left(c), 555);
    EXPECT_EQ(r.left(s - 1), 555);
    EXPECT_EQ(first_sound(r, s), -1) << "stopping the BGM stops the effect channel";
  }
}

// The demo title as the demo test plays it: its music from the MIDI file,
// the voice line, the clicks' effects, the chime, then the streamed Ogg.
TEST(Sound, TheDemoPlaysMusicAVoiceAndEffects) {
  const std::string demo = e2e::binary_dir() + "/demo/title";
  ASSERT_TRUE(e2e::file_exists(demo + "/VOICE01.WAV")) << "the build makes the demo's sounds";
  TempDir home, title;
  std::filesystem::copy(demo, title / "t", std::filesystem::copy_options::recursive);
  const std::string input = home / "input.txt";
  e2e::write_file(input, e2e::kDemoInput);
  e2e::RunResult r = e2e::run_morlin(home.path, {"--headless", "--log", "audio", "--max-steps", "400000", "--input", input,
                                                 "--audio-out", home / "run.wav", title / "t"},
                                     e2e::with_timeout(60000));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto count = [&](const std::string& part) {
    int n = 0;
    for (const std::string& l : e2e::lines(r.err)) n += l.find(part) != std::string::npos;
    return n;
  };
  EXPECT_EQ(count("BGM BGM01: MIDI BGM01.mid, looping"), 1) << r.err;
  EXPECT_EQ(count("VOICE01.wav: loaded"), 1) << r.err;
  EXPECT_EQ(count("CLICK.wav: loaded"), 3) << r.err;
  EXPECT_EQ(count("CHIME.wav: loaded"), 1) << r.err;
  EXPECT_EQ(count("BGM BGM02.ogg: streaming, looping"), 1) << r.err;
  std::string bytes = e2e::read_file(home / "run.wav");
  audio::Pcm pcm;
  ASSERT_TRUE(audio::wav_load_memory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), nullptr, &pcm));
  std::vector<int16_t> s = afx::samples_s16(pcm.data);
  // The sound scene, from the room's music to the hills' stream (the times of
  // the demo after its choices).
  for (int second = 31; second < 41; ++second) {
    const int ms = second * 1000 + e2e::kDemoChoicesMs;
    EXPECT_GT(afx::rms(s, 0, Heard::at(ms), Heard::at(ms + 1000)), 300.0) << "silent at " << ms << " ms";
  }
}

}  // namespace
