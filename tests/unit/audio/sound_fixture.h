// A title folder with sound files, the headless platform writing the run's
// sound to a file, and the sound layer started the way engine start-up
// starts it (devices, the sound settings with sound_on, the slots, the
// load-abort poll), for the tests of the sound engine and its opcodes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/engine.h"
#include "audio/sound.h"
#include "audio/sound_settings.h"
#include "audio/wav.h"
#include "audio_fixture.h"
#include "data/env.h"
#include "platform/fs.h"
#include "platform/platform.h"
#include "ui/window.h"

// DirectSound with streamed BGM, MIDI, every voice setting and effects
// that can be switched off; no frame steps during loads, so a sound starts
// exactly when its opcode runs.
inline const char* kSoundEnv = "USE_DS 1\nDS_STREAM 1\nMIDI 1\nVOICE 2\nSOUNDFX 1\nIS_UPDATE 0\n";

struct SoundFixture : ::testing::Test {
  afx::TempFolder dir;
  std::string previous;
  std::string out = dir / "run.wav";

  void SetUp() override {
    previous = plat::current_dir();
    ASSERT_TRUE(plat::set_current_dir(dir.path));
    plat::fs_reset();
    plat::Options o;
    o.audio_out = out;
    std::string error;
    ASSERT_TRUE(plat::init(plat::headless_backend(), o, &error)) << error;
    app::engine_reset_for_tests();
    ui::window_set_geometry(640, 480);
    ASSERT_TRUE(plat::window_create(640, 480, ""));
    plat::set_window_proc(ui::MainWndProc);
  }
  void TearDown() override {
    app::engine_reset_for_tests();
    plat::shutdown();
    plat::set_current_dir(previous);
    plat::fs_reset();
  }

  // The sound layer up with this environment file.
  void start(const std::string& env = kSoundEnv) {
    res::env_load_bytes(env.data(), env.size(), true);
    app::engine_start_sound_for_tests();
    ASSERT_TRUE(audio::sound_available());
  }

  void file(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(afx::write_bytes(dir / name, bytes)) << name;
    plat::fs_reset();
  }
  // A 16-bit mono WAV of `ms` milliseconds at 44.1 kHz holding `level`.
  void tone(const std::string& name, int ms, int16_t level, int channels = 1) {
    file(name, afx::wav_s16(channels, 44100, afx::constant(channels, size_t(ms) * 441 / 10, level)));
  }

  // Ends the run and reads its sound back (interleaved 16-bit stereo).
  std::vector<int16_t> finish() {
    app::engine_reset_for_tests();
    plat::shutdown();
    std::vector<uint8_t> bytes = afx::read_bytes(out);
    audio::Pcm pcm;
    EXPECT_TRUE(audio::wav_load_memory(bytes.data(), bytes.size(), nullptr, &pcm));
    return afx::samples_s16(pcm.data);
  }
};
