// A voice file for the lip-sync tests and a sprite whose frames it drives:
// V1.WAV in a fresh folder that is the current one, at 8000 Hz so that a
// window of 125 ms is 1000 frames, and sprite 5 of page 20, a strip of
// three 4 x 4 cells (frames 0, 1 and 2 at x = 0, 4 and 8).
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/wav.h"
#include "audio_fixture.h"
#include "graphics/page.h"
#include "graphics/sprite_compose.h"

namespace lipfx {

// Windows of 125 ms with the given peak-to-peak (a square wave around 0).
inline std::vector<uint8_t> voice_wav(const std::vector<int>& p2p) {
  std::vector<int16_t> s;
  for (int a : p2p)
    for (int i = 0; i < 1000; ++i) s.push_back(int16_t((i & 1) ? a / 2 : -(a - a / 2)));
  return afx::wav_s16(1, 8000, s);
}

struct VoiceFolder {
  std::filesystem::path dir, old;
  explicit VoiceFolder(const std::vector<int>& p2p) {
    dir = std::filesystem::temp_directory_path() / ("morlin_lipsync_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const std::vector<uint8_t> wav = voice_wav(p2p);
    std::ofstream(dir / "V1.WAV", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
  }
  ~VoiceFolder() {
    std::filesystem::current_path(old);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

inline void mouth_sprite() {
  gfx::sprite_compose_reset();
  gfx::page_create(20, 12, 4, 1);
  gfx::compose_create(5, 20, 0, 0, 4, 4);
}

}  // namespace lipfx
