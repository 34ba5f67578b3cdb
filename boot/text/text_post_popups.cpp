// The message boxes, the progress box, the info box and the key reader of the POST popups.
#include "boot/text/text_post_popups.h"

#include "boot/road/key_matching.h"
#include "boot/language_table.h"
#include "boot/text/text_screen.h"
#include "core/console_key_claims.h"
#include "core/form_set_intake.h"
#include "core/hii_access.h"
#include "platform/lib/events.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "system/extended_key_input.h"

namespace {

constexpr UINT64 kOwnPackageList = UINT64(-1);
constexpr UINT64 kKeyWait = 500000;     // 50 ms in 100 ns units
constexpr UINTN kKeyPollStall = 1000;   // microseconds between two looks at the keyboard
constexpr UINTN kMaxProgressBoxes = 8;  // boxes open at once; a sanity limit
constexpr UINT64 kMaxTimeoutSeconds = 0xFFFFFFFFull;

// Their title and text ids stay from call to call, so each call overwrites the same strings.
MESSAGE_BOX_TEXT gFullBoxText = {0, 0, 0, kOwnPackageList, 0, {}};
MESSAGE_BOX_TEXT gSimpleBoxText = {0, 0, 0, kOwnPackageList, 0, {}};
MESSAGE_BOX_TEXT gInfoBoxText = {0, 0, 0, kOwnPackageList, 0, {}};
const MESSAGE_BOX_TEXT kProgressBoxText = {0, kProgressTitleId, 0, kOwnPackageList, kProgressTextId, {}};

EFI_EVENT gInfoBoxTimer = nullptr;
// The progress boxes handed out: a handle from a caller is used only when it is one of these.
UI_MESSAGE_BOX* gProgressBoxes[kMaxProgressBoxes] = {};

bool IsPartialKey(const GUI_KEY_DATA& key) {
    return (key.KeyToggleState & kKeyToggleStateExposed) && key.ScanCode == 0 && key.UnicodeChar == 0;
}

// Stores the title and the text under the record's ids (new strings the first time).
EFI_STATUS StoreMessageStrings(MESSAGE_BOX_TEXT* record, const CHAR16* title, const CHAR16* text) {
    // A popup called before the POST road listed the languages lists them itself.
    if (!gLanguageTable || gLanguageCount == 0)
        BuildLanguageList();
    UINT16 titleId = SetStringInAllLanguages(gHiiHandle, record->TitleId, title);
    if (titleId == 0)
        return EFI_OUT_OF_RESOURCES;
    record->TitleId = titleId;
    UINT16 textId = SetStringInAllLanguages(gHiiHandle, record->TextId, text);
    if (textId == 0)
        return EFI_OUT_OF_RESOURCES;
    record->TextId = textId;
    return EFI_SUCCESS;
}

// Creates gActionSource when there is none; *outCreated tells the caller to destroy it.
EFI_STATUS EnsureActionSource(bool* outCreated) {
    *outCreated = false;
    if (gActionSource)
        return EFI_SUCCESS;
    VOID* source = nullptr;
    EFI_STATUS status = gUiActionSourceMethods.Create(&source);
    if (IsError(status))
        return status;
    gActionSource = static_cast<UI_ACTION_SOURCE*>(source);
    *outCreated = true;
    return EFI_SUCCESS;
}

VOID DropActionSource(bool created) {
    if (!created || !gActionSource)
        return;
    (void)gActionSource->Methods->Destroy(gActionSource, TRUE);  // closes its timer; cannot fail
    gActionSource = nullptr;
}

EFI_STATUS CreateMessageBox(UI_MESSAGE_BOX** outBox) {
    VOID* created = nullptr;
    EFI_STATUS status = gUiMessageBoxMethods.Base.Create(&created);
    *outBox = static_cast<UI_MESSAGE_BOX*>(created);
    return status;
}

VOID DestroyBox(UI_MESSAGE_BOX* box) {
    if (box)
        (void)UiDestroy(&box->Popup.Base.Object, TRUE);  // a message box's Destroy cannot fail
}

bool KeyMatches(const POST_MSGBOX_KEY& hotKey, const GUI_KEY_DATA& key) {
    return hotKey.ScanCode == key.ScanCode && hotKey.UnicodeChar == key.UnicodeChar &&
           MatchKeyShiftState(key.KeyShiftState, hotKey.ShiftState);
}

VOID CopyKey(const GUI_KEY_DATA& key, POST_MSGBOX_KEY* outKey) {
    if (!outKey)
        return;
    outKey->ScanCode = key.ScanCode;
    outKey->UnicodeChar = key.UnicodeChar;
    outKey->ShiftState = key.KeyShiftState;
}

UINTN FindProgressBox(const VOID* handle) {
    for (UINTN i = 0; handle && i < kMaxProgressBoxes; i++)
        if (gProgressBoxes[i] == handle)
            return i;
    return kMaxProgressBoxes;
}

}  // namespace

