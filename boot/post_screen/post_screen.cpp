/*
 * Brings up the POST display as consoles appear and keeps it usable until boot. A table of watched
 * protocols feeds RecordConsoleProtocol, which collects present bits and, once graphics, console
 * control and text output are all there, runs InitPostScreen and then the key polling.
 * InitPostScreen reads the quiet-boot byte and goes either to the logo with the progress bar or to
 * the text screen, whose size lives in gTextScreenColumns and gTextScreenRows. The graphics
 * helpers share gGraphicsOutput, which can be null or out of date until FindGraphicsOutput
 * refreshes it. Two start flags keep the screen start and the polling from running twice.
 */
#include "boot/post_screen/post_screen.h"

#include "boot/post_screen/bgrt.h"
#include "boot/language_table.h"
#include "boot/road/post_hot_keys.h"
#include "boot/post_screen/post_logo.h"
#include "boot/road/post_manager.h"
#include "boot/text/text_screen.h"
#include "core/hooks.h"
#include "core/setup_data.h"
#include "platform/lib/events.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/variables.h"
#include "system/password_variable.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/simple_text.h"

namespace {

// 0x1, 0x2 and 0x8 give 0xB. Text input and the mouse are left out, so a missing keyboard does not
// hold back the screen; the key polling tests ConIn for itself.
constexpr UINT32 kConsoleStartBits = kConsoleGraphicsBit | kConsoleControlBit | kConsoleTextOutputBit;
constexpr UINT64 kFallbackColumns = 80;
constexpr UINT64 kFallbackRows = 24;
constexpr UINT64 kKeyPollPeriod = 5000000;  // 0.5 s in 100 ns units
constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kBlack = {0, 0, 0, 0};

EFI_EVENT gGraphicsOutputEvent = nullptr;
VOID* gGraphicsOutputRegistration = nullptr;

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* TextOutput() { return gST ? gST->ConOut : nullptr; }

bool HandleHasDevicePath(EFI_HANDLE handle) {
    VOID* path = nullptr;
    return !IsError(gBS->HandleProtocol(handle, &kDevicePathProtocolGuid, &path)) && path;
}

// A null handle counts as not having the protocol, which lets PointConsoleInputHandle test the
// system table's handles without checking them first.
bool HandleHas(EFI_HANDLE handle, const EFI_GUID* protocol) {
    VOID* interface = nullptr;
    return handle && !IsError(gBS->HandleProtocol(handle, protocol, &interface)) && interface;
}

// The console's current text mode, or the fallback model when it cannot be read.
bool QueryConsoleMode(UINTN* outColumns, UINTN* outRows) {
    // On failure the model itself is set to 80 x 24 and the caller's two values must not be used.
    // Callers therefore compare sizes only after a true result.
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = TextOutput();
    if (out && out->Mode && !IsError(out->QueryMode(out, UINTN(out->Mode->Mode), outColumns, outRows)))
        return true;
    gTextScreenColumns = kFallbackColumns;
    gTextScreenRows = kFallbackRows;
    return false;
}

// The model follows a console smaller than itself in either direction (never larger than
// the buffer), re-laying the messages already written when it loses columns.
VOID ShrinkModelToConsole(UINTN columns, UINTN rows) {
    // Each direction is limited separately: a 100 x 31 model on an 80 x 40 console becomes 80 x
    // 31. A console that reports 0 columns or rows changes nothing, since an empty model could
    // hold no text.
    UINT64 newColumns = columns < gTextScreenColumns ? columns : gTextScreenColumns;
    UINT64 newRows = rows < gTextScreenRows ? rows : gTextScreenRows;
    if (newColumns == 0 || newRows == 0)
        return;
    // The messages are re-laid while gTextScreenColumns still holds the old width; the new size is
    // stored afterwards.
    if (newColumns < gTextScreenColumns)
        ReflowPostMessages(newColumns);
    gTextScreenColumns = newColumns;
    gTextScreenRows = newRows;
}

// Where the POST text screen's console-input handle must point: a handle that carries the
// text input. The system table's copy changes only when its own handle lacks it, and then
// its CRC is brought up to date.
VOID PointConsoleInputHandle(EFI_HANDLE notified) {
    if (HandleHas(gST->ConsoleInHandle, &kSimpleTextInputProtocolGuid))
        return;
    // The output handle is preferred when it carries text input as well; otherwise the handle that
    // was just reported is taken.
    EFI_HANDLE handle = HandleHas(gST->ConsoleOutHandle, &kSimpleTextInputProtocolGuid) ? gST->ConsoleOutHandle : notified;
    if (!handle || handle == gST->ConsoleInHandle)
        return;
    gST->ConsoleInHandle = handle;
    // The UEFI table checksum is computed with its own field at 0, so the field is cleared before
    // the calculation. If the calculation fails, it stays 0.
    gST->Hdr.CRC32 = 0;
    UINT32 crc = 0;
    if (!IsError(gBS->CalculateCrc32(gST, gST->Hdr.HeaderSize, &crc)))
        gST->Hdr.CRC32 = crc;
}

VOID DrawPostProgressBar() {
    // The order of drawing matters: the background wipes the old bar, the fill covers the done
    // part, and the frame goes last so that the fill cannot hide it. A current width beyond the
    // full width draws nothing and leaves the last picture on the screen.
    POST_PROGRESS_BAR* bar = gPostProgressBar;
    if (!bar || !bar->Active || !bar->DrawingEnabled || bar->CurrentWidth > bar->Width)
        return;
    FillScreenRect(bar->X, bar->Y, bar->Width, bar->Height, bar->Background);
    FillScreenRect(bar->X, bar->Y, bar->CurrentWidth, bar->Height, bar->Fill);
    // The frame lines are 2 pixels thick; on a smaller bar the unsigned "minus 2" positions could
    // wrap below zero.
    if (bar->Width < 2 || bar->Height < 2)
        return;
    FillScreenRect(bar->X, bar->Y, bar->Width, 2, bar->Frame);
    FillScreenRect(bar->X, bar->Y + bar->Height - 2, bar->Width, 2, bar->Frame);
    FillScreenRect(bar->X, bar->Y, 2, bar->Height, bar->Frame);
    FillScreenRect(bar->X + bar->Width - 2, bar->Y, 2, bar->Height, bar->Frame);
}

}  // namespace

