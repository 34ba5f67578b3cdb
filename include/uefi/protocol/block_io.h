// Block I/O protocol: only the media fields and the read slot the system uses are typed.
#pragma once

#include "uefi/base.h"

// Gives a block device's geometry and a typed read call, with compile-time checks that pin the
// offsets the firmware fills in.
#define EFI_BLOCK_IO_PROTOCOL_GUID \
    { 0x964e5b21, 0x6459, 0x11d2, { 0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b } }
inline constexpr EFI_GUID kBlockIoProtocolGuid = EFI_BLOCK_IO_PROTOCOL_GUID;

struct EFI_BLOCK_IO_MEDIA {
    UINT32 MediaId;
    BOOLEAN RemovableMedia;
    BOOLEAN MediaPresent;
    BOOLEAN LogicalPartition;
    BOOLEAN ReadOnly;
    BOOLEAN WriteCaching;
    UINT8 reserved[3];
    UINT32 BlockSize;
    UINT32 IoAlign;
    // Address of the last block, not a count: LastBlock 2047 with BlockSize 512 means 2048 blocks,
    // or 1 MiB.
    UINT64 LastBlock;
};
static_assert(offsetof(EFI_BLOCK_IO_MEDIA, LogicalPartition) == 6 && offsetof(EFI_BLOCK_IO_MEDIA, BlockSize) == 12 &&
              offsetof(EFI_BLOCK_IO_MEDIA, LastBlock) == 24 && sizeof(EFI_BLOCK_IO_MEDIA) == 32);

struct EFI_BLOCK_IO_PROTOCOL {
    UINT64 Revision;
    EFI_BLOCK_IO_MEDIA* Media;
    // Left untyped, yet its 8 bytes must stay: they put ReadBlocks at offset 24.
    VOID* Reset;
    EFI_STATUS(EFIAPI* ReadBlocks)
    (EFI_BLOCK_IO_PROTOCOL* This, UINT32 MediaId, UINT64 Lba, UINTN BufferSize, VOID* Buffer);
    VOID* WriteBlocks;
    VOID* FlushBlocks;
};
static_assert(offsetof(EFI_BLOCK_IO_PROTOCOL, ReadBlocks) == 24 && sizeof(EFI_BLOCK_IO_PROTOCOL) == 48);
