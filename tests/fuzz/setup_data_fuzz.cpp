// The setup-data image is untrusted input to the binder: the input is the section's data
// after its sub-type GUID. An image the check accepts is bound, and every page, control
// (to its last default byte) and variable name is read as the core reads them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/core_reset.h"
#include "core/setup_data.h"
#include "core/setup_tables.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static host::HostFirmware* firmware = new host::HostFirmware();
    (void)firmware;
    // malloc is 16-aligned as pool memory is 8-aligned; an exact-size copy catches any read
    // past the section.
    auto* image = static_cast<uint8_t*>(malloc(size ? size : 1));
    if (size)
        memcpy(image, data, size);
    if (!IsError(UseSetupDataImage(image, size)) && BindSetupDataTables()) {
        volatile uint32_t sink = 0;
        for (UINT32 p = 0; p < GetPageCount(); p++) {
            const SETUP_PAGE* page = GetSetupPage(p);
            for (UINT32 c = 0; c < page->ControlCount; c++) {
                const SETUP_CONTROL* control = GetPageControl(page, c);
                const UINTN recordSize = ControlRecordSize(control);
                sink = sink + reinterpret_cast<const UINT8*>(control)[recordSize - 1];
            }
        }
        for (UINT32 v = 0; v < GetVariableCount(); v++)
            sink = sink + UINT32(StringLength(GetSetupVariable(v)->Name));
        sink = sink + gScreenStrings->TitleStringId;
        (void)sink;
    }
    ResetCore();
    free(image);
    return 0;
}
