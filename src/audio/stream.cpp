// The streamed BGM (see stream.h).
#include "audio/stream.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "audio/script_args.h"
#include "audio/sound_local.h"
#include "audio/sound_reader.h"
#include "audio/vorbis.h"
#include "audio/wav.h"
#include "platform/log.h"
#include "platform/textconv.h"
#include "platform/platform.h"
#include "services/busy.h"
#include "services/shutdown.h"
#include "ui/window.h"

namespace audio {

namespace {

// Upper bound of one ADPCM read, rounded down to whole blocks in open_wave. With 512-byte blocks
// it becomes 16384, and the decoded chunk is counted as 65536 bytes.
constexpr size_t kAdpcmReadChunk = 16537;
constexpr int kStartChunks = 6;
// stream_fill adds 12 to this, so a chunk is written only when 16 are free. At the full chunk size
// that is 16 * 66150 = 1058400 bytes, exactly half the ring.
constexpr int kFillMargin = 4;
constexpr uint32_t kRoomCheckMs = 100;

enum class Source { Wave, Adpcm, Silent, Ogg };

struct State {
  bool enabled = false;
  bool active = false;
  BufferId ring = 0;
  size_t write = 0;            // next byte of the ring to write
  char name[101] = "";
  bool loop = false;
  int volume = 0;
  Source kind = Source::Wave;
  // WAVE: the data chunk, read from `file`.
  SoundReader file;
  uint64_t data_offset = 0;
  uint32_t data_size = 0;      // whole blocks
  uint32_t position = 0;
  // Set once the source has reached its end and not cleared until the next open. A looping stream
  // ignores it and goes on reading.
  bool ended = false;
  size_t read_chunk = 0, out_chunk = 0;
  WaveFormat source_format, ring_format;
  OggFile ogg = 0;
  bool checked = false;
  uint32_t last_check = 0;
  // Held during a refill so that the idle procedure and stream_service never run one inside the
  // other.
  std::atomic<bool> filling{false};
  // True while stream_idle is registered, so that it is added and removed once.
  bool idle = false;
};

State S;

// When the tick counter wraps, the distance comes out huge, so a throttled check runs at once
// instead of being held back.
uint32_t abs_diff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

uint8_t silence_byte(const WaveFormat& f) { return f.bits == 8 ? 128 : 0; }

void close_source() {
  reader_close(&S.file);
  if (S.ogg) ogg_file_close(S.ogg);
  S.ogg = 0;
}

bool refuse(const char* name, const char* why) {
  MORLIN_LOG(plat::LOG_AUDIO, "BGM %s: not streamed: %s", name, why);
  close_source();
  return false;
}

bool open_wave(const char* name) {
  if (!reader_open_data_file(&S.file, name)) return refuse(name, "no such file");
  WavInfo info;
  std::string why;
  if (!wav_walk(&S.file, &info, &why)) return refuse(name, why.c_str());
  if (!info.has_format) return refuse(name, "no format chunk before the data");
  const WaveFormat& f = info.format;
  if (f.block_align == 0) return refuse(name, "the format has no block size");
  S.source_format = f;
  if (f.tag == WAVE_FORMAT_PCM) {
    S.kind = Source::Wave;
    // Only whole sample blocks are read, so channels stay aligned: with 4-byte blocks 66150
    // becomes 66148.
    S.ring_format = f;
    S.read_chunk = S.out_chunk = kStreamChunk - kStreamChunk % f.block_align;
  } else {
    // ADPCM, or silence for any other tag, at the ADPCM chunk sizes.
    S.kind = f.tag == WAVE_FORMAT_ADPCM ? Source::Adpcm : Source::Silent;
    S.ring_format = pcm_format(f.channels, f.rate, 16);
    S.read_chunk = kAdpcmReadChunk - kAdpcmReadChunk % f.block_align;
    S.out_chunk = 4 * S.read_chunk;
  }
  if (!pcm_playable(S.ring_format)) return refuse(name, "a format the mixer cannot play");
  // A data chunk longer than the file streams as far as the file goes.
  const uint64_t held = reader_size(&S.file) - std::min(reader_size(&S.file), info.data_offset);
  const uint64_t size = std::min<uint64_t>(info.data_size, held);
  S.data_offset = info.data_offset;
  S.data_size = uint32_t(size - size % f.block_align);
  S.position = 0;
  S.ended = false;
  // A source must fill at least one chunk, or it is refused before a ring is made.
  if (S.read_chunk == 0 || S.data_size < S.read_chunk) return refuse(name, "shorter than one chunk");
  return true;
}

bool open_ogg(const char* name) {
  SoundReader r;
  if (!reader_open_data_file(&r, name)) return refuse(name, "no such file");
  S.ogg = ogg_file_open(&r, S.loop);
  if (!S.ogg) return refuse(name, "not an Ogg Vorbis file");
  S.kind = Source::Ogg;
  S.ring_format = ogg_file_format(S.ogg);
  S.read_chunk = S.out_chunk = kStreamChunk;
  S.ended = false;
  if (!pcm_playable(S.ring_format)) return refuse(name, "a format the mixer cannot play");
  return true;
}

bool open_source(const char* name) {
  const size_t dot = name_extension_at(name);
  const char* ext = dot == std::string::npos ? "" : name + dot;
  if (!plat::sjis_icompare(ext, ".wav")) return open_wave(name);
  if (!plat::sjis_icompare(ext, ".ogg")) return open_ogg(name);
  MORLIN_LOG(plat::LOG_AUDIO, "BGM %s: not streamed: neither .wav nor .ogg", name);
  return false;
}

// The next chunk of the source into out (busy counter held by the caller).
void read_chunk(std::vector<uint8_t>* out) {
  if (S.kind == Source::Ogg) {
    ogg_file_read(S.ogg, S.out_chunk, out);
    S.ended = ogg_file_ended(S.ogg);
    return;
  }
  // The last chunk may be shorter than the rest. The ring's write position advances by what was
  // really written, so a loop joins without a gap.
  const size_t want = std::min<size_t>(S.read_chunk, S.data_size - S.position);
  std::vector<uint8_t> raw(want);
  size_t got = 0;
  if (reader_seek(&S.file, S.data_offset + S.position)) got = reader_read(&S.file, raw.data(), want);
  raw.resize(got);
  S.position += uint32_t(got);
  // An empty read counts as the end too. Going back to 0 makes the next read start the loop again.
  if (got == 0 || S.position >= S.data_size) {
    S.position = 0;
    S.ended = true;
  }
  // A silent source is still read, so its position advances and it ends like a real one.
  if (got == 0 || S.kind == Source::Silent) {
    out->assign(S.out_chunk, silence_byte(S.ring_format));
  } else if (S.kind == Source::Adpcm) {
    // A chunk that fails to decode becomes silence of the usual length, and streaming goes on.
    if (!adpcm_decode(S.source_format, raw.data(), raw.size(), 16, out)) out->assign(S.out_chunk, 0);
  } else {
    *out = std::move(raw);
  }
}

void stream_idle() {
  if (S.filling.exchange(true)) return;
  stream_fill(kFillMargin, true);
  S.filling = false;
}

}  // namespace

int stream_enable() {
  if (!ds_ready()) return 1;
  // The shutdown procedure is registered only on the change to enabled, so repeated calls do not
  // add it twice.
  if (!S.enabled) svc::AddSystemEnd(stream_disable);
  S.enabled = true;
  return 0;
}

void stream_disable() {
  stream_stop();
  S.enabled = false;
  svc::DelSystemEnd(stream_disable);
}

bool stream_enabled() { return S.enabled; }

int stream_start(const char* name, bool loop) {
  if (!S.enabled) return 1;
  stream_stop();
  // Set before the source opens, because the Ogg decoder is given the loop flag at that point.
  S.loop = loop;
  name_copy(S.name, sizeof S.name, name);
  if (!open_source(name)) return 2;
  S.ring = ds_create_ring(S.ring_format, kRingBytes);
  if (!S.ring) {
    close_source();
    return 2;
  }
  S.write = 0;
  // stream_fill does nothing while the stream is inactive, so this precedes the first fills.
  S.active = true;
  S.checked = false;
  // Queues up to six chunks before playback starts: 396900 bytes, or 2.25 seconds at 44.1 kHz
  // 16-bit stereo.
  for (int i = 0; i < kStartChunks; ++i) stream_fill(kFillMargin, false);
  if (!S.idle) S.idle = ui::AddIdolPorc(stream_idle) == 0;
  ds_set_volume(S.ring, S.volume);
  // Applies to the very next ds_play, so no other play may come between these two calls.
  ds_exclude_next_play();
  // The ring itself always loops, whatever the loop argument says; that argument only governs the
  // source.
  ds_play(S.ring, true);
  MORLIN_LOG(plat::LOG_AUDIO, "BGM %s: streaming%s", name, loop ? ", looping" : "");
  return 0;
}

int stream_stop() {
  if (!S.active) return 1;
  ds_stop(S.ring);
  ds_free_buffer(S.ring);
  S.ring = 0;
  close_source();
  if (S.idle) ui::DelIdolPorc(stream_idle);
  S.idle = false;
  S.active = false;
  return 0;
}

bool stream_active() { return S.active; }

void stream_set_volume(int volume) {
  S.volume = volume;
  if (S.active) ds_set_volume(S.ring, volume);
}

int stream_volume() { return S.volume; }

bool stream_fill(int margin, bool throttle) {
  if (!S.active) return false;
  const uint32_t now = plat::ticks_ms();
  if (throttle && S.checked && abs_diff(now, S.last_check) < kRoomCheckMs) return false;
  S.checked = true;
  S.last_check = now;
  uint32_t play = 0;
  if (!mixer_position(S.ring, &play, nullptr)) return false;
  // Free bytes from the write position round to the play position. With play at 100000 and write
  // at 396900, the room is 1819900.
  size_t room = (play + kRingBytes - S.write) % kRingBytes;
  // Equal positions mean an empty ring, as before the first fill, and not a full one.
  if (room == 0) room = kRingBytes;
  if (room < size_t(margin + 12) * S.out_chunk) return false;
  std::vector<uint8_t> chunk;
  if (!S.ended || S.loop) {
    svc::busy_enter();
    read_chunk(&chunk);
    svc::busy_leave();
  } else {
    // After a source that does not loop has ended, silence replaces the old chunks, which the
    // looping ring would otherwise play again.
    chunk.assign(S.out_chunk, silence_byte(S.ring_format));
  }
  if (chunk.empty()) return false;
  mixer_write(S.ring, S.write, chunk.data(), chunk.size());
  S.write = (S.write + chunk.size()) % kRingBytes;
  return true;
}

void stream_service() {
  if (!S.active) return;
  svc::busy_enter();
  for (int i = 0; i < kStartChunks; ++i) {
    // A refill already in progress is left to finish; this call then gives up its turn.
    if (S.filling.exchange(true)) break;
    const bool wrote = stream_fill(kFillMargin, false);
    S.filling = false;
    if (!wrote) break;
  }
  svc::busy_leave();
}

void stream_reset() {
  stream_stop();
  // stream_stop returns early when no stream is active, so the source is closed here as well.
  close_source();
  svc::DelSystemEnd(stream_disable);
  S.enabled = false;
  S.loop = false;
  S.volume = 0;
  S.name[0] = 0;
  S.checked = false;
}

}  // namespace audio
