/*
 * Fills the POST-manager protocol table with its slots and holds part of the state one boot shares
 * through globals. A slot first tests its gates (console output, open message area, quiet-boot
 * graphics or POST status), and the popup slots then try the POST-screen override before falling
 * back to the core's own box. That attempt repeats the whole handshake of shared data and
 * initialisation on each call. Text drawing measures a string with the HII font, renders it into a
 * pool buffer and hands that to the POST screen. A progress bar must be set up before it can be
 * advanced.
 */
#include "boot/road/post_manager.h"

#include "boot/post_screen/bgrt.h"
#include "boot/language_table.h"
#include "boot/options/load_options.h"
#include "boot/post_screen/post_logo.h"
#include "boot/post_screen/post_screen.h"
#include "boot/text/text_post_popups.h"
#include "boot/text/text_screen.h"
#include "core/console_key_claims.h"
#include "core/hii_access.h"
#include "core/setup_data.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"

namespace {

constexpr UINTN kDrawTextHeight = 19;  // one line of the HII font
constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kBarBlack = {0, 0, 0, 0};
constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kBarGrey = {0xC0, 0xC0, 0xC0, 0};

// The system table pointer is tested first, so a slot called before it is set answers with an
// error instead of reading through null.
bool HasConsoleOutput() { return gST && gST->ConOut; }

// The popup slots' shared first step: the override, when it is there and accepts the
// shared data, takes the call.
POST_SCREEN_OVERRIDE_PROTOCOL* ConnectedOverride() {
    // A failed lookup, a refused data item and a failed Initialize all give null here, so the
    // caller then draws the core's own box.
    return IsError(ConnectPostScreenOverride()) ? nullptr : gPostScreenOverride;
}

// A byte copy: word and pixel are both four bytes with Blue lowest, so on a little-endian machine
// 0x00C08040 becomes Blue 0x40, Green 0x80, Red 0xC0.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL PixelFromWord(UINT32 word) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL pixel;
    MoveBytes(&pixel, &word, sizeof(pixel));
    return pixel;
}

// The progress bar keeps pointers to its colours and frees them at the next set-up, so each colour
// needs a pool copy of its own, even where two are equal.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL* NewPixel(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& value) {
    return static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(AllocateCopyBuffer(sizeof(value), &value));
}

// The bitmap goes first, because its pointer is stored in the descriptor. Null is accepted since a
// failed StringToImage may leave no image behind.
VOID FreeImageOutput(EFI_IMAGE_OUTPUT* image) {
    if (!image)
        return;
    FreeBuffer(image->Image.Bitmap);
    FreeBuffer(image);
}

}  // namespace

EFI_HANDLE gPostManagerHandle = nullptr;
UINT64 gPostNestingCount = 0;
// 0 means that no boot flow has been chosen; the key-status poll reports EFI_NOT_READY while this
// and the setup request are both 0.
UINT32 gBootFlow = 0;
POST_SHARED_FLAGS gPostSharedFlags = {};
UINT8 gPostMessagesOpen = 1;
// Cached once found, and kept even when the override then refuses its data: the next call skips
// the lookup but repeats the handshake.
POST_SCREEN_OVERRIDE_PROTOCOL* gPostScreenOverride = nullptr;

// The order must follow the protocol's fields, since other drivers call through them.
// RunPostAndBoot, PostManagerSwitchToPostScreen and PostManagerAdvanceProgressBar have the same
// signature, so swapping them would still compile.
POST_MANAGER_PROTOCOL gPostManager = {
    RunPostAndBoot,
    PostManagerDisplayMessage,
    PostManagerDisplayMessageEx,
    PostManagerDrawText,
    PostManagerMessageBox,
    PostManagerSwitchToPostScreen,
    PostManagerSetCursor,
    PostManagerGetCursor,
    PostManagerInitProgressBar,
    PostManagerAdvanceProgressBar,
    PostManagerGetStatus,
    PostManagerTextBox,
    PostManagerSetAttribute,
    PostManagerDisplayMenu,
    PostManagerMessageBoxEx,
    PostManagerProgressBox,
    PostManagerGetAttribute,
    PostManagerTextEntryBox,
};

BGRT_REFRESH_PROTOCOL gBgrtRefresh = {RefreshBgrtService};

