// The form-set intake over a forms package from another driver: the input is the package's
// IFR (its 4-byte header is added). The package list also carries a few strings. The intake
// takes it in; every control's condition state and every expression default is computed
// over a zeroed cache; then everything is released and nothing may be left behind.
// One host firmware serves every input: each run puts back what the intake touched (the
// core's globals, the list, the page-count variable), so no input sees the one before it.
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
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "support/setup_tables_builder.h"
#include "uefi/hii_ifr.h"

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; i++)
        out.push_back(uint8_t(value >> (8 * i)));
}

// The variable the intake writes its count of dynamic pages to.
const EFI_GUID kDynamicPageCountGuid = {0xB63BF800, 0xF267, 0x4F55, {0x92, 0x17, 0xE9, 0x7F, 0xB3, 0xB6, 0x98, 0x46}};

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
    // Never destroyed: the process exits with it, as with the firmware it stands for.
    static SharedFirmware* shared = new SharedFirmware;
    host::HostHii* hii = &shared->hii;
    if (size < 2 || size > 65536)
        return 0;
    const size_t before = shared->firmware.OutstandingAllocations();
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
        // Not found when the load stopped before writing it: nothing to put back then.
        (void)gRT->SetVariable(const_cast<CHAR16*>(u"DynamicPageCount"), const_cast<EFI_GUID*>(&kDynamicPageCountGuid),
                               0, 0, nullptr);
        shared->firmware.ClearVariableWrites();
    }
    if (shared->firmware.OutstandingAllocations() != before || !shared->firmware.Variables().empty())
        std::abort();
    return 0;
}
