// Lip-sync: the opcodes voice_kuchipaku and voice_kuchipaku_sync. They read
// the voice file's PCM, turn its loudness into mouth levels (loudness.h:
// 0 closed, 1 half open, 2 open per 125 ms) and hand them to the sprite
// layer (graphics/sprite.h), which animates the sprite's mouth frames; the
// voice itself is issued through the voice module.
//
// voice_kuchipaku animates at once. voice_kuchipaku_sync names the sprite
// and frames and issues its voice; the animation starts when the voice
// module starts that voice and calls lipsync_voice_started.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/loudness.h"
#include "audio/pcm.h"

namespace audio {

// The mouth levels of decoded PCM into levels (kMaxMouthLevels + 1 values,
// ended by -1), drawing the engine's random generator; returns the count.
// While the capture clock runs voices play 3/2 louder (16-bit samples,
// saturated), and the levels follow what is heard.
int lipsync_levels_of_pcm(const WaveFormat& fmt, const uint8_t* pcm, size_t bytes, int* levels);
// The same for a voice file: the name's extension replaced by OGG, then by
// WAV, then the name as given. 0 (levels[0] = -1) when none can be read.
int lipsync_levels_of_file(const char* name_sjis, int* levels);

// The opcodes.
void voice_kuchipaku(const char* file_sjis, int sprite, int f0, int f1, int f2);
void voice_kuchipaku_sync(const char* file_sjis, int sprite, int f0, int f1, int f2, int f3);

// The lip-sync target of the voice being issued: 0 none, 1 voice_kuchipaku
// (animated already), 2 voice_kuchipaku_sync (to start with the voice). The
// voice module keeps it with the pending voice it makes in voice_request.
enum LipsyncTarget { LIPSYNC_NONE = 0, LIPSYNC_AT_ONCE = 1, LIPSYNC_WITH_VOICE = 2 };
LipsyncTarget lipsync_current_target();
// The voice module started a pending voice that had this target.
void lipsync_voice_started(LipsyncTarget target);

void lipsync_reset();
void lipsync_register_opcodes();

}  // namespace audio
