#include "boot/passwords/system_password.h"

#include "boot/road/post_hot_keys.h"
#include "boot/road/post_key_status.h"
#include "boot/road/post_manager.h"
#include "boot/post_screen/post_screen.h"
#include "boot/launch/status_code.h"
#include "boot/text/text_screen.h"
#include "core/console_key_claims.h"
#include "core/hii_access.h"
#include "core/hooks.h"
#include "core/ifr_question.h"
#include "core/password_encode.h"
#include "core/password_record.h"
#include "core/variable_cache.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/events.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/variables.h"
#include "strings/string_ids.h"
#include "system/extended_key_input.h"
#include "system/platform_setup_settings.h"

namespace {


constexpr UINT64 kPasswordTries = 3;
constexpr UINT8 kBoxAttribute = 0x1F;    // white on blue
constexpr UINT8 kFieldAttribute = 0x71;  // blue on light grey
constexpr UINT16 kScanEscape = 0x17;
constexpr CHAR16 kCharacterEnter = 13;
constexpr CHAR16 kCharacterBackspace = 8;
constexpr UINTN kKeyPollStall = 10000;  // 10 ms between reads when the TPL forbids a wait

// The override's prompt mode: 0 at boot, 1 at setup entry.
constexpr UINTN kOverrideBootPrompt = 0;
constexpr UINTN kOverrideSetupPrompt = 1;

VOID Wipe(VOID* buffer, UINTN length) {
    volatile UINT8* bytes = static_cast<volatile UINT8*>(buffer);
    for (UINTN i = 0; i < length; i++)
        bytes[i] = 0;
}

template <typename T>
VOID WipeAndFree(T** buffer, UINTN size) {
    if (*buffer)
        Wipe(*buffer, size);
    FreePoolAndClear(buffer);
}

POST_SCREEN_OVERRIDE_PROTOCOL* ConnectedOverride() {
    return IsError(ConnectPostScreenOverride()) ? nullptr : gPostScreenOverride;
}

EFI_TPL CurrentTpl() {
    const EFI_TPL tpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
    gBS->RestoreTPL(tpl);
    return tpl;
}

// The prompt runs from the road at TPL_APPLICATION and from the console notification at
// TPL_CALLBACK, where WaitForEvent is refused: there it polls.
VOID WaitForInput(EFI_EVENT event) {
    if (event && CurrentTpl() == TPL_APPLICATION) {
        UINTN index = 0;
        if (!IsError(gBS->WaitForEvent(1, &event, &index)))
            return;
    }
    (void)gBS->Stall(kKeyPollStall);
}

EXTENDED_KEY_INPUT_PROTOCOL* KeyService() {
    VOID* found = nullptr;
    if (!gST || !gST->ConsoleInHandle ||
        IsError(gBS->HandleProtocol(gST->ConsoleInHandle, &kExtendedKeyInputProtocolGuid, &found)))
        return nullptr;
    return static_cast<EXTENDED_KEY_INPUT_PROTOCOL*>(found);
}

EFI_EVENT KeyEvent(EXTENDED_KEY_INPUT_PROTOCOL* service) {
    if (service && service->WaitForKey)
        return service->WaitForKey;
    return gST && gST->ConIn ? gST->ConIn->WaitForKey : nullptr;
}

// One whole key: the extended service when the console-in handle has it, else ConIn. A
// partial key (state exposed, neither scan code nor character) counts as none.
bool ReadOneKey(EXTENDED_KEY_INPUT_PROTOCOL* service, GUI_KEY_DATA* key) {
    ZeroBytes(key, sizeof(*key));
    if (service) {
        if (IsError(service->ReadKey(service, key)))
            return false;
        return !((key->KeyToggleState & kKeyToggleStateExposed) && key->ScanCode == 0 && key->UnicodeChar == 0);
    }
    if (!gST || !gST->ConIn)
        return false;
    EFI_INPUT_KEY input = {};
    if (IsError(gST->ConIn->ReadKeyStroke(gST->ConIn, &input)))
        return false;
    key->ScanCode = input.ScanCode;
    key->UnicodeChar = input.UnicodeChar;
    return true;
}

VOID ResetConsoleInput() {
    if (gST && gST->ConIn)
        (void)gST->ConIn->Reset(gST->ConIn, FALSE);
}

// Waits on the console's key event for Enter (character 13).
VOID WaitForEnter() {
    if (!gST || !gST->ConIn)
        return;
    for (;;) {
        EFI_INPUT_KEY key = {};
        if (!IsError(gST->ConIn->ReadKeyStroke(gST->ConIn, &key)) && key.UnicodeChar == kCharacterEnter)
            return;
        WaitForInput(gST->ConIn->WaitForKey);
    }
}

// After the last failed try: the machine waits on the console's key event and reads keys
// for ever; only a reset ends it.
VOID HaltAfterFailedPassword() {
    // Never released: the poll's Tab would switch screens and clear "Invalid Password".
    const ConsoleKeyClaim claim;
    for (;;) {
        EFI_INPUT_KEY key = {};
        if (gST && gST->ConIn) {
            (void)gST->ConIn->ReadKeyStroke(gST->ConIn, &key);
            WaitForInput(gST->ConIn->WaitForKey);
        } else {
            WaitForInput(nullptr);
        }
    }
}

VOID FlushRows(UINTN first, UINTN last) {
    MarkTextRowsDirty(first, last);
    FlushTextScreen();
}

VOID PlaceCursor(UINTN column, UINTN row) {
    if (!gST || !gST->ConOut)
        return;
    (void)gST->ConOut->SetCursorPosition(gST->ConOut, column, row);
    (void)gST->ConOut->EnableCursor(gST->ConOut, TRUE);
}

// The field: one '*' per character, then blanks up to `maximum`, keeping the attributes.
VOID DrawField(UINTN length, UINTN maximum, UINTN column, UINTN row) {
    if (!gActiveTextScreen || row >= gTextScreenRows)
        return;
    for (UINTN i = 0; i < maximum && column + i < gTextScreenColumns; i++)
        gActiveTextScreen->Characters[row * gTextScreenColumns + column + i] = i < length ? u'*' : u' ';
    FlushRows(row, row);
    const UINTN at = length < maximum ? length : (maximum ? maximum - 1 : 0);
    PlaceCursor(column + at, row);
}

// Which slot `text` opens, among the installed ones: 2 administrator, 1 user, 0 none. Each
// check compares one-way keys; a slot that earlier firmware left in an old form is sealed
// one-way by the check that matches it.
UINT32 MatchInstalledSlot(const CHAR16* text, UINT8 presence) {
    BOOLEAN matched = FALSE;
    if ((presence & kAdministratorPasswordInstalled) &&
        !IsError(CheckStoredPassword(kPasswordSlotAdministrator, text, &matched)) && matched)
        return kAccessLevelAdministrator;
    matched = FALSE;
    if ((presence & kUserPasswordInstalled) && !IsError(CheckStoredPassword(kPasswordSlotUser, text, &matched)) &&
        matched)
        return kAccessLevelUser;
    return kAccessLevelNone;
}

// The level a matched password gives. Without an administrator password there is nothing
// above the user to keep out, so the user password gives full access (setup included);
// otherwise the slot that matched decides.
UINT32 GrantedLevel(UINT32 matched, UINT8 presence) {
    if (matched == kAccessLevelNone)
        return kAccessLevelNone;
    return (presence & kAdministratorPasswordInstalled) ? matched : kAccessLevelAdministrator;
}

// The level another driver's prompt reports, as far as the installed passwords allow it: a
// value that is no level is a failure.
UINT32 CheckedOverrideLevel(UINT32 level, UINT8 presence) {
    if (level > kAccessLevelAdministrator)
        return kAccessLevelNone;
    return GrantedLevel(level, presence);
}

// The whole prompt, from the override when it is connected (whose level is then recorded
// like ours) or from the text prompt.
UINT32 RunPrompt(UINTN overrideMode, UINT8 presence) {
    UINT64 tries = kPasswordTries;
    if (POST_SCREEN_OVERRIDE_PROTOCOL* override = ConnectedOverride()) {
        const ConsoleKeyClaim claim;  // the override reads the password's keys
        UINTN overrideTries = UINTN(tries);
        const UINT32 level = CheckedOverrideLevel(override->PasswordPrompt(overrideMode, &overrideTries, 0), presence);
        (void)SetAccessLevel(level);  // gAccessLevel holds it; a refused variable write is logged
        return level;
    }
    return PromptPassword(0, &tries);
}

}  // namespace

