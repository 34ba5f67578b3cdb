// HII database protocol: package lists in, handles out, and notifications of packages.
#pragma once

#include "uefi/hii.h"

// Registers the packages that hold forms, strings and fonts, and tells listeners when they change.
// NewPackageList returns the handle that the update, export and remove calls take, and
// GetPackageListHandle leads from it back to the driver handle given at registration. The slot
// order is fixed by the firmware's table, which the size and offset checks guard.
#define EFI_HII_DATABASE_PROTOCOL_GUID \
    { 0xef9fc172, 0xa1b2, 0x4693, { 0xb3, 0x27, 0x6d, 0x32, 0xfc, 0x41, 0x60, 0x42 } }
inline constexpr EFI_GUID kHiiDatabaseProtocolGuid = EFI_HII_DATABASE_PROTOCOL_GUID;

typedef UINTN EFI_HII_DATABASE_NOTIFY_TYPE;
// The four values are separate bits, so the next one after 8 would be 16.
#define EFI_HII_DATABASE_NOTIFY_NEW_PACK 0x00000001
#define EFI_HII_DATABASE_NOTIFY_REMOVE_PACK 0x00000002
#define EFI_HII_DATABASE_NOTIFY_EXPORT_PACK 0x00000004
#define EFI_HII_DATABASE_NOTIFY_ADD_PACK 0x00000008

typedef EFI_STATUS(EFIAPI* EFI_HII_DATABASE_NOTIFY)(UINT8 PackageType, const EFI_GUID* PackageGuid,
                                                    const EFI_HII_PACKAGE_HEADER* Package, EFI_HII_HANDLE Handle,
                                                    EFI_HII_DATABASE_NOTIFY_TYPE NotifyType);

// An incomplete type suffices, as GetKeyboardLayout handles it by pointer and takes its length in
// bytes separately.
struct EFI_HII_KEYBOARD_LAYOUT;

struct EFI_HII_DATABASE_PROTOCOL {
    EFI_STATUS(EFIAPI* NewPackageList)
    (const EFI_HII_DATABASE_PROTOCOL* This, const EFI_HII_PACKAGE_LIST_HEADER* PackageList, EFI_HANDLE DriverHandle,
     EFI_HII_HANDLE* Handle);
    EFI_STATUS(EFIAPI* RemovePackageList)(const EFI_HII_DATABASE_PROTOCOL* This, EFI_HII_HANDLE Handle);
    EFI_STATUS(EFIAPI* UpdatePackageList)
    (const EFI_HII_DATABASE_PROTOCOL* This, EFI_HII_HANDLE Handle, const EFI_HII_PACKAGE_LIST_HEADER* PackageList);
    // HandleBufferLength is in bytes, both ways: three handles need 24. A buffer that is too small
    // yields the needed length, so callers can ask first and allocate after.
    EFI_STATUS(EFIAPI* ListPackageLists)
    (const EFI_HII_DATABASE_PROTOCOL* This, UINT8 PackageType, const EFI_GUID* PackageGuid, UINTN* HandleBufferLength,
     EFI_HII_HANDLE* Handle);
    EFI_STATUS(EFIAPI* ExportPackageLists)
    (const EFI_HII_DATABASE_PROTOCOL* This, EFI_HII_HANDLE Handle, UINTN* BufferSize,
     EFI_HII_PACKAGE_LIST_HEADER* Buffer);
    // PackageGuid applies to GUID-type packages and is null for other types. Keep NotifyHandle:
    // UnregisterPackageNotify needs it to end the notifications.
    EFI_STATUS(EFIAPI* RegisterPackageNotify)
    (const EFI_HII_DATABASE_PROTOCOL* This, UINT8 PackageType, const EFI_GUID* PackageGuid,
     EFI_HII_DATABASE_NOTIFY PackageNotifyFn, EFI_HII_DATABASE_NOTIFY_TYPE NotifyType, EFI_HANDLE* NotifyHandle);
    EFI_STATUS(EFIAPI* UnregisterPackageNotify)(const EFI_HII_DATABASE_PROTOCOL* This, EFI_HANDLE NotificationHandle);
    // The length is a UINT16 in bytes, unlike the UINTN sizes above: two GUIDs take 32.
    EFI_STATUS(EFIAPI* FindKeyboardLayouts)
    (const EFI_HII_DATABASE_PROTOCOL* This, UINT16* KeyGuidBufferLength, EFI_GUID* KeyGuidBuffer);
    EFI_STATUS(EFIAPI* GetKeyboardLayout)
    (const EFI_HII_DATABASE_PROTOCOL* This, const EFI_GUID* KeyGuid, UINT16* KeyboardLayoutLength,
     EFI_HII_KEYBOARD_LAYOUT* KeyboardLayout);
    EFI_STATUS(EFIAPI* SetKeyboardLayout)(const EFI_HII_DATABASE_PROTOCOL* This, const EFI_GUID* KeyGuid);
    EFI_STATUS(EFIAPI* GetPackageListHandle)
    (const EFI_HII_DATABASE_PROTOCOL* This, EFI_HII_HANDLE PackageListHandle, EFI_HANDLE* DriverHandle);
};
static_assert(sizeof(EFI_HII_DATABASE_PROTOCOL) == 11 * 8);
static_assert(offsetof(EFI_HII_DATABASE_PROTOCOL, RegisterPackageNotify) == 5 * 8 &&
              offsetof(EFI_HII_DATABASE_PROTOCOL, GetPackageListHandle) == 10 * 8);
