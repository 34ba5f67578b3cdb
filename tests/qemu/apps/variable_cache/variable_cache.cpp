// On OVMF: the driver's own firmware file carries the demo board's setup-data image, and
// the variable cache and the defaults load the board's variables from real NVRAM.
#include "core/defaults_images.h"
#include "core/first_boot_variables.h"
#include "core/setup_data.h"
#include "core/setup_tables.h"
#include "core/variable_cache.h"
#include "demo_defaults_images.h"
#include "pi/firmware_volume2.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "qemu_app.h"
#include "system/driver_file_guids.h"

namespace {

// Checks, against OVMF's live NVRAM, the path from the setup-data section in firmware to the
// variable cache, the two defaults caches and the first-boot variables. The steps of RunTestApp
// run in a fixed order, since later ones use the global tables, caches and NVRAM contents that
// earlier ones left. A failed load of the setup data ends the run at once; a later failed check
// just clears `ok`, so the rest still run and report.
constexpr const char* kApp = "variable_cache";
constexpr UINT32 kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

// The driver's file is in one of the volumes the launcher handed to the DXE core.
EFI_STATUS LoadFromAnyVolume() {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    RETURN_IF_ERROR(gBS->LocateHandleBuffer(ByProtocol, &kFirmwareVolume2ProtocolGuid, nullptr, &count, &handles));
    EFI_STATUS status = EFI_NOT_FOUND;
    // Stops at the first volume whose load succeeds. If no volume could be opened the result stays
    // EFI_NOT_FOUND; otherwise a failed search returns the error of the last load tried.
    for (UINTN i = 0; i < count && IsError(status); i++) {
        VOID* volume = nullptr;
        if (!IsError(gBS->HandleProtocol(handles[i], &kFirmwareVolume2ProtocolGuid, &volume)))
            status = LoadSetupDataFromFile(volume, &kSetupDriverFileGuid);
    }
    // LocateHandleBuffer allocates the handle array from pool and leaves it to the caller to free.
    gBS->FreePool(handles);
    return status;
}

// Gives 0xEE when the entry is missing, empty or too short, so an absent variable fails the
// comparison instead of being read out of bounds. None of the values expected below is 0xEE.
UINT8 At(const CACHE_ARRAY& array, UINTN index, UINTN offset) {
    const bool held = index < array.Count && array[index].Buffer && offset < array[index].Size;
    return held ? array[index].Buffer[offset] : 0xEE;
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    bool ok = AppCheck(kApp, !IsError(LoadFromAnyVolume()), "setup-data section read from the driver's file");
    if (!ok)
        return EFI_NOT_FOUND;
    ok &= AppCheck(kApp, BindSetupDataTables() != nullptr, "tables bound");
    ok &= AppCheck(kApp, GetPageCount() == 7 && GetVariableCount() == 28, "seven pages and 28 variables");
    ok &= AppCheck(kApp, StringsEqual(GetSetupVariable(kVariableIndexPassword)->Name, u"VXAKVLSetup"),
                   "index 5 is the password record");

    // A fresh variable store: the board's variables are absent until the first boot.
    ok &= AppCheck(kApp, !IsError(BuildVariableCache(&gVariableCache, nullptr)), "cache built");
    ok &= AppCheck(kApp, gVariableCache[0].Size == 0, "Setup absent before the first boot");
    ok &= AppCheck(kApp, gVariableCache[kVariableIndexLanguage].Size != 0, "PlatformLang read from OVMF's NVRAM");

    // Both images are stored before LoadDefaultCaches runs. SetVariable takes a non-const data
    // pointer although it only reads the data, hence the casts.
    ok &= AppCheck(kApp,
                   !IsError(gRT->SetVariable(u"StdDefaults", &kDefaultsImageGuid, kNvBs, sizeof(kStdDefaultsImage),
                                             const_cast<UINT8*>(kStdDefaultsImage))) &&
                       !IsError(gRT->SetVariable(u"MfgDefaults", &kDefaultsImageGuid, kNvBs,
                                                 sizeof(kMfgDefaultsImage), const_cast<UINT8*>(kMfgDefaultsImage))),
                   "defaults images stored in NVRAM");
    ok &= AppCheck(kApp, !IsError(LoadDefaultCaches()), "default caches loaded");
    ok &= AppCheck(kApp, At(gStdDefaultsCache, 0, 0) == 1 && At(gMfgDefaultsCache, 0, 0) == 0,
                   "SATA mode defaults: AHCI, IDE for manufacturing");
    ok &= AppCheck(kApp, At(gStdDefaultsCache, 0, 8) == 20 && At(gMfgDefaultsCache, 0, 8) == 40,
                   "USB reset delay defaults 20 and 40");
    ok &= AppCheck(kApp, At(gStdDefaultsCache, kVariableIndexPassword, 80) == 1, "quiet boot default on");

    ok &= AppCheck(kApp, !IsError(PrepareFirstBootVariables()), "first-boot variables prepared");
    // No rebuild comes between the preparation and this check, so the preparation itself must
    // leave the cache filled. Bytes 0 and 8 hold 1 and 20, the standard defaults, not the
    // manufacturing 0 and 40.
    ok &= AppCheck(kApp, At(gVariableCache, 0, 0) == 1 && At(gVariableCache, 0, 8) == 20, "Setup starts at its defaults");
    UINT32 attributes = 0;
    UINT8 record[kPasswordVariableSize];
    // In and out: the buffer's capacity goes in and the stored length comes back, so a longer
    // record fails with EFI_BUFFER_TOO_SMALL.
    UINTN size = sizeof(record);
    const EFI_STATUS read = gRT->GetVariable(u"VXAKVLSetup", &GetSetupVariable(kVariableIndexPassword)->Guid,
                                             &attributes, &size, record);
    ok &= AppCheck(kApp, !IsError(read) && size == kPasswordVariableSize && attributes == kNvBs,
                   "password record written, 81 bytes, boot-service access only");

    // A changed value goes to NVRAM and comes back through a rebuilt cache.
    UINT8 setup[64];
    // The edit is made in a local copy, so the 3 at offset 3 reaches the cache through the write
    // and not through this assignment. The copy takes 64 bytes, so entry 0 must already be filled
    // by the first-boot step.
    MoveBytes(setup, gVariableCache[0].Buffer, sizeof(setup));
    setup[3] = 3;  // PCIe Gen3
    ok &= AppCheck(kApp, !IsError(WriteVariableByIndex(0, setup, sizeof(setup))), "Setup written");
    ok &= AppCheck(kApp, !IsError(BuildVariableCache(&gVariableCache, nullptr)) && At(gVariableCache, 0, 3) == 3,
                   "Setup read back through a rebuilt cache");
    return ok ? EFI_SUCCESS : EFI_ABORTED;
}
