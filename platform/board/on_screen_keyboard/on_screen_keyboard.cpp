// The demo board's on-screen keyboard: its window, its keys, its pointer and the characters
// it types into the console's text input.
#include "platform/board/on_screen_keyboard/on_screen_keyboard.h"

#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "system/extended_key_input.h"
#include "uefi/protocol/simple_text.h"
#include "uefi/protocol/simple_text_input_ex.h"

const CHAR16 kBoardKeyboardTextKeys[kBoardKeyboardRows][kBoardKeyboardColumns] = {
    {u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u'0'},
    {u'q', u'w', u'e', u'r', u't', u'y', u'u', u'i', u'o', u'p'},
    {u'a', u's', u'd', u'f', u'g', u'h', u'j', u'k', u'l', u'\r'}};
// The empty braces zero the whole third row, so in this layout Paint leaves it as background and
// ReadPointer ignores presses there.
const CHAR16 kBoardKeyboardNumericKeys[kBoardKeyboardRows][kBoardKeyboardColumns] = {
    {u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u'0'},
    {0, 0, 0, 0, 0, 0, 0, u'-', u'\b', u'\r'},
    {}};

namespace {

// Unread characters the queue holds; once 16 are waiting, a further press still highlights its key
// but adds no character.
constexpr UINT32 kQueueRoom = 16;
// Left free on each side of a key, so a 40 by 40 cell shows a 34 by 34 key and neighbours stand 6
// pixels apart.
constexpr UINT32 kKeyGap = 3;
constexpr UINT32 kScreenMargin = 8;

// All state of the keyboard, in one static instance. The protocol functions reach it through their
// `This` pointer, while the console hooks use gService directly because their `self` is the
// console's protocol.
struct SERVICE {
    ON_SCREEN_KEYBOARD_PROTOCOL Protocol;  // first: `This` is the service
    EFI_GRAPHICS_OUTPUT_PROTOCOL* Output;
    FIRMWARE_MOUSE_PROTOCOL* Mouse;
    UINT32 Top;
    UINT32 Left;
    UINT8 Layout;
    UINT8 Started;
    // Row times 10 plus column, so 'd' in the third row is 2 * 10 + 2 = 22.
    INT32 PressedKey;  // -1: none
    UINT8 ButtonDown;  // the last read found the left button down
    // The composed window, row after row; it is kept up to date by Paint even when nothing reaches
    // the screen, and GetImage copies it out.
    UINT32 Pixels[kBoardKeyboardWidth * kBoardKeyboardHeight];
    CHAR16 Queue[kQueueRoom];
    UINT32 QueueCount;
    // The console's text input, wrapped so that typed characters are read first.
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* TextInput;
    EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* TextInputEx;
    // The function that stood in the console's protocol before wrapping; the hook falls back to it
    // when the queue is empty, and UnwrapTextInput puts it back.
    EFI_STATUS(EFIAPI* RealReadKeyStroke)(EFI_SIMPLE_TEXT_INPUT_PROTOCOL*, EFI_INPUT_KEY*);
    EFI_STATUS(EFIAPI* RealReadKeyStrokeEx)(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL*, EFI_KEY_DATA*);
    // The board's extended key input on the same handle, which the graphical setup prefers.
    EXTENDED_KEY_INPUT_PROTOCOL* ExtendedInput;
    EFI_STATUS(EFIAPI* RealReadKey)(EXTENDED_KEY_INPUT_PROTOCOL*, GUI_KEY_DATA*);
};
SERVICE gService = {};

SERVICE* Service(ON_SCREEN_KEYBOARD_PROTOCOL* self) { return reinterpret_cast<SERVICE*>(self); }

// The key's character in the layout shown; 0 where the layout has no key.
CHAR16 KeyAt(const SERVICE* s, UINT32 row, UINT32 column) {
    // Every layout value other than kOskLayoutNumeric shows the text keys.
    return s->Layout == kOskLayoutNumeric ? kBoardKeyboardNumericKeys[row][column] : kBoardKeyboardTextKeys[row][column];
}

// Composes the window in Pixels only: background first, then a filled rectangle for each key the
// layout has. Key 12 is column 2, row 1, and covers x 83 to 116 and y 43 to 76.
VOID Paint(SERVICE* s) {
    for (UINT32& pixel : s->Pixels)
        pixel = kBoardKeyboardBackground;
    for (UINT32 key = 0; key < kBoardKeyboardColumns * kBoardKeyboardRows; key++) {
        const UINT32 column = key % kBoardKeyboardColumns;
        const UINT32 row = key / kBoardKeyboardColumns;
        if (KeyAt(s, row, column) == 0)
            continue;
        const UINT32 colour = static_cast<INT32>(key) == s->PressedKey ? kBoardKeyPressedColour : kBoardKeyColour;
        for (UINT32 y = row * kBoardKeyHeight + kKeyGap; y < (row + 1) * kBoardKeyHeight - kKeyGap; y++)
            for (UINT32 x = column * kBoardKeyWidth + kKeyGap; x < (column + 1) * kBoardKeyWidth - kKeyGap; x++)
                s->Pixels[y * kBoardKeyboardWidth + x] = colour;
    }
}

// The whole window to the output it was lent.
VOID Draw(SERVICE* s) {
    // Painting comes before the checks so that GetImage returns the current keys even while the
    // window is hidden or has no output.
    Paint(s);
    if (s->Output == nullptr || s->Output->Blt == nullptr || !s->Protocol.Visible)
        return;
    (void)s->Output->Blt(s->Output, reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(s->Pixels), EfiBltBufferToVideo, 0, 0,
                         s->Left, s->Top, kBoardKeyboardWidth, kBoardKeyboardHeight, 0);
}

// Takes the oldest character, so keys are read in the order they were pressed. FALSE leaves *c
// untouched.
BOOLEAN Dequeue(CHAR16* c) {
    if (gService.QueueCount == 0)
        return FALSE;
    *c = gService.Queue[0];
    // Source and destination overlap by all but one character; with a single character queued the
    // length is 0.
    MoveBytes(gService.Queue, gService.Queue + 1, (gService.QueueCount - 1) * sizeof(CHAR16));
    gService.QueueCount--;
    return TRUE;
}

// Stands in for the console's ReadKeyStroke. All three hooks drain the same queue, so a typed
// character is delivered once, to whichever interface is read first. A null key takes nothing from
// the queue and goes on to the real function.
EFI_STATUS EFIAPI ReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* self, EFI_INPUT_KEY* key) {
    CHAR16 c = 0;
    if (key != nullptr && Dequeue(&c)) {
        key->ScanCode = 0;
        key->UnicodeChar = c;
        return EFI_SUCCESS;
    }
    return gService.RealReadKeyStroke != nullptr ? gService.RealReadKeyStroke(self, key) : EFI_NOT_READY;
}