EFI_STATUS EFIAPI PostManagerDisplayMessage(CHAR16* text) {
    // The message gate comes before the console test, so a closed message area gives
    // EFI_UNSUPPORTED even when there is no console.
    if (!gPostMessagesOpen)
        return EFI_UNSUPPORTED;
    if (!HasConsoleOutput())
        return EFI_NOT_READY;
    return DisplayPostMessage(text, 1);
}

EFI_STATUS EFIAPI PostManagerDisplayMessageEx(CHAR16* text, UINTN option) {
    if (!gPostMessagesOpen)
        return EFI_UNSUPPORTED;
    if (!HasConsoleOutput())
        return EFI_NOT_READY;
    // Option 1 is the one value accepted; 0 is refused like the rest. The option itself is not
    // passed on.
    if (option != 1)
        return EFI_UNSUPPORTED;
    return DisplayPostMessage(text, 0);
}

EFI_STATUS EFIAPI PostManagerDrawText(CHAR16* text, UINTN x, UINTN y, UINT32 placement, UINT32 foreground,
                                      UINT32 background) {
    if (!HasConsoleOutput())
        return EFI_NOT_READY;
    FindGraphicsOutput();
    if (IsError(LocateHiiProtocols()) || !gGraphicsOutput)
        return EFI_UNSUPPORTED;
    UINT32 width = 0, height = 0;
    if (IsError(GetGraphicsResolution(&width, &height)) || !gQuietBootMode)
        return EFI_UNSUPPORTED;
    // Positions count from 0: on a 1024-pixel-wide screen x = 1023 is the last one accepted.
    if (x >= width || y >= height)
        return EFI_INVALID_PARAMETER;
    // Tested after the screen and position checks, so an empty string still reports a missing
    // graphics output or a bad position.
    if (!text || !text[0])
        return EFI_SUCCESS;
    UINTN lineWidth = 0, lineHeight = 0, rowLength = 0;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* bitmap = nullptr;
    EFI_STATUS status =
        RenderStringToBltBuffer(text, foreground, background, &lineWidth, &lineHeight, &bitmap, &rowLength);
    // Nothing to free here: the renderer hands out a bitmap on success alone.
    if (IsError(status))
        return status;
    // One line is drawn, and never more rows than the font's picture has.
    DrawImageAtPlacement(bitmap, placement, lineWidth, lineHeight < kDrawTextHeight ? lineHeight : kDrawTextHeight, x,
                         y, rowLength);
    FreeBuffer(bitmap);
    return status;
}

EFI_STATUS EFIAPI PostManagerMessageBox(CHAR16* title, CHAR16* message, UINT8 buttonSet, UINT8* outButton) {
    if (!HasConsoleOutput())
        return EFI_NOT_READY;
    // The slots whose boxes wait for keys (4, 13, 14, 15, 17) claim the console's keys for the
    // call, whoever draws the box (the override reads the keys too): the POST key poll would
    // read them and drop all but its hot keys.
    const ConsoleKeyClaim claim;
    if (POST_SCREEN_OVERRIDE_PROTOCOL* override = ConnectedOverride())
        return override->MessageBox(title, message, buttonSet, outButton);
    // On the POST text screen the box is drawn over the graphics picture: keep the screen.
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* copy = nullptr;
    UINT32 width = 0, height = 0;
    // The saved picture is optional. If the resolution, the buffer or the read-back fails, `copy`
    // stays null and the box is still shown, without a restore afterwards.
    if (gPostStatus == kPostTextScreenUp && gGraphicsOutput &&
        !IsError(GetGraphicsResolution(&width, &height))) {
        // Four bytes per pixel: 1024 x 768 takes 3,145,728 bytes. The cast comes before the
        // multiplication so that the product is computed in UINTN, not in 32 bits.
        copy = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(AllocateBuffer(UINTN(width) * height * 4));
        // After a failed read-back the buffer holds no valid picture, so it is dropped rather than
        // painted over the screen later.
        if (copy && IsError(gGraphicsOutput->Blt(gGraphicsOutput, copy, EfiBltVideoToBltBuffer, 0, 0, 0, 0, width,
                                                 height, 0))) {
            FreeBuffer(copy);
            copy = nullptr;
        }
    }
    EFI_STATUS status = ShowSimpleMessageBox(title, message, buttonSet, outButton);
    if (copy) {
        // The state is tested again because it may have changed while the box was up; the old
        // picture must not cover a different screen.
        if (gPostStatus == kPostTextScreenUp && gGraphicsOutput)
            (void)gGraphicsOutput->Blt(gGraphicsOutput, copy, EfiBltBufferToVideo, 0, 0, 0, 0, width, height, 0);
        FreeBuffer(copy);
    }
    return status;
}

