// Ogg Vorbis decoding through libvorbisfile over SoundReader callbacks.
#include "audio/vorbis.h"

#include <vorbis/vorbisfile.h>

#include <cmath>

#include "platform/log.h"

namespace audio {

namespace {

struct Stream {
  bool used = false;
  SoundReader reader;
  OggVorbis_File vf{};
  int channels = 0;
  long rate = 0;
  bool loop = false;
  bool ended = false;     // the end of the data was reached at least once
  bool finished = false;  // nothing more will come (not looping, or a link that cannot continue)
  bool since_rewind = false;  // samples came since the open or the last rewind
  bool open = false;          // vf holds an open decoder
};

struct State {
  Stream streams[kMaxOggFiles];
};

State g;

size_t cb_read(void* ptr, size_t size, size_t nmemb, void* ds) {
  if (size == 0) return 0;
  return reader_read(static_cast<SoundReader*>(ds), ptr, size * nmemb) / size;
}

long cb_tell(void* ds) { return long(reader_tell(static_cast<SoundReader*>(ds))); }

// No seek function: the decoder reads the data front to back, one chained
// link after the other. (libvorbisfile's seekable open looks for the links
// by bisection and skips the first link of small chained files.) Looping
// reopens the data from its start instead of seeking.
const ov_callbacks kCallbacks = {cb_read, nullptr, nullptr, cb_tell};

Stream* find(OggFile f) {
  if (f < 1 || f > kMaxOggFiles || !g.streams[f - 1].used) return nullptr;
  return &g.streams[f - 1];
}

// Appends up to `frames` frames of the current link to out (16-bit
// little-endian). Returns the frames appended, 0 at the end of the data,
// -1 when the data cannot go on (a link with another format, a broken link).
long decode_some(OggVorbis_File* vf, int channels, long rate, long frames, std::vector<uint8_t>* out,
                 const char* name) {
  for (;;) {
    float** pcm = nullptr;
    int link = 0;
    long n = ov_read_float(vf, &pcm, int(frames), &link);
    if (n == OV_HOLE) continue;   // a gap in the data: the next packet goes on
    if (n < 0) {
      MORLIN_LOG(plat::LOG_AUDIO, "%s: Ogg Vorbis data broken (%ld); the sound ends here", name, n);
      return -1;
    }
    if (n == 0) return 0;
    vorbis_info* vi = ov_info(vf, link);
    if (!vi || vi->channels != channels || vi->rate != rate) {
      MORLIN_LOG(plat::LOG_AUDIO, "%s: a chained stream changes format (%d channels, %ld Hz); the sound ends there", name,
                 vi ? vi->channels : 0, vi ? vi->rate : 0L);
      return -1;
    }
    size_t at = out->size();
    out->resize(at + size_t(n) * size_t(channels) * 2);
    uint8_t* o = out->data() + at;
    for (long i = 0; i < n; ++i)
      for (int c = 0; c < channels; ++c) {
        int16_t v = vorbis_sample(pcm[c][i]);
        *o++ = uint8_t(v);
        *o++ = uint8_t(uint16_t(v) >> 8);
      }
    return n;
  }
}

bool open_vf(OggVorbis_File* vf, SoundReader* r, int* channels, long* rate) {
  reader_seek(r, 0);
  int e = ov_open_callbacks(r, vf, nullptr, 0, kCallbacks);
  if (e < 0) {
    MORLIN_LOG(plat::LOG_AUDIO, "%s: not an Ogg Vorbis stream (%d)", r->name.c_str(), e);
    return false;
  }
  vorbis_info* vi = ov_info(vf, -1);
  if (!vi || vi->channels < 1 || vi->channels > 2 || vi->rate < 100 || vi->rate > 200000) {
    MORLIN_LOG(plat::LOG_AUDIO, "%s: %d channels at %ld Hz cannot be played", r->name.c_str(), vi ? vi->channels : 0,
               vi ? vi->rate : 0L);
    ov_clear(vf);
    return false;
  }
  *channels = vi->channels;
  *rate = vi->rate;
  return true;
}

}  // namespace

int16_t vorbis_sample(float s) {
  double v = double(s) * 32767.0;
  if (!(v == v)) return 0;
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  return int16_t(v);   // truncation toward zero
}

bool ogg_decode_memory(const uint8_t* data, size_t size, Pcm* out) {
  *out = Pcm{};
  SoundReader r;
  reader_open_memory(&r, data, size, "Ogg Vorbis data");
  OggVorbis_File vf;
  int channels = 0;
  long rate = 0;
  if (!open_vf(&vf, &r, &channels, &rate)) return false;
  while (decode_some(&vf, channels, rate, 4096, &out->data, r.name.c_str()) > 0) {
  }
  ov_clear(&vf);
  out->format = pcm_format(channels, uint32_t(rate), 16);
  return true;
}

ReadResult ogg_load(SoundReader* r, AbortPoll poll, Pcm* out) {
  *out = Pcm{};
  std::vector<uint8_t> bytes(size_t(reader_size(r)));
  reader_seek(r, 0);
  ReadResult rr = read_in_pieces(r, bytes.data(), bytes.size(), poll);
  if (rr != ReadResult::Ok) return rr;
  if (!ogg_decode_memory(bytes.data(), bytes.size(), out)) {
    MORLIN_LOG(plat::LOG_AUDIO, "%s: not played", r->name.c_str());
    return ReadResult::Failed;
  }
  return ReadResult::Ok;
}

OggFile ogg_file_open(SoundReader* reader, bool loop) {
  int index = -1;
  for (int i = 0; i < kMaxOggFiles; ++i)
    if (!g.streams[i].used) {
      index = i;
      break;
    }
  if (index < 0) {
    MORLIN_LOG(plat::LOG_AUDIO, "%s: all %d Ogg Vorbis streams are open", reader->name.c_str(), kMaxOggFiles);
    reader_close(reader);
    return 0;
  }
  Stream& s = g.streams[index];
  s = Stream{};
  s.reader = std::move(*reader);
  *reader = SoundReader{};
  if (!open_vf(&s.vf, &s.reader, &s.channels, &s.rate)) {
    reader_close(&s.reader);
    s = Stream{};
    return 0;
  }
  s.used = true;
  s.open = true;
  s.loop = loop;
  return OggFile(index + 1);
}

WaveFormat ogg_file_format(OggFile f) {
  Stream* s = find(f);
  if (!s) return WaveFormat{};
  return pcm_format(s->channels, uint32_t(s->rate), 16);
}

size_t ogg_file_read(OggFile f, size_t want, std::vector<uint8_t>* out) {
  out->clear();
  Stream* s = find(f);
  if (!s) return 0;
  size_t block = size_t(s->channels) * 2;
  size_t frames = want / block;
  while (!s->finished && out->size() < frames * block) {
    long left = long(frames - out->size() / block);
    long n = decode_some(&s->vf, s->channels, s->rate, left, out, s->reader.name.c_str());
    if (n > 0) {
      s->since_rewind = true;
      continue;
    }
    if (n == 0) s->ended = true;
    // Back to the start when looping; a file that gave nothing since the
    // last rewind would loop forever, so it ends instead.
    if (n == 0 && s->loop && s->since_rewind) {
      ov_clear(&s->vf);
      int channels = 0;
      long rate = 0;
      if (open_vf(&s->vf, &s->reader, &channels, &rate) && channels == s->channels && rate == s->rate) {
        s->since_rewind = false;
        continue;
      }
      s->vf = OggVorbis_File{};
      s->open = false;
    }
    s->finished = true;
  }
  return out->size();
}

bool ogg_file_ended(OggFile f) {
  Stream* s = find(f);
  return !s || s->ended;
}

void ogg_file_close(OggFile f) {
  Stream* s = find(f);
  if (!s) return;
  if (s->open) ov_clear(&s->vf);
  reader_close(&s->reader);
  *s = Stream{};
}

void vorbis_reset() {
  for (int i = 0; i < kMaxOggFiles; ++i)
    if (g.streams[i].used) ogg_file_close(OggFile(i + 1));
}

}  // namespace audio
