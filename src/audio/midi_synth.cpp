// MIDI music through FluidSynth.
//
// The synthesizer renders inside the mixer's source callback; its player
// runs on the sample clock of that rendering ("player.timing-source"
// sample), so the music keeps time with the mix and not with the wall
// clock. The callback runs with the mixer locked and takes this module's
// lock; the other functions take this module's lock and never call the
// mixer while holding it, so the two locks are always taken in that order.
#include "audio/midi_synth.h"

#include <fluidsynth.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/pcm.h"
#include "audio/sound_reader.h"
#include "platform/fs.h"
#include "platform/log.h"

namespace audio {

namespace {

struct State {
  std::mutex mu;
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  fluid_player_t* player = nullptr;
  int sfont = -1;
  std::string soundfont;
  BufferId buffer = 0;
  bool loop = false;
  bool playing = false;       // a file is playing (until its end or a stop)
  uint64_t frames = 0;        // rendered since the play began
  bool warned = false;        // the no-soundfont message was shown
  bool log_hooked = false;
  std::vector<float> mix;     // the synthesizer's output before conversion
  std::vector<uint8_t> song;  // the checked file the player plays
};

State g;

void fluid_log(int level, const char* message, void*) {
  MORLIN_LOG(plat::LOG_AUDIO, "fluidsynth%s: %s", level <= FLUID_ERR ? " error" : "", message);
}

void drop_player();

// A new player for the kept song, from its start (module locked). The
// player always plays once: looping is done here by starting it again,
// because FluidSynth's own looping retries a song it cannot load without end.
bool start_player() {
  g.player = new_fluid_player(g.synth);
  if (!g.player || fluid_player_add_mem(g.player, g.song.data(), g.song.size()) != FLUID_OK) {
    drop_player();
    return false;
  }
  fluid_player_set_loop(g.player, 1);
  if (fluid_player_play(g.player) != FLUID_OK) {
    drop_player();
    return false;
  }
  return true;
}

// The mixer's source callback (mixer locked).
size_t midi_fill(void*, int16_t* out, size_t frames) {
  std::lock_guard<std::mutex> lock(g.mu);
  if (!g.synth) return 0;
  // Floats converted here rather than FluidSynth's 16-bit output, which
  // adds dither noise: the same song gives the same samples every time.
  if (g.mix.size() < frames * 2) g.mix.resize(frames * 2);
  fluid_synth_write_float(g.synth, int(frames), g.mix.data(), 0, 2, g.mix.data(), 1, 2);
  float_to_s16(g.mix.data(), frames * 2, out);
  g.frames += frames;
  if (g.playing && g.player) {
    // A pass is over when the player says so or has passed its last tick
    // (it does not always say so). Looping, the next pass starts at the
    // next block: at most once per block, so a song that ends at once
    // cannot hold the mix up.
    bool done = fluid_player_get_status(g.player) == FLUID_PLAYER_DONE ||
                fluid_player_get_current_tick(g.player) > fluid_player_get_total_ticks(g.player);
    if (done) {
      drop_player();
      if (!g.loop || !start_player()) g.playing = false;
    }
  }
  // Once the music has ended and its last notes have died away the buffer
  // stops, so a finished song costs nothing.
  if (!g.playing && fluid_synth_get_active_voice_count(g.synth) == 0) return 0;
  return frames;
}

void drop_player() {
  if (!g.player) return;
  fluid_player_stop(g.player);
  delete_fluid_player(g.player);
  g.player = nullptr;
}

void warn_once(const std::string& why) {
  if (g.warned) return;
  g.warned = true;
  std::fprintf(stderr,
               "morlin: MIDI music is silent: %s (install timgm6mb-soundfont, or name another SF2 soundfont)\n",
               why.c_str());
  std::fflush(stderr);
}

void free_synth() {
  drop_player();
  if (g.synth) delete_fluid_synth(g.synth);
  if (g.settings) delete_fluid_settings(g.settings);
  g.synth = nullptr;
  g.settings = nullptr;
  g.sfont = -1;
  g.playing = false;
}

}  // namespace

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
unsigned be16(const uint8_t* p) { return unsigned(p[0]) << 8 | p[1]; }

void put_be32(std::vector<uint8_t>* v, uint32_t x) {
  for (int i = 3; i >= 0; --i) v->push_back(uint8_t(x >> (8 * i)));
}

// A variable-length quantity of at most 4 bytes at p[*i]; false when it
// runs past n or is longer.
bool read_vlq(const uint8_t* p, size_t n, size_t* i, uint32_t* out) {
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k) {
    if (*i >= n) return false;
    uint8_t b = p[(*i)++];
    v = v << 7 | (b & 0x7F);
    if (!(b & 0x80)) {
      *out = v;
      return true;
    }
  }
  return false;
}

