// What the fuzz targets over another driver's IFR share: the input's package list (its forms
// package and a few English strings) and one host firmware for every run.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/host/hii_host.h"
#include "platform/host/host_firmware.h"
#include "uefi/hii.h"

namespace ifr_fuzz_input {

inline void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; i++)
        out.push_back(uint8_t(value >> (8 * i)));
}

// The variable the intake writes its count of dynamic pages to.
inline const EFI_GUID kDynamicPageCountGuid = {0xB63BF800, 0xF267, 0x4F55, {0x92, 0x17, 0xE9, 0x7F, 0xB3, 0xB6, 0x98, 0x46}};

// The shared host firmware, made once. The intake exports every package list in the database,
// and the built-in font's is megabytes of glyphs the intake never reads: it is removed, so a
// run exports only the input's list.
struct SharedFirmware {
    host::HostFirmware firmware;
    host::HostHii hii;
    SharedFirmware() {
        if (IsError(hii.Database()->RemovePackageList(hii.Database(), hii.FontPackageList())))
            std::abort();
    }
};

inline std::vector<uint8_t> PackageList(const uint8_t* data, size_t size) {
    std::vector<uint8_t> list(16, 0x5A);
    Put32(list, 0);
    Put32(list, uint32_t(4 + size) | (uint32_t(EFI_HII_PACKAGE_FORMS) << 24));
    list.insert(list.end(), data, data + size);
    // English strings 1-8: "s1" ... "s8".
    std::vector<uint8_t> blocks;
    for (int i = 1; i <= 8; i++)
        blocks.insert(blocks.end(), {EFI_HII_SIBT_STRING_UCS2, 's', 0, uint8_t('0' + i), 0, 0, 0});
    blocks.push_back(EFI_HII_SIBT_END);
    const char language[] = "en-US";
    const uint32_t header = uint32_t(kHiiStringPackageFixedSize + sizeof(language));
    Put32(list, uint32_t(header + blocks.size()) | (uint32_t(EFI_HII_PACKAGE_STRINGS) << 24));
    Put32(list, header);
    Put32(list, header);
    list.resize(list.size() + 32);
    list.insert(list.end(), {1, 0});
    list.insert(list.end(), language, language + sizeof(language));
    list.insert(list.end(), blocks.begin(), blocks.end());
    Put32(list, 4 | (uint32_t(EFI_HII_PACKAGE_END) << 24));
    const uint32_t total = uint32_t(list.size());
    std::memcpy(list.data() + 16, &total, 4);
    return list;
}

}  // namespace ifr_fuzz_input
