// The software mixer: buffers, their controls and the mix.
//
// The mix accumulates every playing buffer in floats in 16-bit units, one
// block of up to kBlock frames at a time, then applies the master gain and
// rounds and saturates to 16 bits. Static buffers are stored at the mix
// rate as 16-bit samples, so the common case is a straight multiply-add
// from the buffer's memory; anything else is read into a block first,
// through libsamplerate when its rate differs from the mix rate.
#include "audio/mixer.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/log.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace audio {

namespace {

// Sizes the scratch arrays in State, so no pass may ask for more frames than this.
constexpr size_t kBlock = 512;          // frames mixed per pass
constexpr size_t kSrcChunk = 256;       // frames handed to the rate converter per request

enum class Kind : uint8_t { Free, Static, Stream, Source };

// One entry of the fixed buffer table. An entry is filled by insert and emptied by release; gen
// alone survives the emptying. The converter is a raw pointer that release must delete, because
// the struct has no destructor of its own to do it.
struct Buffer {
  Kind kind = Kind::Free;
  // Raised at each release, so a handle kept from an earlier use of the entry no longer matches.
  uint16_t gen = 0;
  WaveFormat format;                    // the buffer's own format
  std::vector<int16_t> pcm;             // static: the samples at the mix rate
  std::vector<uint8_t> ring;            // stream: bytes in the buffer's format
  SourceFn fn = nullptr;
  void* ctx = nullptr;
  size_t frames = 0;                    // static: frames at the mix rate; stream: ring frames
  uint64_t pos = 0;                     // read position in those frames (a source: frames produced)
  bool playing = false, loop = false;
  // Needed because the read position wraps to 0 at the end: without this flag the next read of a
  // play-once buffer would deliver its beginning again.
  bool drained = false;                 // a play-once read reached the end: nothing more until restarted
  int32_t volume = 0, pan = 0;
  uint32_t freq = kFrequencyOriginal;
  float gl = 1.0f, gr = 1.0f;
  SRC_STATE* src = nullptr;
  bool src_fresh = true;                // the converter holds nothing of an earlier position
  float src_in[kSrcChunk * 2];
  // Byte offsets in the buffer's own format, or kNoticeStop. Bit i of pending belongs to
  // notices[i].
  uint32_t notices[kMaxNotices] = {};
  int notice_count = 0;
  uint32_t pending = 0;
};

// Everything here is guarded by mu. The scratch arrays can be shared by all buffers because they
// are mixed one after another under that lock.
struct State {
  std::mutex mu;
  Buffer buffers[kMaxBuffers];
  int primary = 0;
  bool wave_out = false;
  int master = 1000;
  float master_gain = 1.0f;
  bool reference = false;
  uint64_t rendered = 0;
  float acc[kBlock * 2];
  int16_t tmp[kBlock * 2];
  float tmpf[kBlock * 2];
};

State g;

const WaveFormat kPrimary[kPrimaryFormatCount] = {pcm_format(2, 44100, 16), pcm_format(2, 22050, 16),
                                                  pcm_format(1, 22050, 16)};

// Turns hundredths of a decibel into an amplitude factor: -600 is -6 dB and gives about 0.501. At
// kVolumeSilent or below the result is exactly 0 and not merely small.
float db_gain(int32_t hundredths) {
  if (hundredths <= kVolumeSilent) return 0.0f;
  return float(std::pow(10.0, double(hundredths) / 2000.0));
}

// Pan only weakens the side it moves away from. A pan of 600 leaves the right gain at v and
// multiplies the left by about 0.501. Must run after each change of volume or pan, since the mix
// reads only gl and gr.
void update_gains(Buffer* b) {
  float v = db_gain(b->volume);
  b->gl = v * (b->pan > 0 ? db_gain(-b->pan) : 1.0f);
  b->gr = v * (b->pan < 0 ? db_gain(b->pan) : 1.0f);
}

// The low byte holds the index plus one, so 0 is never a handle; the generation sits above it.
// Index 2 with generation 3 gives 0x303. The table must therefore stay below 256 entries.
BufferId make_id(int index, const Buffer& b) { return BufferId(uint32_t(b.gen) << 8 | uint32_t(index + 1)); }

// The buffer of a handle, or null; the lock must be held.
Buffer* find(BufferId id) {
  // Undoes make_id. A handle of 0 gives index -1 and fails the range check; a freed or reused
  // entry fails the check of kind and generation.
  uint32_t u = uint32_t(id);
  int index = int(u & 0xFF) - 1;
  if (index < 0 || index >= kMaxBuffers) return nullptr;
  Buffer* b = &g.buffers[index];
  if (b->kind == Kind::Free || b->gen != uint16_t(u >> 8)) return nullptr;
  return b;
}

// Deletes the converter before the entry is overwritten, then puts the raised generation back,
// because the assignment resets it to 0. The lock must be held.
void release(Buffer* b) {
  if (b->src) src_delete(b->src);
  uint16_t gen = b->gen;
  *b = Buffer{};
  b->gen = uint16_t(gen + 1);
  if (b->gen >= 0x7FFF) b->gen = 0;    // keeps handles positive
}

// A free entry, or null; the lock must be held.
Buffer* take_entry(int* index) {
  for (int i = 0; i < kMaxBuffers; ++i)
    if (g.buffers[i].kind == Kind::Free) {
      *index = i;
      return &g.buffers[i];
    }
  return nullptr;
}

// The rate the buffer's samples are read at, and whether single-voice mode
// ignores its controls.
bool plain_device(const Buffer& b) { return g.wave_out && b.kind != Kind::Source; }

// Input frames per second that one second of output consumes, in the
// buffer's storage frames.
double input_rate(const Buffer& b) {
  // A static buffer was already converted to the mix rate, so a changed frequency scales that
  // rate: one recorded at 22050 Hz and set to 11025 is read at half of kMixRate. A stream keeps
  // its own rate and is read at 11025 directly.
  uint32_t f = (b.freq == kFrequencyOriginal || plain_device(b)) ? b.format.rate : b.freq;
  if (b.kind == Kind::Static) return double(kMixRate) * double(f) / double(b.format.rate);
  return double(f);
}

bool needs_src(const Buffer& b) {
  // A static buffer needs the converter only when its frequency was really changed, whatever rate
  // it was recorded at. Streams and sources need it whenever their reading rate is not the mix
  // rate.
  if (b.kind == Kind::Static) return !(b.freq == kFrequencyOriginal || b.freq == b.format.rate || plain_device(b));
  return input_rate(b) != double(kMixRate);
}

// Native byte offset of a storage frame position.
uint32_t byte_of(const Buffer& b, uint64_t pos) {
  // Callers think in bytes of the format they supplied, while static positions count frames at the
  // mix rate. For 22050 Hz mono 16-bit data, position kMixRate (one second) becomes frame 22050
  // and byte 44100. The division rounds down.
  uint64_t frame = pos;
  if (b.kind == Kind::Static && b.format.rate != kMixRate) frame = pos * b.format.rate / kMixRate;
  return uint32_t(frame * b.format.block_align);
}

void notice_stop(Buffer* b) {
  for (int i = 0; i < b->notice_count; ++i)
    if (b->notices[i] == kNoticeStop) b->pending |= 1u << i;
}

// The read position moved forward from `from` to `to` (storage frames; a
// move never crosses the end of the buffer: reads wrap in separate spans).
void notice_progress(Buffer* b, uint64_t from, uint64_t to) {
  // The range is half open: an offset equal to the end of this span is left to the span that
  // starts there, so consecutive reads report it once.
  if (b->notice_count == 0 || to == from) return;
  uint32_t a = byte_of(*b, from), z = byte_of(*b, to);
  for (int i = 0; i < b->notice_count; ++i) {
    uint32_t o = b->notices[i];
    if (o != kNoticeStop && o >= a && o < z) b->pending |= 1u << i;
  }
}

// The early return makes the stop notices fire once per play. The read position is left alone, so
// a later mixer_play goes on from where the buffer stopped.
void stop_buffer(Buffer* b) {
  if (!b->playing) return;
  b->playing = false;
  notice_stop(b);
}

// Reads up to n frames at the read position into out as 16-bit samples
// (stream and source buffers), advancing it. Returns the frames read; fewer
// than n means a play-once buffer reached its end.
size_t read_s16(Buffer* b, int16_t* out, size_t n) {
  int ch = b->format.channels;
  if (b->kind == Kind::Source) {
    // The callback runs with the mixer locked, and the mutex is not recursive: calling a mixer
    // function that locks from inside it would deadlock. The count it returns is capped so that
    // later code cannot read past out.
    size_t got = b->fn ? b->fn(b->ctx, out, n) : 0;
    if (got > n) got = n;
    notice_progress(b, b->pos, b->pos + got);
    b->pos += got;
    return got;
  }
  size_t done = 0;
  // The test of frames ends the loop for an empty buffer, which could otherwise loop forever
  // without delivering anything.
  while (done < n && b->frames && !b->drained) {
    // A span stops at the end of the buffer. With 1000 frames, position 900 and 256 wanted, a
    // looping buffer gives 100 frames and then 156 from its start.
    size_t span = std::min<size_t>(n - done, size_t(b->frames - b->pos));
    if (b->kind == Kind::Static) {
      std::memcpy(out + done * ch, &b->pcm[size_t(b->pos) * ch], span * ch * sizeof(int16_t));
    } else {
      const uint8_t* p = &b->ring[size_t(b->pos) * b->format.block_align];
      int16_t* o = out + done * ch;
      size_t count = span * ch;
      if (b->format.bits == 8) {
        for (size_t i = 0; i < count; ++i) o[i] = int16_t((int(p[i]) - 128) << 8);
      } else {
        for (size_t i = 0; i < count; ++i) o[i] = int16_t(le16(p + 2 * i));
      }
    }
    // Comes before the wrap below, because the notice ranges need an end that is not behind their
    // start.
    notice_progress(b, b->pos, b->pos + span);
    b->pos += span;
    done += span;
    if (b->pos >= b->frames) {
      b->pos = 0;
      if (!b->loop) b->drained = true;
    }
  }
  return done;
}

// libsamplerate calls this from src_callback_read in mix_buffer whenever it needs more input. It
// hands out src_in, a member and not a local, because the converter still reads it after the
// return. A result of 0 tells the converter that the input is over. Position and notices thus
// advance as input is taken, not as output is heard.
long src_feed(void* data, float** out) {
  Buffer* b = static_cast<Buffer*>(data);
  int16_t tmp[kSrcChunk * 2];
  size_t got = read_s16(b, tmp, kSrcChunk);
  // Scaled to the range of -1 to 1; mix_float scales back to 16-bit units.
  for (size_t i = 0; i < got * b->format.channels; ++i) b->src_in[i] = float(tmp[i]) * (1.0f / 32768.0f);
  *out = b->src_in;
  return long(got);
}

bool ensure_src(Buffer* b) {
  // The converter is made on first need and keeps b for its callback, so b must be an entry of the
  // table, whose address is fixed, and not a Buffer still to be moved by insert.
  if (b->src) return true;
  int err = 0;
  // The fastest sinc converter: real-time rate changes of whole buffers
  // must stay cheap, and it is still clean to 97 dB over 80% of the band.
  b->src = src_callback_new(src_feed, SRC_SINC_FASTEST, b->format.channels, &err, b);
  if (!b->src) {
    MORLIN_LOG(plat::LOG_AUDIO, "mixer: no rate converter: %s", src_strerror(err));
    return false;
  }
  b->src_fresh = true;
  return true;
}

// Clears the converter's history so that a restart or jump does not begin with the remains of the
// old position. An unused converter has nothing to clear.
void reset_src(Buffer* b) {
  if (b->src && !b->src_fresh) src_reset(b->src);
  b->src_fresh = true;
}

// ---- Kernels -------------------------------------------------------------------------

void mix_s16_ref(float* acc, const int16_t* s, size_t n, int ch, float gl, float gr) {
  // A mono sample goes to both sides, each with its own gain; stereo samples stay on their side.
  if (ch == 1) {
    for (size_t i = 0; i < n; ++i) {
      float v = float(s[i]);
      acc[2 * i] += v * gl;
      acc[2 * i + 1] += v * gr;
    }
  } else {
    for (size_t i = 0; i < n; ++i) {
      acc[2 * i] += float(s[2 * i]) * gl;
      acc[2 * i + 1] += float(s[2 * i + 1]) * gr;
    }
  }
}

// Rounds first and saturates second: 40000 becomes 32767. In the default rounding mode halves go
// to the even neighbour, so 2.5 becomes 2, as in the SSE2 conversion.
void finish_ref(const float* acc, int16_t* out, size_t samples, float master) {
  for (size_t i = 0; i < samples; ++i) {
    float v = std::nearbyint(acc[i] * master);
    out[i] = int16_t(std::clamp(v, -32768.0f, 32767.0f));
  }
}

#if defined(__SSE2__)
// Does the work of mix_s16_ref four frames at a time, with unaligned loads and stores so that
// spans may start anywhere in a buffer.
void mix_s16_sse2(float* acc, const int16_t* s, size_t n, int ch, float gl, float gr) {
  size_t i = 0;
  if (ch == 1) {
    __m128 l = _mm_set1_ps(gl), r = _mm_set1_ps(gr);
    for (; i + 4 <= n; i += 4) {
      __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i));
      // SSE2 has no widening move for signed 16-bit values. Pairing each sample with itself puts a
      // copy in the upper half of a 32-bit lane, and the arithmetic shift brings it down with its
      // sign: 0xFFFE becomes 0xFFFEFFFE and then -2.
      __m128 v = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16));
      __m128 vl = _mm_mul_ps(v, l), vr = _mm_mul_ps(v, r);
      float* a = acc + 2 * i;
      // Interleaves the left and right products into the accumulator's L R L R order.
      _mm_storeu_ps(a, _mm_add_ps(_mm_loadu_ps(a), _mm_unpacklo_ps(vl, vr)));
      _mm_storeu_ps(a + 4, _mm_add_ps(_mm_loadu_ps(a + 4), _mm_unpackhi_ps(vl, vr)));
    }
  } else {
    // Each register holds two stereo frames, so the gains alternate in the same order as the
    // samples.
    __m128 g2 = _mm_setr_ps(gl, gr, gl, gr);
    for (; i + 4 <= n; i += 4) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * i));
      __m128 lo = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16));
      __m128 hi = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16));
      float* a = acc + 2 * i;
      _mm_storeu_ps(a, _mm_add_ps(_mm_loadu_ps(a), _mm_mul_ps(lo, g2)));
      _mm_storeu_ps(a + 4, _mm_add_ps(_mm_loadu_ps(a + 4), _mm_mul_ps(hi, g2)));
    }
  }
  // The one to three frames left over go through the scalar kernel, so nothing is read or written
  // past the span.
  if (i < n) mix_s16_ref(acc + 2 * i, s + i * ch, n - i, ch, gl, gr);
}

