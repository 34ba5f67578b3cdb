// Helpers of the picture decoder tests: fixture files and the PPM references made by
// standard tools (tests/fixtures/pictures/make-fixtures.sh).
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/file_bytes.h"

namespace picture_test {

using Bytes = std::vector<uint8_t>;

inline const char* kFixtureDir = "tests/fixtures/pictures/";

using file_test::ReadFile;

inline Bytes ReadFixture(const std::string& name) { return ReadFile(kFixtureDir + name); }

struct Rgb {
    uint32_t width = 0;
    uint32_t height = 0;
    Bytes samples;  // red, green, blue per pixel
};

// Binary PPM (P6, maxval 255) as the tools write it: one whitespace byte after each field.
inline Rgb ReadPpm(const std::string& name) {
    Bytes file = ReadFixture(name);
    Rgb image;
    size_t pos = 0;
    auto field = [&]() {
        while (pos < file.size() && std::isspace(file[pos]))
            pos++;
        std::string text;
        while (pos < file.size() && !std::isspace(file[pos]))
            text += char(file[pos++]);
        return text;
    };
    if (field() != "P6")
        return image;
    image.width = uint32_t(std::stoul(field()));
    image.height = uint32_t(std::stoul(field()));
    field();  // maxval
    pos++;
    image.samples.assign(file.begin() + long(pos), file.end());
    return image;
}

// Red, green, blue of a decoded image's 32-bit pixels (blue, green, red, reserved).
inline Bytes SamplesOf(const uint32_t* pixels, size_t count) {
    Bytes samples;
    for (size_t i = 0; i < count; i++) {
        samples.push_back(uint8_t(pixels[i] >> 16));
        samples.push_back(uint8_t(pixels[i] >> 8));
        samples.push_back(uint8_t(pixels[i]));
    }
    return samples;
}

}  // namespace picture_test