UI_MESSAGE_BOX* gInfoBox = nullptr;

EFI_STATUS ReadKeyWithTimeout(GUI_KEY_DATA* key, UINTN) {
    if (!key || !gST || !gST->ConsoleInHandle)
        return EFI_NOT_READY;
    VOID* found = nullptr;
    EFI_STATUS status = gBS->HandleProtocol(gST->ConsoleInHandle, &kExtendedKeyInputProtocolGuid, &found);
    if (IsError(status))
        return status;
    if (!found)
        return EFI_NOT_FOUND;
    auto* input = static_cast<EXTENDED_KEY_INPUT_PROTOCOL*>(found);
    // Polled, never waited on: the callers run at TPL_CALLBACK as well (the POST prompts
    // inside protocol notifications), where WaitForEvent is not allowed.
    EFI_EVENT timer = nullptr;
    status = CreateTimerEvent(&timer, nullptr, nullptr, TimerRelative, kKeyWait, TPL_CALLBACK);
    if (IsError(status))
        return status;
    status = EFI_NOT_READY;
    for (;;) {
        GUI_KEY_DATA read = {};
        EFI_STATUS readStatus = input->ReadKey(input, &read);
        if (!IsError(readStatus) && !IsPartialKey(read)) {
            *key = read;
            status = readStatus;
            break;
        }
        // A failing service (not just an empty queue) will deliver no key: the caller ends.
        if (IsError(readStatus) && readStatus != EFI_NOT_READY) {
            status = readStatus;
            break;
        }
        if (gBS->CheckEvent(timer) == EFI_SUCCESS)
            break;
        (void)gBS->Stall(kKeyPollStall);  // only paces the loop
    }
    CloseEventAndClear(&timer);
    if (IsError(status))
        return status;
    // Keys queued behind the first are dropped: a held key does not run ahead of the screen.
    for (;;) {
        GUI_KEY_DATA discard = {};
        if (IsError(input->ReadKey(input, &discard)) || IsPartialKey(discard))
            break;
    }
    return status;
}