void finish_sse2(const float* acc, int16_t* out, size_t samples, float master) {
  size_t i = 0;
  __m128 m = _mm_set1_ps(master);
  for (; i + 8 <= samples; i += 8) {
    __m128i a = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(acc + i), m));
    __m128i b = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(acc + i + 4), m));
    // The pack saturates to 16 bits, which takes the place of the clamp in finish_ref.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, b));
  }
  if (i < samples) finish_ref(acc + i, out + i, samples - i, master);
}
#endif

// Samples from the rate converter (floats in [-1, 1]) into the accumulator.
void mix_float(float* acc, const float* f, size_t n, int ch, float gl, float gr) {
  // Undoes the scaling of src_feed once in the gains instead of at every sample.
  gl *= 32768.0f;
  gr *= 32768.0f;
  for (size_t i = 0; i < n; ++i) {
    float l = f[i * ch], r = ch == 2 ? f[i * ch + 1] : l;
    acc[2 * i] += l * gl;
    acc[2 * i + 1] += r * gr;
  }
}

// Mixes n frames of one playing buffer into the accumulator.
void mix_buffer(Buffer* b, float* acc, size_t n) {
  // Takes one of three ways: through the converter, straight from static memory, or by reading a
  // block into g.tmp. In each of them a play-once buffer that ends is stopped here, and the rest
  // of its block keeps what the other buffers added.
  int ch = b->format.channels;
  float gl = b->gl, gr = b->gr;
  // In single-voice mode volume and pan have no effect on static and stream buffers, though their
  // values are kept.
  if (plain_device(*b)) gl = gr = 1.0f;
  if (needs_src(*b)) {
    if (!ensure_src(b)) {
      stop_buffer(b);
      return;
    }
    b->src_fresh = false;
    // The ratio is output rate over input rate: a stream at half the mix rate gives 2. It is
    // worked out for every block, so a changed frequency is heard from the next block on.
    long got = src_callback_read(b->src, double(kMixRate) / input_rate(*b), long(n), g.tmpf);
    if (got > 0) mix_float(acc, g.tmpf, size_t(got), ch, gl, gr);
    // A short read means that src_feed ran dry. The converter is reset so that the next play does
    // not start in its finished state.
    if (got < long(n)) {
      reset_src(b);
      stop_buffer(b);
    }
    return;
  }
  if (b->kind == Kind::Static) {
    // Straight from the buffer's memory.
    size_t done = 0;
    while (done < n && b->playing) {
      // Without this an empty buffer would give spans of 0 and the loop would never end.
      if (b->frames == 0) {
        stop_buffer(b);
        break;
      }
      size_t span = std::min<size_t>(n - done, size_t(b->frames - b->pos));
      mix_s16(acc + 2 * done, &b->pcm[size_t(b->pos) * ch], span, ch, gl, gr, g.reference);
      notice_progress(b, b->pos, b->pos + span);
      b->pos += span;
      done += span;
      if (b->pos >= b->frames) {
        // Rewound before stopping, so a finished buffer starts from its beginning when played
        // again.
        b->pos = 0;
        if (!b->loop) stop_buffer(b);
      }
    }
    return;
  }
  size_t got = read_s16(b, g.tmp, n);
  mix_s16(acc, g.tmp, got, ch, gl, gr, g.reference);
  // The frames that did arrive are already mixed; only then does the buffer stop.
  if (got < n) stop_buffer(b);
}

