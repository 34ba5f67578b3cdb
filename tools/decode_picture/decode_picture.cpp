// decode-picture IN OUT.ppm
//
// Decodes a BMP or baseline JPEG file with the decoders the POST screen uses and writes
// the pixels as a binary PPM, so a board maker can see a logo exactly as the firmware
// will before building it in. Exits 0 on success; a refused file prints the decoder's
// status and exits 1.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "boot/bmp_decoder.h"
#include "boot/jpeg_decoder.h"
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
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "decode-picture: cannot read %s\n", argv[1]);
        return 2;
    }
    std::vector<UINT8> picture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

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

    std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (UINTN i = 0; i < width * height; i++) {
        UINT32 pixel = pixels[i];  // blue, green, red, reserved
        ppm += char((pixel >> 16) & 0xFF);
        ppm += char((pixel >> 8) & 0xFF);
        ppm += char(pixel & 0xFF);
    }
    FreeBuffer(pixels);
    std::ofstream out(argv[2], std::ios::binary);
    if (!out.write(ppm.data(), std::streamsize(ppm.size()))) {
        std::fprintf(stderr, "decode-picture: cannot write %s\n", argv[2]);
        return 2;
    }
    return 0;
}
