// The audio opcodes and built-ins bound so far, as a script writes them.
#include <gtest/gtest.h>

#include "app/engine.h"
#include "audio/lipsync.h"
#include "core/variables.h"
#include "lipsync_fixture.h"
#include "../opcode_cases.h"

namespace {

TEST(AudioOpcodes, EveryOpcodeThroughTheInterpreter) {
  app::engine_reset_for_tests();
  // Loud, quiet, loud: frames 3, 1, 3 (f2, f0, f2), then f0 (1) held.
  lipfx::VoiceFolder folder({60000, 100, 60000});
  auto frames = [](int n) {
    std::vector<int> f;
    for (int i = 0; i < n; ++i) f.push_back(gfx::compose_find(5)->items[i].frame);
    return f;
  };
  const std::vector<optest::Case> cases = {
      {"sound_ready_flag", "v = sound_ready_flag();", [] { EXPECT_EQ(core::var_get("v", 0), 1); }},
      {"voice_kuchipaku", "voice_kuchipaku(\"V1\", 5, 1, 2, 3);",
       [&] {
         EXPECT_EQ(frames(5), (std::vector<int>{3, 1, 3, 1, gfx::SPRITE_FRAME_LOOP}));
         EXPECT_EQ(gfx::compose_find(5)->animating, 1);
       },
       lipfx::mouth_sprite},
      {"voice_kuchipaku_sync", "voice_kuchipaku_sync(\"V1\", 5, 1, 2, 3, 4);",
       [&] {
         EXPECT_EQ(gfx::compose_find(5)->animating, 0);   // not before its voice starts
         audio::lipsync_voice_started(audio::LIPSYNC_WITH_VOICE);
         EXPECT_EQ(frames(6), (std::vector<int>{3, 1, 3, 1, 4, gfx::SPRITE_FRAME_LOOP}));
       },
       lipfx::mouth_sprite},
  };
  EXPECT_EQ(optest::uncovered(core::Owner::audio, cases), std::vector<std::string>{});
  optest::run_cases(cases);
  app::engine_reset_for_tests();
}

}  // namespace