// Callers build the Buffer without the lock, so a long conversion does not hold up the mix; only
// the move into the table is locked. Returns 0 when the table is full.
BufferId insert(Buffer&& nb) {
  std::lock_guard<std::mutex> lock(g.mu);
  int index = 0;
  Buffer* b = take_entry(&index);
  if (!b) {
    MORLIN_LOG(plat::LOG_AUDIO, "mixer: all %d buffers are in use", kMaxBuffers);
    return 0;
  }
  // The entry's own generation must outlive the move, or handles from its earlier uses could match
  // again.
  uint16_t gen = b->gen;
  *b = std::move(nb);
  b->gen = gen;
  update_gains(b);
  return make_id(index, *b);
}

}  // namespace

// ---- Public interface --------------------------------------------------------------------

void mix_s16(float* acc, const int16_t* src, size_t frames, int channels, float gl, float gr, bool reference) {
#if defined(__SSE2__)
  if (!reference) {
    mix_s16_sse2(acc, src, frames, channels, gl, gr);
    return;
  }
#endif
  (void)reference;
  mix_s16_ref(acc, src, frames, channels, gl, gr);
}

// Here samples counts single values, two per output frame, unlike the frames of mix_s16.
void mix_finish(const float* acc, int16_t* out, size_t samples, float master, bool reference) {
#if defined(__SSE2__)
  if (!reference) {
    finish_sse2(acc, out, samples, master);
    return;
  }
#endif
  (void)reference;
  finish_ref(acc, out, samples, master);
}

