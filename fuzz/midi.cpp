// MIDI files on arbitrary bytes through our checks into FluidSynth's loader
// and player, rendered through the mixer for a quarter of a second. Needs
// the default soundfont (timgm6mb-soundfont); without it only the checks run.
#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/midi_synth.h"
#include "audio/mixer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = audio::midi_init();
  std::string why;
  audio::midi_file_check(data, size, &why);
  if (!ready) return 0;
  if (audio::midi_play_memory(data, size, (size & 1) != 0)) {
    int16_t out[2 * 512];
    for (int i = 0; i < 22; ++i) audio::mixer_render(out, 512);
    audio::midi_stop();
  }
  return 0;
}