// The row order matters: InitPostScreen takes the console control interface from index 1. Only the
// graphics row asks for a device path and has a target, so recording a graphics handle also
// updates gGraphicsOutput.
CONSOLE_NOTIFY_ENTRY gConsoleNotifyTable[kConsoleNotifyCount] = {
    {nullptr, nullptr, kConsoleGraphicsBit, &kGraphicsOutputProtocolGuid, 1, nullptr, nullptr,
     reinterpret_cast<VOID**>(&gGraphicsOutput)},
    {nullptr, nullptr, kConsoleControlBit, &kConsoleControlProtocolGuid, 0, nullptr, nullptr, nullptr},
    {nullptr, nullptr, kConsoleTextInputBit, &kSimpleTextInputProtocolGuid, 0, nullptr, nullptr, nullptr},
    {nullptr, nullptr, kConsoleTextOutputBit, &kSimpleTextOutputProtocolGuid, 0, nullptr, nullptr, nullptr},
    {nullptr, nullptr, kConsoleMouseBit, &kFirmwareMouseProtocolGuid, 0, nullptr, nullptr, nullptr},
};
UINT32 gConsolePresentBits = 0;
EFI_CONSOLE_CONTROL_PROTOCOL* gConsoleControl = nullptr;
EFI_GRAPHICS_OUTPUT_PROTOCOL* gGraphicsOutput = nullptr;
UINT8 gQuietBootMode = 0;
UINT8 gPostScreenStarted = 0;
UINT8 gPostKeyPollingStarted = 0;
EFI_EVENT gPostKeyPollTimer = nullptr;

