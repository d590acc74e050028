// Lip-sync from a WAV file: the mouth frames a voice gives a sprite and
// when they change on the engine clock, the deferred start of
// voice_kuchipaku_sync, the error for a missing sprite, voice names with
// and without an extension, and the louder voices of capture mode.
#include <gtest/gtest.h>

#include "audio/lipsync.h"
#include "core/variables.h"
#include "lipsync_fixture.h"
#include "shell/timer.h"
#include "../graphics/gfx_fixture.h"
#include "../opcode_cases.h"

namespace {

struct LipSync : GfxFixture {};

const gfx::Sprite* mouth() { return gfx::compose_find(5); }

TEST_F(LipSync, MouthFramesFollowTheVoiceOnTheClock) {
  // Open, closed, open, closed, then the closed mouth is held.
  lipfx::VoiceFolder folder({60000, 100, 41000, 5000});
  lipfx::mouth_sprite();
  gfx::compose_move(5, 0, 0, 0);
  optest::run("voice_kuchipaku(\"V1.WAV\", 5, 0, 1, 2);");
  ASSERT_EQ(mouth()->animating, 1);
  EXPECT_EQ(mouth()->anchored, 1);
  EXPECT_EQ(mouth()->src_x, 8);   // frame 2 at once
  // Frames change every 125 ms: look halfway between, at 60, 185, 310, 435
  // and 2000 ms.
  const int want_x[] = {8, 0, 8, 0, 0};
  const int wait_ms[] = {60, 125, 125, 125, 1565};
  for (int i = 0; i < 5; ++i) {
    optest::run("WAIT(" + std::to_string(wait_ms[i]) + ");");
    EXPECT_EQ(mouth()->src_x, want_x[i]) << "step " << i;
  }
  EXPECT_EQ(mouth()->frame_index, 4);   // the held frame
  // The screen shows the mouth frame.
  EXPECT_EQ(std::memcmp(px(0, 0, 0), px(20, 0, 0), 3), 0);
}

TEST_F(LipSync, SyncedVoiceStartsTheMouthWhenItStarts) {
  lipfx::VoiceFolder folder({60000, 100});
  lipfx::mouth_sprite();
  optest::run("voice_kuchipaku_sync(\"V1\", 5, 0, 1, 2, 1);");
  EXPECT_EQ(mouth()->animating, 0);
  // Another voice starting without the target changes nothing.
  audio::lipsync_voice_started(audio::LIPSYNC_NONE);
  EXPECT_EQ(mouth()->animating, 0);
  audio::lipsync_voice_started(audio::LIPSYNC_WITH_VOICE);
  ASSERT_EQ(mouth()->animating, 1);
  // Open, closed, f0 for 125 ms, f3 held.
  const int want[] = {2, 0, 0, 1, gfx::SPRITE_FRAME_LOOP};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(mouth()->items[i].frame, want[i]) << i;
  EXPECT_EQ(mouth()->items[3].duration, gfx::SPRITE_HOLD_MS);
  EXPECT_EQ(mouth()->frame_index, 0);
}

TEST_F(LipSync, MissingSpriteOrVoice) {
  lipfx::VoiceFolder folder({60000});
  lipfx::mouth_sprite();
  optest::run("voice_kuchipaku(\"V1\", 9, 0, 1, 2);");
  EXPECT_EQ(last_error(), sj("voice_kuchipaku : データのページが有りません"));
  // No voice file: no levels, so the mouth stays as it was.
  gfx::gfx_clear_last_error();
  optest::run("voice_kuchipaku(\"NONE\", 5, 0, 1, 2);");
  EXPECT_EQ(last_error(), "");
  EXPECT_EQ(mouth()->animating, 0);
  // The synced form reports the missing sprite when the voice starts.
  optest::run("voice_kuchipaku_sync(\"V1\", 9, 0, 1, 2, 3);");
  audio::lipsync_voice_started(audio::LIPSYNC_WITH_VOICE);
  EXPECT_EQ(last_error(), sj("voice_kuchipaku : データのページが有りません"));
}

TEST_F(LipSync, CaptureModeCountsTheLouderVoice) {
  // 30000 peak to peak is middling; three halves of it is loud.
  std::vector<uint8_t> wav = lipfx::voice_wav({30000});
  audio::Pcm pcm;
  ASSERT_TRUE(audio::wav_load_memory(wav.data(), wav.size(), nullptr, &pcm));
  int levels[audio::kMaxMouthLevels + 1];
  ASSERT_EQ(audio::lipsync_levels_of_pcm(pcm.format, pcm.data.data(), pcm.data.size(), levels), 1);
  EXPECT_EQ(levels[0], 1);
  shell::capture_clock_start();
  audio::lipsync_levels_of_pcm(pcm.format, pcm.data.data(), pcm.data.size(), levels);
  shell::capture_clock_stop();
  EXPECT_EQ(levels[0], 2);
}

}  // namespace
