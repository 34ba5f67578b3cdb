#include "platform/board/extended_key_input/extended_key_input.h"

#include "platform/lib/globals.h"
#include "platform/lib/memory.h"

namespace {

constexpr UINT32 kNoPosition = 0xFFFFFFFF;

// EFI_KEY positions of the US keyboard's character keys, by row: B1-B10, C1-C11, D1-D13,
// E0-E12 (unshifted and shifted characters).
struct ROW {
    UINT32 First;
    const char* Plain;
    const char* Shifted;
};
constexpr ROW kRows[] = {
    {15 + 1, "zxcvbnm,./", "ZXCVBNM<>?"},        // B1 = 16
    {32, "asdfghjkl;'", "ASDFGHJKL:\""},         // C1 = 32
    {49, "qwertyuiop[]\\", "QWERTYUIOP{}|"},     // D1 = 49
    {68, "`1234567890-=", "~!@#$%^&*()_+"},      // E0 = 68
};

struct SCAN_POSITION {
    UINT16 Scan;
    UINT32 Position;
};
constexpr SCAN_POSITION kScanPositions[] = {
    {SCAN_UP, 27},     {SCAN_DOWN, 9},      {SCAN_RIGHT, 10},   {SCAN_LEFT, 8},     {SCAN_HOME, 83},
    {SCAN_END, 63},    {SCAN_INSERT, 82},   {SCAN_DELETE, 62},  {SCAN_PAGE_UP, 84}, {SCAN_PAGE_DOWN, 64},
    {SCAN_ESC, 89},    {SCAN_F1, 90},       {SCAN_F2, 91},      {SCAN_F3, 92},      {SCAN_F4, 93},
    {SCAN_F5, 94},     {SCAN_F6, 95},       {SCAN_F7, 96},      {SCAN_F8, 97},      {SCAN_F9, 98},
    {SCAN_F10, 99},    {SCAN_F11, 100},     {SCAN_F12, 101},
};

// The lock keys, found by the toggle bit they change.
struct LOCK_POSITION {
    UINT8 Toggle;
    UINT32 Position;
};
constexpr LOCK_POSITION kLockPositions[] = {
    {EFI_CAPS_LOCK_ACTIVE, 31}, {EFI_NUM_LOCK_ACTIVE, 85}, {EFI_SCROLL_LOCK_ACTIVE, 103}};
constexpr UINT8 kLockBits = EFI_CAPS_LOCK_ACTIVE | EFI_NUM_LOCK_ACTIVE | EFI_SCROLL_LOCK_ACTIVE;
constexpr UINT32 kShiftKeyBits = EFI_RIGHT_SHIFT_PRESSED | EFI_LEFT_SHIFT_PRESSED | EFI_RIGHT_CONTROL_PRESSED |
                                 EFI_LEFT_CONTROL_PRESSED | EFI_RIGHT_ALT_PRESSED | EFI_LEFT_ALT_PRESSED |
                                 EFI_RIGHT_LOGO_PRESSED | EFI_LEFT_LOGO_PRESSED | EFI_MENU_KEY_PRESSED |
                                 EFI_SYS_REQ_PRESSED;

struct SERVICE {
    EXTENDED_KEY_INPUT_PROTOCOL Protocol;  // first: `This` is the service
    EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* Input;
    // The toggle state of the last key that carried one. Before the first, the locks count
    // as off: a lock key pressed first has most likely just turned its lock on.
    UINT8 LastToggleState;
};
SERVICE gService = {};

EFI_STATUS EFIAPI ReadKey(EXTENDED_KEY_INPUT_PROTOCOL* self, GUI_KEY_DATA* key) {
    if (!self || !key)
        return EFI_INVALID_PARAMETER;
    SERVICE* service = reinterpret_cast<SERVICE*>(self);
    EFI_KEY_DATA data = {};
    EFI_STATUS status = service->Input->ReadKeyStrokeEx(service->Input, &data);
    if (IsError(status))
        return status;
    ZeroBytes(key, sizeof(*key));
    key->ScanCode = data.Key.ScanCode;
    key->UnicodeChar = data.Key.UnicodeChar;
    key->KeyShiftState = data.KeyState.KeyShiftState;
    key->KeyToggleState = data.KeyState.KeyToggleState;
    const UINT32 position = KeyPositionCode(data, service->LastToggleState);
    if (data.KeyState.KeyToggleState & EFI_TOGGLE_STATE_VALID)
        service->LastToggleState = data.KeyState.KeyToggleState;
    for (UINTN i = 0; i < 4; i++)
        key->Extension[i] = UINT8(position >> (8 * i));
    return status;
}

}  // namespace

