/*
 * Finds the drives that offer the security protocol, asks for the passwords of locked ones at
 * POST, serves password changes from setup and freezes the drives. RegisterHddUnlockHook arms an
 * event; its notification, HddUnlockNotify, builds the list, prompts through UnlockLockedDrives
 * and PromptHddUnlock, and announces the end of the pass. gDrives and gSecrets are parallel
 * arrays: one index names a drive in both, and BuildHddDriveList replaces them together. The setup
 * functions act on gSelectedHddDrive, which FillHddSecurityRecord sets, so filling the record for
 * a drive selects it. A successful freeze wipes the secrets and ends the prompting.
 */
#include "boot/passwords/hdd_security.h"

#include "boot/options/boot_now_list.h"
#include "boot/passwords/system_password.h"
#include "boot/road/post_manager.h"
#include "boot/launch/status_code.h"
#include "boot/post_screen/post_screen.h"
#include "boot/text/text_screen.h"
#include "core/console_key_claims.h"
#include "core/hii_access.h"
#include "core/form_set_intake.h"
#include "core/hooks.h"
#include "core/ifr_question.h"
#include "core/setup_tables.h"
#include "core/variable_cache.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/device_path.h"
#include "platform/lib/events.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "platform/lib/variables.h"
#include "strings/string_ids.h"
#include "system/post_status.h"
#include "system/setup_guids.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/disk_info.h"
#include "uefi/protocol/reset_notification.h"

