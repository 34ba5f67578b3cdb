// The form engine live on OVMF (run without our volume, so the package lists are those of the
// firmware's own drivers, as tests/fixtures/formsets holds them): the intake takes in every
// form set, its page and control counts agree with the host run over the exported lists, every
// control's condition state is computed, a changed question of OVMF's platform driver is
// routed to that driver (which refuses its form set's store name), its callback question is
// called back, and the app's own driver's buffer store is written and read through the routing.
#include "core/condition_state.h"
#include "core/config_string.h"
#include "core/form_callbacks.h"
#include "core/form_set_intake.h"
#include "core/hii_access.h"
#include "core/ifr_expression.h"
#include "core/ifr_question.h"
#include "core/question_options.h"
#include "core/setup_tables.h"
#include "core/variable_cache.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "engine_forms_ifr.h"
#include "qemu_app.h"
#include "uefi/hii_ifr.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/hii_config_access.h"
#include "uefi/protocol/hii_database.h"

namespace {

const char kApp[] = "form_intake";
// The host intake over tests/fixtures/formsets gives these counts.
constexpr UINT32 kHostPages = 32;
constexpr UINTN kHostControls = 365;

void Log(const char* format, ...) {
    CHAR8 line[160];
    va_list arguments;
    va_start(arguments, format);
    FormatStringV(line, sizeof(line), format, arguments);
    va_end(arguments);
    AppLog(kApp, line);
}

// The control of question `id` in the store named `store`.
const SETUP_CONTROL* FindStoreQuestion(const CHAR16* store, UINT16 id) {
    for (UINT32 p = 0; p < GetPageCount(); p++) {
        const SETUP_PAGE* page = GetSetupPage(p);
        for (UINT32 c = 0; page->HiiHandle && c < page->ControlCount; c++) {
            const SETUP_CONTROL* control = GetPageControl(page, c);
            const SETUP_VARIABLE* variable = GetSetupVariable(control->VariableIndex);
            if (control->Opcode && control->QuestionId == id && variable && StringsEqual(variable->Name, store))
                return control;
        }
    }
    return nullptr;
}

// A control of the same page whose question asks for a callback.
const SETUP_CONTROL* FindCallbackOnPage(UINT16 pageIndex) {
    const SETUP_PAGE* page = GetSetupPage(pageIndex);
    for (UINT32 c = 0; page && c < page->ControlCount; c++)
        if (GetPageControl(page, c)->Flags & kControlCallback)
            return GetPageControl(page, c);
    return nullptr;
}

// The app's own form driver: its callback records what it is told.
struct RECORDED_CALL {
    EFI_BROWSER_ACTION Action;
    UINT16 Question;
    UINT8 Type;
    UINT64 Value;
};
RECORDED_CALL gCalls[8];
UINTN gCallCount = 0;
EFI_STATUS gChangingAnswer = EFI_SUCCESS;

EFI_STATUS EFIAPI RecordCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, EFI_BROWSER_ACTION action,
                                 EFI_QUESTION_ID question, UINT8 type, EFI_IFR_TYPE_VALUE* value,
                                 EFI_BROWSER_ACTION_REQUEST*) {
    if (gCallCount < 8)
        gCalls[gCallCount++] = {action, question, type, value ? value->u64 : 0};
    return action == EFI_BROWSER_ACTION_CHANGING ? gChangingAnswer : EFI_SUCCESS;
}
// The own driver keeps its "EngineData" buffer store in memory and answers the configuration
// routing for it (a name/value or any other store is not its business here).
constexpr UINTN kEngineDataSize = 64;  // ENGINE_DATA of tests/fixtures/vfr/engine_forms.vfr, padded
UINT8 gEngineData[kEngineDataSize] = {};
UINTN gRoutedWrites = 0;
bool IsEngineDataConfig(const CHAR16* config) {
    static const CHAR16 kNameHex[] = u"&NAME=0045006e00670069006e00650044006100740061&";
    return config && FindUnicodeSubstring(config, kNameHex) && FindUnicodeSubstring(config, u"&OFFSET=");
}
EFI_STATUS EFIAPI ExtractEngineData(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const EFI_STRING request, EFI_STRING* progress,
                                    EFI_STRING* results) {
    if (!progress || !results)
        return EFI_INVALID_PARAMETER;
    *progress = request;
    if (!IsEngineDataConfig(request))
        return EFI_NOT_FOUND;
    return gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, request, gEngineData, kEngineDataSize, results, progress);
}
EFI_STATUS EFIAPI RouteEngineData(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const EFI_STRING config, EFI_STRING* progress) {
    if (!progress || !config)
        return EFI_INVALID_PARAMETER;
    *progress = config;
    if (!IsEngineDataConfig(config))
        return EFI_NOT_FOUND;
    UINTN size = kEngineDataSize;
    const EFI_STATUS status = gHiiConfigRouting->ConfigToBlock(gHiiConfigRouting, config, gEngineData, &size, progress);
    gRoutedWrites += !IsError(status);
    return status;
}
EFI_HII_CONFIG_ACCESS_PROTOCOL gAccess = {ExtractEngineData, RouteEngineData, RecordCallback};
#pragma pack(push, 1)
struct DRIVER_PATH {
    EFI_DEVICE_PATH_PROTOCOL Vendor;
    EFI_GUID Guid;
    EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)
