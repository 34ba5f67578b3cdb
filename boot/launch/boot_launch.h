// The boot launch: the one place where a load option is started, an EFI image through
// LoadImage/StartImage or a legacy (BBS) device through the legacy BIOS, with the
// ready-to-boot signal, the progress and error codes, the security-violation message, a
// driver-health repair and retry, and the removable-media fallback.
#pragma once

#include "uefi/base.h"
#include "uefi/protocol/device_path.h"

constexpr EFI_GUID kBeforeImageStartGuid = {0x3677770F, 0xEFB2, 0x43B2, {0xB8, 0xAE, 0xB3, 0x02, 0xE9, 0x60, 0x48, 0x82}};
constexpr EFI_GUID kAfterBootReturnGuid = {0x8C12A959, 0x70BC, 0x4362, {0xB4, 0x37, 0xB8, 0x05, 0x14, 0xA1, 0x91, 0x6E}};
constexpr EFI_GUID kBootNowLaunchGuid = {0xC8AC3A9A, 0x3AEA, 0x4526, {0xA2, 0xA3, 0xB5, 0x7E, 0x7F, 0x68, 0xC3, 0x7E}};
constexpr EFI_GUID kFastBootLauncherGuid = {0x30CB7768, 0xECDE, 0x445A, {0xBA, 0xAC, 0x66, 0x54, 0x45, 0x09, 0x55, 0x22}};
constexpr const CHAR16* kRemovableMediaBootFile = u"\\EFI\\BOOT\\BOOTX64.EFI";

// Another driver's fast-path launcher: its first function takes no arguments.
struct FAST_BOOT_LAUNCHER_PROTOCOL {
    EFI_STATUS(EFIAPI* Launch)();
};

extern EFI_HANDLE gBootImageHandle;
extern EFI_EVENT gShellWatchEvents[2];

// Boots Boot#### `number`; `tail` (count numbers of "BootOrder" from this option on, or
// null) gives the legacy devices to prioritise after it.
EFI_STATUS LaunchBootOptionByNumber(UINT16 number, const UINT16* tail, UINTN count);
EFI_STATUS LaunchBootNowEntry(UINTN index);
EFI_STATUS LaunchLoadOption(const EFI_DEVICE_PATH_PROTOCOL* path, const VOID* optionalData, UINT32 optionalDataSize,
                            BOOLEAN report);
// The file (the default boot file) on removable media, then on fixed media; the first that
// starts. Both launch the image itself, also on the fast path.
EFI_STATUS BootRemovableMediaDefault(const CHAR16* filePath);
EFI_STATUS BootFirmwareFile(const EFI_GUID* fileGuid);

// Loads a load option's image with LoadImage's boot policy (TRUE for Boot####, FALSE for
// Driver####): the path as given, and, when that finds nothing and the path starts with a
// file node (UEFI's short form), the file on every file system, removable media first.
EFI_STATUS LoadOptionImage(const EFI_DEVICE_PATH_PROTOCOL* path, BOOLEAN bootPolicy, EFI_HANDLE* outImage);
// Loads and starts "DriverOrder"'s active Driver#### options in order, as UEFI's boot manager
// does before it boots; an option whose image is already loaded from its path (the board's
// boot phase loaded it) is left alone. When a started option has LOAD_OPTION_FORCE_RECONNECT,
// every controller is disconnected and connected again after the last one. The first
// failure is returned; the later options are still loaded.
EFI_STATUS LoadDriverOptions();

// The full path of the partition a short-form hard-drive path names, with the rest of the
// short path; a pool path, or null when no partition matches.
EFI_DEVICE_PATH_PROTOCOL* ExpandHardDrivePath(const EFI_DEVICE_PATH_PROTOCOL* shortPath);
// The file path on the file system at *index (then past it); null and *index -1 at the end.
EFI_DEVICE_PATH_PROTOCOL* NextFileSystemFilePath(INT32* index, const CHAR16* filePath);
// The file system of the USB device a USB class or WWID path names, whose default boot file
// loads; null otherwise.
EFI_HANDLE FindUsbBootFileSystem(const EFI_DEVICE_PATH_PROTOCOL* path);
EFI_STATUS RepairBootDeviceHealth(const EFI_DEVICE_PATH_PROTOCOL* path);
VOID ArmShellStartWatch();
VOID EFIAPI ShellStartedCallback(EFI_EVENT event, VOID* context);
VOID ShowImageLoadViolationBox(EFI_STATUS status);
VOID ShowSecureBootViolationBox(EFI_STATUS status);
// Whether the firmware runs with Secure Boot on ("SecureBoot" 1).
BOOLEAN SecureBootEnabled();
// A legacy (BBS) boot runs code no image verification looks at: with Secure Boot on it is
// refused with the violation box and EFI_SECURITY_VIOLATION; EFI_SUCCESS lets it go.
EFI_STATUS CheckLegacyBootAllowed();
// A boot option (NVRAM's, which an operating system may write) whose path names a
// firmware-volume file starts under Secure Boot only when the file is one of the board's
// applications (a build setting); otherwise the violation box and EFI_SECURITY_VIOLATION.
EFI_STATUS CheckOptionPathAllowed(const EFI_DEVICE_PATH_PROTOCOL* path);

// Back to the start state (host tests).
VOID ResetBootLaunch();