EFI_STATUS ShowPostMessageBox(CHAR16* title, CHAR16* message, CHAR16* footer, UINT32 messageType, UINT8 buttonSet,
                              UINT16* customButtonIds, UINT16 customButtonCount, POST_MSGBOX_KEY* hotKeys,
                              UINT16 hotKeyCount, UINT8* outButton, POST_MSGBOX_KEY* outKey) {
    if (!gST || !gST->ConIn)
        return EFI_NOT_READY;
    const bool custom = (buttonSet & 0x0F) == kButtonsCustom;
    if (!title || !message || (custom && (!customButtonIds || customButtonCount == 0)) ||
        (customButtonCount != 0 && !customButtonIds) || (hotKeyCount != 0 && !hotKeys))
        return EFI_INVALID_PARAMETER;
    if (custom && customButtonCount > kMaxCustomButtons)
        return EFI_UNSUPPORTED;
    // The custom labels are the system's own strings: each id must name one.
    for (UINT16 i = 0; custom && i < customButtonCount; i++) {
        if (!GetUiString(kOwnPackageList, customButtonIds[i]))
            return EFI_INVALID_PARAMETER;
    }
    EFI_STATUS status = StoreMessageStrings(&gFullBoxText, title, message);
    if (IsError(status))
        return status;
    bool sourceCreated = false;
    status = EnsureActionSource(&sourceCreated);
    if (IsError(status))
        return status;
    UI_MESSAGE_BOX* box = nullptr;
    status = CreateMessageBox(&box);
    if (IsError(status)) {
        DropActionSource(sourceCreated);
        return status;
    }
    box->MessageType = messageType & ~kMessageTypeClearScreen;
    if (footer)
        box->Footer = DuplicateWideString(footer);
    if (custom) {
        box->ButtonIds =
            static_cast<UINT16*>(AllocateCopyBuffer(UINTN(customButtonCount) * sizeof(UINT16), customButtonIds));
        box->ButtonCount = customButtonCount;
    }
    if ((footer && !box->Footer) || (custom && !box->ButtonIds)) {
        DestroyBox(box);
        DropActionSource(sourceCreated);
        return EFI_OUT_OF_RESOURCES;
    }
    UI_OBJECT* object = &box->Popup.Base.Object;
    SETUP_CONTROL record = MakePopupRecord(kOwnPackageList, &gFullBoxText);
    status = object->Methods->Initialize(object, &record);
    UINT8 result = kMessageBoxNoResult;
    if (!IsError(status)) {
        (void)gUiMessageBoxMethods.SetButtons(object, buttonSet);  // only stores the set
        static MESSAGE_BOX_RESULT_DATA data;
        data = {3, 16, 0};
        (void)object->Methods->SetCallback(object, &result, CopyMessageBoxResult, &data);  // always succeeds
        if (messageType & kMessageTypeClearScreen && gTextUiScreen.ClearTextScreen)
            gTextUiScreen.ClearTextScreen();
        UI_ACTION_SOURCE* source = gActionSource;
        bool ended = false;
        while (result == kMessageBoxNoResult && !ended) {
            if (source->Kind != kUiActionKindNone)
                (void)source->Methods->ClearAction(source);
            (void)object->Methods->Draw(object);  // a box that cannot draw its text still takes keys
            if (source->Methods->GetAction(source) == EFI_UNSUPPORTED) {
                if (ActionSourceHasNoKeys(source)) {
                    status = EFI_NOT_READY;  // nothing can end the box
                    break;
                }
                continue;
            }
            // The box clears an Esc it took: keep the key for the hot keys.
            const bool isKey = source->Kind == kUiActionKindKey;
            const GUI_KEY_DATA key = source->Data.Key;
            (void)object->Methods->HandleAction(object, source);  // the callback reports the button
            FlushTextScreen();
            if (!isKey)
                continue;
            if (hotKeyCount != 0) {
                for (UINT16 i = 0; i < hotKeyCount && !ended; i++)
                    if (KeyMatches(hotKeys[i], key)) {
                        ended = true;
                        CopyKey(key, outKey);
                    }
            } else if (buttonSet == 0) {
                // A box without buttons ends on any key; it reports no button, not even for Esc.
                ended = true;
                result = kMessageBoxNoResult;
            }
        }
        if (result != kMessageBoxNoResult && outButton)
            *outButton = result;
    }
    DestroyBox(box);
    DropActionSource(sourceCreated);
    return status;
}

