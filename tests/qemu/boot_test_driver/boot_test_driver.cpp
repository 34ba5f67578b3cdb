// The setup driver's test build: the real entry, then BOOT_TEST_PROTOCOL on a new handle.
#include "boot/launch/boot_launch.h"
#include "boot/options/load_options.h"
#include "boot/passwords/hdd_security.h"
#include "boot/previous_values.h"
#include "boot/setup_service.h"
#include "core/defaults_images.h"
#include "core/driver_health.h"
#include "core/form_callbacks.h"
#include "core/form_set_intake.h"
#include "core/ifr_question.h"
#include "core/question_options.h"
#include "core/question_values.h"
#include "core/text_app.h"
#include "core/text_controls.h"
#include "core/text_hot_keys.h"
#include "platform/efi/serial_port.h"
#include "core/save_changes.h"
#include "core/upcalls.h"
#include "core/variable_cache.h"
#include "gsetup/change_log/change_log.h"
#include "gsetup/change_log/save_reset_dialog.h"
#include "gsetup/exit_actions.h"
#include "boot_test_protocol.h"
#include "core/text_popups.h"
#include "platform/lib/globals.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"
#include "uefi/global_variable.h"
#include "uefi/protocol/simple_text.h"

// Runs the setup driver's real entry and then publishes a table of small functions, through which
// a test application can drive boot launches, saving, defaults, driver health, disk passwords and
// the text setup. The functions work on the driver's own globals, so what one call leaves behind
// is seen by the next: OpenTables loads the form sets and caches that the editing, defaults and
// saving calls rely on. RunTextSetup opens those tables itself. Launch results go to the console
// as BOOTTEST lines, while the text setup reports on the serial port as TEXTWALK lines.
extern "C" EFI_STATUS EFIAPI EfiDriverEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable);

