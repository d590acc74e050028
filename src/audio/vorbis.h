// Ogg Vorbis through libvorbisfile: whole files decoded to 16-bit PCM for
// voices and effects, and a streaming decoder for background music that
// reads through a SoundReader, so music streams from archives too.
//
// Float samples become 16-bit by truncating s * 32767 toward zero and
// saturating to [-32768, 32767] (1.0 gives 32767, -1.0 gives -32767).
// Chained files decode link after link while the links keep the first
// one's channels and rate; a link that changes them ends the sound there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/pcm.h"
#include "audio/sound_reader.h"

namespace audio {

// Whole file in memory to PCM (16-bit, the stream's channels and rate).
// False when the headers cannot be read.
bool ogg_decode_memory(const uint8_t* data, size_t size, Pcm* out);
// Reads the whole file in 32 KB pieces (the abort poll between pieces), then decodes it.
ReadResult ogg_load(SoundReader* r, AbortPoll poll, Pcm* out);

// Streaming decoders: a handle (0 = none) into a table of kMaxOggFiles.
constexpr int kMaxOggFiles = 4;
using OggFile = int;
// Takes over the reader (closed with the decoder). 0 when the headers
// cannot be read or the table is full.
OggFile ogg_file_open(SoundReader* reader, bool loop);
// PCM 16-bit, the stream's channels and rate.
WaveFormat ogg_file_format(OggFile f);
// Decodes the next want bytes (whole frames) into out and returns how many
// were produced. Looping, the end of the data continues seamlessly from
// the start; not looping, fewer bytes come at the end and then none. A
// packet that cannot be decoded is skipped.
size_t ogg_file_read(OggFile f, size_t want, std::vector<uint8_t>* out);
// True once the end of the data was reached (also when looping).
bool ogg_file_ended(OggFile f);
void ogg_file_close(OggFile f);

// Closes every streaming decoder.
void vorbis_reset();

// The float-to-16-bit conversion used for every decoded sample.
int16_t vorbis_sample(float s);

}  // namespace audio
