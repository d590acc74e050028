// The game-state block: everything a saved game restores, as one byte-exact,
// little-endian block of 137,324 bytes (a save file is this block verbatim).
// Modules own their fields (frames: interpreter; variables and pool:
// variables; names, music, window, history: their modules) and reach them
// through the offsets and the little-endian accessors below, never through a
// host-layout struct.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "services/check.h"

namespace core {

namespace gs {

constexpr size_t kSize = 137324;

// Offsets of the fields (bytes from the start of the block).
constexpr size_t kMagic = 0;            // 12: "KQZ_LOADCH5\0"
constexpr size_t kSaveDate = 12;        // 9: "YY/MM/DD\0"
constexpr size_t kSaveTime = 21;        // 9: "HH:MM:SS\0"
constexpr size_t kSaveTitle = 30;       // 81
constexpr size_t kHeaderRest = 111;     // 19, zero
constexpr size_t kDepth = 130;          // int32 call depth
constexpr size_t kFrames = 134;         // 20 frames of 113 bytes
constexpr size_t kFrameSize = 113;
constexpr int kMaxFrames = 20;
constexpr size_t kGlobals = 2394;       // 65,536
constexpr size_t kGlobalsSize = 65536;
constexpr size_t kLocals = 67930;       // 20 tables of 2,048 bytes
constexpr size_t kLocalTableSize = 2048;
constexpr size_t kLocalsSize = 40960;
constexpr size_t kHeroFamily = 108890;  // 60
constexpr size_t kHeroGiven = 108950;   // 60
constexpr size_t kHeroNameSize = 60;
constexpr size_t kMusicName = 109010;   // 66
constexpr size_t kMusicNameSize = 66;
constexpr size_t kMsgRect = 109076;     // 4 x int32: left, top, width, height
constexpr size_t kHistory = 109092;     // 20,000
constexpr size_t kHistorySize = 20000;
constexpr size_t kFontBlock = 129092;   // 10 x int32
constexpr size_t kPool = 129132;        // 8,192
constexpr size_t kPoolSize = 8192;
static_assert(kPool + kPoolSize == kSize);
static_assert(kFrames + kMaxFrames * kFrameSize == kGlobals);
static_assert(kGlobals + kGlobalsSize == kLocals);
static_assert(kLocals + kLocalsSize == kHeroFamily);

// Call frame field offsets (relative to the frame).
constexpr size_t kFrameFile = 0;             // 60
constexpr size_t kFrameFileSize = 60;
constexpr size_t kFrameFunction = 60;        // 28
constexpr size_t kFrameFunctionSize = 28;
constexpr size_t kFrameResident = 88;        // 1
constexpr size_t kFramePc = 89;              // int32
constexpr size_t kFrameReturnsToCaller = 93; // int32
constexpr size_t kFrameLeftHandler = 97;     // int32
constexpr size_t kFrameRightHandler = 101;   // int32
constexpr size_t kFrameLeftClicks = 105;     // int32
constexpr size_t kFrameRightClicks = 109;    // int32

// Font block fields (int32 index into the block at kFontBlock).
enum FontField { kFontFace, kFontHeight, kFontWidth, kFontLinePitch, kFontCharPitch,
                 kFontTextColour, kFontShadowColour, kFontPenReset, kFontPenX, kFontPenY };

inline constexpr char kMagicText[12] = "KQZ_LOADCH5";
inline constexpr char kOldMagicText[12] = "KQZ_LOADCH3";

// Little-endian access into any byte block.
inline int32_t rd32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
inline void wr32(uint8_t* p, int32_t v) {
  uint32_t u = uint32_t(v);
  p[0] = uint8_t(u); p[1] = uint8_t(u >> 8); p[2] = uint8_t(u >> 16); p[3] = uint8_t(u >> 24);
}
inline uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void wr16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }

// The live block and the snapshot block (both owned by the persistence module;
// defined in gamestate.cpp).
struct Blocks {
  alignas(16) uint8_t live[kSize];
  alignas(16) uint8_t snapshot[kSize];
};
extern Blocks g_blocks;

inline uint8_t* live() { return g_blocks.live; }
inline uint8_t* snapshot() { return g_blocks.snapshot; }
inline uint8_t* frame(int i) {
  MORLIN_ASSERT(i >= 0 && i < kMaxFrames);   // callers clamp the depth first
  return g_blocks.live + kFrames + size_t(i) * kFrameSize;
}
inline int32_t depth() { return rd32(g_blocks.live + kDepth); }
inline void set_depth(int32_t d) { wr32(g_blocks.live + kDepth, d); }

// Zero the live block and write the magic.
void clear_live();

}  // namespace gs

}  // namespace core