namespace {

constexpr EFI_GUID kBbsPopupGuid = {0xb540a530, 0x6978, 0x4da7, {0x91, 0xcb, 0x72, 0x07, 0xd7, 0x64, 0xd2, 0x62}};
constexpr UINT32 kBbsPopupCalledValue = 0x55AA55AA;
// Three user tries, five tries in all: three wrong user passwords leave two for the master
// password, while Esc at the first field leaves five, because Esc is not counted.
constexpr UINTN kUserTries = 3;
constexpr UINTN kAllTries = 5;
constexpr UINTN kInvalidMessageWidth = 32;
// The control variable has to be at least this long before its byte 21 is read, which keeps that
// index inside the buffer.
constexpr UINTN kBoardItemControlSize = 29;
constexpr UINTN kShowMasterByte = 21;

// What only this driver sees: the password that unlocked a drive, while a clear may need it.
struct HDD_DRIVE_SECRET {
    UINT8 Password[kHddPasswordBytes];
    // TRUE only while Password holds a user password that the drive has accepted, by an unlock or
    // by a set.
    BOOLEAN Known;
};

// Entry i here and secret i in gSecrets belong to the same drive, for i below gDriveCount. Whoever
// moves or drops one has to do the same with the other.
HDD_DRIVE_ENTRY* gDrives = nullptr;
HDD_DRIVE_SECRET* gSecrets = nullptr;
UINTN gDriveCount = 0;
EFI_HANDLE* gDriveHandles = nullptr;
// Can be larger than gDriveCount, since handles that FillNewEntry refuses are remembered too. With
// four handles and one refused the counts are 4 and 3, and the next build still recognises the
// same set.
UINTN gDriveHandleCount = 0;
BOOLEAN gChannelRead = FALSE;
EFI_EVENT gUnlockEvent = nullptr;
VOID* gUnlockRegistration = nullptr;
// Makes the next notification take the handles that are already present, instead of asking the
// registration for new arrivals.
BOOLEAN gFirstRun = FALSE;
// Null until the first pass has announced its end; later passes reuse the handle.
EFI_HANDLE gPassDoneHandle = nullptr;

VOID WipeSecret(HDD_DRIVE_SECRET& secret) {
    ZeroBytes(secret.Password, sizeof(secret.Password));
    secret.Known = FALSE;
}

// A warm reset keeps the memory: whatever runs after it must not find a drive's password in
// it. Registered with the firmware's reset notification while secrets may be held.
EFI_RESET_NOTIFICATION_PROTOCOL* gResetNotification = nullptr;

VOID EFIAPI WipeHddSecretsBeforeReset(EFI_RESET_TYPE, EFI_STATUS, UINTN, VOID*) {
    WipeHddSecrets();
    DebugPrint(DEBUG_INFO, "hdd security: drive passwords wiped before the reset\n");  // straight to the port
}

// A non-null gResetNotification means the callback is registered, so a repeated call returns at
// once. A failed attempt leaves it null, and the next call tries again.
VOID WatchResetsForSecrets() {
    if (gResetNotification)
        return;
    EFI_RESET_NOTIFICATION_PROTOCOL* notification = nullptr;
    // Firmware without the protocol: the secrets go at the freeze before boot only.
    if (IsError(gBS->LocateProtocol(&kResetNotificationProtocolGuid, nullptr, reinterpret_cast<VOID**>(&notification))) ||
        !notification || IsError(notification->RegisterResetNotify(notification, WipeHddSecretsBeforeReset)))
        return;
    gResetNotification = notification;
}

// After the freeze no secret is held again; the operating system must not call into us.
VOID StopWatchingResets() {
    if (gResetNotification)
        (void)gResetNotification->UnregisterResetNotify(gResetNotification, WipeHddSecretsBeforeReset);  // gone either way
    gResetNotification = nullptr;
}

// The secrets are wiped while gDriveCount still tells how many there are; the counts go to zero
// last. A null gSecrets skips the wipe.
VOID FreeList() {
    for (UINTN i = 0; gSecrets && i < gDriveCount; i++)
        WipeSecret(gSecrets[i]);
    FreePoolAndClear(&gSecrets);
    FreePoolAndClear(&gDrives);
    FreePoolAndClear(&gDriveHandles);
    gDriveCount = gDriveHandleCount = 0;
}

// The text as the ATA password: upper case, the low byte of each character, at most the
// 32 bytes of the field (a longer text is cut there, as the drive reads no more).
VOID ToAtaPassword(const CHAR16* text, UINT8 out[kHddPasswordBytes]) {
    // Zeroes the whole field first, so a short text is padded with zeros: "aB3" becomes 41 42 33
    // (hex) and 29 zero bytes. A null text leaves 32 zeros.
    ZeroBytes(out, kHddPasswordBytes);
    for (UINTN i = 0; text && i < kHddPasswordBytes && text[i]; i++) {
        CHAR16 c = text[i];
        if (c >= u'a' && c <= u'z')
            c = CHAR16(c - 0x20);
        out[i] = UINT8(c & 0xFF);
    }
}

// `status` is 0 whenever the read fails, so a caller that ignores the result sees no security bit
// set.
bool ReadStatus(HDD_SECURITY_PROTOCOL* security, UINT16* status) {
    *status = 0;
    return security && !IsError(security->ReturnSecurityStatus(security, status));
}

bool HasPciNode(const EFI_DEVICE_PATH_PROTOCOL* path) {
    // Type 1 with subtype 1 is the hardware PCI node of a UEFI device path. A null path has no
    // nodes and gives false.
    for (const EFI_DEVICE_PATH_PROTOCOL* node = path; node && !IsDevicePathEnd(node); node = NextDevicePathNode(node))
        if (node->Type == 1 && node->SubType == 1)
            return true;
    return false;
}

// Zero-based: BuildHddDriveList sets gDriveCount to the entries made so far before it fills a new
// one, so the third entry gets number 2.
UINTN NextDriveNumber() { return gDriveCount; }

// Writes to `entry` only after the last check that can refuse the handle, so on false the slot is
// untouched and can serve the next handle. The fields not set here rely on the zeroed allocation.
bool FillNewEntry(EFI_HANDLE handle, HDD_DRIVE_ENTRY& entry) {
    VOID* found = nullptr;
    if (IsError(gBS->HandleProtocol(handle, &kHddSecurityProtocolGuid, &found)) || !found)
        return false;
    auto* security = static_cast<HDD_SECURITY_PROTOCOL*>(found);
    EFI_DISK_INFO_PROTOCOL* diskInfo = nullptr;
    // Bus type 1 has to offer disk information as well; on the other bus types diskInfo stays null
    // and no channel is looked up.
    if (security->BusType == 1) {
        if (IsError(gBS->HandleProtocol(handle, &kDiskInfoProtocolGuid, reinterpret_cast<VOID**>(&diskInfo))) || !diskInfo)
            return false;
    }
    VOID* path = nullptr;
    if (IsError(gBS->HandleProtocol(handle, &kDevicePathProtocolGuid, &path)) || !path ||
        !HasPciNode(static_cast<EFI_DEVICE_PATH_PROTOCOL*>(path)))
        return false;
    UINT32 channel = 0, device = 0;
    bool haveChannel = false;
    // A failed channel lookup does not refuse the drive; it only gets the numbered label below
    // instead of the channel label.
    if (diskInfo && diskInfo->WhichIde && !IsError(diskInfo->WhichIde(diskInfo, &channel, &device))) {
        haveChannel = true;
        gChannelRead = TRUE;
    }
    UINT16 status = 0;
    (void)ReadStatus(security, &status);  // a drive whose status cannot be read counts as unlocked
    CHAR16* model = nullptr;
    // A drive without readable device data is still listed, with an empty model name. Only when
    // that empty string cannot be allocated is the handle refused.
    if (!GetHddDriveModelName(security, &model))
        model = DuplicateWideString(u"");
    if (!model)
        return false;
    CHAR16* display = nullptr;
    // For a model "DISK", bus type 2 shows "DISK", a drive on channel 1 shows "P1:DISK", and a
    // third entry without a channel shows the HDD string followed by "2:DISK".
    if (security->BusType == 2) {
        display = DuplicateWideString(model);
    } else if (haveChannel) {
        display = FormatPoolString(u"%s%d:%s", u"P", UINTN(channel), model);
    } else {
        const PoolPtr<CHAR16> hdd = GetHiiString(HII_HANDLE_SYSTEM, STR_HDD);
        display = FormatPoolString(u"%s%d:%s", hdd ? hdd.Get() : u"HDD", NextDriveNumber(), model);
    }
    entry.ModelNameId = AddStringInAllLanguages(gHiiHandle, model);
    entry.DisplayNameId = display ? AddStringInAllLanguages(gHiiHandle, display) : 0;
    FreePoolAndClear(&model);
    FreePoolAndClear(&display);
    entry.Security = security;
    entry.Locked = (status & kHddSecurityLocked) ? 1 : 0;
    entry.Prompted = 0;
    entry.HiiHandle = UINT64(-1);
    entry.Handle = handle;
    // The other driver is pointed at the list and its count; the list holds no secret.
    security->DriveCountSlot = &gDriveCount;
    // The slots get the addresses of the globals, not of the array, so they stay right when
    // BuildHddDriveList puts a new array into gDrives.
    security->DriveListSlot = &gDrives;
    return true;
}

// Written without the non-volatile attribute, so the variable does not outlive a reset and has to
// be written again in each boot.
VOID WriteIdeSecDev(const HDD_SECURITY_RECORD& record) {
    (void)gRT->SetVariable(const_cast<CHAR16*>(u"IDESecDev"), &kIdeSecurityVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                           sizeof(record), const_cast<HDD_SECURITY_RECORD*>(&record));  // a page value only
}

// Shows nothing when either string is missing, so callers must not rely on the user having seen a
// message.
VOID ShowHddMessage(UINT16 id) {
    const PoolPtr<CHAR16> title = GetHiiString(HII_HANDLE_SYSTEM, STR_WARNING);
    const PoolPtr<CHAR16> text = GetHiiString(HII_HANDLE_SYSTEM, id);
    UINT8 button = 0;
    if (title && text)
        (void)PostManagerMessageBox(title.Get(), text.Get(), 1, &button);  // a message only
}

// One try: the password typed into the field (wiped before it goes), unlocked as user or
// master. EFI_ABORTED for Esc.
EFI_STATUS TryOnce(UINTN driveIndex, BOOLEAN user, UINTN column, UINTN row) {
    // One character more than the 32 that can be typed, for the terminator. UnlockHddDrive has no
    // path that returns EFI_ABORTED, so that value comes only from the field and the caller can
    // take it as Esc.
    CHAR16 field[kHddPasswordBytes + 1] = {};
    EFI_STATUS status = ReadPasswordField(field, kHddPasswordBytes, column, row);
    if (!IsError(status))
        status = UnlockHddDrive(field, driveIndex, user);
    ZeroBytes(field, sizeof(field));
    return status;
}

// An unreadable status counts as not expired, so the prompt goes on and the unlock itself decides.
bool CountExpired(UINTN driveIndex) {
    UINT16 status = 0;
    return ReadStatus(gDrives[driveIndex].Security, &status) && (status & kHddSecurityCountExpired);
}

}  // namespace