void put_vlq(std::vector<uint8_t>* v, uint32_t x) {
  x = std::min<uint32_t>(x, 0x0FFFFFFF);   // four bytes at most
  uint8_t b[5];
  int n = 0;
  do {
    b[n++] = uint8_t(x & 0x7F);
    x >>= 7;
  } while (x);
  while (n > 1) v->push_back(uint8_t(b[--n] | 0x80));
  v->push_back(b[0]);
}

// Meta events whose length the standard fixes must have it.
bool meta_length_ok(uint8_t type, uint32_t len) {
  switch (type) {
    case 0x00: return len == 2;
    case 0x20: case 0x21: return len == 1;
    case 0x51: return len == 3;
    case 0x54: return len == 5;
    case 0x58: return len == 4;
    case 0x59: return len == 2;
    default: return true;
  }
}

// Walks a track and writes its well-formed part to out in the plainest
// form (every event with its status byte, shortest lengths), ending with an
// end-of-track event. Returns true when the track had its own end; *fault
// says what ended it otherwise; *ticks is its length.
bool clean_track(const uint8_t* p, size_t n, std::vector<uint8_t>* out, const char** fault, uint64_t* ticks) {
  size_t i = 0;
  uint8_t running = 0;
  uint32_t carry = 0;   // time of dropped events, added to the next kept one
  *ticks = 0;
  *fault = "the track has no end-of-track event";
  auto end = [&](bool own) {
    out->insert(out->end(), {0x00, 0xFF, 0x2F, 0x00});
    return own;
  };
  while (i < n) {
    uint32_t delta;
    if (!read_vlq(p, n, &i, &delta) || i >= n) {
      *fault = "a delta time runs past the track";
      return end(false);
    }
    uint8_t st = p[i];
    if (st < 0x80) {
      if (!running) {
        *fault = "a data byte without a status byte";
        return end(false);
      }
      st = running;
    } else {
      ++i;
    }
    if (st == 0xFF || st == 0xF0 || st == 0xF7) {
      uint8_t type = 0;
      if (st == 0xFF) {
        if (i >= n) {
          *fault = "a meta event runs past the track";
          return end(false);
        }
        type = p[i++];
      }
      uint32_t len;
      if (!read_vlq(p, n, &i, &len) || len > n - i) {
        *fault = "a meta or system-exclusive event runs past the track";
        return end(false);
      }
      running = 0;
      *ticks += delta;
      if (st == 0xFF && type == 0x2F) {
        put_vlq(out, delta + carry);
        out->insert(out->end(), {0xFF, 0x2F, 0x00});
        return true;
      }
      // Kept: meta events of their standard length and system-exclusive
      // messages that end in F7. Dropped, with their time carried to the
      // next event: escapes (F7), empty or open system-exclusive messages
      // and meta events of the wrong length, which the synthesizer's reader
      // cannot get past.
      bool keep = st == 0xFF ? meta_length_ok(type, len) : st == 0xF0 && len > 0 && p[i + len - 1] == 0xF7;
      if (!keep) {
        carry = std::min<uint32_t>(carry + delta, 0x0FFFFFFF);
        i += len;
        continue;
      }
      put_vlq(out, delta + carry);
      carry = 0;
      out->push_back(st);
      if (st == 0xFF) out->push_back(type);
      put_vlq(out, len);
      out->insert(out->end(), p + i, p + i + len);
      i += len;
      continue;
    }
    if (st > 0xF0) {
      *fault = "a system message that files do not hold";
      return end(false);
    }
    size_t data = (st & 0xF0) == 0xC0 || (st & 0xF0) == 0xD0 ? 1 : 2;
    if (data > n - i || (p[i] & 0x80) || (data == 2 && (p[i + 1] & 0x80))) {
      *fault = "a channel message is cut short or has a data byte out of range";
      return end(false);
    }
    running = st;
    *ticks += delta;
    put_vlq(out, delta + carry);
    carry = 0;
    out->push_back(st);
    out->insert(out->end(), p + i, p + i + data);
    i += data;
  }
  return end(false);
}

}  // namespace

