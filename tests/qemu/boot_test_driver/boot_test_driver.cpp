// The setup driver's test build: the real entry, then BOOT_TEST_PROTOCOL on a new handle.
#include "boot/launch/boot_launch.h"
#include "boot/options/load_options.h"
#include "boot/passwords/hdd_security.h"
#include "boot/previous_values.h"
#include "boot/setup_service.h"
#include "core/defaults_images.h"
#include "core/driver_health.h"
#include "core/form_callbacks.h"
#include "core/form_set_intake.h"
#include "core/save_changes.h"
#include "core/variable_cache.h"
#include "boot_test_protocol.h"
#include "platform/lib/globals.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"
#include "uefi/global_variable.h"
#include "uefi/protocol/simple_text.h"

extern "C" EFI_STATUS EFIAPI EfiDriverEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable);

namespace {

constexpr UINT32 kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINTN kMaxOrder = 64;

VOID PrintLaunch(const CHAR16* what, UINT16 number, EFI_STATUS status) {
    CHAR16 line[96];
    FormatString(line, 96, u"BOOTTEST: %s Boot%04X returned %r\r\n", what, UINT32(number), status);
    (void)gST->ConOut->OutputString(gST->ConOut, line);
}

EFI_STATUS EFIAPI Enumerate() { return EnumerateLoadOptions(); }

EFI_STATUS EFIAPI BootNextThenOrder() {
    UINT16 next = 0;
    UINTN size = sizeof(next);
    if (!IsError(gRT->GetVariable(u"BootNext", &kGlobalVariableGuid, nullptr, &size, &next)) && size == 2) {
        (void)gRT->SetVariable(u"BootNext", &kGlobalVariableGuid, kNvBsRt, 0, nullptr);
        const EFI_STATUS status = LaunchBootOptionByNumber(next, nullptr, 0);
        PrintLaunch(u"BootNext", next, status);
        if (!IsError(status))
            return status;
    }
    UINT16 order[kMaxOrder];
    size = sizeof(order);
    if (IsError(gRT->GetVariable(u"BootOrder", &kGlobalVariableGuid, nullptr, &size, order)))
        return EFI_NOT_FOUND;
    const UINTN count = size / 2;
    for (UINTN i = 0; i < count; i++) {
        const EFI_STATUS status = LaunchBootOptionByNumber(order[i], order + i, count - i);
        PrintLaunch(u"BootOrder", order[i], status);
        if (!IsError(status))
            return status;
    }
    return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI LaunchByNumber(UINT16 number) {
    const EFI_STATUS status = LaunchBootOptionByNumber(number, nullptr, 0);
    PrintLaunch(u"launch", number, status);
    return status;
}

UINT16 EFIAPI CountEntries() { return CountBootNowEntries(); }

EFI_STATUS EFIAPI EntryName(UINTN index, CHAR16* name, UINTN capacity) {
    const CHAR16* found = GetBootNowEntryName(index, 0, 0);
    if (!found)
        return EFI_NOT_FOUND;
    return CopyString(name, capacity, found);
}

EFI_STATUS EFIAPI InstallService() { return InstallSetupServiceHook(); }
EFI_STATUS EFIAPI Save() { return SaveChangedVariables(); }
EFI_STATUS EFIAPI PreviousValues() { return LoadPreviousValues(FALSE, 0); }

EFI_STATUS EFIAPI HealthCount(UINTN driver) { return WriteDriverHealthControllerCount(driver); }
EFI_STATUS EFIAPI HealthText(UINTN driver, CHAR16* text, UINTN capacity) {
    CHAR16* line = GetDriverHealthEntryText(driver);
    if (!line)
        return EFI_NOT_FOUND;
    const EFI_STATUS status = CopyString(text, capacity, line);
    FreeBuffer(line);
    return status;
}
VOID EFIAPI HealthRepair(UINTN entry) { RunDriverHealthRepair(nullptr, entry); }

UINTN EFIAPI HddDrives() { return BuildHddDriveList(); }
EFI_HANDLE EFIAPI HddDriveHandle(UINTN drive) {
    const HDD_DRIVE_ENTRY* entry = GetHddDrive(drive);
    return entry ? entry->Handle : nullptr;
}
BOOLEAN EFIAPI HddPassword(UINTN drive, const CHAR16* text, BOOLEAN user, const CHAR16* current) {
    return SetHddPassword(drive, text, user, current);
}

EFI_STATUS EFIAPI OpenTables() {
    RETURN_IF_ERROR(LoadFormSets());
    (void)BroadcastQuestionCallback(kCallbackFormOpen);  // as a session: a driver that refuses keeps its values
    RETURN_IF_ERROR(LoadDefaultCaches());
    RETURN_IF_ERROR(BuildVariableCache(&gVariableCache, nullptr));
    (void)BroadcastQuestionCallback(kCallbackRetrieve);  // as above
    return EFI_SUCCESS;
}
EFI_STATUS EFIAPI Defaults(BOOLEAN manufacturing) {
    return ::LoadDefaults(manufacturing ? gMfgDefaultsCache : gStdDefaultsCache, nullptr);
}
UINT16 EFIAPI SpareNumber() { return gSpareBootOptionNumber; }
EFI_STATUS EFIAPI EditCached(UINTN index, UINTN offset, UINTN size, const VOID* value) {
    return ::WriteCachedValue(index, offset, size, value);
}

BOOT_TEST_PROTOCOL gBootTest = {Enumerate,      BootNextThenOrder, LaunchByNumber, CountEntries, EntryName,
                                InstallService, Save,              PreviousValues, HealthCount,  HealthText,
                                HealthRepair,   HddDrives,         HddDriveHandle, HddPassword,  OpenTables,
                                Defaults,       SpareNumber,       EditCached};

}  // namespace

extern "C" EFI_STATUS EFIAPI BootTestDriverEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    RETURN_IF_ERROR(EfiDriverEntry(imageHandle, systemTable));
    EFI_HANDLE handle = nullptr;
    return gBS->InstallMultipleProtocolInterfaces(&handle, &kBootTestProtocolGuid, &gBootTest, nullptr);
}