// Fails only when the separate graphics output watch cannot be set up. Consoles already present
// are recorded during the loop, so the POST screen may start before this returns.
EFI_STATUS RegisterConsoleNotifications() {
    for (CONSOLE_NOTIFY_ENTRY& entry : gConsoleNotifyTable) {
        // One entry that cannot be watched does not stop the others.
        if (IsError(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ConsoleProtocolNotify, &entry, &entry.Event)))
            continue;
        // Registered before the existing handles are looked up, so a console installed in between
        // is still reported. One that is seen both ways is recorded twice, but its present bit
        // keeps the second time from starting anything.
        if (IsError(gBS->RegisterProtocolNotify(entry.Protocol, entry.Event, &entry.Registration))) {
            CloseEventAndClear(&entry.Event);
            continue;
        }
        // A registration reports only what is installed after it, so signalling the event
        // would miss the consoles that are already there: they are looked up directly.
        UINTN count = 0;
        EFI_HANDLE* handles = nullptr;
        if (!IsError(gBS->LocateHandleBuffer(ByProtocol, entry.Protocol, nullptr, &count, &handles))) {
            for (UINTN i = 0; i < count; i++)
                if (!entry.NeedsDevicePath || HandleHasDevicePath(handles[i])) {
                    RecordConsoleProtocol(&entry, handles[i]);
                    break;
                }
            FreeBuffer(handles);
        }
    }
    EFI_STATUS status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, GraphicsOutputNotifyCallback, nullptr,
                                         &gGraphicsOutputEvent);
    if (!IsError(status)) {
        status = gBS->RegisterProtocolNotify(&kGraphicsOutputProtocolGuid, gGraphicsOutputEvent, &gGraphicsOutputRegistration);
        if (IsError(status))
            CloseEventAndClear(&gGraphicsOutputEvent);
    }
    if (IsError(status)) {
        // Start-up fails with this and the driver is unloaded: no console notification may
        // call into it afterwards.
        for (CONSOLE_NOTIFY_ENTRY& entry : gConsoleNotifyTable)
            CloseEventAndClear(&entry.Event);
        return status;
    }
    // Searches afresh, because the loop may have stored no graphics interface or one that has
    // since been replaced.
    FindGraphicsOutput();
    return EFI_SUCCESS;
}

VOID EFIAPI ConsoleProtocolNotify(EFI_EVENT, VOID* context) {
    CONSOLE_NOTIFY_ENTRY* entry = static_cast<CONSOLE_NOTIFY_ENTRY*>(context);
    if (!entry)
        return;
    // Each newly installed handle in turn; the first that counts is taken.
    for (;;) {
        UINTN count = 0;
        EFI_HANDLE* handles = nullptr;
        // A lookup by registration returns the next new handle on each call and fails when none is
        // left, which ends the loop. A graphics handle without a device path is passed over and
        // the next one is fetched.
        if (IsError(gBS->LocateHandleBuffer(ByRegisterNotify, nullptr, entry->Registration, &count, &handles)) ||
            count == 0 || !handles) {
            FreeBuffer(handles);
            return;
        }
        // The handle is copied out before its array is freed.
        EFI_HANDLE handle = handles[0];
        FreeBuffer(handles);
        if (!entry->NeedsDevicePath || HandleHasDevicePath(handle)) {
            RecordConsoleProtocol(entry, handle);
            return;
        }
    }
}

