// Compares a host frame with its golden picture, pixel for pixel (the alpha byte ignored).
// With SETUP_UPDATE_GOLDEN set the picture is written instead; on a mismatch the frame is
// saved as build/host/<name>.actual.png beside the failure.
#pragma once

#include <png.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host/host_graphics.h"

namespace golden_test {

inline void ExpectFrameMatchesGolden(const std::string& folder, const std::string& name, UINT32 width, UINT32 height,
                                     const std::vector<uint32_t>& pixels) {
    const std::string path = folder + "/" + name + ".png";
    if (std::getenv("SETUP_UPDATE_GOLDEN") != nullptr) {
        ASSERT_TRUE(host::WriteRgbPng(path, width, height, pixels));
        return;
    }
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << path;
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> golden(static_cast<size_t>(image.width) * image.height);
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, golden.data(), 0, nullptr));
    ASSERT_EQ(golden.size(), pixels.size()) << name;
    size_t differing = 0;
    for (size_t i = 0; i < golden.size(); i++)
        differing += (golden[i] & 0xFFFFFFu) != (pixels[i] & 0xFFFFFFu);
    if (differing != 0)
        (void)host::WriteRgbPng("build/host/" + name + ".actual.png", width, height, pixels);  // only an aid
    EXPECT_EQ(differing, 0u) << name << ": see build/host/" << name << ".actual.png";
}

}  // namespace golden_test