UINT8* ReadPasswordVariable(UINTN* outSize) {
    if (!outSize)
        return nullptr;
    *outSize = 0;
    UINTN size = 0;
    UINT8* record = nullptr;
    if (GetVariableCount() > kVariableIndexPassword) {
        record = CopyCachedVariable(kVariableIndexPassword, &size);
        if (record && size == kPasswordVariableSize) {
            *outSize = size;
            return record;
        }
        WipeAndFree(&record, size);
    }
    size = 0;
    const EFI_STATUS status = LoadVariableByIndex(kVariableIndexPassword, &record, &size);
    if (IsError(status) && status != EFI_NOT_FOUND) {
        // There, but not to be read (or not to be trusted): not "no password". One byte
        // reads as a record of the wrong size, which never opens setup.
        WipeAndFree(&record, size);
        record = static_cast<UINT8*>(AllocateZeroedBuffer(1));
        size = 1;
    }
    *outSize = record ? size : 0;
    return record;
}

namespace {

// The slots that hold a password; `outMalformed` tells a record that is there but not 81
// bytes from one that is missing (a first boot).
UINT8 ReadPresence(bool* outMalformed) {
    UINTN size = 0;
    UINT8* record = ReadPasswordVariable(&size);
    UINT8 presence = 0;
    if (outMalformed)
        *outMalformed = record && size != kPasswordVariableSize;
    if (record && size == kPasswordVariableSize) {
        for (UINTN i = 0; i < kPasswordSlotSize; i++) {
            if (record[i])
                presence |= kUserPasswordInstalled;
            if (record[kPasswordSlotSize + i])
                presence |= kAdministratorPasswordInstalled;
        }
    }
    WipeAndFree(&record, size);
    return presence;
}

}  // namespace

