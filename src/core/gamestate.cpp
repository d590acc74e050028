/*
 * Defines the storage of both state blocks and resets the live one.
 */
#include "core/gamestate.h"

namespace core {

namespace gs {

Blocks g_blocks;

void clear_live() {
  std::memset(g_blocks.live, 0, kSize);
  std::memcpy(g_blocks.live + kMagic, kMagicText, sizeof kMagicText);
}

}  // namespace gs

}  // namespace core