UINT16 gSelectedHddDrive = 0;
BOOLEAN gHddSecurityFrozen = FALSE;

UINT64 RegisterHddUnlockHook() {
    // Comes before the first pass, since that pass may already store a password that a reset has
    // to wipe.
    WatchResetsForSecrets();
    // The event is created once and survives repeated calls; such a call only starts another full
    // pass.
    if (!gUnlockEvent) {
        if (IsError(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, HddUnlockNotify, nullptr, &gUnlockEvent)))
            return 0;
        if (IsError(gBS->RegisterProtocolNotify(&kHddDrivesReadyProtocolGuid, gUnlockEvent, &gUnlockRegistration))) {
            // Without its registration the event would never report a new drive. Closing and
            // clearing it lets a later call start over.
            CloseEventAndClear(&gUnlockEvent);
            return 0;
        }
    }
    // Has to be set before the signal, because the notification can run inside that call and tests
    // the flag.
    gFirstRun = TRUE;
    (void)gBS->SignalEvent(gUnlockEvent);  // runs the first pass now
    return 0;
}

// Runs once for the drives already present and again whenever a ready mark is installed. The order
// matters: list, prompts, connecting, done marks, and last the end of the pass.
VOID EFIAPI HddUnlockNotify(EFI_EVENT, VOID*) {
    UINTN size = 0;
    const PoolPtr<UINT8> existingOwner = ReadNvramVariable(u"IDESecDev", &kIdeSecurityVariableGuid, nullptr, &size);
    VOID* existing = existingOwner.Get();
    // Makes sure the variable exists before the prompts, which can wait a long time for the user.
    // An existing value is left alone here.
    if (!existing) {
        HDD_SECURITY_RECORD zero = {};
        WriteIdeSecDev(zero);
    }
    EFI_HANDLE* handles = nullptr;
    UINTN count = 0;
    if (gFirstRun) {
        gFirstRun = FALSE;
        // None found leaves the list empty: there is then no drive to answer.
        (void)gBS->LocateHandleBuffer(ByProtocol, &kHddDrivesReadyProtocolGuid, nullptr, &count, &handles);
    } else {
        // Each call returns one handle that is new to this registration, and an error means there
        // are no more. The loop drains them because one notification can stand for several
        // installs.
        for (;;) {
            // Set anew in each round, because LocateHandle writes the size it used back into it.
            UINTN bytes = sizeof(EFI_HANDLE);
            EFI_HANDLE handle = nullptr;
            if (IsError(gBS->LocateHandle(ByRegisterNotify, nullptr, gUnlockRegistration, &bytes, &handle)))
                break;
            auto* grown = static_cast<EFI_HANDLE*>(ReallocatePoolCopy(handles, count * sizeof(EFI_HANDLE),
                                                                      (count + 1) * sizeof(EFI_HANDLE)));
            if (!grown)
                break;
            handles = grown;
            handles[count++] = handle;
        }
    }
    const UINTN drives = BuildHddDriveList();
    bool anyToAsk = false;
    for (UINTN i = 0; i < gDriveCount; i++)
        anyToAsk |= gDrives[i].Locked && !gDrives[i].Prompted;
    if (anyToAsk) {
        UnlockLockedDrives();
    } else {
        // Nobody to ask: the record is written with the drive count alone and zeros elsewhere. In
        // the other branch UnlockLockedDrives writes the same kind of record after the prompts.
        HDD_SECURITY_RECORD record = {};
        record.DriveCount = UINT16(drives);
        WriteIdeSecDev(record);
    }
    // Comes after the prompts, so that drivers are connected to a drive that has had its chance to
    // be unlocked.
    for (UINTN i = 0; i < gDriveCount; i++)
        (void)gBS->ConnectController(gDrives[i].Handle, nullptr, nullptr, TRUE);  // best effort
    // The done marks are announcements: a listener that misses one keeps waiting for its own
    // time-out, and nothing here could do better than that.
    for (UINTN i = 0; i < count; i++) {
        EFI_HANDLE handle = handles[i];
        (void)gBS->InstallProtocolInterface(&handle, &kHddDriveDoneProtocolGuid, EFI_NATIVE_INTERFACE, nullptr);
    }
    FreePoolAndClear(&handles);
    // Reinstalling signals the listeners again, so each pass is announced on the one handle that
    // the first pass created.
    if (gPassDoneHandle)
        (void)gBS->ReinstallProtocolInterface(gPassDoneHandle, &kHddUnlockPassDoneGuid, nullptr, nullptr);
    else
        (void)gBS->InstallProtocolInterface(&gPassDoneHandle, &kHddUnlockPassDoneGuid, EFI_NATIVE_INTERFACE, nullptr);
}

