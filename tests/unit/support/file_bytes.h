// Whole files as bytes, for the tests that read fixtures.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace file_test {

// The whole file (empty when it cannot be read), in a buffer of exactly its size, so that
// AddressSanitizer sees any read past the end.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes.shrink_to_fit();
    return bytes;
}

}  // namespace file_test
