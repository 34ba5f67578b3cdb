// The few services of higher subsystems that the core calls at run time. The core names none
// of them: the driver's start-up fills this record in, and a null entry means that subsystem
// is not there, so each caller takes its own fallback (a host test of the core alone runs
// with all of them null).
#pragma once

#include "uefi/base.h"
#include "uefi/protocol/device_path.h"

struct VARIABLE_CACHE_ENTRY;
struct SETUP_CONTROL;

struct CORE_UPCALLS {
    // The POST manager's text box: the title and text in a box; for a non-zero time-out
    // (seconds) `outEvent` gets a timer event that closes it. Null: the text goes to ConOut.
    EFI_STATUS(EFIAPI* ShowTextBox)(CHAR16* title, CHAR16* text, UINTN timeoutSeconds, EFI_EVENT* outEvent);
    // The graphical setup: builds the item trees of the setup pages in [first, end).
    VOID (*RenderSetupPages)(UINTN firstPageIndex, UINTN endPageIndex);
    // The graphical setup: opens that setup page in the advanced-mode frame.
    VOID (*ShowSetupPage)(UINTN pageIndex);
    // The POST screen: starts it and its key polling when it has not started yet.
    VOID (*StartPostScreen)();
    // The POST screen: closes its key-poll timer before a setup session takes the keys.
    VOID (*StopPostKeyPolling)();
    // The graphical setup: one session on the forms taken in; its status.
    EFI_STATUS (*EnterGraphicalSetup)();
    // The boot manager's writers of the save: the cached "BootOrder" (index 7) or
    // "DriverOrder" (23) with the options' active bits, and the cached "LegacyDevOrder" with
    // "DisabledDevs". Null: the cached bytes are written as they are.
    EFI_STATUS (*SaveLoadOptionOrder)(UINTN variableIndex);
    EFI_STATUS (*SaveLegacyDevOrder)(VARIABLE_CACHE_ENTRY* entry);
    // The graphical setup's confirmation dialogs and its form exit, for the form drivers'
    // action requests. Null: the request does nothing.
    VOID (*ConfirmSaveAndExit)();
    VOID (*ConfirmExitWithoutSaving)();
    VOID (*ConfirmResetWithoutSaving)();
    EFI_STATUS (*HandleBrowserExitRequest)(UINTN unused);
    // The graphical setup's page shown (an index into gPageTable), or null.
    const UINT32* CurrentPage;
    // The graphical setup: the display's preparation at the first setup entry of a boot.
    EFI_STATUS (*PrepareSetupDisplayOnce)();
    // The toolkit's input-state bits, or null.
    const UINT64* ToolkitInputState;
    // The graphical setup's edit box, and its user-profile page run with another driver's
    // serializer until the page closes. Null: not there.
    EFI_STATUS (*ShowGuiEditBox)(VOID* hiiHandle, UINT16 titleId, UINT16 promptId, CHAR16* text, UINTN maxLength);
    EFI_STATUS (*LaunchUserProfilePage)(VOID* serializer);
    // The boot manager: a device path's short text (a new string), or null.
    CHAR16* (*DevicePathToDisplayText)(const EFI_DEVICE_PATH_PROTOCOL* path);
    // The boot manager: a setup edit of one slot of the BBS-priority page (cached
    // "LegacyDevOrder") as the whole order with the device moved, not twice in its group (a
    // new buffer, *offset 0). Null: the raw bytes are stored.
    EFI_STATUS (*SetBbsPriorityEntry)(const UINT16* value, UINT32* offset, UINTN* outSize, VOID** outBuffer);
    // The boot manager: the values being edited thrown away and read again from NVRAM (with
    // `ask`, after the user's Yes). Null: nothing is reloaded.
    EFI_STATUS (*LoadPreviousValues)(BOOLEAN ask, UINTN unused);
    // The boot manager: the special action a text-mode REF's condition names; TRUE when it
    // acted and the page stays. Null: a REF only goes to its page.
    BOOLEAN (*RunSpecialAction)(SETUP_CONTROL* control);
    // The graphical setup: runs the setup exit action of that id; FALSE when it has none.
    BOOLEAN (*RunExitAction)(UINT64 actionId);
    // The graphical setup's processor generation (1-4, 255 any other). Null: not known.
    UINT8 (*GetCpuGenerationCode)();
    // The boot manager: the value of the neighbouring slot ('+' the previous, '-' the next)
    // of the legacy device group the BBS-priority page shows, for the slot at that storage
    // offset of the cached "LegacyDevOrder". Null: the slot steps through its options.
    EFI_STATUS (*GetAdjacentBbsPriority)(UINT32 storageOffset, BOOLEAN previous, UINT16* outValue);
    // The graphical setup: its built pages re-pointed at the tables a form set's intake just
    // replaced. Null: nothing is built from the tables.
    VOID (*RebindGuiPages)();
    // The boot manager's disk security, for a password question of the disk-security page
    // (variable 6) on the drive that page shows: whether that password is set, and setting
    // (text) or clearing (empty) it, `current` proving the one set (EFI_ACCESS_DENIED when
    // refused, with its message shown). Null: such questions are not handled.
    BOOLEAN (*DiskPasswordIsSet)(const SETUP_CONTROL* control);
    EFI_STATUS (*SetDiskPassword)(const SETUP_CONTROL* control, const CHAR16* text, const CHAR16* current);
    // The graphical setup: tells the user that a save asked for failed ("Submit error").
    // Null: the failure is only logged.
    VOID (*ReportSaveFailure)();
};

extern CORE_UPCALLS gCoreUpcalls;
