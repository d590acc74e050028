// Helpers for the sound tests: WAV files built in memory, test signals,
// measurements of rendered sound, and the reference decoders (sox, oggdec)
// when they are installed.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "audio/pcm.h"

namespace afx {

inline void put16(std::vector<uint8_t>* v, uint32_t x) {
  v->push_back(uint8_t(x));
  v->push_back(uint8_t(x >> 8));
}
inline void put32(std::vector<uint8_t>* v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}
inline void put_id(std::vector<uint8_t>* v, const char* id) {
  for (int i = 0; i < 4; ++i) v->push_back(uint8_t(id[i]));
}

// A chunk: id, size (declared, default the real one), bytes.
struct Chunk {
  std::string id;
  std::vector<uint8_t> body;
  int64_t declared = -1;
};

inline std::vector<uint8_t> riff(const std::vector<Chunk>& chunks, bool pad_odd = true) {
  std::vector<uint8_t> v;
  put_id(&v, "RIFF");
  put32(&v, 0);
  put_id(&v, "WAVE");
  for (const Chunk& c : chunks) {
    put_id(&v, c.id.c_str());
    put32(&v, uint32_t(c.declared >= 0 ? c.declared : int64_t(c.body.size())));
    v.insert(v.end(), c.body.begin(), c.body.end());
    if (pad_odd && (c.body.size() & 1)) v.push_back(0);
  }
  uint32_t n = uint32_t(v.size() - 8);
  v[4] = uint8_t(n);
  v[5] = uint8_t(n >> 8);
  v[6] = uint8_t(n >> 16);
  v[7] = uint8_t(n >> 24);
  return v;
}

inline std::vector<uint8_t> fmt_body(const audio::WaveFormat& f) { return f.raw; }

// A PCM WAV file of the given samples (16-bit) or bytes (8-bit).
inline std::vector<uint8_t> wav_s16(int channels, uint32_t rate, const std::vector<int16_t>& samples) {
  std::vector<uint8_t> data;
  for (int16_t s : samples) put16(&data, uint16_t(s));
  return riff({{"fmt ", fmt_body(audio::pcm_format(channels, rate, 16))}, {"data", data}});
}

// A sine of amplitude amp (16-bit units), frames long, the same on every channel.
inline std::vector<int16_t> sine(int channels, uint32_t rate, double hz, double amp, size_t frames) {
  std::vector<int16_t> s(frames * size_t(channels));
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      s[i * size_t(channels) + size_t(c)] = int16_t(std::lround(amp * std::sin(2 * M_PI * hz * double(i) / rate)));
  return s;
}

inline std::vector<int16_t> constant(int channels, size_t frames, int16_t v) {
  return std::vector<int16_t>(frames * size_t(channels), v);
}

inline std::vector<uint8_t> bytes_s16(const std::vector<int16_t>& s) {
  std::vector<uint8_t> b;
  for (int16_t x : s) put16(&b, uint16_t(x));
  return b;
}

inline std::vector<int16_t> samples_s16(const std::vector<uint8_t>& b) {
  std::vector<int16_t> s(b.size() / 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(audio::le16(&b[2 * i]));
  return s;
}

// A Standard MIDI File, format 0, 96 ticks per beat at 120 bpm: one piano
// note of `ticks` (96 = 0.5 s).
inline std::vector<uint8_t> midi_song(int ticks = 96) {
  auto be32 = [](std::vector<uint8_t>* v, uint32_t x) {
    for (int i = 3; i >= 0; --i) v->push_back(uint8_t(x >> (8 * i)));
  };
  std::vector<uint8_t> trk = {0x00, 0xC0, 0x00,          // piano
                              0x00, 0x90, 60, 100};      // note on
  trk.push_back(uint8_t(0x80 | (ticks >> 7)));
  trk.push_back(uint8_t(ticks & 0x7F));
  trk.insert(trk.end(), {0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
  std::vector<uint8_t> f = {'M', 'T', 'h', 'd'};
  be32(&f, 6);
  f.insert(f.end(), {0, 0, 0, 1, 0, 96});
  f.insert(f.end(), {'M', 'T', 'r', 'k'});
  be32(&f, uint32_t(trk.size()));
  f.insert(f.end(), trk.begin(), trk.end());
  return f;
}

// A static mixer buffer of 16-bit samples.
inline audio::BufferId buffer_s16(int channels, uint32_t rate, const std::vector<int16_t>& s) {
  std::vector<uint8_t> b = bytes_s16(s);
  return audio::mixer_create(audio::pcm_format(channels, rate, 16), b.data(), b.size());
}

// Renders frames of stereo from the mixer.
inline std::vector<int16_t> render(size_t frames) {
  std::vector<int16_t> out(frames * 2);
  audio::mixer_render(out.data(), frames);
  return out;
}

// Root mean square of one channel (0 left, 1 right) of interleaved stereo, frames [from, to).
inline double rms(const std::vector<int16_t>& st, int channel, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(st[2 * i + channel]) * st[2 * i + channel];
  return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// First frame (from `from`) whose sample on a channel is not 0; -1 when none.
inline long first_sound(const std::vector<int16_t>& st, size_t from = 0) {
  for (size_t i = from; i < st.size() / 2; ++i)
    if (st[2 * i] != 0 || st[2 * i + 1] != 0) return long(i);
  return -1;
}

inline double db(double ratio) { return 20.0 * std::log10(ratio); }

inline bool have_program(const char* name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

inline bool run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

inline std::vector<uint8_t> read_bytes(const std::string& path) {
  std::vector<uint8_t> v;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) v.insert(v.end(), buf, buf + n);
    std::fclose(f);
  }
  return v;
}

inline bool write_bytes(const std::string& path, const std::vector<uint8_t>& v) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(v.data(), 1, v.size(), f) == v.size();
  return std::fclose(f) == 0 && ok;
}

// A fresh folder, removed with its contents at the end.
struct TempFolder {
  std::string path;
  TempFolder() {
    char t[] = "/tmp/morlin-audio-XXXXXX";
    if (char* p = mkdtemp(t)) path = p;
  }
  ~TempFolder() {
    if (!path.empty()) run("rm -rf '" + path + "'");
  }
  std::string operator/(const std::string& n) const { return path + "/" + n; }
};

}  // namespace afx