// Works once per quiet boot: it clears gQuietBootMode, so a second call is refused until something
// sets that again.
EFI_STATUS EFIAPI PostManagerSwitchToPostScreen() {
    if (!gPostMessagesOpen || !gQuietBootMode)
        return EFI_UNSUPPORTED;
    FindGraphicsOutput();
    if (!gGraphicsOutput)
        return EFI_UNSUPPORTED;
    // From here on PostManagerDrawText also answers EFI_UNSUPPORTED, as it draws in quiet mode
    // only.
    gQuietBootMode = 0;
    ClearGraphicsScreen();
    // The boot picture has just been wiped from the screen, so the BGRT must no longer describe
    // it.
    InvalidateBgrt();
    // Marks all rows dirty so that the flush repaints the whole text screen: with 25 rows the
    // range becomes 0 to 24. The no-dirty-row marker is not a row number and is therefore tested
    // by itself.
    gDirtyRowFirst = 0;
    if (gDirtyRowLast == kNoDirtyRow || gDirtyRowLast < gTextScreenRows - 1)
        gDirtyRowLast = gTextScreenRows - 1;
    FlushTextScreen();
    SwitchToPostTextScreen();
    return EFI_SUCCESS;
}

// Counts from 0: with 80 columns, 79 is the last one accepted. A position outside the screen
// changes neither value.
EFI_STATUS EFIAPI PostManagerSetCursor(UINTN column, UINTN row) {
    if (column >= gTextScreenColumns || row >= gTextScreenRows)
        return EFI_UNSUPPORTED;
    gPostMessageColumn = column;
    gPostMessageRow = row;
    return EFI_SUCCESS;
}