const WaveFormat& primary_format(int index) { return kPrimary[std::clamp(index, 0, kPrimaryFormatCount - 1)]; }

bool mixer_set_primary_format(int index) {
  if (index < 0 || index >= kPrimaryFormatCount) return false;
  std::lock_guard<std::mutex> lock(g.mu);
  // Only remembered for mixer_primary_format: the mix itself is always 16-bit stereo at kMixRate.
  g.primary = index;
  return true;
}

int mixer_primary_format() {
  std::lock_guard<std::mutex> lock(g.mu);
  return g.primary;
}

// Makes a static buffer with its own copy of the samples, so pcm need not outlive the call. Bytes
// after the last whole frame are ignored.
BufferId mixer_create(const WaveFormat& format, const uint8_t* pcm, size_t bytes) {
  if (!pcm_playable(format)) {
    MORLIN_LOG(plat::LOG_AUDIO, "mixer: cannot play format tag %u, %u channels, %u Hz, %u bits", unsigned(format.tag),
               unsigned(format.channels), unsigned(format.rate), unsigned(format.bits));
    return 0;
  }
  Buffer b;
  b.kind = Kind::Static;
  b.format = format;
  size_t frames = bytes / format.block_align;
  // Converted once here, so that playing costs only the mix.
  WaveFormat store = pcm_format(format.channels, kMixRate, 16);
  if (format.rate == kMixRate && format.bits == 16) {
    b.pcm.resize(frames * format.channels);
    for (size_t i = 0; i < b.pcm.size(); ++i) b.pcm[i] = int16_t(le16(pcm + 2 * i));
  } else if (format.rate == kMixRate) {
    b.pcm.resize(frames * format.channels);
    for (size_t i = 0; i < b.pcm.size(); ++i) b.pcm[i] = int16_t((int(pcm[i]) - 128) << 8);
  } else {
    std::vector<float> f(frames * format.channels), r;
    pcm_to_float(format, pcm, frames, f.data());
    resample_float(f.data(), frames, format.channels, format.rate, kMixRate, &r);
    b.pcm.resize(r.size());
    float_to_s16(r.data(), r.size(), b.pcm.data());
  }
  // Counted from the stored samples, because the resampler decides how many frames come out.
  b.frames = b.pcm.size() / format.channels;
  return insert(std::move(b));
}

