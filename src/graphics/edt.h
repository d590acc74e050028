// EDT pictures (24-bit): header, the predictive bit stream with its literal
// stream, and EDT_DIFF (an EDT storing only what differs from a base EDT,
// drawn over that base, which may itself be a diff).
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/picture.h"

namespace gfx {

constexpr size_t EDT_HEADER_SIZE = 34;
constexpr size_t EDT_DIFF_EXTRA = 78;
extern const uint8_t EDT_MAGIC[10];        // ".TRUE" 0x8D 0x5D 0x8C 0xCB 0
extern const uint8_t EDT_DIFF_TAG[10];     // ".EDT_DIFF" 0

// Unpacks width * height BGR pixels (no row padding) into out; returns the
// number of pixels produced (fewer when a stream ends early or is damaged).
// Pictures at least EDT_FAST_MIN_WIDTH wide are decoded with 16-byte vector
// moves where the processor has them; the rest, and other processors, take
// edt_unpack_exact, which writes nothing past the pixels it produces. Both
// give the same pixels and the same count.
int64_t edt_unpack(const uint8_t* bits, size_t bits_size, const uint8_t* lits, size_t lits_size,
                   int width, int height, uint8_t* out, std::string* why);
int64_t edt_unpack_exact(const uint8_t* bits, size_t bits_size, const uint8_t* lits, size_t lits_size,
                         int width, int height, uint8_t* out, std::string* why);
constexpr int EDT_FAST_MIN_WIDTH = 32;

}  // namespace gfx
