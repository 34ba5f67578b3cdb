// A setup session's save on OVMF, through the driver's test build: the session's tables are
// opened (the demo board's form set and OVMF's drivers' form sets taken in), then a question
// of the demo board's "Setup" is changed and the cached "BootOrder" is edited as the boot
// pages do, with Boot0100 disabled in the middle of it. After the save the app checks
// what NVRAM holds and resets the machine cold: the next boot is OVMF's own boot manager's.
#include "boot_test_protocol.h"
#include "core/variable_cache.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "qemu_app.h"
#include "system/setup_service_protocol.h"
#include "uefi/global_variable.h"

namespace {

constexpr const char* kApp = "setup_save";
constexpr EFI_GUID kSetupGuid = {0x4EC50D8F, 0x30EA, 0x4A8C, {0xAA, 0xFD, 0x0D, 0x16, 0x6D, 0x1C, 0xC9, 0x39}};
constexpr UINTN kPcieSpeed = 3;  // "PCIe x16 Link Speed" in the board's "Setup"
constexpr UINT8 kGen2 = 2;

bool ReadGlobal(const CHAR16* name, UINT8* data, UINTN* inOutSize) {
    return !IsError(gRT->GetVariable(const_cast<CHAR16*>(name), &kGlobalVariableGuid, nullptr, inOutSize, data));
}

bool OptionActive(const CHAR16* name) {
    UINT8 option[512] = {};
    UINTN size = sizeof(option);
    return ReadGlobal(name, option, &size) && size >= 4 && (option[0] & 1);
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    BOOT_TEST_PROTOCOL* test = nullptr;
    SETUP_SERVICE_PROTOCOL* service = nullptr;
    if (IsError(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kBootTestProtocolGuid), nullptr, reinterpret_cast<VOID**>(&test))) ||
        IsError(test->InstallSetupService()) ||
        IsError(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kSetupServiceProtocolGuid), nullptr, reinterpret_cast<VOID**>(&service))))
        return AppCheck(kApp, false, "the test build and its setup service"), EFI_NOT_FOUND;
    bool ok = AppCheck(kApp, test->EnumerateLoadOptions() == EFI_SUCCESS && test->OpenSetupTables() == EFI_SUCCESS,
                       "options enumerated and the session's tables opened");

    // The demo board's own question.
    VOID* setup = nullptr;
    UINTN setupSize = 0;
    const bool found = !IsError(service->FindVariable(u"Setup", &kSetupGuid, &setup, &setupSize)) && setupSize > kPcieSpeed;
    ok &= AppCheck(kApp, found, "the board's Setup is cached");
    if (found)
        static_cast<UINT8*>(setup)[kPcieSpeed] = kGen2;

    // The boot pages' edit: Boot0102 first, then a disabled place, then Boot0101.
    SETUP_SERVICE_TABLES tables = {};
    const bool haveTables = !IsError(service->GetTables(&tables)) && tables.VariableCache;
    auto* cache = static_cast<VARIABLE_CACHE_ENTRY*>(tables.VariableCache);
    const UINT16 edited[3] = {0x0102, test->SpareBootOptionNumber(), 0x0101};
    const bool cached = haveTables && cache[kVariableIndexBootOrder].Buffer && cache[kVariableIndexBootOrder].Size >= sizeof(edited);
    ok &= AppCheck(kApp, cached, "the boot order is cached");
    if (cached) {
        MoveBytes(cache[kVariableIndexBootOrder].Buffer, edited, sizeof(edited));
        cache[kVariableIndexBootOrder].Size = sizeof(edited);
    }

    ok &= AppCheck(kApp, test->SaveChangedVariables() == EFI_SUCCESS, "the save succeeds");

    UINT16 order[8] = {};
    UINTN orderSize = sizeof(order);
    ok &= AppCheck(kApp, ReadGlobal(u"BootOrder", reinterpret_cast<UINT8*>(order), &orderSize) && orderSize == 6 &&
                             order[0] == 0x0102 && order[1] == 0x0100 && order[2] == 0x0101,
                   "BootOrder is 0102 0100 0101: the disabled option takes the spare place");
    ok &= AppCheck(kApp, OptionActive(u"Boot0102") && OptionActive(u"Boot0101") && !OptionActive(u"Boot0100"),
                   "Boot0100 lost its active bit, the listed options kept theirs");
    UINT8 stored[64] = {};
    UINTN storedSize = sizeof(stored);
    ok &= AppCheck(kApp,
                   !IsError(gRT->GetVariable(u"Setup", &kSetupGuid, nullptr, &storedSize, stored)) &&
                       storedSize > kPcieSpeed && stored[kPcieSpeed] == kGen2,
                   "the board's Setup holds the new link speed");
    if (!ok)
        return EFI_ABORTED;
    AppLog(kApp, "resetting");
    gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
    return EFI_ABORTED;
}