// Stores what was found, marks it as present and starts the screen when the set is complete. From
// the status of entering Setup onwards nothing is recorded, so a late console cannot bring the
// POST screen up over Setup.
VOID RecordConsoleProtocol(CONSOLE_NOTIFY_ENTRY* entry, EFI_HANDLE handle) {
    if (gPostStatus >= kPostEnteringSetup)
        return;
    entry->Handle = handle;
    // Cleared first so that a failed lookup leaves null instead of the former handle's interface;
    // the target global then receives that null too.
    entry->Interface = nullptr;
    (void)gBS->HandleProtocol(handle, entry->Protocol, &entry->Interface);
    if (entry->Target)
        *entry->Target = entry->Interface;

    // A further handle of a known kind replaces the stored interface but goes no further.
    if (gConsolePresentBits & entry->PresentBit)
        return;
    if (entry->PresentBit == kConsoleTextInputBit) {
        // Without ConIn the bit stays clear, so a later text input handle gets another try.
        if (!gST->ConIn)
            return;
        PointConsoleInputHandle(handle);
    }
    gConsolePresentBits |= entry->PresentBit;

    // Example: graphics and text output give 0x9, which is not 0xB, so nothing starts; console
    // control adds 0x2 and completes the set. Text input arriving later still passes this test and
    // can then start the polling that was waiting for ConIn.
    if ((gConsolePresentBits & kConsoleStartBits) != kConsoleStartBits)
        return;
    // The start is guarded by its own flag: on firmware without console control the
    // control pointer stays null and would let the logo and the BGRT run again.
    if (!gPostScreenStarted)
        InitPostScreen();
    if ((gConsolePresentBits & kConsoleStartBits) == kConsoleStartBits && gST->ConIn && !gPostKeyPollingStarted) {
        gPostKeyPollingStarted = 1;
        StartPostKeyPolling();
    }
}

// Unlike the notification path, this does not wait for the present bits or ConIn. InitPostScreen
// and StartPostKeyPolling have to cope with consoles that are missing.
VOID StartPostScreenOnce() {
    if (!gPostScreenStarted)
        InitPostScreen();
    if (!gPostKeyPollingStarted) {
        gPostKeyPollingStarted = 1;
        StartPostKeyPolling();
    }
}

VOID InitPostScreen() {
    // Set before any work, so a notification or hook that arrives during the start does not start
    // the screen a second time.
    gPostScreenStarted = 1;
    gConsoleControl = static_cast<EFI_CONSOLE_CONTROL_PROTOCOL*>(gConsoleNotifyTable[1].Interface);
    BuildLanguageList();

    UINT8 mode = kQuietBootText;
    gQuietBootMode = ReadQuietBootByte(&mode) ? mode : kQuietBootText;

    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = TextOutput();
    if (out) {
        UINTN columns = 0, rows = 0;
        // With a 100 x 31 model, an 80 x 25 console shrinks the model, while a 128 x 40 console in
        // text mode is switched to a mode of the model's size. A 128 x 31 console is larger in one
        // direction only and is left as it is.
        if (QueryConsoleMode(&columns, &rows)) {
            if (columns < gTextScreenColumns || rows < gTextScreenRows)
                ShrinkModelToConsole(columns, rows);
            else if (columns > gTextScreenColumns && rows > gTextScreenRows && gQuietBootMode == 0)
                (void)SetTextModeForScreenSize();
        }
    }

    // The console is put into graphics mode before the logo is drawn, and the progress bar may
    // draw only after the logo, which would otherwise cover it.
    if ((gConsolePresentBits & kConsoleGraphicsBit) && gQuietBootMode) {
        gPostStatus = kPostLogoScreenUp;
        if (gConsoleControl)
            (void)gConsoleControl->SetMode(gConsoleControl, EfiConsoleControlScreenGraphics);
        RunHook(HOOK_POST_SCREEN_DRAW, DrawPostLogoHook);
        if (gPostProgressBar) {
            gPostProgressBar->DrawingEnabled = 1;
            // Redrawn as it stands: the screen start does not count as a step.
            DrawPostProgressBar();
        }
    }

    if (out) {
        // The mode is read again instead of using an else branch, so if it became 0 during the
        // logo step the text screen still comes up. Missing graphics output leads here as well,
        // whatever the quiet-boot byte says.
        if (gQuietBootMode == 0 || !(gConsolePresentBits & kConsoleGraphicsBit)) {
            ClearGraphicsScreen();
            InvalidateBgrt();
            SwitchToPostTextScreen();
        }
        RunHook(HOOK_POST_SCREEN_INIT, EmptyHook);
    }
}

