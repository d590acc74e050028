// Mouth shapes from a voice's loudness.
#include "audio/loudness.h"

#include <algorithm>

namespace audio {

namespace {

// Eight-bit PCM is unsigned with silence at 128, so 0 becomes -32768, 128 becomes 0 and 255
// becomes 32512. One pair of loudness bounds then serves both widths.
int sample_at(const WaveFormat& fmt, const uint8_t* p, size_t i) {
  if (fmt.bits == 8) return (int(p[i]) - 128) * 256;
  return int16_t(le16(p + 2 * i));
}

}  // namespace

int loudness_levels(const WaveFormat& fmt, const uint8_t* pcm, size_t bytes, int (*draw)(), int* levels) {
  levels[0] = -1;
  if (!pcm_playable(fmt)) return 0;
  size_t window = size_t(fmt.rate) * 125 / 1000;   // frames in one eighth of a second
  size_t frames = bytes / fmt.block_align;
  // The division drops a trailing part window, and the cap keeps the closing -1 inside levels.
  size_t windows = std::min<size_t>(frames / window, kMaxMouthLevels);
  static const int kPick[7] = {0, 0, 0, 1, 1, 1, 2};
  int count = 0;
  for (size_t w = 0; w < windows; ++w) {
    int hi = 0, lo = 0;
    size_t first = w * window * fmt.channels, end = first + window * fmt.channels;
    for (size_t i = first; i < end; ++i) {
      int s = sample_at(fmt, pcm, i);
      hi = std::max(hi, s);
      lo = std::min(lo, s);
    }
    int a = hi - lo, level;
    if (a <= kMouthQuiet) {
      level = 0;
    } else if (a >= kMouthLoud) {
      level = 2;
    } else if (count == 0 || !draw) {
      level = 1;
    } else {
      // The pick must differ from the window before, so the mouth keeps moving through a stretch
      // of middling loudness. After a 1, for example, only 0 or 2 ends the loop, and the number of
      // draws varies with the picks.
      do level = kPick[draw() % 7];
      while (level == levels[count - 1]);
    }
    levels[count++] = level;
  }
  levels[count] = -1;
  return count;
}

int32_t voice_length_ms(const WaveFormat& fmt, size_t bytes) {
  if (!fmt.block_align || !fmt.rate) return 0;
  return int32_t(uint64_t(bytes / fmt.block_align) * 1000 / fmt.rate);
}

}  // namespace audio