EFI_STATUS EFIAPI ReadKeyStrokeEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, EFI_KEY_DATA* key) {
    CHAR16 c = 0;
    if (key != nullptr && Dequeue(&c)) {
        // Clears the shift and toggle state along with the scan code, so the character arrives as
        // a plain key press.
        ZeroBytes(key, sizeof(*key));
        key->Key.UnicodeChar = c;
        return EFI_SUCCESS;
    }
    return gService.RealReadKeyStrokeEx != nullptr ? gService.RealReadKeyStrokeEx(self, key) : EFI_NOT_READY;
}

EFI_STATUS EFIAPI ReadExtendedKey(EXTENDED_KEY_INPUT_PROTOCOL* self, GUI_KEY_DATA* key) {
    CHAR16 c = 0;
    if (key != nullptr && Dequeue(&c)) {
        ZeroBytes(key, sizeof(*key));
        key->UnicodeChar = c;
        return EFI_SUCCESS;
    }
    // EFI_NOT_READY is the answer for no key waiting, which also covers a hook called with no real
    // function saved.
    return gService.RealReadKey != nullptr ? gService.RealReadKey(self, key) : EFI_NOT_READY;
}

// Replaces the read functions inside the console's own protocol instances, so existing holders of
// those pointers get the typed characters too. Each interface is optional and is wrapped only if
// present. The guard makes a repeated StartKeyboard harmless: wrapping twice would save the hook
// as the real function, and it would then call itself without end.
VOID WrapTextInput(SERVICE* s) {
    if (gST == nullptr || s->TextInput != nullptr || s->TextInputEx != nullptr || s->ExtendedInput != nullptr)
        return;
    if (gST->ConIn != nullptr) {
        s->TextInput = gST->ConIn;
        s->RealReadKeyStroke = s->TextInput->ReadKeyStroke;
        s->TextInput->ReadKeyStroke = ReadKeyStroke;
    }
    EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* ex = nullptr;
    if (gST->ConsoleInHandle != nullptr &&
        !IsError(gBS->HandleProtocol(gST->ConsoleInHandle, &kSimpleTextInputExProtocolGuid, reinterpret_cast<VOID**>(&ex))) &&
        ex != nullptr) {
        s->TextInputEx = ex;
        s->RealReadKeyStrokeEx = ex->ReadKeyStrokeEx;
        ex->ReadKeyStrokeEx = ReadKeyStrokeEx;
    }
    EXTENDED_KEY_INPUT_PROTOCOL* extended = nullptr;
    if (gST->ConsoleInHandle != nullptr &&
        !IsError(gBS->HandleProtocol(gST->ConsoleInHandle, &kExtendedKeyInputProtocolGuid,
                                     reinterpret_cast<VOID**>(&extended))) &&
        extended != nullptr) {
        s->ExtendedInput = extended;
        s->RealReadKey = extended->ReadKey;
        extended->ReadKey = ReadExtendedKey;
    }
}

