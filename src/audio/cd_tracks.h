// CD audio from track files beside the title, decoded with libsndfile and
// played through the mixer as a source buffer: track NN is the first of
//   cd/trackNN.flac  cd/trackNN.ogg  cd/trackNN.wav
//   TrackNN.flac     TrackNN.ogg     TrackNN.wav
// in the title folder (names matched without regard to case). A missing
// track is skipped with a line on the audio log, as an empty drive would be.
#pragma once

#include <cstdint>
#include <string>

#include "audio/mixer.h"

namespace audio {

constexpr int kMaxCdTrack = 99;

// The folder the track files are looked up in (the title folder).
void cd_set_folder(const std::string& title_dir);
// Host path of track n's file, or empty when there is none.
std::string cd_track_path(int track);
// True when track files exist (the drive has a disc).
bool cd_media_present();
// Length of track n in milliseconds, -1 when it is missing or unreadable.
int32_t cd_track_length_ms(int track);

// Plays track n from its start, once or looping (seamlessly from its end
// to its start). False when the track is missing or cannot be decoded.
bool cd_play(int track, bool loop);
void cd_stop();
bool cd_is_playing();
int cd_current_track();            // 0 when none
uint32_t cd_position_ms();         // within the track
// The mixer buffer of the track playing (0 when none).
BufferId cd_buffer();

void cd_reset();

}  // namespace audio