bool midi_file_check(const uint8_t* d, size_t size, std::string* why, std::vector<uint8_t>* clean,
                     uint64_t* length_ticks) {
  if (length_ticks) *length_ticks = 0;
  auto no = [&](const char* what) {
    if (why) *why = what;
    return false;
  };
  if (why) why->clear();
  if (size < 14 || std::memcmp(d, "MThd", 4) != 0) return no("no MThd header");
  uint32_t hlen = be32(d + 4);
  if (hlen < 6 || hlen > size - 8) return no("the header chunk has a bad length");
  unsigned format = be16(d + 8), division = be16(d + 12);
  if (format > 2) return no("unknown MIDI file format");
  if (division == 0) return no("a time division of 0");
  if (division & 0x8000) return no("SMPTE time division, which the synthesizer does not play");
  std::vector<uint8_t> tracks;
  unsigned kept = 0;
  std::string repairs;
  size_t pos = 8 + size_t(hlen);
  while (pos + 8 <= size) {
    uint32_t len = be32(d + pos + 4);
    bool is_track = std::memcmp(d + pos, "MTrk", 4) == 0;
    size_t avail = std::min<size_t>(len, size - pos - 8);
    if (is_track) {
      const char* fault = "";
      uint64_t ticks = 0;
      std::vector<uint8_t> events;
      bool has_end = clean_track(d + pos + 8, avail, &events, &fault, &ticks);
      if (!has_end && repairs.empty()) repairs = std::string("track ") + std::to_string(kept + 1) + ": " + fault;
      if (len > size - pos - 8 && repairs.empty()) repairs = "a track runs past the end of the file";
      if (events.size() > 4) {   // more than the end-of-track event
        tracks.insert(tracks.end(), {'M', 'T', 'r', 'k'});
        put_be32(&tracks, uint32_t(events.size()));
        tracks.insert(tracks.end(), events.begin(), events.end());
        if (length_ticks) *length_ticks = std::max(*length_ticks, ticks);
        ++kept;
      }
    }
    if (len > size - pos - 8) break;
    pos += 8 + size_t(len);
  }
  if (kept == 0) return no("no track with events");
  if (kept > 0xFFFF) return no("too many tracks");
  if (kept != be16(d + 10) && repairs.empty()) repairs = "the header's track count is wrong";
  if (why && !repairs.empty()) *why = "repaired: " + repairs;
  if (clean) {
    clean->assign({'M', 'T', 'h', 'd', 0, 0, 0, 6});
    clean->insert(clean->end(), {uint8_t(0), uint8_t(format), uint8_t(kept >> 8), uint8_t(kept), uint8_t(division >> 8),
                                 uint8_t(division)});
    clean->insert(clean->end(), tracks.begin(), tracks.end());
  }
  return true;
}

bool midi_init(const std::string& soundfont) {
  std::string path = soundfont.empty() ? std::string(kDefaultSoundfont) : soundfont;
  if (g.synth && g.soundfont == path && mixer_valid(g.buffer)) return true;
  mixer_free(g.buffer);
  g.buffer = 0;
  std::lock_guard<std::mutex> lock(g.mu);
  free_synth();
  g.soundfont = path;
  if (!g.log_hooked) {
    g.log_hooked = true;
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
      fluid_set_log_function(level, fluid_log, nullptr);
  }
  if (!plat::is_file(path)) {
    warn_once("no soundfont at " + path);
    return false;
  }
  // Only SF2 files: FluidSynth would hand anything else to a loader of
  // other formats that reports on stderr by itself.
  SoundReader r;
  uint8_t h[12] = {};
  bool sf2 = reader_open_host(&r, path) && reader_read(&r, h, 12) == 12 && std::memcmp(h, "RIFF", 4) == 0 &&
             std::memcmp(h + 8, "sfbk", 4) == 0;
  reader_close(&r);
  if (!sf2) {
    warn_once(path + " is not an SF2 soundfont");
    return false;
  }
  g.settings = new_fluid_settings();
  fluid_settings_setnum(g.settings, "synth.sample-rate", double(kMixRate));
  fluid_settings_setint(g.settings, "synth.cpu-cores", 1);
  fluid_settings_setint(g.settings, "synth.dynamic-sample-loading", 0);
  fluid_settings_setstr(g.settings, "player.timing-source", "sample");
  // Loud enough beside voices and effects; the default 0.2 is meant for
  // several sources summed by a sound server.
  fluid_settings_setnum(g.settings, "synth.gain", 0.4);
  g.synth = new_fluid_synth(g.settings);
  if (g.synth) g.sfont = fluid_synth_sfload(g.synth, path.c_str(), 1);
  if (!g.synth || g.sfont == FLUID_FAILED) {
    free_synth();
    warn_once(path + " is not a soundfont FluidSynth can read");
    return false;
  }
  g.buffer = mixer_create_source(kMixRate, 2, midi_fill, nullptr);
  if (!g.buffer) {
    free_synth();
    return false;
  }
  MORLIN_LOG(plat::LOG_AUDIO, "MIDI: soundfont %s", path.c_str());
  return true;
}

