#include "boot/road/boot_flow.h"

#include "boot/launch/boot_launch.h"
#include "boot/post_screen/post_logo.h"
#include "boot/road/post_manager.h"
#include "boot/post_screen/post_screen.h"
#include "boot/passwords/system_password.h"
#include "boot/text/text_screen.h"
#include "core/hii_access.h"
#include "core/setup_tables.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/events.h"
#include "platform/lib/globals.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"
#include "platform/lib/variables.h"

namespace {

constexpr UINT64 kNoHotKeyBootOption = ~UINT64(0);
constexpr UINT64 kSecondsTo100ns = 10000000;
constexpr UINT8 kMessageAttribute = 0x1F;

EFI_STATUS ShowFlowImageRowCallback(BOOT_FLOW_ENTRY*) { return ShowFlowImageCallback(); }

// The rows, in search order (no row carries a message, and every subclass is 0): code, class,
// form id, open page, keep status, fallback result, removable media, cancel setup, callback.
constexpr BOOT_FLOW_ENTRY Row(UINT32 code, UINT16 formSetClass, UINT16 formId, UINT8 openPage, UINT8 keepStatus,
                              UINT8 fallbackResult, UINT8 removable, UINT64 cancelSetup, BOOT_FLOW_CALLBACK callback) {
    return BOOT_FLOW_ENTRY{code, formSetClass, 0, formId, {}, 0, 0, openPage, keepStatus, fallbackResult, removable,
                           cancelSetup, callback};
}

constexpr BOOT_FLOW_ENTRY kBootFlowRows[] = {
    Row(kBootFlowNormal, 0, 0, 0, 1, 0, 0, 0, nullptr),
    Row(kBootFlowUpdatePage, 1, 0x2714, 1, 1, 0, 0, 0, nullptr),
    Row(kBootFlowUpdatePageAlternate, 1, 0x2714, 1, 1, 0, 0, 0, nullptr),
    Row(kBootFlowSetupPage, 0xF00C, 1, 1, 0, 0, 1, 0, nullptr),
    Row(kBootFlowSetupPageAlternate, 0x40, 1, 1, 1, 0, 1, 0, nullptr),
    Row(kBootFlowSetupPageThird, 0x79, 1, 1, 1, 0, 1, 0, nullptr),
    Row(kBootFlowFirmwareUi, 1, 0x2714, 1, 1, 0, 1, 0, nullptr),
    Row(kBootFlowImage, 0, 0, 0, 1, 0, 0, 0, ShowFlowImageRowCallback),
    Row(kBootFlowHotKeyOption, 0, 0, 0, 1, 0, 0, 0, BootHotKeyFlowCallback),
    Row(kBootFlowBootMenu, 0, 0, 0, 1, 0, 0, 0, BootMenuFlowCallback),
    Row(kBootFlowClaimedKey, 0, 0, 0, 1, 0, 0, 0, nullptr),
    Row(kBootFlowNoAutomaticSetup, 0, 0, 0, 1, 1, 0, 1, nullptr),
    Row(kBootFlowFastPath, 0, 0, 0, 1, 0, 1, 1, FastBootFlowCallback),
    Row(kBootFlowTableEnd, 0, 0, 0, 1, 0, 1, 0, nullptr),
};
constexpr UINTN kBootFlowRowCount = sizeof(kBootFlowRows) / sizeof(kBootFlowRows[0]);

// STUB: the text message-box class is not built yet; a row's message is drawn as a framed
// text window that the time-out's timer clears again.
struct BOOT_FLOW_MESSAGE {
    UINTN Column;
    UINTN Row;
    UINTN Width;
};

VOID ShowRowMessage(const BOOT_FLOW_ENTRY& row) {
    if (gConsoleControl)
        (void)gConsoleControl->SetMode(gConsoleControl, EfiConsoleControlScreenText);
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = gST ? gST->ConOut : nullptr;
    if (!out)
        return;
    (void)out->Reset(out, FALSE);
    UINTN columns = 0, rows = 0;
    if (!out->Mode || IsError(out->QueryMode(out, UINTN(out->Mode->Mode), &columns, &rows))) {
        columns = 80;
        rows = 24;
    }
    // The text screens hold at most 100 x 31 cells: a larger console is drawn in that part.
    gTextScreenColumns = columns < kTextScreenMaxColumns ? columns : kTextScreenMaxColumns;
    gTextScreenRows = rows < kTextScreenMaxRows ? rows : kTextScreenMaxRows;
    ClearTextScreen();
    const PoolPtr<CHAR16> text = GetHiiString(gHiiHandle, row.MessageId);
    if (!text)
        return;
    auto* box = static_cast<BOOT_FLOW_MESSAGE*>(AllocateZeroedBuffer(sizeof(BOOT_FLOW_MESSAGE)));
    if (!box)
        return;
    const UINTN textWidth = GetTextCellWidth(text.Get());
    const UINTN width = textWidth + 4 < gTextScreenColumns ? textWidth + 4 : gTextScreenColumns;
    box->Width = width;
    box->Column = UINTN(gTextScreenColumns - width) / 2;
    box->Row = gTextScreenRows > 3 ? UINTN(gTextScreenRows - 3) / 2 : 0;
    DrawTextWindow(box->Column, box->Row, width, 3, kMessageAttribute, /*frame=*/TRUE, /*shadow=*/FALSE);
    DrawTextAt(box->Column + 2, box->Row + 1, text.Get(), kMessageAttribute);
    MarkTextRowsDirty(box->Row, box->Row + 2);
    FlushTextScreen();
    gBootFlowMessageBox = box;
    if (row.MessageTimeout) {
        EFI_EVENT timer = nullptr;
        // Without its timer the box stays until the next screen is drawn over it.
        (void)CreateTimerEvent(&timer, CloseBootFlowMessage, nullptr, TimerRelative,
                               UINT64(row.MessageTimeout) * kSecondsTo100ns, TPL_CALLBACK);
    }
}

const FORM_SET_ID_ENTRY* FormSetOfPage(const SETUP_PAGE* page) {
    if (!gFormSetIdTable || page->FormSetIndex >= gFormSetIdTable[0])
        return nullptr;
    return reinterpret_cast<const FORM_SET_ID_ENTRY*>(reinterpret_cast<const UINT8*>(gFormSetIdTable) +
                                                      gFormSetIdTable[1 + page->FormSetIndex]);
}

}  // namespace

