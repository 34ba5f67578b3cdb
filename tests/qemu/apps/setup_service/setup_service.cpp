// Another image's calls to the setup service, through its protocol only: "Setup" found by
// name and GUID, a change made through the returned buffer saved into OVMF's NVRAM by the
// session's save, an edit taken back by the previous values, and bad arguments refused.
#include "boot_test_protocol.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "uefi/global_variable.h"
#include "platform/lib/print.h"
#include "qemu_app.h"
#include "system/setup_service_protocol.h"

namespace {

constexpr const char* kApp = "setup_service";
constexpr EFI_GUID kSetupGuid = {0x4EC50D8F, 0x30EA, 0x4A8C, {0xAA, 0xFD, 0x0D, 0x16, 0x6D, 0x1C, 0xC9, 0x39}};
// Differs from kSetupGuid in the last byte alone, 0x3A for 0x39, so a lookup that compares only
// part of the GUID would wrongly find "Setup".
constexpr EFI_GUID kWrongGuid = {0x4EC50D8F, 0x30EA, 0x4A8C, {0xAA, 0xFD, 0x0D, 0x16, 0x6D, 0x1C, 0xC9, 0x3A}};
// Byte offset inside "Setup" that the edits and read-backs share; each size is tested with ">
// kProbe", so at least 6 bytes must be there.
constexpr UINTN kProbe = 5;

// Reads NVRAM directly, past the session's cache, so a cached edit shows here only once it is
// saved. A failed read, a variable over 256 bytes or one too short gives 0xEE, which differs from
// both values the app writes (0x5A and 0x33) and so fails the comparisons.
UINT8 StoredProbe() {
    UINT8 setup[256] = {};
    UINTN size = sizeof(setup);
    if (IsError(gRT->GetVariable(u"Setup", &kSetupGuid, nullptr, &size, setup)) || size <= kProbe)
        return 0xEE;
    return setup[kProbe];
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    BOOT_TEST_PROTOCOL* test = nullptr;
    // The comma expression logs the failed check first, then returns EFI_NOT_FOUND.
    if (IsError(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kBootTestProtocolGuid), nullptr, reinterpret_cast<VOID**>(&test))))
        return AppCheck(kApp, false, "the driver's test build is loaded"), EFI_NOT_FOUND;
    // "ok &=" does not short-circuit: later checks still run and are logged after a failure. Only
    // a missing protocol or a missing "Setup" ends the run early.
    bool ok = true;
    ok &= AppCheck(kApp, test->InstallSetupService() == EFI_SUCCESS && test->InstallSetupService() == EFI_SUCCESS,
                   "the service installs, and a second install is harmless");
    SETUP_SERVICE_PROTOCOL* service = nullptr;
    if (IsError(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kSetupServiceProtocolGuid), nullptr, reinterpret_cast<VOID**>(&service))))
        return AppCheck(kApp, false, "the setup service is located"), EFI_NOT_FOUND;

    VOID* buffer = nullptr;
    UINTN size = 0;
    ok &= AppCheck(kApp, service->FindVariable(u"Setup", &kWrongGuid, &buffer, &size) == EFI_NOT_FOUND,
                   "Setup under another GUID is not found");
    ok &= AppCheck(kApp, service->FindVariable(nullptr, &kSetupGuid, &buffer, &size) == EFI_INVALID_PARAMETER,
                   "a null name is refused");
    // The size test guards the direct writes to buffer[kProbe] below, hence the early return.
    const bool found = service->FindVariable(u"Setup", &kSetupGuid, &buffer, &size) == EFI_SUCCESS && size > kProbe;
    ok &= AppCheck(kApp, found, "Setup is found with its size");
    if (!found)
        return EFI_NOT_FOUND;
    // The edit goes straight into the returned memory with no call to announce it, so the save has
    // to pick it up from the buffer itself.
    static_cast<UINT8*>(buffer)[kProbe] = 0x5A;
    ok &= AppCheck(kApp, test->SaveChangedVariables() == EFI_SUCCESS && StoredProbe() == 0x5A,
                   "a change through the returned buffer is saved into NVRAM");
    // This value is never saved: NVRAM keeps 0x5A, so finding 0x5A in the cache afterwards shows
    // that the load replaced 0x33.
    static_cast<UINT8*>(buffer)[kProbe] = 0x33;
    ok &= AppCheck(kApp, test->LoadPreviousValues() == EFI_SUCCESS, "previous values load");
    // Looked up again because a load may give the variable a new buffer; the old pointer must not
    // be used past this point.
    ok &= AppCheck(kApp, service->FindVariable(u"Setup", &kSetupGuid, &buffer, &size) == EFI_SUCCESS &&
                             static_cast<UINT8*>(buffer)[kProbe] == 0x5A && StoredProbe() == 0x5A,
                   "previous values bring the stored value back into the cache");

    // Fetched after the load above, since previous values can rebuild the cache that these
    // pointers lead to.
    SETUP_SERVICE_TABLES tables = {};
    ok &= AppCheck(kApp, service->GetTables(&tables) == EFI_SUCCESS && tables.VariableCache && tables.VariableTable,
                   "the tables are handed out");
    const UINT8 bytes[2] = {1, 2};
    // Each call has one bad argument: the first has valid data, the second a low index.
    ok &= AppCheck(kApp, service->WriteVariableByIndex(0xFFFF, bytes, 2) == EFI_INVALID_PARAMETER &&
                             service->WriteVariableByIndex(0, nullptr, 2) == EFI_INVALID_PARAMETER,
                   "writes with a bad index or no data are refused");
    UINTN readSize = 0;
    // The returned copy belongs to the caller, who frees it with FreePool. The check expects
    // "Setup" at index 0, recognised by the 0x5A saved earlier.
    UINT8* read = service->ReadVariableByIndex(0, &readSize);
    ok &= AppCheck(kApp, read && readSize > kProbe && read[kProbe] == 0x5A, "Setup reads back by index");
    if (read)
        (void)gBS->FreePool(read);
    ok &= AppCheck(kApp, service->MessageBox(nullptr, 1) == 255, "a message box without a record answers 255");

    // The boot order as the BBS and boot pages edit it: the cached "BootOrder" (variable 7)
    // changed in place, then saved with the options' active bits.
    struct CACHE_ENTRY {
        UINT8* Buffer;
        UINT64 Size;
    };
    // The table arrives untyped, so CACHE_ENTRY must match the driver's entry layout. With 8-byte
    // pointers an entry takes 16 bytes, and cache[7] starts at byte 112.
    auto* cache = static_cast<CACHE_ENTRY*>(tables.VariableCache);
    ok &= AppCheck(kApp, test->EnumerateLoadOptions() == EFI_SUCCESS, "the load options are enumerated");
    // Four bytes hold two UINT16 option numbers, so the copy below fits the existing buffer.
    const bool cached = cache && cache[7].Buffer && cache[7].Size >= 4;
    ok &= AppCheck(kApp, cached, "the boot order is cached");
    if (cached) {
        const UINT16 swapped[2] = {0x0101, 0x0100};
        MoveBytes(cache[7].Buffer, swapped, sizeof(swapped));
        // Shrinks the entry without reallocating: a cached order of three options (6 bytes)
        // becomes 4 bytes, and the saved variable must then be 4 bytes too.
        cache[7].Size = sizeof(swapped);
        UINT16 stored[8] = {};
        UINTN storedSize = sizeof(stored);
        ok &= AppCheck(kApp, test->SaveChangedVariables() == EFI_SUCCESS &&
                                 !IsError(gRT->GetVariable(u"BootOrder", &kGlobalVariableGuid, nullptr, &storedSize, stored)) &&
                                 storedSize == 4 && stored[0] == 0x0101 && stored[1] == 0x0100,
                       "the saved BootOrder is the edited order");
        // A load option starts with its 32-bit attributes, little-endian, so bit 0 of the first
        // byte is the active flag.
        UINT8 option[512] = {};
        UINTN optionSize = sizeof(option);
        ok &= AppCheck(kApp, !IsError(gRT->GetVariable(u"Boot0101", &kGlobalVariableGuid, nullptr, &optionSize, option)) &&
                                 (option[0] & 1),
                       "a listed option stays active");
    }
    ok &= AppCheck(kApp, service->ReturnSuccess() == EFI_SUCCESS, "the empty slot answers success");
    return ok ? EFI_SUCCESS : EFI_ABORTED;
}