// The screen is saved before the password prompt can draw over it and put back when the hook's low
// byte is not 0. On a text screen the copy is empty, and the restore then rebuilds the text
// screen.
VOID StartPostKeyPolling() {
    LoadHotKeyOptions();
    UINT32 width = 0, height = 0;
    PoolPtr<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> saved;
    if (gConsolePresentBits & kConsoleGraphicsBit)
        saved = SaveGraphicsScreen(&width, &height);
    if (RunBootPasswordHook() & 0xFF)
        RestoreGraphicsScreen(saved.Get(), width, height);
    // The new timer's event is signalled at once, so the first poll does not wait for the first
    // half-second period.
    if (!gPostKeyPollTimer &&
        !IsError(CreateTimerEvent(&gPostKeyPollTimer, PostKeyPollTimerCallback, nullptr, TimerPeriodic,
                                  kKeyPollPeriod, TPL_CALLBACK)))
        (void)gBS->SignalEvent(gPostKeyPollTimer);
}

// The pointer is cleared first, so every failure leaves null and not an interface that may be
// gone.
VOID FindGraphicsOutput() {
    gGraphicsOutput = nullptr;
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (IsError(gBS->LocateHandleBuffer(ByProtocol, &kGraphicsOutputProtocolGuid, nullptr, &count, &handles)))
        return;
    for (UINTN i = 0; i < count && !gGraphicsOutput; i++) {
        if (!HandleHasDevicePath(handles[i]))
            continue;
        // The GOP of this very handle: the first one in the database may be another
        // handle's (a splitter's without a device path).
        VOID* interface = nullptr;
        if (!IsError(gBS->HandleProtocol(handles[i], &kGraphicsOutputProtocolGuid, &interface)))
            gGraphicsOutput = static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL*>(interface);
    }
    FreeBuffer(handles);
}

// On failure the two outputs are left untouched, so callers must set them beforehand or check the
// status.
EFI_STATUS GetGraphicsResolution(UINT32* outWidth, UINT32* outHeight) {
    if (!gGraphicsOutput || !gGraphicsOutput->Mode || !gGraphicsOutput->Mode->Info)
        return EFI_NOT_READY;
    *outWidth = gGraphicsOutput->Mode->Info->HorizontalResolution;
    *outHeight = gGraphicsOutput->Mode->Info->VerticalResolution;
    return EFI_SUCCESS;
}

VOID SetClosestGraphicsMode(UINT32 width, UINT32 height) {
    if (!gGraphicsOutput || !gGraphicsOutput->Mode)
        return;
    // Starts at the largest value so that the first readable mode is accepted. For a wanted 1024 x
    // 768, 800 x 600 is 224 + 168 = 392 away and 1280 x 1024 is 256 + 256 = 512 away, so 800 x 600
    // wins.
    UINT64 best = ~UINT64(0);
    UINT32 bestMode = 0;
    bool found = false;
    for (UINT32 mode = 0; mode < gGraphicsOutput->Mode->MaxMode; mode++) {
        UINTN infoSize = 0;
        EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
        if (IsError(gGraphicsOutput->QueryMode(gGraphicsOutput, mode, &infoSize, &info)) || !info)
            continue;
        // Signed 64-bit values, because an unsigned difference would wrap for modes larger than
        // the wanted one.
        INT64 dx = INT64(width) - INT64(info->HorizontalResolution);
        INT64 dy = INT64(height) - INT64(info->VerticalResolution);
        UINT64 distance = UINT64(dx < 0 ? -dx : dx) + UINT64(dy < 0 ? -dy : dy);
        // QueryMode allocates the information for the caller, so it is freed for each mode after
        // its last use.
        FreeBuffer(info);
        if (distance <= best) {
            best = distance;
            bestMode = mode;
            found = true;
        }
    }
    // A refused mode leaves the one in use, which the screen is then drawn in.
    if (found)
        (void)gGraphicsOutput->SetMode(gGraphicsOutput, bestMode);
}