BOOT_FLOW_ENTRY gBootFlowTable[kBootFlowRowCount] = {
    kBootFlowRows[0], kBootFlowRows[1], kBootFlowRows[2],  kBootFlowRows[3],  kBootFlowRows[4],
    kBootFlowRows[5], kBootFlowRows[6], kBootFlowRows[7],  kBootFlowRows[8],  kBootFlowRows[9],
    kBootFlowRows[10], kBootFlowRows[11], kBootFlowRows[12], kBootFlowRows[13],
};
static_assert(kBootFlowRowCount == 14);
UINT32 gStartPageIndex = 0;
VOID* gBootFlowMessageBox = nullptr;

namespace {
// This POST's "TPMBootFlow" code, once taken.
BOOLEAN gTpmBootFlowTaken = FALSE;
UINT32 gTpmBootFlowCode = 0;
}  // namespace

VOID* ReadBootFlowVariable(const CHAR16* name, const EFI_GUID* guid, UINTN* outSize) {
    UINT32 attributes = 0;
    PoolPtr<UINT8> data = ReadNvramVariable(name, guid, &attributes, outSize);
    if (!data || ((attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) && !(attributes & EFI_VARIABLE_RUNTIME_ACCESS)))
        return data.Release();
    data.Reset();
    *outSize = 0;
    // Runtime access means an operating system may have written it: it is never acted on,
    // and it goes, so that it cannot hold every following POST either.
    DebugPrint(DEBUG_WARN, "POST: %s with attributes 0x%x deleted unread\n", name, attributes);
    if (IsError(gRT->SetVariable(const_cast<CHAR16*>(name), const_cast<EFI_GUID*>(guid), 0, 0, nullptr)))
        DebugPrint(DEBUG_ERROR, "POST: %s could not be deleted\n", name);
    return nullptr;
}