BufferId mixer_create_stream(const WaveFormat& format, size_t bytes) {
  if (!pcm_playable(format)) return 0;
  Buffer b;
  b.kind = Kind::Stream;
  b.format = format;
  b.frames = bytes / format.block_align;
  // The ring starts as silence, which is 128 for unsigned 8-bit samples and 0 for 16-bit ones.
  b.ring.assign(b.frames * format.block_align, format.bits == 8 ? 128 : 0);
  return insert(std::move(b));
}

// The mixer keeps fn and ctx as they are, so ctx must stay valid until the buffer is freed.
BufferId mixer_create_source(uint32_t rate, int channels, SourceFn fn, void* ctx) {
  WaveFormat f = pcm_format(channels, rate, 16);
  if (!fn || !pcm_playable(f)) return 0;
  Buffer b;
  b.kind = Kind::Source;
  b.format = f;
  b.fn = fn;
  b.ctx = ctx;
  return insert(std::move(b));
}

void mixer_free(BufferId id) {
  // Waits for a render in progress, so once this returns a source's callback is neither running
  // nor called again through this buffer.
  std::lock_guard<std::mutex> lock(g.mu);
  if (Buffer* b = find(id)) release(b);
}

bool mixer_valid(BufferId id) {
  std::lock_guard<std::mutex> lock(g.mu);
  return find(id) != nullptr;
}

