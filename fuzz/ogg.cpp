// Ogg Vorbis on arbitrary bytes: the whole-file decoder, and the streaming
// decoder opened on the same bytes and read looping in music-sized chunks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/vorbis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  audio::Pcm pcm;
  audio::ogg_decode_memory(data, size, &pcm);
  audio::SoundReader r;
  audio::reader_open_memory(&r, data, size);
  audio::OggFile f = audio::ogg_file_open(&r, true);
  if (f) {
    std::vector<uint8_t> out;
    for (int i = 0; i < 4; ++i) {
      size_t n = audio::ogg_file_read(f, 16384, &out);
      if (n > 16384 || n != out.size()) __builtin_trap();
    }
    audio::ogg_file_close(f);
  }
  return 0;
}
