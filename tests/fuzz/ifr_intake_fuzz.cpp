// The form-set intake over a forms package from another driver: the input is the package's
// IFR (its 4-byte header is added). The package list also carries a few strings. The intake
// takes it in; every control's condition state and every expression default is computed
// over a zeroed cache; then everything is released and nothing may be left behind.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/condition_state.h"
#include "core/core_reset.h"
#include "core/form_set_intake.h"
#include "core/setup_tables.h"
#include "core/variable_cache.h"
#include "platform/host/hii_host.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"
#include "support/setup_tables_builder.h"
#include "uefi/hii_ifr.h"

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; i++)
        out.push_back(uint8_t(value >> (8 * i)));
}

std::vector<uint8_t> PackageList(const uint8_t* data, size_t size) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static host::HostFirmware* firmware = new host::HostFirmware;
    static host::HostHii* hii = new host::HostHii;
    if (size < 2 || size > 65536)
        return 0;
    const size_t before = firmware->OutstandingAllocations();
    {
        const std::vector<uint8_t> list = PackageList(data, size);
        EFI_HII_HANDLE handle = nullptr;
        if (!IsError(hii->Database()->NewPackageList(
                hii->Database(), reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()), nullptr, &handle)) &&
            !IsError(LoadFormSets())) {
            tables_test::ZeroedCacheForEveryVariable();
            volatile UINTN sink = 0;
            for (UINT32 p = 0; p < GetPageCount(); p++) {
                const SETUP_PAGE* page = GetSetupPage(p);
                for (UINT32 c = 0; page && c < page->ControlCount; c++) {
                    const SETUP_CONTROL* control = GetPageControl(page, c);
                    sink = sink + GetControlConditionState(control);
                    if (control->Flags & kControlDefaultExpression) {
                        UINT8 value[8];
                        sink = sink + EvaluateDefaultExpression(control, value);
                    }
                }
            }
        }
        ResetCore();
        if (handle)
            (void)hii->Database()->RemovePackageList(hii->Database(), handle);
    }
    if (firmware->OutstandingAllocations() != before)
        std::abort();
    return 0;
}