bool mixer_format(BufferId id, WaveFormat* out) {
  std::lock_guard<std::mutex> lock(g.mu);
  Buffer* b = find(id);
  if (!b) return false;
  *out = b->format;
  return true;
}

size_t mixer_size(BufferId id) {
  std::lock_guard<std::mutex> lock(g.mu);
  Buffer* b = find(id);
  if (!b || b->kind == Kind::Source) return 0;
  if (b->kind == Kind::Stream) return b->ring.size();
  // The size in bytes of the caller's format, not of the converted copy in memory.
  return size_t(byte_of(*b, b->frames));
}

// Writes into a stream's ring without moving the read position, so the caller must keep ahead of
// it. A write longer than the ring is cut to the ring's size.
bool mixer_write(BufferId id, size_t offset, const void* data, size_t bytes) {
  std::lock_guard<std::mutex> lock(g.mu);
  Buffer* b = find(id);
  if (!b || b->kind != Kind::Stream || b->ring.empty()) return false;
  size_t size = b->ring.size();
  bytes = std::min(bytes, size);
  offset %= size;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // The part that does not fit before the end goes to the start: in a ring of 1000 bytes, 300
  // bytes at offset 900 become 100 there and 200 at offset 0.
  size_t first = std::min(bytes, size - offset);
  std::memcpy(&b->ring[offset], p, first);
  std::memcpy(&b->ring[0], p + first, bytes - first);
  return true;
}

