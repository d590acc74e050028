// Compressed containers for the tools (scenario compiler, archive packer):
// the escape-byte LZ77 compressor and the three container headers, plus a
// reference expander used by tests to check the compressor independently of
// the engine.
//
// Stream: a byte other than the escape byte is itself; escape, 0 is the
// escape byte; escape, d (1..255), m is a copy of m + 3 bytes (3..258) from
// d bytes back in the output, overlapping copies repeating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pack {

enum ContainerKind {
  CONTAINER_CPX = 1,    // "CPX " "One-Pass SD     ", 16-bit size (at most 65,535 bytes)
  CONTAINER_CX = 2,     // "CX\0\0", 16-bit size and payload length
  CONTAINER_32BC = 3,   // "32bCPX\0\0", 32-bit size
};

// "cx", "cpx", "32bc" (any case) -> kind; 0 for anything else.
int container_kind_from_name(const std::string& name);

// Compresses with the least frequent byte as escape byte.
std::vector<uint8_t> lz_compress(const uint8_t* data, size_t size, uint8_t* escape);

// Wraps data in a container of the kind. The payload is compressed, or
// stored (flag 0) when compressing would not make it smaller. False with a
// message when the data is too large for the kind's size fields.
bool pack_container(int kind, const uint8_t* data, size_t size, std::vector<uint8_t>* out,
                    std::string* error);

// Kind of container whose magic the bytes begin with, or 0.
int container_magic(const uint8_t* bytes, size_t size);

// Reference expander: recognises the three kinds and expands; false for
// anything invalid (unknown magic, truncated data, a copy reaching before
// the start or past the expanded size).
bool unpack_container(const uint8_t* bytes, size_t size, std::vector<uint8_t>* out);

}  // namespace pack
