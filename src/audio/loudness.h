// Mouth shapes from a voice's loudness, for the lip-synced sprites: the
// voice is cut into windows of 125 ms and each window's peak-to-peak level
// gives a mouth shape: 0 closed, 1 half open, 2 open.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/pcm.h"

namespace audio {

constexpr int kMaxMouthLevels = 128;
constexpr int kMouthQuiet = 5499;    // peak-to-peak at or below: closed
constexpr int kMouthLoud = 40001;    // at or above: open

// Writes one level per whole 125 ms window of the first 128 windows into
// levels, then -1 (levels holds kMaxMouthLevels + 1 values); returns the
// number of levels. A window's peak-to-peak is the largest sample minus the
// smallest over all its channels, both extremes starting at 0 (8-bit
// samples count as 16-bit ones). Between the quiet and loud bounds the
// first window is 1 and a later one is drawn from 0, 0, 0, 1, 1, 1, 2
// (draw() % 7 picks), again until it differs from the window before.
// fmt must be linear PCM.
int loudness_levels(const WaveFormat& fmt, const uint8_t* pcm, size_t bytes, int (*draw)(), int* levels);

// A voice's length in milliseconds: its frames * 1000 / its rate.
int32_t voice_length_ms(const WaveFormat& fmt, size_t bytes);

}  // namespace audio
