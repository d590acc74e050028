// JPEG pictures through libjpeg (baseline, progressive and greyscale): the
// header read for size queries and row-by-row decoding to blue, green, red.
// The library's error exit is replaced so a bad file ends only that picture.
#pragma once

#include "graphics/picture.h"

namespace gfx {


}  // namespace gfx