UINT32 KeyPositionCode(const EFI_KEY_DATA& key, UINT8 previousToggleState) {
    // A lock key comes as a key without scan code or character whose toggle state differs
    // from the last one; a shift key held meanwhile is that key, not the lock.
    const UINT8 toggle = key.KeyState.KeyToggleState;
    const bool pressesShiftKey = (key.KeyState.KeyShiftState & EFI_SHIFT_STATE_VALID) &&
                                 (key.KeyState.KeyShiftState & kShiftKeyBits);
    if (key.Key.ScanCode == SCAN_NULL && key.Key.UnicodeChar == 0 && !pressesShiftKey &&
        (toggle & EFI_TOGGLE_STATE_VALID)) {
        const UINT8 before = (previousToggleState & EFI_TOGGLE_STATE_VALID) ? previousToggleState : 0;
        const UINT8 changed = UINT8((toggle ^ before) & kLockBits);
        for (const LOCK_POSITION& lock : kLockPositions)
            if (changed & lock.Toggle)
                return lock.Position;
    }
    if (key.Key.ScanCode != SCAN_NULL) {
        for (const SCAN_POSITION& entry : kScanPositions)
            if (entry.Scan == key.Key.ScanCode)
                return entry.Position;
        return kNoPosition;
    }
    switch (key.Key.UnicodeChar) {
    case u'\r': return 13;   // Enter
    case u' ': return 3;     // space bar
    case u'\t': return 48;   // Tab
    case u'\b': return 81;   // Backspace
    default: break;
    }
    for (const ROW& row : kRows)
        for (UINT32 i = 0; row.Plain[i]; i++)
            if (key.Key.UnicodeChar == CHAR16(row.Plain[i]) || key.Key.UnicodeChar == CHAR16(row.Shifted[i]))
                return row.First + i;
    // Shift, control and alt alone come as a state change without a character.
    const UINT32 shift = key.KeyState.KeyShiftState;
    if (shift & EFI_SHIFT_STATE_VALID) {
        if (shift & EFI_LEFT_SHIFT_PRESSED)
            return 14;
        if (shift & EFI_RIGHT_SHIFT_PRESSED)
            return 26;
        if (shift & EFI_LEFT_CONTROL_PRESSED)
            return 0;
        if (shift & EFI_RIGHT_CONTROL_PRESSED)
            return 7;
        if (shift & EFI_LEFT_ALT_PRESSED)
            return 2;
    }
    return kNoPosition;
}

EFI_STATUS InstallBoardExtendedKeyInput() {
    EFI_HANDLE handle = gST->ConsoleInHandle;
    EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* input = nullptr;
    if (!handle || IsError(gBS->HandleProtocol(handle, &kSimpleTextInputExProtocolGuid, reinterpret_cast<VOID**>(&input))) || !input)
        return EFI_NOT_FOUND;
    gService.Input = input;
    gService.LastToggleState = 0;
    gService.Protocol.Reserved = nullptr;
    gService.Protocol.ReadKey = ReadKey;
    gService.Protocol.WaitForKey = input->WaitForKeyEx;
    return gBS->InstallProtocolInterface(&handle, &kExtendedKeyInputProtocolGuid, EFI_NATIVE_INTERFACE, &gService.Protocol);
}
