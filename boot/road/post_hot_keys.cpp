#include "boot/road/post_hot_keys.h"

#include "boot/post_screen/bgrt.h"
#include "boot/road/boot_flow.h"
#include "boot/options/hot_key_options.h"
#include "boot/road/key_matching.h"
#include "boot/road/post_manager.h"
#include "boot/post_screen/post_screen.h"
#include "core/console_key_claims.h"
#include "core/hii_access.h"
#include "core/hooks.h"
#include "platform/lib/events.h"
#include "platform/lib/variables.h"
#include "platform/lib/globals.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "strings/string_ids.h"
#include "system/extended_key_input.h"
#include "uefi/global_variable.h"
#include "uefi/protocol/unicode_collation.h"

const HOT_KEY_HANDLER gHotKeyHandlers[] = {nullptr};
UINT64 gHotKeyBootOption = ~UINT64(0);
UINT8 gBootMenuMessageShown = 0;
EFI_EVENT gPendingPostTimer = nullptr;

namespace {


constexpr UINT16 kScanDelete = 0x08;
constexpr UINT16 kScanF2 = 0x0C;
constexpr UINT16 kScanF8 = 0x12;
constexpr CHAR16 kCharacterPeriod = u'.';
constexpr CHAR16 kCharacterTab = 9;

constexpr UINT32 kHotKeysSupported = 0x1;          // "BootOptionSupport" bit 0
constexpr UINT32 kSupportedKeyCountMask = 0x300;   // its bits 8-9
constexpr UINT32 kDefaultSupportAttributes = 6;    // boot service | runtime
constexpr UINT64 kBootToFirmwareUi = 0x1;          // "OsIndications" bit 0
constexpr UINT32 kOsIndicationsAttributes = 7;
constexpr UINTN kFirstNameBufferSize = 80;

bool IsPartialKey(const GUI_KEY_DATA& key) {
    return (key.KeyToggleState & kKeyToggleStateExposed) && key.ScanCode == 0 && key.UnicodeChar == 0;
}

// One key record; a partial key counts as none.
EFI_STATUS ReadKeyRecord(EXTENDED_KEY_INPUT_PROTOCOL* service, GUI_KEY_DATA* key) {
    ZeroBytes(key, sizeof(*key));
    RETURN_IF_ERROR(service->ReadKey(service, key));
    return IsPartialKey(*key) ? EFI_NOT_READY : EFI_SUCCESS;
}

VOID ShowBootMenuMessageOnce() {
    if (gBootMenuMessageShown == 1)
        return;
    const PoolPtr<CHAR16> text = GetHiiString(gHiiHandle, STR_ENTERING_BOOT_MENU);
    if (text)
        (void)PostManagerDisplayMessage(text.Get());
    gBootMenuMessageShown = 1;
}

VOID LeaveLogoScreen() {
    gQuietBootMode = 0;
    ClearGraphicsScreen();
    InvalidateBgrt();
    RunHook(HOOK_POST_HOTKEY_FINISHED, EmptyHook);
    SwitchToPostTextScreen();
}

// What the first key of a burst asks for.
VOID ClassifyKey(const GUI_KEY_DATA& key) {
    const bool plain = MatchKeyShiftState(key.KeyShiftState, 0);
    if (plain && key.UnicodeChar == 0 && (key.ScanCode == kScanDelete || key.ScanCode == kScanF2)) {
        gEnterSetupRequest = 1;
        return;
    }
    if (plain && key.ScanCode == 0 && key.UnicodeChar == kCharacterPeriod) {
        gEnterSetupRequest = 1;
        return;
    }
    if (plain && key.UnicodeChar == 0 && key.ScanCode == kScanF8) {
        ShowBootMenuMessageOnce();
        gBootFlow = kBootFlowBootMenu;
        return;
    }
    for (UINT64 i = 0; gHotKeyOptions && i < gHotKeyOptionCount; i++) {
        const BOOT_HOT_KEY& option = gHotKeyOptions[i];
        if (option.Character == key.UnicodeChar && option.ScanCode == key.ScanCode &&
            MatchKeyShiftState(key.KeyShiftState, option.ShiftPattern)) {
            gBootFlow = kBootFlowHotKeyOption;
            gHotKeyBootOption = option.BootOption;
            return;
        }
    }
    if (RunHotKeyHandlers(&key)) {
        gBootFlow = kBootFlowClaimedKey;
        return;
    }
    // Shift+Tab too: only the scan code and the character are looked at.
    if (key.UnicodeChar == kCharacterTab && key.ScanCode == 0 && gQuietBootMode)
        LeaveLogoScreen();
}

// The global-variable name walk of LoadHotKeyOptions: every Key#### name goes to
// AddHotKeyOption.
VOID AddEveryKeyOption(EFI_UNICODE_COLLATION_PROTOCOL* collation) {
    UINTN capacity = kFirstNameBufferSize;
    auto* name = static_cast<CHAR16*>(AllocateZeroedBuffer(capacity));
    if (!name)
        return;
    EFI_GUID vendor = {};
    while (!IsError(GetNextVariableNameGrowing(&name, &capacity, &vendor))) {
        // A vendor's own Key0001 is no hot key.
        if (!SameGuid(&vendor, &kGlobalVariableGuid))
            continue;
        const UINTN length = StringLengthBounded(name, capacity / sizeof(CHAR16));
        if ((length + 1) * sizeof(CHAR16) != sizeof(u"KeyXXXX"))
            continue;
        if (collation->MetaiMatch(collation, name, const_cast<CHAR16*>(u"Key[0-9a-f][0-9a-f][0-9a-f][0-9a-f]")))
            AddHotKeyOption(name);
    }
    FreePoolAndClear(&name);
}

// The key service on the console-in handle; the look-up's error when it is not there.
EFI_STATUS FindPostKeyService(EXTENDED_KEY_INPUT_PROTOCOL** outService) {
    *outService = nullptr;
    if (!gST || !gST->ConsoleInHandle)
        return EFI_NOT_FOUND;
    VOID* found = nullptr;
    RETURN_IF_ERROR(gBS->HandleProtocol(gST->ConsoleInHandle, &kExtendedKeyInputProtocolGuid, &found));
    auto* service = static_cast<EXTENDED_KEY_INPUT_PROTOCOL*>(found);
    if (!service || !service->ReadKey)
        return EFI_NOT_FOUND;
    *outService = service;
    return EFI_SUCCESS;
}

}  // namespace

