// A plain scalar model of the core JPEG decoder's arithmetic, for exact comparisons: one
// byte and one bit at a time, Huffman codes found by walking the code list, the transform
// and the colour conversion written out value by value, every intermediate stored as the
// decoder's design stores it. It trusts its input (test fixtures only) and knows nothing
// of the decoder's tables, vectors or buffers.
#pragma once

#include <cstdint>
#include <vector>

namespace jpeg_model {

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> samples;  // red, green, blue per pixel, rows top first
};

// Decodes a baseline 4:4:4 or 4:2:0 picture of three components as the POST-screen
// variant does, restart intervals included. Empty when the segments are not understood.
Picture Decode(const std::vector<uint8_t>& jpeg);

}  // namespace jpeg_model
