// Music: background music on the user's music device (MIDI, CD tracks or the
// streamed BGM), the BGM table, fallbacks, the CD identification and the
// General-MIDI reset. BGM_PLAY, BGM_STOP, BGM_NOP, BGM_TABLE,
// BGM_PLAY_FALLBACK, CD_TRACK_OFFSET, CD_IDENTIFY, CD_IDENTIFY2 and
// CD_TRACK_LENGTHS belong here (not bound yet).
#pragma once

namespace audio {

// "-" stops, "*" replays the last stopped name; the same name again does nothing.
void bgm_play(const char* name_sjis);
// The current name becomes the last stopped name; the device stops.
void bgm_stop();
// Start-up: "GM_RES.MID", else "MUSIC\GM_RES.MID", once, when MIDI is the device.
void music_gm_reset();
// The user's music setting (menu bar and start-up).
void music_apply_setting(int setting);
// BGM volume in hundredths of a dB; 99999997 ducks by 8 dB, 99999996 restores.
void bgm_set_volume(int volume);

void music_reset();
void music_register_opcodes();

}  // namespace audio