// Works in every quiet-boot mode, unlike FillScreenRect, because the text screen uses it to remove
// the logo.
VOID ClearGraphicsScreen() {
    UINT32 width = 0, height = 0;
    if (IsError(GetGraphicsResolution(&width, &height)))
        return;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL black = kBlack;
    (void)gGraphicsOutput->Blt(gGraphicsOutput, &black, EfiBltVideoFill, 0, 0, 0, 0, width, height, 0);
}

// Draws nothing in text mode, which keeps progress bar updates from painting over the POST text.
VOID FillScreenRect(UINTN x, UINTN y, UINTN width, UINTN height, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixel) {
    UINT32 screenWidth = 0, screenHeight = 0;
    if (!gQuietBootMode || !pixel || IsError(GetGraphicsResolution(&screenWidth, &screenHeight)))
        return;
    // Clipped to the screen, so a bar placed partly off the screen still draws its part.
    if (x >= screenWidth || y >= screenHeight || width == 0 || height == 0)
        return;
    // The test above ensures x < screenWidth, so the subtraction cannot wrap. On an 800-pixel
    // screen, x 700 with width 200 is cut to 100.
    if (width > screenWidth - x)
        width = screenWidth - x;
    if (height > screenHeight - y)
        height = screenHeight - y;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL value = *pixel;
    (void)gGraphicsOutput->Blt(gGraphicsOutput, &value, EfiBltVideoFill, 0, 0, x, y, width, height, 0);
}

// The caller owns the returned buffer. An empty one comes with a size of 0 x 0, since the size is
// reported only after the copy has succeeded.
PoolPtr<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> SaveGraphicsScreen(UINT32* outWidth, UINT32* outHeight) {
    FindGraphicsOutput();
    *outWidth = *outHeight = 0;
    UINT32 width = 0, height = 0;
    if (!gQuietBootMode || IsError(GetGraphicsResolution(&width, &height)) || width == 0 || height == 0)
        return PoolPtr<EFI_GRAPHICS_OUTPUT_BLT_PIXEL>();
    // Each pixel takes 4 bytes, so 1024 x 768 needs 3,145,728. The width is widened first so that
    // the product is not computed in 32 bits.
    PoolPtr<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> buffer(
        static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(AllocateBuffer(UINTN(width) * height * 4)));
    if (!buffer ||
        IsError(gGraphicsOutput->Blt(gGraphicsOutput, buffer.Get(), EfiBltVideoToBltBuffer, 0, 0, 0, 0, width, height, 0)))
        return PoolPtr<EFI_GRAPHICS_OUTPUT_BLT_PIXEL>();
    *outWidth = width;
    *outHeight = height;
    return buffer;
}

