// Sound formats and linear PCM: the WAVEFORMATEX record as sound files carry
// it, PCM blocks, and the conversions between PCM formats (sample width,
// channel count and, through libsamplerate, sample rate) that the decoders,
// the mixer and the capture mode share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace audio {

enum : uint16_t {
  WAVE_FORMAT_PCM = 1,
  WAVE_FORMAT_ADPCM = 2,      // Microsoft ADPCM
  WAVE_FORMAT_DECODED = 0x4545,  // marks a decoder's output format so the WAVE reader ignores it
};

// A WAVEFORMATEX (the "fmt " chunk of a WAVE file). raw keeps the chunk bytes
// as the file declared them (codec extensions such as the ADPCM coefficient
// table live there, from byte 18 on); the named fields are read from it.
struct WaveFormat {
  uint16_t tag = WAVE_FORMAT_PCM;
  uint16_t channels = 1;
  uint32_t rate = 22050;
  uint32_t bytes_per_sec = 22050;
  uint16_t block_align = 1;
  uint16_t bits = 8;
  std::vector<uint8_t> raw;
};

// Linear PCM with 8-bit unsigned or 16-bit signed little-endian samples,
// channels interleaved.
struct Pcm {
  WaveFormat format;
  std::vector<uint8_t> data;
};

// A linear PCM format record (block alignment and byte rate filled in, cbSize 0).
WaveFormat pcm_format(int channels, uint32_t rate, int bits);
// Reads the fields of a WAVEFORMATEX from chunk bytes (missing bytes read as 0).
WaveFormat wave_format_from_bytes(const uint8_t* bytes, size_t size);
// True for linear PCM the mixer can play: tag 1, 1 or 2 channels, 8 or 16
// bits, 100..200000 Hz, block alignment channels * bits / 8.
bool pcm_playable(const WaveFormat& f);
// Little-endian 16-bit and 32-bit reads.
inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Converts linear PCM between playable formats (width, channels, rate).
// Stereo to mono averages the channels; mono to stereo copies. A rate change
// goes through libsamplerate's band-limited sinc converter. False (out
// emptied) when either format is not playable.
bool pcm_reformat(const WaveFormat& src_format, const uint8_t* src, size_t src_bytes, const WaveFormat& dst_format,
                  std::vector<uint8_t>* out);
// The rate change alone on interleaved float frames (values in [-1, 1]):
// frames * dst_rate / src_rate frames come back, rounded to the nearest.
void resample_float(const float* in, size_t frames, int channels, uint32_t src_rate, uint32_t dst_rate,
                    std::vector<float>* out);

// Sample conversions. Float to 16-bit rounds to nearest and saturates.
void pcm_to_float(const WaveFormat& f, const uint8_t* src, size_t frames, float* out);
void float_to_s16(const float* in, size_t count, int16_t* out);

}  // namespace audio
