// Voices and the two sound-effect channels: voice requests from the message
// text, the pending voice, the speaker table, effect history, and the voice
// start of lip-synced voices (audio/lipsync.h computes the mouth shapes and
// drives graphics/sprite.h). VOICE_*, SPEAKER_TABLE, SE_*, SE2_* and the
// built-ins voice_enabled_* and voice_length_ms belong here (not bound yet).
#pragma once

namespace audio {

// A voice code of the message text: the name becomes the pending voice.
void voice_request(const char* name_sjis);
void voice_start_pending();
void voice_stop();
bool voice_poll();    // true while the voice plays (every frame step)
bool voice_wait();    // true when it waited for the voice to end
void se_play(const char* name_sjis, int loop);
void se2_play(const char* name_sjis, int loop);
void se_stop();
void se2_stop();
bool se_poll();       // true while the primary effect plays (every frame step)
bool se2_poll();
// Effect waits of the message text: until the channel's effect has ended.
void se_wait();
void se2_wait();
// Pending voice, voice, both effects and the music stopped (engine reset).
void sound_stop_all();
// The speaker category of a message line (speaker table).
void voice_category_from_line(const char* line_sjis);
// A new message page: the speaker category back to 0.
void voice_category_reset();
// The hero's registered name was put into the current message: its voices
// are taken from the alternate files.
void voice_set_alternate(bool on);
// True while a lip-sync runs (the frame step then runs every 5 ms).
bool voice_animating();

// Start-up and engine reset: the sound-effect channel table.
void effects_init();
void effects_reset();
void voice_reset();
void voice_register_opcodes();

}  // namespace audio