UINT8 GetInstalledPasswords() { return ReadPresence(nullptr); }

CHAR16* EncodePasswordCopy(const CHAR16* text, UINTN byteSize) {
    if (!text)
        return nullptr;
    if (text[0] == 0)
        return const_cast<CHAR16*>(text);
    auto* copy = static_cast<CHAR16*>(AllocateZeroedBuffer(byteSize));
    if (!copy)
        return nullptr;
    // Only the text up to its terminator is read, however large the buffer is.
    for (UINTN i = 0; i < byteSize / sizeof(CHAR16) && text[i]; i++)
        copy[i] = text[i];
    if (IsError(EncodePasswordText(copy, byteSize))) {
        WipeAndFree(&copy, byteSize);
        return nullptr;
    }
    return copy;
}

BOOLEAN IsStringQuestionNonEmpty(const SETUP_CONTROL* control) {
    if (!control || !control->Opcode)
        return FALSE;
    const VOID* opcode = reinterpret_cast<const VOID*>(UINTN(control->Opcode));
    if (GetQuestionMaximum(opcode) == 0)
        return FALSE;
    CHAR16 first = 0;
    if (IsError(ReadCachedValue(control->VariableIndex, GetQuestionStorageOffset(opcode), sizeof(first), &first,
                                /*fromDefaults=*/FALSE)))
        return FALSE;
    return first != 0;
}

EFI_STATUS SetAccessLevel(UINT32 level) {
    if (level > kAccessLevelAdministrator)
        return EFI_INVALID_PARAMETER;
    gAccessLevel = level;
    if (level == kAccessLevelNone)
        return EFI_SUCCESS;
    // Stored values: 1 the user, 0 the administrator.
    UINT8 value = level == kAccessLevelUser ? 1 : 0;
    const EFI_STATUS status = gRT->SetVariable(const_cast<CHAR16*>(u"SystemAccess"), &kSystemAccessVariableGuid,
                                               EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(value), &value);
    if (IsError(status))
        return LogError(status, u"password: the access level for other drivers");
    return status;
}

EFI_STATUS DrawPasswordPromptBox(UINT16 labelId, UINTN fieldWidth, UINTN* outColumn, UINTN* outRow) {
    if (!outColumn || !outRow)
        return EFI_INVALID_PARAMETER;
    if (POST_SCREEN_OVERRIDE_PROTOCOL* override = ConnectedOverride())
        return override->PasswordPromptBox(labelId, fieldWidth, outColumn, outRow);
    if (gConsoleControl)
        (void)gConsoleControl->SetMode(gConsoleControl, EfiConsoleControlScreenText);
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = gST ? gST->ConOut : nullptr;
    UINTN columns = 0, rows = 0;
    if (!out || !out->Mode || IsError(out->QueryMode(out, UINTN(out->Mode->Mode), &columns, &rows))) {
        gTextScreenColumns = 80;
        gTextScreenRows = 24;
    } else if (columns != gTextScreenColumns || rows != gTextScreenRows) {
        (void)SetTextModeForScreenSize();
    }
    ClearGraphicsScreen();
    FlushTextScreen();

    columns = UINTN(gTextScreenColumns);
    rows = UINTN(gTextScreenRows);
    const PoolPtr<CHAR16> label = GetHiiString(gHiiHandle, labelId);
    const UINTN labelWidth = label ? GetTextCellWidth(label.Get()) : 0;
    UINTN width = fieldWidth + 4;
    if (labelWidth > width)
        width = labelWidth + 6;
    UINTN lines = 1;
    if (columns > 2 && width >= columns - 2) {
        lines = (width + columns - 3) / (columns - 2);
        width = columns - 2;
    }
    const UINTN top = rows > 5 ? (rows - 5) / 2 : 0;
    const UINTN left = columns > width + 2 ? (columns - width - 2) / 2 : 0;
    const UINTN height = lines + 4;
    FillTextRect(left, top, width, height, kBoxAttribute);
    DrawBoxFrame(left, top, width, height);
    if (label)
        DrawTextLines(left + 2, top, width > 4 ? width - 4 : width, lines, label.Get(), kBoxAttribute);
    *outColumn = columns > width ? (columns - width) / 2 + 1 : 1;
    *outRow = top + lines + 1;
    FlushRows(top, top + height);
    return EFI_SUCCESS;
}