namespace {

constexpr UINT32 kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// A BootOrder of more than 64 entries (128 bytes) does not fit the buffer; GetVariable then fails
// and BootNextThenOrder returns EFI_NOT_FOUND without launching from it.
constexpr UINTN kMaxOrder = 64;

VOID PrintLaunch(const CHAR16* what, UINT16 number, EFI_STATUS status) {
    CHAR16 line[96];
    // Four upper-case hex digits, as in the names of the load option variables: number 10 prints
    // as Boot000A.
    FormatString(line, 96, u"BOOTTEST: %s Boot%04X returned %r\r\n", what, UINT32(number), status);
    (void)gST->ConOut->OutputString(gST->ConOut, line);
}

EFI_STATUS EFIAPI Enumerate() { return EnumerateLoadOptions(); }

// Tries BootNext first and then the BootOrder entries in turn, and stops at the first launch that
// returns success. A failed BootNext falls through to the order. EFI_NOT_FOUND means that
// BootOrder could not be read or that none of its entries succeeded.
EFI_STATUS EFIAPI BootNextThenOrder() {
    UINT16 next = 0;
    UINTN size = sizeof(next);
    if (!IsError(gRT->GetVariable(u"BootNext", &kGlobalVariableGuid, nullptr, &size, &next)) && size == 2) {
        (void)gRT->SetVariable(u"BootNext", &kGlobalVariableGuid, kNvBsRt, 0, nullptr);
        const EFI_STATUS status = LaunchBootOptionByNumber(next, nullptr, 0);
        PrintLaunch(u"BootNext", next, status);
        if (!IsError(status))
            return status;
    }
    UINT16 order[kMaxOrder];
    size = sizeof(order);
    if (IsError(gRT->GetVariable(u"BootOrder", &kGlobalVariableGuid, nullptr, &size, order)))
        return EFI_NOT_FOUND;
    // Entries are 16-bit option numbers, so 6 bytes hold 3 options.
    const UINTN count = size / 2;
    for (UINTN i = 0; i < count; i++) {
        // Passes the rest of the order along, starting with this entry: with 3 options and i = 1
        // that is order + 1 and a count of 2.
        const EFI_STATUS status = LaunchBootOptionByNumber(order[i], order + i, count - i);
        PrintLaunch(u"BootOrder", order[i], status);
        if (!IsError(status))
            return status;
    }
    return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI LaunchByNumber(UINT16 number) {
    const EFI_STATUS status = LaunchBootOptionByNumber(number, nullptr, 0);
    PrintLaunch(u"launch", number, status);
    return status;
}

UINT16 EFIAPI CountEntries() { return CountBootNowEntries(); }

EFI_STATUS EFIAPI EntryName(UINTN index, CHAR16* name, UINTN capacity) {
    const CHAR16* found = GetBootNowEntryName(index, 0, 0);
    if (!found)
        return EFI_NOT_FOUND;
    return CopyString(name, capacity, found);
}

EFI_STATUS EFIAPI InstallService() { return InstallSetupServiceHook(); }
EFI_STATUS EFIAPI Save() { return SaveChangedVariables(); }
EFI_STATUS EFIAPI PreviousValues() { return LoadPreviousValues(FALSE, 0); }

EFI_STATUS EFIAPI HealthCount(UINTN driver) { return WriteDriverHealthControllerCount(driver); }
// The text returned for the entry is owned by this function, so it is copied into the caller's
// buffer and freed whether or not the copy succeeded.
EFI_STATUS EFIAPI HealthText(UINTN driver, CHAR16* text, UINTN capacity) {
    CHAR16* line = GetDriverHealthEntryText(driver);
    if (!line)
        return EFI_NOT_FOUND;
    const EFI_STATUS status = CopyString(text, capacity, line);
    FreeBuffer(line);
    return status;
}
VOID EFIAPI HealthRepair(UINTN entry) { RunDriverHealthRepair(nullptr, entry); }

UINTN EFIAPI HddDrives() { return BuildHddDriveList(); }
EFI_HANDLE EFIAPI HddDriveHandle(UINTN drive) {
    const HDD_DRIVE_ENTRY* entry = GetHddDrive(drive);
    return entry ? entry->Handle : nullptr;
}
BOOLEAN EFIAPI HddPassword(UINTN drive, const CHAR16* text, BOOLEAN user, const CHAR16* current) {
    return SetHddPassword(drive, text, user, current);
}

// Serial only: the console's text screen is the text setup's and stays as it draws it.
VOID SerialLine(const CHAR8* line) {
    UINTN length = 0;
    while (line[length])
        length++;
    SerialWrite(line, length);
}

// Hot-key handler that ignores its arguments and finds the focused control through
// gTextApplication. It writes one serial line with the page, the question and its value, followed
// by the defaults. A one-byte question could give "TEXTWALK: page 3 question 0x0012 = 01 std 01
// mfg 00".
VOID DumpFocusedQuestion(VOID*, UI_OBJECT*, VOID*) {
    UI_PAGE* page = gTextApplication ? GetTextPage(gTextApplication->CurrentPage) : nullptr;
    UI_FRAME* frame = page ? GetMainFrame(page) : nullptr;
    CHAR8 line[240];
    // The index is tested for a negative value before the unsigned comparison with the count. A
    // page without focus still produces a line, so whoever follows the log sees that the key was
    // handled.
    if (!frame || frame->CurrentControl < 0 || UINT32(frame->CurrentControl) >= frame->ControlCount) {
        FormatString(line, sizeof(line), "TEXTWALK: page %u no focus\r\n", gTextApplication ? gTextApplication->CurrentPage : 0);
        SerialLine(line);
        return;
    }
    const SETUP_CONTROL record = reinterpret_cast<UI_CONTROL*>(frame->Controls[frame->CurrentControl])->Control();
    // `used` is the length so far; each later piece is written at line + used with only the
    // remaining space as its limit.
    UINTN used = FormatString(line, sizeof(line), "TEXTWALK: page %u question 0x%04x =", gTextApplication->CurrentPage,
                              UINT32(record.QuestionId));
    // Dates and times are fetched through GetDateTimeValue and not from the variable cache as the
    // other values are. If the fetch fails, nothing follows the equals sign.
    if (record.ControlType == kControlDate || record.ControlType == kControlTime) {
        EFI_TIME time = {};
        if (!IsError(GetDateTimeValue(&record, &time)))
            used += FormatString(line + used, sizeof(line) - used, " %04u-%02u-%02u %02u:%02u:%02u", UINT32(time.Year),
                                 UINT32(time.Month), UINT32(time.Day), UINT32(time.Hour), UINT32(time.Minute),
                                 UINT32(time.Second));
    } else {
        UINT8 bytes[40] = {};
        UINTN width = GetControlValueWidth(&record);
        // At most 40 bytes of a value are shown. A byte takes three characters, so the value and
        // both defaults could need 360, more than the 240 of the line; hence the loops below also
        // stop when fewer than three characters and the terminator would fit.
        width = width < sizeof(bytes) ? width : sizeof(bytes);
        const bool read = !IsError(ReadCachedValue(record.VariableIndex, GetControlStorageOffset(&record), width, bytes, FALSE));
        // A password's bytes are not printed, only whether any of them is nonzero: " set", "
        // empty", or " unread" when the cache could not be read.
        if (record.ControlType == kControlPassword) {
            bool set = false;
            for (UINTN i = 0; i < width; i++)
                set |= bytes[i] != 0;
            // A disk's password lives in the drive: its field of the record stays empty.
            if (record.VariableIndex == kHddSecurityVariableIndex)
                used += FormatString(line + used, sizeof(line) - used, " drive %a",
                                     HddQuestionPasswordIsSet(&record) ? "set" : "clear");
            used += FormatString(line + used, sizeof(line) - used, read ? (set ? " set" : " empty") : " unread");
        } else {
            for (UINTN i = 0; read && i < width && used + 4 < sizeof(line); i++)
                used += FormatString(line + used, sizeof(line) - used, " %02x", UINT32(bytes[i]));
            // The question's defaults as the caches hold them (a reset button must leave them).
            const struct {
                const char* Name;
                const CACHE_ARRAY* Cache;
            } defaults[] = {{"std", &gStdDefaultsCache}, {"mfg", &gMfgDefaultsCache}};
            for (const auto& cache : defaults) {
                // The buffer still holds the value or the previous defaults, so it is cleared
                // before reuse. A cache that cannot supply the bytes is skipped, and its name is
                // then missing from the line.
                ZeroBytes(bytes, sizeof(bytes));
                if (IsError(CopyCacheEntryBytes(FALSE, *cache.Cache, record.VariableIndex,
                                                GetControlStorageOffset(&record), width, bytes)))
                    continue;
                used += FormatString(line + used, sizeof(line) - used, " %a", cache.Name);
                for (UINTN i = 0; i < width && used + 4 < sizeof(line); i++)
                    used += FormatString(line + used, sizeof(line) - used, " %02x", UINT32(bytes[i]));
            }
        }
        // Wipes the stack copy, which for a password question held the password field.
        ZeroBytes(bytes, sizeof(bytes));
    }
    FormatString(line + used, sizeof(line) - used, "\r\n");
    SerialLine(line);
}

EFI_STATUS EFIAPI OpenTables();

// Opens the tables, installs a changed hot-key table, prepares the disk-security page and then
// runs the text application until it ends. The returned status is that of creating the application
// or, if that worked, of running it.
EFI_STATUS EFIAPI RunTextSetup() {
    EFI_STATUS status = OpenTables();
    if (IsError(status))
        return status;
    // A copy, so that the F7 replacement does not alter gTextSetupHotKeys itself. The copy takes
    // kSetupHotKeyCount entries, and keys[2] must remain the F7 slot if the table is reordered.
    static SETUP_HOT_KEY_ENTRY keys[kSetupHotKeyCount];
    MoveBytes(keys, gTextSetupHotKeys, sizeof(keys));
    keys[2].Handler = DumpFocusedQuestion;  // F7
    const SETUP_HOT_KEY_ENTRY* previous = gSetupHotKeys;
    gSetupHotKeys = keys;
    // As a setup session does: the POST screen's key poll ends, or it takes keys meant for
    // the application (those pressed while the application is busy).
    if (gCoreUpcalls.StopPostKeyPolling)
        gCoreUpcalls.StopPostKeyPolling();
    // As the board's link to its disk-security page does: the page shows the first drive.
    if (BuildHddDriveList()) {
        gSelectedHddDrive = 0;
        RefreshHddSecurityRecord();
    }
    UI_APPLICATION* app = nullptr;
    status = CreateTextSetupApplication(&app);
    if (!IsError(status)) {
        SerialLine("TEXTWALK: running\r\n");
        status = RunTextSetupApplication(app);
    }
    DestroyTextSetupApplication(app);
    // Put back only after the application is destroyed, so the table does not change while it
    // exists; later sessions get the normal keys again.
    gSetupHotKeys = previous;
    CHAR8 line[80];
    FormatString(line, sizeof(line), "TEXTWALK: ended %r reset %u\r\n", status, UINT32(gResetRequired));
    SerialLine(line);
    return status;
}

// Loads in dependency order and stops at the first failure. The retrieve callbacks run last, when
// the cache already holds the values, and their result does not affect the returned status.
EFI_STATUS EFIAPI OpenTables() {
    RETURN_IF_ERROR(LoadFormSets());
    RETURN_IF_ERROR(LoadDefaultCaches());
    RETURN_IF_ERROR(BuildVariableCache(&gVariableCache, nullptr));
    (void)BroadcastQuestionCallback(kCallbackRetrieve);  // as above
    return EFI_SUCCESS;
}
EFI_STATUS EFIAPI Defaults(BOOLEAN manufacturing) {
    return ::LoadDefaults(manufacturing ? &gMfgDefaultsCache : &gStdDefaultsCache, nullptr);
}
UINT16 EFIAPI SpareNumber() { return gSpareBootOptionNumber; }
EFI_STATUS EFIAPI EditCached(UINTN index, UINTN offset, UINTN size, const VOID* value) {
    return ::WriteCachedValue(index, offset, size, value);
}

EFI_STATUS EFIAPI EntryValues() { return TakeSetupEntryValues(); }
// Goes through the save-and-reset dialog without showing it: builds it, has its change list
// filled, then calls the OK button's handler directly. The number of change lines is handed back
// in *outLines.
EFI_STATUS EFIAPI SaveThroughDialog(UINTN* outLines) {
    RETURN_IF_ERROR(BuildSaveAndResetDialog());
    ITEM_NODE* list = FindItemById(gSaveResetDialog, kSaveResetListObjectId);
    ITEM_NODE* ok = FindItemById(gSaveResetDialog, kSaveResetOkObjectId);
    if (!list || !ok)
        return EFI_NOT_FOUND;
    INT32 fill = kTextListFill;
    // The list is filled and counted before OK is handled, while the changes are still unsaved and
    // the dialog still exists. The count is reported as 0 when gChangeLogWritable is not set.
    ChangeListProvider(list->Record, &fill);
    *outLines = gChangeLogWritable ? static_cast<TEXT_LIST_PAYLOAD*>(list->Record->Payload)->Count : 0;
    SaveAndResetOkHandler(ok->Record, nullptr);
    // The handler's outcome is picked up from this global and not from a return value.
    const EFI_STATUS status = gLastSaveStatus;
    FreeSaveResetDialogs();
    gResetRequired = 0;  // the app resets itself
    return status;
}

// Builds the confirm dialog on first use and reuses it afterwards; the action for `code` is set
// anew on each call. EFI_SUCCESS says only that the OK handler was called, not how the action
// itself ended.
EFI_STATUS EFIAPI ConfirmWithOk(UINT32 code) {
    if (!gConfirmDialog)
        RETURN_IF_ERROR(BuildConfirmDialog());
    const MESSAGE_BOX_TEXT record = {0, 0, 0, ~0ull, 0, {}};
    SetConfirmDialogAction(&record, code);
    ITEM_NODE* ok = FindItemById(gConfirmDialog, kConfirmOkObjectId);
    if (!ok)
        return EFI_NOT_FOUND;
    ConfirmDialogOkHandler(ok->Record, nullptr);
    return EFI_SUCCESS;
}

// Filled by position, so the order must match the fields of BOOT_TEST_PROTOCOL. Swapping two
// functions of the same signature, such as Enumerate and Save, would still compile and make
// callers run the wrong one. The table has static storage because the installed protocol refers to
// it after the entry point has returned.
BOOT_TEST_PROTOCOL gBootTest = {Enumerate,      BootNextThenOrder, LaunchByNumber, CountEntries, EntryName,
                                InstallService, Save,              PreviousValues, HealthCount,  HealthText,
                                HealthRepair,   HddDrives,         HddDriveHandle, HddPassword,  OpenTables,
                                Defaults,       SpareNumber,       EditCached,     RunTextSetup, EntryValues,
                                SaveThroughDialog, ConfirmWithOk};

}  // namespace

extern "C" EFI_STATUS EFIAPI BootTestDriverEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    // If the real entry fails, its status is returned and the test protocol is not installed.
    RETURN_IF_ERROR(EfiDriverEntry(imageHandle, systemTable));
    EFI_HANDLE handle = nullptr;
    // A null handle makes the firmware create a new one, and the final nullptr ends the list of
    // GUID and interface pairs.
    return gBS->InstallMultipleProtocolInterfaces(&handle, &kBootTestProtocolGuid, &gBootTest, nullptr);
}
