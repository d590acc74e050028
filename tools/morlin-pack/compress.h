// The escape-byte LZ77 compressor for the engine's compressed containers
// (kinds 1 "CPX ", 2 "CX", 3 "32bC"PX) and the container writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Compresses with the given escape byte: literals, escape + 0 for the escape
// byte itself, escape + distance (1..255) + length - 3 (lengths 3..258).
std::vector<uint8_t> escape_lz_compress(const uint8_t* data, size_t n, uint8_t escape);
// The byte that occurs least often (the cheapest escape).
uint8_t escape_pick(const uint8_t* data, size_t n);
// A whole container of the kind (1..3). store: keep the data uncompressed.
// The compressed form is used only when it is smaller. False with *error when
// the data does not fit the kind (kinds 1 and 2 hold at most 65,535 bytes).
bool container_pack(const uint8_t* data, size_t n, int kind, bool store, std::vector<uint8_t>* out,
                    std::string* error);