VOID EFIAPI PostKeyPollTimerCallback(EFI_EVENT event, VOID* context) {
    // The poll reads every key and keeps only hot keys: while a box or a prompt of ours waits
    // for keys, the tick leaves them to it. The next tick after the box polls again.
    if (ConsoleKeysClaimed())
        return;
    RunHookWithArgs(HOOK_POST_KEY_POLL, PollPostHotKeysHook, UINTN(event), UINTN(context));
}

BOOLEAN PostHotKeyServicePresent() {
    EXTENDED_KEY_INPUT_PROTOCOL* service = nullptr;
    return !IsError(FindPostKeyService(&service));
}

EFI_STATUS PollPostHotKeysHook(UINTN, UINTN) {
    EXTENDED_KEY_INPUT_PROTOCOL* service = nullptr;
    RETURN_IF_ERROR(FindPostKeyService(&service));
    for (;;) {
        // A decision already made is not changed by later keys.
        if (!gST->ConIn || gEnterSetupRequest || gBootFlow)
            return EFI_SUCCESS;
        GUI_KEY_DATA key;
        RETURN_IF_ERROR(ReadKeyRecord(service, &key));
        // One poll acts on the first key of a burst only: the rest are dropped.
        GUI_KEY_DATA dropped;
        while (!IsError(ReadKeyRecord(service, &dropped)))
            ;
        ClassifyKey(key);
    }
}