VOID RestoreGraphicsScreen(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer, UINT32 width, UINT32 height) {
    if (buffer) {
        if (gConsoleControl)
            (void)gConsoleControl->SetMode(gConsoleControl, EfiConsoleControlScreenGraphics);
        UINT32 currentWidth = 0, currentHeight = 0;
        // The prompt may have left another resolution, so the nearest mode to the saved one is
        // chosen before anything is copied.
        if (gGraphicsOutput && width && height && !IsError(GetGraphicsResolution(&currentWidth, &currentHeight)) &&
            (currentWidth != width || currentHeight != height))
            SetClosestGraphicsMode(width, height);
        // Only a screen of the saved size takes the copy back.
        if (gGraphicsOutput && !IsError(GetGraphicsResolution(&currentWidth, &currentHeight)) &&
            currentWidth >= width && currentHeight >= height)
            (void)gGraphicsOutput->Blt(gGraphicsOutput, const_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(buffer),
                                       EfiBltBufferToVideo, 0, 0, 0, 0, width, height, 0);
    }
    // Runs with or without a saved copy, since a text screen is redrawn instead of copied back.
    // The zeroed shadow matters when SwitchToPostTextScreen returns early, before it refills the
    // shadow with blanks.
    if (TextOutput() && (gQuietBootMode == 0 || !gGraphicsOutput)) {
        if (gShadowTextScreen)
            ZeroBytes(gShadowTextScreen, sizeof(TEXT_SCREEN_BUFFER));
        ClearGraphicsScreen();
        InvalidateBgrt();
        SwitchToPostTextScreen();
    }
}

// Example: a bar 400 wide with steps of 150, starting at 0, is drawn at 150 and 300; the third
// step makes 450 and draws nothing.
VOID UpdatePostProgressBar() {
    POST_PROGRESS_BAR* bar = gPostProgressBar;
    if (!bar)
        return;
    bar->CurrentWidth += bar->StepWidth;
    DrawPostProgressBar();
}

EFI_STATUS SetTextModeForScreenSize() {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = TextOutput();
    if (!out || !out->Mode)
        return EFI_UNSUPPORTED;
    (void)out->Reset(out, FALSE);
    // One past the last mode number, used as "no match". With 4 modes and none of the model's
    // size, SetMode is asked for mode 4 and refuses, which leads to the fallback below.
    UINTN mode = UINTN(out->Mode->MaxMode);
    for (UINTN candidate = 0; candidate < UINTN(out->Mode->MaxMode); candidate++) {
        UINTN columns = 0, rows = 0;
        if (!IsError(out->QueryMode(out, candidate, &columns, &rows)) && columns == gTextScreenColumns &&
            rows == gTextScreenRows) {
            mode = candidate;
            break;
        }
    }
    EFI_STATUS status = out->SetMode(out, mode);
    if (IsError(status)) {
        // Mode 0 is 80 x 25 on every UEFI text console, so the 80 x 24 model fits in it.
        gTextScreenColumns = kFallbackColumns;
        gTextScreenRows = kFallbackRows;
        status = out->SetMode(out, 0);
    }
    return status;
}