// Starts at the current read position, not at the beginning. Calling it on a playing buffer
// changes only the looping.
bool mixer_play(BufferId id, bool loop) {
  std::lock_guard<std::mutex> lock(g.mu);
  Buffer* b = find(id);
  if (!b) return false;
  // Single-voice mode: starting a static or stream buffer stops the others of those kinds, with
  // their stop notices. Sources neither stop others nor are stopped.
  if (g.wave_out && b->kind != Kind::Source)
    for (Buffer& o : g.buffers)
      if (&o != b && o.kind != Kind::Free && o.kind != Kind::Source) stop_buffer(&o);
  // A buffer that is already playing keeps its converter's history, so the sound goes on without a
  // break.
  if (!b->playing) reset_src(b);
  b->drained = false;
  b->loop = loop;
  b->playing = true;
  return true;
}

void mixer_stop(BufferId id) {
  std::lock_guard<std::mutex> lock(g.mu);
  if (Buffer* b = find(id)) stop_buffer(b);
}

bool mixer_is_playing(BufferId id) {
  std::lock_guard<std::mutex> lock(g.mu);
  Buffer* b = find(id);
  return b && b->playing;
}

bool mixer_is_looping(BufferId id) {
  std::lock_guard<std::mutex> lock(g.mu);
  Buffer* b = find(id);
  return b && b->playing && b->loop;
}

namespace {

// Volume and pan: a clamped control that changes the channel gains.
void set_gain_control(BufferId id, int32_t Buffer::*field, int32_t v, int32_t lo, int32_t hi) {
  std::lock_guard<std::mutex> lock(g.mu);
  if (Buffer* b = find(id)) {
    b->*field = std::clamp(v, lo, hi);
    update_gains(b);
  }
}

int32_t gain_control(BufferId id, int32_t Buffer::*field) {
  std::lock_guard<std::mutex> lock(g.mu);
  Buffer* b = find(id);
  // An unknown handle reads as 0, the same value as an untouched control.
  return b ? b->*field : 0;
}

}  // namespace

void mixer_set_volume(BufferId id, int32_t volume) { set_gain_control(id, &Buffer::volume, volume, kVolumeSilent, 0); }
int32_t mixer_volume(BufferId id) { return gain_control(id, &Buffer::volume); }
void mixer_set_pan(BufferId id, int32_t pan) { set_gain_control(id, &Buffer::pan, pan, kPanLeft, kPanRight); }
int32_t mixer_pan(BufferId id) { return gain_control(id, &Buffer::pan); }

void mixer_set_frequency(BufferId id, uint32_t hz) {
  std::lock_guard<std::mutex> lock(g.mu);
  Buffer* b = find(id);
  if (!b) return;
  // kFrequencyOriginal is a marker and not a rate, so it must get past the clamp unchanged.
  if (hz != kFrequencyOriginal) hz = std::clamp(hz, kFrequencyMin, kFrequencyMax);
  bool was = needs_src(*b);
  b->freq = hz;
  // Leaving or entering the converter: it must not replay what it held.
  if (was != needs_src(*b)) reset_src(b);
}

uint32_t mixer_frequency(BufferId id) {
  std::lock_guard<std::mutex> lock(g.mu);
  Buffer* b = find(id);
  if (!b) return 0;
  return b->freq == kFrequencyOriginal ? b->format.rate : b->freq;
}

bool mixer_position(BufferId id, uint32_t* play, uint32_t* write) {
  std::lock_guard<std::mutex> lock(g.mu);
  Buffer* b = find(id);
  if (!b) return false;
  // Both cursors are the same, because the mixer copies data out under the lock and holds no
  // region ahead of the read position. For a source this is the number of bytes produced, wrapping
  // at 32 bits.
  uint32_t p = byte_of(*b, b->pos);
  if (play) *play = p;
  if (write) *write = p;
  return true;
}