BOOLEAN RunHotKeyHandlers(const GUI_KEY_DATA* key) {
    if (!key)
        return FALSE;
    for (const HOT_KEY_HANDLER* handler = gHotKeyHandlers; *handler; handler++) {
        BOOT_FLOW_CALLBACK callback = nullptr;
        if (!(*handler)(key->UnicodeChar, key->ScanCode, key->KeyShiftState, &callback) || !callback)
            continue;
        if (SetBootFlowCallback(kBootFlowClaimedKey, callback))
            return TRUE;
    }
    return FALSE;
}

VOID LoadHotKeyOptions() {
    ClearHotKeyOptions();
    UINT32 attributes = 0;
    VOID* data = nullptr;
    UINTN size = 0;
    UINT32 support = 0;
    const EFI_STATUS read = LoadNvramVariable(u"BootOptionSupport", &kGlobalVariableGuid, &attributes, &data, &size);
    if (read == EFI_NOT_FOUND)
        attributes = kDefaultSupportAttributes;
    else if (!IsError(read) && size >= sizeof(support))
        support = ReadLittleEndian32(data);
    FreePoolAndClear(&data);
    // Hot keys, of as many key strokes as the table serves (bits 8-9: the key count).
    support = (support & ~kSupportedKeyCountMask) | kHotKeysSupported | UINT32(kHotKeyKeysServed << 8);
    // A value that could not be read is not overwritten.
    if (read == EFI_NOT_FOUND || !IsError(read))
        // What the boot manager supports, for the OS; the keys work without it.
        (void)SetVariableIfDifferent(u"BootOptionSupport", &kGlobalVariableGuid, attributes, sizeof(support), &support);

    VOID* collation = nullptr;
    if (!IsError(LocateUnicodeCollation(&collation)) && collation)
        AddEveryKeyOption(static_cast<EFI_UNICODE_COLLATION_PROTOCOL*>(collation));
    ShrinkHotKeyOptions();
}

EFI_STATUS HandleOsIndicationsBootToUi() {
    UINT64 supported = kBootToFirmwareUi;
    RETURN_IF_ERROR(gRT->SetVariable(const_cast<CHAR16*>(u"OsIndicationsSupported"), &kGlobalVariableGuid,
                                     kDefaultSupportAttributes, sizeof(supported), &supported));
    UINT8 indications[8] = {};
    UINTN size = sizeof(indications);
    UINT32 attributes = 0;
    EFI_STATUS status = gRT->GetVariable(const_cast<CHAR16*>(u"OsIndications"), &kGlobalVariableGuid, &attributes,
                                         &size, indications);
    if (status == EFI_NOT_FOUND) {
        UINT64 none = 0;
        return gRT->SetVariable(const_cast<CHAR16*>(u"OsIndications"), &kGlobalVariableGuid, kOsIndicationsAttributes,
                                sizeof(none), &none);
    }
    // The operating system writes it: anything but up to eight readable bytes is no request.
    if (IsError(status) || size == 0)
        return status;
    if (!(indications[0] & kBootToFirmwareUi))
        return EFI_SUCCESS;
    RETURN_IF_ERROR(WriteBootFlow(kBootFlowFirmwareUi));
    indications[0] = UINT8(indications[0] & ~kBootToFirmwareUi);
    return gRT->SetVariable(const_cast<CHAR16*>(u"OsIndications"), &kGlobalVariableGuid, attributes, size,
                            indications);
}

EFI_STATUS CancelPostTimerHook() {
    if (gPendingPostTimer) {
        (void)gBS->SetTimer(gPendingPostTimer, TimerCancel, 0);
        CloseEventAndClear(&gPendingPostTimer);
    }
    return EFI_SUCCESS;
}

VOID ResetPostHotKeys() {
    gHotKeyBootOption = ~UINT64(0);
    gBootMenuMessageShown = 0;
    gPendingPostTimer = nullptr;
}