// Compares the present security handles with those of the last build and makes new arrays only
// when the set differs. Known drives move over with their state and secret, vanished ones are
// dropped with their secret wiped, and new ones are filled in.
UINTN BuildHddDriveList() {
    EFI_HANDLE* handles = nullptr;
    UINTN count = 0;
    if (IsError(gBS->LocateHandleBuffer(ByProtocol, &kHddSecurityProtocolGuid, nullptr, &count, &handles)) || count == 0) {
        FreePoolAndClear(&handles);
        FreeList();
        return 0;
    }
    // The same handles as before: the list stays, with its prompted and unlocked state.
    bool same = gDrives && count == gDriveHandleCount;
    // Compares as sets, so a different order of the same handles does not cause a rebuild.
    for (UINTN i = 0; same && i < gDriveHandleCount; i++) {
        bool found = false;
        for (UINTN j = 0; j < count && !found; j++)
            found = handles[j] == gDriveHandles[i];
        same = found;
    }
    if (same) {
        FreeBuffer(handles);
        return gDriveCount;
    }
    // Both arrays are allocated before anything old is touched; if either fails, the old list
    // stays in force and its count is returned.
    auto* drives = static_cast<HDD_DRIVE_ENTRY*>(AllocateZeroedBuffer(count * sizeof(HDD_DRIVE_ENTRY)));
    auto* secrets = static_cast<HDD_DRIVE_SECRET*>(AllocateZeroedBuffer(count * sizeof(HDD_DRIVE_SECRET)));
    if (!drives || !secrets) {
        FreeBuffer(drives);
        FreeBuffer(secrets);
        FreeBuffer(handles);
        return gDriveCount;
    }
    UINTN made = 0;
    HDD_DRIVE_ENTRY* old = gDrives;
    HDD_DRIVE_SECRET* oldSecrets = gSecrets;
    // Saved because the loop below overwrites gDriveCount while it still searches the old arrays.
    const UINTN oldCount = gDriveCount;
    for (UINTN i = 0; i < count; i++) {
        bool kept = false;
        for (UINTN k = 0; k < oldCount && !kept; k++)
            if (old[k].Handle == handles[i]) {
                // The copy carries Prompted, Locked and UnlockedWithMaster along, so a drive that
                // has been asked about is not asked again because another one appeared.
                drives[made] = old[k];
                secrets[made] = oldSecrets[k];
                kept = true;
            }
        if (kept) {
            made++;
            continue;
        }
        gDriveCount = made;  // the drive number of a new display name
        // `made` advances only on success, so the list has no gaps. With A and B known and C new,
        // C is filled at index 2.
        if (FillNewEntry(handles[i], drives[made]))
            made++;
    }
    // The kept secrets have been copied by now; the old copies are wiped before their memory goes
    // back to the pool.
    for (UINTN k = 0; oldSecrets && k < oldCount; k++)
        WipeSecret(oldSecrets[k]);
    FreeBuffer(oldSecrets);
    FreeBuffer(old);
    FreePoolAndClear(&gDriveHandles);
    gDrives = drives;
    gSecrets = secrets;
    gDriveCount = made;
    // The list takes ownership of the handle buffer, which is why this path does not free it.
    gDriveHandles = handles;
    gDriveHandleCount = count;
    // With no usable drive the remembered handles go too, so the next call examines every handle
    // afresh.
    if (made == 0)
        FreeList();
    return gDriveCount;
}

const HDD_DRIVE_ENTRY* GetHddDrive(UINTN index) { return gDrives && index < gDriveCount ? &gDrives[index] : nullptr; }

