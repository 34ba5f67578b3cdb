// A test aid, never in the shipped driver: the test build of the setup driver installs this
// protocol, so the QEMU tests reach the boot manager inside the driver loaded from the
// firmware volume before the POST and boot road exists to call it.
#pragma once

#include "uefi/base.h"

#define BOOT_TEST_PROTOCOL_GUID \
    { 0x9d1f7e52, 0x3c4a, 0x4b8e, { 0xa1, 0x6d, 0x27, 0xe9, 0x0b, 0x5c, 0x44, 0x81 } }
inline constexpr EFI_GUID kBootTestProtocolGuid = BOOT_TEST_PROTOCOL_GUID;

struct BOOT_TEST_PROTOCOL {
    EFI_STATUS(EFIAPI* EnumerateLoadOptions)();
    // What the boot road's last step does: "BootNext" once (deleted first), then the
    // options of "BootOrder" in order until one boots. Prints one line per launch.
    EFI_STATUS(EFIAPI* BootNextThenOrder)();
    EFI_STATUS(EFIAPI* LaunchBootOptionByNumber)(UINT16 number);
    UINT16(EFIAPI* CountBootNowEntries)();
    // Copies boot-now entry `index`'s name (at most `capacity` characters with the
    // terminator); EFI_NOT_FOUND when it has none.
    EFI_STATUS(EFIAPI* GetBootNowEntryName)(UINTN index, CHAR16* name, UINTN capacity);
    // What a setup session's steps do: install the setup service (as its screens' set-up
    // does), save the cache (as the save-and-exit action does), load the previous values.
    EFI_STATUS(EFIAPI* InstallSetupService)();
    EFI_STATUS(EFIAPI* SaveChangedVariables)();
    EFI_STATUS(EFIAPI* LoadPreviousValues)();
    // The driver-health page's calls: the controller list of driver n (its count), the
    // driver's line copied out, and the repair flow of entry i.
    EFI_STATUS(EFIAPI* WriteDriverHealthControllerCount)(UINTN driver);
    EFI_STATUS(EFIAPI* GetDriverHealthEntryText)(UINTN driver, CHAR16* text, UINTN capacity);
    VOID(EFIAPI* RunDriverHealthRepair)(UINTN entry);
    // The HDD security page's calls: the drive list (its count), the drive's security
    // handle, and a drive password set (text), changed (text and current) or cleared (empty
    // text and current), as the page's password controls do.
    UINTN(EFIAPI* BuildHddDriveList)();
    EFI_HANDLE(EFIAPI* GetHddDriveHandle)(UINTN drive);
    BOOLEAN(EFIAPI* SetHddPassword)(UINTN drive, const CHAR16* text, BOOLEAN user, const CHAR16* current);
    // What a setup session's start does to the core's tables: every published form set taken
    // in (the demo board's and the firmware drivers'), the default caches loaded and the
    // variable cache built from NVRAM, the form drivers told the forms opened.
    EFI_STATUS(EFIAPI* OpenSetupTables)();
    // The load-defaults action over the standard or the manufacturing cache.
    EFI_STATUS(EFIAPI* LoadDefaults)(BOOLEAN manufacturing);
    // The number that marks a disabled place in the cached "BootOrder".
    UINT16(EFIAPI* SpareBootOptionNumber)();
    // What a question's control does with a new value: `size` bytes at `offset` of setup
    // variable `index` in the cache (the entry grows to hold them).
    EFI_STATUS(EFIAPI* WriteCachedValue)(UINTN index, UINTN offset, UINTN size, const VOID* value);
    // The text setup over the driver's live tables: what the setup screens' start does (the
    // form sets taken in, the defaults and the cache built, the drivers told), then the text
    // application, driven by the keys until it ends; the disk-security record shows the first
    // drive. F7, which does nothing in text mode, writes the focused question to the serial
    // port ("TEXTWALK: page P question 0xQQQQ = bytes std bytes mfg bytes": its cached value
    // and its defaults in the two default caches; a date or time as the clock holds it; a
    // password only as set or empty, a disk's with "drive set" or "drive clear" first).
    EFI_STATUS(EFIAPI* RunTextSetup)();
    // What the setup screens' first set-up keeps: the snapshot of every cached variable the
    // change list compares with.
    EFI_STATUS(EFIAPI* TakeSetupEntryValues)();
    // F10's dialog, then its Ok: the change list filled (its line count in *outLines), the
    // variables saved and, after them, "BiosEventLog"; the save's status. No reset is made.
    EFI_STATUS(EFIAPI* SaveThroughSaveAndResetDialog)(UINTN* outLines);
    // The confirm dialog opened with that CONFIRM_ACTION code and its Ok pressed.
    EFI_STATUS(EFIAPI* ConfirmWithOk)(UINT32 code);
};
