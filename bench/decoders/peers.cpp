// The peers, in a file of their own: libjpeg's headers define INT32 and friends
// differently from ours.
#include "peers.h"

#include <jpeglib.h>
#include <stb/stb_image.h>

namespace {
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
}  // namespace

// libjpeg-turbo with its defaults (accurate integer transform, fancy upsampling), to
// blue, green, red, pad like the core decoder.
void BM_LibjpegTurbo(benchmark::State& state) {
    std::vector<uint8_t> buffer(kWidth * kHeight * 4);
    for (auto _ : state) {
        jpeg_decompress_struct info;
        jpeg_error_mgr errors;
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, gPicture.data(), gPicture.size());
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_EXT_BGRX;
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = buffer.data() + size_t(info.output_scanline) * kWidth * 4;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(buffer.data());
    }
}

void BM_StbImage(benchmark::State& state) {
    for (auto _ : state) {
        int width, height, channels;
        stbi_uc* pixels = stbi_load_from_memory(gPicture.data(), int(gPicture.size()), &width,
                                                &height, &channels, 4);
        if (pixels == nullptr)
            state.SkipWithError("stb_image refused the picture");
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
}