// Hands out a position inside the screen even when the stored one is past its edge: a stored
// column of 80 on 80 columns is returned as 79. The stored cursor is not changed.
EFI_STATUS EFIAPI PostManagerGetCursor(UINTN* column, UINTN* row) {
    if (!column || !row)
        return EFI_INVALID_PARAMETER;
    *column = gPostMessageColumn < gTextScreenColumns ? gPostMessageColumn : gTextScreenColumns - 1;
    *row = gPostMessageRow < gTextScreenRows ? gPostMessageRow : gTextScreenRows - 1;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostManagerInitProgressBar(UINTN x, UINTN y, UINTN width, UINTN height, UINTN steps) {
    if (POST_SCREEN_OVERRIDE_PROTOCOL* override = ConnectedOverride())
        return override->InitProgressBar(x, y, width, height, steps);
    // A step count of 0 has no step width.
    if (steps == 0)
        return EFI_INVALID_PARAMETER;
    POST_PROGRESS_BAR* bar = gPostProgressBar;
    if (!bar)
        return EFI_NOT_READY;
    // All three pixels are allocated before the bar is touched, so running out of memory leaves an
    // earlier bar as it was.
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* background = NewPixel(kBarBlack);
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* frame = NewPixel(kBarGrey);
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* fill = NewPixel(kBarGrey);
    if (!background || !frame || !fill) {
        FreeBuffer(background);
        FreeBuffer(frame);
        FreeBuffer(fill);
        return EFI_OUT_OF_RESOURCES;
    }
    // A second set-up replaces the first one's pixels and restarts the fill.
    FreeBuffer(bar->Background);
    FreeBuffer(bar->Frame);
    FreeBuffer(bar->Fill);
    bar->X = x;
    bar->Y = y;
    bar->Height = height;
    bar->Background = background;
    bar->Frame = frame;
    bar->Fill = fill;
    // Whole pixels per step, with the bar shortened to match: width 500 in 60 steps gives a step
    // of 8 and a bar of 480, so the last step ends exactly at the bar's edge.
    bar->StepWidth = width / steps;
    bar->Width = steps * bar->StepWidth;
    bar->CurrentWidth = 0;
    // The POST screen enables drawing when it draws the logo; a bar set up once the logo
    // is already up (the logo screen itself or the key wait over it) is drawn from its
    // first advance.
    const bool logoUp = gQuietBootMode && (gPostStatus == kPostLogoScreenUp || gPostStatus == kPostKeyWait);
    bar->DrawingEnabled = logoUp ? 1 : 0;
    // Opens PostManagerAdvanceProgressBar, which refuses to run until a set-up has got this far.
    bar->Active = 1;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostManagerAdvanceProgressBar() {
    if (POST_SCREEN_OVERRIDE_PROTOCOL* override = ConnectedOverride())
        return override->AdvanceProgressBar();
    if (!gPostProgressBar || !gPostProgressBar->Active)
        return EFI_UNSUPPORTED;
    UpdatePostProgressBar();
    return EFI_SUCCESS;
}

UINT32 EFIAPI PostManagerGetStatus() {
    // Reads the cached pointer instead of connecting, so a status query does not initialise the
    // override again. Without a cached override the core's status is returned, whatever the flag
    // says.
    if (gPostSharedFlags.OverrideOwnsStatus == 1 && gPostScreenOverride)
        return gPostScreenOverride->GetStatus();
    return UINT32(gPostStatus);
}

// No scoped key claim here: it would end when the slot returns, while the box can stay up until
// its timer event closes it.
EFI_STATUS EFIAPI PostManagerTextBox(CHAR16* title, CHAR16* text, UINTN timeoutSeconds, EFI_EVENT* outEvent) {
    if (!HasConsoleOutput())
        return EFI_NOT_READY;
    if (POST_SCREEN_OVERRIDE_PROTOCOL* override = ConnectedOverride())
        return override->TextBox(title, text, timeoutSeconds, outEvent);
    return ShowPostInfoBox(title, text, timeoutSeconds, outEvent);
}

// Takes any value unchecked; PostManagerGetAttribute returns the same one.
EFI_STATUS EFIAPI PostManagerSetAttribute(UINT8 attribute) {
    gPostMessageAttribute = attribute;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostManagerDisplayMenu(EFI_HANDLE hiiHandle, UINT16 titleId, UINT16 helpId, POST_MENU_ITEM* items,
                                         UINT16 count, UINT16* selection) {
    // Relies on the numeric order of the POST states: a state below the key wait refuses the menu.
    // The core's own status counts here, even when the override owns the reported one.
    if (!HasConsoleOutput() || gPostStatus < kPostKeyWait)
        return EFI_NOT_READY;
    const ConsoleKeyClaim claim;
    if (POST_SCREEN_OVERRIDE_PROTOCOL* override = ConnectedOverride())
        return override->DisplayMenu(hiiHandle, titleId, helpId, items, count, selection);
    return ShowPostMenu(hiiHandle, titleId, helpId, items, count, selection);
}

EFI_STATUS EFIAPI PostManagerMessageBoxEx(CHAR16* title, CHAR16* message, CHAR16* footer, UINT32 messageType,
                                          UINT8 buttonSet, UINT16* customButtonIds, UINT16 customButtonCount,
                                          POST_MSGBOX_KEY* hotKeys, UINT16 hotKeyCount, UINT8* outButton,
                                          POST_MSGBOX_KEY* outKey) {
    if (!HasConsoleOutput())
        return EFI_NOT_READY;
    // Taken before the override is tried and held until the slot returns, so the poll timer cannot
    // take a key meant for the box.
    const ConsoleKeyClaim claim;
    if (POST_SCREEN_OVERRIDE_PROTOCOL* override = ConnectedOverride())
        return override->MessageBoxEx(title, message, footer, messageType, buttonSet, customButtonIds,
                                      customButtonCount, hotKeys, hotKeyCount, outButton, outKey);
    return ShowPostMessageBox(title, message, footer, messageType, buttonSet, customButtonIds, customButtonCount,
                              hotKeys, hotKeyCount, outButton, outKey);
}

EFI_STATUS EFIAPI PostManagerProgressBox(UINT8 request, CHAR16* title, CHAR16* message, CHAR16* footer, UINTN percent,
                                         VOID** boxHandle, POST_MSGBOX_KEY* outKey) {
    if (!HasConsoleOutput())
        return EFI_NOT_READY;
    // An update reads a key; the text box keeps its claim from its creation to its close.
    const ConsoleKeyClaim claim;
    if (POST_SCREEN_OVERRIDE_PROTOCOL* override = ConnectedOverride())
        return override->ProgressBox(request, title, message, footer, percent, boxHandle, outKey);
    return ShowPostProgressBox(request, title, message, footer, percent, boxHandle, outKey);
}

// A null pointer still gives success, unlike in PostManagerGetCursor.
EFI_STATUS EFIAPI PostManagerGetAttribute(UINT8* attribute) {
    if (attribute)
        *attribute = gPostMessageAttribute;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostManagerTextEntryBox(EFI_HANDLE hiiHandle, UINT16 titleId, POST_TEXT_ENTRY_ITEM* items,
                                          UINT16 itemCount, POST_TEXT_ENTRY_FILTER filter) {
    if (!HasConsoleOutput())
        return EFI_NOT_READY;
    const ConsoleKeyClaim claim;
    if (POST_SCREEN_OVERRIDE_PROTOCOL* override = ConnectedOverride())
        return override->TextEntryBox(hiiHandle, titleId, items, itemCount, filter);
    return ShowPostTextEntryBox(hiiHandle, titleId, items, itemCount, filter);
}

EFI_STATUS ConnectPostScreenOverride() {
    if (!gPostScreenOverride) {
        VOID* found = nullptr;
        // A failed lookup is not remembered, so an override driver that starts later is found by
        // the next call.
        EFI_STATUS status = gBS->LocateProtocol(&kPostScreenOverrideProtocolGuid, nullptr, &found);
        if (IsError(status))
            return status;
        if (!found)
            return EFI_NOT_FOUND;
        gPostScreenOverride = static_cast<POST_SCREEN_OVERRIDE_PROTOCOL*>(found);
    }
    POST_SCREEN_OVERRIDE_PROTOCOL* override = gPostScreenOverride;
    // The rows carry addresses of globals, not their values, so the override sees later changes
    // and could write to them too. The language table is the one row that uses both pointers, for
    // the table and its count.
    struct SharedData {
        UINT32 id;
        VOID* a;
        VOID* b;
    } const shared[] = {
        {OverrideSharedHiiHandle, &gHiiHandle, nullptr},
        {OverrideSharedLanguageTable, &gLanguageTable, &gLanguageCount},
        {OverrideSharedGraphicsOutput, &gGraphicsOutput, nullptr},
        {OverrideSharedPostStatus, nullptr, &gPostStatus},
        {OverrideSharedQuietBootMode, nullptr, &gQuietBootMode},
        {OverrideSharedPostFlags, nullptr, &gPostSharedFlags},
        {OverrideSharedSpareBootOption, nullptr, &gSpareBootOptionNumber},
        {OverrideSharedSpareDriverOption, nullptr, &gSpareDriverOptionNumber},
        {OverrideSharedBgrtTable, nullptr, &gBgrt},
        {OverrideSharedBgrtState, nullptr, &gBgrtTableKey},
    };
    // The status rule: every SetSharedData status counts, not only the last one's (taking
    // only the last would report an override that refused earlier data as connected). The
    // first failure is the result, and an override that refused its data is not initialised,
    // so its popup slots fall back to text; otherwise the result is Initialize's.
    EFI_STATUS result = EFI_SUCCESS;
    for (const SharedData& data : shared) {
        // Once the override owns the POST status it no longer gets the core's address.
        if (data.id == OverrideSharedPostStatus && gPostSharedFlags.OverrideOwnsStatus == 1)
            continue;
        EFI_STATUS status = override->SetSharedData(data.id, TRUE, data.a, data.b);
        // Keeps the first failure while later rows are still offered: if the second and fifth
        // items are refused, the second one's status is the result.
        if (IsError(status) && !IsError(result))
            result = status;
    }
    if (IsError(result))
        return result;
    return override->Initialize(gImageHandle, gST);
}

EFI_STATUS EFIAPI RefreshBgrtService() {
    InvalidateBgrt();
    return EFI_SUCCESS;
}

VOID EFIAPI GraphicsOutputNotifyCallback(EFI_EVENT, VOID*) { FindGraphicsOutput(); }

// Works in two passes: the first measures the text, the second draws it into a buffer of exactly
// that size. After the argument check `*outBitmap` is null until success; the sizes are written on
// success alone.
EFI_STATUS RenderStringToBltBuffer(const CHAR16* text, UINT32 foreground, UINT32 background, UINTN* outWidth,
                                   UINTN* outHeight, EFI_GRAPHICS_OUTPUT_BLT_PIXEL** outBitmap, UINTN* outRowLength) {
    if (!text || !outWidth || !outHeight || !outBitmap || !outRowLength || !gHiiFont)
        return EFI_INVALID_PARAMETER;
    *outBitmap = nullptr;
    EFI_FONT_DISPLAY_INFO info = {};
    info.ForegroundColor = PixelFromWord(foreground);
    info.BackgroundColor = PixelFromWord(background);
    // Font, size and style come from the system default; the colour flags are left out so that the
    // two colours set above are used.
    info.FontInfoMask = EFI_FONT_INFO_SYS_FONT | EFI_FONT_INFO_SYS_SIZE | EFI_FONT_INFO_SYS_STYLE;

    // The first call learns the line's size; the image the font allocated for it is ours
    // to free.
    EFI_IMAGE_OUTPUT* probe = nullptr;
    EFI_HII_ROW_INFO* rows = nullptr;
    UINTN rowCount = 0;
    EFI_STATUS status = gHiiFont->StringToImage(gHiiFont, EFI_HII_OUT_FLAG_WRAP, const_cast<CHAR16*>(text), &info,
                                                &probe, 0, 0, &rows, &rowCount, nullptr);
    // Freed before the status is looked at, so the success and the failure path both release it.
    FreeImageOutput(probe);
    if (IsError(status)) {
        FreeBuffer(rows);
        return status;
    }
    // The first row alone sets the size, as one line is wanted; no rows gives 0, which is refused
    // below.
    UINTN lineWidth = rows && rowCount ? rows[0].LineWidth : 0;
    UINTN lineHeight = rows && rowCount ? rows[0].LineHeight : 0;
    FreeBuffer(rows);
    // The second call may fail without writing `rows`; a stale pointer would then be freed twice.
    rows = nullptr;
    // The image descriptor stores its size in 16 bits: a width of 0x10000 would be cut to 0 by the
    // casts below.
    if (lineWidth == 0 || lineHeight == 0 || lineWidth > 0xFFFF || lineHeight > 0xFFFF)
        return EFI_INVALID_PARAMETER;

    EFI_IMAGE_OUTPUT* image = static_cast<EFI_IMAGE_OUTPUT*>(AllocateZeroedBuffer(sizeof(EFI_IMAGE_OUTPUT)));
    if (!image)
        return EFI_OUT_OF_RESOURCES;
    image->Width = UINT16(lineWidth);
    image->Height = UINT16(lineHeight);
    // Four bytes per pixel, so a line of 200 x 19 takes 15,200 bytes.
    image->Image.Bitmap = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(AllocateZeroedBuffer(lineWidth * lineHeight * 4));
    if (!image->Image.Bitmap) {
        FreeBuffer(image);
        return EFI_OUT_OF_RESOURCES;
    }
    // With an image passed in, the font draws into that buffer instead of allocating one.
    status = gHiiFont->StringToImage(gHiiFont, EFI_HII_OUT_FLAG_WRAP, const_cast<CHAR16*>(text), &info, &image, 0, 0,
                                     &rows, &rowCount, nullptr);
    FreeBuffer(rows);
    if (IsError(status)) {
        FreeImageOutput(image);
        return status;
    }
    *outBitmap = image->Image.Bitmap;
    // Frees the descriptor alone; the bitmap now belongs to the caller. Its rows have no padding,
    // so the row length equals the width.
    FreeBuffer(image);
    *outWidth = lineWidth;
    *outHeight = lineHeight;
    *outRowLength = lineWidth;
    return status;
}

// Forgets the handle and the override without uninstalling or freeing anything. The next
// connection therefore looks the override up again, and the message area starts open.
VOID ResetPostManager() {
    gPostManagerHandle = nullptr;
    gPostStatus = kPostDriverStarted;
    gPostNestingCount = 0;
    gBootFlow = 0;
    gEnterSetupRequest = 0;
    gAccessLevel = 0;
    gPostSharedFlags = {};
    gPostMessagesOpen = 1;
    gInSetup = 0;
    gPostScreenOverride = nullptr;
}
