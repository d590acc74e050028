// RIFF/WAVE sound files: the chunk walk, linear PCM, Microsoft ADPCM
// decoding, and the format conversions the engine asks for (ADPCM to PCM,
// and any PCM to the 44.1 kHz stereo capture format).
//
// Damaged files play as far as they are valid or not at all; every refusal
// and every cut says why on the audio log channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/pcm.h"
#include "audio/sound_reader.h"

namespace audio {

// What the chunk walk found. The walk reads the 12-byte RIFF header (not
// checked), then 8-byte chunk headers (id, little-endian size); "fmt " is
// kept whole, "data" ends the walk, other chunks are skipped.
struct WavInfo {
  bool has_format = false;
  WaveFormat format;
  bool has_data = false;
  uint64_t data_offset = 0;    // from the start of the file
  uint32_t data_size = 0;      // as the chunk declares it
};

// Walks the chunks from the reader's start. False (with *why) when no data
// chunk was found or the format chunk is cut short.
bool wav_walk(SoundReader* r, WavInfo* out, std::string* why);

// Whole-file load: the chunk walk, the data chunk read in 32 KB pieces with
// the abort poll between pieces, then ADPCM decoded to 16-bit PCM with the
// same channels and rate. A file without a format chunk is taken to be in
// `current` (the format of the sound loaded before it) when one is given.
// Formats other than PCM and ADPCM come back unchanged (the mixer refuses
// them). Fails when the data chunk is longer than the file.
ReadResult wav_load(SoundReader* r, const WaveFormat* current, AbortPoll poll, Pcm* out);
// The same from memory, without a poll (tests, fuzzing, archives read whole).
bool wav_load_memory(const uint8_t* bytes, size_t size, const WaveFormat* current, Pcm* out);

// Microsoft ADPCM (format tag 2) to linear PCM of dst_bits (16, or 8 as the
// high byte + 128), same channels and rate. The coefficient pairs come from
// the format's extension (count at byte 20, pairs from byte 22, samples per
// block at byte 18). A predictor index at or above the coefficient count
// fails the whole decode; a last block cut short is decoded as far as it
// goes. poll (when given) runs after every block; true aborts. Returns the
// output length in bytes, 0 on failure or abort (out emptied).
size_t adpcm_decode(const WaveFormat& src, const uint8_t* data, size_t bytes, int dst_bits, std::vector<uint8_t>* out,
                    AbortPoll poll = nullptr);

// Converts sound data to a linear PCM format: ADPCM is decoded (then
// reformatted when the destination differs in channels or rate), linear
// PCM is reformatted. Returns the output length, 0 on failure.
size_t pcm_convert(const WaveFormat& src, const uint8_t* data, size_t bytes, const WaveFormat& dst,
                   std::vector<uint8_t>* out, AbortPoll poll = nullptr);

// PCM, 2 channels, 44100 Hz, 16-bit: what every sound becomes in capture mode.
WaveFormat capture_format();

}  // namespace audio