// Restores a read function only where the hook is still in place, so a replacement installed later
// by other code is not overwritten. The pointers are then cleared, which lets WrapTextInput pass
// its guard at the next start.
VOID UnwrapTextInput(SERVICE* s) {
    if (s->TextInput != nullptr && s->TextInput->ReadKeyStroke == ReadKeyStroke)
        s->TextInput->ReadKeyStroke = s->RealReadKeyStroke;
    if (s->TextInputEx != nullptr && s->TextInputEx->ReadKeyStrokeEx == ReadKeyStrokeEx)
        s->TextInputEx->ReadKeyStrokeEx = s->RealReadKeyStrokeEx;
    if (s->ExtendedInput != nullptr && s->ExtendedInput->ReadKey == ReadExtendedKey)
        s->ExtendedInput->ReadKey = s->RealReadKey;
    s->TextInput = nullptr;
    s->TextInputEx = nullptr;
    s->ExtendedInput = nullptr;
}

// A left press over a key types it; the key shows pressed until the next press.
VOID ReadPointer(SERVICE* s) {
    FIRMWARE_MOUSE_PROTOCOL* mouse = s->Mouse;
    if (mouse == nullptr || mouse->GetButtonEvent == nullptr || mouse->GetPosition == nullptr || !s->Protocol.Visible)
        return;
    UINT32 event = kMouseButtonNone;
    if (IsError(mouse->GetButtonEvent(mouse, &event)))
        return;
    // A press types once, however many reads find the button still down.
    const UINT8 wasDown = s->ButtonDown;
    // Only the change from up to down types: reads of left, left, none, left give two characters.
    // Any event other than left counts as up, and a failed read above keeps the previous state.
    s->ButtonDown = event == kMouseButtonLeft ? 1 : 0;
    if (!s->ButtonDown || wasDown)
        return;
    INT32 x = 0, y = 0, z = 0;
    if (IsError(mouse->GetPosition(mouse, &x, &y, &z)))
        return;
    // With the window at left 580, top 600, a press at (665, 645) gives column 85 / 40 = 2 and row
    // 45 / 40 = 1, which is 'e' in the text layout and no key in the numeric one.
    const INT64 column = (static_cast<INT64>(x) - s->Left) / kBoardKeyWidth;
    const INT64 row = (static_cast<INT64>(y) - s->Top) / kBoardKeyHeight;
    // The comparisons with Left and Top are needed because division rounds toward zero: x = 579
    // gives -1 / 40 = 0 and would pass as the first column.
    if (x < static_cast<INT64>(s->Left) || y < static_cast<INT64>(s->Top) || column >= kBoardKeyboardColumns ||
        row >= kBoardKeyboardRows)
        return;
    const CHAR16 character = KeyAt(s, static_cast<UINT32>(row), static_cast<UINT32>(column));
    if (character == 0)
        return;
    if (s->QueueCount < kQueueRoom)
        s->Queue[s->QueueCount++] = character;
    const UINT32 key = static_cast<UINT32>(row * kBoardKeyboardColumns + column);
    s->PressedKey = static_cast<INT32>(key);
    Draw(s);
}

