// Makes the demo title's music and effects from the notes and formulas
// below, so the demo ships no recorded or borrowed sound:
//   BGM01.MID  the first scene's music: a melody over a bass line, 8 bars (MIDI)
//   BGM02.OGG  the second scene's music: four soft chords, 8 s (streamed Ogg Vorbis)
//   CLICK.WAV  the click effect (22050 Hz mono)
//   CHIME.WAV  the chime of the second effect channel (44.1 kHz mono)
// The voice line is spoken by espeak-ng at build time; without it,
// "--voice FILE" makes a murmur in its place.
//
// Usage: morlin-demo-sounds OUT_DIR | --voice FILE.WAV
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "unit/audio/audio_fixture.h"
#include "unit/audio/ogg_encode.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

bool save(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (afx::write_bytes(path, bytes)) return true;
  std::fprintf(stderr, "morlin-demo-sounds: cannot write %s\n", path.c_str());
  return false;
}

int16_t clip(double v) { return int16_t(std::lround(std::fmax(-32767.0, std::fmin(32767.0, v)))); }

// ---- BGM01.MID ----

// One note of a part: MIDI key (0 = a rest) and length in quarter notes.
struct Note {
  int key;
  double beats;
};

constexpr int kTicks = 96;   // per quarter note

struct Event {
  uint32_t tick;
  std::vector<uint8_t> bytes;
};

void part(std::vector<Event>* ev, int channel, int velocity, const std::vector<Note>& notes) {
  uint32_t t = 0;
  for (const Note& n : notes) {
    const uint32_t len = uint32_t(n.beats * kTicks);
    if (n.key) {
      ev->push_back({t, {uint8_t(0x90 | channel), uint8_t(n.key), uint8_t(velocity)}});
      ev->push_back({t + len - 4, {uint8_t(0x80 | channel), uint8_t(n.key), 0}});
    }
    t += len;
  }
}

void put_vlq(std::vector<uint8_t>* v, uint32_t x) {
  uint8_t b[4];
  int n = 0;
  do {
    b[n++] = uint8_t(x & 0x7F);
    x >>= 7;
  } while (x && n < 4);
  while (n > 1) v->push_back(uint8_t(b[--n] | 0x80));
  v->push_back(b[0]);
}

void put_be32(std::vector<uint8_t>* v, uint32_t x) {
  for (int i = 3; i >= 0; --i) v->push_back(uint8_t(x >> (8 * i)));
}

std::vector<uint8_t> bgm01() {
  // C major, 120 beats a minute: a melody (flute), a bass (fingered bass),
  // and a soft chord on every bar (strings).
  const std::vector<Note> melody = {
      {64, 1}, {67, 1}, {72, 2},            {71, 1}, {69, 1}, {67, 2},
      {69, 1}, {72, 1}, {77, 1}, {76, 1},   {74, 3}, {0, 1},
      {76, 1}, {74, 1}, {72, 1}, {69, 1},   {67, 1}, {64, 1}, {65, 2},
      {62, 1}, {67, 1}, {71, 1}, {74, 1},   {72, 4},
  };
  const std::vector<Note> bass = {
      {48, 2}, {55, 2}, {43, 2}, {50, 2}, {41, 2}, {48, 2}, {43, 2}, {47, 2},
      {45, 2}, {52, 2}, {41, 2}, {45, 2}, {43, 2}, {50, 2}, {48, 4},
  };
  const int chords[8][3] = {{60, 64, 67}, {59, 62, 67}, {60, 65, 69}, {59, 62, 67},
                            {57, 60, 64}, {57, 60, 65}, {55, 59, 62}, {55, 60, 64}};
  std::vector<Event> ev;
  ev.push_back({0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}});   // 500000 us a beat
  ev.push_back({0, {0xC0, 73}});                            // flute
  ev.push_back({0, {0xC1, 33}});                            // fingered bass
  ev.push_back({0, {0xC2, 48}});                            // strings
  ev.push_back({0, {0xB2, 7, 60}});                         // the strings quieter
  part(&ev, 0, 96, melody);
  part(&ev, 1, 90, bass);
  for (int bar = 0; bar < 8; ++bar)
    for (int k : chords[bar]) part(&ev, 2, 56, {{0, double(bar * 4)}, {k, 4}});
  std::stable_sort(ev.begin(), ev.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
  std::vector<uint8_t> trk;
  uint32_t now = 0;
  for (const Event& e : ev) {
    put_vlq(&trk, e.tick - now);
    now = e.tick;
    trk.insert(trk.end(), e.bytes.begin(), e.bytes.end());
  }
  put_vlq(&trk, uint32_t(32 * kTicks) - now);   // the song ends after its eighth bar
  trk.insert(trk.end(), {0xFF, 0x2F, 0x00});
  std::vector<uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, kTicks, 'M', 'T', 'r', 'k'};
  put_be32(&f, uint32_t(trk.size()));
  f.insert(f.end(), trk.begin(), trk.end());
  return f;
}

