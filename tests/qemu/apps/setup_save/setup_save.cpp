// A setup session's save on OVMF, through the driver's test build: the session's tables are
// opened (the demo board's form set and OVMF's drivers' form sets taken in), then a question
// of the demo board's "Setup" is changed, OVMF's iSCSI driver's initiator name (a store
// behind the configuration routing) is changed, and the cached "BootOrder" is edited as the
// boot pages do, with Boot0100 disabled in the middle of it. After the save the app checks
// what NVRAM holds and resets the machine cold: the next boot is OVMF's own boot manager's.
#include "boot_test_protocol.h"
#include "core/form_set_intake.h"
#include "core/ifr_question.h"
#include "core/setup_tables.h"
#include "core/variable_cache.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "qemu_app.h"
#include "system/setup_service_protocol.h"
#include "uefi/global_variable.h"

namespace {

constexpr const char* kApp = "setup_save";
constexpr EFI_GUID kSetupGuid = {0x4EC50D8F, 0x30EA, 0x4A8C, {0xAA, 0xFD, 0x0D, 0x16, 0x6D, 0x1C, 0xC9, 0x39}};
constexpr UINTN kPcieSpeed = 3;  // "PCIe x16 Link Speed" in the board's "Setup"
constexpr UINT8 kGen2 = 2;
constexpr const CHAR16* kInitiatorName = u"iqn.2026-12.org.example:board";
constexpr const char* kInitiatorNameAscii = "iqn.2026-12.org.example:board";
// The iSCSI initiator-name protocol's GUID, under which the driver keeps "I_NAME".
constexpr EFI_GUID kInitiatorNameGuid = {0x59324945, 0xEC44, 0x4C0D, {0xB1, 0xCD, 0x9D, 0xB1, 0x39, 0xDF, 0x07, 0x0C}};

void Log(const char* format, ...) {
    CHAR8 line[160];
    va_list arguments;
    va_start(arguments, format);
    FormatStringV(line, sizeof(line), format, arguments);
    va_end(arguments);
    AppLog(kApp, line);
}

// The index of the store in the driver's own variable table (SETUP_VARIABLE records).
UINTN DriverVariableIndex(const SETUP_SERVICE_TABLES& tables, const SETUP_VARIABLE& wanted) {
    const auto* table = static_cast<const UINT32*>(tables.VariableTable);
    for (UINT32 i = 0; table && i < table[0]; i++) {
        const auto* variable = reinterpret_cast<const SETUP_VARIABLE*>(reinterpret_cast<const UINT8*>(table) + table[1 + i]);
        if (StringsEqual(variable->Name, wanted.Name) && variable->Guid == wanted.Guid)
            return i;
    }
    return ~UINTN(0);
}

// OVMF's iSCSI driver's first question, the initiator name (a string at offset 0 of its
// form's store, behind the configuration routing), edited in the driver's cache as its
// string control would. The driver keeps a valid name in its own NVRAM variable.
bool ChangeInitiatorName(BOOT_TEST_PROTOCOL* test, const SETUP_SERVICE_TABLES& tables) {
    if (IsError(LoadFormSets()))
        return AppCheck(kApp, false, "this app's intake");
    const SETUP_CONTROL* name = nullptr;
    for (UINT32 p = 0; p < GetPageCount() && !name; p++) {
        const SETUP_PAGE* page = GetSetupPage(p);
        for (UINT32 c = 0; page->HiiHandle && c < page->ControlCount && !name; c++) {
            const SETUP_CONTROL* control = GetPageControl(page, c);
            const SETUP_VARIABLE* variable = GetSetupVariable(control->VariableIndex);
            if (control->Opcode && control->ControlType == kControlString && variable &&
                StringsEqual(variable->Name, u"ISCSI_CONFIG_IFR_NVDATA") && GetControlStorageOffset(control) == 0)
                name = control;
        }
    }
    const SETUP_VARIABLE* variable = name ? GetSetupVariable(name->VariableIndex) : nullptr;
    const UINTN width = name ? GetQuestionStorageWidth(reinterpret_cast<const VOID*>(name->Opcode)) : 0;
    const UINTN index = variable ? DriverVariableIndex(tables, *variable) : ~UINTN(0);
    Log("iSCSI initiator name question %a, %u bytes, store %u of the driver's", name ? "found" : "missing", UINT32(width),
        UINT32(index));
    CHAR16 text[64] = {};  // the name and zeros after it, within the question's width
    const bool ok = index != ~UINTN(0) && width >= sizeof(text) && !IsError(CopyString(text, 64, kInitiatorName)) &&
                    test->WriteCachedValue(index, 0, sizeof(text), text) == EFI_SUCCESS;
    FreeFormSetTables();
    return AppCheck(kApp, ok, "the iSCSI initiator name changed in the driver's cache");
}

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

    SETUP_SERVICE_TABLES tables = {};
    const bool haveTables = !IsError(service->GetTables(&tables)) && tables.VariableCache && tables.VariableTable;
    ok &= AppCheck(kApp, haveTables, "the tables are handed out") && ChangeInitiatorName(test, tables);

    // The boot pages' edit: Boot0102 first, then a disabled place, then Boot0101.
    auto* cache = static_cast<VARIABLE_CACHE_ENTRY*>(tables.VariableCache);
    const UINT16 edited[3] = {0x0102, test->SpareBootOptionNumber(), 0x0101};
    const bool cached = haveTables && cache[kVariableIndexBootOrder].Buffer && cache[kVariableIndexBootOrder].Size >= sizeof(edited);
    ok &= AppCheck(kApp, cached, "the boot order is cached");
    if (cached) {
        MoveBytes(cache[kVariableIndexBootOrder].Buffer, edited, sizeof(edited));
        cache[kVariableIndexBootOrder].Size = sizeof(edited);
    }

    const EFI_STATUS saved = test->SaveChangedVariables();
    Log("save: %r", saved);
    ok &= AppCheck(kApp, saved == EFI_SUCCESS, "the save succeeds");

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
    CHAR8 storedName[64] = {};
    UINTN storedNameSize = sizeof(storedName);
    const bool named = !IsError(gRT->GetVariable(u"I_NAME", &kInitiatorNameGuid, nullptr, &storedNameSize, storedName));
    UINTN same = 0;
    while (named && kInitiatorNameAscii[same] && storedName[same] == kInitiatorNameAscii[same])
        same++;
    ok &= AppCheck(kApp, named && kInitiatorNameAscii[same] == 0 && storedName[same] == 0,
                   "the iSCSI driver stored the new initiator name");
    if (!ok)
        return EFI_ABORTED;
    AppLog(kApp, "resetting");
    gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
    return EFI_ABORTED;
}