// The caller owns the new string and frees it. On FALSE `outName` is null; a name of nothing but
// blanks gives TRUE and an empty string.
BOOLEAN GetHddDriveModelName(HDD_SECURITY_PROTOCOL* security, CHAR16** outName) {
    *outName = nullptr;
    // DeviceData is untyped, so the signature and the size are checked before the model name is
    // read from it.
    const auto* data = security ? static_cast<const HDD_DEVICE_DATA*>(security->DeviceData) : nullptr;
    if (!data || data->Signature != kHddDeviceDataSignature || data->Size < sizeof(HDD_DEVICE_DATA))
        return FALSE;
    // The name has a fixed length and no sure terminator. Trimming goes from the end, so blanks
    // inside stay: "DISK 1" followed by blanks becomes "DISK 1".
    UINTN length = kHddModelNameLength;
    while (length > 0 && (data->ModelName[length - 1] == ' ' || data->ModelName[length - 1] == 0))
        length--;
    CHAR16* name = static_cast<CHAR16*>(AllocateZeroedBuffer((length + 1) * sizeof(CHAR16)));
    if (!name)
        return FALSE;
    for (UINTN i = 0; i < length; i++) {
        UINT8 c = UINT8(data->ModelName[i]);
        // Bytes outside printable ASCII become question marks, so a control character cannot upset
        // the screen text.
        name[i] = c >= 0x20 && c < 0x7F ? CHAR16(c) : u'?';
    }
    *outName = name;
    return TRUE;
}

// Saves the graphics screen around the prompts, which draw in text mode and clear it. Once
// security is frozen it neither asks nor writes the record.
VOID UnlockLockedDrives() {
    UINT32 width = 0, height = 0;
    const PoolPtr<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> screen = SaveGraphicsScreen(&width, &height);
    const UINTN count = BuildHddDriveList();
    if (!gHddSecurityFrozen) {
        for (UINTN i = 0; i < gDriveCount; i++) {
            if (!gDrives[i].Locked || gDrives[i].Prompted)
                continue;
            // Set before the prompt, whatever its outcome: a drive left locked by Esc or wrong
            // passwords is not asked about again in a later pass.
            gDrives[i].Prompted = 1;
            PromptHddUnlock(gDrives[i].DisplayNameId, i);
        }
        HDD_SECURITY_RECORD record = {};
        record.DriveCount = UINT16(count);
        WriteIdeSecDev(record);
    }
    if (screen)
        RestoreGraphicsScreen(screen.Get(), width, height);
}

// Asks for the user password, then for the master password where the drive's flags allow it. The
// drive's state changes only through TryOnce and UnlockHddDrive; nothing is returned, so a caller
// has to look at Locked.
VOID PromptHddUnlock(UINT16 labelId, UINTN driveIndex) {
    if (driveIndex >= gDriveCount)
        return;
    // The key poll runs before the input is reset, so a key already waiting can still reach it.
    // The reset then keeps old keystrokes out of the password field.
    RunHook(HOOK_POST_KEY_POLL, EmptyHook);
    if (gST->ConIn)
        (void)gST->ConIn->Reset(gST->ConIn, FALSE);
    // From here the keys are the drive password's, not the POST key poll's.
    const ConsoleKeyClaim claim;
    (void)NotifyProtocolListeners(&kHddPromptStartGuid);
    const UINTN fieldWidth = GetStringIdColumns(HII_HANDLE_SYSTEM, STR_PRESS_ESC_FOR_MASTER);
    UINTN column = 0, row = 0;
    (void)DrawPasswordPromptBox(labelId, fieldWidth, &column, &row);
    UINTN tries = 0;
    // Starts as an error, so leaving the loop before the first try counts as still locked.
    EFI_STATUS last = EFI_ACCESS_DENIED;
    bool escaped = false, expired = false;
    for (UINTN userTry = 0; userTry < kUserTries; userTry++) {
        // Asked before each try, since a drive whose attempt counter has run out accepts no
        // further unlock and typing would be pointless.
        if (CountExpired(driveIndex)) {
            expired = true;
            break;
        }
        ShowPasswordMessage(fieldWidth, STR_ENTER_USER_PASSWORD, column, row - 1, FALSE);
        ShowPasswordMessage(fieldWidth, STR_PRESS_ESC_FOR_MASTER, column, row + 1, FALSE);
        last = TryOnce(driveIndex, TRUE, column, row);
        if (last == EFI_ABORTED) {
            escaped = true;
            break;
        }
        tries++;
        if (!IsError(last))
            break;
        // Shown here only when another user try follows; after the third failure the check below
        // the loop shows it, so it appears once per wrong password.
        if (userTry + 1 < kUserTries)
            ShowPasswordMessage(kInvalidMessageWidth, STR_INVALID_PASSWORD, column, row, TRUE);
    }
    if (!expired && IsError(last) && !escaped)
        ShowPasswordMessage(kInvalidMessageWidth, STR_INVALID_PASSWORD, column, row, TRUE);
    UINT32 flags = 0;
    HDD_SECURITY_PROTOCOL* security = gDrives[driveIndex].Security;
    // The master prompt needs a drive that is still locked, a counter that has not expired and the
    // master flag. Both Esc and three wrong user passwords lead here.
    if (!expired && IsError(last) && !IsError(security->GetPasswordFlags(security, &flags)) &&
        (flags & kHddMasterPasswordFlag) && tries < kAllTries) {
        ClearTextScreen();
        (void)DrawPasswordPromptBox(STR_ENTER_MASTER_PASSWORD, fieldWidth, &column, &row);
        escaped = false;
        // Continues the count of the user prompt: after three wrong user passwords `tries` is 3
        // and this loop runs at most twice.
        while (tries < kAllTries) {
            if (CountExpired(driveIndex)) {
                expired = true;
                break;
            }
            ShowPasswordMessage(fieldWidth, STR_ENTER_MASTER_PASSWORD, column, row - 1, FALSE);
            last = TryOnce(driveIndex, FALSE, column, row);
            if (last == EFI_ABORTED) {
                escaped = true;
                break;
            }
            tries++;
            if (!IsError(last))
                break;
            if (tries < kAllTries)
                ShowPasswordMessage(kInvalidMessageWidth, STR_INVALID_PASSWORD, column, row, TRUE);
        }
    }
    if (expired) {
        (void)DrawPasswordPromptBox(STR_POWER_CYCLE_TO_UNLOCK, fieldWidth, &column, &row);
        ShowPasswordMessage(fieldWidth, STR_POWER_CYCLE_TO_UNLOCK, column, row, TRUE);
    } else if (escaped || IsError(last) || tries >= kAllTries) {
        // Esc leaves EFI_ABORTED in `last`, so it is reported as locked as well. A fifth try that
        // succeeds also enters the outer branch, and this test keeps it from being reported.
        if (IsError(last)) {
            ShowPasswordMessage(kInvalidMessageWidth, STR_HDD_LOCKED, column, row, TRUE);
            (void)SendStatusCode(kStatusCodeMajorError, kHddLockedErrorCode);
        }
    }
    (void)NotifyProtocolListeners(&kHddPromptEndGuid);
    // Leaves a clean text screen with the cursor off and white on black for whatever draws next.
    if (gST->ConOut) {
        (void)gST->ConOut->EnableCursor(gST->ConOut, FALSE);
        (void)gST->ConOut->SetAttribute(gST->ConOut, 0x0F);
        (void)gST->ConOut->ClearScreen(gST->ConOut);
    }
}