EFI_STATUS ShowSimpleMessageBox(CHAR16* title, CHAR16* message, UINT8 buttonSet, UINT8* outButton) {
    if (!title || !message)
        return EFI_INVALID_PARAMETER;
    EFI_STATUS status = StoreMessageStrings(&gSimpleBoxText, title, message);
    if (IsError(status))
        return status;
    bool sourceCreated = false;
    status = EnsureActionSource(&sourceCreated);
    if (IsError(status))
        return status;
    UINT8 button = ShowTextMessagePopup(&gSimpleBoxText, buttonSet);
    const bool noKeys = ActionSourceHasNoKeys(gActionSource);
    DropActionSource(sourceCreated);
    if (outButton)
        *outButton = button;
    if (button == kMessageBoxNoResult && noKeys)
        return EFI_NOT_READY;
    // No result means the box could not be made (a shown box always ends with a button).
    return button == kMessageBoxNoResult ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS ShowPostProgressBox(UINT8 request, CHAR16* title, CHAR16* message, CHAR16* footer, UINTN percent,
                               VOID** boxHandle, POST_MSGBOX_KEY* outKey) {
    if (request == kProgressCreate) {
        if (!boxHandle || !title || !message)
            return EFI_INVALID_PARAMETER;
        UINTN slot = 0;
        for (; slot < kMaxProgressBoxes && gProgressBoxes[slot]; slot++) {
        }
        if (slot == kMaxProgressBoxes)
            return EFI_OUT_OF_RESOURCES;
        UI_MESSAGE_BOX* box = nullptr;
        if (IsError(CreateMessageBox(&box)))
            return EFI_UNSUPPORTED;
        if (!gLanguageTable || gLanguageCount == 0)
            BuildLanguageList();
        if (SetStringInAllLanguages(gHiiHandle, kProgressTitleId, title) == 0 ||
            SetStringInAllLanguages(gHiiHandle, kProgressTextId, message) == 0) {
            DestroyBox(box);
            return EFI_OUT_OF_RESOURCES;
        }
        box->MessageType = 0;
        // The footer is the box's own copy: the caller's string may be gone by the next update.
        if (footer && !(box->Footer = DuplicateWideString(footer))) {
            DestroyBox(box);
            return EFI_OUT_OF_RESOURCES;
        }
        UI_OBJECT* object = &box->Popup.Base.Object;
        SETUP_CONTROL record = MakePopupRecord(kOwnPackageList, &kProgressBoxText);
        EFI_STATUS status = object->Methods->Initialize(object, &record);
        if (IsError(status)) {
            DestroyBox(box);
            return status;
        }
        gProgressBoxes[slot] = box;
        // Keys typed between two updates are the box's (an update reads one): they stay
        // queued for it, not for the POST key poll, until the box is closed.
        ClaimConsoleKeys();
        *boxHandle = box;
        box->Progress = 0;
        (void)gUiMessageBoxMethods.SetButtons(object, kButtonsProgress);  // only stores the set
        (void)object->Methods->Draw(object);  // a box that cannot draw its text still shows its bar
        FlushTextScreen();
        return EFI_SUCCESS;
    }
    if (request == kProgressUpdate) {
        if (!boxHandle || !*boxHandle)
            return EFI_UNSUPPORTED;
        if (FindProgressBox(*boxHandle) == kMaxProgressBoxes)
            return EFI_INVALID_PARAMETER;
        auto* box = static_cast<UI_MESSAGE_BOX*>(*boxHandle);
        UI_OBJECT* object = &box->Popup.Base.Object;
        box->Progress = percent;
        // The text block shows string 119: an update rewrites that one string, so updates
        // never add strings to the package list.
        if (message && SetStringInAllLanguages(gHiiHandle, kProgressTextId, message) == 0)
            return EFI_OUT_OF_RESOURCES;
        (void)object->Methods->Draw(object);  // a box that cannot draw its text still shows its bar
        FlushTextScreen();
        VOID* created = nullptr;
        if (!IsError(gUiActionSourceMethods.Create(&created))) {
            auto* source = static_cast<UI_ACTION_SOURCE*>(created);
            if (source->Methods->GetAction(source) == EFI_SUCCESS && source->Kind == kUiActionKindKey)
                CopyKey(source->Data.Key, outKey);
            (void)source->Methods->Destroy(source, TRUE);  // closes its timer; cannot fail
        }
        return EFI_SUCCESS;
    }
    if (request == kProgressClose) {
        if (!boxHandle || !*boxHandle)
            return EFI_UNSUPPORTED;
        UINTN slot = FindProgressBox(*boxHandle);
        if (slot == kMaxProgressBoxes)
            return EFI_INVALID_PARAMETER;
        DestroyBox(gProgressBoxes[slot]);
        gProgressBoxes[slot] = nullptr;
        ReleaseConsoleKeys();
        // A closed box is forgotten: an update through the old handle is refused.
        *boxHandle = nullptr;
        return EFI_SUCCESS;
    }
    return EFI_SUCCESS;
}

EFI_STATUS ShowPostInfoBox(CHAR16* title, CHAR16* text, UINTN timeoutSeconds, EFI_EVENT* outEvent) {
    if (outEvent)
        *outEvent = nullptr;
    if (!title || !text)
        return EFI_INVALID_PARAMETER;
    EFI_STATUS status = StoreMessageStrings(&gInfoBoxText, title, text);
    if (IsError(status))
        return status;
    // A box shown again loses its earlier timer, which would otherwise close the new one.
    CloseEventAndClear(&gInfoBoxTimer);
    DestroyBox(gInfoBox);
    gInfoBox = nullptr;
    status = CreateMessageBox(&gInfoBox);
    if (IsError(status))
        return status;
    UI_OBJECT* object = &gInfoBox->Popup.Base.Object;
    SETUP_CONTROL record = MakePopupRecord(kOwnPackageList, &gInfoBoxText);
    status = object->Methods->Initialize(object, &record);
    if (IsError(status)) {
        DestroyBox(gInfoBox);
        gInfoBox = nullptr;
        return status;
    }
    (void)gUiMessageBoxMethods.SetButtons(object, kButtonsNone);  // only stores the set
    (void)object->Methods->Draw(object);  // a box that cannot draw its text still shows its frame
    if (timeoutSeconds == 0)
        return EFI_SUCCESS;
    UINT64 seconds = timeoutSeconds > kMaxTimeoutSeconds ? kMaxTimeoutSeconds : timeoutSeconds;
    status = CreateTimerEvent(&gInfoBoxTimer, CloseInfoBoxTimer, nullptr, TimerRelative, seconds * 10000000ull,
                              TPL_CALLBACK);
    if (IsError(status))
        return status;
    if (outEvent)
        *outEvent = gInfoBoxTimer;
    return EFI_SUCCESS;
}

VOID EFIAPI CloseInfoBoxTimer(EFI_EVENT event, VOID*) {
    // A box already replaced or closed has nothing left to remove.
    if (gInfoBox) {
        DestroyBox(gInfoBox);
        gInfoBox = nullptr;
    }
    if (event && event == gInfoBoxTimer)
        CloseEventAndClear(&gInfoBoxTimer);
}

VOID ResetTextPostPopups() {
    CloseEventAndClear(&gInfoBoxTimer);
    DestroyBox(gInfoBox);
    gInfoBox = nullptr;
    for (UI_MESSAGE_BOX*& box : gProgressBoxes) {
        if (box)
            ReleaseConsoleKeys();
        DestroyBox(box);
        box = nullptr;
    }
    if (gActionSource) {
        (void)gActionSource->Methods->Destroy(gActionSource, TRUE);  // cannot fail
        gActionSource = nullptr;
    }
    gFullBoxText.TitleId = gFullBoxText.TextId = 0;
    gSimpleBoxText.TitleId = gSimpleBoxText.TextId = 0;
    gInfoBoxText.TitleId = gInfoBoxText.TextId = 0;
}
