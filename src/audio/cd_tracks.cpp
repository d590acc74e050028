// CD audio from track files, decoded with libsndfile.
//
// The decoder runs inside the mixer's source callback (mixer locked, then
// this module's lock); the main-thread functions never call the mixer while
// holding this module's lock.
#include "audio/cd_tracks.h"

#include <sndfile.h>

#include <cstdio>
#include <mutex>

#include "audio/sound_reader.h"
#include "platform/fs.h"
#include "platform/log.h"

namespace audio {

namespace {

struct State {
  std::mutex mu;
  std::string folder;
  SoundReader reader;
  SNDFILE* snd = nullptr;
  SF_INFO info{};
  int track = 0;
  bool loop = false;
  bool playing = false;
  uint64_t frame = 0;          // position in the track
  BufferId buffer = 0;
};

State g;

// libsndfile's virtual I/O over a SoundReader.
sf_count_t vio_length(void* u) { return sf_count_t(reader_size(static_cast<SoundReader*>(u))); }
sf_count_t vio_tell(void* u) { return sf_count_t(reader_tell(static_cast<SoundReader*>(u))); }
sf_count_t vio_read(void* ptr, sf_count_t n, void* u) {
  return n <= 0 ? 0 : sf_count_t(reader_read(static_cast<SoundReader*>(u), ptr, size_t(n)));
}
sf_count_t vio_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t vio_seek(sf_count_t off, int whence, void* u) {
  SoundReader* r = static_cast<SoundReader*>(u);
  sf_count_t base = whence == SEEK_CUR ? sf_count_t(reader_tell(r)) : whence == SEEK_END ? sf_count_t(reader_size(r)) : 0;
  sf_count_t to = base + off;
  if (to >= 0) reader_seek(r, uint64_t(to));
  return sf_count_t(reader_tell(r));
}

SF_VIRTUAL_IO kVio = {vio_length, vio_seek, vio_read, vio_write, vio_tell};

// Opens a track file for decoding; false (reader closed) when libsndfile
// cannot read it or it is not mono or stereo.
bool open_track(const std::string& path, SoundReader* r, SNDFILE** snd, SF_INFO* info) {
  if (!reader_open_host(r, path)) return false;
  *info = SF_INFO{};
  *snd = sf_open_virtual(&kVio, SFM_READ, info, r);
  if (!*snd) {
    MORLIN_LOG(plat::LOG_AUDIO, "CD: %s cannot be decoded: %s", path.c_str(), sf_strerror(nullptr));
    reader_close(r);
    return false;
  }
  if (info->channels < 1 || info->channels > 2 || info->samplerate < 100 || info->samplerate > 200000) {
    MORLIN_LOG(plat::LOG_AUDIO, "CD: %s has %d channels at %d Hz", path.c_str(), info->channels, info->samplerate);
    sf_close(*snd);
    *snd = nullptr;
    reader_close(r);
    return false;
  }
  return true;
}

void close_track() {
  if (g.snd) sf_close(g.snd);
  g.snd = nullptr;
  reader_close(&g.reader);
  g.playing = false;
  g.track = 0;
}

// The mixer's source callback (mixer locked).
size_t cd_fill(void*, int16_t* out, size_t frames) {
  std::lock_guard<std::mutex> lock(g.mu);
  size_t done = 0;
  bool rewound = false;
  while (g.snd && g.playing && done < frames) {
    sf_count_t n = sf_readf_short(g.snd, out + done * g.info.channels, sf_count_t(frames - done));
    if (n > 0) {
      done += size_t(n);
      g.frame += uint64_t(n);
      rewound = false;
      continue;
    }
    // End of the track: from the start again when looping (once per end,
    // so an empty file cannot spin here).
    if (g.loop && !rewound && sf_seek(g.snd, 0, SEEK_SET) == 0) {
      rewound = true;
      g.frame = 0;
      continue;
    }
    g.playing = false;
  }
  return done;
}

}  // namespace

void cd_set_folder(const std::string& title_dir) {
  std::lock_guard<std::mutex> lock(g.mu);
  g.folder = title_dir;
}

std::string cd_track_path(int track) {
  if (track < 1 || track > kMaxCdTrack) return std::string();
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(g.mu);
    folder = g.folder.empty() ? plat::current_dir() : g.folder;
  }
  char nn[3];
  std::snprintf(nn, sizeof nn, "%02d", track);
  for (const char* stem : {"cd/track", "Track"})
    for (const char* ext : {".flac", ".ogg", ".wav"}) {
      std::string p = plat::resolve_path(folder, std::string(stem) + nn + ext);
      if (!p.empty() && plat::is_file(p)) return p;
    }
  return std::string();
}

bool cd_media_present() {
  for (int t = 1; t <= kMaxCdTrack; ++t)
    if (!cd_track_path(t).empty()) return true;
  return false;
}

int32_t cd_track_length_ms(int track) {
  std::string path = cd_track_path(track);
  if (path.empty()) return -1;
  SoundReader r;
  SNDFILE* snd = nullptr;
  SF_INFO info;
  if (!open_track(path, &r, &snd, &info)) return -1;
  int32_t ms = int32_t(uint64_t(info.frames) * 1000 / uint64_t(info.samplerate));
  sf_close(snd);
  reader_close(&r);
  return ms;
}

bool cd_play(int track, bool loop) {
  cd_stop();
  std::string path = cd_track_path(track);
  if (path.empty()) {
    MORLIN_LOG(plat::LOG_AUDIO, "CD: no file for track %d (cd/track%02d.flac, .ogg, .wav or Track%02d.*): skipped",
               track, track, track);
    return false;
  }
  SF_INFO info;
  {
    // No buffer exists yet, so no callback reads these while they change.
    std::lock_guard<std::mutex> lock(g.mu);
    if (!open_track(path, &g.reader, &g.snd, &g.info)) return false;
    info = g.info;
    g.track = track;
    g.loop = loop;
    g.playing = true;
    g.frame = 0;
  }
  BufferId buf = mixer_create_source(uint32_t(info.samplerate), info.channels, cd_fill, nullptr);
  if (!buf) {
    std::lock_guard<std::mutex> lock(g.mu);
    close_track();
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(g.mu);
    g.buffer = buf;
  }
  MORLIN_LOG(plat::LOG_AUDIO, "CD: track %d from %s%s", track, path.c_str(), loop ? ", looping" : "");
  mixer_play(buf, false);
  return true;
}

void cd_stop() {
  BufferId buf;
  {
    std::lock_guard<std::mutex> lock(g.mu);
    buf = g.buffer;
    g.buffer = 0;
  }
  // Freed before the decoder closes: no callback can run on it afterwards.
  mixer_free(buf);
  std::lock_guard<std::mutex> lock(g.mu);
  close_track();
}

bool cd_is_playing() {
  std::lock_guard<std::mutex> lock(g.mu);
  return g.playing;
}

int cd_current_track() {
  std::lock_guard<std::mutex> lock(g.mu);
  return g.playing ? g.track : 0;
}

uint32_t cd_position_ms() {
  std::lock_guard<std::mutex> lock(g.mu);
  if (!g.snd || g.info.samplerate <= 0) return 0;
  return uint32_t(g.frame * 1000 / uint64_t(g.info.samplerate));
}

BufferId cd_buffer() {
  std::lock_guard<std::mutex> lock(g.mu);
  return g.buffer;
}

void cd_reset() {
  cd_stop();
  std::lock_guard<std::mutex> lock(g.mu);
  g.folder.clear();
}

}  // namespace audio