// Hooks the console and composes the first image, but leaves the window hidden until Show.
EFI_STATUS EFIAPI StartKeyboard(ON_SCREEN_KEYBOARD_PROTOCOL* self) {
    SERVICE* s = Service(self);
    s->Started = 1;
    WrapTextInput(s);
    Paint(s);
    return EFI_SUCCESS;
}

// A window that would reach past the screen of the output it draws through (a smaller mode
// than the one its place was chosen for) moves up and left onto it.
VOID FitOnScreen(SERVICE* s) {
    const EFI_GRAPHICS_OUTPUT_PROTOCOL* output = s->Output;
    if (output == nullptr || output->Mode == nullptr || output->Mode->Info == nullptr)
        return;
    const UINT32 width = output->Mode->Info->HorizontalResolution;
    const UINT32 height = output->Mode->Info->VerticalResolution;
    // The sum is 64-bit so that a large position cannot wrap. On an 800 by 600 mode the default
    // 580 + 400 exceeds 800, so Left becomes 800 - 400 - 8 = 392, and Top becomes 600 - 120 - 8 =
    // 472. A screen with no room for window and margin gets 0.
    if (static_cast<UINT64>(s->Left) + kBoardKeyboardWidth > width)
        s->Left = width > kBoardKeyboardWidth + kScreenMargin ? width - kBoardKeyboardWidth - kScreenMargin : 0;
    if (static_cast<UINT64>(s->Top) + kBoardKeyboardHeight > height)
        s->Top = height > kBoardKeyboardHeight + kScreenMargin ? height - kBoardKeyboardHeight - kScreenMargin : 0;
}

EFI_STATUS EFIAPI Show(ON_SCREEN_KEYBOARD_PROTOCOL* self) {
    SERVICE* s = Service(self);
    if (!s->Started)
        return EFI_NOT_STARTED;
    // Changes Left and Top for good, so GetPosition reports the moved place afterwards. Visible
    // must be set before Draw, which sends nothing to the output while it is 0.
    FitOnScreen(s);
    s->Protocol.Visible = 1;
    Draw(s);
    return EFI_SUCCESS;
}

