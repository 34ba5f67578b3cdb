// DecodeBmp on arbitrary bytes: into a pool buffer of its own and into a caller's buffer.
#include <cstdlib>
#include <vector>

#include "platform/gfx/bmp_decoder.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static host::HostFirmware firmware;
    UINT32* pixels = nullptr;
    UINTN pixelsSize = 0, height = 0, width = 0;
    if (DecodeBmp(data, size, &pixels, &pixelsSize, &height, &width) == EFI_SUCCESS) {
        if (pixelsSize != width * height * 4)
            std::abort();
        FreeBuffer(pixels);
    }
    // A caller's buffer, often too small.
    std::vector<UINT32> buffer(64 * 64);
    pixels = buffer.data();
    pixelsSize = buffer.size() * 4;
    EFI_STATUS status = DecodeBmp(data, size, &pixels, &pixelsSize, &height, &width);
    if (pixels != buffer.data() || (status == EFI_SUCCESS && width * height > buffer.size()))
        std::abort();
    if (firmware.OutstandingAllocations() != 0)
        std::abort();
    return 0;
}