UINT32 ReadCurrentBootFlow() {
    UINT32 code = 0;
    UINTN size = 0;
    VOID* flow = ReadBootFlowVariable(u"BootFlow", &kBootFlowVariableGuid, &size);
    if (flow && size >= sizeof(code))
        code = ReadLittleEndian32(flow);
    FreePoolAndClear(&flow);
    // "TPMBootFlow" is one request of another driver: it is taken the first time the road
    // asks during a POST, deleted at once, and its code holds until the next POST.
    if (!gTpmBootFlowTaken) {
        gTpmBootFlowTaken = TRUE;
        size = 0;
        VOID* tpm = ReadBootFlowVariable(u"TPMBootFlow", &kTpmBootFlowVariableGuid, &size);
        gTpmBootFlowCode = tpm && size >= sizeof(code) ? ReadLittleEndian32(tpm) : 0;
        if (tpm && IsError(gRT->SetVariable(const_cast<CHAR16*>(u"TPMBootFlow"), const_cast<EFI_GUID*>(&kTpmBootFlowVariableGuid),
                                            0, 0, nullptr)))
            DebugPrint(DEBUG_ERROR, "POST: TPMBootFlow could not be deleted\n");
        FreePoolAndClear(&tpm);
    }
    return gTpmBootFlowCode ? gTpmBootFlowCode : code;
}

VOID StartBootFlowPost() { gTpmBootFlowTaken = FALSE; }

EFI_STATUS WriteBootFlow(UINT32 code) {
    CHAR16* name = const_cast<CHAR16*>(u"BootFlow");
    EFI_STATUS status = gRT->SetVariable(name, &kBootFlowVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(code), &code);
    if (!IsError(status))
        return status;
    // Another driver made it with other attributes, which a write with ours is refused for:
    // it is made again with ours, and the caller hears of it.
    UINT32 attributes = 0;
    UINTN size = 0;
    const EFI_STATUS probe = gRT->GetVariable(name, &kBootFlowVariableGuid, &attributes, &size, nullptr);
    if (probe != EFI_BUFFER_TOO_SMALL && probe != EFI_SUCCESS)
        return status;
    if (IsError(gRT->SetVariable(name, &kBootFlowVariableGuid, 0, 0, nullptr)))
        return status;
    RETURN_IF_ERROR(gRT->SetVariable(name, &kBootFlowVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(code), &code));
    return EFI_WARN_WRITE_FAILURE;
}

BOOT_FLOW_ENTRY* FindBootFlowEntry(UINT32 code) {
    for (BOOT_FLOW_ENTRY* row = gBootFlowTable; row->Code != kBootFlowTableEnd; row++)
        if (row->Code == code)
            return row;
    return nullptr;
}

BOOLEAN SetBootFlowCallback(UINT32 code, BOOT_FLOW_CALLBACK callback) {
    BOOT_FLOW_ENTRY* row = FindBootFlowEntry(code);
    if (!row)
        return FALSE;
    row->Callback = callback;
    return TRUE;
}

EFI_STATUS RunBootFlowEntry() {
    BOOT_FLOW_ENTRY* row = FindBootFlowEntry(ReadCurrentBootFlow());
    if (!row)
        return EFI_SUCCESS;
    EFI_STATUS result = EFI_SUCCESS;
    if (row->Callback)
        result = row->Callback(row);
    if (row->KeepStatus == 0)
        result = EFI_UNSUPPORTED;
    if (row->MessageId)
        ShowRowMessage(*row);
    if (row->OpenPage && row->FormSetClass)
        SelectBootFlowPage(row);
    if (UINT8(row->CancelSetup)) {
        gEnterSetupRequest = 0;
        result = EFI_NOT_STARTED;
    }
    return result;
}