// Drops the highlight but not the queue, so characters typed before hiding can still be read. The
// output is called only if the window was showing, which makes a second Hide harmless.
EFI_STATUS EFIAPI Hide(ON_SCREEN_KEYBOARD_PROTOCOL* self) {
    SERVICE* s = Service(self);
    const UINT8 wasVisible = s->Protocol.Visible;
    s->Protocol.Visible = 0;
    s->PressedKey = -1;
    // A null buffer takes the window off the output.
    if (wasVisible && s->Output != nullptr && s->Output->Blt != nullptr)
        (void)s->Output->Blt(s->Output, nullptr, EfiBltBufferToVideo, 0, 0, s->Left, s->Top, kBoardKeyboardWidth,
                             kBoardKeyboardHeight, 0);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetLayout(ON_SCREEN_KEYBOARD_PROTOCOL* self, UINT8 layout) {
    SERVICE* s = Service(self);
    if (layout == s->Layout)
        return EFI_SUCCESS;
    // The highlight is dropped because the same key number may be another character, or no key, in
    // the new layout.
    s->Layout = layout;
    s->PressedKey = -1;
    Draw(s);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetSize(ON_SCREEN_KEYBOARD_PROTOCOL*, UINT32* width, UINT32* height) {
    if (width == nullptr || height == nullptr)
        return EFI_INVALID_PARAMETER;
    *width = kBoardKeyboardWidth;
    *height = kBoardKeyboardHeight;
    return EFI_SUCCESS;
}

// There is a single window, number 0. The position is stored as given; it is fitted to the screen
// in Show, not here.
EFI_STATUS EFIAPI SetPosition(ON_SCREEN_KEYBOARD_PROTOCOL* self, UINTN window, UINT32 top, UINT32 left) {
    if (window != 0)
        return EFI_INVALID_PARAMETER;
    SERVICE* s = Service(self);
    s->Top = top;
    s->Left = left;
    Draw(s);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetPosition(ON_SCREEN_KEYBOARD_PROTOCOL* self, UINTN window, UINT32* top, UINT32* left) {
    if (window != 0 || top == nullptr || left == nullptr)
        return EFI_INVALID_PARAMETER;
    *top = Service(self)->Top;
    *left = Service(self)->Left;
    return EFI_SUCCESS;
}

// Lent on every pointer poll over the window: the pointer is read there and then.
EFI_STATUS EFIAPI SetPointer(ON_SCREEN_KEYBOARD_PROTOCOL* self, FIRMWARE_MOUSE_PROTOCOL* mouse) {
    SERVICE* s = Service(self);
    // Stored before the read because ReadPointer works through s->Mouse; lending null just makes
    // that read do nothing.
    s->Mouse = mouse;
    ReadPointer(s);
    return EFI_SUCCESS;
}

// Unread characters are discarded and the console gets its own read functions back. Show then
// returns EFI_NOT_STARTED until StartKeyboard is called again.
EFI_STATUS EFIAPI Shutdown(ON_SCREEN_KEYBOARD_PROTOCOL* self) {
    SERVICE* s = Service(self);
    s->Started = 0;
    s->Protocol.Visible = 0;
    s->Mouse = nullptr;
    s->QueueCount = 0;
    UnwrapTextInput(s);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetGraphicsOutput(ON_SCREEN_KEYBOARD_PROTOCOL* self, EFI_GRAPHICS_OUTPUT_PROTOCOL* output, BOOLEAN enable) {
    // Only records the output; nothing is drawn until the next Show, press, layout change or move.
    Service(self)->Output = enable ? output : nullptr;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetImage(ON_SCREEN_KEYBOARD_PROTOCOL* self, UINT32* pixels) {
    if (pixels == nullptr)
        return EFI_INVALID_PARAMETER;
    // The caller's buffer must hold the whole window, 400 * 120 = 48000 pixels of 4 bytes, as no
    // size is passed.
    MoveBytes(pixels, Service(self)->Pixels, sizeof(gService.Pixels));
    return EFI_SUCCESS;
}

}  // namespace

VOID ResetBoardOnScreenKeyboard() {
    // Must come before the zeroing, which erases the saved read functions and would leave the
    // hooks in the console with nothing to restore.
    UnwrapTextInput(&gService);
    ZeroBytes(&gService, sizeof(gService));
    ON_SCREEN_KEYBOARD_PROTOCOL& p = gService.Protocol;
    p.StartKeyboard = StartKeyboard;
    p.Show = Show;
    p.Hide = Hide;
    p.SetLayout = SetLayout;
    p.GetSize = GetSize;
    p.SetPosition = SetPosition;
    p.GetPosition = GetPosition;
    p.SetPointer = SetPointer;
    p.Shutdown = Shutdown;
    p.SetGraphicsOutput = SetGraphicsOutput;
    p.GetImage = GetImage;
    gService.Top = kBoardKeyboardTop;
    gService.Left = kBoardKeyboardLeft;
    gService.Layout = kOskLayoutText;
    // Zero would mean the first key is pressed, so "none" has to be set explicitly.
    gService.PressedKey = -1;
}

ON_SCREEN_KEYBOARD_PROTOCOL* BoardOnScreenKeyboard() { return &gService.Protocol; }

UINT32 BoardOnScreenKeyboardPending() { return gService.QueueCount; }

// The reset fills in the function pointers, so it has to run before the protocol is published.
EFI_STATUS InstallBoardOnScreenKeyboard() {
    ResetBoardOnScreenKeyboard();
    EFI_HANDLE handle = nullptr;
    return gBS->InstallProtocolInterface(&handle, &kOnScreenKeyboardProtocolGuid, EFI_NATIVE_INTERFACE, &gService.Protocol);
}