// Converts the text, tries it on the drive and records the result in the list. Any error of the
// drive's driver becomes EFI_ACCESS_DENIED, so callers cannot tell a wrong password from a failed
// command.
EFI_STATUS UnlockHddDrive(const CHAR16* text, UINTN driveIndex, BOOLEAN user) {
    if (!text || driveIndex >= gDriveCount)
        return EFI_INVALID_PARAMETER;
    UINT8 password[kHddPasswordBytes];
    ToAtaPassword(text, password);
    HDD_SECURITY_PROTOCOL* security = gDrives[driveIndex].Security;
    EFI_STATUS status = security->Unlock(security, user ? kHddUserPassword : kHddMasterPassword, password);
    if (IsError(status)) {
        ZeroBytes(password, sizeof(password));
        return EFI_ACCESS_DENIED;
    }
    // Kept for a later clear of a user password; a master unlock proves nothing of the user's.
    if (user) {
        MoveBytes(gSecrets[driveIndex].Password, password, sizeof(password));
        gSecrets[driveIndex].Known = TRUE;
    }
    ZeroBytes(password, sizeof(password));
    gDrives[driveIndex].Locked = 0;
    if (!user)
        gDrives[driveIndex].UnlockedWithMaster = 1;
    return EFI_SUCCESS;
}

// Proves the current user password where one is needed, then sends one set or disable command. The
// remembered secret follows each successful user change, so a second change in the same boot works
// with the new password.
BOOLEAN SetHddPassword(UINTN driveIndex, const CHAR16* text, BOOLEAN user, const CHAR16* current) {
    if (driveIndex >= gDriveCount || !text) {
        ShowHddMessage(STR_HDD_PASSWORD_NOT_SUPPORTED);
        return FALSE;
    }
    HDD_SECURITY_PROTOCOL* security = gDrives[driveIndex].Security;
    HDD_DRIVE_SECRET& secret = gSecrets[driveIndex];
    UINT16 status = 0, again = 0;
    // Both reads have to succeed and the second one decides. A drive that is still locked is
    // refused without a message.
    if (!ReadStatus(security, &status) || !ReadStatus(security, &again) || (again & kHddSecurityLocked))
        return FALSE;
    // A drive with a password is changed or cleared only by someone who knows it: the one
    // given now, or the one that unlocked it in this boot for an administrator.
    UINT8 proof[kHddPasswordBytes] = {};
    const bool enabled = (again & kHddSecurityEnabled) != 0;
    const bool sessionProof = secret.Known && gAccessLevel == kAccessLevelAdministrator;
    if (enabled && user) {
        // A given password goes before the remembered one, even when it turns out wrong. An empty
        // one counts as not given.
        if (current && current[0]) {
            ToAtaPassword(current, proof);
        } else if (sessionProof) {
            MoveBytes(proof, secret.Password, sizeof(proof));
        } else {
            ShowHddMessage(STR_INVALID_PASSWORD);
            return FALSE;
        }
        // Unlock on an unlocked drive checks the password without changing anything.
        if (IsError(security->Unlock(security, kHddUserPassword, proof))) {
            ZeroBytes(proof, sizeof(proof));
            ShowHddMessage(STR_INVALID_PASSWORD);
            return FALSE;
        }
    }
    EFI_STATUS result;
    UINT8 password[kHddPasswordBytes];
    if (!text[0]) {
        // Clearing a drive that has no password succeeds without a command.
        result = enabled ? security->DisablePassword(security, user ? kHddUserPassword : kHddMasterPassword, proof)
                         : EFI_SUCCESS;
        if (!IsError(result))
            WipeSecret(secret);  // nothing left to clear
    } else {
        ToAtaPassword(text, password);
        result = security->SetPassword(security, user ? kHddUserPassword : kHddMasterPassword, password, 0);
        // The new password replaces the old one as the session's proof; keeping the old one would
        // make the next clear fail its check.
        if (!IsError(result) && user) {
            MoveBytes(secret.Password, password, sizeof(password));
            secret.Known = TRUE;
        }
        ZeroBytes(password, sizeof(password));
    }
    ZeroBytes(proof, sizeof(proof));
    if (IsError(result)) {
        ShowHddMessage(STR_HDD_PASSWORD_NOT_SUPPORTED);
        return FALSE;
    }
    return TRUE;
}