EFI_STATUS ReadPasswordField(CHAR16* buffer, UINTN maximum, UINTN column, UINTN row) {
    if (!buffer)
        return EFI_INVALID_PARAMETER;
    if (POST_SCREEN_OVERRIDE_PROTOCOL* override = ConnectedOverride())
        return override->ReadPasswordField(buffer, maximum, column, row, 0);
    Wipe(buffer, (maximum + 1) * sizeof(CHAR16));
    FillTextRect(column, row, maximum, 1, kFieldAttribute);
    FlushRows(row, row);
    PlaceCursor(column, row);

    EXTENDED_KEY_INPUT_PROTOCOL* service = KeyService();
    const EFI_EVENT event = KeyEvent(service);
    if (!service && (!gST || !gST->ConIn))
        return EFI_NOT_READY;  // no keyboard at all: nothing can be typed
    UINTN length = 0;
    GUI_KEY_DATA key;
    EFI_STATUS result = EFI_NOT_READY;
    for (;;) {
        if (!ReadOneKey(service, &key)) {
            WaitForInput(event);
            continue;
        }
        if (key.UnicodeChar == kCharacterEnter) {
            ResetConsoleInput();
            result = EFI_SUCCESS;
            break;
        }
        if (key.ScanCode == kScanEscape && key.UnicodeChar == 0) {
            ResetConsoleInput();
            Wipe(buffer, (maximum + 1) * sizeof(CHAR16));
            length = 0;
            DrawField(0, maximum, column, row);
            result = EFI_ABORTED;
            break;
        }
        if (key.ScanCode == 0 && key.UnicodeChar == 0)
            RunHook(HOOK_INPUT_KEY_REJECTED, EmptyHook);
        else if (key.UnicodeChar == kCharacterBackspace && key.ScanCode == 0) {
            if (length)
                buffer[--length] = 0;
        } else if (key.ScanCode == 0 && key.UnicodeChar >= 0x20 && key.UnicodeChar <= 0x7E && length < maximum) {
            buffer[length++] = key.UnicodeChar;
        }
        DrawField(length, maximum, column, row);
    }
    Wipe(&key, sizeof(key));
    return result;
}

VOID ShowPasswordMessage(UINTN width, UINT16 messageId, UINTN column, UINTN row, BOOLEAN wait) {
    if (POST_SCREEN_OVERRIDE_PROTOCOL* override = ConnectedOverride()) {
        (void)override->PasswordMessage(width, messageId, column, row, wait);
        return;
    }
    const PoolPtr<CHAR16> message = GetHiiString(gHiiHandle, messageId);
    FillTextRect(column, row, width, 1, kBoxAttribute);
    if (message)
        DrawTextAt(column, row, message.Get(), kBoxAttribute);
    FlushRows(row, row);
    if (!wait)
        return;
    WaitForEnter();
    FillTextRect(column, row, width, 1, kBoxAttribute);
    FlushRows(row, row);
}

