// The sound engine from its functions: slots and backends, the BGM stream,
// the music devices with their settings, voices with ducking, effects, the
// capture mix and the master volume, on the headless clock (plat::sleep_ms
// and the waits move it; the run's sound is read back at the end).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "audio/lipsync.h"
#include "audio/midi_synth.h"
#include "audio/mixer.h"
#include "audio/music.h"
#include "audio/sound.h"
#include "audio/stream.h"
#include "audio/upcalls.h"
#include "audio/voice.h"
#include "audio/volume.h"
#include "core/interp.h"
#include "ogg_encode.h"
#include "platform/fs.h"
#include "platform/textconv.h"
#include "ui/input.h"
#include "shell/wait.h"
#include "graphics/sprite_compose.h"
#include "lipsync_fixture.h"
#include "sound_fixture.h"
#include "../opcode_cases.h"

using namespace audio;

namespace {

using SoundEngine = SoundFixture;

// Turns clock milliseconds into a frame index of the 44100 Hz recording: 300 ms is 300 * 441 / 10
// = 13230. Fractions are dropped, so 15 ms gives 661.
size_t frame_at(uint32_t ms) { return size_t(ms) * 441 / 10; }
// Turns hundredths of a decibel into an amplitude factor: -2000 is 0.1 and -500 about 0.562.
double gain(int hundredths) { return std::pow(10.0, hundredths / 2000.0); }

TEST_F(SoundEngine, ThirtySlotsThenNone) {
  start();
  tone("s.wav", 10, 100);
  std::vector<SoundSlot*> slots;
  for (int i = 0; i < kSoundSlots; ++i) {
    // Loading the same name again does not share a slot: each load takes one of its own.
    slots.push_back(sound_load("s"));
    ASSERT_NE(slots.back(), nullptr) << i;
  }
  EXPECT_EQ(sound_load("s"), nullptr) << "the 31st";
  sound_free(slots[7]);
  // All other slots are taken, so the load can succeed only by reusing the one just freed.
  EXPECT_EQ(sound_load("s"), slots[7]) << "a freed slot is taken again";
  EXPECT_EQ(sound_load("missing"), nullptr);
  // The failed loads above must not hold a slot, so the count stands at the limit, not beyond it.
  EXPECT_EQ(sound_slots_used(), kSoundSlots);
}

TEST_F(SoundEngine, EachSlotPlaysInTheFormatItWasLoadedWith) {
  start();
  // 100 ms at 22050 Hz 8-bit mono, then a stereo 44.1 kHz sound loaded after it.
  std::vector<uint8_t> eight(2205, 200);
  file("a.wav", afx::riff({{"fmt ", afx::fmt_body(pcm_format(1, 22050, 8))}, {"data", eight}}));
  tone("b.wav", 500, 1000, 2);
  SoundSlot* a = sound_load("a");
  ASSERT_NE(sound_load("b"), nullptr);
  // The clock and the recording run together, so the time noted before playing tells where in the
  // recording the sound begins.
  const uint32_t t = plat::ticks_ms();
  sound_play(a);
  plat::sleep_ms(300);
  std::vector<int16_t> s = finish();
  const size_t at = frame_at(t);
  // Frame 2000 lies well inside the 4410 output frames that 2205 frames at 22050 Hz become. The
  // value is (200 - 128) * 256 = 18432.
  EXPECT_NEAR(s[2 * (at + 2000)], 72 << 8, 300) << "8-bit 200 is 72 << 8";
  // The 64 extra frames leave room for the resampler's tail.
  EXPECT_EQ(afx::first_sound(s, at + 4410 + 64), -1) << "100 ms long, as 22050 Hz mono";
}

TEST_F(SoundEngine, TheWaveOutVoiceIsOneSoundAndIgnoresVolumes) {
  // Cuts the first 9 characters, the length of "USE_DS 1" and its newline, so kSoundEnv has to
  // begin with that line. The assertion below catches a change in the order.
  start(std::string(kSoundEnv).replace(0, 9, ""));   // without USE_DS
  ASSERT_FALSE(sound_is_directsound());
  tone("a.wav", 100, 1000);
  tone("b.wav", 100, 2000);
  SoundSlot* a = sound_load("a");
  SoundSlot* b = sound_load("b");
  sound_set_volume(a, -2000);
  sound_play_loop(a);
  EXPECT_TRUE(sound_is_playing(a));
  // 250 ms is more than two passes of the 100 ms file, so it can still be playing only because it
  // loops.
  plat::sleep_ms(250);
  EXPECT_TRUE(sound_is_playing(a)) << "looping";
  sound_play(b);
  // Slot a has been replaced by b and yet reports playing: without DirectSound the query asks the
  // one shared voice, not the slot. Once b ends, both slots report stopped.
  EXPECT_TRUE(sound_is_playing(a)) << "the flag is the single voice's";
  plat::sleep_ms(150);
  EXPECT_FALSE(sound_is_playing(a));
  EXPECT_FALSE(sound_is_playing(b));
  std::vector<int16_t> s = finish();
  // Slot a was started before the clock moved, so frame 100 of the recording belongs to it. A
  // volume of -2000 would have made it 100.
  EXPECT_EQ(s[2 * 100], 1000) << "no volume on the waveOut device";
}

TEST_F(SoundEngine, SoundOffSilencesSlotsAndStreamButNotMidi) {
  if (!plat::is_file(kDefaultSoundfont)) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
  start();
  tone("bgm.wav", 2000, 1000, 2);
  tone("se.wav", 2000, 1000);
  SoundSlot* se = sound_load("se");
  sound_play(se);
  bgm_play("bgm");
  ASSERT_TRUE(stream_active());
  ASSERT_TRUE(midi_init());
  std::vector<uint8_t> song = afx::midi_song(960);
  ASSERT_TRUE(midi_play_memory(song.data(), song.size(), false));
  sound_off();
  EXPECT_FALSE(stream_active());
  EXPECT_FALSE(sound_is_playing(se));
  EXPECT_TRUE(midi_is_playing()) << "MIDI is a device of its own";
  sound_on();
  EXPECT_TRUE(sound_output_open());
  EXPECT_TRUE(stream_enabled());
}

TEST_F(SoundEngine, TheStreamTakesAdpcmAndOggAndRefusesShortFiles) {
  start();
  // Shorter than one chunk of 66150 bytes: not streamed, nothing left behind.
  tone("short.wav", 100, 1000, 2);
  // 100 ms of 16-bit stereo is 17640 bytes. The result 2 means the stream did not start, and a
  // missing file gives the same.
  EXPECT_EQ(stream_start("short.wav", true), 2);
  EXPECT_FALSE(stream_active());
  EXPECT_EQ(stream_start("none.ogg", true), 2);
  // A looping Ogg file: the ring holds the decoded samples, round and round.
  std::vector<int16_t> sine = afx::sine(2, 44100, 441, 8000, 22050);
  file("loop.ogg", afx::ogg_encode(2, 44100, sine));
  const uint32_t t = plat::ticks_ms();
  ASSERT_EQ(stream_start("loop.ogg", true), 0);
  // 60 waits of 50 ms make 3 s, six passes of the half-second file. audio_tick is called after
  // each wait, as the stream is refilled in steps while the clock runs.
  for (int i = 0; i < 60; ++i) {
    shell::wait_ms(50);
    audio_tick();
  }
  stream_stop();
  std::vector<int16_t> s = finish();
  const size_t at = frame_at(t);
  // 0.5 s of a 441 Hz sine: every pass the same (to the codec's accuracy).
  for (size_t k = 1; k < 5; ++k)
    EXPECT_LT(std::abs(afx::rms(s, 0, at + k * 22050, at + k * 22050 + 2000) - afx::rms(s, 0, at, at + 2000)), 200.0)
        << "pass " << k;
  EXPECT_GT(afx::rms(s, 0, at + 5 * 22050, at + 6 * 22050), 3000.0) << "still playing after 2.5 s of a 12 s ring";
}

TEST_F(SoundEngine, AdpcmStreamsAsItDecodesWhole) {
  if (!afx::have_program("sox")) GTEST_SKIP() << "sox is not installed: no ADPCM encoder";
  start();
  std::vector<int16_t> s = afx::sine(1, 22050, 300, 9000, 22050 * 3);
  file("src.wav", afx::wav_s16(1, 22050, s));
  ASSERT_TRUE(afx::run("sox '" + dir / "src.wav" + "' -e ms-adpcm '" + dir / "ad.wav" + "'"));
  // Another process wrote ad.wav, so the file layer is reset before the name is looked up through
  // it.
  plat::fs_reset();
  std::vector<uint8_t> bytes = afx::read_bytes(dir / "ad.wav");
  Pcm whole;
  // Decodes the file in one go as the reference for what the stream decodes piece by piece.
  ASSERT_TRUE(wav_load_memory(bytes.data(), bytes.size(), nullptr, &whole));
  // Full volume, so that the loudness can be compared directly; the BGM otherwise plays at -500.
  bgm_set_volume(0);
  const uint32_t t = plat::ticks_ms();
  ASSERT_EQ(stream_start("ad.wav", false), 0);
  for (int i = 0; i < 40; ++i) {
    shell::wait_ms(100);
    audio_tick();
  }
  std::vector<int16_t> out = finish();
  std::vector<int16_t> want = afx::samples_s16(whole.data);
  // The same PCM, played at 22050 Hz: compare the loudness over the run.
  const size_t at = frame_at(t);
  // Output frames 4410 to 88200 are source frames 2205 to 44100, because the file has half the
  // output rate. Both sums below cover that same stretch, and the tolerance takes up the
  // resampling.
  double a = afx::rms(out, 0, at + 4410, at + 44100 * 2);
  double sum = 0;
  for (size_t i = 2205; i < 44100; ++i) sum += double(want[i]) * want[i];
  EXPECT_NEAR(a, std::sqrt(sum / double(44100 - 2205)), 150.0);
  EXPECT_EQ(afx::first_sound(out, at + 44100 * 3 + 4410), -1) << "three seconds, then silence";
}

TEST_F(SoundEngine, MusicSettingsChooseAndSwitchDevicesAndTheBgmFollows) {
  if (!plat::is_file(kDefaultSoundfont)) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
  start();
  tone("title.wav", 2000, 1000, 2);
  file("title.mid", afx::midi_song(960));
  // The start-up setting is 2, the streamed device, so the WAV file is chosen before the MIDI file
  // of the same name.
  EXPECT_EQ(music_applied_setting(), 2);
  bgm_play("title");
  EXPECT_TRUE(stream_active());
  music_apply_setting(0);                     // MIDI: the same BGM again, from the MIDI file
  EXPECT_FALSE(stream_active());
  EXPECT_TRUE(midi_is_playing());
  EXPECT_EQ(music_device_type(), 0);
  music_apply_setting(4);                     // none: silence, the name kept
  EXPECT_FALSE(midi_is_playing());
  // Keeping the name is what lets the next setting restart the BGM without the script asking for
  // it again.
  EXPECT_STREQ(bgm_current_name(), "title");
  music_apply_setting(3);                     // DirectSound quiet
  EXPECT_TRUE(stream_active());
  EXPECT_EQ(bgm_volume(), -1000);
  EXPECT_EQ(music_device_type(), 2);
  // Names are compared without case or extension, so this is the BGM already playing.
  bgm_play("TITLE.wav");                      // the same name: nothing happens
  bgm_stop();
  EXPECT_FALSE(stream_active());
  bgm_play("*");                              // the stopped name again
  EXPECT_STREQ(bgm_current_name(), "title");
  EXPECT_TRUE(stream_active());
  bgm_play("-");
  EXPECT_FALSE(bgm_playing());
}

TEST_F(SoundEngine, TheStoredMusicSettingIsValidatedAgainstTheTitle) {
  struct Case {
    const char* env;
    int stored, valid;
  } cases[] = {
      {"USE_DS 1\nDS_STREAM 1\nMIDI 1\n", 2, 2},
      {"USE_DS 1\nDS_STREAM 1\nMIDI 1\n", 5, 2},     // no CDDA
      {"USE_DS 1\nDS_STREAM 1\nMIDI 1\nCDDA 1\n", 5, 5},
      {"USE_DS 1\nDS_STREAM 1\nMIDI 1\nCDDA 1\nCDDANEEDFULL 1\n", 5, 2},   // InstModel 0 < 3
      {"MIDI 1\n", 2, 0},                            // no streaming: DirectMusic medium, which is MIDI
      {"USE_DS 1\nDS_STREAM 1\nMIDI 1\n", 7, 0},     // no DirectMusic player
      {"USE_DS 1\nDS_STREAM 1\n", 0, 2},             // MIDI not offered, nor SC-88
      {"USE_DS 1\nDS_STREAM 1\nSC88 1\n", 0, 9},
      {"", 2, 4},                                     // nothing offered: no music
      {"DS_STREAM 1\nMIDI 1\n", 1, 0},               // streaming needs DirectSound
  };
  for (const Case& c : cases) {
    // Each row is a title of its own, so the engine is reset before it starts with that row's
    // settings; otherwise the options of earlier rows would still count.
    app::engine_reset_for_tests();
    start(c.env);
    EXPECT_EQ(music_valid_setting(c.stored), c.valid) << c.env << " stored " << c.stored;
  }
}

TEST_F(SoundEngine, AVoiceDucksTheStreamedBgmUntil800MsAfterItEnds) {
  start();
  music_set_duck_on_talk(true);
  tone("bgm.wav", 1000, 10000, 2);
  tone("v.wav", 300, 2000);
  bgm_play("bgm");
  shell::wait_ms(200);
  const uint32_t v = plat::ticks_ms();
  voice_request("v.WAV");
  voice_start_pending();   // as the next character drawn would
  // Ducking takes 800 off the usual BGM volume of -500.
  EXPECT_EQ(stream_volume(), -1300);
  shell::wait_ms(1500);
  EXPECT_EQ(stream_volume(), -500);
  std::vector<int16_t> s = finish();
  // The expected levels are 10000 * 0.562 = 5623 for the plain BGM and 10000 * 0.224 = 2239 while
  // it is ducked.
  const int normal = int(std::lround(10000 * gain(-500))), ducked = int(std::lround(10000 * gain(-1300)));
  const size_t at = frame_at(v), end = at + frame_at(300);
  // The last frame before the voice is still at full BGM level, and the very next one holds the
  // ducked BGM plus the voice, 2239 + 2000. The change falls exactly on the voice's first frame.
  EXPECT_NEAR(s[2 * (at - 1)], normal, 1);
  EXPECT_NEAR(s[2 * at], ducked + 2000, 1);
  EXPECT_NEAR(s[2 * end], ducked, 1);
  // Searches for the first frame back at the normal level. It must come at least 800 ms after the
  // voice ended and at most 15 ms later than that. The 1 s BGM has looped by then, so this needs a
  // looping BGM.
  size_t back = end;
  while (std::abs(s[2 * back] - normal) > 1) ++back;
  EXPECT_GE(back - end, frame_at(800));
  EXPECT_LE(back - end, frame_at(815));
}

TEST_F(SoundEngine, WithoutDuckingVoicesLeaveTheBgmAlone) {
  start();
  tone("bgm.wav", 1000, 10000, 2);
  tone("v.wav", 300, 2000);
  bgm_play("bgm");
  voice_request("v.WAV");
  voice_start_pending();   // as the next character drawn would
  // The same steps as in the ducking test, but with music_set_duck_on_talk left alone, so the
  // volume must stay at -500 during the voice and after it.
  EXPECT_EQ(stream_volume(), -500);
  shell::wait_ms(1200);
  EXPECT_EQ(stream_volume(), -500);
}

TEST_F(SoundEngine, APendingVoiceWaitsForTheFirstCharacter) {
  start();
  tone("v.wav", 300, 2000);
  // Static, because the upcall is a lambda without captures. It is set again on the next line
  // since a static keeps its value when the test is repeated in one process.
  static bool drawn = false;
  drawn = false;
  set_upcalls({.msg_output_started = [] { return drawn; }});
  voice_request("v.WAV");
  EXPECT_FALSE(voice_playing()) << "no character drawn yet";
  voice_start_pending();
  EXPECT_TRUE(voice_playing()) << "the character drawn starts it";
  voice_stop();
  // With output already under way, the request itself starts the voice and voice_start_pending is
  // not needed.
  drawn = true;
  voice_request("v.WAV");
  EXPECT_TRUE(voice_playing());
  // Puts the program's own upcalls back, as the replacement is global and would reach the tests
  // that follow.
  app::wire_upcalls();
}

TEST_F(SoundEngine, VoiceSettingsCategoriesAndTheHeroAlternate) {
  start();
  // Two ways of naming the alternate file: a1234567 swaps its first letter for an underscore,
  // while abcde gets one at the end. Alternates are three times as loud, so the recording shows
  // which file was played.
  tone("a1234567.wav", 200, 1000);
  tone("_1234567.wav", 200, 3000);
  tone("abcde.wav", 200, 1000);
  tone("abcde_.wav", 200, 3000);
  optest::run("SPEAKER_TABLE(\"Ann\", 0, \"Bob\", 1);");
  voice_set_setting(3);                      // women only
  struct Line {
    const char* text;
    bool speaks;
  } lines[] = {{"Ann\x81\x75hello\x81\x76", true}, {"Bob\x81\x75hello\x81\x76", false}};
  for (const Line& l : lines) {
    // The category stays when a line names no speaker, so it is cleared to keep one line from
    // deciding the next.
    voice_category_reset();
    voice_category_from_line(l.text);
    voice_request("abcde.WAV");
    voice_start_pending();   // as the next character drawn would
    EXPECT_EQ(voice_playing(), l.speaks) << l.text;
    voice_stop();
  }
  // A speaker whose voice is off still moves the mouth of a lip-synced sprite.
  file("V1.WAV", lipfx::voice_wav({60000, 100, 60000}));
  lipfx::mouth_sprite();
  voice_category_from_line("Bob\x81\x75hello\x81\x76");
  voice_kuchipaku_sync("V1", 5, 1, 2, 3, 4);
  voice_start_pending();
  EXPECT_FALSE(voice_playing());
  // Voice setting 3 mutes Bob, category 1, but the mouth must still move, so the animation cannot
  // depend on a sounding voice.
  EXPECT_EQ(gfx::compose_find(5)->animating, 1);
  voice_category_reset();
  voice_set_setting(0);
  voice_set_alternate(true);
  // Checks only that a voice starts under either naming; which file it came from is read from the
  // recording further down.
  for (const char* name : {"a1234567.WAV", "abcde.WAV"}) {
    voice_request(name);
    voice_start_pending();   // as the next character drawn would
    ASSERT_TRUE(voice_playing()) << name;
    voice_stop();
  }
  const uint32_t t = plat::ticks_ms();
  voice_request("abcde.WAV");
  voice_start_pending();   // as the next character drawn would
  plat::sleep_ms(100);
  // Switched off only after the voice has started, and set back because it is a global setting.
  voice_set_alternate(false);
  std::vector<int16_t> s = finish();
  EXPECT_EQ(s[2 * (frame_at(t) + 100)], 3000) << "the alternate file plays";
}

TEST_F(SoundEngine, WaitsWithoutASoundDevicePauseUnlessTheTitleSaysNot) {
  static int pauses = 0;
  // start() is not called in this test, so each wait finds no sound layer and falls back to the
  // pause upcall counted here.
  pauses = 0;
  set_upcalls({.msg_pause = [] { ++pauses; }});
  voice_wait();
  se_wait();
  se2_wait();
  EXPECT_EQ(pauses, 3) << "no sound layer: a click wait each";
  const char env[] = "NOPAUSEONSOUND 1\n";
  // The size leaves out the terminating zero of the string, which is not part of the settings
  // text.
  res::env_load_bytes(env, sizeof env - 1, true);
  se_wait();
  EXPECT_EQ(pauses, 3);
  voice_wait();
  EXPECT_EQ(pauses, 4) << "the voice wait pauses anyway";
  app::wire_upcalls();
}

TEST_F(SoundEngine, TheCaptureMixAddsEveryCapturedBufferFrameByFrame) {
  start();
  // Has to come before the loads: the conversion to the capture format happens when a slot is
  // loaded.
  sound_set_capture_mode(true);
  // 8-bit mono 22050 Hz: loaded as 44.1 kHz stereo in capture mode.
  std::vector<uint8_t> eight(2205, 128 + 16);
  file("a.wav", afx::riff({{"fmt ", afx::fmt_body(pcm_format(1, 22050, 8))}, {"data", eight}}));
  tone("b.wav", 10, 1000, 2);                 // 441 frames
  SoundSlot* a = sound_load("a");
  SoundSlot* b = sound_load("b");
  SlotPcm p;
  ASSERT_TRUE(sound_slot_pcm(a, &p));
  EXPECT_EQ(p.format->rate, 44100u);
  EXPECT_EQ(p.format->channels, 2);
  // 2205 frames at 22050 Hz become 4410 at 44100 Hz, with 4 bytes to a stereo 16-bit frame.
  EXPECT_EQ(p.bytes, 4410u * 4);
  sound_play(a);
  sound_play_loop(b);
  std::vector<int16_t> out(2 * 5000, 0);
  // The capture mix is pulled by this call and moves the slots by the frames asked for; the clock
  // does not move here.
  ds_mix_for_capture(out.data(), 5000);
  // Sample 144 is 16 above the centre of 128, which widens to 4096; with b's 1000 the sum is 5096.
  // The tolerance covers the resampled sound.
  EXPECT_NEAR(out[2 * 100], (16 << 8) + 1000, 40) << "both, added";
  EXPECT_NEAR(out[2 * 4500], 1000, 1) << "a ended at 4410 frames, b loops";
  EXPECT_FALSE(sound_is_playing(a)) << "the capture mix says when a captured sound ends";
  EXPECT_TRUE(sound_is_playing(b));
  sound_stop(b);
  // The next call mixes only 100 frames while the check scans all 5000, so the earlier result has
  // to be cleared first.
  std::fill(out.begin(), out.end(), int16_t(0));
  ds_mix_for_capture(out.data(), 100);
  EXPECT_EQ(afx::first_sound(out), -1);
  // Saturation: two loud buffers clip instead of wrapping.
  tone("loud.wav", 10, 30000, 2);
  SoundSlot* l1 = sound_load("loud");
  SoundSlot* l2 = sound_load("loud");
  sound_play(l1);
  sound_play(l2);
  ds_mix_for_capture(out.data(), 100);
  // 30000 + 30000 does not fit in 16 bits and must stop at 32767; wrapping would give -5536.
  EXPECT_EQ(out[0], 32767);
  sound_set_capture_mode(false);
}

TEST_F(SoundEngine, TheMasterVolumeIsAGainOnOurOutputRestoredAtExit) {
  start();
  master_save_startup();
  EXPECT_EQ(master_get(), 1000);
  master_set(500);
  EXPECT_EQ(master_get(), 1000) << "not applied while master control is off";
  // Enabling applies the level that was asked for while control was off, so the 500 was remembered
  // and not discarded.
  master_enable();
  EXPECT_EQ(master_get(), 500);
  master_disable();
  master_set(200);
  EXPECT_EQ(master_get(), 500) << "disabling keeps the level";
  master_enable();
  EXPECT_EQ(master_get(), 200);
  master_restore();
  EXPECT_EQ(master_get(), 1000) << "the start-up level at exit";
}

TEST_F(SoundEngine, EffectHistoryPushAndPop) {
  start();
  tone("a.wav", 100, 1000);
  tone("b.wav", 100, 2000);
  // Nothing has been played yet, so this saves an empty entry, and popping it must stop the
  // looping b instead of leaving it on.
  se_push();
  se_play("b.WAV", 1);
  se_pop();
  EXPECT_FALSE(se_poll()) << "the saved entry held no looping effect: the channel stops";
  se_play("a.WAV", 1);
  se_push();
  // The saved entry and the current one are the same looping effect, so the pop leaves the channel
  // running.
  se_pop();
  EXPECT_TRUE(se_poll()) << "the same looping effect is not restarted";
  const uint32_t t = plat::ticks_ms();
  plat::sleep_ms(50);
  sound_stop_all();
  std::vector<int16_t> s = finish();
  EXPECT_EQ(s[2 * (frame_at(t) + 10)], 1000);
}

TEST_F(SoundEngine, ALoadGivesWayToAPressMadeDuringItNotToAButtonAlreadyDown) {
  start("USE_DS 1\nSOUNDFX 1\n");            // IS_UPDATE 1: the poll pumps between pieces
  // Connects the window messages to the virtual buttons, so that the message posted below can
  // count as a press.
  ui::AddWndPorc(ui::MouseHook);
  tone("big.wav", 2000, 1000, 2);              // 344 KB: eleven pieces of 32 KB
  ui::VButtonPress(ui::VBUTTON_LEFT, 1);       // the click that started the effect, still held
  SoundSlot* held = sound_load("big");
  EXPECT_NE(held, nullptr) << "a button down before the load does not abort it";
  sound_free(held);
  // Clears the held button and the recorded presses, so the second load starts from a clean state
  // and only the posted message can abort it.
  ui::VButtonRelease(ui::VBUTTON_LEFT);
  ui::ResetVButtons();
  // The message stays in the queue until the load pumps it between two pieces, which makes it a
  // press that arrives during the load.
  plat::post_message(plat::WM_LBUTTONDOWN, 1, 0);   // pressed while the file is read
  EXPECT_EQ(sound_load("big"), nullptr) << "a new press aborts it";
  EXPECT_EQ(sound_slots_used(), 0) << "and the slot is free again";
  // Other loads must not be lost to a click, so this variant finishes where sound_load would give
  // way.
  EXPECT_NE(sound_load_uninterruptible("big"), nullptr) << "music and voices load anyway";
}

TEST_F(SoundEngine, MissingFilesAreScriptErrors) {
  start();
  static std::vector<std::string> errors;
  errors.clear();
  // Takes the place of the error box and collects the texts, so the test neither blocks nor shows
  // a window.
  core::test_seams().error_box = [](const char* text) {
    // The engine's message is Shift-JIS and the expected strings here are UTF-8, so it is
    // converted before it is stored.
    errors.push_back(plat::sjis_to_utf8(text));
    return true;
  };
  core::set_debug_switch(true);
  voice_request("nothing.WAV");
  EXPECT_FALSE(voice_playing());
  se_play("nothing.WAV", 0);
  // One message for each missing file: the voice request and the effect each report once.
  ASSERT_EQ(errors.size(), 2u);
  // rfind with position 0 matches only at the start, so this tests the beginning of the message
  // and allows more text after it.
  EXPECT_EQ(errors[0].rfind("voice : ファイルnothing.WAVが見つかりません！", 0), 0u) << errors[0];
  EXPECT_EQ(errors[1].rfind("sound : [nothing.WAV]が発見できません。", 0), 0u) << errors[1];
  // The debug switch is global, so it is turned off again for the tests that follow.
  core::set_debug_switch(false);
}

}  // namespace
