// The device-path helpers over paths from other drivers and NVRAM (boot options, handles'
// paths): a path is measured within its buffer first, and only a path that ends inside it
// is cloned, counted, joined and written as configuration hex. The input's first byte
// splits it into two paths; the tail of the input is also a file path's text.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/host/host_firmware.h"
#include "platform/lib/device_path.h"
#include "platform/lib/hex_text.h"
#include "platform/lib/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static host::HostFirmware* firmware = new host::HostFirmware;
    if (size < 1)
        return 0;
    const size_t split = 1 + (size > 1 ? data[0] % size : 0);
    const std::vector<uint8_t> first(data + 1, data + (split < size ? split : size));
    const std::vector<uint8_t> second(data + (split < size ? split : size), data + size);
    const size_t before = firmware->OutstandingAllocations();

    const auto* a = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(first.data());
    const auto* b = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(second.data());
    UINTN aSize = 0, bSize = 0;
    const bool aWhole = !first.empty() && !IsError(MeasureDevicePathWithin(a, first.size(), &aSize));
    const bool bWhole = !second.empty() && !IsError(MeasureDevicePathWithin(b, second.size(), &bSize));
    if (aWhole && aSize > first.size())
        std::abort();
    if (aWhole) {
        (void)CountDevicePathNodes(a);
        EFI_DEVICE_PATH_PROTOCOL* clone = CloneDevicePath(a);
        if (clone && MeasureDevicePath(clone) != aSize)
            std::abort();
        FreeBuffer(clone);
        std::vector<CHAR16> hex(2 * aSize + 1);
        (void)FormatDevicePathAsConfigHex(hex.data(), a, aSize);
    }
    if (aWhole && bWhole) {
        // The first path loses its end node (whatever length it claims), the second is whole.
        UINTN aBody = 0;
        for (const EFI_DEVICE_PATH_PROTOCOL* node = a; !IsDevicePathEnd(node); node = NextDevicePathNode(node))
            aBody += DevicePathNodeLength(node);
        EFI_DEVICE_PATH_PROTOCOL* joined = JoinDevicePaths(a, b);
        if (joined && MeasureDevicePath(joined) != aBody + bSize)
            std::abort();
        FreeBuffer(joined);
    }
    std::vector<CHAR16> text;
    for (size_t i = 0; i + 1 < second.size(); i += 2)
        text.push_back(CHAR16(second[i] | second[i + 1] << 8));
    text.push_back(0);
    FreeBuffer(BuildFileDevicePath(nullptr, text.data()));
    if (firmware->OutstandingAllocations() != before)
        std::abort();
    return 0;
}
