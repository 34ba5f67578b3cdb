// Device paths built byte by byte for the unit tests.
#pragma once

#include <vector>

#include "uefi/protocol/device_path.h"

namespace path_test {

// A path of PCI nodes (device numbers as given) and the end node.
inline std::vector<UINT8> PciPath(std::vector<UINT8> devices) {
    std::vector<UINT8> bytes;
    for (UINT8 device : devices)
        bytes.insert(bytes.end(), {HARDWARE_DEVICE_PATH, 0x01, 6, 0, 0, device});
    bytes.insert(bytes.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
    return bytes;
}

}  // namespace path_test