EFI_STATUS RunBootFlowFallback() {
    // Nothing else booted: the default boot file on removable, then fixed media, whatever the
    // flow, as UEFI's boot manager does. A launch that succeeds does not come back; the
    // failures of these fallbacks are not looked at.
    (void)BootRemovableMediaDefault(kRemovableMediaBootFile);
    const BOOT_FLOW_ENTRY* row = FindBootFlowEntry(ReadCurrentBootFlow());
    if (!row)
        return EFI_SUCCESS;
    if (row->RemovableMedia) {
        (void)NotifyProtocolListeners(&kBootFallbackGuid);
        (void)BootFirmwareFile(&kFallbackBootFileGuid);
    }
    if (row->FormSetClass) {
        SelectBootFlowPage(row);
        return EFI_NOT_STARTED;
    }
    return row->FallbackResult ? EFI_NOT_STARTED : EFI_UNSUPPORTED;
}

VOID SelectBootFlowPage(const BOOT_FLOW_ENTRY* entry) {
    if (!entry)
        return;
    const UINT32 pages = GetPageCount();
    for (UINT32 p = 0; p < pages; p++) {
        const SETUP_PAGE* page = GetSetupPage(p);
        if (!page)
            continue;
        const FORM_SET_ID_ENTRY* formSet = FormSetOfPage(page);
        if (formSet && formSet->Class == entry->FormSetClass && formSet->SubClass == entry->FormSetSubClass &&
            page->FormId == entry->FormId) {
            gEnterSetupRequest = 1;
            gStartPageIndex = p;
            return;
        }
    }
}

VOID EFIAPI CloseBootFlowMessage(EFI_EVENT event, VOID*) {
    if (gBootFlowMessageBox) {
        auto* box = static_cast<BOOT_FLOW_MESSAGE*>(gBootFlowMessageBox);
        FillTextRect(box->Column, box->Row, box->Width, 3, kBlankAttribute);
        MarkTextRowsDirty(box->Row, box->Row + 2);
        FlushTextScreen();
        FreePoolAndClear(&box);
    }
    gBootFlowMessageBox = nullptr;
    if (event)
        (void)gBS->CloseEvent(event);
}

EFI_STATUS BootHotKeyFlowCallback(BOOT_FLOW_ENTRY*) {
    if (gHotKeyBootOption == kNoHotKeyBootOption)
        return EFI_NOT_FOUND;
    return LaunchBootOptionByNumber(UINT16(gHotKeyBootOption), /*tail=*/nullptr, 0);
}

EFI_STATUS BootMenuFlowCallback(BOOT_FLOW_ENTRY*) {
    const UINT8 presence = GetInstalledPasswords();
    const bool bothSet = (presence & kUserPasswordInstalled) && (presence & kAdministratorPasswordInstalled);
    // The boot menu is no way around the user password.
    if (presence == kUserPasswordInstalled || (bothSet && gAccessLevel == kAccessLevelUser))
        return EFI_SUCCESS;
    gPostStatus = kPostBootMenuRequested;
    gEnterSetupRequest = 1;
    return EFI_SUCCESS;
}

EFI_STATUS FastBootFlowCallback(BOOT_FLOW_ENTRY*) {
    gBootFlow = kBootFlowFastPath;
    return EFI_SUCCESS;
}

VOID ResetBootFlow() {
    for (UINTN i = 0; i < kBootFlowRowCount; i++)
        gBootFlowTable[i] = kBootFlowRows[i];
    gStartPageIndex = 0;
    gBootFlowMessageBox = nullptr;
    gTpmBootFlowTaken = FALSE;
    gTpmBootFlowCode = 0;
}
