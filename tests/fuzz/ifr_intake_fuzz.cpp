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
#include "core/question_defaults.h"
#include "core/reset_button.h"
#include "core/setup_tables.h"
#include "core/variable_cache.h"
#include "ifr_package_input.h"
#include "platform/host/hii_host.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "support/setup_tables_builder.h"
#include "uefi/hii_ifr.h"

using namespace ifr_fuzz_input;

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
                        for (UINT16 store : {kDefaultStoreStandard, kDefaultStoreManufacturing})
                            sink = sink + EvaluateDefaultExpression(control, store, value);
                    }
                    // A reset button reads every question of its page: their defaults, the
                    // flags of check boxes and options, and the computed defaults.
                    if (control->ControlType == kControlResetButton)
                        sink = sink + UINTN(PressResetButton(control));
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
