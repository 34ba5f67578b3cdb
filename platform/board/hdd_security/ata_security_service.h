// The board's ATA security service over the machine's disks: every whole disk with block I/O
// and a PCI device path gets a drive of the ATA security model (ata_security.h) with
// HDD_SECURITY_PROTOCOL and the drives-ready protocol on its handle. A drive's stored state
// (enabled, level, its salt and password digests) lives in a non-volatile variable of
// boot-service access, one per disk, named after the CRC of its device path, so that a lock
// survives a reset. While a drive is locked its block I/O refuses every read and write, as a
// locked ATA drive aborts media access: the disk's block I/O is replaced by a filter, which
// makes the partition and file-system drivers start again on top of it.
#pragma once

#include "platform/board/hdd_security/ata_security.h"
#include "uefi/base.h"

// The variable's vendor GUID, and the record it holds.
#define ATA_SECURITY_STATE_GUID \
    { 0x5b1e6f3a, 0x9c24, 0x4d71, { 0x8a, 0x0e, 0x3f, 0x6d, 0x21, 0xc4, 0x97, 0x5e } }
inline constexpr EFI_GUID kAtaSecurityStateGuid = ATA_SECURITY_STATE_GUID;
constexpr UINT32 kAtaSecurityStateSignature = 0x53415441;  // "ATAS"
constexpr UINT32 kAtaSecurityStateAttributes = 3;          // non-volatile, boot services only

#pragma pack(push, 1)
struct ATA_SECURITY_STATE {
    UINT32 Signature;
    UINT8 Enabled;
    UINT8 Level;
    UINT8 MasterSet;
    UINT8 Reserved;
    UINT8 Salt[kAtaSaltBytes];
    UINT8 UserDigest[kAtaDigestBytes];
    UINT8 MasterDigest[kAtaDigestBytes];
};
#pragma pack(pop)
static_assert(sizeof(ATA_SECURITY_STATE) == 88);

// Puts a drive over every disk found; EFI_NOT_FOUND when there is none.
EFI_STATUS StartAtaSecurityService();
// The drives made (for the tests), and back to the start state: every filter taken out.
UINTN GetAtaSecurityDriveCount();
ATA_SECURITY_DRIVE* GetAtaSecurityDrive(UINTN index);
VOID StopAtaSecurityService();