DRIVER_PATH gPath = {{HARDWARE_DEVICE_PATH, 4, {20, 0}},
                     {0x666F726D, 0x6472, 0x7672, {0x74, 0x65, 0x73, 0x74, 0, 0, 0, 1}},
                     {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}}};

// Publishes the VFR test forms for the app's own driver and drives question 0x202 (a 16-bit
// NUMERIC with the callback flag) from 5 to 7.
bool RunOwnFormDriver() {
    EFI_HII_DATABASE_PROTOCOL* database = nullptr;
    if (IsError(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kHiiDatabaseProtocolGuid), nullptr, reinterpret_cast<VOID**>(&database))))
        return AppCheck(kApp, false, "HII database located");
    EFI_HANDLE driver = nullptr;
    bool ok = AppCheck(kApp,
                       !IsError(gBS->InstallMultipleProtocolInterfaces(&driver, &kDevicePathProtocolGuid, &gPath, &kHiiConfigAccessProtocolGuid, &gAccess,
                                                                      nullptr)),
                       "own form driver installed");
    const UINTN listSize = sizeof(EFI_HII_PACKAGE_LIST_HEADER) + sizeof(kEngineFormsIfr) + 4;
    auto* list = static_cast<UINT8*>(AllocateZeroedBuffer(listSize));
    EFI_HII_HANDLE handle = nullptr;
    if (list) {
        const EFI_GUID listGuid = {0x666F726D, 0x6472, 0x7672, {0x6C, 0x69, 0x73, 0x74, 0, 0, 0, 1}};
        MoveBytes(list, &listGuid, sizeof(listGuid));
        const UINT32 length = UINT32(listSize);
        MoveBytes(list + 16, &length, 4);
        MoveBytes(list + 20, kEngineFormsIfr, sizeof(kEngineFormsIfr));
        const UINT32 end = 4 | (UINT32(EFI_HII_PACKAGE_END) << 24);
        MoveBytes(list + listSize - 4, &end, 4);
        ok &= AppCheck(kApp,
                       !IsError(database->NewPackageList(database, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list),
                                                         driver, &handle)),
                       "own form set published");
    }
    FreePoolAndClear(&list);
    ok &= AppCheck(kApp, LoadFormSets() == EFI_SUCCESS, "intake with the own form set");
    Log("pages %u", GetPageCount());
    (void)BuildVariableCache(&gVariableCache, nullptr);
    const SETUP_CONTROL* numeric = FindStoreQuestion(u"EngineEfi", 0x202);
    ok &= AppCheck(kApp, numeric && (numeric->Flags & kControlCallback), "callback question taken in");
    if (numeric) {
        const UINT16 five = 5, seven = 7;
        (void)CopyCacheEntryBytes(true, gVariableCache, numeric->VariableIndex, GetControlStorageOffset(numeric), 2,
                                  const_cast<UINT16*>(&five));
        SaveQuestionValueForCallback(numeric);
        (void)WriteCachedValue(numeric->VariableIndex, GetControlStorageOffset(numeric), 2, &seven);
        gCallCount = 0;
        const EFI_STATUS status = InvokeQuestionCallback(numeric, numeric->QuestionId, 0, kCallbackChange);
        Log("own driver's calls %u: %r", UINT32(gCallCount), status);
        ok &= AppCheck(kApp,
                       gCallCount == 2 && gCalls[0].Action == EFI_BROWSER_ACTION_CHANGING && gCalls[0].Question == 0x202 &&
                           gCalls[0].Type == EFI_IFR_TYPE_NUM_SIZE_16 && UINT16(gCalls[0].Value) == 7,
                       "own driver received CHANGING with the new value");
        ok &= AppCheck(kApp, gCallCount == 2 && gCalls[1].Action == EFI_BROWSER_ACTION_CHANGED && UINT16(gCalls[1].Value) == 7,
                       "own driver received CHANGED");
        // A driver that leaves CHANGING to the browser, as the firmware's own do, answers it
        // with Unsupported: the new value stays in the cache and CHANGED still follows.
        (void)CopyCacheEntryBytes(true, gVariableCache, numeric->VariableIndex, GetControlStorageOffset(numeric), 2,
                                  const_cast<UINT16*>(&five));
        SaveQuestionValueForCallback(numeric);
        (void)WriteCachedValue(numeric->VariableIndex, GetControlStorageOffset(numeric), 2, &seven);
        gCallCount = 0;
        gChangingAnswer = EFI_UNSUPPORTED;
        const EFI_STATUS unhandled = InvokeQuestionCallback(numeric, numeric->QuestionId, 0, kCallbackChange);
        gChangingAnswer = EFI_SUCCESS;
        UINT16 kept = 0;
        (void)CopyCacheEntryBytes(false, gVariableCache, numeric->VariableIndex, GetControlStorageOffset(numeric), 2, &kept);
        Log("own driver unhandled CHANGING: calls %u, %r, cached %u", UINT32(gCallCount), unhandled, UINT32(kept));
        ok &= AppCheck(kApp, unhandled == EFI_SUCCESS && kept == 7 && gCallCount == 2 &&
                                 gCalls[1].Action == EFI_BROWSER_ACTION_CHANGED && UINT16(gCalls[1].Value) == 7,
                       "own driver's unhandled CHANGING keeps the new value and hears CHANGED");
    }
    // Its buffer store goes through the routing to the driver and back.
    const SETUP_CONTROL* count = FindStoreQuestion(u"EngineData", 0x103);
    ok &= AppCheck(kApp, count && !IsEfiVariableStore(count->VariableIndex, GetSetupVariable(count->VariableIndex)),
                   "own buffer store goes through its driver");
    if (count)
        Log("own buffer store: variable %u of %u bytes", count->VariableIndex, UINT32(GetSetupVariable(count->VariableIndex)->Size));
    ok &= AppCheck(kApp, count && GetSetupVariable(count->VariableIndex)->Size == kEngineDataSize, "own buffer store's size taken in");
    if (count && GetSetupVariable(count->VariableIndex)->Size == kEngineDataSize) {
        const UINT16 wanted = 0x1234;
        const UINTN offset = GetControlStorageOffset(count);
        (void)WriteCachedValue(count->VariableIndex, offset, 2, &wanted);
        const VARIABLE_CACHE_ENTRY& entry = gVariableCache[count->VariableIndex];
        const EFI_STATUS routed = WriteVariableByIndex(count->VariableIndex, entry.Buffer, UINTN(entry.Size));
        UINT16 held = 0;
        MoveBytes(&held, gEngineData + offset, 2);
        Log("own store routed %r, writes %u, driver holds 0x%x", routed, UINT32(gRoutedWrites), held);
        ok &= AppCheck(kApp, !IsError(routed) && gRoutedWrites == 1 && held == wanted, "store written through routing");
        gEngineData[offset] = 0x78;  // the driver changes its store: a read must come from it
        UINTN size = 0;
        UINT8* stored = ReadVariableByIndex(count->VariableIndex, &size);
        UINT16 readBack = 0;
        if (stored && size >= offset + 2)
            MoveBytes(&readBack, stored + offset, 2);
        FreePoolAndClear(&stored);
        ok &= AppCheck(kApp, readBack == 0x1278, "driver answers the new value");
    }
    FreeFormSetTables();
    FreeVariableCache();
    if (handle)
        (void)database->RemovePackageList(database, handle);
    (void)gBS->UninstallMultipleProtocolInterfaces(driver, &kDevicePathProtocolGuid, &gPath, &kHiiConfigAccessProtocolGuid, &gAccess, nullptr);
    return ok;
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    bool ok = AppCheck(kApp, LoadFormSets() == EFI_SUCCESS, "intake");
    UINTN controls = 0;
    for (UINT32 p = 0; p < GetPageCount(); p++)
        controls += GetSetupPage(p)->ControlCount;
    Log("pages %u controls %u form sets %u", GetPageCount(), UINT32(controls), UINT32(gDynamicPageCount));
    ok &= AppCheck(kApp, GetPageCount() == kHostPages && controls == kHostControls, "counts agree with the host run");

    ok &= AppCheck(kApp, !IsError(BuildVariableCache(&gVariableCache, nullptr)), "variable cache built");
    UINTN states[6] = {};
    for (UINT32 p = 0; p < GetPageCount(); p++)
        for (UINT32 c = 0; c < GetSetupPage(p)->ControlCount; c++)
            states[UINT8(GetControlConditionState(GetPageControl(GetSetupPage(p), c))) % 6]++;
    Log("states normal %u suppressed %u grey %u", UINT32(states[0]), UINT32(states[1]), UINT32(states[3]));

    // OVMF's platform driver: question 1 is the current resolution's text, question 2 the
    // resolution for the next boot, both in its "MainFormState" store behind routing.
    const SETUP_CONTROL* text = FindStoreQuestion(u"MainFormState", 1);
    const SETUP_CONTROL* next = FindStoreQuestion(u"MainFormState", 2);
    ok &= AppCheck(kApp, text && next, "platform driver's questions found");
    if (text && next) {
        // The driver leaves the text empty until a resolution was chosen: it is only logged.
        CHAR16 resolution[17] = {};
        (void)ReadCachedValue(text->VariableIndex, GetControlStorageOffset(text), 32, resolution, false);
        CHAR8 ascii[17] = {};
        for (UINTN i = 0; i < 16 && resolution[i]; i++)
            ascii[i] = CHAR8(resolution[i] < 0x80 ? resolution[i] : '?');
        Log("resolution %a", ascii);
        UINT16* ids = nullptr;
        UINT64* values = nullptr;
        UINTN count = 0;
        UINT32 current = 0;
        (void)ReadCachedValue(next->VariableIndex, GetControlStorageOffset(next), 4, &current, false);
        if (!IsError(GetOneOfOptions(next, nullptr, &ids, &values, &count)) && count > 1) {
            const UINT32 wanted = UINT32(values[0] == current ? values[1] : values[0]);
            ok &= AppCheck(kApp,
                           !IsError(WriteCachedValue(next->VariableIndex, GetControlStorageOffset(next), 4, &wanted)),
                           "next resolution changed in the cache");
            const VARIABLE_CACHE_ENTRY& entry = gVariableCache[next->VariableIndex];
            // The write goes to the platform driver through the routing and is refused there: the
            // driver answers only under the store name "PlatformConfig", while its form set names
            // the store "MainFormState". The failure comes back, and nothing is written to NVRAM
            // in the driver's place.
            const EFI_STATUS routed = WriteVariableByIndex(next->VariableIndex, entry.Buffer, UINTN(entry.Size));
            UINTN size = 0;
            const EFI_STATUS inNvram =
                gRT->GetVariable(const_cast<CHAR16*>(u"MainFormState"), &GetSetupVariable(next->VariableIndex)->Guid, nullptr, &size, nullptr);
            Log("routed %r, NVRAM %r", routed, inNvram);
            ok &= AppCheck(kApp, routed == EFI_NOT_FOUND && inNvram == EFI_NOT_FOUND,
                           "platform store routed to its driver, which refuses the form's store name");
        }
        FreePoolAndClear(&ids);
        FreePoolAndClear(&values);
        // The form driver's callback: CHANGING, then CHANGED when it accepts.
        if (const SETUP_CONTROL* callback = FindCallbackOnPage(next->PageIndex)) {
            SaveQuestionValueForCallback(callback);
            const EFI_STATUS status = InvokeQuestionCallback(callback, callback->QuestionId, 0, kCallbackChange);
            // OVMF's platform driver acts only on CHANGED and answers CHANGING with Unsupported,
            // which the engine takes as "not handled" and goes on to CHANGED. The call itself
            // must reach it.
            Log("platform driver's callback of question %u: %r", callback->QuestionId, status);
            ok &= AppCheck(kApp, status == EFI_UNSUPPORTED || status == EFI_SUCCESS, "platform driver called back");
        }
    }
    FreeFormSetTables();
    FreeVariableCache();
    ok &= RunOwnFormDriver();
    AppLog(kApp, ok ? "summary: all passed" : "summary: failures");
    return ok ? EFI_SUCCESS : EFI_ABORTED;
}