VOID FillHddSecurityRecord(HDD_SECURITY_RECORD* record, UINTN driveIndex) {
    // Set before the checks, so each call moves the selection that the password functions below
    // work on.
    gSelectedHddDrive = UINT16(driveIndex);
    if (!record || driveIndex >= gDriveCount)
        return;
    HDD_SECURITY_PROTOCOL* security = gDrives[driveIndex].Security;
    // The two tables run in step: bits[i] is the status bit that becomes 0 or 1 in *fields[i].
    UINT16* fields[] = {&record->Supported, &record->Enabled, &record->Locked, &record->Frozen};
    const UINT16 bits[] = {kHddSecuritySupported, kHddSecurityEnabled, kHddSecurityLocked, kHddSecurityFrozen};
    UINT16 previous = 0;
    for (UINTN i = 0; i < 4; i++) {
        UINT16 status = 0;
        previous = ReadStatus(security, &status) ? UINT16((status & bits[i]) ? 1 : 0) : previous;
        *fields[i] = previous;
    }
    UINT32 flags = 0;
    // The four status fields are already updated here; the fields below keep what the caller put
    // in.
    if (IsError(security->GetPasswordFlags(security, &flags)))
        return;
    record->Flag17 = (flags & kHddPasswordFlag17) ? 1 : 0;
    record->MasterFlag = (flags & kHddMasterPasswordFlag) ? 1 : 0;
    // Is 0 only for a drive that is not locked, was not unlocked with the master password and has
    // kHddPasswordFlag17 set.
    record->PasswordNeeded =
        (gDrives[driveIndex].Locked || gDrives[driveIndex].UnlockedWithMaster || !(flags & kHddPasswordFlag17)) ? 1
                                                                                                                : 0;
    UINTN size = 0;
    const PoolPtr<UINT8> controlOwner = ReadNvramVariable(u"SIBoardItemControl", &kBoardItemControlGuid, nullptr, &size);
    UINT8* control = controlOwner.Get();
    // ShowMaster changes only when the control byte is 1; otherwise the caller's value stays.
    // DriveCount is not touched anywhere in this method.
    if (control && size >= kBoardItemControlSize && control[kShowMasterByte] == 1)
        record->ShowMaster = record->MasterFlag != 0 ? 1 : 0;
}

// Reads, updates and writes back the cached record, so the fields that FillHddSecurityRecord
// leaves alone survive. Without setup variable 6 it does nothing.
VOID RefreshHddSecurityRecord() {
    if (GetVariableCount() <= kHddSecurityVariableIndex)
        return;
    HDD_SECURITY_RECORD record = {};
    if (IsError(ReadCachedValue(kHddSecurityVariableIndex, 0, sizeof(record), &record, FALSE)))
        return;
    FillHddSecurityRecord(&record, gSelectedHddDrive);
    (void)WriteCachedValue(kHddSecurityVariableIndex, 0, sizeof(record), &record);  // the page shows the refresh
    // The record carries the page's password fields, so the local copy is wiped too.
    ZeroBytes(&record, sizeof(record));
}

// Selects the drive, stores its state in the variable and returns the string id of its display
// name, or 0 for an index outside the list.
UINT16 UpdateIdeSecDevVariable(UINTN driveIndex) {
    HDD_SECURITY_RECORD record = {};
    UINTN size = 0;
    const PoolPtr<UINT8> storedOwner = ReadNvramVariable(u"IDESecDev", &kIdeSecurityVariableGuid, nullptr, &size);
    VOID* stored = storedOwner.Get();
    // A stored value is used only when it has exactly the size of the record; otherwise the update
    // starts from zeros.
    if (stored && size == sizeof(record))
        MoveBytes(&record, stored, sizeof(record));
    FillHddSecurityRecord(&record, driveIndex);
    // The stored record may carry typed passwords; they are cleared so that they are not written
    // back to the variable.
    ZeroBytes(record.UserPassword, sizeof(record.UserPassword));
    ZeroBytes(record.MasterPassword, sizeof(record.MasterPassword));
    WriteIdeSecDev(record);
    const HDD_DRIVE_ENTRY* drive = GetHddDrive(driveIndex);
    return drive ? drive->DisplayNameId : 0;
}

// Judges by the cached record, not by the drive, so its answer is as fresh as the last refresh. A
// missing password, a missing master flag and a wrong password all give EFI_UNSUPPORTED.
EFI_STATUS CheckHddPasswordInput(const VOID* opcode, const CHAR16* text, UINTN flag) {
    if (GetVariableCount() <= kHddSecurityVariableIndex)
        return EFI_NOT_FOUND;
    HDD_SECURITY_RECORD record = {};
    if (IsError(ReadCachedValue(kHddSecurityVariableIndex, 0, sizeof(record), &record, FALSE)))
        return EFI_NOT_FOUND;
    // The two values are taken out first, so the record with its password fields is wiped before
    // the returns below.
    const UINT16 enabled = record.Enabled, master = record.MasterFlag;
    ZeroBytes(&record, sizeof(record));
    if (enabled == 0)
        return EFI_UNSUPPORTED;
    const bool userQuestion = GetQuestionStorageOffset(opcode) == kHddUserPasswordOffset;
    if (!userQuestion && master == 0)
        return EFI_UNSUPPORTED;
    // Any flag but 1 only asks whether the password is set; `text` is not read then and may be
    // null.
    if (flag != 1)
        return EFI_SUCCESS;
    return IsError(UnlockHddDrive(text, gSelectedHddDrive, userQuestion ? TRUE : FALSE)) ? EFI_UNSUPPORTED
                                                                                        : EFI_SUCCESS;
}

