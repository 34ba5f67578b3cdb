// The hard-disk security service of another driver: one interface per drive that implements
// the ATA security feature set. The system uses the functions below and two pointer slots it
// writes itself; the device data belongs to the service and is read only for the model name
// (HDD_DEVICE_DATA, a layout of the board's service), within its 40 characters.
#pragma once

#include "uefi/base.h"

#define HDD_SECURITY_PROTOCOL_GUID \
    { 0xf4f63529, 0x281e, 0x4040, { 0xa3, 0x13, 0xc1, 0xd6, 0x76, 0x63, 0x84, 0xbe } }
inline constexpr EFI_GUID kHddSecurityProtocolGuid = HDD_SECURITY_PROTOCOL_GUID;
// Published by the disk driver when its drives are ready for the unlock pass.
#define HDD_DRIVES_READY_PROTOCOL_GUID \
    { 0xad77ae29, 0x4c20, 0x4fdd, { 0x85, 0x04, 0x81, 0x76, 0x61, 0x9b, 0x67, 0x6a } }
inline constexpr EFI_GUID kHddDrivesReadyProtocolGuid = HDD_DRIVES_READY_PROTOCOL_GUID;
// Installed on each drive handle once the pass has dealt with it.
#define HDD_DRIVE_DONE_PROTOCOL_GUID \
    { 0x1fd29be6, 0x70d0, 0x42a4, { 0xa7, 0xe5, 0xe5, 0xd1, 0x0e, 0x6a, 0xc3, 0x76 } }
inline constexpr EFI_GUID kHddDriveDoneProtocolGuid = HDD_DRIVE_DONE_PROTOCOL_GUID;
// Installed with a null interface when the unlock pass has ended.
#define HDD_UNLOCK_PASS_DONE_GUID \
    { 0x6de538e4, 0xe391, 0x4881, { 0x80, 0x6c, 0xc8, 0xf9, 0x66, 0xfb, 0xee, 0x35 } }
inline constexpr EFI_GUID kHddUnlockPassDoneGuid = HDD_UNLOCK_PASS_DONE_GUID;
#define HDD_PROMPT_START_GUID \
    { 0x8e8d584a, 0x6e32, 0x44bf, { 0xb9, 0x6e, 0x1d, 0x27, 0x07, 0xc4, 0xeb, 0x5c } }
inline constexpr EFI_GUID kHddPromptStartGuid = HDD_PROMPT_START_GUID;
#define HDD_PROMPT_END_GUID \
    { 0xe22af903, 0xfd6f, 0x4d22, { 0x94, 0xce, 0xf8, 0x49, 0xc6, 0x14, 0xc3, 0x45 } }
inline constexpr EFI_GUID kHddPromptEndGuid = HDD_PROMPT_END_GUID;

// Status bits.
constexpr UINT16 kHddSecuritySupported = 0x01;
constexpr UINT16 kHddSecurityEnabled = 0x02;
constexpr UINT16 kHddSecurityLocked = 0x04;
constexpr UINT16 kHddSecurityFrozen = 0x08;
constexpr UINT16 kHddSecurityCountExpired = 0x10;
// Password flags.
constexpr UINT32 kHddMasterPasswordFlag = 1u << 16;
constexpr UINT32 kHddPasswordFlag17 = 1u << 17;

constexpr UINTN kHddPasswordBytes = 32;  // ASCII, zero-filled
constexpr UINTN kHddModelNameLength = 40;

enum HDD_PASSWORD_TYPE : UINT16 {
    kHddUserPassword = 0,
    kHddMasterPassword = 1,
};

struct HDD_SECURITY_PROTOCOL;
typedef EFI_STATUS(EFIAPI* HDD_RETURN_STATUS)(HDD_SECURITY_PROTOCOL* This, UINT16* status);
typedef EFI_STATUS(EFIAPI* HDD_SET_PASSWORD)(HDD_SECURITY_PROTOCOL* This, UINT16 type, UINT8* password, UINT16 zero);
typedef EFI_STATUS(EFIAPI* HDD_PASSWORD_COMMAND)(HDD_SECURITY_PROTOCOL* This, UINT16 type, UINT8* password);
typedef EFI_STATUS(EFIAPI* HDD_FREEZE_LOCK)(HDD_SECURITY_PROTOCOL* This);
typedef EFI_STATUS(EFIAPI* HDD_PASSWORD_FLAGS)(HDD_SECURITY_PROTOCOL* This, UINT32* flags);

struct HDD_SECURITY_PROTOCOL {
    HDD_RETURN_STATUS ReturnSecurityStatus;  // 0x00
    HDD_SET_PASSWORD SetPassword;            // 0x08
    HDD_PASSWORD_COMMAND Unlock;             // 0x10
    HDD_PASSWORD_COMMAND DisablePassword;    // 0x18
    HDD_FREEZE_LOCK FreezeLock;              // 0x20
    VOID* Reserved28;
    HDD_PASSWORD_FLAGS GetPasswordFlags;  // 0x30
    VOID* DeviceData;                     // 0x38: the service's own
    UINT32 BusType;                       // 0x40: 0, 1 or 2 (1: the drive has disk info)
    UINT32 Reserved44;
    VOID* DriveCountSlot;  // 0x48: written by the system
    VOID* DriveListSlot;   // 0x50: written by the system
};
static_assert(offsetof(HDD_SECURITY_PROTOCOL, Unlock) == 0x10 && offsetof(HDD_SECURITY_PROTOCOL, FreezeLock) == 0x20 &&
              offsetof(HDD_SECURITY_PROTOCOL, GetPasswordFlags) == 0x30 &&
              offsetof(HDD_SECURITY_PROTOCOL, DeviceData) == 0x38 && offsetof(HDD_SECURITY_PROTOCOL, BusType) == 0x40 &&
              offsetof(HDD_SECURITY_PROTOCOL, DriveCountSlot) == 0x48 &&
              offsetof(HDD_SECURITY_PROTOCOL, DriveListSlot) == 0x50);

// The device data of the board's service: its signature, then the 40-character model string
// (blank-padded, not terminated).
constexpr UINT32 kHddDeviceDataSignature = 0x44444448;  // "HDDD"
struct HDD_DEVICE_DATA {
    UINT32 Signature;
    UINT32 Size;  // of this record
    CHAR8 ModelName[kHddModelNameLength];
};
