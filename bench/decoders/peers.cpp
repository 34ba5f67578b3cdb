// The peers, in a file of their own: libjpeg's headers define INT32 and friends
// differently from ours.
#include "peers.h"

#include <jpeglib.h>
#include <stb/stb_image.h>

// libjpeg-turbo with its defaults (accurate integer transform, fancy upsampling), to
// blue, green, red, pad like the core decoder, row by row into one frame buffer.
void BenchLibjpegTurbo(benchmark::State& state, const std::vector<uint8_t>* picture) {
    std::vector<uint8_t> buffer;
    for (auto _ : state) {
        jpeg_decompress_struct info;
        jpeg_error_mgr errors;
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, picture->data(), picture->size());
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_EXT_BGRX;
        jpeg_start_decompress(&info);
        size_t stride = size_t(info.output_width) * 4;
        buffer.resize(stride * info.output_height);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = buffer.data() + size_t(info.output_scanline) * stride;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(buffer.data());
    }
}

void BenchStbImage(benchmark::State& state, const std::vector<uint8_t>* picture) {
    for (auto _ : state) {
        int width, height, channels;
        stbi_uc* pixels = stbi_load_from_memory(picture->data(), int(picture->size()), &width, &height,
                                                &channels, 4);
        if (pixels == nullptr)
            state.SkipWithError("stb_image refused the picture");
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
}
