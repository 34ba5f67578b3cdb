// decode-picture IN OUT.ppm
//
// Decodes a BMP or baseline JPEG file with the decoders the POST screen uses and writes
// the pixels as a binary PPM, so a board maker can see a logo exactly as the firmware
// will before building it in. Exits 0 on success; a refused file prints the decoder's
// status and exits 1.
#include <cstdio>
#include <fstream>
#include <vector>

#include "platform/gfx/bmp_decoder.h"
#include "platform/gfx/jpeg_decoder.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"

namespace {

const char* StatusName(EFI_STATUS status) {
    if (status == EFI_UNSUPPORTED)
        return "EFI_UNSUPPORTED";
    if (status == EFI_INVALID_PARAMETER)
        return "EFI_INVALID_PARAMETER";
    if (status == EFI_OUT_OF_RESOURCES)
        return "EFI_OUT_OF_RESOURCES";
    if (status == EFI_BUFFER_TOO_SMALL)
        return "EFI_BUFFER_TOO_SMALL";
    return "error";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: decode-picture IN OUT.ppm\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
    std::vector<UINT8> picture(in ? size_t(in.tellg()) : 0);
    if (!in || !in.seekg(0) || !in.read(reinterpret_cast<char*>(picture.data()), std::streamsize(picture.size()))) {
        std::fprintf(stderr, "decode-picture: cannot read %s\n", argv[1]);
        return 2;
    }

    host::HostFirmware firmware;
    UINT32* pixels = nullptr;
    UINTN pixelsSize = 0, height = 0, width = 0, trueWidth = 0;
    EFI_STATUS status = EFI_UNSUPPORTED;
    // The POST screen picks the decoder by the same signatures.
    if (picture.size() >= 2 && picture[0] == 'B' && picture[1] == 'M')
        status = DecodeBmp(picture.data(), picture.size(), &pixels, &pixelsSize, &height, &width);
    else if (picture.size() >= 2 && picture[0] == 0xFF && picture[1] == 0xD8)
        status = DecodeJpeg(picture.data(), picture.size(), &pixels, &pixelsSize, &height,
                            &trueWidth, &width);
    if (IsError(status)) {
        std::fprintf(stderr, "decode-picture: %s: %s (0x%llx)\n", argv[1], StatusName(status),
                     static_cast<unsigned long long>(status));
        return 1;
    }

    // Row by row: beside the decoded picture the tool holds one row of output.
    std::FILE* out = std::fopen(argv[2], "wb");
    bool written = out != nullptr &&
                   std::fprintf(out, "P6\n%llu %llu\n255\n", static_cast<unsigned long long>(width),
                                static_cast<unsigned long long>(height)) > 0;
    std::vector<UINT8> row(width * 3);
    for (UINTN y = 0; written && y < height; y++) {
        const UINT32* source = pixels + y * width;  // blue, green, red, reserved
        for (UINTN x = 0; x < width; x++) {
            row[3 * x] = UINT8(source[x] >> 16);
            row[3 * x + 1] = UINT8(source[x] >> 8);
            row[3 * x + 2] = UINT8(source[x]);
        }
        written = std::fwrite(row.data(), 1, row.size(), out) == row.size();
    }
    FreeBuffer(pixels);
    if (out != nullptr && std::fclose(out) != 0)
        written = false;
    if (!written) {
        std::fprintf(stderr, "decode-picture: cannot write %s\n", argv[2]);
        return 2;
    }
    return 0;
}
