// Compressed containers: the three kinds ("CPX " One-Pass SD, "CX", "32bC"PX),
// their headers and the escape-byte expansion. The functions other modules
// call are declared in data/datafile.h; this header adds the header details.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/datafile.h"

namespace res {

// Bytes of the header of a kind (1..3), 0 for kind 0.
size_t container_header_size(int kind);
// Kind 2 only: the payload byte count at offset 6 (how far the next
// container starts); 0 for other kinds or a short header.
uint32_t container_cx_payload(const uint8_t* bytes, size_t size);
// Whether the data after the header is compressed (flag byte non-zero).
bool container_compressed(const uint8_t* bytes, size_t size);
// Why the last container_expand failed (empty after a success).
const char* container_error();

}  // namespace res
