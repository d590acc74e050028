// MIDI music through FluidSynth with a General MIDI soundfont, rendered into
// the mixer as a source buffer on the mixer's own clock (so a headless run
// renders it offline and deterministically).
//
// What the music device needs of it: play a file from its start, once or
// looping; stop; whether it still plays; the time since it started.
// Without a soundfont, one clear message says so and MIDI stays silent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/mixer.h"

namespace audio {

// TimGM6mb, Debian's timgm6mb-soundfont.
constexpr const char* kDefaultSoundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Loads the soundfont (empty: the default) and makes the synthesizer.
// False when the file is missing or not a soundfont: the first such failure
// of the run prints one message on stderr, and MIDI plays nothing.
bool midi_init(const std::string& soundfont = std::string());
bool midi_available();
const std::string& midi_soundfont();

// Plays a Standard MIDI File from its start (a data file of the title, or
// bytes copied in), replacing what played. False when MIDI is not available
// or the file is not a MIDI file (the reason goes to the audio log).
bool midi_play_file(const char* name, bool loop);
bool midi_play_memory(const uint8_t* data, size_t size, bool loop, const char* name = "MIDI data");
// Stops at once, every sounding note cut.
void midi_stop();
// True from a play until the file ended (not looping) or midi_stop.
bool midi_is_playing();
bool midi_is_looping();
// Milliseconds of music rendered since the play began (looping runs on).
uint32_t midi_position_ms();
// The mixer buffer the music sounds through (volume, pan); 0 before midi_init.
BufferId midi_buffer();

// The check and repair every file passes before the synthesizer sees it
// (FluidSynth's own reader can loop forever on damaged tracks). The header
// chunk "MThd" must hold at least 6 bytes with format 0-2 and a nonzero
// division in ticks per beat (SMPTE divisions are not played); every "MTrk" chunk that lies inside the data is walked event by
// event and kept up to its first malformed event or its end-of-track event,
// with an end-of-track event added where it is missing (written out in
// the plainest form, without events the synthesizer's reader stalls on); other chunks are
// dropped and the header's track count becomes the number of tracks kept.
// False (with *why) when no track remains. *clean (when given) receives the
// repaired file; *why also names any repair; *length_ticks (when given) the
// longest track's length in ticks.
bool midi_file_check(const uint8_t* data, size_t size, std::string* why, std::vector<uint8_t>* clean = nullptr,
                     uint64_t* length_ticks = nullptr);

// Frees the synthesizer and its buffer; the no-soundfont message may show again.
void midi_reset();

}  // namespace audio
