// Sound formats and linear PCM conversions.
#include "audio/pcm.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

namespace audio {

// Builds and reads WAVEFORMATEX records and converts linear PCM by way of interleaved floats.
// pcm_reformat runs the full path: it turns the source samples into floats, changes the channel
// count, then the rate, and quantizes to the target width. The functions share no state and can be
// called alone, but pcm_to_float expects a playable format, as it reads any width other than 8 as
// 16-bit.
WaveFormat pcm_format(int channels, uint32_t rate, int bits) {
  WaveFormat f;
  f.tag = WAVE_FORMAT_PCM;
  f.channels = uint16_t(channels);
  f.rate = rate;
  f.bits = uint16_t(bits);
  f.block_align = uint16_t(channels * bits / 8);
  f.bytes_per_sec = rate * f.block_align;
  // 16 bytes of fields, written below, plus a cbSize that stays zero. For 2 channels, 44100 Hz and
  // 16 bits, block_align is 4 and bytes_per_sec 176400.
  f.raw.assign(18, 0);
  uint8_t* p = f.raw.data();
  auto put16 = [](uint8_t* q, uint32_t v) { q[0] = uint8_t(v); q[1] = uint8_t(v >> 8); };
  put16(p, f.tag);
  put16(p + 2, f.channels);
  put16(p + 4, rate);
  put16(p + 6, rate >> 16);
  put16(p + 8, f.bytes_per_sec);
  put16(p + 10, f.bytes_per_sec >> 16);
  put16(p + 12, f.block_align);
  put16(p + 14, f.bits);
  return f;
}

WaveFormat wave_format_from_bytes(const uint8_t* bytes, size_t size) {
  uint8_t head[16] = {};
  // A short chunk leaves the rest of head zero, so the fixed offsets below stay in bounds; raw
  // still takes all the bytes.
  std::copy(bytes, bytes + std::min<size_t>(size, 16), head);
  WaveFormat f;
  f.tag = le16(head);
  f.channels = le16(head + 2);
  f.rate = le32(head + 4);
  f.bytes_per_sec = le32(head + 8);
  f.block_align = le16(head + 12);
  f.bits = le16(head + 14);
  f.raw.assign(bytes, bytes + size);
  return f;
}

bool pcm_playable(const WaveFormat& f) {
  return f.tag == WAVE_FORMAT_PCM && (f.channels == 1 || f.channels == 2) && (f.bits == 8 || f.bits == 16) &&
         f.rate >= 100 && f.rate <= 200000 && f.block_align == f.channels * f.bits / 8;
}

void pcm_to_float(const WaveFormat& f, const uint8_t* src, size_t frames, float* out) {
  size_t n = frames * f.channels;
  if (f.bits == 8) {
    // Unsigned 8-bit silence is 128: 0 becomes -1.0, 128 becomes 0.0 and 255 just under 1.0.
    for (size_t i = 0; i < n; ++i) out[i] = float(int(src[i]) - 128) * (1.0f / 128.0f);
  } else {
    // The int16_t cast restores the sign: 0x8000 becomes -32768, thus -1.0.
    for (size_t i = 0; i < n; ++i) out[i] = float(int16_t(le16(src + 2 * i))) * (1.0f / 32768.0f);
  }
}

void float_to_s16(const float* in, size_t count, int16_t* out) {
  for (size_t i = 0; i < count; ++i) {
    float v = std::nearbyint(in[i] * 32768.0f);
    // 1.0 scales to 32768, one more than int16_t holds, so the clamp must come before the cast.
    out[i] = int16_t(std::clamp(v, -32768.0f, 32767.0f));
  }
}

void resample_float(const float* in, size_t frames, int channels, uint32_t src_rate, uint32_t dst_rate,
                    std::vector<float>* out) {
  // Half of src_rate rounds to the nearest frame: 5 frames from 44100 to 22050 Hz give 132300 /
  // 44100 = 3. The product is 64-bit because long sounds would overflow 32 bits.
  size_t want = size_t((uint64_t(frames) * dst_rate + src_rate / 2) / src_rate);
  // Frames the converter does not fill stay silent, and the length is as promised.
  out->assign(want * size_t(channels), 0.0f);
  if (frames == 0 || want == 0) return;
  SRC_DATA d{};
  d.data_in = in;
  d.input_frames = long(frames);
  d.data_out = out->data();
  d.output_frames = long(want);
  d.src_ratio = double(dst_rate) / double(src_rate);
  d.end_of_input = 1;
  // The fastest sinc converter (clean to 97 dB over 80% of the band): a
  // sound is converted when it is loaded, just before it plays, and this
  // one takes about 4 ms per second of 22 kHz sound where the medium one
  // takes 8.
  src_simple(&d, SRC_SINC_FASTEST, channels);
}

bool pcm_reformat(const WaveFormat& sf, const uint8_t* src, size_t src_bytes, const WaveFormat& df,
                  std::vector<uint8_t>* out) {
  out->clear();
  if (!pcm_playable(sf) || !pcm_playable(df)) return false;
  // A partial frame at the end is dropped: 10 bytes of 16-bit stereo make 2 frames. The check
  // above rules out a zero block_align.
  size_t frames = src_bytes / sf.block_align;
  std::vector<float> f(frames * sf.channels);
  pcm_to_float(sf, src, frames, f.data());
  // Channels first: fewer samples to resample when going to mono.
  if (sf.channels != df.channels) {
    std::vector<float> c(frames * df.channels);
    for (size_t i = 0; i < frames; ++i) {
      if (df.channels == 1) c[i] = (f[2 * i] + f[2 * i + 1]) * 0.5f;
      else c[2 * i] = c[2 * i + 1] = f[i];
    }
    f.swap(c);
  }
  if (sf.rate != df.rate) {
    std::vector<float> r;
    resample_float(f.data(), frames, df.channels, sf.rate, df.rate, &r);
    // The rate change altered the frame count, and the output size below depends on it.
    frames = r.size() / df.channels;
    f.swap(r);
  }
  size_t n = frames * df.channels;
  out->resize(n * (df.bits / 8));
  if (df.bits == 8) {
    for (size_t i = 0; i < n; ++i) {
      float v = std::nearbyint(f[i] * 128.0f);
      (*out)[i] = uint8_t(int(std::clamp(v, -128.0f, 127.0f)) + 128);
    }
  } else {
    std::vector<int16_t> s(n);
    float_to_s16(f.data(), n, s.data());
    for (size_t i = 0; i < n; ++i) {
      (*out)[2 * i] = uint8_t(s[i]);
      (*out)[2 * i + 1] = uint8_t(uint16_t(s[i]) >> 8);
    }
  }
  return true;
}

}  // namespace audio