EFI_STATUS SetHddPasswordFromControl(const SETUP_CONTROL* control, const CHAR16* text) {
    if (!control || control->VariableIndex != kHddSecurityVariableIndex)
        return EFI_UNSUPPORTED;
    // The page's field is 32 characters, not always terminated: read within it.
    CHAR16 bounded[33] = {};
    // A null text leaves the buffer empty, which SetHddPassword takes as a request to clear.
    if (text)
        MoveBytes(bounded, text, StringLengthBounded(text, 32) * sizeof(CHAR16));
    const bool user = GetQuestionStorageOffset(reinterpret_cast<const VOID*>(control->Opcode)) == kHddUserPasswordOffset;
    // Passes no current password, so changing the user password of a drive that has one depends on
    // the remembered password and administrator access.
    const BOOLEAN done = SetHddPassword(gSelectedHddDrive, bounded, user ? TRUE : FALSE);
    ZeroBytes(bounded, sizeof(bounded));
    return done ? EFI_SUCCESS : EFI_ACCESS_DENIED;
}

BOOLEAN HddQuestionPasswordIsSet(const SETUP_CONTROL* control) {
    return control && control->VariableIndex == kHddSecurityVariableIndex &&
           CheckHddPasswordInput(reinterpret_cast<const VOID*>(control->Opcode), nullptr, 0) == EFI_SUCCESS;
}

EFI_STATUS SetHddPasswordFromQuestion(const SETUP_CONTROL* control, const CHAR16* text, const CHAR16* current) {
    if (!control || control->VariableIndex != kHddSecurityVariableIndex || !text)
        return EFI_UNSUPPORTED;
    // Zeroed and one character longer than the 32 that are copied at most, so both texts end with
    // a terminator.
    CHAR16 bounded[33] = {}, proof[33] = {};
    MoveBytes(bounded, text, StringLengthBounded(text, 32) * sizeof(CHAR16));
    if (current)
        MoveBytes(proof, current, StringLengthBounded(current, 32) * sizeof(CHAR16));
    const bool user = GetQuestionStorageOffset(reinterpret_cast<const VOID*>(control->Opcode)) == kHddUserPasswordOffset;
    // Null and empty proofs have the same effect: SetHddPassword turns to the remembered password.
    const BOOLEAN done = SetHddPassword(gSelectedHddDrive, bounded, user ? TRUE : FALSE, current ? proof : nullptr);
    ZeroBytes(bounded, sizeof(bounded));
    ZeroBytes(proof, sizeof(proof));
    RefreshHddSecurityRecord();  // the page shows the drive's state after the change
    return done ? EFI_SUCCESS : EFI_ACCESS_DENIED;
}

VOID FreezeHddSecurity() {
    if (gHddSecurityFrozen)
        return;
    EFI_HANDLE* handles = nullptr;
    UINTN count = 0;
    // Searches the handles afresh instead of using gDrives, so drives that the list refused are
    // frozen too.
    if (IsError(gBS->LocateHandleBuffer(ByProtocol, &kHddSecurityProtocolGuid, nullptr, &count, &handles)))
        return;
    bool frozen = false;
    for (UINTN i = 0; i < count; i++) {
        VOID* found = nullptr;
        if (IsError(gBS->HandleProtocol(handles[i], &kHddSecurityProtocolGuid, &found)) || !found)
            continue;
        auto* security = static_cast<HDD_SECURITY_PROTOCOL*>(found);
        frozen |= !IsError(security->FreezeLock(security));
    }
    FreeBuffer(handles);
    // One accepted freeze is enough to end the session. If no drive accepts it, the flag stays
    // FALSE and the next call tries again.
    if (frozen) {
        gHddSecurityFrozen = TRUE;
        // Frozen drives take no security command until a reset: no clear will need them.
        WipeHddSecrets();
        StopWatchingResets();
    }
}

// Keeps the list itself, so it can run at any time and more than once; afterwards a change needs
// the current password typed in.
VOID WipeHddSecrets() {
    for (UINTN i = 0; gSecrets && i < gDriveCount; i++)
        WipeSecret(gSecrets[i]);
}

// The boot goes ahead only once the mark is stored; a failed write is returned and nothing is
// booted.
EFI_STATUS MarkBbsPopupCalledHook() {
    UINT32 value = kBbsPopupCalledValue;
    EFI_STATUS status = gRT->SetVariable(const_cast<CHAR16*>(u"BbsPopupCalled"), &kBbsPopupGuid,
                                         EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(value), &value);
    if (IsError(status))
        return status;
    return BootFromBootNowSelection();
}

// Stops the reset callback first, then frees the list it works on. Closing the event also ends its
// protocol registration, so that pointer is simply cleared.
VOID ResetHddSecurity() {
    StopWatchingResets();
    FreeList();
    CloseEventAndClear(&gUnlockEvent);
    gUnlockRegistration = nullptr;
    gFirstRun = FALSE;
    gChannelRead = FALSE;
    gSelectedHddDrive = 0;
    gHddSecurityFrozen = FALSE;
    gPassDoneHandle = nullptr;
}