// ---- BGM02.OGG ----

double key_hz(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

std::vector<uint8_t> bgm02() {
  // C, A minor, F, G: two seconds each, every note a sine with its octave,
  // the left and right a little apart, faded in and out so the loop is smooth.
  const int chords[4][4] = {{48, 60, 64, 67}, {45, 57, 60, 64}, {41, 57, 60, 65}, {43, 55, 59, 62}};
  const uint32_t rate = 44100;
  const size_t per = rate * 2;
  std::vector<int16_t> s(per * 4 * 2);
  for (int c = 0; c < 4; ++c)
    for (size_t i = 0; i < per; ++i) {
      const double t = double(i) / rate;
      const double env = std::fmin(1.0, t / 0.25) * std::fmin(1.0, (2.0 - t) / 0.35);
      double l = 0, r = 0;
      for (int k : chords[c]) {
        const double f = key_hz(k);
        l += std::sin(2 * kPi * f * t) + 0.3 * std::sin(4 * kPi * f * t);
        r += std::sin(2 * kPi * f * 1.003 * t) + 0.3 * std::sin(4 * kPi * f * t + 0.5);
      }
      const size_t at = (size_t(c) * per + i) * 2;
      s[at] = clip(l * env * 1500);
      s[at + 1] = clip(r * env * 1500);
    }
  return afx::ogg_encode(2, long(rate), s);
}

// ---- Effects ----

std::vector<uint8_t> click() {
  // 60 ms: a falling blip.
  const uint32_t rate = 22050;
  std::vector<int16_t> s(rate * 60 / 1000);
  double phase = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = double(i) / rate;
    phase += 2 * kPi * (2400.0 - 12000.0 * t) / rate;
    s[i] = clip(std::sin(phase) * 14000 * std::exp(-t * 60));
  }
  return afx::wav_s16(1, rate, s);
}

std::vector<uint8_t> chime() {
  // 800 ms: two bell partials dying away.
  const uint32_t rate = 44100;
  std::vector<int16_t> s(rate * 8 / 10);
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = double(i) / rate;
    const double v = std::sin(2 * kPi * 1318.5 * t) * std::exp(-t * 4) + 0.5 * std::sin(2 * kPi * 1975.5 * t) * std::exp(-t * 7);
    s[i] = clip(v * 9000 * std::fmin(1.0, t / 0.004));
  }
  return afx::wav_s16(1, rate, s);
}

// A murmur of syllables (when no speech synthesizer was there to speak the line).
std::vector<uint8_t> murmur() {
  const uint32_t rate = 22050;
  std::vector<int16_t> s(rate * 3);
  double phase = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = double(i) / rate;
    phase += 2 * kPi * (140.0 + 20.0 * std::sin(2 * kPi * 0.7 * t)) / rate;
    const double voice = std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.25 * std::sin(3 * phase);
    const double syllables = std::fmax(0.0, std::sin(2 * kPi * 3.5 * t));
    s[i] = clip(voice * syllables * 12000);
  }
  return afx::wav_s16(1, rate, s);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--voice") return save(argv[2], murmur()) ? 0 : 1;
  if (argc != 2) {
    std::fprintf(stderr, "usage: morlin-demo-sounds OUT_DIR | --voice FILE.WAV\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = save(dir + "/BGM01.MID", bgm01());
  ok = save(dir + "/BGM02.OGG", bgm02()) && ok;
  ok = save(dir + "/CLICK.WAV", click()) && ok;
  ok = save(dir + "/CHIME.WAV", chime()) && ok;
  return ok ? 0 : 1;
}
