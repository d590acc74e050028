// The software mixer: every sound buffer the engine plays is mixed here into
// one 44.1 kHz 16-bit stereo output, and each buffer behaves as a DirectSound
// secondary buffer does: its own PCM format (8/16-bit, mono/stereo, any
// rate), volume in hundredths of a decibel, pan, frequency, play once or
// looping, play position and position notices.
//
// Three kinds of buffer:
// - static: PCM given once at creation (effects, voices). It is converted to
//   the mix rate when created, so playing it costs only the mix.
// - stream: a ring of bytes in its own format that the caller refills with
//   mixer_write behind the play position (the streamed background music).
// - source: samples produced on demand by a callback (MIDI synthesis, CD
//   tracks), on the thread that pulls the mix.
// Rate changes while playing (a frequency other than the buffer's own, or a
// stream or source not at 44.1 kHz) go through libsamplerate.
//
// All functions may be called from any thread; mixer_render runs on the
// thread that pulls samples for the device (the SDL audio thread, or the
// headless backend's virtual clock on the main thread).
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/pcm.h"

namespace audio {

constexpr uint32_t kMixRate = 44100;
constexpr int kMixChannels = 2;
constexpr int kMaxBuffers = 64;

constexpr int32_t kVolumeSilent = -10000;   // hundredths of a decibel; 0 = full volume
constexpr int32_t kPanLeft = -10000, kPanCenter = 0, kPanRight = 10000;
constexpr uint32_t kFrequencyOriginal = 0, kFrequencyMin = 100, kFrequencyMax = 200000;
constexpr int kMaxNotices = 16;
constexpr uint32_t kNoticeStop = 0xFFFFFFFF;   // notice offset meaning "when the buffer stops"

// A buffer handle; 0 is no buffer. Handles of freed buffers are never valid again.
using BufferId = int32_t;

// The primary-buffer formats, in the order they are tried: 0 = 44100 Hz
// stereo, 1 = 22050 Hz stereo, 2 = 22050 Hz mono, all 16-bit.
constexpr int kPrimaryFormatCount = 3;
const WaveFormat& primary_format(int index);
// Sets the format the primary buffer asks of the device. The mix is always
// made at 44.1 kHz stereo and converted by nothing after it, as a current
// sound system does whatever the primary buffer asks; the choice is kept
// for those who ask. False for an index out of range.
bool mixer_set_primary_format(int index);
int mixer_primary_format();

// Static buffer from linear PCM (copied). 0 when the format is not playable
// (pcm_playable) or all kMaxBuffers are taken. Trailing bytes that make no
// whole frame are ignored.
BufferId mixer_create(const WaveFormat& format, const uint8_t* pcm, size_t bytes);
// Stream buffer: a ring of bytes (rounded down to whole frames) in the given
// format, filled with silence.
BufferId mixer_create_stream(const WaveFormat& format, size_t bytes);
// Source buffer: fn fills `frames` interleaved 16-bit frames at `rate` with
// `channels` channels and returns how many it produced; fewer than asked ends
// the sound (the buffer stops). fn runs with the mixer locked: it must not
// call mixer functions.
using SourceFn = size_t (*)(void* ctx, int16_t* out, size_t frames);
BufferId mixer_create_source(uint32_t rate, int channels, SourceFn fn, void* ctx);
// Stops and frees the buffer; its handle becomes invalid.
void mixer_free(BufferId id);
bool mixer_valid(BufferId id);
// The buffer's own format (a source's is 16-bit PCM at its rate).
bool mixer_format(BufferId id, WaveFormat* out);
// Size in bytes of a static or stream buffer (0 for a source).
size_t mixer_size(BufferId id);

// Writes into a stream buffer at a byte offset, wrapping at its end (bytes
// beyond one ring length are ignored). False for other kinds.
bool mixer_write(BufferId id, size_t offset, const void* data, size_t bytes);

// Starts from the current play position. mixer_stop keeps the position (the
// caller rewinds with mixer_set_position); a buffer that played once to its
// end is back at 0.
bool mixer_play(BufferId id, bool loop);
void mixer_stop(BufferId id);
bool mixer_is_playing(BufferId id);
bool mixer_is_looping(BufferId id);

// Volume in hundredths of a decibel, clamped to -10000..0 (-10000 is silence).
void mixer_set_volume(BufferId id, int32_t volume);
int32_t mixer_volume(BufferId id);
// Pan -10000 (left only) .. 10000 (right only): the other channel is lowered
// by |pan| hundredths of a decibel; 0 leaves both at full level.
void mixer_set_pan(BufferId id, int32_t pan);
int32_t mixer_pan(BufferId id);
// Playback rate in Hz (100..200000), or kFrequencyOriginal for the
// buffer's own. The pitch and speed change together.
void mixer_set_frequency(BufferId id, uint32_t hz);
uint32_t mixer_frequency(BufferId id);   // the rate in use (the buffer's own when original)

// Play and write positions in bytes of the buffer's format. The play
// position is the next byte the mixer will read; everything before it (back
// to the previous write) has been taken, so the caller may write there. The
// write position is where the caller may safely write from: the same here,
// as nothing is read ahead of the play position.
bool mixer_position(BufferId id, uint32_t* play, uint32_t* write);
// Moves the play position (rounded down to a frame). Sources cannot seek.
bool mixer_set_position(BufferId id, uint32_t play);

// Position notices: byte offsets (or kNoticeStop) that set a pending bit
// when the play position reaches them or the buffer stops. At most
// kMaxNotices; a new list replaces the old and clears pending bits.
bool mixer_set_notices(BufferId id, const uint32_t* offsets, int count);
// Bits (bit i for offsets[i]) reached since the last call; clears them.
uint32_t mixer_take_notices(BufferId id);

// Single-voice mode (the waveOut device): starting a static or stream buffer
// stops every other one, and volume, pan and frequency are not applied
// (the device has none of them; they are kept for a later switch back).
// Source buffers (MIDI, CD audio: devices of their own) are not affected.
void mixer_set_wave_out(bool on);
bool mixer_wave_out();

// Master volume 0..1000 (1000 = unchanged): a gain on the whole output,
// following the loudness curve of a system volume control (amplitude
// (v/1000)^2).
void mixer_set_master_volume(int volume);
int mixer_master_volume();

// Mixes the next `frames` frames of 16-bit stereo (interleaved) into out.
void mixer_render(int16_t* out, size_t frames);
// The same shaped as the platform's audio pull callback (ctx unused).
void mixer_pull(int16_t* out, int frames, void* ctx);
// Frames rendered since the last reset.
uint64_t mixer_frames_rendered();

// Number of buffers that are playing.
int mixer_playing_count();

// Tests: use the plain scalar kernels instead of the vector ones.
void mixer_use_reference(bool on);
// Frees every buffer and restores the defaults.
void mixer_reset();

// The mixing kernels, exposed for the differential test: acc holds
// interleaved stereo in 16-bit units.
void mix_s16(float* acc, const int16_t* src, size_t frames, int channels, float gl, float gr, bool reference);
void mix_finish(const float* acc, int16_t* out, size_t samples, float master, bool reference);

}  // namespace audio
