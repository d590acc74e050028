// RIFF/WAVE files and Microsoft ADPCM.
#include "audio/wav.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/log.h"

namespace audio {

namespace {

// Turns RIFF/WAVE input into PCM buffers. wav_load walks the chunks to find the format and the
// data, reads the data in pieces, then either decodes ADPCM to 16 bits or hands the bytes on with
// their format. adpcm_decode restarts from a header in each block, so no decoder state passes from
// one block to the next. pcm_convert shares that decoder and leaves changes of channels, rate or
// width to pcm_reformat.
constexpr uint32_t kMaxFormatChunk = 65536;   // a format record is tens of bytes; more is a damaged size

// Adaptation of the step size by the 4-bit code just decoded.
constexpr int kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
// Without a floor the truncating division would shrink the step to 0, and codes would stop moving
// the signal: 230 * 16 / 256 gives 14, which is raised to 16 again.
constexpr int kMinDelta = 16;
// The step grows by at most 3x per sample; damaged data could push it past
// what an int holds, so it stops where the next product still fits.
constexpr int kMaxDelta = INT_MAX / 768;

bool printable_id(const uint8_t* p) {
  for (int i = 0; i < 4; ++i)
    if (p[i] < 0x20 || p[i] > 0x7E) return false;
  return true;
}

void fail(std::string* why, const std::string& text) {
  if (why) *why = text;
}

struct AdpcmChannel {
  int coef1 = 0, coef2 = 0, delta = kMinDelta, s1 = 0, s2 = 0;
};

// Predicts from the last two samples, adds the signed code times the step, then adapts the step
// for the next code. With coef1 256, coef2 0, s1 100, delta 16 and code 9, the sample is 100 - 7 *
// 16 = -12 and the next step 614 * 16 / 256 = 38.
inline int adpcm_step(AdpcmChannel* c, int code) {
  // The published prediction: integer division, which truncates toward zero.
  int predict = (c->s1 * c->coef1 + c->s2 * c->coef2) / 256;
  int signed_code = code >= 8 ? code - 16 : code;
  int v = predict + signed_code * c->delta;
  v = std::clamp(v, -32768, 32767);
  // s2 must take the old s1 before s1 is overwritten.
  c->s2 = c->s1;
  c->s1 = v;
  // Indexed by the raw code 0 to 15, not by the signed one.
  int d = kAdaptation[code] * c->delta / 256;
  c->delta = std::clamp(d, kMinDelta, kMaxDelta);
  return v;
}

// Returns the position after the sample, so calls chain. 8-bit output is unsigned around 128:
// -32768 gives 0, 0 gives 128, 32767 gives 255.
inline uint8_t* put_sample(uint8_t* o, int v, int bits) {
  if (bits == 8) {
    *o = uint8_t((v >> 8) + 128);
    return o + 1;
  }
  o[0] = uint8_t(v);
  o[1] = uint8_t(unsigned(v) >> 8);
  return o + 2;
}

inline int s16_at(const uint8_t* p) { return int16_t(le16(p)); }

}  // namespace

// Stops at the first data chunk, so a format chunk behind it is not seen. True can therefore come
// with has_format false, and the caller must supply a format.
bool wav_walk(SoundReader* r, WavInfo* out, std::string* why) {
  *out = WavInfo{};
  uint8_t h[12];
  if (!reader_seek(r, 0) || reader_read(r, h, 12) != 12) {
    fail(why, "shorter than a RIFF header");
    return false;
  }
  uint64_t size = reader_size(r);
  uint64_t pos = 12;
  for (;;) {
    uint8_t c[9];
    if (!reader_seek(r, pos) || reader_read(r, c, 8) != 8) break;
    uint32_t len = le32(c + 4);
    // 64-bit positions keep a 32-bit chunk length from wrapping the sum.
    uint64_t body = pos + 8;
    if (std::memcmp(c, "fmt ", 4) == 0) {
      // Tested before the buffer is allocated, so a damaged length cannot ask for a huge one.
      if (len > kMaxFormatChunk || body + len > size) {
        fail(why, "the format chunk declares " + std::to_string(len) + " bytes, more than the file holds");
        return false;
      }
      std::vector<uint8_t> f(len);
      if (reader_read(r, f.data(), len) != len) {
        fail(why, "the format chunk cannot be read");
        return false;
      }
      out->has_format = true;
      out->format = wave_format_from_bytes(f.data(), f.size());
    } else if (std::memcmp(c, "data", 4) == 0) {
      out->has_data = true;
      out->data_offset = body;
      // The declared size, not yet compared with the file; wav_load does that.
      out->data_size = len;
      return true;
    }
    uint64_t next = body + len;
    // Chunks of odd size are followed by a pad byte; some writers leave it
    // out, so the pad is skipped only when a chunk id follows it.
    if (len & 1) {
      uint8_t p[5];
      // Five bytes are the pad and the next id. A chunk at 12 with length 5 ends at 25; if byte 25
      // is 0 and 26 to 29 are printable, the walk goes on at 26.
      if (reader_seek(r, next) && reader_read(r, p, 5) == 5 && p[0] == 0 && printable_id(p + 1)) ++next;
    }
    if (next <= pos) break;
    pos = next;
  }
  fail(why, "no data chunk");
  return false;
}

ReadResult wav_load(SoundReader* r, const WaveFormat* current, AbortPoll poll, Pcm* out) {
  *out = Pcm{};
  WavInfo info;
  std::string why;
  if (!wav_walk(r, &info, &why)) {
    MORLIN_LOG(plat::LOG_AUDIO, "%s: not played: %s", r->name.c_str(), why.c_str());
    return ReadResult::Failed;
  }
  if (!info.has_format && !current) {
    MORLIN_LOG(plat::LOG_AUDIO, "%s: not played: no format chunk before the data", r->name.c_str());
    return ReadResult::Failed;
  }
  WaveFormat fmt = info.has_format ? info.format : *current;
  // Cannot wrap: the walk read the data chunk's header in full, so the offset is at most the file
  // size.
  uint64_t left = reader_size(r) - info.data_offset;
  if (info.data_size > left) {
    MORLIN_LOG(plat::LOG_AUDIO, "%s: not played: the data chunk declares %u bytes, the file holds %llu",
               r->name.c_str(), unsigned(info.data_size), (unsigned long long)left);
    return ReadResult::Failed;
  }
  std::vector<uint8_t> data(info.data_size);
  reader_seek(r, info.data_offset);
  ReadResult rr = read_in_pieces(r, data.data(), data.size(), poll);
  if (rr != ReadResult::Ok) {
    if (rr == ReadResult::Failed) MORLIN_LOG(plat::LOG_AUDIO, "%s: not played: read failed", r->name.c_str());
    return rr;
  }
  if (fmt.tag == WAVE_FORMAT_ADPCM) {
    std::vector<uint8_t> pcm;
    // The decoder returns 0 both for a refusal and for no output; empty data is let through as an
    // empty sound.
    if (!adpcm_decode(fmt, data.data(), data.size(), 16, &pcm, poll) && !data.empty()) {
      MORLIN_LOG(plat::LOG_AUDIO, "%s: not played: the ADPCM data cannot be decoded", r->name.c_str());
      return ReadResult::Failed;
    }
    out->format = pcm_format(fmt.channels, fmt.rate, 16);
    out->data = std::move(pcm);
    return ReadResult::Ok;
  }
  // These cases are only logged; the bytes still go back with Ok, so Ok does not promise a
  // playable format.
  if (fmt.tag != WAVE_FORMAT_PCM)
    MORLIN_LOG(plat::LOG_AUDIO, "%s: format tag 0x%04X is neither PCM nor ADPCM", r->name.c_str(), unsigned(fmt.tag));
  else if (!pcm_playable(fmt))
    MORLIN_LOG(plat::LOG_AUDIO, "%s: PCM of %u channels, %u bits, %u Hz, block %u cannot be played", r->name.c_str(),
               unsigned(fmt.channels), unsigned(fmt.bits), unsigned(fmt.rate), unsigned(fmt.block_align));
  out->format = std::move(fmt);
  out->data = std::move(data);
  return ReadResult::Ok;
}

bool wav_load_memory(const uint8_t* bytes, size_t size, const WaveFormat* current, Pcm* out) {
  SoundReader r;
  reader_open_memory(&r, bytes, size);
  return wav_load(&r, current, nullptr, out) == ReadResult::Ok;
}

// Returns the bytes written, interleaved by channel. A refusal, a bad predictor index or an abort
// gives 0 and leaves out empty.
size_t adpcm_decode(const WaveFormat& src, const uint8_t* data, size_t bytes, int dst_bits, std::vector<uint8_t>* out,
                    AbortPoll poll) {
  out->clear();
  int ch = src.channels;
  size_t align = src.block_align;
  auto refuse = [&](const char* what) {
    MORLIN_LOG(plat::LOG_AUDIO, "ADPCM: %s", what);
    return size_t(0);
  };
  if (ch != 1 && ch != 2) return refuse("only mono and stereo are decoded");
  // A block header takes 7 bytes per channel: a predictor index, a 16-bit step and two 16-bit
  // samples.
  if (align < size_t(7 * ch)) return refuse("the block is smaller than its header");
  if (src.raw.size() < 22) return refuse("the format has no coefficient table");
  const uint8_t* ext = src.raw.data();
  size_t spb = le16(ext + 18);
  size_t ncoef = le16(ext + 20);
  size_t have = (src.raw.size() - 22) / 4;
  if (ncoef > have) {
    MORLIN_LOG(plat::LOG_AUDIO, "ADPCM: %zu coefficient pairs declared, %zu present", ncoef, have);
    ncoef = have;
  }
  if (ncoef == 0) return refuse("no coefficient pairs");
  // Two codes per byte after the header, plus the two header samples. 256 bytes mono hold 249 * 2
  // + 2 = 500 samples; 512 bytes stereo hold 500 per channel.
  size_t fits = (align - 7 * ch) * 2 / ch + 2;
  if (spb > fits || spb < 2) {
    MORLIN_LOG(plat::LOG_AUDIO, "ADPCM: %zu samples per block declared, a block of %zu bytes holds %zu", spb, align, fits);
    spb = fits;
  }
  int bps = dst_bits == 8 ? 1 : 2;
  size_t blocks = bytes / align, rem = bytes % align;
  // A cut last block still gives what it holds: 20 bytes mono make 2 + 13 * 2 = 28 samples. One
  // shorter than its header is dropped.
  size_t tail = rem >= size_t(7 * ch) ? std::min(spb, 2 + (rem - 7 * ch) * 2 / ch) : 0;
  size_t total = blocks * spb + tail;
  // Sized in full here because put_sample writes through a bare pointer without a bounds check.
  out->assign(total * ch * bps, 0);
  uint8_t* o = out->data();
  const uint8_t* coefs = ext + 22;
  // The extra round at b == blocks handles the cut block.
  for (size_t b = 0; b <= blocks; ++b) {
    size_t n = b < blocks ? spb : tail;
    if (n == 0) break;
    const uint8_t* p = data + b * align;
    AdpcmChannel c[2];
    for (int k = 0; k < ch; ++k) {
      size_t pred = p[k];
      if (pred >= ncoef) {
        MORLIN_LOG(plat::LOG_AUDIO, "ADPCM: block %zu uses predictor %zu of %zu", b, pred, ncoef);
        out->clear();
        return 0;
      }
      c[k].coef1 = int16_t(le16(coefs + 4 * pred));
      c[k].coef2 = int16_t(le16(coefs + 4 * pred + 2));
      // The header is grouped by field, not by channel: in stereo the steps are at 2 and 4, the
      // newer samples at 6 and 8, the older at 10 and 12.
      c[k].delta = s16_at(p + ch + 2 * k);
      c[k].s1 = s16_at(p + 3 * ch + 2 * k);
      c[k].s2 = s16_at(p + 5 * ch + 2 * k);
    }
    // The header's two history samples come out first, the older one first.
    for (int k = 0; k < ch; ++k) o = put_sample(o, c[k].s2, dst_bits);
    for (int k = 0; k < ch; ++k) o = put_sample(o, c[k].s1, dst_bits);
    const uint8_t* q = p + 7 * ch;
    size_t codes = (n - 2) * ch;   // one 4-bit code per sample, high nibble first
    if (ch == 1) {
      for (size_t i = 0; i < codes; ++i) {
        int code = (i & 1) ? (q[i >> 1] & 15) : (q[i >> 1] >> 4);
        o = put_sample(o, adpcm_step(&c[0], code), dst_bits);
      }
    } else {
      // Each byte carries one code per channel, first channel in the high half; codes is even
      // here, so pairs come out whole.
      for (size_t i = 0; i < codes; i += 2) {
        uint8_t byte = q[i >> 1];
        o = put_sample(o, adpcm_step(&c[0], byte >> 4), dst_bits);
        o = put_sample(o, adpcm_step(&c[1], byte & 15), dst_bits);
      }
    }
    if (poll && poll()) {
      out->clear();
      return 0;
    }
  }
  return out->size();
}

size_t pcm_convert(const WaveFormat& src, const uint8_t* data, size_t bytes, const WaveFormat& dst,
                   std::vector<uint8_t>* out, AbortPoll poll) {
  out->clear();
  if (src.tag == WAVE_FORMAT_ADPCM) {
    // Decoding straight to 8 bits when the target has 8 spares a second pass if channels and rate
    // match too.
    int bits = dst.bits == 8 ? 8 : 16;
    std::vector<uint8_t> pcm;
    if (!adpcm_decode(src, data, bytes, bits, &pcm, poll)) return 0;
    WaveFormat mid = pcm_format(src.channels, src.rate, bits);
    if (mid.channels == dst.channels && mid.rate == dst.rate && mid.bits == dst.bits) {
      *out = std::move(pcm);
      return out->size();
    }
    return pcm_reformat(mid, pcm.data(), pcm.size(), dst, out) ? out->size() : 0;
  }
  if (src.tag != WAVE_FORMAT_PCM) {
    MORLIN_LOG(plat::LOG_AUDIO, "no converter for format tag 0x%04X", unsigned(src.tag));
    return 0;
  }
  return pcm_reformat(src, data, bytes, dst, out) ? out->size() : 0;
}

WaveFormat capture_format() { return pcm_format(2, 44100, 16); }

}  // namespace audio
