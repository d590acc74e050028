// The audio opcodes and built-ins as a script writes them, each with its
// effect on the sound layer checked.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/cd_tracks.h"
#include "audio/lipsync.h"
#include "audio/music.h"
#include "audio/sound.h"
#include "audio/stream.h"
#include "audio/voice.h"
#include "core/gamestate.h"
#include "core/variables.h"
#include "graphics/sprite_compose.h"
#include "lipsync_fixture.h"
#include "sound_fixture.h"
#include "../opcode_cases.h"

namespace {

using optest::Case;
using AudioOpcodes = SoundFixture;

int32_t var(const char* name) { return core::var_get(name, 0); }

// Reads the BGM name as a C string at its fixed offset in a game state block, so the same helper
// serves the live block and the snapshot.
std::string state_music(const uint8_t* block) {
  return reinterpret_cast<const char*>(block + core::gs::kMusicName);
}

TEST_F(AudioOpcodes, EveryOpcodeThroughTheInterpreter) {
  start();
  // The lengths are part of the test: the wait cases below measure 500, 300 and 200 ms from these
  // files, and the CD cases depend on track 3 lasting one second.
  tone("bgm1.wav", 2000, 3000, 2);
  tone("v1.wav", 500, 8000);
  tone("se1.wav", 300, 5000);
  tone("se2.wav", 200, 5000);
  ASSERT_TRUE(plat::make_dirs(dir / "cd"));
  tone("cd/track03.wav", 1000, 1000, 2);
  // Loud, quiet, loud at 8000 Hz: frames 3, 1, 3 (f2, f0, f2), then f0 (1) held.
  file("V1.WAV", lipfx::voice_wav({60000, 100, 60000}));
  // Reads the first n frames of sprite 5. The sprite must exist, so only cases whose setup is
  // lipfx::mouth_sprite may call it.
  auto frames = [](int n) {
    std::vector<int> f;
    for (int i = 0; i < n; ++i) f.push_back(gfx::compose_find(5)->items[i].frame);
    return f;
  };
  auto stop_all = [] { audio::sound_stop_all(); };
  // Each entry gives the opcode's name, a script, the check to run after it and, where the script
  // needs one, a setup to run before it. Cases share one sound layer, so a case that changes a
  // setting puts it back in its check.
  const std::vector<Case> cases = {
      {"sound_ready_flag", "v = sound_ready_flag();", [] { EXPECT_EQ(var("v"), 1); }},
      {"sound_is_directsound", "v = sound_is_directsound();", [] { EXPECT_EQ(var("v"), 1); }},
      {"music_device", "v = music_device();", [] { EXPECT_EQ(var("v"), 2) << "Music 2 with DS_STREAM: streamed"; }},
      {"SOUND_OFF", "SOUND_OFF;", [] {
         // The script of the next case ends with SOUND_ON, so the cases after it find the output
         // open again.
         EXPECT_FALSE(audio::sound_output_open());
         EXPECT_FALSE(audio::stream_enabled());
       }},
      {"SOUND_ON", "SOUND_OFF; SOUND_ON;", [] {
         EXPECT_TRUE(audio::sound_output_open());
         EXPECT_TRUE(audio::sound_is_directsound());
         EXPECT_TRUE(audio::stream_enabled());
       }},
      {"BGM_PLAY", "BGM_PLAY(\"bgm1.ogg\");", [] {
         EXPECT_STREQ(audio::bgm_current_name(), "bgm1") << "the extension is dropped";
         EXPECT_TRUE(audio::stream_active()) << "bgm1.ogg is missing, so bgm1.wav streams";
         EXPECT_EQ(state_music(core::gs::live()), "bgm1.ogg") << "the game state keeps the name as given";
         // BGM_PLAY writes the live block only; the snapshot is separate and keeps its empty name.
         EXPECT_EQ(state_music(core::gs::snapshot()), "");
       }},
      {"BGM_STOP", "BGM_PLAY(\"bgm1\"); BGM_STOP;", [] {
         EXPECT_STREQ(audio::bgm_current_name(), "");
         EXPECT_FALSE(audio::stream_active());
         EXPECT_EQ(state_music(core::gs::live()), "");
       }},
      {"BGM_NOP", "BGM_PLAY(\"bgm1\"); BGM_NOP;", [] {
         // The opcode must leave the running BGM alone, so the check stops it by hand.
         EXPECT_STREQ(audio::bgm_current_name(), "bgm1");
         audio::bgm_stop();
       }},
      {"BGM_TABLE", "BGM_TABLE(\"intro\", 0, \"battle\", 1);", [] {
         // Indexes count from 1, so "battle" is 2, and 0 is left for a name that is not in the
         // table. The lookup ignores case and the extension.
         EXPECT_EQ(audio::bgm_table_index("BATTLE.ogg"), 2);
         EXPECT_FALSE(audio::bgm_table_loop("intro"));
         EXPECT_TRUE(audio::bgm_table_loop("battle"));
         EXPECT_TRUE(audio::bgm_table_loop("other")) << "a name not in the table loops";
       }},
      {"CD_TRACK_OFFSET", "BGM_TABLE(\"intro\", 0, \"battle\", 1); CD_TRACK_OFFSET(1);", [] {
         // Table index 2 plus offset 1 is track 3.
         EXPECT_EQ(audio::music_cd_track("battle"), 3);
         EXPECT_EQ(audio::music_cd_track("other"), 1) << "absent: track 0 + offset";
       }},
      {"CD_IDENTIFY", "CD_IDENTIFY(3, 2);", [] { EXPECT_FALSE(audio::cd_identify_right()) << "track 3 lasts 1 s"; }},
      {"CD_IDENTIFY2", "CD_IDENTIFY2(3, 2, 1);", [] { EXPECT_TRUE(audio::cd_identify_right()) << "the alternate disc"; }},
      {"CD_TRACK_LENGTHS", "CD_IDENTIFY2(3, 2, 1); CD_TRACK_LENGTHS(4, 5, 6);", [] {
         // Track lengths matter only with the right disc, so the script identifies it first,
         // through the alternate length of 1 s.
         ASSERT_TRUE(audio::cd_identify_right());
         // Device 1 plays CD tracks. The check returns to device 2, the streamed one, because
         // later cases expect it.
         audio::music_set_device(1);
         audio::bgm_play("battle");   // track 2 + offset 1
         EXPECT_EQ(audio::cd_current_track(), 3);
         EXPECT_EQ(audio::music_cd_duration_ms(), 6000) << "the third length, for track 3";
         audio::bgm_stop();
         audio::music_set_device(2);
       }},
      {"BGM_PLAY_FALLBACK", "BGM_PLAY(\"x\"); BGM_PLAY_FALLBACK(\"bgm1\", 3, 2);", [] {
         // The list is 3, then 2. Device 3 is taken, so the stream of device 2 is not opened
         // although bgm1.wav exists.
         EXPECT_EQ(audio::music_chosen_device(), 3) << "DirectMusic counts as played";
         EXPECT_FALSE(audio::stream_active());
         EXPECT_EQ(state_music(core::gs::live()), "") << "a fallback BGM is not kept for saves";
         audio::bgm_stop();
       }},
      {"SPEAKER_TABLE", "SPEAKER_TABLE(\"Ann\", 0, \"Bob\", 1, \"Me\", 2);", [] {
         // The bytes are Shift-JIS brackets: 81 75 and 81 76 enclose speech, 81 69 and 81 6A a
         // name. A hex escape swallows every hex digit after it, so the text behind one must not
         // start with 0-9 or a-f.
         audio::voice_category_from_line("Bob\x81\x75hello\x81\x76");
         EXPECT_EQ(audio::voice_category(), 1);
         audio::voice_category_from_line("\x81\x75hi\x81\x76\x81\x69Me\x81\x6A");
         EXPECT_EQ(audio::voice_category(), 2) << "(name) anywhere in the line";
         audio::voice_category_from_line("Ann without quotes");
         EXPECT_EQ(audio::voice_category(), 2) << "no spoken line: the category stays";
         // The category outlives the script and decides whether a voice is heard, so it is cleared
         // for the voice cases that follow.
         audio::voice_category_reset();
       }},
      {"VOICE_PLAY", "VOICE_PLAY(\"v1.ogg\"); WAIT(0);", [] { EXPECT_TRUE(audio::voice_playing()); }},
      {"voice_length_ms", "VOICE_PLAY(\"v1\"); WAIT(0); v = voice_length_ms();", [] { EXPECT_EQ(var("v"), 500); }},
      {"VOICE_STOP", "VOICE_PLAY(\"v1\"); WAIT(0); VOICE_STOP;", [] { EXPECT_FALSE(audio::voice_playing()); }},
      {"VOICE_WAIT", "VOICE_PLAY(\"v1\"); WAIT(0); t0 = timer_ms(); VOICE_WAIT; t1 = timer_ms();", [] {
         EXPECT_GE(var("t1") - var("t0"), 500);
         // The wait may overshoot the 500 ms of the file by at most 10 ms.
         EXPECT_LE(var("t1") - var("t0"), 510);
         EXPECT_FALSE(audio::voice_playing());
       }},
      {"SE_PLAY", "SE_PLAY(\"se1\", 1);", [] {
         EXPECT_TRUE(audio::se_poll());
         // The history keeps the name with .WAV added, although the script gave no extension.
         EXPECT_STREQ(audio::se_history_name(), "se1.WAV");
         EXPECT_TRUE(audio::se_history_loop());
       }},
      {"SE_STOP", "SE_PLAY(\"se1\", 1); SE_STOP;", [] {
         EXPECT_FALSE(audio::se_poll());
         // Stopping also clears the loop mark in the history, not just the sound.
         EXPECT_FALSE(audio::se_history_loop());
       }},
      {"SE_WAIT", "SE_PLAY(\"se1\", 0); t0 = timer_ms(); SE_WAIT; t1 = timer_ms();", [] {
         EXPECT_GE(var("t1") - var("t0"), 300);
         EXPECT_LE(var("t1") - var("t0"), 310);
       }},
      {"SE_PUSH", "SE_PLAY(\"se1\", 1); SE_PUSH; SE_PLAY(\"se2\", 1);", [] {
         // The push saves se1, so the next play can overwrite the current entry without losing it.
         EXPECT_STREQ(audio::se_history_name(), "se2.WAV");
       }},
      {"SE_POP", "SE_PLAY(\"se1\", 1); SE_PUSH; SE_PLAY(\"se2\", 1); SE_POP;", [] {
         EXPECT_STREQ(audio::se_history_name(), "se1.WAV");
         EXPECT_TRUE(audio::se_poll()) << "the saved looping effect plays again";
         audio::se_stop();
       }},
      {"SE2_PLAY", "SE2_PLAY(\"se2\", 0);", [] { EXPECT_TRUE(audio::se2_poll()); }},
      {"SE2_STOP", "SE2_PLAY(\"se2\", 1); SE2_STOP;", [] { EXPECT_FALSE(audio::se2_poll()); }},
      {"SE2_WAIT", "SE2_PLAY(\"se2\", 0); t0 = timer_ms(); SE2_WAIT; t1 = timer_ms();", [] {
         EXPECT_GE(var("t1") - var("t0"), 200);
         EXPECT_LE(var("t1") - var("t0"), 210);
       }},
      {"voice_enabled_0", "a = voice_enabled_0(); b = voice_enabled_1(); c = voice_enabled_2();", [] {
         // Packs the three flags into decimal digits: 1, 0, 0 reads as 100, so one comparison
         // covers all of them.
         EXPECT_EQ(var("a") * 100 + var("b") * 10 + var("c"), 100) << "women only";
         audio::voice_set_setting(0);
       }, [] { audio::voice_set_setting(3); }},
      {"voice_enabled_1", "v = voice_enabled_1();", [] {
         EXPECT_EQ(var("v"), 1) << "all except the hero";
         audio::voice_set_setting(0);
       }, [] { audio::voice_set_setting(2); }},
      {"voice_enabled_2", "v = voice_enabled_2();", [] {
         EXPECT_EQ(var("v"), 1) << "women and hero";
         audio::voice_set_setting(0);
       }, [] { audio::voice_set_setting(4); }},
      {"voice_kuchipaku", "voice_kuchipaku(\"V1\", 5, 1, 2, 3); WAIT(0);",
       [&] {
         // Four mouth frames and then the loop marker, which is why five entries are read.
         EXPECT_EQ(frames(5), (std::vector<int>{3, 1, 3, 1, gfx::SPRITE_FRAME_LOOP}));
         EXPECT_EQ(gfx::compose_find(5)->animating, 1);
         EXPECT_TRUE(audio::voice_playing()) << "with its voice";
       },
       lipfx::mouth_sprite},
      {"voice_kuchipaku_sync", "voice_kuchipaku_sync(\"V1\", 5, 1, 2, 3, 4); WAIT(0);",
       [&] {
         EXPECT_TRUE(audio::voice_playing()) << "the wait starts the pending voice";
         // The sync form has one more argument, 4, and it shows up as an extra frame between the
         // mouth frames and the loop marker.
         EXPECT_EQ(frames(6), (std::vector<int>{3, 1, 3, 1, 4, gfx::SPRITE_FRAME_LOOP})) << "started with the voice";
         EXPECT_EQ(gfx::compose_find(5)->animating, 1);
       },
       lipfx::mouth_sprite},
  };
  // Lists the audio opcodes that have no case here. It must be empty, so adding an audio opcode
  // without a case fails this test.
  EXPECT_EQ(optest::uncovered(core::Owner::audio, cases), std::vector<std::string>{});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.body);
    c.setup();
    optest::run(c.body, c.functions);
    c.check();
    // Keeps a looping effect or a long voice from being heard, or polled as playing, in the next
    // case.
    stop_all();
  }
}

}  // namespace