bool mixer_set_position(BufferId id, uint32_t play) {
  std::lock_guard<std::mutex> lock(g.mu);
  Buffer* b = find(id);
  if (!b || b->kind == Kind::Source) return false;
  // The reverse of byte_of: an offset inside a frame rounds down to that frame's start, and static
  // buffers are then scaled to the mix rate.
  uint64_t frame = play / b->format.block_align;
  if (b->kind == Kind::Static && b->format.rate != kMixRate) frame = frame * kMixRate / b->format.rate;
  // Position 0 is accepted even for an empty buffer; any other position must lie inside the data.
  if (frame >= b->frames && frame != 0) return false;
  b->pos = frame;
  b->drained = false;
  reset_src(b);
  return true;
}

// Replaces the whole list, and a count of 0 clears it. Pending bits are dropped because they refer
// to the old list's indices.
bool mixer_set_notices(BufferId id, const uint32_t* offsets, int count) {
  if (count < 0 || count > kMaxNotices) return false;
  std::lock_guard<std::mutex> lock(g.mu);
  Buffer* b = find(id);
  if (!b) return false;
  b->notice_count = count;
  for (int i = 0; i < count; ++i) b->notices[i] = offsets[i];
  b->pending = 0;
  return true;
}

// Reads and clears in one locked step, so a notice raised by a render in between cannot be lost.
uint32_t mixer_take_notices(BufferId id) {
  std::lock_guard<std::mutex> lock(g.mu);
  Buffer* b = find(id);
  if (!b) return 0;
  uint32_t p = b->pending;
  b->pending = 0;
  return p;
}

void mixer_set_wave_out(bool on) {
  std::lock_guard<std::mutex> lock(g.mu);
  // Buffers that are already playing go on; the one-voice rule is applied at the next mixer_play.
  g.wave_out = on;
}

bool mixer_wave_out() {
  std::lock_guard<std::mutex> lock(g.mu);
  return g.wave_out;
}

void mixer_set_master_volume(int volume) {
  std::lock_guard<std::mutex> lock(g.mu);
  g.master = std::clamp(volume, 0, 1000);
  float v = float(g.master) / 1000.0f;
  // Squared, so that the setting follows hearing more closely than a straight line: 500 of 1000
  // gives a gain of 0.25.
  g.master_gain = v * v;
}

int mixer_master_volume() {
  std::lock_guard<std::mutex> lock(g.mu);
  return g.master;
}

// Holds the lock for the whole request, so changes made by other threads take effect between calls
// and not between the blocks of one call.
void mixer_render(int16_t* out, size_t frames) {
  std::lock_guard<std::mutex> lock(g.mu);
  while (frames) {
    // A request for 1200 frames is mixed as 512, 512 and 176.
    size_t n = std::min(frames, kBlock);
    std::fill(g.acc, g.acc + 2 * n, 0.0f);
    for (Buffer& b : g.buffers)
      if (b.kind != Kind::Free && b.playing) mix_buffer(&b, g.acc, n);
    mix_finish(g.acc, out, 2 * n, g.master_gain, g.reference);
    out += 2 * n;
    frames -= n;
    g.rendered += n;
  }
}

// The form an audio output callback needs; a count of 0 or less is ignored, as the conversion to
// size_t would turn a negative one into a huge request.
void mixer_pull(int16_t* out, int frames, void*) {
  if (frames > 0) mixer_render(out, size_t(frames));
}

uint64_t mixer_frames_rendered() {
  std::lock_guard<std::mutex> lock(g.mu);
  return g.rendered;
}

int mixer_playing_count() {
  std::lock_guard<std::mutex> lock(g.mu);
  int n = 0;
  for (const Buffer& b : g.buffers) n += b.kind != Kind::Free && b.playing;
  return n;
}

void mixer_use_reference(bool on) {
  std::lock_guard<std::mutex> lock(g.mu);
  g.reference = on;
}

void mixer_reset() {
  std::lock_guard<std::mutex> lock(g.mu);
  // Goes through release and not a plain overwrite, so converters are freed and handles from
  // before the reset stay invalid.
  for (Buffer& b : g.buffers)
    if (b.kind != Kind::Free) release(&b);
  g.primary = 0;
  g.wave_out = false;
  g.master = 1000;
  g.master_gain = 1.0f;
  g.reference = false;
  g.rendered = 0;
}

}  // namespace audio
