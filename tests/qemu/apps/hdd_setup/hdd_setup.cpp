// What the HDD security page does with a drive's passwords, through the driver's test build:
// on the disk that is not the launcher's, a user password is set, changed (proved with the
// first), cleared (proved with the second) and set again with a master password; then the
// machine is reset so that the drive comes up locked. On a drive with a password (the boot
// after that reset, where the POST prompt asked for it) it only checks it is unlocked.
//
// The passwords are kept shifted by one in the image and made in a stack buffer that is
// wiped after each use, so that no copy of them is left for a later search of the memory.
// The shifted texts are read through volatile: a compiler that folds the shift would put
// the plain passwords into the image's read-only data, and the firmware's copy of the file,
// made when the app is loaded, would then hold them in the memory the test searches.
#include "boot/boot_manager_hooks.h"
#include "boot_test_protocol.h"
#include "platform/lib/device_path.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "qemu_app.h"
#include "system/hdd_security_protocol.h"
#include "uefi/protocol/loaded_image.h"

namespace {

constexpr const char* kApp = "hdd_setup";

// "plum4", "fig9x", "userpw", "masterpw", each character one on.
volatile const char kFirst[] = "qmvn5";
volatile const char kSecond[] = "gjh:y";
volatile const char kUser[] = "vtfsqx";
volatile const char kMaster[] = "nbtufsqx";

struct Password {
    CHAR16 text[16] = {};
    explicit Password(volatile const char* shifted) {
        for (UINTN i = 0; shifted[i] && i + 1 < 16; i++)
            text[i] = CHAR16(shifted[i] - 1);
    }
    ~Password() {
        volatile CHAR16* wipe = text;
        for (UINTN i = 0; i < 16; i++)
            wipe[i] = 0;
    }
};

UINT16 Status(EFI_HANDLE handle) {
    HDD_SECURITY_PROTOCOL* security = nullptr;
    UINT16 status = 0;
    if (IsError(gBS->HandleProtocol(handle, &kHddSecurityProtocolGuid, reinterpret_cast<VOID**>(&security))) ||
        IsError(security->ReturnSecurityStatus(security, &status)))
        return 0xFFFF;
    return status;
}

// Whether `path` starts with every node of `prefix`.
bool StartsWith(const EFI_DEVICE_PATH_PROTOCOL* path, const EFI_DEVICE_PATH_PROTOCOL* prefix) {
    const UINTN prefixSize = MeasureDevicePath(prefix);
    const UINTN pathSize = MeasureDevicePath(path);
    return prefixSize && pathSize >= prefixSize && CompareBytes(path, prefix, prefixSize - kDevicePathNodeHeaderSize) == 0;
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE*) {
    BOOT_TEST_PROTOCOL* test = nullptr;
    if (IsError(gBS->LocateProtocol(&kBootTestProtocolGuid, nullptr, reinterpret_cast<VOID**>(&test))))
        return AppCheck(kApp, false, "the driver's test build is loaded"), EFI_NOT_FOUND;
    EFI_LOADED_IMAGE_PROTOCOL* loaded = nullptr;
    EFI_DEVICE_PATH_PROTOCOL* own = nullptr;
    if (IsError(gBS->HandleProtocol(imageHandle, &kLoadedImageProtocolGuid, reinterpret_cast<VOID**>(&loaded))) ||
        !(own = GetHandleDevicePath(loaded->DeviceHandle)))
        return AppCheck(kApp, false, "the app knows its own disk"), EFI_NOT_FOUND;
    // As a board's boot phase does before its setup: every disk connected, so the board's
    // security service has put its drive over each.
    UINTN handleCount = 0;
    EFI_HANDLE* handles = nullptr;
    if (!IsError(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &handleCount, &handles))) {
        for (UINTN i = 0; i < handleCount; i++)
            (void)gBS->ConnectController(handles[i], nullptr, nullptr, TRUE);  // most handles have no driver
        FreePoolAndClear(&handles);
    }
    const UINTN count = test->BuildHddDriveList();
    UINTN drive = count;
    for (UINTN i = 0; i < count && drive == count; i++) {
        const EFI_DEVICE_PATH_PROTOCOL* path = GetHandleDevicePath(test->GetHddDriveHandle(i));
        if (path && !StartsWith(own, path))
            drive = i;
    }
    if (!AppCheck(kApp, count >= 2 && drive < count, "the drive list holds the launcher's disk and the test disk"))
        return EFI_NOT_FOUND;
    const EFI_HANDLE handle = test->GetHddDriveHandle(drive);
    // After the reset the drive came up locked, and the unlock pass asked for it as soon as
    // the setup driver started: it has its password, and nothing is left to do here.
    if (Status(handle) & kHddSecurityEnabled) {
        AppCheck(kApp, !(Status(handle) & kHddSecurityLocked), "the test disk was unlocked at POST");
        return EFI_SUCCESS;
    }
    bool ok = AppCheck(kApp, Status(handle) == kHddSecuritySupported, "the test disk starts without a password");
    {
        Password first(kFirst);
        ok &= AppCheck(kApp, test->SetHddPassword(drive, first.text, TRUE, nullptr) && (Status(handle) & kHddSecurityEnabled),
                       "a user password is set");
        Password second(kSecond);
        ok &= AppCheck(kApp, test->SetHddPassword(drive, second.text, TRUE, first.text) &&
                                 (Status(handle) & kHddSecurityEnabled),
                       "the user password is changed with the current one as proof");
        ok &= AppCheck(kApp, test->SetHddPassword(drive, u"", TRUE, second.text) && Status(handle) == kHddSecuritySupported,
                       "the user password is cleared with the current one as proof");
    }
    {
        Password user(kUser);
        Password master(kMaster);
        ok &= AppCheck(kApp, test->SetHddPassword(drive, user.text, TRUE, nullptr) &&
                                 test->SetHddPassword(drive, master.text, FALSE, nullptr) &&
                                 Status(handle) == (kHddSecuritySupported | kHddSecurityEnabled),
                       "a user and a master password are set");
    }
    // The graphical setup's start hook over the board's ATA device list: the secured, unlocked
    // test disk loses software settings preservation (the board's driver says so on serial).
    ok &= AppCheck(kApp, DisableSspOnSecuredDrives() == EFI_SUCCESS, "the secured-drive hook ran over the ATA device list");
    if (!ok)
        return EFI_ABORTED;
    AppLog(kApp, "resetting: the test disk comes up locked");
    gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
    return EFI_SUCCESS;
}