UINT32 PromptPassword(UINTN, UINT64* tries) {
    (void)NotifyProtocolListeners(&kPasswordPromptStartGuid);
    (void)SendStatusCode(EFI_PROGRESS_CODE, kPasswordPromptProgressCode);
    // Keys pressed during POST are handled first.
    RunHookWithArgs(HOOK_POST_KEY_POLL, PollPostHotKeysHook, 0, 0);
    ResetConsoleInput();
    // From here the keys are the password's: the POST key poll's timer would read them.
    const ConsoleKeyClaim claim;
    TEXT_SCREEN_BUFFER* saved = SaveTextScreen();

    const PoolPtr<CHAR16> invalid = GetHiiString(gHiiHandle, STR_INVALID_PASSWORD);
    UINTN fieldWidth = invalid ? GetTextCellWidth(invalid.Get()) : 0;
    if (fieldWidth < kPasswordFieldLength)
        fieldWidth = kPasswordFieldLength;
    UINTN column = 0, row = 0;
    (void)DrawPasswordPromptBox(STR_ENTER_PASSWORD, fieldWidth, &column, &row);

    // On the stack, so that no pool failure can cost a try; wiped after each one.
    CHAR16 input[kPasswordFieldLength + 1] = {};
    constexpr UINTN inputSize = sizeof(input);
    const UINT8 presence = GetInstalledPasswords();
    UINT32 granted = kAccessLevelNone;
    while (tries && *tries) {
        const EFI_STATUS read = ReadPasswordField(input, kPasswordFieldLength, column, row);
        if (read == EFI_ABORTED)
            continue;
        input[kPasswordFieldLength] = 0;  // an override's field ends within the buffer too
        granted = IsError(read) ? kAccessLevelNone : MatchInstalledSlot(input, presence);
        Wipe(input, inputSize);
        if (granted)
            break;
        ShowPasswordMessage(kPasswordFieldLength, STR_INVALID_PASSWORD, column, row, *tries != 1);
        (*tries)--;
    }
    Wipe(input, inputSize);

    granted = GrantedLevel(granted, presence);
    if (granted) {
        ClearTextScreen();
        FlushTextScreen();
        (void)SetAccessLevel(granted);  // as above
        (void)NotifyProtocolListeners(granted == kAccessLevelAdministrator ? &kPasswordAdministratorGrantedGuid
                                                                           : &kPasswordUserGrantedGuid);
    } else {
        (void)NotifyProtocolListeners(&kPasswordAllTriesFailedGuid);
        (void)SendStatusCode(kStatusCodeMajorError, kPasswordFailedErrorCode);
        ShowPasswordMessage(kPasswordFieldLength, STR_INVALID_PASSWORD, column, row, FALSE);
    }
    (void)NotifyProtocolListeners(&kPasswordPromptEndGuid);
    // After the last failure the machine halts: "Invalid Password" stays on the console.
    if (granted)
        RestoreTextScreen(saved);
    else
        RestoreTextScreenUnflushed(saved);
    return granted;
}

UINT64 PromptBootPassword() {
    if (gAccessLevel != kAccessLevelNone)
        return 0;
    const UINT8 presence = GetInstalledPasswords();
    if (!(presence & kUserPasswordInstalled))
        return 0;
    if (RunPrompt(kOverrideBootPrompt, presence) != kAccessLevelNone)
        return 1;
    HaltAfterFailedPassword();
    return 0;
}

UINT64 CheckBootPasswordHook() {
    // Without the board's settings (located at start-up) the password is asked.
    const PLATFORM_SETUP_SETTINGS* settings = gPlatformSetupSettings;
    bool ask = !settings || settings->BootPasswordCheck == 0 || settings->BootPasswordCheckAlt == 1;
    if (!ask) {
        UINTN size = 0;
        const PoolPtr<UINT8> checkOwner = ReadNvramVariable(u"CheckUserPSW", &kCheckUserPasswordVariableGuid, nullptr, &size);
        UINT8* check = checkOwner.Get();
        ask = check && size >= 1 && check[0] != 0;
    }
    return ask ? PromptBootPassword() : 0;
}

EFI_STATUS PromptSetupPasswordHook() {
    if (gAccessLevel != kAccessLevelNone)
        return EFI_SUCCESS;
    bool malformed = false;
    const UINT8 presence = ReadPresence(&malformed);
    // A record of the wrong size holds no password that can be checked. It counts as none
    // at boot, but it never opens setup: the boot goes on at the user level.
    if (malformed) {
        const EFI_STATUS status = SetAccessLevel(kAccessLevelUser);
        return IsError(status) ? status : EFI_SECURITY_VIOLATION;
    }
    if (presence == 0)
        return SetAccessLevel(kAccessLevelAdministrator);
    // With a user password alone the boot may not have asked (the board's settings decide):
    // setup asks for it here, and with no administrator password it opens setup.
    if (RunPrompt(kOverrideSetupPrompt, presence) != kAccessLevelNone)
        return EFI_SUCCESS;
    HaltAfterFailedPassword();
    return EFI_ACCESS_DENIED;
}
