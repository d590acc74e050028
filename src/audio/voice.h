// Voices and the two sound-effect channels on the sound slots: the voice
// codes of the message text and the pending voice they make, the speaker
// table and voice categories with the user's voice setting, the primary and
// secondary effect channels with the primary's history ring (SE_PUSH,
// SE_POP), the waits, and the BGM ducking while a voice plays. Lip-synced
// voices come through audio/lipsync.h.
//
// What the message stream (text) calls at its control codes:
//   MC_VOICE       voice_request (name)      MC_VOICE_WAIT  voice_wait
//   MC_SE          se_play (name, loop)      MC_SE_WAIT     se_wait
//   MC_SE2         se2_play (name, loop)     MC_SE2_WAIT    se2_wait
// and, per message: voice_category_from_line for each plain text item,
// voice_category_reset and voice_set_alternate (false) at each new message,
// voice_set_alternate (true) when the hero's name was put into it,
// voice_start_pending after a character is drawn, voice_stop at a pause.
#pragma once

#include <cstdint>

namespace audio {

// ---- Voice ----
// A voice code into the message stream at the current output point (the
// stream then calls voice_request there): VOICE_PLAY's, and the lip-sync
// opcodes'.
void voice_issue(const char* name_sjis);
// A voice code: the name becomes the pending voice (with the lip-sync
// target being issued); it starts at once unless no character of the
// current message has been drawn yet. Nothing in a skip state.
void voice_request(const char* name_sjis);
// Starts the pending voice (the text after drawing a character, the waits).
void voice_start_pending();
// Stops and frees the voice; the BGM comes back 800 ms later.
void voice_stop();
bool voice_playing();
// True while the voice plays; a voice that ended is freed, and 800 ms
// after the voice channel became empty the ducked BGM is restored. Every
// frame step calls it.
bool voice_poll();
// Waits while the voice plays (a click, the skip and auto modes and the
// interpreter's unwinding end it); true when a voice was waited for.
bool voice_wait();
void voice_set_volume(int volume);   // hundredths of a dB, 0 = unchanged
int voice_volume();
// Length in ms of the voice started last (the built-in voice_length_ms).
int32_t voice_last_length_ms();

// The voice category of the current message (0 female, 1 male, 2 hero).
void voice_category_from_line(const char* line_sjis);
void voice_category_reset();
int voice_category();
// The hero's name was put into the current message: a voice then prefers
// its alternate file (the base name with an underscore).
void voice_set_alternate(bool on);
// The Voice setting 0-4 and whether it lets a category speak.
void voice_set_setting(int setting);
int voice_setting();
bool voice_enabled(int category);

// ---- Effects ----
void se_play(const char* name_sjis, int loop);
void se2_play(const char* name_sjis, int loop);
// The primary channel for music (a fallback list's WAVE file): plays
// whatever the effect setting, without the history and the read mark.
void se_play_music(const char* name_sjis, bool loop);
void se_stop();
void se2_stop();
bool se_poll();       // true while the primary effect plays (every frame step)
bool se2_poll();
void se_wait();
void se2_wait();
void se_set_volume(int volume);      // both effect channels
int se_volume();
// The history ring of the primary channel's looping effects.
void se_push();
void se_pop();
// The name of the primary channel's current history entry and whether it loops.
const char* se_history_name();
bool se_history_loop();
// The Sound setting: 0 effects on, 1 off.
void effects_set_setting(int setting);
int effects_setting();

// Pending voice, voice, both effects and the music stopped (engine reset).
void sound_stop_all();
// True while a voice plays or the ducked BGM waits to come back (the frame
// step then runs every 5 ms).
bool voice_animating();

// Start-up and engine reset: the effect channels.
void effects_init();
void effects_reset();
void voice_reset();
void voice_register_opcodes();

}  // namespace audio
