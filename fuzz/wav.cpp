// WAVE files (the chunk walk, PCM, Microsoft ADPCM) on arbitrary bytes, the
// decoded sound then made a mixer buffer and mixed; and the ADPCM decoder
// alone with the input's first bytes as its format.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/mixer.h"
#include "audio/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  audio::Pcm pcm;
  audio::WaveFormat earlier = audio::pcm_format(1, 22050, 8);
  if (audio::wav_load_memory(data, size, &earlier, &pcm)) {
    if (pcm.format.tag == audio::WAVE_FORMAT_PCM && pcm.data.size() > (size_t(1) << 24)) __builtin_trap();
    if (pcm.data.size() < (size_t(1) << 20)) {
      audio::BufferId b = audio::mixer_create(pcm.format, pcm.data.data(), pcm.data.size());
      if (b) {
        int16_t out[2 * 256];
        audio::mixer_set_frequency(b, 30000);
        audio::mixer_play(b, true);
        audio::mixer_render(out, 256);
        audio::mixer_free(b);
      }
    }
  }
  // The first 50 bytes as an ADPCM format record, the rest as its data.
  if (size > 50) {
    audio::WaveFormat f = audio::wave_format_from_bytes(data, 50);
    std::vector<uint8_t> out;
    size_t n = audio::adpcm_decode(f, data + 50, size - 50, (data[0] & 1) ? 8 : 16, &out);
    if (n != out.size() || n > 4 * (size - 50) + 64) __builtin_trap();
  }
  return 0;
}