bool midi_available() { return g.synth != nullptr; }
const std::string& midi_soundfont() { return g.soundfont; }
BufferId midi_buffer() { return g.buffer; }

bool midi_play_memory(const uint8_t* data, size_t size, bool loop, const char* name) {
  std::string why;
  std::vector<uint8_t> clean;
  uint64_t ticks = 0;
  if (!midi_file_check(data, size, &why, &clean, &ticks)) {
    MORLIN_LOG(plat::LOG_AUDIO, "%s: not played: %s", name, why.c_str());
    return false;
  }
  if (!why.empty()) MORLIN_LOG(plat::LOG_AUDIO, "%s: %s", name, why.c_str());
  // The player never gets past the end of a song of no length (it starts
  // it again and again inside one block of samples), and it has nothing to
  // play anyway.
  if (ticks == 0) {
    MORLIN_LOG(plat::LOG_AUDIO, "%s: not played: the song has no length", name);
    return false;
  }
  BufferId buf = 0;
  {
    std::lock_guard<std::mutex> lock(g.mu);
    if (!g.synth) return false;
    drop_player();
    fluid_synth_all_sounds_off(g.synth, -1);
    fluid_synth_system_reset(g.synth);
    g.song = std::move(clean);
    if (!start_player()) {
      MORLIN_LOG(plat::LOG_AUDIO, "%s: the MIDI player refused it", name);
      return false;
    }
    g.loop = loop;
    g.playing = true;
    g.frames = 0;
    buf = g.buffer;
  }
  mixer_play(buf, false);
  return true;
}

bool midi_play_file(const char* name, bool loop) {
  SoundReader r;
  if (!reader_open_data_file(&r, name)) {
    MORLIN_LOG(plat::LOG_AUDIO, "%s: no such MIDI file", name);
    return false;
  }
  std::vector<uint8_t> bytes(size_t(reader_size(&r)));
  bool ok = read_in_pieces(&r, bytes.data(), bytes.size(), nullptr) == ReadResult::Ok;
  reader_close(&r);
  if (!ok) {
    MORLIN_LOG(plat::LOG_AUDIO, "%s: cannot be read", name);
    return false;
  }
  return midi_play_memory(bytes.data(), bytes.size(), loop, name);
}

void midi_stop() {
  BufferId buf;
  {
    std::lock_guard<std::mutex> lock(g.mu);
    drop_player();
    if (g.synth) fluid_synth_all_sounds_off(g.synth, -1);
    g.playing = false;
    buf = g.buffer;
  }
  mixer_stop(buf);
}

bool midi_is_playing() {
  std::lock_guard<std::mutex> lock(g.mu);
  return g.playing;
}

bool midi_is_looping() {
  std::lock_guard<std::mutex> lock(g.mu);
  return g.playing && g.loop;
}

uint32_t midi_position_ms() {
  std::lock_guard<std::mutex> lock(g.mu);
  return uint32_t(g.frames * 1000 / kMixRate);
}

void midi_reset() {
  mixer_free(g.buffer);
  std::lock_guard<std::mutex> lock(g.mu);
  g.buffer = 0;
  free_synth();
  g.soundfont.clear();
  g.warned = false;
  g.loop = false;
  g.frames = 0;
}

}  // namespace audio
