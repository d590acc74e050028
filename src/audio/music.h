// Background music: a name played on the user's music device, or on the
// first device of a script's own list that works; the BGM table (loop flags
// and CD track numbers), the BGM volume with its ducking while voices play,
// the CD identification and the General-MIDI reset.
//
// Devices: 0 MIDI (FluidSynth), 1 CD audio (track files beside the title),
// 2 the streamed BGM of the DirectSound output (a sound slot in capture
// mode), 3 DirectMusic (plays nothing); in fallback lists also 99, the
// primary effect channel with the name's WAVE file. The original runs the
// MIDI and CD devices on worker threads with command queues; here both are
// mixer sources, so their commands act at once.
#pragma once

#include <cstdint>

namespace audio {

// bgm_set_volume's two special values: lower the stored volume by 8 dB, and
// apply the stored volume again (both only with VolCtrlOnTalk).
constexpr int kBgmDuck = 99999997;
constexpr int kBgmRestore = 99999996;
constexpr int kBgmDuckAmount = 800;

// "-" stops, "*" replays the last stopped name; the extension is dropped and
// the same name again (without regard to case) does nothing.
void bgm_play(const char* name_sjis);
// The same with the extension kept, played on the first device of the list
// (at most 12 entries) that works.
void bgm_play_fallback(const char* name_sjis, const int32_t* devices, int count);
// The current name becomes the last stopped name; the device stops.
void bgm_stop();
bool bgm_playing();
const char* bgm_current_name();

// Setting 4: the device stops (the name and the playing flag stay).
void music_disable();
// Sets the device type; a BGM that plays starts again on it.
void music_set_device(int type);
int music_device_type();      // 0-3 (0 while music is disabled)
// The user's music setting 0-9 (menu bar and start-up); the same setting
// again is ignored except CD audio (5).
void music_apply_setting(int setting);
int music_applied_setting();  // -1 before the first
// The stored setting adjusted to what the title and the devices allow.
int music_valid_setting(int setting);

// BGM volume in hundredths of a dB (or kBgmDuck / kBgmRestore); applied only
// to the streamed BGM.
void bgm_set_volume(int volume);
int bgm_volume();
void music_set_duck_on_talk(bool on);   // VolCtrlOnTalk
bool music_duck_on_talk();

// The BGM table: a name's 1-based position (0 when absent or no table is
// defined) and its loop flag (1 when absent).
int bgm_table_index(const char* name_sjis);
bool bgm_table_loop(const char* name_sjis);
// The device the fallback list chose (0-3, 99; -1 none or not in fallback mode).
int music_chosen_device();

// CD audio: the device can be opened (track files need no drive: always).
bool cd_available();
// The CD track a name plays: its table position plus CD_TRACK_OFFSET.
int music_cd_track(const char* name_sjis);
// The CD identification (CD_IDENTIFY, CD_IDENTIFY2): false for a wrong disc;
// the alternate pressing takes its CD_TRACK_LENGTHS.
bool cd_identify_right();
// The length the CD track playing is held to (from CD_TRACK_LENGTHS), 0: its file's own.
int32_t music_cd_duration_ms();
void music_set_cd_drive(int drive);     // CDPLAYDRIVE, 0 = A:, -1 none
int music_cd_drive();
// The loop check of a CD track whose length comes from CD_TRACK_LENGTHS
// (the audio tick runs it).
void music_cd_loop_check();

// Start-up (the devices): the CD track folder and the MIDI soundfont.
void music_workers_start();
// Start-up: "GM_RES.MID", else "MUSIC\GM_RES.MID", once, when MIDI is the device.
void music_gm_reset();

void music_reset();
void music_register_opcodes();

}  // namespace audio