// Clears the console, sets the text mode, draws the corner picture and opens the message area, in
// that order. When the boot menu was requested or booting is under way, it stops after the clear
// and leaves the message area alone.
VOID SwitchToPostTextScreen() {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = TextOutput();
    if (!out)
        return;
    // Read before the status can be overwritten below, so that the booting state can be put back
    // after the early return has been decided.
    const bool wasBooting = gPostStatus == kPostBooting;
    if (gPostStatus <= kPostInSetup)
        gPostStatus = kPostTextScreenUp;
    if (gConsoleControl)
        (void)gConsoleControl->SetMode(gConsoleControl, EfiConsoleControlScreenText);
    UINTN columns = 0, rows = 0;
    if (QueryConsoleMode(&columns, &rows) && columns > gTextScreenColumns && rows > gTextScreenRows)
        (void)SetTextModeForScreenSize();
    (void)out->EnableCursor(out, FALSE);
    (void)out->SetAttribute(out, kBlankAttribute);
    (void)out->ClearScreen(out);
    if (gPostStatus == kPostBootMenuRequested || gPostStatus == kPostBooting) {
        InvalidateBgrt();
        return;
    }

    if (wasBooting)
        gPostStatus = kPostBooting;
    (void)out->ClearScreen(out);
    (void)out->EnableCursor(out, FALSE);
    // The console is blank now; so is what the flush believes it shows, or text already
    // flushed once would never be sent again.
    if (gShadowTextScreen)
        for (UINTN i = 0; i < kTextScreenCells; i++) {
            gShadowTextScreen->Characters[i] = u' ';
            gShadowTextScreen->Attributes[i] = kBlankAttribute;
        }

    // The corner picture comes after the console's last clear: a text console that clears
    // the whole graphics screen would otherwise take the picture with it.
    UINT64 pictureRows = 0;
    UINT32 width = 0, height = 0;
    FindGraphicsOutput();
    if (gGraphicsOutput && !IsError(GetGraphicsResolution(&width, &height))) {
        // The text area is centred with cells of 8 x 19 pixels; a screen narrower or lower
        // than the text area puts it at the edge instead of a negative position.
        UINT64 textWidth = gTextScreenColumns * kTextCellWidth;
        UINT64 textHeight = gTextScreenRows * kTextCellHeight;
        // On 1024 x 768 with 100 x 31 cells the text area is 800 x 589 pixels, so x is 112 and y
        // is 89. The comparison comes first because an unsigned difference would wrap.
        UINTN x = width > textWidth ? UINTN((width - textWidth) / 2) : 0;
        UINTN y = height > textHeight ? UINTN((height - textHeight) / 2) : 0;
        VOID* picture = nullptr;
        UINTN pictureSize = 0;
        if (!IsError(ReadRawSectionFromAllFvs(&kTextScreenPictureFileGuid, &picture, &pictureSize))) {
            UINTN pictureWidth = 0, pictureHeight = 0;
            // The picture's height is rounded up to whole text rows: 38 pixels take 2 rows and 40
            // take 3, so no message row overlaps its lower edge. Without a picture the count stays
            // 0.
            if (!IsError(DrawImage(picture, pictureSize, kPlaceLeftTop, x, y, FALSE, &pictureWidth, &pictureHeight)))
                pictureRows = (pictureHeight + kTextCellHeight - 1) / kTextCellHeight;
            FreeBuffer(picture);
            InvalidateBgrt();
        }
    }
    OpenPostMessageArea(pictureRows);
    RunHook(HOOK_POST_TEXT_SCREEN, EmptyHook);
}

// Leaves the output untouched on failure, so the caller supplies its own default. A variable that
// is too short counts as unreadable.
BOOLEAN ReadQuietBootByte(UINT8* outMode) {
    UINTN size = 0;
    const PoolPtr<UINT8> valueOwner = ReadNvramVariable(PASSWORD_VARIABLE_NAME, &kPasswordVariableGuid, nullptr, &size);
    UINT8* value = valueOwner.Get();
    const bool ok = value && size >= kPasswordVariableSize;
    if (ok)
        *outMode = value[kPasswordQuietBootOffset];
    // Wiped before the owner frees the memory, also when the size was wrong; the wanted byte has
    // been copied out by then.
    if (value)
        ZeroBytes(value, size);  // the copy holds the password slots
    return ok;
}

VOID ResetPostScreen() {
    // The events belong to the firmware, which closes them when it goes; only the
    // references are dropped here.
    for (CONSOLE_NOTIFY_ENTRY& entry : gConsoleNotifyTable) {
        entry.Event = nullptr;
        entry.Handle = nullptr;
        entry.Registration = nullptr;
        entry.Interface = nullptr;
    }
    gGraphicsOutputEvent = nullptr;
    gGraphicsOutputRegistration = nullptr;
    gPostKeyPollTimer = nullptr;
    // The present bits and both start flags go back together: a flag left set would keep a later
    // start from running, and bits left set would make new consoles look already known.
    gConsolePresentBits = 0;
    gConsoleControl = nullptr;
    gGraphicsOutput = nullptr;
    gQuietBootMode = 0;
    gPostScreenStarted = 0;
    gPostKeyPollingStarted = 0;
    ResetPostMessages();
}
