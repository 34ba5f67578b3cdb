// F10's save-and-reset dialog on OVMF, through the driver's test build: the session's tables
// are opened (the demo board's form set and OVMF's drivers' form sets) and the entry snapshot
// taken. The confirm dialog's Ok of Exit Without Saving, Load Optimized Defaults and Load
// Previous Values change the cache as they should; then a one-of, a checkbox and a numeric of
// the demo board change in the cache, as their controls would write them. The dialog's list is filled and its Ok pressed: the values
// are saved, then "BiosEventLog" written. The app prints the log's lines as NVRAM holds them
// and resets the machine cold.
#include "boot_test_protocol.h"
#include "core/setup_tables.h"
#include "core/variable_cache.h"
#include "gsetup/change_log/change_log.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "qemu_app.h"
#include "system/setup_service_protocol.h"

namespace {

constexpr const char* kApp = "setup_change_log";
constexpr EFI_GUID kSetupGuid = {0x4EC50D8F, 0x30EA, 0x4A8C, {0xAA, 0xFD, 0x0D, 0x16, 0x6D, 0x1C, 0xC9, 0x39}};
constexpr EFI_GUID kTimeoutGuid = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

void Log(const char* format, ...) {
    CHAR8 line[200];
    va_list arguments;
    va_start(arguments, format);
    FormatStringV(line, sizeof(line), format, arguments);
    va_end(arguments);
    AppLog(kApp, line);
}

// The index of the variable in the driver's own table (SETUP_VARIABLE records).
UINTN DriverVariableIndex(const SETUP_SERVICE_TABLES& tables, const CHAR16* name, const EFI_GUID& guid) {
    const auto* table = static_cast<const UINT32*>(tables.VariableTable);
    for (UINT32 i = 0; table && i < table[0]; i++) {
        const auto* variable = reinterpret_cast<const SETUP_VARIABLE*>(reinterpret_cast<const UINT8*>(table) + table[1 + i]);
        if (StringsEqual(variable->Name, name) && variable->Guid == guid)
            return i;
    }
    return ~UINTN(0);
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    BOOT_TEST_PROTOCOL* test = nullptr;
    SETUP_SERVICE_PROTOCOL* service = nullptr;
    if (IsError(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kBootTestProtocolGuid), nullptr, reinterpret_cast<VOID**>(&test))) ||
        IsError(test->InstallSetupService()) ||
        IsError(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kSetupServiceProtocolGuid), nullptr, reinterpret_cast<VOID**>(&service))))
        return AppCheck(kApp, false, "the test build and its setup service"), EFI_NOT_FOUND;
    bool ok = AppCheck(kApp, test->OpenSetupTables() == EFI_SUCCESS && test->TakeSetupEntryValues() == EFI_SUCCESS,
                       "the session's tables opened and the entry values kept");
    SETUP_SERVICE_TABLES tables = {};
    ok &= AppCheck(kApp, !IsError(service->GetTables(&tables)) && tables.VariableTable, "the tables are handed out");
    const UINTN setup = DriverVariableIndex(tables, u"Setup", kSetupGuid);
    const UINTN timeout = DriverVariableIndex(tables, u"Timeout", kTimeoutGuid);
    ok &= AppCheck(kApp, setup != ~UINTN(0) && timeout != ~UINTN(0), "the board's variables are in the table");
    if (!ok)
        return EFI_ABORTED;
    // The cache is asked for afresh each time: the previous values rebuild it.
    auto cached = [&](UINTN offset) -> UINT8 {
        SETUP_SERVICE_TABLES now = {};
        if (IsError(service->GetTables(&now)) || !now.VariableCache)
            return 0xEE;
        const auto& entry = static_cast<VARIABLE_CACHE_ENTRY*>(now.VariableCache)[setup];
        return entry.Buffer && entry.Size > offset ? entry.Buffer[offset] : 0xEE;
    };

    // The confirm dialog's ways of throwing edits away: exit without saving and the previous
    // values give the stored values back, the optimized defaults the board's defaults.
    const UINT8 ide = 0;
    ok &= AppCheck(kApp, test->WriteCachedValue(setup, 0, 1, &ide) == EFI_SUCCESS && cached(0) == 0 &&
                             test->ConfirmWithOk(2) == EFI_SUCCESS && cached(0) == 1,
                   "Exit Without Saving puts the stored SATA Mode back");
    ok &= AppCheck(kApp, test->ConfirmWithOk(5) == EFI_SUCCESS && cached(0) == 1 && cached(3) == 0 && cached(8) == 20,
                   "Load Optimized Defaults gives AHCI, Auto and 20");
    ok &= AppCheck(kApp, test->ConfirmWithOk(4) == EFI_SUCCESS && cached(3) == 2 && cached(8) == 30,
                   "Load Previous Values puts the stored Gen2 and 30 back");
    const UINT8 raid = 2, svmOff = 0;
    const UINT16 seconds = 7;
    ok &= AppCheck(kApp,
                   test->WriteCachedValue(setup, 0, 1, &raid) == EFI_SUCCESS &&
                       test->WriteCachedValue(setup, 1, 1, &svmOff) == EFI_SUCCESS &&
                       test->WriteCachedValue(timeout, 0, 2, &seconds) == EFI_SUCCESS,
                   "SATA Mode, SVM Mode and Boot Timeout changed in the cache");
    UINTN lines = 0;
    const EFI_STATUS saved = test->SaveThroughSaveAndResetDialog(&lines);
    Log("dialog: %u lines, save %r", UINT32(lines), saved);
    ok &= AppCheck(kApp, saved == EFI_SUCCESS, "Ok saves");

    UINT8 log[2048] = {};
    UINTN size = sizeof(log);
    UINT32 attributes = 0;
    const bool written = !IsError(gRT->GetVariable(const_cast<CHAR16*>(kBiosEventLogName),
                                                   const_cast<EFI_GUID*>(&kGuiSetupVariableGuid), &attributes, &size, log));
    ok &= AppCheck(kApp, written && attributes == kBiosEventLogAttributes, "BiosEventLog written with attributes 7");
    UINTN count = 0;
    CHAR16** texts = written ? SplitChangeLog(log, size, &count) : nullptr;
    for (UINTN i = 0; i < count; i++)
        Log("log line %s", texts[i]);
    FreeTextArray(texts, count);
    if (!ok)
        return EFI_ABORTED;
    AppLog(kApp, "resetting");
    gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
    return EFI_ABORTED;
}
