// Repeated controls over another driver's form set: the input's first three bytes are the
// action kind, the action flags and the byte every cached variable is filled with (so counts
// are large or small); the rest is the forms package's IFR. After the intake every variable's
// GUID stands in the condition list, so any SUPPRESS_IF comparing a question against 0xFFFF
// makes its control a template: each template is expanded into rows, the rows are re-pointed
// at new copies, and everything is released with nothing left behind.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/core_reset.h"
#include "core/form_set_intake.h"
#include "core/setup_data.h"
#include "core/setup_tables.h"
#include "core/variable_cache.h"
#include "ifr_package_input.h"
#include "gsetup/question_items.h"
#include "gsetup/repeated_controls.h"
#include "platform/host/hii_host.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "uefi/hii_ifr.h"

using namespace ifr_fuzz_input;

namespace {

// Every variable's GUID in the condition list, each followed by an action record of the
// input's kind and flags.
std::vector<uint32_t> ConditionList(uint8_t kind, uint8_t flags) {
    const UINT32 count = GetVariableCount();
    const size_t recordWords = (sizeof(SETUP_ACTION_RECORD) + 3) / 4;
    std::vector<uint32_t> words(1 + count + count * recordWords, 0);
    words[0] = count;
    for (UINT32 i = 0; i < count; i++) {
        const size_t at = 1 + count + i * recordWords;
        words[1 + i] = uint32_t(at * 4);
        SETUP_ACTION_RECORD record = {};
        record.VariableGuid = GetSetupVariable(i)->Guid;
        record.Flags = flags & ~kActionFlagExpandCallback;  // no form driver answers here
        record.Kind = kind;
        std::memcpy(&words[at], &record, sizeof(record));
    }
    return words;
}

void FillCache(uint8_t fill) {
    const UINT32 count = GetVariableCount();
    FreeCacheEntries(&gVariableCache);
    if (IsError(gVariableCache.Resize(count)))
        return;
    for (UINT32 i = 0; i < count; i++) {
        const UINTN size = GetSetupVariable(i)->Size;
        auto* bytes = static_cast<UINT8*>(AllocateZeroedBuffer(size ? size : 1));
        if (bytes && size)
            SetBytes(bytes, size, fill);
        gVariableCache[i] = {bytes, size};
    }
}

VOID ExpandEveryTemplate() {
    for (UINT32 p = 0; p < GetPageCount(); p++) {
        const SETUP_PAGE* page = GetSetupPage(p);
        for (UINT32 c = 0; page && c < page->ControlCount; c++) {
            SETUP_CONTROL* control = GetPageControl(page, c);
            const SETUP_ACTION_RECORD* action = GetRepeatedControlAction(control);
            if (!action)
                continue;
            ITEM_NODE list = {};
            list.Record = NoItemRecord();
            ITEM_NODE* cursor = &list;
            (void)ExpandRepeatedControl(&cursor, control, action, kExpandBuildRows);
            cursor = list.FirstChild;
            (void)ExpandRepeatedControl(&cursor, control, action, kExpandRepointRows);
            FreeQuestionRows(&list);
        }
    }
    ReleaseRepeatedControls();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Never destroyed: the process exits with it, as with the firmware it stands for.
    static SharedFirmware* shared = new SharedFirmware;
    host::HostHii* hii = &shared->hii;
    if (size < 5 || size > 65536)
        return 0;
    const uint8_t kind = data[0], flags = data[1], fill = data[2];
    data += 3;
    size -= 3;
    const size_t before = shared->firmware.OutstandingAllocations();
    {
        const std::vector<uint8_t> list = PackageList(data, size);
        EFI_HII_HANDLE handle = nullptr;
        if (!IsError(hii->Database()->NewPackageList(
                hii->Database(), reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()), nullptr, &handle)) &&
            !IsError(LoadFormSets())) {
            FillCache(fill);
            std::vector<uint32_t> conditions = ConditionList(kind, flags);
            gConditionGuidList = conditions.data();
            ExpandEveryTemplate();
            gConditionGuidList = nullptr;
        }
        ResetCore();
        if (handle)
            (void)hii->Database()->RemovePackageList(hii->Database(), handle);
        (void)gRT->SetVariable(const_cast<CHAR16*>(u"DynamicPageCount"), const_cast<EFI_GUID*>(&kDynamicPageCountGuid),
                               0, 0, nullptr);
        shared->firmware.ClearVariableWrites();
    }
    if (shared->firmware.OutstandingAllocations() != before || !shared->firmware.Variables().empty())
        std::abort();
    return 0;
}
